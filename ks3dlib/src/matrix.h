// Matrix and vector math of the renderer: 4 x 4 single-precision matrices,
// column-major (element [c][r] at 4c + r), column vectors, post-multiplied.
#ifndef KS3D_MATRIX_H
#define KS3D_MATRIX_H

namespace ks3d {

// Degrees to radians, pi / 180 in single precision.
inline constexpr float kDegToRad = 0.017453292f;

struct Vec3 {
    float x, y, z;
};

struct Vec4 {
    float x, y, z, w;
};

struct Mat4 {
    float m[16];
    float &at(int c, int r) { return m[4 * c + r]; }
    float at(int c, int r) const { return m[4 * c + r]; }
};

Mat4 identity();
// M x R, R the right-handed rotation by angle (radians) about the
// normalised axis.
Mat4 rotate(const Mat4 &m, float angle, Vec3 axis);
Mat4 translate(const Mat4 &m, Vec3 v);
Mat4 scale(const Mat4 &m, Vec3 s);
Mat4 multiply(const Mat4 &a, const Mat4 &b);
Mat4 perspective(float fovy, float aspect, float zNear, float zFar);
Mat4 lookAt(Vec3 eye, Vec3 centre, Vec3 up);
Mat4 ortho(float left, float right, float bottom, float top, float zNear, float zFar);
Vec4 transform(const Mat4 &m, Vec3 v, float w);

// The bias matrix that maps clip coordinates -1..1 to texture coordinates 0..1.
Mat4 biasMatrix();

} // namespace ks3d

#endif
