// The close-up pictures drawn from a window of the world map.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "detail.h"

namespace {

using mapmaker::GeoWindow;

// A world of 4 x 2 pixels, each a colour of its own: x 0 ... 3 from 180 W,
// y 0 north of the equator and 1 south of it.
mapmaker::Picture TinyWorld() {
    mapmaker::Picture world;
    world.width = 4;
    world.height = 2;
    world.pixels = {10, 50, 90, 40, 10, 200, 80,  20, 100, 120, 30, 0,
                    20, 60, 90, 60, 70, 30,  100, 80, 60,  140, 90, 250};
    return world;
}

struct Rgba {
    int r, g, b, a;
};

Rgba At(const std::vector<uint8_t> &rgba, int width, int x, int y) {
    const uint8_t *p = &rgba[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(DetailPicture, TakesTheMapsColoursAcrossTheDateLine) {
    const mapmaker::Picture world = TinyWorld();
    const mapmaker::DetailLines none;
    // A pixel over the middle of the world's first pixel takes its colour.
    const auto one = mapmaker::drawDetail(world, GeoWindow{-180, -90, 0, 90}, 1, 1, none, 1);
    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(At(one, 1, 0, 0).r, 10);
    EXPECT_EQ(At(one, 1, 0, 0).g, 50);
    EXPECT_EQ(At(one, 1, 0, 0).b, 90);

    // 135 E to 135 W passes the date line: the left pixel's centre (157.5 E)
    // lies a quarter of the way from the last column's centre to the first's,
    // the right pixel's (157.5 W) three quarters; north of the equator both
    // take the top row, as the rows clamp at the poles.
    const auto across = mapmaker::drawDetail(world, GeoWindow{135, 225, 45, 90}, 2, 1, none, 1);
    ASSERT_EQ(across.size(), 8u);
    const Rgba left = At(across, 2, 0, 0), right = At(across, 2, 1, 0);
    // Halves round up.
    EXPECT_EQ(left.r, 93); // 120 + (10 - 120) / 4 = 92.5
    EXPECT_EQ(left.g, 35);
    EXPECT_EQ(left.b, 23);  // 90 / 4 = 22.5
    EXPECT_EQ(right.r, 38); // 120 - 3 * 110 / 4 = 37.5
    EXPECT_EQ(right.g, 45);
    EXPECT_EQ(right.b, 68);
}

TEST(DetailPicture, FadesInFromItsNearestEdge) {
    const mapmaker::Picture world = TinyWorld();
    const mapmaker::DetailLines none;
    const int width = 12, height = 8, ramp = 3;
    const auto rgba =
        mapmaker::drawDetail(world, GeoWindow{-60, 60, -30, 30}, width, height, none, ramp);
    ASSERT_EQ(rgba.size(), size_t(width * height * 4));
    // Along the top row every pixel is half a pixel from the top edge: the
    // corner and the middle fade alike.
    const int edge = At(rgba, width, 0, 0).a;
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
    EXPECT_EQ(At(rgba, width, width / 2, 0).a, edge);
    EXPECT_EQ(At(rgba, width, 0, height / 2).a, edge);
    // A pixel 1.5 pixels from the left edge and further from the others
    // fades by its column alone; one 1.5 from the top and left alike too.
    const int second = At(rgba, width, 1, height / 2).a;
    EXPECT_GT(second, edge);
    EXPECT_EQ(At(rgba, width, width / 2, 1).a, second);
    EXPECT_EQ(At(rgba, width, 1, 1).a, second);
    // Three pixels in and further from every edge: opaque.
    EXPECT_EQ(At(rgba, width, width / 2, height / 2).a, 255);
    EXPECT_EQ(At(rgba, width, width - 1, height - 1).a, edge);
}
