// Flat groups and the footprint of their pictures on the screen.
#include "footprint.h"

#include <algorithm>
#include <cmath>

namespace {

using ks3d::Vec3;

// The filtered lookups take one tap up to a footprint 1.25 times longer
// than wide; one-tap draws are chosen below this, so that the shader's own
// finite differences cannot cross the limit.
constexpr float kOneTapRatio = 1.2f;
// They take one tap too where the footprint's long axis spans up to one
// texel (the picture magnified along both axes); one-tap draws are chosen
// below this.
constexpr double kOneTapSpan = 0.95;
// How far a corner may lie off the plane (of the group's size) or off the
// picture's placement (in texture coordinates) and still count as flat.
constexpr float kPlaneTolerance = 1e-5f;
constexpr float kPlacementTolerance = 1e-4f;
// The depths of the three corners on the screen: equal within this share.
constexpr float kDepthTolerance = 1e-5f;
// The shader reads a pixel's texel itself where its steps across the
// picture are 1 texel within 0.001 and its centre lies within 1/64 texel of
// a texel's centre. A draw is known to do so at every pixel within a tenth
// of the step's margin (its picture 1:1 to the float's precision) and a
// quarter of the centre's.
constexpr double kRestStep = 1e-4;
constexpr double kRestCentre = 1.0 / 256.0;

Vec3 at(const float *p) {
    return {p[0], p[1], p[2]};
}
Vec3 minus(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace

Ks3dFlatGroup ks3dFlatGroupOf(const float *positions, const float *uvs, const uint32_t *indices,
                              std::size_t indexCount) {
    Ks3dFlatGroup group{};
    if (positions == nullptr || uvs == nullptr || indices == nullptr || indexCount < 3) {
        return group;
    }
    // The largest triangle places the plane and the picture most exactly.
    std::size_t best = 0;
    float bestArea = 0.0f;
    for (std::size_t t = 0; t + 2 < indexCount; t += 3) {
        const Vec3 p0 = at(positions + 3 * indices[t]);
        const Vec3 n = cross(minus(at(positions + 3 * indices[t + 1]), p0),
                             minus(at(positions + 3 * indices[t + 2]), p0));
        const float area = dot(n, n);
        if (area > bestArea) {
            bestArea = area;
            best = t;
        }
    }
    if (!(bestArea > 0.0f) || !std::isfinite(bestArea)) {
        return group;
    }
    const Vec3 p0 = at(positions + 3 * indices[best]);
    const Vec3 e1 = minus(at(positions + 3 * indices[best + 1]), p0);
    const Vec3 e2 = minus(at(positions + 3 * indices[best + 2]), p0);
    const float *uv0 = uvs + 2 * indices[best];
    const float *uv1 = uvs + 2 * indices[best + 1];
    const float *uv2 = uvs + 2 * indices[best + 2];
    const Vec3 normal = cross(e1, e2);
    const float normalLength = std::sqrt(dot(normal, normal));
    const float g11 = dot(e1, e1), g12 = dot(e1, e2), g22 = dot(e2, e2);
    const float det = g11 * g22 - g12 * g12;
    if (!(det > 0.0f)) {
        return group;
    }
    const float size = std::sqrt(std::max(g11, g22));
    for (std::size_t i = 0; i < indexCount; ++i) {
        const Vec3 d = minus(at(positions + 3 * indices[i]), p0);
        if (std::fabs(dot(normal, d)) / normalLength > kPlaneTolerance * size) {
            return group;
        }
        // The corner's place in the triangle's frame, and the texture
        // coordinates the triangle's placement gives there.
        const float b1 = dot(d, e1), b2 = dot(d, e2);
        const float s = (g22 * b1 - g12 * b2) / det;
        const float t = (g11 * b2 - g12 * b1) / det;
        const float *uv = uvs + 2 * indices[i];
        for (int k = 0; k < 2; ++k) {
            const float placed = uv0[k] + s * (uv1[k] - uv0[k]) + t * (uv2[k] - uv0[k]);
            if (!(std::fabs(placed - uv[k]) <= kPlacementTolerance)) {
                return group;
            }
        }
    }
    const float *corners[3] = {positions + 3 * indices[best], positions + 3 * indices[best + 1],
                               positions + 3 * indices[best + 2]};
    const float *coords[3] = {uv0, uv1, uv2};
    for (int c = 0; c < 3; ++c) {
        std::copy(corners[c], corners[c] + 3, group.position[c]);
        std::copy(coords[c], coords[c] + 2, group.uv[c]);
    }
    group.flat = true;
    return group;
}

Ks3dLookup ks3dGroupLookup(const Ks3dFlatGroup &group, const ks3d::Mat4 &modelView,
                           const ks3d::Mat4 &projection, int width, int height, int texWidth,
                           int texHeight) {
    if (!group.flat || width <= 0 || height <= 0 || texWidth <= 0 || texHeight <= 0) {
        return Ks3dLookup::Filtered;
    }
    // The corners in the target's pixels. At one depth the projection is
    // affine over the plane: one footprint for all its pixels.
    double sx[3], sy[3];
    float w[3];
    for (int c = 0; c < 3; ++c) {
        const ks3d::Vec4 eye = ks3d::transform(modelView, at(group.position[c]), 1.0f);
        const ks3d::Vec4 clip = ks3d::transform(projection, {eye.x, eye.y, eye.z}, eye.w);
        if (!(clip.w > 0.0f)) {
            return Ks3dLookup::Filtered;
        }
        w[c] = clip.w;
        sx[c] = (static_cast<double>(clip.x) / clip.w + 1.0) * 0.5 * width;
        sy[c] = (static_cast<double>(clip.y) / clip.w + 1.0) * 0.5 * height;
    }
    for (int c = 1; c < 3; ++c) {
        if (!(std::fabs(w[c] - w[0]) <= kDepthTolerance * w[0])) {
            return Ks3dLookup::Filtered;
        }
    }
    const double dx1 = sx[1] - sx[0], dy1 = sy[1] - sy[0];
    const double dx2 = sx[2] - sx[0], dy2 = sy[2] - sy[0];
    const double det = dx1 * dy2 - dx2 * dy1;
    if (!(std::fabs(det) > 1e-6)) {
        return Ks3dLookup::Filtered;
    }
    // The shader's texel coordinates: the picture's rows top row first.
    double t[3][2];
    for (int c = 0; c < 3; ++c) {
        t[c][0] = static_cast<double>(group.uv[c][0]) * texWidth;
        t[c][1] = (1.0 - static_cast<double>(group.uv[c][1])) * texHeight;
    }
    // Texels per pixel step along the target's x and y.
    double alongX[2], alongY[2];
    for (int k = 0; k < 2; ++k) {
        const double t1 = t[1][k] - t[0][k];
        const double t2 = t[2][k] - t[0][k];
        alongX[k] = (t1 * dy2 - t2 * dy1) / det;
        alongY[k] = (t2 * dx1 - t1 * dx2) / det;
    }
    const double lx = std::hypot(alongX[0], alongX[1]);
    const double ly = std::hypot(alongY[0], alongY[1]);
    const double shorter = std::min(lx, ly);
    if (!(shorter > 1e-3) || !std::isfinite(lx) || !std::isfinite(ly)) {
        return Ks3dLookup::Filtered;
    }
    if (std::max(lx, ly) / shorter > kOneTapRatio && !(std::max(lx, ly) <= kOneTapSpan)) {
        return Ks3dLookup::Filtered;
    }
    const bool unitSteps = std::fabs(std::fabs(alongX[0]) - 1.0) < kRestStep &&
                           std::fabs(alongX[1]) < kRestStep && std::fabs(alongY[0]) < kRestStep &&
                           std::fabs(std::fabs(alongY[1]) - 1.0) < kRestStep;
    if (!unitSteps) {
        return Ks3dLookup::OneTap;
    }
    // How far from a texel's centre each corner pixel of the target reads;
    // between them the distance changes linearly (by less than half a texel
    // across the target at these steps), so the corners bound every pixel.
    for (int corner = 0; corner < 4; ++corner) {
        const double px = (corner & 1) != 0 ? width - 0.5 : 0.5;
        const double py = (corner & 2) != 0 ? height - 0.5 : 0.5;
        for (int k = 0; k < 2; ++k) {
            const double tk = t[0][k] + alongX[k] * (px - sx[0]) + alongY[k] * (py - sy[0]);
            const double offCentre = std::fabs(tk - std::floor(tk) - 0.5);
            if (!(offCentre < kRestCentre)) {
                return Ks3dLookup::OneTap;
            }
        }
    }
    return Ks3dLookup::AtRest;
}
