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
#include "mapsources.h"
#include "raster.h"
#include "text.h"

using namespace mapmaker;

namespace {

struct Inputs {
    Picture earth;
    std::vector<std::pair<GeoPoint, GeoPoint>> borders; // land borders between countries
    std::vector<std::pair<GeoPoint, GeoPoint>> coasts;  // edges of one country only
    std::vector<City> places;                           // most important first
};

struct Scale {
    double borderHalfWidth, coastHalfWidth;
    MarkScale marks;
};

struct Style {
    const char *name;
    bool borders, capitals, moreCities;
};

constexpr Style kStyles[] = {
    {"", false, false, false},          {"_borders", true, false, false},
    {"_cities", false, true, false},    {"_borders_cities", true, true, false},
    {"_more_cities", true, true, true},
};

double toX(double lon, int width) {
    return (lon + 180.0) / 360.0 * width;
}
double toY(double lat, int height) {
    return (90.0 - lat) / 180.0 * height;
}

// An edge that only runs along the cut of the map (the date line or the
// south pole) is not a border.
bool onMapCut(const GeoPoint &a, const GeoPoint &b) {
    if (std::fabs(a.lon) > 179.99 && std::fabs(b.lon) > 179.99 && a.lon * b.lon > 0)
        return true;
    if (a.lat < -89.99 && b.lat < -89.99)
        return true;
    return std::fabs(a.lon - b.lon) > 180.0;
}

bool loadInputs(int argc, char **argv, Inputs &in, std::string &outDir, std::string &error) {
    std::map<std::string, std::string> opt;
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

    std::vector<Ring> rings;
    std::vector<int> ringRecord;
    if (!readShapeRings(opt["--borders"], rings, ringRecord, error))
        return false;
    // An edge that two countries share is a land border; the others are
    // coasts. Points are compared on a grid of a millionth of a degree.
    using Key = std::pair<std::pair<long long, long long>, std::pair<long long, long long>>;
    auto grid = [](const GeoPoint &p) {
        return std::make_pair(std::llround(p.lon * 1e6), std::llround(p.lat * 1e6));
    };
    std::map<Key, std::pair<int, int>> edges; // key -> (first record, count of records)
    std::vector<std::pair<Key, std::pair<GeoPoint, GeoPoint>>> order;
    for (size_t r = 0; r < rings.size(); ++r) {
        const Ring &ring = rings[r];
        for (size_t k = 1; k < ring.size(); ++k) {
            auto a = grid(ring[k - 1]), b = grid(ring[k]);
            if (a == b)
                continue;
            Key key = a < b ? Key{a, b} : Key{b, a};
            auto [it, fresh] = edges.try_emplace(key, ringRecord[r], 1);
            if (fresh)
                order.push_back({key, {ring[k - 1], ring[k]}});
            else if (it->second.first != ringRecord[r])
                ++it->second.second;
        }
    }
    for (const auto &[key, edge] : order) {
        if (onMapCut(edge.first, edge.second))
            continue;
        (edges[key].second > 1 ? in.borders : in.coasts).push_back(edge);
    }

    return readGazetteer(opt["--gazetteer"], in.places, error);
}

void drawEdges(Picture &map, const std::vector<std::pair<GeoPoint, GeoPoint>> &edges,
               double halfWidth, Rgb colour, double opacity) {
    Mask mask(map.width, map.height);
    for (const auto &[a, b] : edges)
        mask.stroke(toX(a.lon, map.width), toY(a.lat, map.height), toX(b.lon, map.width),
                    toY(b.lat, map.height), halfWidth);
    composite(map, mask, colour, opacity);
}

void drawCities(Picture &map, const std::vector<CityMark> &marks) {
    const Rgb capitalColour{255, 70, 50}, cityColour{255, 210, 40};
    Mask text(map.width, map.height);
    for (const CityMark &m : marks)
        if (m.box)
            m.font->draw(text, m.box->left + 1, m.box->top + 1 + m.text.ascent, m.city->name);
    Mask halo = text;
    halo.grow(1);
    composite(map, halo, {0, 0, 0}, 0.6);
    composite(map, text, {255, 255, 255}, 1.0);

    Mask outline(map.width, map.height);
    for (const CityMark &m : marks)
        outline.disc(m.x, m.y, m.radius + 0.8);
    composite(map, outline, {0, 0, 0}, 0.75);
    Mask capitals(map.width, map.height), cities(map.width, map.height);
    for (const CityMark &m : marks)
        (m.city->capital ? capitals : cities).disc(m.x, m.y, m.radius);
    composite(map, cities, cityColour, 1.0);
    composite(map, capitals, capitalColour, 1.0);
}

bool makeMaps(const Inputs &in, const std::string &outDir, std::string &error) {
    const Scale scales[] = {
        {0.45, 0.35, {1024, 512, 1.6, 1.3, 9}},
        {0.6, 0.45, {2048, 1024, 2.4, 1.9, 9}},
    };
    for (const Scale &scale : scales) {
        FontSet fonts;
        if (!fonts.open("DejaVu Sans", scale.marks.labelPixels, error))
            return false;
        const int width = scale.marks.width, height = scale.marks.height;
        Picture base = in.earth.width == width && in.earth.height == height
                           ? in.earth
                           : resample(in.earth, width, height);
        const std::vector<CityMark> cities =
            layoutCities(in.places, kCitiesBesideCapitals, scale.marks, fonts);
        const std::vector<CityMark> moreCities =
            layoutCities(in.places, kMoreCitiesBesideCapitals, scale.marks, fonts);
        for (const Style &style : kStyles) {
            Picture map = base;
            if (style.borders) {
                drawEdges(map, in.coasts, scale.coastHalfWidth, {255, 255, 240}, 0.35);
                drawEdges(map, in.borders, scale.borderHalfWidth, {255, 255, 230}, 0.85);
            }
            if (style.capitals)
                drawCities(map, style.moreCities ? moreCities : cities);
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
    if (!loadInputs(argc, argv, inputs, outDir, error) || !makeMaps(inputs, outDir, error)) {
        std::fprintf(stderr, "mapmaker: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
