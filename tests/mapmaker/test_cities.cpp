// The places of the city maps: the gazetteer read from R's data, ranked by
// importance, and which of them get their labels on the maps the build makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cities.h"
#include "rdata.h"

namespace {

using namespace mapmaker;

const std::string kGazetteer = std::string(VLM_MAP_SOURCES) + "/world_cities.rdx";

class Cities : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        ranked_ = new std::vector<City>;
        ASSERT_TRUE(readGazetteer(kGazetteer, *ranked_, error)) << error;
    }
    static void TearDownTestSuite() {
        delete ranked_;
        ranked_ = nullptr;
    }
    static std::vector<City> *ranked_;
};
std::vector<City> *Cities::ranked_ = nullptr;

// The maps' two scales, as the map maker draws them.
constexpr MarkScale kSmall{1024, 512, 1.6, 1.3, 9};
constexpr MarkScale kBig{2048, 1024, 2.4, 1.9, 9};

} // namespace

TEST_F(Cities, CapitalsFirstThenByPopulation) {
    const std::vector<City> &r = *ranked_;
    ASSERT_GT(r.size(), 40000u);
    size_t capitals = 0;
    while (capitals < r.size() && r[capitals].capital)
        ++capitals;
    EXPECT_GT(capitals, 190u);
    EXPECT_LT(capitals, 260u);
    for (size_t i = capitals; i < r.size(); ++i)
        ASSERT_FALSE(r[i].capital) << r[i].name << " after the first city";
    for (size_t i = 1; i < r.size(); ++i)
        if (r[i].capital == r[i - 1].capital) {
            ASSERT_GE(r[i - 1].population, r[i].population) << r[i].name;
        }
    auto find = [&](const char *name, const char *country) -> const City * {
        for (const City &c : r)
            if (c.name == name && c.country == country)
                return &c;
        return nullptr;
    };
    const City *london = find("London", "UK");
    ASSERT_TRUE(london);
    EXPECT_TRUE(london->capital);
    EXPECT_NEAR(london->where.lat, 51.5, 0.2);
    EXPECT_NEAR(london->where.lon, -0.1, 0.2);
    EXPECT_GT(london->population, 5e6);
    const City *osaka = find("Osaka", "Japan");
    ASSERT_TRUE(osaka);
    EXPECT_FALSE(osaka->capital);
    EXPECT_GT(osaka->population, 2e6);
}

// Capitals of every continent, the crowded parts of Europe among them, get
// their labels on both cities maps of the big size.
TEST_F(Cities, EveryCapitalOfTheListIsLabelled) {
    const std::set<std::string> list = {
        "London",     "Brussels",    "Warsaw",   "Copenhagen",   "Prague",     "Budapest",
        "Bern",       "Pretoria",    "Paris",    "Berlin",       "Rome",       "Madrid",
        "Vienna",     "Moscow",      "Oslo",     "Stockholm",    "Helsinki",   "Athens",
        "Ankara",     "Cairo",       "Nairobi",  "Kinshasa",     "Dakar",      "Tokyo",
        "Beijing",    "Seoul",       "Jakarta",  "Canberra",     "Wellington", "Ottawa",
        "Washington", "Mexico City", "Brasilia", "Buenos Aires", "Lima",       "Bogota",
        "Tehran",     "Riyadh",      "Bangkok"};
    FontSet fonts;
    std::string error;
    ASSERT_TRUE(fonts.open("DejaVu Sans", kBig.labelPixels, error)) << error;
    for (size_t others : {kCitiesBesideCapitals, kMoreCitiesBesideCapitals}) {
        std::set<std::string> labelled, seen;
        for (const CityMark &m : layoutCities(*ranked_, others, kBig, fonts)) {
            if (!m.city->capital)
                continue;
            seen.insert(m.city->name);
            if (m.box)
                labelled.insert(m.city->name);
        }
        for (const std::string &name : list) {
            EXPECT_TRUE(seen.count(name)) << name << " has no dot";
            EXPECT_TRUE(labelled.count(name)) << name << " has no label (" << others << ")";
        }
    }
}

// The more-cities map shows several hundred places more than the cities
// map; every label sits inside the map and none covers another label.
TEST_F(Cities, MoreCitiesShowSeveralHundredMorePlaces) {
    for (const MarkScale &scale : {kSmall, kBig}) {
        FontSet fonts;
        std::string error;
        ASSERT_TRUE(fonts.open("DejaVu Sans", scale.labelPixels, error)) << error;
        const auto cities = layoutCities(*ranked_, kCitiesBesideCapitals, scale, fonts);
        const auto more = layoutCities(*ranked_, kMoreCitiesBesideCapitals, scale, fonts);
        EXPECT_GE(more.size(), cities.size() + 400) << scale.width;
        size_t capitals = 0, labels = 0;
        for (const CityMark &m : more) {
            capitals += m.city->capital;
            if (!m.box)
                continue;
            ++labels;
            EXPECT_TRUE(m.box->left >= 0 && m.box->top >= 0 && m.box->right <= scale.width &&
                        m.box->bottom <= scale.height);
        }
        EXPECT_GT(capitals, 180u) << scale.width;
        EXPECT_GT(labels, 150u) << scale.width;
        for (size_t i = 0; i < more.size(); ++i)
            for (size_t k = i + 1; k < more.size(); ++k)
                if (more[i].box && more[k].box) {
                    ASSERT_FALSE(more[i].box->overlaps(*more[k].box))
                        << more[i].city->name << " and " << more[k].city->name;
                }
    }
}

// A label whose letters the family's own face lacks is drawn with a face
// that has them; plain letters keep the family's face.
TEST(LabelFonts, ALabelGetsAFaceWithItsLetters) {
    FontSet fonts;
    std::string error;
    ASSERT_TRUE(fonts.open("DejaVu Sans", 12, error)) << error;
    const Font &plain = fonts.faceFor("Osaka");
    EXPECT_TRUE(plain.covers("Osaka"));
    EXPECT_TRUE(fonts.faceFor("Ōsaka").covers("Ōsaka"));
    EXPECT_TRUE(fonts.faceFor("Chișinău").covers("Chișinău"));
    EXPECT_EQ(&fonts.faceFor("Bern"), &plain);
    // Letters of another script: a face of the machine that has them, when
    // there is one.
    const std::string tokyo = "東京";
    const Font &other = fonts.faceFor(tokyo);
    if (!plain.covers(tokyo) && other.file() != plain.file()) {
        EXPECT_TRUE(other.covers(tokyo));
    }
}

// Damaged or foreign files are refused with the file's name.
TEST(RData, DamagedFilesAreRefusedWithTheirName) {
    std::vector<RColumn> columns;
    std::string error;
    EXPECT_FALSE(readRDataFrame("/no/such/Rdata.rdx", "world.cities", columns, error));
    EXPECT_NE(error.find("/no/such/Rdata.rdx"), std::string::npos);
    EXPECT_FALSE(readRDataFrame(kGazetteer, "no.such.table", columns, error));
    EXPECT_NE(error.find("no.such.table"), std::string::npos) << error;
    const std::string junk = ::testing::TempDir() + "/junk.rdx";
    FILE *f = std::fopen(junk.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("\x1f\x8b not really gzip", f);
    std::fclose(f);
    EXPECT_FALSE(readRDataFrame(junk, "world.cities", columns, error));
    EXPECT_NE(error.find("junk.rdx"), std::string::npos) << error;
}
