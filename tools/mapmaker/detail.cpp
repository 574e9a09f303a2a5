#include "detail.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mapmaker {

namespace {

// The world map's colour at a map position in pixels (x wraps, y clamps).
void sample(const Picture &world, double x, double y, uint8_t *out) {
    x -= 0.5;
    y = std::clamp(y - 0.5, 0.0, double(world.height - 1));
    const double fx = std::floor(x), fy = std::floor(y);
    const double ax = x - fx, ay = y - fy;
    auto wrap = [&](long v) { return int(((v % world.width) + world.width) % world.width); };
    const int x0 = wrap(long(fx)), x1 = wrap(long(fx) + 1);
    const int y0 = int(fy), y1 = std::min(y0 + 1, world.height - 1);
    const uint8_t *p00 = &world.pixels[(size_t(y0) * world.width + x0) * 3];
    const uint8_t *p01 = &world.pixels[(size_t(y0) * world.width + x1) * 3];
    const uint8_t *p10 = &world.pixels[(size_t(y1) * world.width + x0) * 3];
    const uint8_t *p11 = &world.pixels[(size_t(y1) * world.width + x1) * 3];
    for (int c = 0; c < 3; ++c) {
        const double top = p00[c] + (p01[c] - p00[c]) * ax;
        const double bottom = p10[c] + (p11[c] - p10[c]) * ax;
        out[c] = uint8_t(std::lround(top + (bottom - top) * ay));
    }
}

// The edges' strokes in the window's pixels; an edge is taken at the copy
// of its longitudes (shifted by whole turns) that lies nearest the window.
void strokeEdges(Mask &mask, const std::vector<GeoEdge> &edges, const GeoWindow &w,
                 double halfWidth) {
    const double sx = mask.width / (w.east - w.west), sy = mask.height / (w.north - w.south);
    const double middle = (w.west + w.east) / 2;
    const double marginLon = (halfWidth + 2) / sx, marginLat = (halfWidth + 2) / sy;
    for (const auto &[a, b] : edges) {
        const double shift = 360.0 * std::round((middle - (a.lon + b.lon) / 2) / 360.0);
        const double lon0 = a.lon + shift, lon1 = b.lon + shift;
        if (std::max(lon0, lon1) < w.west - marginLon ||
            std::min(lon0, lon1) > w.east + marginLon ||
            std::max(a.lat, b.lat) < w.south - marginLat ||
            std::min(a.lat, b.lat) > w.north + marginLat)
            continue;
        mask.stroke((lon0 - w.west) * sx, (w.north - a.lat) * sy, (lon1 - w.west) * sx,
                    (w.north - b.lat) * sy, halfWidth);
    }
}

// The places of the window laid out on a whole map of the picture's scale
// and painted at their part of it; the window may pass the date line.
void drawPlaces(Picture &picture, const GeoWindow &w, const DetailLines &lines) {
    const double mapWidth = 360.0 * picture.width / (w.east - w.west);
    const double mapHeight = 180.0 * picture.height / (w.north - w.south);
    if (mapWidth > 1e6 || mapHeight > 1e6)
        return;
    // The map's own set (capitals and the first others) within reach of the
    // window; the layout sees only these.
    std::vector<City> near;
    size_t others = 0;
    const double reachLon = 2.0, reachLat = 1.0;
    for (const City &city : *lines.places) {
        if (!city.capital && others >= lines.othersBesideCapitals)
            continue;
        others += !city.capital;
        const double shift = 360.0 * std::round(((w.west + w.east) / 2 - city.where.lon) / 360.0);
        const double lon = city.where.lon + shift;
        if (lon < w.west - reachLon || lon > w.east + reachLon ||
            city.where.lat < w.south - reachLat || city.where.lat > w.north + reachLat)
            continue;
        City moved = city;
        moved.where.lon = lon; // the copy nearest the window
        near.push_back(moved);
    }
    // Longitudes are laid out from the window's west edge as if it were the
    // map's: a window across the date line keeps its places together.
    for (City &city : near)
        city.where.lon -= w.west + 180.0;
    const MarkScale scale{int(std::lround(mapWidth)), int(std::lround(mapHeight)),
                          lines.capitalRadius, lines.cityRadius, lines.labelPixels};
    const std::vector<CityMark> marks = layoutCities(near, near.size(), scale, *lines.fonts);
    drawCities(picture, marks, 0, int(std::lround((90.0 - w.north) / 180.0 * mapHeight)));
}

} // namespace

std::vector<uint8_t> drawDetail(const Picture &world, const GeoWindow &window, int width,
                                int height, const DetailLines &lines, int ramp) {
    if (width <= 0 || height <= 0 || world.width <= 0 || world.height <= 0 ||
        !(window.east > window.west) || !(window.north > window.south))
        return {};
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(size_t(width) * height * 3);
    const double lonStep = (window.east - window.west) / width;
    const double latStep = (window.north - window.south) / height;
    for (int y = 0; y < height; ++y) {
        const double lat = window.north - (y + 0.5) * latStep;
        const double my = (90.0 - lat) / 180.0 * world.height;
        for (int x = 0; x < width; ++x) {
            const double lon = window.west + (x + 0.5) * lonStep;
            sample(world, (lon + 180.0) / 360.0 * world.width, my,
                   &picture.pixels[(size_t(y) * width + x) * 3]);
        }
    }
    if (lines.edges) {
        Mask coasts(width, height);
        strokeEdges(coasts, lines.edges->coasts, window, lines.coastHalfWidth);
        composite(picture, coasts, {kCoastLook.r, kCoastLook.g, kCoastLook.b}, kCoastLook.opacity);
        Mask borders(width, height);
        strokeEdges(borders, lines.edges->borders, window, lines.borderHalfWidth);
        composite(picture, borders, {kBorderLook.r, kBorderLook.g, kBorderLook.b},
                  kBorderLook.opacity);
    }
    if (lines.places && lines.fonts)
        drawPlaces(picture, window, lines);
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    const double r = std::max(1, ramp);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            const double edge = std::min({x + 0.5, width - x - 0.5, y + 0.5, height - y - 0.5});
            const double t = std::clamp(edge / r, 0.0, 1.0);
            rgba[4 * i] = picture.pixels[3 * i];
            rgba[4 * i + 1] = picture.pixels[3 * i + 1];
            rgba[4 * i + 2] = picture.pixels[3 * i + 2];
            rgba[4 * i + 3] = uint8_t(std::lround(255.0 * t * t * (3 - 2 * t)));
        }
    return rgba;
}

} // namespace mapmaker
