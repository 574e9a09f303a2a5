// mapmaker: makes the globe's ten world maps from the Earth picture, the
// country polygons and a gazetteer of the world's places with populations.
//
//   mapmaker --earth earth.jpg --borders countries.shp --gazetteer Rdata.rdx --out DIR
//
// Writes world.png, world_borders.png, world_cities.png,
// world_borders_cities.png and world_more_cities.png at 1024 x 512 and the
// world_big_* maps at 2048 x 1024: equirectangular, north up, 8-bit RGB.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cities.h"
#include "labels.h"
#include "mapedges.h"
#include "mapsources.h"
#include "raster.h"
#include "text.h"

using namespace mapmaker;

namespace {

// Marks made by layoutCities point into places, so it must not change while they are in use.
struct Inputs {
    Picture earth;
    MapEdges edges;
    std::vector<City> places; // most important first
};

// Half widths are in pixels of the finished map, whose size is marks.width by marks.height.
struct Scale {
    double borderHalfWidth, coastHalfWidth;
    MarkScale marks;
};

// The name goes into the file name after the size prefix. moreCities matters only when capitals is
// set, which switches on all places and not just capitals.
struct Style {
    const char *name;
    bool borders, capitals, moreCities;
};

constexpr Style kStyles[] = {
    {"", false, false, false},          {"_borders", true, false, false},
    {"_cities", false, true, false},    {"_borders_cities", true, true, false},
    {"_more_cities", true, true, true},
};

// Longitude -180 gives 0 and 180 gives the full width, with no wrapping; 90 on a 2048 map gives
// 1536.
double toX(double lon, int width) {
    return (lon + 180.0) / 360.0 * width;
}
// Rows count down from the north pole: latitude 45 on a 512 map gives 128.
double toY(double lat, int height) {
    return (90.0 - lat) / 180.0 * height;
}

bool loadInputs(int argc, char **argv, Inputs &in, std::string &outDir, std::string &error) {
    std::map<std::string, std::string> opt;
    // Arguments are read as name and value pairs. A last name without a value is not stored and so
    // is reported as missing, a repeated option keeps its last value, and unknown ones are
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2)
        opt[argv[i]] = argv[i + 1];
    for (const char *key : {"--earth", "--borders", "--gazetteer", "--out"})
        if (!opt.count(key)) {
            error = std::string("missing option ") + key;
            return false;
        }
    outDir = opt["--out"];
    if (!readJpeg(opt["--earth"], in.earth, error))
        return false;

    if (!readMapEdges(opt["--borders"], in.edges, error))
        return false;
    return readGazetteer(opt["--gazetteer"], in.places, error);
}

// Gathers all strokes in one mask and blends it once, so a see-through colour doesn't build up
// where edges meet.
void drawEdges(Picture &map, const std::vector<GeoEdge> &edges, double halfWidth, LineLook look) {
    Mask mask(map.width, map.height);
    for (const auto &[a, b] : edges)
        mask.stroke(toX(a.lon, map.width), toY(a.lat, map.height), toX(b.lon, map.width),
                    toY(b.lat, map.height), halfWidth);
    composite(map, mask, {look.r, look.g, look.b}, look.opacity);
}

// Two scales times five styles give ten files. The first failure ends the run, and maps already
// written stay in place.
bool makeMaps(const Inputs &in, const std::string &outDir, std::string &error) {
    const Scale scales[] = {
        {0.45, 0.35, {1024, 512, 1.6, 1.3, 9}},
        {0.6, 0.45, {2048, 1024, 2.4, 1.9, 9}},
    };
    for (const Scale &scale : scales) {
        // Declared ahead of the marks and kept for the whole scale, since each mark points to one
        // of its faces.
        FontSet fonts;
        if (!fonts.open("DejaVu Sans", scale.marks.labelPixels, error))
            return false;
        const int width = scale.marks.width, height = scale.marks.height;
        Picture base = in.earth.width == width && in.earth.height == height
                           ? in.earth
                           : resample(in.earth, width, height);
        // Laid out once per scale and shared by the styles, so the maps with and without borders
        // show the same labels.
        const std::vector<CityMark> cities =
            layoutCities(in.places, kCitiesBesideCapitals, scale.marks, fonts);
        const std::vector<CityMark> moreCities =
            layoutCities(in.places, kMoreCitiesBesideCapitals, scale.marks, fonts);
        for (const Style &style : kStyles) {
            // Each style starts from a fresh copy; drawing on base would carry lines and labels
            // into the next map.
            Picture map = base;
            if (style.borders) {
                // Coasts, then borders, then cities: each later layer covers the earlier ones,
                // which keeps labels readable over lines.
                drawEdges(map, in.edges.coasts, scale.coastHalfWidth, kCoastLook);
                drawEdges(map, in.edges.borders, scale.borderHalfWidth, kBorderLook);
            }
            if (style.capitals)
                drawCities(map, style.moreCities ? moreCities : cities);
            // At width 2048 the style "_cities" gives world_big_cities.png, at 1024
            // world_cities.png.
            std::string name =
                std::string(width > 1024 ? "world_big" : "world") + style.name + ".png";
            if (!writePng(outDir + "/" + name, map, error))
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    Inputs inputs;
    std::string outDir, error;
    // The maps are made only once all inputs have loaded; whichever step fails leaves its message
    // in error.
    if (!loadInputs(argc, argv, inputs, outDir, error) || !makeMaps(inputs, outDir, error)) {
        std::fprintf(stderr, "mapmaker: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
