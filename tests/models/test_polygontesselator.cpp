// One letter's mesh from contours: caps, creased and smooth side walls, holes,
// combined vertices and the texture mappings.
#include <gtest/gtest.h>

#include <cmath>

#include "model_test_util.h"
#include "polygontesselator.h"

namespace {

using models_test::Vec3;

// Builds meshes from hand-made contours with PolygonTesselator::build and checks vertices,
// indices, normals and texture coordinates. The vertex list has a fixed layout on which the checks
// rely: front cap points in contour order, any combined vertices, the back cap in the same order,
// then the side walls. Caps and sides have separate index lists into it. cornersOf turns indices
// into positions and allCorners joins both lists, so that the volume of the whole solid can be
// measured.
GlyphContours contoursOf(std::vector<GlyphContour> contours) {
    GlyphContours gc;
    gc.contours = std::move(contours);
    // Set by hand because no decomposeOutline call fills them here. The size is taken from the
    // member, as the parameter has already been moved from.
    gc.newCount = gc.committedBefore = static_cast<int>(gc.contours.size());
    return gc;
}

GlyphContour regularPolygon(int sides, double radius) {
    GlyphContour c;
    for (int i = 0; i < sides; ++i) {
        // Starts at (radius, 0) and runs counter-clockwise. The direction turns by 360 / sides at
        // each corner: 45 degrees for 8 sides, 22.5 for 16.
        const double a = 2.0 * M_PI * i / sides;
        c.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return c;
}

std::vector<Vec3> cornersOf(const PolygonTesselator &t, const std::vector<uint32_t> &indices) {
    std::vector<Vec3> corners;
    for (uint32_t i : indices)
        corners.push_back({t.vertices[i].x, t.vertices[i].y, t.vertices[i].z});
    return corners;
}

std::vector<Vec3> allCorners(const PolygonTesselator &t) {
    std::vector<Vec3> all = cornersOf(t, t.capIndices);
    const std::vector<Vec3> sides = cornersOf(t, t.sideIndices);
    all.insert(all.end(), sides.begin(), sides.end());
    return all;
}

// Points of one cap, provided the tesselation adds no combined vertices; both caps together take
// twice as many.
std::size_t capPointCount(const GlyphContours &gc) {
    std::size_t n = 0;
    for (const GlyphContour &c : gc.contours)
        n += c.size();
    return n;
}

// Side vertices: two per smooth point, four per sharp point.
TEST(PolygonTesselator, SideWallsCreaseAtCornersOfFortyFiveDegreesOrMore) {
    struct Case {
        const char *name;
        GlyphContour contour;
        std::size_t sideVertices;
    };
    // The square gives 4 * 4 = 16, the octagon 8 * 4 = 32 and the 16-gon 16 * 2 = 32. The octagon
    // fixes the limit itself: exactly 45 degrees counts as sharp.
    const Case cases[] = {
        {"square, every corner sharp", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 16},
        {"octagon, exactly 45 degrees: sharp", regularPolygon(8, 1.0), 32},
        {"16-gon, 22.5 degrees: smooth", regularPolygon(16, 1.0), 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GlyphContours gc = contoursOf({c.contour});
        PolygonTesselator t;
        ASSERT_EQ(t.build(0.5, gc, TESS_MAP_PER_GLYPH, 0, 0, 0, 0, 0), 0);
        const std::size_t n = c.contour.size();
        ASSERT_EQ(t.vertices.size(), 2 * n + c.sideVertices);
        EXPECT_EQ(t.sideIndices.size(), 6 * n) << "one quad an edge";
        // A simple polygon of n points splits into n - 2 triangles: 14 a cap for the 16-gon, so 84
        // indices for both.
        EXPECT_EQ(t.capIndices.size(), 2 * 3 * (n - 2)) << "front and back caps";
        // Side vertices start after the two caps. Their normals lie in the plane of the letter, so
        // z is 0.
        for (std::size_t i = 2 * n; i < t.vertices.size(); ++i)
            EXPECT_EQ(t.vertices[i].nz, 0.0);
    }
    // The 16-gon's shared pair carries the averaged (radial) normal.
    PolygonTesselator t;
    ASSERT_EQ(
        t.build(0.5, contoursOf({regularPolygon(16, 1.0)}), TESS_MAP_PER_GLYPH, 0, 0, 0, 0, 0), 0);
    // Index 32 is the first side vertex, after 2 * 16 cap points, and belongs to the point (1, 0).
    // The normal of a single edge there would have x = cos 11.25°, about 0.981.
    EXPECT_NEAR(t.vertices[32].nx, 1.0, 1e-12);
    EXPECT_NEAR(t.vertices[32].ny, 0.0, 1e-12);
}

TEST(PolygonTesselator, SquareIsAClosedOutwardSolid) {
    const GlyphContours gc = contoursOf({{{0, 0}, {2, 0}, {2, 1}, {0, 1}}});
    PolygonTesselator t;
    ASSERT_EQ(t.build(0.25, gc, TESS_MAP_PER_GLYPH, 0, 0, 0, 0, 0), 0);
    const std::vector<Vec3> all = allCorners(t);
    EXPECT_NEAR(models_test::signedVolume(all, {0, 0, 0}), 2.0 * 0.25, 1e-12);
    // The volume of a closed surface does not depend on the reference point. A gap or a flipped
    // triangle would make this result differ from the first, and the positive sign shows that the
    // triangles face outwards.
    EXPECT_NEAR(models_test::signedVolume(all, {5, -3, 7}), 2.0 * 0.25, 1e-12);
    // Caps at +-depth/2 with normals +-z; per-glyph mapping spans 0..1, v -1..0.
    EXPECT_DOUBLE_EQ(t.vertices[0].z, 0.125);
    // The back cap follows the 4 front points, so vertex 4 is the back copy of vertex 0.
    EXPECT_DOUBLE_EQ(t.vertices[4].z, -0.125);
    EXPECT_DOUBLE_EQ(t.vertices[4].nz, -1.0);
    EXPECT_DOUBLE_EQ(t.vertices[0].u, 0.0);
    EXPECT_DOUBLE_EQ(t.vertices[0].v, -1.0);
    EXPECT_DOUBLE_EQ(t.vertices[2].u, 1.0);
    EXPECT_DOUBLE_EQ(t.vertices[2].v, 0.0);
    // The first side pair of the first corner has the normal of the edge
    // arriving there (x = 0, pointing -x), the second the leaving edge (-y).
    EXPECT_DOUBLE_EQ(t.vertices[8].nx, -1.0);
    // Side vertices begin at 8, and a sharp corner has two pairs: 8 and 9 for the arriving edge,
    // 10 and 11 for the leaving one.
    EXPECT_DOUBLE_EQ(t.vertices[10].ny, -1.0);
}

TEST(PolygonTesselator, RingHasAHoleUnderTheOddRule) {
    const GlyphContour outer = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    // The odd rule cuts the hole whatever its direction, but the walls need it clockwise so that
    // their normals point into the hole.
    const GlyphContour inner = {{1, 1}, {1, 2}, {2, 2}, {2, 1}}; // clockwise
    const GlyphContours gc = contoursOf({outer, inner});
    PolygonTesselator t;
    ASSERT_EQ(t.build(1.0, gc, TESS_MAP_PER_GLYPH, 0, 0, 0, 0, 0), 0);
    const std::size_t n = capPointCount(gc);
    for (std::size_t i = 0; i < t.capIndices.size(); i += 3) {
        // The centroid of a triangle lies inside it, so a centroid within the inner square means
        // the hole was covered.
        double cx = 0, cy = 0;
        for (int k = 0; k < 3; ++k) {
            cx += t.vertices[t.capIndices[i + k]].x / 3.0;
            cy += t.vertices[t.capIndices[i + k]].y / 3.0;
        }
        EXPECT_FALSE(cx > 1 && cx < 2 && cy > 1 && cy < 2) << "cap triangle inside the hole";
    }
    const std::vector<Vec3> all = allCorners(t);
    // Area 9 - 1 = 8 times depth 1. Hole walls facing the wrong way would change the sum.
    EXPECT_NEAR(models_test::signedVolume(all, {0, 0, 0}), 8.0, 1e-12);
    EXPECT_NEAR(models_test::signedVolume(all, {-4, 9, 2}), 8.0, 1e-12);
    EXPECT_NEAR(models_test::frontArea(cornersOf(t, t.capIndices)), 8.0, 1e-12);
    // 8 points a cap give 16, and 8 sharp corners with 4 side vertices each give 32. The exact
    // total of 48 also shows that no combined vertex was added.
    EXPECT_EQ(t.vertices.size(), 2 * n + 32);
}

TEST(PolygonTesselator, SelfIntersectionAddsACombinedVertexOnBothCaps) {
    // A bow tie crossing at (1, 1).
    const GlyphContours gc = contoursOf({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}});
    PolygonTesselator t;
    ASSERT_EQ(t.build(1.0, gc, TESS_MAP_PER_GLYPH, 0, 0, 0, 0, 0), 0);
    // 4 points + 1 combined vertex on the front, the same on the back.
    ASSERT_GE(t.vertices.size(), 10u);
    // The crossing comes right after the 4 contour points. The back cap then starts at 5, which
    // puts its own copy at 9.
    const TessVertex &combined = t.vertices[4];
    EXPECT_NEAR(combined.x, 1.0, 1e-9);
    EXPECT_NEAR(combined.y, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(combined.z, 0.5);
    EXPECT_DOUBLE_EQ(combined.nz, 1.0);
    // The mapping covers the new vertex too: u = 1 / 2 and v = -(1 - 1 / 2) in the box of 2 x 2.
    EXPECT_NEAR(combined.u, 0.5, 1e-6);
    EXPECT_NEAR(combined.v, -0.5, 1e-6);
    const TessVertex &back = t.vertices[9];
    EXPECT_NEAR(back.x, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(back.z, -0.5);
    EXPECT_DOUBLE_EQ(back.nz, -1.0);
    // Being in the vertex list is not enough: the caps are split at the crossing only if a
    // triangle refers to the vertex.
    bool used = false;
    for (uint32_t i : t.capIndices)
        used = used || i == 4;
    EXPECT_TRUE(used);
}

TEST(PolygonTesselator, NoContoursGiveAnEmptyMesh) {
    PolygonTesselator t;
    // A glyph such as a space has no contours, so this is a success with nothing to draw, not an
    // error.
    ASSERT_EQ(t.build(1.0, GlyphContours{}, TESS_MAP_PER_GLYPH, 0, 0, 0, 0, 0), 0);
    EXPECT_TRUE(t.vertices.empty());
    EXPECT_TRUE(t.capIndices.empty());
    EXPECT_TRUE(t.sideIndices.empty());
}

TEST(PolygonTesselator, MappingsAndBoxesWithoutExtent) {
    const GlyphContours gc = contoursOf({{{0, 0}, {1, 0}, {1, 2}, {0, 2}}});
    {
        // Whole text: u = (x + offset - minX) / width of the text box.
        PolygonTesselator t;
        // The box runs from x = -2 to 6 and y = 0 to 4, with offset 3. For x = 0 that gives (0 + 3
        // + 2) / 8 = 5/8. The offset moves x only: y = 2 gives v = -0.5.
        ASSERT_EQ(t.build(1.0, gc, TESS_MAP_WHOLE_TEXT, -2.0, 0.0, 6.0, 4.0, 3.0), 0);
        EXPECT_DOUBLE_EQ(t.vertices[0].u, 5.0 / 8.0);
        EXPECT_DOUBLE_EQ(t.vertices[1].u, 6.0 / 8.0);
        EXPECT_DOUBLE_EQ(t.vertices[2].v, -(1.0 - 2.0 / 4.0));
    }
    {
        // A text box of no size maps to the middle of the texture.
        PolygonTesselator t;
        // Width and height are both 0 here, so dividing by them would give NaN or infinity.
        ASSERT_EQ(t.build(1.0, gc, TESS_MAP_WHOLE_TEXT, 0.0, 0.0, 0.0, 0.0, 3.0), 0);
        for (const TessVertex &v : t.vertices) {
            EXPECT_DOUBLE_EQ(v.u, 0.5);
            EXPECT_DOUBLE_EQ(v.v, -0.5);
        }
    }
    {
        // A glyph of no width: u in the middle, v still spans its height.
        const GlyphContours line = contoursOf({{{0, 0}, {0, 1}, {0, 2}}});
        // Only the width is 0, so the two directions are handled separately: u falls back to 0.5
        // while v still runs from -1 at y = 0 to 0 at y = 2.
        PolygonTesselator t;
        ASSERT_EQ(t.build(1.0, line, TESS_MAP_PER_GLYPH, 0, 0, 0, 0, 0), 0);
        EXPECT_DOUBLE_EQ(t.vertices[0].u, 0.5);
        EXPECT_DOUBLE_EQ(t.vertices[0].v, -1.0);
        EXPECT_DOUBLE_EQ(t.vertices[2].v, 0.0);
        EXPECT_TRUE(t.capIndices.empty()) << "a flat glyph has no cap triangles";
        for (const TessVertex &v : t.vertices)
            EXPECT_TRUE(std::isfinite(v.u) && std::isfinite(v.v));
    }
}

} // namespace
