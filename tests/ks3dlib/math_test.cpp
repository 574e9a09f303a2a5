// Camera and transform math, colour words, angle normalisation and the
// read-back conversion: numbers that need no GL context.
#include <cmath>

#include "ks3d_test_util.h"
#include "matrix.h"
#include "model.h"
#include "render.h"

using namespace ks3d;

namespace {

// The angles are in degrees and keep the order of the parameters, x, y, z, which is not the order
// in which they are applied.
struct RotateCase {
    Vec3 in;
    float ax, ay, az;
    Vec3 out;
};

class RotateVector : public ::testing::TestWithParam<RotateCase> {};

TEST_P(RotateVector, RotatesAboutZThenYThenX) {
    const RotateCase c = GetParam();
    float v[3] = {c.in.x, c.in.y, c.in.z};
    EXPECT_EQ(ks3dRotateVector(v, c.ax, c.ay, c.az), 0);
    EXPECT_NEAR(v[0], c.out.x, 1e-4);
    EXPECT_NEAR(v[1], c.out.y, 1e-4);
    EXPECT_NEAR(v[2], c.out.z, 1e-4);
}

// The single-axis rows fix the sense of each turn, and only the last row fixes the order. Turning
// (1, 2, 3) by 60 about z gives (-1.232, 1.866, 3), then 45 about y gives (1.250, 1.866, 2.993),
// then 30 about x gives (1.250, 0.120, 3.525). Another order ends elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Table, RotateVector,
    ::testing::Values(RotateCase{{1, 0, 0}, 0, 90, 0, {0, 0, -1}},
                      RotateCase{{0, 1, 0}, 90, 0, 0, {0, 0, 1}},
                      RotateCase{{1, 0, 0}, 0, 0, 90, {0, 1, 0}},
                      RotateCase{{1, 2, 3}, 30, 45, 60, {1.25013f, 0.11977f, 3.52460f}}));

TEST(RotateVector, NullVectorIsRefused) {
    EXPECT_EQ(ks3dRotateVector(nullptr, 1, 2, 3), -1);
}

struct ProjectionCase {
    float aspect; // frame aspect A
    // The digits are column, then row, as in Mat4::at: m32 is the depth offset in the last column,
    // and m23 the -1 that puts -z into w.
    float m00, m11, m22, m32, m23;
};

class Projection : public ::testing::TestWithParam<ProjectionCase> {};

// The angle is 45 degrees in radians, taken as the vertical opening: m11 is cot(22.5) = 2.41421 at
// both aspects, and m00 is m11 / A, so 2.41421 / 1.25 = 1.93137. With near 0.1 and far 11, m22 is
// -11.1 / 10.9 and m32 is -2.2 / 10.9.
TEST_P(Projection, FortyFiveDegreesAtTheFrameAspect) {
    const ProjectionCase c = GetParam();
    const Mat4 p = perspective(0.78539819f, c.aspect, 0.1f, 11.0f);
    EXPECT_NEAR(p.at(0, 0), c.m00, 1e-4);
    EXPECT_NEAR(p.at(1, 1), c.m11, 1e-4);
    EXPECT_NEAR(p.at(2, 2), c.m22, 1e-4);
    EXPECT_NEAR(p.at(3, 2), c.m32, 1e-4);
    EXPECT_FLOAT_EQ(p.at(2, 3), c.m23);
    EXPECT_FLOAT_EQ(p.at(3, 3), 0.0f);
}

// 720 x 576 at pixel aspect 1000 (A 1.25) and 2000 (A 0.625).
INSTANTIATE_TEST_SUITE_P(
    Table, Projection,
    ::testing::Values(ProjectionCase{1.25f, 1.93137f, 2.41421f, -1.01835f, -0.20183f, -1.0f},
                      ProjectionCase{0.625f, 3.86274f, 2.41421f, -1.01835f, -0.20183f, -1.0f}));

// For an orthographic matrix the diagonal holds 2 / width, 2 / height and -2 / depth of the box,
// so 0.05082 stands for a box about 39.4 units wide. The nonzero offsets in column 3 show that the
// box is not centred on the light's axis.
TEST(LightMatrices, OrthographicFitOfTheWidenedFrustum) {
    // A fake shared context of A = 1.25: setLightMatrices touches no GL.
    const Ks3dShared saved = g_ks3dShared;
    g_ks3dShared.width = 720;
    g_ks3dShared.height = 576;
    g_ks3dShared.horizontalScale = 1.0f;
    Ks3dInstance inst{};
    inst.near = 0.1f;
    inst.far = 20.0f;
    inst.backgroundZ = -2.5f;
    inst.lightPosition[0] = 1.0f;
    inst.lightPosition[1] = 2.0f;
    inst.lightPosition[2] = 3.0f;
    ks3dSetLightMatrices(&inst);
    // The shared context is global, so it is put back before the checks, and later tests find it
    // as it was.
    g_ks3dShared = saved;
    const Mat4 &p = inst.lightProjection;
    EXPECT_NEAR(p.at(0, 0), 0.05082f, 1e-4);
    EXPECT_NEAR(p.at(1, 1), 0.06146f, 1e-4);
    EXPECT_NEAR(p.at(2, 2), -0.07343f, 1e-4);
    EXPECT_NEAR(p.at(3, 0), -0.15909f, 1e-4);
    EXPECT_NEAR(p.at(3, 1), -0.35648f, 1e-4);
    EXPECT_NEAR(p.at(3, 2), -1.26949f, 1e-4);
}

// An eye at the origin looking down -z with y up is already in camera space. The float comparison
// takes -0 and 0 as equal, so the signs of zeros do not matter.
TEST(LookAt, CameraViewIsTheIdentity) {
    const Mat4 v = lookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    for (int k = 0; k < 16; ++k) {
        EXPECT_FLOAT_EQ(v.m[k], identity().m[k]) << k;
    }
}

struct AngleCase {
    float in, out;
};

class AngleNormalisation : public ::testing::TestWithParam<AngleCase> {};

TEST_P(AngleNormalisation, WholeTurnsAreRemoved) {
    EXPECT_FLOAT_EQ(ks3dNormaliseAngle(GetParam().in), GetParam().out);
}

// The range is half open: 360 becomes 0, while 359.5 stays. 725 loses two turns to give 5, and -30
// gains one to give 330.
INSTANTIATE_TEST_SUITE_P(Table, AngleNormalisation,
                         ::testing::Values(AngleCase{725, 5}, AngleCase{-30, 330},
                                           AngleCase{360, 0}, AngleCase{0, 0},
                                           AngleCase{359.5f, 359.5f}, AngleCase{-720, 0}));

// At 1e30 neighbouring floats lie far more than 360 apart, so taking off one turn at a time would
// never change the value. NaN fails both comparisons, so passing them also proves that the result
// is a number.
TEST(AngleNormalisation, HugeAndNonFiniteAnglesEndInRange) {
    for (float a : {1e30f, -1e30f, INFINITY, -INFINITY, NAN}) {
        const float r = ks3dNormaliseAngle(a);
        EXPECT_GE(r, 0.0f) << a;
        EXPECT_LT(r, 360.0f) << a;
    }
}

struct ColourCase {
    uint32_t in, out;
};

class ColourWord : public ::testing::TestWithParam<ColourCase> {};

// Only three floats pass between the two calls, so the low byte cannot survive: 0x80FF4012 comes
// back as 0x80FF40FF.
TEST_P(ColourWord, HighBytesRoundTripLowByteBecomesFF) {
    float rgb[3];
    ks3dColourFromWord(GetParam().in, rgb);
    EXPECT_EQ(ks3dColourToWord(rgb), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, ColourWord,
                         ::testing::Values(ColourCase{0x80FF4000u, 0x80FF40FFu},
                                           ColourCase{0x80FF4012u, 0x80FF40FFu},
                                           ColourCase{0x80808000u, 0x808080FFu},
                                           ColourCase{0x00000000u, 0x000000FFu},
                                           ColourCase{0xFFFFFFFFu, 0xFFFFFFFFu}));

TEST(ColourWord, EveryByteValueRoundTrips) {
    for (uint32_t c = 0; c < 256; ++c) {
        // Each of the three bytes runs through all 256 values, as 7 is odd and c * 7 modulo 256
        // never repeats. The bytes differ from one another for most c, which would show swapped
        // channels: c = 1 gives 0x01FE0700.
        const uint32_t word = c << 24 | (255 - c) << 16 | ((c * 7) & 0xFF) << 8;
        float rgb[3];
        ks3dColourFromWord(word, rgb);
        EXPECT_EQ(ks3dColourToWord(rgb), word | 0xFFu) << c;
    }
}

struct ConversionCase {
    uint32_t bgra; // A << 24 | R << 16 | G << 8 | B
    // Y << 24 | U << 16 | V << 8 | A, the layout of the library's colour words.
    uint32_t yuva;
};

class ReadbackConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ReadbackConversion, LimitedIntegerFormula) {
    // Three equal pixels, converted in place: the count is in pixels, and each one must change,
    // not just the first.
    uint32_t p[3] = {GetParam().bgra, GetParam().bgra, GetParam().bgra};
    ks3dConvertBgraToYuva(p, 3);
    for (uint32_t v : p) {
        EXPECT_EQ(v, GetParam().yuva) << ks3dtest::hex(v);
    }
}

// Luma ends in 16..235 and chroma in 16..240: white comes down to 0xEB, black goes up to 0x10, and
// blue's U of 353 stops at 0xF0. Without the limits such a value would not fit its byte.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadbackConversion,
    ::testing::Values(ConversionCase{0xFFFFFFFFu, 0xEB8080FFu},   // white
                      ConversionCase{0xFFFF0000u, 0x4C33F0FFu},   // red: V limited
                      ConversionCase{0xFF0000FFu, 0x1DF062FFu},   // blue: U limited from 353
                      ConversionCase{0xFF00FF00u, 0x951010FFu},   // green: U, V limited
                      ConversionCase{0xFF101010u, 0x108080FFu},   // video black
                      ConversionCase{0x7F000000u, 0x1080807Fu},   // alpha carried
                      ConversionCase{0xFF804020u, 0x4F50B0FFu})); // floor of negatives

} // namespace
