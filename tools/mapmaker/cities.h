// The places of the city maps: a gazetteer with populations, ranked by
// importance, and their dots and labels laid out on a map of one size.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "labels.h"
#include "mapsources.h"
#include "raster.h"
#include "text.h"

namespace mapmaker {

struct City {
    std::string name; // UTF-8
    std::string country;
    GeoPoint where;
    double population = 0;
    bool capital = false;
};

// The places of R's world.cities table (package r-cran-maps: the data
// folder's Rdata.rdx and Rdata.rdb), most important first: the capitals by
// population, then the other places by population. False with a message.
bool readGazetteer(const std::string &rdxPath, std::vector<City> &ranked, std::string &error);

// How many places of the ranked list beyond the capitals each map shows.
constexpr size_t kCitiesBesideCapitals = 150;      // the cities maps
constexpr size_t kMoreCitiesBesideCapitals = 1300; // the more-cities map

// The sizes of the marks on a map of one width.
struct MarkScale {
    int width, height;
    double capitalRadius, cityRadius;
    int labelPixels;
};

struct CityMark {
    const City *city;
    double x, y, radius;    // the dot on the map
    std::optional<Box> box; // the label's box, halo included; none: no label
    const Font *font;       // the label's face
    TextBox text;
};

// The capitals and the first `others` other places of the ranked list as
// dots and labels on a map of the scale; a place whose dot a more important
// label hides is left out (capitals are always there). The marks point into
// ranked and fonts.
std::vector<CityMark> layoutCities(const std::vector<City> &ranked, size_t others,
                                   const MarkScale &scale, FontSet &fonts);

// Paints the marks (dots with outlines, labels with a halo) on the picture,
// the marks' map positions moved by (-left, -top): a picture of part of the
// map gets the marks of its part.
void drawCities(Picture &picture, const std::vector<CityMark> &marks, int left = 0, int top = 0);

} // namespace mapmaker
