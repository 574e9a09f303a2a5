// The close-up patch's mesh: how many cells it gets for its picture and
// window, and that its flat cells keep clear of the globe's sphere.
#include "vlmglobe/globedetail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct CellsCase {
    const char *name;
    mapmaker::GeoWindow window; // west, east, south, north
    int width, height;          // of the picture
    int columns, rows;
};

void PrintTo(const CellsCase &c, std::ostream *os) {
    *os << c.name;
}

// The nearest the patch's mesh comes to the globe's centre, sampled over
// every triangle.
double LowestRadius(const PatchMesh &m) {
    double lowest = 1e9;
    constexpr int kSteps = 12;
    for (size_t t = 0; t + 9 <= m.triangles.size(); t += 9) {
        const float *p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = &m.positions[size_t(m.triangles[t + 3 * k] - 1) * 3];
        for (int i = 0; i <= kSteps; ++i)
            for (int j = 0; i + j <= kSteps; ++j) {
                const double a = double(i) / kSteps, b = double(j) / kSteps, c = 1.0 - a - b;
                double r2 = 0.0;
                for (int d = 0; d < 3; ++d) {
                    const double x = a * p[0][d] + b * p[1][d] + c * p[2][d];
                    r2 += x * x;
                }
                lowest = std::min(lowest, std::sqrt(r2));
            }
    }
    return lowest;
}

class GlobePatchCells : public ::testing::TestWithParam<CellsCase> {};

// A cell about every 32 pixels of the picture, never wider than the sphere's
// 3.6 x 1.8 degree facets, at most 64 a side; the patch (1.002) stays above
// the sphere (1) everywhere, by at least a quarter of its height over it.
TEST_P(GlobePatchCells, FollowThePictureAndKeepClearOfTheSphere) {
    const CellsCase &c = GetParam();
    GlobeDetailPlan plan;
    plan.needed = true;
    plan.window = c.window;
    plan.width = c.width;
    plan.height = c.height;
    const PatchCells cells = globePatchCells(plan);
    EXPECT_EQ(cells.columns, c.columns);
    EXPECT_EQ(cells.rows, c.rows);
    const PatchMesh mesh = globePatchMesh(c.window, kDetailRadius, cells.columns, cells.rows);
    ASSERT_EQ(mesh.triangles.size(), size_t(cells.columns) * cells.rows * 2 * 9);
    EXPECT_GT(LowestRadius(mesh), 1.0 + (kDetailRadius - 1.0) / 4);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, GlobePatchCells,
    ::testing::Values(
        // The default end position at PAL and at 1080 lines.
        CellsCase{"pal_end", {-11.68, 33.68, 40.65, 59.94}, 697, 391, 22, 13},
        CellsCase{"hd_end", {-19.67, 41.67, 39.13, 60.08}, 3609, 1589, 64, 50},
        // A window of the whole world keeps the most cells.
        CellsCase{"whole_world", {-169.0, 191.0, -29.84, 90.0}, 4276, 1424, 64, 64},
        // A wide window with a small picture: the facets' angle decides.
        CellsCase{"wide_small_picture", {0.0, 40.0, 10.0, 30.0}, 64, 32, 12, 12},
        CellsCase{"empty_picture", {5.0, 6.0, 50.0, 51.0}, 0, 0, 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
