// Matrix and vector math; sines, cosines and tangents in double precision
// rounded to single precision.
#include "matrix.h"

#include <GL/glew.h>

#include "3dlib.h"

#include <cmath>

namespace ks3d {

Mat4 identity() {
    Mat4 r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

// at() takes the column first, then the row. The product a x b applies b to a vector first and a
// second, which decides the order of effects in rotate, translate and scale.
Mat4 multiply(const Mat4 &a, const Mat4 &b) {
    Mat4 r{};
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.at(k, row) * b.at(c, k);
            }
            r.at(c, row) = sum;
        }
    }
    return r;
}

// The angle is in radians. The axis may have any length except zero, which would divide by zero.
// The rotation is multiplied on the right of m, so it acts on a vector before m does.
Mat4 rotate(const Mat4 &m, float angle, Vec3 axis) {
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const Vec3 a{axis.x / length, axis.y / length, axis.z / length};
    const Vec3 t{(1.0f - c) * a.x, (1.0f - c) * a.y, (1.0f - c) * a.z};
    Mat4 r = identity();
    r.at(0, 0) = c + t.x * a.x;
    r.at(0, 1) = t.x * a.y + s * a.z;
    r.at(0, 2) = t.x * a.z - s * a.y;
    r.at(1, 0) = t.y * a.x - s * a.z;
    r.at(1, 1) = c + t.y * a.y;
    r.at(1, 2) = t.y * a.z + s * a.x;
    r.at(2, 0) = t.z * a.x + s * a.y;
    r.at(2, 1) = t.z * a.y - s * a.x;
    r.at(2, 2) = c + t.z * a.z;
    return multiply(m, r);
}

Mat4 translate(const Mat4 &m, Vec3 v) {
    Mat4 t = identity();
    t.at(3, 0) = v.x;
    t.at(3, 1) = v.y;
    t.at(3, 2) = v.z;
    return multiply(m, t);
}

Mat4 scale(const Mat4 &m, Vec3 s) {
    Mat4 t = identity();
    t.at(0, 0) = s.x;
    t.at(1, 1) = s.y;
    t.at(2, 2) = s.z;
    return multiply(m, t);
}

// Looks down the negative z axis and maps z = -zNear to -1 and z = -zFar to 1 after the division
// by w. With 1 and 3 the z terms are -2 and -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3. The
// two distances must differ.
Mat4 perspective(float fovy, float aspect, float zNear, float zFar) {
    const float tanHalf = static_cast<float>(std::tan(static_cast<double>(fovy / 2.0f)));
    Mat4 r{};
    r.at(0, 0) = 1.0f / (aspect * tanHalf);
    r.at(1, 1) = 1.0f / tanHalf;
    r.at(2, 2) = -(zFar + zNear) / (zFar - zNear);
    // Copies -z into w, which makes distant points shrink in the division.
    r.at(2, 3) = -1.0f;
    r.at(3, 2) = -(2.0f * zFar * zNear) / (zFar - zNear);
    return r;
}

static Vec3 normalise(Vec3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

static Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

static float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Builds a right-handed view from the side, up and backward vectors as rows. eye and centre must
// differ and up must not be parallel to the line of sight, or a zero vector is normalised.
Mat4 lookAt(Vec3 eye, Vec3 centre, Vec3 up) {
    const Vec3 f = normalise({centre.x - eye.x, centre.y - eye.y, centre.z - eye.z});
    const Vec3 s = normalise(cross(f, up));
    const Vec3 u = cross(s, f);
    Mat4 r = identity();
    r.at(0, 0) = s.x;
    r.at(1, 0) = s.y;
    r.at(2, 0) = s.z;
    r.at(0, 1) = u.x;
    r.at(1, 1) = u.y;
    r.at(2, 1) = u.z;
    r.at(0, 2) = -f.x;
    r.at(1, 2) = -f.y;
    r.at(2, 2) = -f.z;
    // The last column moves the eye to the origin, measured along the rotated axes.
    r.at(3, 0) = -dot(s, eye);
    r.at(3, 1) = -dot(u, eye);
    r.at(3, 2) = dot(f, eye);
    return r;
}

// zNear and zFar are distances along the negative z axis, so z = -zNear lands on -1. Each pair of
// bounds must differ.
Mat4 ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
    Mat4 r = identity();
    r.at(0, 0) = 2.0f / (right - left);
    r.at(1, 1) = 2.0f / (top - bottom);
    r.at(2, 2) = -2.0f / (zFar - zNear);
    r.at(3, 0) = -(right + left) / (right - left);
    r.at(3, 1) = -(top + bottom) / (top - bottom);
    r.at(3, 2) = -(zFar + zNear) / (zFar - zNear);
    return r;
}

// w is 1 for a point and 0 for a direction, which then ignores the translation column.
Vec4 transform(const Mat4 &m, Vec3 v, float w) {
    const float in[4] = {v.x, v.y, v.z, w};
    float out[4];
    for (int row = 0; row < 4; ++row) {
        out[row] = m.at(0, row) * in[0] + m.at(1, row) * in[1] + m.at(2, row) * in[2] +
                   m.at(3, row) * in[3];
    }
    return {out[0], out[1], out[2], out[3]};
}

// Maps clip coordinates from -1..1 to the 0..1 range of texture lookups: -1 becomes 0 and 1 stays
// 1 after the division by w.
Mat4 biasMatrix() {
    Mat4 b{};
    b.at(0, 0) = 0.5f;
    b.at(1, 1) = 0.5f;
    b.at(2, 2) = 0.5f;
    b.at(3, 0) = 0.5f;
    b.at(3, 1) = 0.5f;
    b.at(3, 2) = 0.5f;
    b.at(3, 3) = 1.0f;
    return b;
}

} // namespace ks3d

// The fixed camera: 45 degree perspective at the frame aspect, identity view.
void ks3dSetCamera(Ks3dInstance *instance) {
    using namespace ks3d;
    instance->projection =
        perspective(0.78539819f, ks3dFrameAspect(), instance->near, instance->far);
    instance->view = lookAt({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f});
    const int width = g_ks3dShared.width;
    const int height = g_ks3dShared.height;
    instance->viewport[0] = 0.0f;
    instance->viewport[1] = 0.0f;
    instance->viewport[2] = static_cast<float>(width);
    instance->viewport[3] = static_cast<float>(height);
    glViewport(0, 0, width, height);
}

// The light looks at the centre of the background; its orthographic
// projection covers a frustum wider than the camera's.
void ks3dSetLightMatrices(Ks3dInstance *instance) {
    using namespace ks3d;
    const Vec3 light{instance->lightPosition[0], instance->lightPosition[1],
                     instance->lightPosition[2]};
    Vec3 target{0.0f, 0.0f, instance->backgroundZ};
    const Vec3 towards{target.x - light.x, target.y - light.y, target.z - light.z};
    const float distance = std::sqrt(dot(towards, towards));
    // A light on the background's centre looks down the camera's axis; one
    // on the vertical through it (looking along the up vector) takes the
    // camera's axis as its up instead: lookAt has no side vector there and
    // every matrix element would be NaN.
    if (!(distance > 1e-6f)) {
        target = {light.x, light.y, light.z - 1.0f};
    }
    const Vec3 ahead{target.x - light.x, target.y - light.y, target.z - light.z};
    const float sideways = std::sqrt(ahead.x * ahead.x + ahead.z * ahead.z);
    const float length = std::sqrt(dot(ahead, ahead));
    // The limit scales with the length: at a length of 1000, a sideways part of 0.05 is below 0.1
    // and takes the other up vector.
    const Vec3 up = sideways > 1e-4f * length ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{0.0f, 0.0f, -1.0f};
    instance->lightView = lookAt(light, target, up);
    // The full 45 degrees serves as the half angle here, while perspective halves it. At a 16:9
    // aspect, depth d gets a half-width of d and a half-height of 0.5625 d, against about 0.736 d
    // and 0.414 d for the camera.
    const float t = static_cast<float>(std::tan(static_cast<double>(0.78539819f)));
    const float aspect = ks3dFrameAspect();
    float lo[3] = {0, 0, 0};
    float hi[3] = {0, 0, 0};
    bool first = true;
    for (float d : {instance->near, instance->far}) {
        for (float sx : {-1.0f, 1.0f}) {
            for (float sy : {-1.0f, 1.0f}) {
                const Vec3 corner{sx * d * t, sy * d * t / aspect, -d};
                const Vec4 p = transform(instance->lightView, corner, 1.0f);
                const float v[3] = {p.x, p.y, p.z};
                for (int k = 0; k < 3; ++k) {
                    // The first corner seeds both bounds; starting from the zeros would force the
                    // light's own position into the box.
                    if (first || v[k] < lo[k]) {
                        lo[k] = v[k];
                    }
                    if (first || v[k] > hi[k]) {
                        hi[k] = v[k];
                    }
                }
                first = false;
            }
        }
    }
    // The light looks down negative z, so the nearest corner has the largest z: a range of -30 to
    // -10 gives distances 10 to 30.
    instance->lightProjection = ortho(lo[0], hi[0], lo[1], hi[1], -hi[2], -lo[2]);
}

// Rotates a direction about Z, then Y, then X (R = Rx x Ry x Rz).
extern "C" KS3D_API int ks3dRotateVector(float *vector, float angleX, float angleY, float angleZ) {
    using namespace ks3d;
    if (vector == nullptr) {
        KS3D_ERROR("src\\3dlib");
        return -1;
    }
    // Each rotation is multiplied on the right, so the last one acts first. With X and Z at 90
    // degrees and Y at 0, (1, 0, 0) turns to (0, 1, 0) and then to (0, 0, 1), up to rounding.
    Mat4 r = rotate(identity(), angleX * kDegToRad, {1.0f, 0.0f, 0.0f});
    r = rotate(r, angleY * kDegToRad, {0.0f, 1.0f, 0.0f});
    r = rotate(r, angleZ * kDegToRad, {0.0f, 0.0f, 1.0f});
    const Vec4 v = transform(r, {vector[0], vector[1], vector[2]}, 0.0f);
    vector[0] = v.x;
    vector[1] = v.y;
    vector[2] = v.z;
    return 0;
}
