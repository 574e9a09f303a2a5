/*
 * Carries places from a table to pixels in three steps: readGazetteer ranks them, layoutCities
 * turns the head of the list into marks for one map size, and drawCities paints the marks. The
 * ranking is what joins the steps: layoutCities stops at the first place past its quota, and
 * placeLabels serves earlier requests first. The marks hold pointers, so the ranked list and the
 * fonts must stay alive and unmoved until the painting is done.
 */
#include "cities.h"

#include <algorithm>
#include <cmath>

#include "rdata.h"

namespace mapmaker {

namespace {

// The result points into the vector, so it holds only while that stays unchanged. A column of the
// right name but the wrong kind counts as absent.
const RColumn *column(const std::vector<RColumn> &columns, const char *name, bool text) {
    for (const RColumn &c : columns)
        if (c.name == name && c.isText == text)
            return &c;
    return nullptr;
}

} // namespace

bool readGazetteer(const std::string &rdxPath, std::vector<City> &ranked, std::string &error) {
    // Cleared before anything can fail, so a false return leaves an empty list.
    ranked.clear();
    std::vector<RColumn> columns;
    if (!readRDataFrame(rdxPath, "world.cities", columns, error))
        return false;
    const RColumn *name = column(columns, "name", true);
    const RColumn *country = column(columns, "country.etc", true);
    const RColumn *population = column(columns, "pop", false);
    const RColumn *lat = column(columns, "lat", false);
    const RColumn *lon = column(columns, "long", false);
    const RColumn *capital = column(columns, "capital", false);
    if (!name || !country || !population || !lat || !lon || !capital) {
        error = rdxPath + ": world.cities lacks one of name, country.etc, pop, lat, long, capital";
        return false;
    }
    // The names set the row count; the loop below indexes every column with it, so all lengths
    // must agree first.
    const size_t n = name->texts.size();
    for (const RColumn *c : {population, lat, lon, capital})
        if (c->numbers.size() != n) {
            error = rdxPath + ": world.cities has columns of different lengths";
            return false;
        }
    if (country->texts.size() != n) {
        error = rdxPath + ": world.cities has columns of different lengths";
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        const double la = lat->numbers[i], lo = lon->numbers[i];
        // The negated comparisons also drop NaN coordinates, which a plain "> 90.0" would let
        // through.
        if (name->texts[i].empty() || !(std::fabs(la) <= 90.0) || !(std::fabs(lo) <= 180.0))
            continue;
        City city;
        city.name = name->texts[i];
        city.country = country->texts[i];
        city.where = {lo, la};
        // A NaN here would break the ordering that the sort needs, so an unknown population ranks
        // as 0.
        city.population = std::isfinite(population->numbers[i]) ? population->numbers[i] : 0.0;
        // 1: a country's capital (2 and 3 are China's municipalities and
        // provincial capitals, ranked by their population like any city).
        city.capital = capital->numbers[i] == 1.0;
        ranked.push_back(std::move(city));
    }
    // Stable, so places equal in both keys keep their table order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const City &a, const City &b) {
        if (a.capital != b.capital)
            return a.capital;
        return a.population > b.population;
    });
    return true;
}

std::vector<CityMark> layoutCities(const std::vector<City> &ranked, size_t others,
                                   const MarkScale &scale, FontSet &fonts) {
    std::vector<CityMark> marks;
    std::vector<LabelRequest> requests;
    size_t taken = 0;
    for (const City &city : ranked) {
        // Only non-capitals advance the count: with others = 150, the 151st finds taken at 150 and
        // ends the loop. Stopping outright is right only because capitals come first in the list.
        if (!city.capital && taken++ >= others)
            break;
        const Font &font = fonts.faceFor(city.name);
        CityMark mark{&city,
                      (city.where.lon + 180.0) / 360.0 * scale.width,
                      (90.0 - city.where.lat) / 180.0 * scale.height,
                      city.capital ? scale.capitalRadius : scale.cityRadius,
                      std::nullopt,
                      &font,
                      font.measure(city.name)};
        // The 2 extra pixels leave one on each side for the halo that drawCities grows by 1;
        // change both together.
        requests.push_back({mark.x, mark.y, mark.radius, mark.text.width + 2,
                            mark.text.ascent + mark.text.descent + 2,
                            city.capital ? DotRule::Avoid : DotRule::MayHide});
        marks.push_back(mark);
    }
    std::vector<bool> shown;
    // Marks and requests were pushed in pairs, so index i means the same place in marks, shown and
    // boxes.
    const std::vector<std::optional<Box>> boxes =
        placeLabels(requests, scale.width, scale.height, &shown);
    std::vector<CityMark> kept;
    for (size_t i = 0; i < marks.size(); ++i)
        if (shown[i]) {
            // May be empty for a shown dot that found no room for its label; the mark is kept and
            // only its dot is drawn.
            marks[i].box = boxes[i];
            kept.push_back(marks[i]);
        }
    return kept;
}

void drawCities(Picture &picture, const std::vector<CityMark> &marks, int left, int top) {
    const Rgb capitalColour{255, 70, 50}, cityColour{255, 210, 40};
    const int w = picture.width, h = picture.height;
    Mask text(w, h);
    // The 1 steps over the halo's pixel: a box at left 100, top 50 with ascent 9 and no offset
    // draws at 101, 60.
    for (const CityMark &m : marks)
        if (m.box)
            m.font->draw(text, m.box->left - left + 1, m.box->top - top + 1 + m.text.ascent,
                         m.city->name);
    Mask halo = text;
    halo.grow(1);
    composite(picture, halo, {0, 0, 0}, 0.6);
    composite(picture, text, {255, 255, 255}, 1.0);

    // All outlines go down before any dot colour, so a neighbour's outline can't darken a dot.
    Mask outline(w, h);
    for (const CityMark &m : marks)
        outline.disc(m.x - left, m.y - top, m.radius + 0.8);
    composite(picture, outline, {0, 0, 0}, 0.75);
    Mask capitals(w, h), cities(w, h);
    for (const CityMark &m : marks)
        (m.city->capital ? capitals : cities).disc(m.x - left, m.y - top, m.radius);
    // Capitals are painted last and stay on top where dots meet.
    composite(picture, cities, cityColour, 1.0);
    composite(picture, capitals, capitalColour, 1.0);
}

} // namespace mapmaker
