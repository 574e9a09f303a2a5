// The colour helpers.
#include <vlmhost/host.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

int floorDiv(int v) {
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
}

// The renderer's read-back conversion, as it is documented.
uint32_t readBack(uint32_t rgba) {
    const int r = rgba >> 24, g = (rgba >> 16) & 0xFF, b = (rgba >> 8) & 0xFF;
    const int y = std::clamp((19595 * r + 38469 * g + 7471 * b) >> 16, 16, 235);
    const int u = std::clamp(floorDiv(58064 * b - 38469 * g - 19595 * r) + 128, 16, 240);
    const int v = std::clamp(floorDiv(45940 * r - 38469 * g - 7471 * b) + 128, 16, 240);
    return uint32_t(y) << 24 | uint32_t(u) << 16 | uint32_t(v) << 8 | (rgba & 0xFF);
}

} // namespace

TEST(Colour, CornerColoursIntoVideoRange) {
    // Worked by hand from the documented formula: red 81/63/281->240,
    // blue 40/322->240/104, green 144/-128->16/-128->16.
    const uint32_t cases[][2] = {
        {0x000000FF, 0x108080FF}, {0xFFFFFFFF, 0xEA8080FF}, {0xFF0000FF, 0x513FF0FF},
        {0x00FF00FF, 0x901010FF}, {0x0000FFFF, 0x28F068FF}, {0xFFFF00FF, 0xD21098FF},
        {0x00FFFFFF, 0xA9C110FF}, {0xFF00FFFF, 0x6AF0F0FF}, {0x00000000, 0x108080FF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hgRGB2YUV(c[0]), c[1]) << std::hex << c[0];
}

TEST(Colour, ScreenPixelsExpandToFullRange) {
    EXPECT_EQ(hgYUV2ARGBExt(0x108080FF, 1), 0xFF000000u);
    EXPECT_EQ(hgYUV2ARGBExt(0xEB808000, 1), 0xFFFFFFFFu);
    EXPECT_EQ(hgYUV2ARGBExt(0xEB808000, 0), 0x00FFFFFFu);
    // Colours inside the legal range come back within the rounding of the scaling.
    for (uint32_t rgb : {0x808080FFu, 0x6040A0FFu, 0xA0C040FFu, 0x20304000u}) {
        const uint32_t argb = hgYUV2ARGBExt(hgRGB2YUV(rgb), 1);
        for (int c = 0; c < 3; ++c) {
            const int want = (rgb >> (24 - 8 * c)) & 0xFF, got = (argb >> (16 - 8 * c)) & 0xFF;
            EXPECT_NEAR(got, want, 3) << std::hex << rgb << " channel " << c;
        }
    }
}

TEST(Colour, YUV2RGBInvertsTheReadBack) {
    EXPECT_EQ(hgYUV2RGB(0x108080FF), 0x101010FFu);
    // Every colour the read-back can produce comes back as itself.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 15) {
                const uint32_t yuv =
                    readBack(uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | 0x80);
                ASSERT_EQ(readBack(hgYUV2RGB(yuv)), yuv) << std::hex << yuv;
            }
    // Read-back corner values from the renderer's documentation.
    EXPECT_EQ(readBack(0xFFFFFFFF) >> 8, 0xEB8080u);
    EXPECT_EQ(readBack(hgYUV2RGB(0xEB8080FF)), 0xEB8080FFu);
    EXPECT_EQ(readBack(hgYUV2RGB(0x4C33F0FF)), 0x4C33F0FFu);
}
