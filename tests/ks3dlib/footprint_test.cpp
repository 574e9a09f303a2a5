// Flat groups and what every pixel of a draw reads: one tap only for a
// flat group parallel to the screen whose picture is about as many texels
// per pixel across as down, or magnified along both; the texel itself only
// for one 1:1 on the pixels.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "footprint.h"
#include "matrix.h"

namespace {

using ks3d::Mat4;

// Corners (x, y, z) and texture coordinates of a group, two triangles a
// quad.
struct Group {
    std::vector<float> positions, uvs;
    std::vector<uint32_t> indices;
};

// The quad x, y in -1..1 at z 0 showing the whole picture.
Group Quad() {
    return {{-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 2, 3, 0}};
}

Ks3dFlatGroup FlatOf(const Group &g) {
    return ks3dFlatGroupOf(g.positions.data(), g.uvs.data(), g.indices.data(), g.indices.size());
}

struct FlatCase {
    const char *name;
    Group group;
    bool flat;
};

class FlatGroup : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatGroup, IsFlatOnlyInOnePlaneWithOnePlacement) {
    EXPECT_EQ(FlatOf(GetParam().group).flat, GetParam().flat) << GetParam().name;
}

Group Bent() { // the second triangle folded up out of the plane
    Group g = Quad();
    g.positions[3 * 3 + 2] = 0.5f;
    return g;
}
Group Warped() { // one corner's picture moved: no single affine placement
    Group g = Quad();
    g.uvs[2 * 3] = 0.3f;
    return g;
}
Group Collinear() {
    return {{0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 0, 0.5f, 0, 1, 0}, {0, 1, 2}};
}
Group Tilted() { // a quad in the plane x = z, still flat
    return {
        {-1, -1, -1, 1, -1, 1, 1, 1, 1, -1, 1, -1}, {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 2, 3, 0}};
}

INSTANTIATE_TEST_SUITE_P(
    Groups, FlatGroup,
    ::testing::Values(FlatCase{"quad", Quad(), true}, FlatCase{"tilted quad", Tilted(), true},
                      FlatCase{"bent", Bent(), false}, FlatCase{"warped picture", Warped(), false},
                      FlatCase{"collinear", Collinear(), false},
                      FlatCase{"no triangle", {{0, 0, 0}, {0, 0}, {0}}, false}));

// The quad scaled to sx x sy, turned by the given degrees about y and then
// about z, 2.5 units in front of a 90-degree camera.
Mat4 ModelView(float sx, float sy, float turnY, float turnZ) {
    Mat4 m = ks3d::translate(ks3d::identity(), {0.0f, 0.0f, -2.5f});
    m = ks3d::rotate(m, turnZ * ks3d::kDegToRad, {0.0f, 0.0f, 1.0f});
    m = ks3d::rotate(m, turnY * ks3d::kDegToRad, {0.0f, 1.0f, 0.0f});
    return ks3d::scale(m, {sx, sy, 1.0f});
}

struct TapCase {
    const char *name;
    Mat4 modelView;
    int texWidth, texHeight;
    bool oneTap;
};

class OneTap : public ::testing::TestWithParam<TapCase> {};

// Into 300 x 200 pixels: the quad 1.5 wide for 1 high keeps the picture's
// 3:2 over the target's 3:2, over 120 x 80 pixels.
TEST_P(OneTap, OnlyWhereTheFootprintIsRoundEverywhere) {
    const TapCase &c = GetParam();
    const Mat4 projection = ks3d::perspective(90.0f * ks3d::kDegToRad, 1.5f, 0.1f, 20.0f);
    EXPECT_EQ(ks3dGroupLookup(FlatOf(Quad()), c.modelView, projection, 300, 200, c.texWidth,
                              c.texHeight) != Ks3dLookup::Filtered,
              c.oneTap)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Draws, OneTap,
    ::testing::Values(
        TapCase{"face-on, as many texels across as down", ModelView(1.5f, 1, 0, 0), 300, 200, true},
        TapCase{"face-on, 10 % more texels across", ModelView(1.5f, 1, 0, 0), 330, 200, true},
        TapCase{"face-on, twice as many texels across", ModelView(1.5f, 1, 0, 0), 600, 200, false},
        TapCase{"face-on, turned in its plane", ModelView(1.5f, 1, 0, 30), 300, 200, true},
        TapCase{"turned 40 degrees away", ModelView(1.5f, 1, 40, 0), 300, 200, false},
        TapCase{"turned a hair away", ModelView(1.5f, 1, 0.5f, 0), 300, 200, false},
        // Magnified along both axes: one tap however long the footprint.
        TapCase{"one texel stretched 3:2", ModelView(1.5f, 1, 0, 0), 1, 1, true},
        TapCase{"magnified, three times as many texels across", ModelView(1.5f, 1, 0, 0), 108, 24,
                true},
        TapCase{"the long axis a little over a texel", ModelView(1.5f, 1, 0, 0), 132, 24, false}));

TEST(OneTap, NeverForAGroupThatIsNotFlat) {
    const Mat4 projection = ks3d::perspective(90.0f * ks3d::kDegToRad, 1.5f, 0.1f, 20.0f);
    EXPECT_EQ(
        ks3dGroupLookup(FlatOf(Bent()), ModelView(1.5f, 1, 0, 0), projection, 300, 200, 300, 200),
        Ks3dLookup::Filtered);
}

struct LookupCase {
    const char *name;
    Mat4 model; // within the quad's full view
    int texWidth, texHeight;
    Ks3dLookup lookup;
};

class Lookup : public ::testing::TestWithParam<LookupCase> {};

// The quad 1.5 wide for 1 high fills 300 x 200 pixels through the
// orthographic projection: a picture of 300 x 200 texels is at rest there,
// every pixel centre on a texel centre, as long as nothing moves it by a
// part of a pixel or stretches it.
TEST_P(Lookup, IsAtRestOnlyWhereEveryPixelReadsItsTexelItself) {
    const LookupCase &c = GetParam();
    const Mat4 projection = ks3d::ortho(-1.5f, 1.5f, -1.0f, 1.0f, 0.1f, 20.0f);
    const Mat4 modelView =
        ks3d::multiply(ks3d::translate(ks3d::identity(), {0.0f, 0.0f, -2.5f}), c.model);
    EXPECT_EQ(ks3dGroupLookup(FlatOf(Quad()), ks3d::scale(modelView, {1.5f, 1.0f, 1.0f}),
                              projection, 300, 200, c.texWidth, c.texHeight),
              c.lookup)
        << c.name;
}

Mat4 Moved(float x, float y) {
    return ks3d::translate(ks3d::identity(), {x, y, 0.0f});
}
Mat4 Stretched(float sx, float sy) {
    return ks3d::scale(ks3d::identity(), {sx, sy, 1.0f});
}
Mat4 Turned(float degrees, ks3d::Vec3 axis) {
    return ks3d::rotate(ks3d::identity(), degrees * ks3d::kDegToRad, axis);
}

// One pixel is 0.01 units of the projection.
INSTANTIATE_TEST_SUITE_P(
    Draws, Lookup,
    ::testing::Values(
        LookupCase{"filling the frame 1:1", ks3d::identity(), 300, 200, Ks3dLookup::AtRest},
        LookupCase{"moved by whole pixels", Moved(0.03f, -0.05f), 300, 200, Ks3dLookup::AtRest},
        LookupCase{"mirrored", Stretched(-1.0f, 1.0f), 300, 200, Ks3dLookup::AtRest},
        LookupCase{"upside down", Turned(180.0f, {0, 0, 1}), 300, 200, Ks3dLookup::AtRest},
        LookupCase{"moved by half a pixel", Moved(0.005f, 0.0f), 300, 200, Ks3dLookup::OneTap},
        LookupCase{"moved by a tenth of a pixel down", Moved(0.0f, 0.001f), 300, 200,
                   Ks3dLookup::OneTap},
        LookupCase{"a picture a texel wider", ks3d::identity(), 301, 200, Ks3dLookup::OneTap},
        LookupCase{"stretched by a thousandth", Stretched(1.001f, 1.0f), 300, 200,
                   Ks3dLookup::OneTap},
        LookupCase{"a quarter turn in its plane", Turned(90.0f, {0, 0, 1}), 300, 200,
                   Ks3dLookup::OneTap},
        LookupCase{"turned 40 degrees away", Turned(40.0f, {0, 1, 0}), 300, 200,
                   Ks3dLookup::Filtered}));

} // namespace
