#include "vlmglobe/globedetail.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
// The renderer's camera: 45 degrees from the bottom to the top of the frame.
constexpr double kHalfFieldOfView = 22.5 * kDegree;

// The place a ray of the camera meets on the globe (the limb's point in its
// direction when it passes the globe): the ray leaves at (tx, ty) of the
// picture's tangents, the globe's centre d in front, north up in the middle.
mapmaker::GeoPoint placeOfRay(const mapmaker::GeoPoint &centre, double d, double tx, double ty) {
    const double length = std::sqrt(tx * tx + ty * ty + 1.0);
    const double dx = tx / length, dy = ty / length, dz = -1.0 / length;
    // From the camera at (0, 0, d) in the globe's frame (z towards the camera).
    const double b = d * dz;
    const double disc = b * b - (d * d - 1.0);
    double px, py, pz;
    if (disc >= 0.0) {
        const double t = -b - std::sqrt(disc);
        px = t * dx, py = t * dy, pz = d + t * dz;
    } else {
        const double side = std::hypot(dx, dy);
        const double limb = std::acos(1.0 / d);
        px = std::sin(limb) * dx / side, py = std::sin(limb) * dy / side, pz = std::cos(limb);
    }
    const double phi = centre.lat * kDegree;
    const double lat = std::asin(std::clamp(py * std::cos(phi) + pz * std::sin(phi), -1.0, 1.0));
    const double lon = std::atan2(px, pz * std::cos(phi) - py * std::sin(phi));
    return {centre.lon + lon / kDegree, lat / kDegree};
}

// What the camera sees of the globe: the extent of the places along the
// picture's edges (longitudes from the centre's, unwrapped), all longitudes
// where a pole is in sight.
mapmaker::GeoWindow seenWindow(const mapmaker::GeoPoint &centre, double d, double aspect) {
    const double ty = std::tan(kHalfFieldOfView), tx = ty * aspect;
    mapmaker::GeoWindow w{centre.lon, centre.lon, centre.lat, centre.lat};
    constexpr int kSteps = 64;
    for (int i = 0; i <= kSteps; ++i) {
        const double f = 2.0 * i / kSteps - 1.0;
        for (const auto &[x, y] :
             {std::pair{f * tx, ty}, {f * tx, -ty}, {tx, f * ty}, {-tx, f * ty}}) {
            const mapmaker::GeoPoint p = placeOfRay(centre, d, x, y);
            w.west = std::min(w.west, p.lon);
            w.east = std::max(w.east, p.lon);
            w.south = std::min(w.south, p.lat);
            w.north = std::max(w.north, p.lat);
        }
    }
    // A pole in sight: in front of the limb and inside the picture.
    for (double pole : {90.0, -90.0}) {
        const double phi = centre.lat * kDegree, q = pole * kDegree;
        // The pole in the view frame (y up, z towards the camera) lies on
        // the picture's middle column.
        const double py = std::cos(phi) * std::sin(q), pz = std::sin(phi) * std::sin(q);
        if (pz <= 1.0 / d)
            continue;
        if (std::fabs(py / (d - pz)) <= ty) {
            w.west = centre.lon - 180.0;
            w.east = centre.lon + 180.0;
            (pole > 0 ? w.north : w.south) = pole;
        }
    }
    return w;
}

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
    const mapmaker::GeoPoint c = globeCentre(view.tilt, view.turn);
    const mapmaker::GeoWindow seen = seenWindow(c, d, double(view.frameAspect));
    // A margin around what is seen, where the picture fades into the map.
    const double margin = std::max(0.5, 0.1 * (seen.north - seen.south));
    mapmaker::GeoWindow w = seen;
    w.south = std::max(-90.0, seen.south - margin);
    w.north = std::min(90.0, seen.north + margin);
    if (seen.east - seen.west >= 360.0) {
        w.west = c.lon - 180.0;
        w.east = c.lon + 180.0;
    } else {
        const double lonMargin =
            margin /
            std::max(0.05, std::cos(std::max(std::fabs(w.south), std::fabs(w.north)) * kDegree));
        w.west = seen.west - lonMargin;
        w.east = seen.east + lonMargin;
        if (w.east - w.west > 360.0) {
            w.west = c.lon - 180.0;
            w.east = c.lon + 180.0;
        }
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

PatchCells globePatchCells(const GlobeDetailPlan &plan) {
    // The fewest cells over `degrees` with none wider than `most` degrees,
    // and one about every kPatchCellPixels of `pixels`.
    auto cells = [](double degrees, double most, int pixels) {
        const int byAngle = int(std::ceil(std::max(degrees, 0.0) / most - 1e-9));
        const int byPixels = (std::max(pixels, 0) + kPatchCellPixels - 1) / kPatchCellPixels;
        return std::clamp(std::max(byAngle, byPixels), 1, kPatchMaxCells);
    };
    const mapmaker::GeoWindow &w = plan.window;
    return PatchCells{cells(w.east - w.west, 360.0 / kGlobeSegments, plan.width),
                      cells(w.north - w.south, 180.0 / kGlobeSegments, plan.height)};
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
