#include "vlmglobe/globedetail.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
// The renderer's camera: 45 degrees from the bottom to the top of the frame.
constexpr double kHalfFieldOfView = 22.5 * kDegree;

} // namespace

mapmaker::GeoPoint globeCentre(float tilt, float turn) {
    double t = std::fmod(double(tilt), 360.0);
    if (t < 0)
        t += 360.0;
    double lat = t, lon = 90.0 - double(turn);
    if (t > 90.0 && t < 270.0) {
        lat = 180.0 - t;
        lon += 180.0;
    } else if (t >= 270.0) {
        lat = t - 360.0;
    }
    lon = std::fmod(lon + 180.0, 360.0);
    if (lon < 0)
        lon += 360.0;
    return {lon - 180.0, lat};
}

GlobeDetailPlan planGlobeDetail(const GlobeView &view, int mapWidth) {
    GlobeDetailPlan plan;
    const double d = -double(view.depth);
    if (!(d > 1.0) || view.height <= 0 || !(view.frameAspect > 0) || mapWidth <= 0)
        return plan;
    // Output pixels a degree of arc covers under the middle of the picture.
    const double focal = view.height / 2.0 / std::tan(kHalfFieldOfView);
    const double pixelsPerDegree = focal / (d - 1.0) * kDegree;
    const double mapTexelsPerDegree = mapWidth / 360.0;
    if (pixelsPerDegree <= 2.0 * mapTexelsPerDegree)
        return plan;
    // The arc from the middle to the farthest corner seen on the globe (the
    // limb when the corner's ray passes the globe), plus a margin that fades.
    const double corner = std::atan(std::tan(kHalfFieldOfView) *
                                    std::sqrt(1.0 + double(view.frameAspect) * view.frameAspect));
    const double reach =
        d * std::sin(corner) >= 1.0 ? std::acos(1.0 / d) : std::asin(d * std::sin(corner)) - corner;
    const double seen = reach / kDegree;
    const double margin = std::max(1.0, seen * 0.15);
    const double radius = seen + margin;

    const mapmaker::GeoPoint c = globeCentre(view.tilt, view.turn);
    mapmaker::GeoWindow w;
    w.south = std::max(-90.0, c.lat - radius);
    w.north = std::min(90.0, c.lat + radius);
    if (w.south <= -90.0 || w.north >= 90.0) {
        w.west = c.lon - 180.0;
        w.east = c.lon + 180.0;
    } else {
        const double s = std::sin(radius * kDegree) / std::cos(c.lat * kDegree);
        const double half = s >= 1.0 ? 180.0 : std::asin(s) / kDegree;
        w.west = c.lon - half;
        w.east = c.lon + half;
    }
    // Longitude degrees shrink towards the poles: the columns are as fine
    // as the output where the window comes nearest the equator.
    const double widest =
        w.south <= 0.0 && w.north >= 0.0
            ? 1.0
            : std::cos(std::min(std::fabs(w.south), std::fabs(w.north)) * kDegree);
    double columns = (w.east - w.west) * pixelsPerDegree * widest;
    double rows = (w.north - w.south) * pixelsPerDegree;
    const double fit = std::min(1.0, kDetailMaxSide / std::max(columns, rows));
    plan.needed = true;
    plan.window = w;
    plan.width = std::max(2, int(std::ceil(columns * fit)));
    plan.height = std::max(2, int(std::ceil(rows * fit)));
    plan.ramp = std::max(2, int(margin / (w.north - w.south) * plan.height));
    return plan;
}

PatchMesh globePatchMesh(const mapmaker::GeoWindow &w, float radius, int columns, int rows) {
    PatchMesh m;
    if (columns < 1 || rows < 1)
        return m;
    // Rows run from north to south and columns from east to west, as the
    // sphere builder's angles do: phi = 180 - longitude, theta = 90 - latitude.
    for (int i = 0; i <= rows; ++i) {
        const double v = 1.0 - double(i) / rows;
        const double lat = w.south + v * (w.north - w.south);
        const double theta = (90.0 - lat) * kDegree;
        for (int j = 0; j <= columns; ++j) {
            const double u = 1.0 - double(j) / columns;
            const double lon = w.west + u * (w.east - w.west);
            const double phi = (180.0 - lon) * kDegree;
            const float n[3] = {float(std::cos(phi) * std::sin(theta)), float(std::cos(theta)),
                                float(std::sin(phi) * std::sin(theta))};
            m.normals.insert(m.normals.end(), n, n + 3);
            m.positions.insert(m.positions.end(), {n[0] * radius, n[1] * radius, n[2] * radius});
            m.uvs.insert(m.uvs.end(), {float(u), float(v)});
        }
    }
    const int stride = columns + 1;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const int b = 1 + i * stride + j; // 1-based corner (i, j)
            const int q[4] = {b, b + 1, b + 1 + stride, b + stride};
            for (int c : {q[0], q[1], q[2], q[2], q[3], q[0]})
                m.triangles.insert(m.triangles.end(), {c, c, c});
        }
    return m;
}
