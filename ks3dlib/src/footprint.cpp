// Footprints: which groups show a flat picture, and how stretched a pixel's
// footprint is in its texture under the camera.
#include "footprint.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "3dlib.h"

namespace {

constexpr float kInfinite = std::numeric_limits<float>::infinity();

double dot3(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

Ks3dFlatPicture ks3dDescribeFlatPicture(const float *positions, const float *uvs,
                                        std::size_t count) {
    Ks3dFlatPicture picture{};
    if (count < 3 || positions == nullptr || uvs == nullptr) {
        return picture;
    }
    // Two more vertices whose UVs span a triangle of the largest area with
    // the first one's.
    std::size_t b = 0;
    std::size_t c = 0;
    double best = 0.0;
    for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            const double area =
                std::fabs((static_cast<double>(uvs[2 * i]) - uvs[0]) * (uvs[2 * j + 1] - uvs[1]) -
                          (static_cast<double>(uvs[2 * j]) - uvs[0]) * (uvs[2 * i + 1] - uvs[1]));
            if (area > best) {
                best = area;
                b = i;
                c = j;
            }
        }
        if (i > 64) {
            break; // large meshes: the first corners suffice to find a spread
        }
    }
    if (best <= 1e-12) {
        return picture;
    }
    // Solve p = origin + u du + v dv from the three vertices.
    const double u1 = uvs[2 * b] - uvs[0], v1 = uvs[2 * b + 1] - uvs[1];
    const double u2 = uvs[2 * c] - uvs[0], v2 = uvs[2 * c + 1] - uvs[1];
    const double det = u1 * v2 - u2 * v1;
    double du[3], dv[3], origin[3];
    for (int k = 0; k < 3; ++k) {
        const double p1 = static_cast<double>(positions[3 * b + k]) - positions[k];
        const double p2 = static_cast<double>(positions[3 * c + k]) - positions[k];
        du[k] = (p1 * v2 - p2 * v1) / det;
        dv[k] = (p2 * u1 - p1 * u2) / det;
        origin[k] = positions[k] - du[k] * uvs[0] - dv[k] * uvs[1];
    }
    const double scale = std::sqrt(std::max(dot3(du, du), dot3(dv, dv)));
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        return picture;
    }
    // Every vertex must lie where the map puts it.
    double uMin = uvs[0], uMax = uvs[0], vMin = uvs[1], vMax = uvs[1];
    for (std::size_t i = 0; i < count; ++i) {
        const double u = uvs[2 * i], v = uvs[2 * i + 1];
        for (int k = 0; k < 3; ++k) {
            const double want = origin[k] + du[k] * u + dv[k] * v;
            if (std::fabs(want - positions[3 * i + k]) > 1e-4 * scale) {
                return picture;
            }
        }
        uMin = std::min(uMin, u);
        uMax = std::max(uMax, u);
        vMin = std::min(vMin, v);
        vMax = std::max(vMax, v);
    }
    picture.flat = true;
    for (int k = 0; k < 3; ++k) {
        picture.origin[k] = static_cast<float>(origin[k]);
        picture.du[k] = static_cast<float>(du[k]);
        picture.dv[k] = static_cast<float>(dv[k]);
    }
    picture.uMin = static_cast<float>(uMin);
    picture.uMax = static_cast<float>(uMax);
    picture.vMin = static_cast<float>(vMin);
    picture.vMax = static_cast<float>(vMax);
    return picture;
}

float ks3dFootprintRatio(const Ks3dInstance *instance, const Ks3dFlatPicture &picture,
                         const ks3d::Mat4 &model, int width, int height) {
    using namespace ks3d;
    if (!picture.flat || width < 1 || height < 1) {
        return kInfinite;
    }
    const Mat4 m = multiply(multiply(instance->projection, instance->view), model);
    const Vec3 du{picture.du[0], picture.du[1], picture.du[2]};
    const Vec3 dv{picture.dv[0], picture.dv[1], picture.dv[2]};
    const Vec4 cu = transform(m, du, 0.0f);
    const Vec4 cv = transform(m, dv, 0.0f);
    const double halfW = 0.5 * instance->viewport[2];
    const double halfH = 0.5 * instance->viewport[3];
    const float us[3] = {picture.uMin, picture.uMax, 0.5f * (picture.uMin + picture.uMax)};
    const float vs[3] = {picture.vMin, picture.vMax, 0.5f * (picture.vMin + picture.vMax)};
    float worst = 1.0f;
    for (int i = 0; i < 5; ++i) {
        const float u = i < 4 ? us[i & 1] : us[2];
        const float v = i < 4 ? vs[i >> 1] : vs[2];
        const Vec3 p{picture.origin[0] + u * du.x + v * dv.x,
                     picture.origin[1] + u * du.y + v * dv.y,
                     picture.origin[2] + u * du.z + v * dv.z};
        const Vec4 c = transform(m, p, 1.0f);
        if (!(c.w > 0.0f)) {
            return kInfinite;
        }
        // Window steps per texel along u and v: the quotient rule on
        // clip x / w and y / w.
        const double w2 = static_cast<double>(c.w) * c.w;
        const double xu = halfW * (cu.x * c.w - c.x * cu.w) / w2 / width;
        const double yu = halfH * (cu.y * c.w - c.y * cu.w) / w2 / width;
        const double xv = halfW * (cv.x * c.w - c.x * cv.w) / w2 / height;
        const double yv = halfH * (cv.y * c.w - c.y * cv.w) / w2 / height;
        const double det = xu * yv - xv * yu;
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) {
            return kInfinite;
        }
        // Texels per window step along x and along y: the inverse.
        const double alongX = std::hypot(yv / det, -yu / det);
        const double alongY = std::hypot(-xv / det, xu / det);
        const double ratio = std::max(alongX, alongY) / std::max(std::min(alongX, alongY), 1e-30);
        if (!std::isfinite(ratio)) {
            return kInfinite;
        }
        worst = std::max(worst, static_cast<float>(ratio));
    }
    return worst;
}

int ks3dAnisotropyLevel(float ratio, int maximum) {
    if (!(ratio > 1.25f)) {
        return 1;
    }
    int level = 2;
    while (level < maximum && static_cast<float>(level) < ratio) {
        level *= 2;
    }
    return std::min(level, std::max(maximum, 1));
}
