// VLMTiles2 through the spy renderer: the flight table it draws and keeps in
// the settings, the tiles' flight per position, and damaged records.
#include "tiletest.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

using tiletest::PerTile;
using tiletest::TileTest;

// The settings record as it is stored.
struct Flight {
    float spinX, spinY, spinZ, restZ;
    uint32_t start;
};
struct Record {
    int32_t tableValid;
    uint32_t tableLength, tableColumns, tableRows;
    int32_t tableFlight;
    Flight flights[100];
    uint8_t lights[48];
};
static_assert(sizeof(Record) == 2068);
static_assert(offsetof(Record, flights) == 20);

class Tiles2Test : public TileTest {
  protected:
    void SetUp() override { Load("VLMTiles2"); }
    Record &Table() {
        EXPECT_EQ(op_->settingsSize(), sizeof(Record));
        return *reinterpret_cast<Record *>(op_->settings());
    }
    // The starts of the first n entries, sorted.
    std::vector<uint32_t> SortedStarts(uint32_t n) {
        std::vector<uint32_t> starts;
        for (uint32_t i = 0; i < n; ++i)
            starts.push_back(Table().flights[i].start);
        std::sort(starts.begin(), starts.end());
        return starts;
    }
};

struct FlightCase {
    int32_t columns, rows, flight;
    uint32_t length;
    float speed;  // flight distance per position
    uint32_t gap; // between the starts
    float gridZ;  // where the grid stands
    std::vector<uint32_t> positions;
};

class Tiles2Flight : public Tiles2Test, public ::testing::WithParamInterface<FlightCase> {};

// The table holds a shuffle of 0, gap, 2 gap, ... with spins in [-10, 10)
// about x and z only; at every position each tile rests until its start and
// then moves speed a position and turns at its spins.
TEST_P(Tiles2Flight, TableAndMotionFollowTheSchedule) {
    const FlightCase &c = GetParam();
    SetGrid(c.columns, c.rows, c.flight);
    ASSERT_EQ(Setup(c.length), 0);
    const auto placed = spy_.calls("ks3dSet3DModelPos");
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(float(placed[0].args[4]), c.gridZ);

    const Record &r = Table();
    const uint32_t n = uint32_t(c.columns * c.rows);
    EXPECT_EQ(r.tableValid, 1);
    EXPECT_EQ(r.tableLength, c.length);
    EXPECT_EQ(r.tableColumns, uint32_t(c.columns));
    EXPECT_EQ(r.tableRows, uint32_t(c.rows));
    EXPECT_EQ(r.tableFlight, c.flight);
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < n; ++i)
        expected.push_back(i * c.gap);
    EXPECT_EQ(SortedStarts(n), expected);
    for (uint32_t i = 0; i < n; ++i) {
        const Flight &f = r.flights[i];
        EXPECT_EQ(f.spinY, 0.0f) << "tile " << i + 1;
        EXPECT_TRUE(f.spinX >= -10.0f && f.spinX < 10.0f) << f.spinX;
        EXPECT_TRUE(f.spinZ >= -10.0f && f.spinZ < 10.0f) << f.spinZ;
    }

    for (uint32_t t : c.positions) {
        RenderAt(t);
        const auto moved = PerTile(spy_.calls("ks3dSet3DSubModelPos"));
        const auto turned = PerTile(spy_.calls("ks3dSet3DSubModelRot"));
        ASSERT_EQ(moved.size(), n) << "t " << t;
        ASSERT_EQ(turned.size(), n) << "t " << t;
        for (uint32_t i = 1; i <= n; ++i) {
            const Flight &f = r.flights[i - 1];
            const float d = t > f.start ? float(t - f.start) : 0.0f;
            const float z = c.flight == 0 ? f.restZ - d * c.speed : f.restZ + d * c.speed;
            EXPECT_FLOAT_EQ(float(moved.at(int(i)).args[5]), z) << "t " << t << " tile " << i;
            const SpyCall &rot = turned.at(int(i));
            EXPECT_FLOAT_EQ(float(rot.args[3]), d * f.spinX) << "t " << t << " tile " << i;
            EXPECT_EQ(float(rot.args[4]), 0.0f);
            EXPECT_FLOAT_EQ(float(rot.args[5]), d * f.spinZ) << "t " << t << " tile " << i;
        }
    }
    session_->cleanup(*op_);
}

INSTANTIATE_TEST_SUITE_P(Grids, Tiles2Flight,
                         ::testing::Values(
                             // L = 100, 5 x 5, away: half 50, speed 8 / 50, gap 2; the last start
                             // is 48, so that tile rests at 48 and has moved once at 49.
                             FlightCase{5, 5, 0, 100, 0.16f, 2, -2.0f, {0, 1, 48, 49, 99}},
                             // L = 7, 2 x 2: half 3, gap (7 - 3) / 4 = 1.
                             FlightCase{2, 2, 0, 7, 8.0f / 3.0f, 1, -2.0f, {0, 2, 3, 6}},
                             // Shorter than the tile count: every start is 0.
                             FlightCase{5, 5, 0, 10, 8.0f / 5.0f, 0, -2.0f, {0, 1, 9}},
                             // Towards the viewer: the grid far off, 9 units to fly.
                             FlightCase{3, 2, 1, 20, 0.9f, 1, -9.0f, {0, 4, 19}},
                             // A single tile starts at once and moves D / L a position.
                             FlightCase{1, 1, 1, 10, 0.9f, 0, -9.0f, {0, 1, 9}},
                             FlightCase{10, 10, 0, 200, 0.08f, 1, -2.0f, {0, 99, 100, 199}}),
                         [](const auto &info) {
                             const FlightCase &c = info.param;
                             return std::to_string(c.columns) + "x" + std::to_string(c.rows) +
                                    "_flight" + std::to_string(c.flight) + "_L" +
                                    std::to_string(c.length);
                         });

// A planted value shows whether a setup drew the table anew.
constexpr float kPlanted = 1234.5f;

TEST_F(Tiles2Test, NewSettingsGetATableThatTheNextSetupKeepsByteForByte) {
    SetGrid(5, 5, 0);
    ASSERT_EQ(Setup(40), 0);
    EXPECT_EQ(Table().tableValid, 1);
    session_->cleanup(*op_);
    Table().flights[0].restZ = kPlanted;
    Table().flights[24].start = 7;
    const std::vector<uint8_t> before(op_->settings(), op_->settings() + op_->settingsSize());
    ASSERT_EQ(Setup(40), 0);
    EXPECT_EQ(std::vector<uint8_t>(op_->settings(), op_->settings() + op_->settingsSize()), before);
    session_->cleanup(*op_);
}

// The order the tiles fly in is drawn: not the grid's order, and another
// draw (another seed) gives another table. At the first position after
// the start, the tile that has moved is the one the table starts first.
TEST_F(Tiles2Test, TheFlightOrderIsShuffledAndEachDrawDiffers) {
    constexpr uint32_t n = 25, length = 100, gap = (length - length / 2) / n; // 2
    std::vector<std::vector<uint32_t>> tables;
    for (const char *seed : {"1", "2"}) {
        SCOPED_TRACE(seed);
        setenv("KVSEED", seed, 1);
        SetGrid(5, 5, 0);
        Table().tableValid = 0;
        const int32_t setup = Setup(length);
        unsetenv("KVSEED");
        ASSERT_EQ(setup, 0);
        std::vector<uint32_t> starts;
        for (uint32_t i = 0; i < n; ++i)
            starts.push_back(Table().flights[i].start);
        uint32_t inGridOrder = 0;
        for (uint32_t i = 0; i < n; ++i)
            inGridOrder += starts[i] == i * gap;
        EXPECT_LT(inGridOrder, n / 2);
        const uint32_t first =
            uint32_t(std::min_element(starts.begin(), starts.end()) - starts.begin()) + 1;
        RenderAt(1);
        const auto moved = PerTile(spy_.calls("ks3dSet3DSubModelPos"));
        ASSERT_EQ(moved.size(), n);
        for (uint32_t i = 1; i <= n; ++i)
            EXPECT_EQ(float(moved.at(int(i)).args[5]) != Table().flights[i - 1].restZ, i == first)
                << "tile " << i;
        session_->cleanup(*op_);
        tables.push_back(starts);
    }
    EXPECT_NE(tables[0], tables[1]);
}

struct Change {
    const char *name;
    int32_t columns, rows, flight;
    uint32_t length;
};

class Tiles2Change : public Tiles2Test, public ::testing::WithParamInterface<Change> {};

TEST_P(Tiles2Change, ADifferentLengthGridOrFlightDrawsANewTable) {
    const Change &c = GetParam();
    SetGrid(5, 5, 0);
    ASSERT_EQ(Setup(40), 0);
    session_->cleanup(*op_);
    Table().flights[0].restZ = kPlanted;
    SetGrid(c.columns, c.rows, c.flight);
    ASSERT_EQ(Setup(c.length), 0);
    const Record &r = Table();
    EXPECT_NE(r.flights[0].restZ, kPlanted);
    EXPECT_EQ(r.tableValid, 1);
    EXPECT_EQ(r.tableLength, c.length);
    EXPECT_EQ(r.tableColumns, uint32_t(c.columns));
    EXPECT_EQ(r.tableRows, uint32_t(c.rows));
    EXPECT_EQ(r.tableFlight, c.flight);
    const uint32_t n = uint32_t(c.columns * c.rows);
    const uint32_t gap = (c.length - c.length / 2) / n;
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < n; ++i)
        expected.push_back(i * gap);
    EXPECT_EQ(SortedStarts(n), expected);
    session_->cleanup(*op_);
}

INSTANTIATE_TEST_SUITE_P(Settings, Tiles2Change,
                         ::testing::Values(Change{"columns", 6, 5, 0, 40},
                                           Change{"rows", 5, 4, 0, 40},
                                           Change{"flight", 5, 5, 1, 40},
                                           Change{"length", 5, 5, 0, 200}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Tiles2Test, AnOpenedSettingsDialogLetsTheNextSetupDrawANewTable) {
    SetGrid(5, 5, 0);
    ASSERT_EQ(Setup(40), 0);
    session_->cleanup(*op_);
    Table().flights[0].restZ = kPlanted;
    ASSERT_EQ(OpenAndCloseDialog(40), 0);
    EXPECT_EQ(Table().tableValid, 0);
    EXPECT_EQ(Table().flights[0].restZ, kPlanted); // the preview showed it as it was
    ASSERT_EQ(Setup(40), 0);
    EXPECT_EQ(Table().tableValid, 1);
    EXPECT_NE(Table().flights[0].restZ, kPlanted);
    session_->cleanup(*op_);
}

// Every call of the motion at the positions, as the spy saw them.
std::vector<std::vector<double>> MotionArgs(const optest::Spy &spy) {
    std::vector<std::vector<double>> out;
    for (const char *name : {"ks3dSet3DSubModelPos", "ks3dSet3DSubModelRot"})
        for (const SpyCall &c : spy.calls(name))
            out.emplace_back(c.args + 2, c.args + c.argc);
    return out;
}

TEST_F(Tiles2Test, ASavedRecordRendersTheSameWayAgain) {
    SetGrid(4, 3, 1);
    ASSERT_EQ(Setup(60), 0);
    session_->cleanup(*op_);
    // Spins no table maker draws: only the record can bring them back.
    for (Flight &f : Table().flights)
        f.spinX = 12.5f;
    ASSERT_EQ(Setup(60), 0);
    const std::vector<uint8_t> saved(op_->settings(), op_->settings() + op_->settingsSize());
    RenderAt(37);
    const auto first = MotionArgs(spy_);
    ASSERT_EQ(first.size(), 24u);
    session_->cleanup(*op_);

    std::fill(op_->settings(), op_->settings() + op_->settingsSize(), 0);
    ASSERT_EQ(Setup(60), 0); // new settings: a table of its own
    session_->cleanup(*op_);
    std::copy(saved.begin(), saved.end(), op_->settings());
    ASSERT_EQ(Setup(60), 0);
    RenderAt(37);
    EXPECT_EQ(MotionArgs(spy_), first);
    EXPECT_EQ(Table().flights[0].spinX, 12.5f);
    session_->cleanup(*op_);
}

// Damaged records: grid values beyond the gadgets' range, a table that
// claims more tiles than it holds, a flag that is neither 0 nor 1. The
// effect builds at most a 10 x 10 grid and never reads past the 100 entries
// (the suite runs under AddressSanitizer too).
TEST_F(Tiles2Test, DamagedRecordsAndGadgetsNeverReachPastTheTable) {
    struct Damage {
        int32_t valid;
        uint32_t columns, rows;
        int32_t gadgetColumns, gadgetRows;
        uint32_t builtColumns, builtRows;
    };
    const Damage damages[] = {
        {1, 50, 50, 50, 50, 10, 10},  // the table and the panel claim 2500 tiles
        {1, 11, 10, 11, 10, 10, 10},  // 110 tiles
        {7, 10, 10, 10, 10, 10, 10},  // a flag of neither kind
        {1, 0, 0, 0, -3, 1, 1},       // no tiles at all
        {1, 10, 10, 4000, 10, 10, 10} // a gadget far past its range
    };
    for (const Damage &d : damages) {
        SetGrid(d.gadgetColumns, d.gadgetRows, 0);
        Record &r = Table();
        r.tableValid = d.valid;
        r.tableLength = 100;
        r.tableColumns = d.columns;
        r.tableRows = d.rows;
        r.tableFlight = 0;
        for (Flight &f : r.flights)
            f = Flight{NAN, 1e30f, -1e30f, NAN, 0xFFFFFFFFu};
        ASSERT_EQ(Setup(100), 0);
        const auto built = spy_.calls("ks3dAdd3DModelVideoRectangleTiles");
        ASSERT_EQ(built.size(), 1u);
        EXPECT_EQ(built[0].args[1], double(d.builtColumns));
        EXPECT_EQ(built[0].args[2], double(d.builtRows));
        // A table made for another grid, or flagged oddly, is drawn anew.
        const bool redrawn = d.columns != d.builtColumns || d.rows != d.builtRows || d.valid != 1;
        EXPECT_EQ(r.tableValid, 1);
        EXPECT_EQ(std::isnan(r.flights[0].restZ), !redrawn) << d.columns << " x " << d.rows;
        for (uint32_t t : {0u, 50u, 99u}) {
            RenderAt(t);
            const auto moved = PerTile(spy_.calls("ks3dSet3DSubModelPos"));
            ASSERT_EQ(moved.size(), std::size_t(d.builtColumns * d.builtRows));
            EXPECT_LE(moved.rbegin()->first, 100);
        }
        session_->cleanup(*op_);
    }
}

TEST_F(Tiles2Test, ShowsOnlyTheOutgoingSceneAtPositionZero) {
    SetGrid(5, 5, 0);
    Place(40);
    ASSERT_EQ(session_->setup(*op_, 40), 0);
    vlmhost::ImagePtr first = session_->render(*op_, 0);
    vlmhost::ImagePtr last = session_->render(*op_, 39);
    ASSERT_TRUE(first);
    ASSERT_TRUE(last);
    EXPECT_GT(tiletest::Share(*first, true), 0.99);
    EXPECT_GT(tiletest::Share(*last, false), 0.99); // every tile has flown its distance
    session_->cleanup(*op_);
}

TEST_F(Tiles2Test, FailuresAreLoggedAndEndTheRenderContext) {
    SetGrid(2, 2, 0);
    for (const char *call :
         {"ks3dAddTexture", "ks3dSetBackground", "ks3dAdd3DModelVideoRectangleTiles", "ks3dInit"}) {
        const int before = optest::ErrorsFrom("src\\vlmtiles2");
        spy_.fail(call, 1);
        EXPECT_EQ(Setup(10), -1) << call;
        EXPECT_EQ(optest::ErrorsFrom("src\\vlmtiles2"), before + 1) << call;
        EXPECT_EQ(spy_.calls("ks3dExit").size(), std::strcmp(call, "ks3dInit") ? 1u : 0u) << call;
        spy_.fail("", 0);
    }
    ASSERT_EQ(Setup(10), 0);
    spy_.fail("ks3dUpdateTexture", 1);
    int32_t result = 0;
    EXPECT_FALSE(session_->render(*op_, 2, &result));
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(session_->render(*op_, 3)); // the next position is whole again
    session_->cleanup(*op_);
}

} // namespace
