// mapmaker: makes the globe's ten world maps from the Earth picture, the
// country polygons, the capitals and the city marker list.
//
//   mapmaker --earth earth.jpg --borders countries.shp --capitals cities.shp
//            --capital-names cities.dbf --markers markers --out DIR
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
    // The capitals and largest cities of the Natural Earth sample, most
    // important first (the table lists them from the smallest up).
    std::vector<Place> capitals;
    std::vector<Place> cities; // marker cities that are not in the sample
};

struct Scale {
    int width, height;
    double borderHalfWidth, coastHalfWidth;
    double capitalRadius, cityRadius;
    int labelPixels;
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

// A dBase text as UTF-8: tables of these samples are ISO-8859-1, so a text
// that is not valid UTF-8 is taken as Latin-1.
std::string dbfTextToUtf8(const std::string &text) {
    bool valid = true;
    for (size_t i = 0; valid && i < text.size();) {
        auto c = uint8_t(text[i]);
        size_t extra = c < 0x80             ? 0
                       : (c & 0xE0) == 0xC0 ? 1
                       : (c & 0xF0) == 0xE0 ? 2
                       : (c & 0xF8) == 0xF0 ? 3
                                            : 0;
        valid = c < 0x80 || extra > 0;
        for (size_t k = 1; valid && k <= extra; ++k)
            valid = i + k < text.size() && (uint8_t(text[i + k]) & 0xC0) == 0x80;
        i += extra + 1;
    }
    if (valid)
        return text;
    std::string out;
    for (char ch : text) {
        auto c = uint8_t(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Runs of blanks as one blank ("Washington,  D.C.").
std::string collapseSpaces(const std::string &text) {
    std::string out;
    for (char c : text)
        if (c != ' ' || (!out.empty() && out.back() != ' '))
            out += c;
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The label of a marker: its text without the clock formats that the marker
// list may append ("Tokyo %H:%M %Z").
std::string markerLabel(const std::string &text) {
    size_t cut = text.find(" %");
    return collapseSpaces(text.substr(0, cut));
}

bool loadInputs(int argc, char **argv, Inputs &in, std::string &outDir, std::string &error) {
    std::map<std::string, std::string> opt;
    for (int i = 1; i + 1 < argc; i += 2)
        opt[argv[i]] = argv[i + 1];
    for (const char *key :
         {"--earth", "--borders", "--capitals", "--capital-names", "--markers", "--out"})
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

    std::vector<GeoPoint> points;
    std::vector<int> pointRecord;
    std::vector<std::string> names;
    if (!readShapePoints(opt["--capitals"], points, pointRecord, error) ||
        !readDbfField(opt["--capital-names"], "name", names, error))
        return false;
    for (size_t i = points.size(); i-- > 0;) {
        size_t record = size_t(pointRecord[i]);
        if (record < names.size() && !names[record].empty())
            in.capitals.push_back({collapseSpaces(dbfTextToUtf8(names[record])), points[i]});
    }

    std::vector<Place> markers;
    if (!readMarkers(opt["--markers"], markers, error))
        return false;
    for (Place &m : markers) {
        m.name = markerLabel(m.name);
        if (std::fabs(m.where.lat) > 89.5 || m.name.empty())
            continue; // the poles are no cities
        // A marker within a degree of a place of the sample is that place.
        bool known = false;
        for (const Place &c : in.capitals)
            if (std::fabs(c.where.lat - m.where.lat) < 1.0 &&
                std::fabs(c.where.lon - m.where.lon) < 1.0)
                known = true;
        if (!known)
            in.cities.push_back(std::move(m));
    }
    return true;
}

void drawEdges(Picture &map, const std::vector<std::pair<GeoPoint, GeoPoint>> &edges,
               double halfWidth, Rgb colour, double opacity) {
    Mask mask(map.width, map.height);
    for (const auto &[a, b] : edges)
        mask.stroke(toX(a.lon, map.width), toY(a.lat, map.height), toX(b.lon, map.width),
                    toY(b.lat, map.height), halfWidth);
    composite(map, mask, colour, opacity);
}

struct Dot {
    const Place *place;
    double radius;
    Rgb colour;
};

void drawCities(Picture &map, const std::vector<Dot> &dots, const Font &font) {
    std::vector<LabelRequest> requests;
    std::vector<TextBox> texts;
    for (const Dot &d : dots) {
        // A name whose letters the table lost ("?") keeps its dot only.
        bool labelled = d.place->name.find('?') == std::string::npos;
        TextBox t = labelled ? font.measure(d.place->name) : TextBox{};
        texts.push_back(t);
        requests.push_back({toX(d.place->where.lon, map.width), toY(d.place->where.lat, map.height),
                            d.radius, labelled ? t.width + 2 : 0,
                            labelled ? t.ascent + t.descent + 2 : 0});
    }
    std::vector<std::optional<Box>> boxes = placeLabels(requests, map.width, map.height);

    Mask text(map.width, map.height);
    for (size_t i = 0; i < dots.size(); ++i)
        if (boxes[i])
            font.draw(text, boxes[i]->left + 1, boxes[i]->top + 1 + texts[i].ascent,
                      dots[i].place->name);
    Mask halo = text;
    halo.grow(1);
    composite(map, halo, {0, 0, 0}, 0.6);
    composite(map, text, {255, 255, 255}, 1.0);

    Mask outline(map.width, map.height);
    for (size_t i = 0; i < dots.size(); ++i)
        outline.disc(requests[i].x, requests[i].y, dots[i].radius + 0.8);
    composite(map, outline, {0, 0, 0}, 0.75);
    // Dots of one colour at a time, so that each keeps its own colour.
    std::vector<std::pair<Rgb, Mask>> fills;
    for (size_t i = 0; i < dots.size(); ++i) {
        const Rgb &c = dots[i].colour;
        auto it = fills.begin();
        while (it != fills.end() &&
               !(it->first.r == c.r && it->first.g == c.g && it->first.b == c.b))
            ++it;
        if (it == fills.end())
            it = fills.insert(fills.end(), {c, Mask(map.width, map.height)});
        it->second.disc(requests[i].x, requests[i].y, dots[i].radius);
    }
    for (const auto &[colour, mask] : fills)
        composite(map, mask, colour, 1.0);
}

bool makeMaps(const Inputs &in, const std::string &outDir, std::string &error) {
    const Scale scales[] = {
        {1024, 512, 0.45, 0.35, 1.6, 1.3, 9},
        {2048, 1024, 0.6, 0.45, 2.4, 1.9, 12},
    };
    const Rgb capitalColour{255, 70, 50}, cityColour{255, 210, 40};
    for (const Scale &scale : scales) {
        Font font;
        if (!font.open("DejaVu Sans", scale.labelPixels, error))
            return false;
        Picture base = in.earth.width == scale.width && in.earth.height == scale.height
                           ? in.earth
                           : resample(in.earth, scale.width, scale.height);
        for (const Style &style : kStyles) {
            Picture map = base;
            if (style.borders) {
                drawEdges(map, in.coasts, scale.coastHalfWidth, {255, 255, 240}, 0.35);
                drawEdges(map, in.borders, scale.borderHalfWidth, {255, 255, 230}, 0.85);
            }
            std::vector<Dot> dots;
            // Most important first: the labels of the sample's places, then
            // (on the more-cities map) those of the marker cities.
            if (style.capitals)
                for (const Place &p : in.capitals)
                    dots.push_back({&p, scale.capitalRadius, capitalColour});
            if (style.moreCities)
                for (const Place &p : in.cities)
                    dots.push_back({&p, scale.cityRadius, cityColour});
            if (!dots.empty())
                drawCities(map, dots, font);
            std::string name =
                std::string(scale.width > 1024 ? "world_big" : "world") + style.name + ".png";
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
