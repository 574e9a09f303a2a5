// Glyph outlines flattened into contours: segment rules, orientation, real
// TrueType (quadratic) and CFF (cubic) glyphs, and the contour measures.
#include <gtest/gtest.h>

#include <cmath>

#include "glyphpolygons.h"
#include "model_test_util.h"

namespace {

using models_test::FontFile;

// Passes small hand-built outlines and real font glyphs to decomposeOutline and checks the
// contours that come back by point count, point position and direction. Direction is read from the
// sign of signedArea, the shoelace sum: with y pointing up, positive means counter-clockwise and
// negative clockwise. TestOutline lends its vectors to FreeType's raw-pointer outline, so it has
// to stay alive while the outline is in use. The last test works without an outline and gives
// literal contours straight to edgeNormal, cornerCosine and vertexNormal.
double signedArea(const GlyphContour &c) {
    double sum = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const GlyphPoint &p = c[i];
        // The modulo pairs the last point with the first and so closes the contour. An empty
        // contour skips the loop, so there is no modulo by zero and the area is 0.
        const GlyphPoint &q = c[(i + 1) % c.size()];
        // The terms add up to twice the area: (0,0), (10,0), (0,10) give 0 + 100 + 0, so the area
        // is 50; the opposite order gives -50.
        sum += p.x * q.y - q.x * p.y;
    }
    return sum / 2.0;
}

// An outline of one contour from points in 26.6 units and their tags.
struct TestOutline {
    // The outline below points into these vectors. Resizing them, or copying the struct and
    // dropping the source, would leave its pointers dangling.
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    // Index of the last point of each contour, inclusive: {0, 3} means point 0 alone, then points
    // 1 to 3.
    std::vector<short> ends;
    FT_Outline outline{};
    TestOutline(std::vector<FT_Vector> p, std::vector<char> t, std::vector<short> e)
        : points(std::move(p)), tags(std::move(t)), ends(std::move(e)) {
        outline.n_points = static_cast<short>(points.size());
        outline.n_contours = static_cast<short>(ends.size());
        outline.points = points.data();
        outline.tags = tags.data();
        outline.contours = ends.data();
        outline.flags = 0;
    }
};

// A conic or cubic tag marks a control point off the curve. A conic segment has one between its
// end points, a cubic needs two in a row.
constexpr char kOn = FT_CURVE_TAG_ON;
constexpr char kConic = FT_CURVE_TAG_CONIC;
constexpr char kCubic = FT_CURVE_TAG_CUBIC;

// A contour holds its start, one point per line and ten per curve, less the closing point that
// repeats the start. A triangle gives 1 + 2 + 1 - 1 = 3.
TEST(GlyphContours, LineAddsOnePointConicAndCubicTen) {
    struct Case {
        const char *name;
        std::vector<FT_Vector> points;
        std::vector<char> tags;
        std::size_t expectedPoints;
    };
    const Case cases[] = {
        // Clockwise (TrueType) and counter-clockwise (PostScript) triangles.
        {"lines cw", {{0, 0}, {0, 640}, {640, 0}}, {kOn, kOn, kOn}, 3},
        {"lines ccw", {{0, 0}, {640, 0}, {0, 640}}, {kOn, kOn, kOn}, 3},
        // Start, one line, one conic: 1 + 1 + 10 (closing line removed).
        {"conic", {{0, 0}, {0, 640}, {640, 640}, {640, 0}}, {kOn, kOn, kConic, kOn}, 12},
        {"cubic",
         {{0, 0}, {0, 640}, {320, 960}, {640, 960}, {640, 0}},
         {kOn, kOn, kCubic, kCubic, kOn},
         12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestOutline o(c.points, c.tags, {static_cast<short>(c.points.size() - 1)});
        GlyphContours gc;
        ASSERT_EQ(decomposeOutline(&gc, &o.outline), 0);
        ASSERT_EQ(gc.contours.size(), 1u);
        EXPECT_EQ(gc.contours[0].size(), c.expectedPoints);
        // The clockwise triangle has area -50 as drawn, so a positive result shows that its
        // contour was reversed, while the counter-clockwise one kept its order.
        EXPECT_GT(signedArea(gc.contours[0]), 0.0) << "filled areas run counter-clockwise";
        EXPECT_EQ(gc.newCount, 1);
        EXPECT_EQ(gc.committedBefore, 1);
    }
}

TEST(GlyphContours, CurvePointsLieOnTheCurve) {
    // Conic from (0, 10) over (10, 10) to (10, 0); cubic from (0, 10) over
    // (5, 15), (10, 15) to (10, 0). Points in pixels = units / 64.
    auto quad = [](double t, GlyphPoint p0, GlyphPoint c, GlyphPoint p) {
        const double s = 1.0 - t;
        // Weights s², 2st and t² add up to 1. At t = 0.5 the conic below gives x = 5 + 2.5 = 7.5
        // and y = 2.5 + 5 = 7.5.
        return GlyphPoint{s * s * p0.x + 2 * s * t * c.x + t * t * p.x,
                          s * s * p0.y + 2 * s * t * c.y + t * t * p.y};
    };
    auto cubic = [](double t, GlyphPoint p0, GlyphPoint c1, GlyphPoint c2, GlyphPoint p) {
        const double s = 1.0 - t;
        // At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8, so the cubic below passes through
        // (6.875, 12.5).
        return GlyphPoint{
            s * s * s * p0.x + 3 * s * s * t * c1.x + 3 * s * t * t * c2.x + t * t * t * p.x,
            s * s * s * p0.y + 3 * s * s * t * c1.y + 3 * s * t * t * c2.y + t * t * t * p.y};
    };
    {
        TestOutline o({{0, 0}, {0, 640}, {640, 640}, {640, 0}}, {kOn, kOn, kConic, kOn}, {3});
        GlyphContours gc;
        ASSERT_EQ(decomposeOutline(&gc, &o.outline), 0);
        // Collected as (0,0) (0,10) curve (10,0), then reversed.
        GlyphContour c(gc.contours[0].rbegin(), gc.contours[0].rend());
        // c[0] is the start and c[1] the end of the line, which is also the curve at t = 0. Sample
        // i therefore sits at c[1 + i], and i = 10 is the curve's end point.
        for (int i = 1; i <= 10; ++i) {
            const GlyphPoint want = quad(i / 10.0, {0, 10}, {10, 10}, {10, 0});
            EXPECT_NEAR(c[1 + i].x, want.x, 1e-9) << i;
            EXPECT_NEAR(c[1 + i].y, want.y, 1e-9) << i;
        }
    }
    {
        TestOutline o({{0, 0}, {0, 640}, {320, 960}, {640, 960}, {640, 0}},
                      {kOn, kOn, kCubic, kCubic, kOn}, {4});
        GlyphContours gc;
        ASSERT_EQ(decomposeOutline(&gc, &o.outline), 0);
        // This outline is clockwise too, so it is turned back into drawing order before the
        // samples are compared.
        GlyphContour c(gc.contours[0].rbegin(), gc.contours[0].rend());
        for (int i = 1; i <= 10; ++i) {
            const GlyphPoint want = cubic(i / 10.0, {0, 10}, {5, 15}, {10, 15}, {10, 0});
            EXPECT_NEAR(c[1 + i].x, want.x, 1e-9) << i;
            EXPECT_NEAR(c[1 + i].y, want.y, 1e-9) << i;
        }
    }
}

TEST(GlyphContours, ContoursOfFewerThanThreePointsAreDropped) {
    // A lone point (move, closing line: 2 points) and a triangle.
    TestOutline o({{0, 0}, {640, 0}, {640, 640}, {0, 640}}, {kOn, kOn, kOn, kOn}, {0, 3});
    GlyphContours gc;
    ASSERT_EQ(decomposeOutline(&gc, &o.outline), 0);
    // Dropped contours leave no empty entry behind, so indices here need not match the contour
    // indices of the outline.
    ASSERT_EQ(gc.contours.size(), 1u);
    EXPECT_EQ(gc.contours[0].size(), 3u);

    TestOutline single({{0, 0}}, {kOn}, {0});
    GlyphContours none;
    // Losing the only contour is still a success: callers get 0 and an empty list.
    ASSERT_EQ(decomposeOutline(&none, &single.outline), 0);
    EXPECT_TRUE(none.contours.empty());
    EXPECT_EQ(none.newCount, 0);
}

// Real glyphs: the ring "O" has an outer contour counter-clockwise and a hole
// clockwise in both the TrueType and the CFF face.
TEST(GlyphContours, RealFontsGiveOuterCounterClockwiseAndHolesClockwise) {
    struct Case {
        const char *path;
        FT_Orientation native;
    };
    for (const Case &c : {Case{models_test::kDejaVuSans, FT_ORIENTATION_TRUETYPE},
                          Case{models_test::kCantarell, FT_ORIENTATION_POSTSCRIPT}}) {
        SCOPED_TRACE(c.path);
        FontFile font(c.path);
        if (font.face == nullptr)
            GTEST_SKIP() << "font not installed: " << c.path;
        // 6400 is 100 points in 26.6 units; at 300 dpi that makes 100 * 300 / 72, about 417 pixels
        // an em.
        ASSERT_EQ(FT_Set_Char_Size(font.face, 6400, 6400, 300, 300), 0);
        // An embedded bitmap would come without an outline to decompose, hence FT_LOAD_NO_BITMAP.
        ASSERT_EQ(FT_Load_Glyph(font.face, FT_Get_Char_Index(font.face, 'O'), FT_LOAD_NO_BITMAP),
                  0);
        // Confirms that the two faces really start with opposite directions, so that the same
        // checks below cover both the reversed and the unreversed case.
        EXPECT_EQ(FT_Outline_Get_Orientation(&font.face->glyph->outline), c.native);
        GlyphContours gc;
        ASSERT_EQ(decomposeOutline(&gc, &font.face->glyph->outline), 0);
        ASSERT_EQ(gc.contours.size(), 2u);
        // The order of ring and hole depends on the font, so the areas are compared by maximum and
        // minimum instead of by index.
        const double a0 = signedArea(gc.contours[0]), a1 = signedArea(gc.contours[1]);
        EXPECT_GT(std::max(a0, a1), 0.0);
        EXPECT_LT(std::min(a0, a1), 0.0);
        EXPECT_GT(std::abs(std::max(a0, a1)), std::abs(std::min(a0, a1)));
        // Curves flatten into many points.
        EXPECT_GE(gc.contours[0].size(), 40u);
    }
}

TEST(GlyphContours, EdgeNormalCornerCosineAndVertexNormal) {
    const GlyphContour square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // For a counter-clockwise contour the outward normal of an edge (dx, dy) is (dy, -dx) at unit
    // length: (1, 0) gives (0, -1).
    const GlyphPoint n0 = edgeNormal(square, 0);
    EXPECT_DOUBLE_EQ(n0.x, 0.0);
    EXPECT_DOUBLE_EQ(n0.y, -1.0);
    const GlyphPoint n3 = edgeNormal(square, 3); // wraps: (0,1) -> (0,0)
    EXPECT_DOUBLE_EQ(n3.x, -1.0);
    EXPECT_DOUBLE_EQ(n3.y, 0.0);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(cornerCosine(square, k), 0.0, 1e-12);
    // Corner 1 joins edges with normals (0, -1) and (1, 0); their sum (1, -1) scaled to length 1
    // is (√0.5, -√0.5).
    const GlyphPoint v1 = vertexNormal(square, 1);
    EXPECT_NEAR(v1.x, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(v1.y, -std::sqrt(0.5), 1e-12);

    const GlyphContour straight = {{0, 0}, {1, 0}, {2, 0}, {1, 1}};
    // The angle is the one between the directions to both neighbours, so a straight run is 180
    // degrees and gives -1, not 1.
    EXPECT_NEAR(cornerCosine(straight, 1), -1.0, 1e-12);
    const GlyphPoint s1 = vertexNormal(straight, 1);
    EXPECT_NEAR(s1.x, 0.0, 1e-12);
    EXPECT_NEAR(s1.y, -1.0, 1e-12);

    // Edge 0 has no length. Its normal and the cosine at its end must come out as 0; a division by
    // that length would give NaN and fail these comparisons.
    const GlyphContour repeated = {{0, 0}, {0, 0}, {1, 0}, {0, 1}};
    EXPECT_DOUBLE_EQ(edgeNormal(repeated, 0).x, 0.0);
    EXPECT_DOUBLE_EQ(edgeNormal(repeated, 0).y, 0.0);
    EXPECT_DOUBLE_EQ(cornerCosine(repeated, 1), 0.0);
}

} // namespace
