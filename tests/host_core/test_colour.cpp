// The colour helpers.
#include <vlmhost/host.h>
#include <vlmhost/hostcolour.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// Pictures converted one after another, of changing sizes and both
// matrices, each come out in its own matrix (packed words A, V, U, Y in
// memory): the 75% yellow of the colour
// bars is (161, 44, 142) in BT.601 and (168, 44, 136) in BT.709. (The kept
// converter was once told its matrix only when its address changed, and a
// converter made anew for another size often comes back at the address
// freed for it: the picture then took libswscale's default colours.)
TEST(Colour, EachPictureTakesItsMatrixWhateverWasConvertedBefore) {
    struct Step {
        int width, height, matrix;
    };
    const Step steps[] = {{8, 8, COLOUR_BT709},  {33, 17, COLOUR_BT709}, {8, 8, COLOUR_BT709},
                          {64, 2, COLOUR_BT601}, {65, 3, COLOUR_BT601},  {64, 2, COLOUR_BT709},
                          {7, 9, COLOUR_BT709},  {7, 9, COLOUR_BT601},   {8, 8, COLOUR_BT601}};
    for (const Step &s : steps) {
        const uint32_t want = s.matrix == COLOUR_BT709 ? 0xA82C88FFu : 0xA12C8EFFu;
        std::vector<uint8_t> rgba(size_t(s.width) * s.height * 4), yuva(rgba.size());
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = rgba[i + 1] = 191;
            rgba[i + 3] = 255;
        }
        ASSERT_EQ(colourRgbaToYuva(rgba.data(), 4 * s.width, yuva.data(), 4 * s.width, s.width,
                                   s.height, s.matrix),
                  0);
        int wrong = 0;
        uint32_t first = 0;
        for (size_t i = 0; i < yuva.size(); i += 4) {
            const uint32_t word = uint32_t(yuva[i + 3]) << 24 | uint32_t(yuva[i + 2]) << 16 |
                                  uint32_t(yuva[i + 1]) << 8 | yuva[i];
            if (i == 0)
                first = word;
            wrong += word != want;
        }
        EXPECT_EQ(wrong, 0) << s.width << "x" << s.height << " BT." << s.matrix << ": first pixel "
                            << std::hex << first;
        // The one-colour conversion (a picture of its own size) after it.
        EXPECT_EQ(colourRgbToYuva(0xBFBF00FFu, s.matrix), want) << "BT." << s.matrix;
    }
}
