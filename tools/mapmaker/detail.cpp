#include "detail.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mapmaker {

namespace {

// std::lround of a value from 0 up: the whole part, and one more from a half
// up (the fraction v - whole is exact).
uint8_t roundUp(double v) {
    const long whole = long(v);
    return uint8_t(whole + (v - double(whole) >= 0.5));
}

// Where a column or a row of the picture takes the world map's colours: the
// two map pixels either side and the weight of the second.
struct Taps {
    size_t first = 0, second = 0; // pixel indices along the axis
    double weight = 0;
};

// The column taps of a map position in pixels (x wraps).
Taps columnTaps(const Picture &world, double x) {
    x -= 0.5;
    const double fx = std::floor(x);
    auto wrap = [&](long v) { return size_t(((v % world.width) + world.width) % world.width); };
    return {wrap(long(fx)), wrap(long(fx) + 1), x - fx};
}

// The row taps of a map position in pixels (y clamps).
Taps rowTaps(const Picture &world, double y) {
    y = std::clamp(y - 0.5, 0.0, double(world.height - 1));
    const double fy = std::floor(y);
    const int y0 = int(fy);
    return {size_t(y0), size_t(std::min(y0 + 1, world.height - 1)), y - fy};
}

// The world map's colour between four pixels, bilinearly.
void sample(const uint8_t *top0, const uint8_t *top1, const uint8_t *bottom0,
            const uint8_t *bottom1, double ax, double ay, uint8_t *out) {
    for (int c = 0; c < 3; ++c) {
        const double top = top0[c] + (top1[c] - top0[c]) * ax;
        const double bottom = bottom0[c] + (bottom1[c] - bottom0[c]) * ax;
        out[c] = roundUp(top + (bottom - top) * ay);
    }
}

// The alpha of a pixel `edge` pixels from the picture's nearest edge: 0 at
// the edge to 255 `r` pixels in, smoothly.
uint8_t rampAlpha(double edge, double r) {
    const double t = std::clamp(edge / r, 0.0, 1.0);
    return uint8_t(std::lround(255.0 * t * t * (3 - 2 * t)));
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
    // Every row of the picture takes its columns' map pixels and weights.
    const double lonStep = (window.east - window.west) / width;
    const double latStep = (window.north - window.south) / height;
    std::vector<Taps> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const double lon = window.west + (x + 0.5) * lonStep;
        columns[size_t(x)] = columnTaps(world, (lon + 180.0) / 360.0 * world.width);
    }
    const size_t worldRow = size_t(world.width) * 3;
    for (int y = 0; y < height; ++y) {
        const double lat = window.north - (y + 0.5) * latStep;
        const Taps row = rowTaps(world, (90.0 - lat) / 180.0 * world.height);
        const uint8_t *top = &world.pixels[row.first * worldRow];
        const uint8_t *bottom = &world.pixels[row.second * worldRow];
        uint8_t *out = &picture.pixels[size_t(y) * width * 3];
        for (const Taps &column : columns) {
            const size_t a = column.first * 3, b = column.second * 3;
            sample(top + a, top + b, bottom + a, bottom + b, column.weight, row.weight, out);
            out += 3;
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
    // A pixel's alpha follows its nearer edge: its column's or its row's.
    const double r = std::max(1, ramp);
    std::vector<double> columnEdge(static_cast<size_t>(width));
    std::vector<uint8_t> columnAlpha(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        columnEdge[size_t(x)] = std::min(x + 0.5, width - x - 0.5);
        columnAlpha[size_t(x)] = rampAlpha(columnEdge[size_t(x)], r);
    }
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const double rowEdge = std::min(y + 0.5, height - y - 0.5);
        const uint8_t rowAlpha = rampAlpha(rowEdge, r);
        const uint8_t *in = &picture.pixels[size_t(y) * width * 3];
        uint8_t *out = &rgba[size_t(y) * width * 4];
        for (size_t x = 0; x < size_t(width); ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = columnEdge[x] < rowEdge ? columnAlpha[x] : rowAlpha;
        }
    }
    return rgba;
}

} // namespace mapmaker
