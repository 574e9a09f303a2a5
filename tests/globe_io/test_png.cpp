// The globe's map reader: conversion numbers on fixtures, what it accepts
// and refuses, the public PNG suite and damaged files, the aspect rules and
// the map paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include "../common/colourref.h"
#include "fixtures.h"
#include "vlmglobe/png.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"

namespace fs = std::filesystem;
using fixtures::PngSpec;
using fixtures::TempDir;

namespace {

struct ImageDeleter {
    void operator()(OpImage *image) const { opFreeImage(image); }
};
using ImagePtr = std::unique_ptr<OpImage, ImageDeleter>;

ImagePtr load(const std::string &path) {
    return ImagePtr(loadMapPicture(path.c_str()));
}

const uint8_t *pixelAt(const OpImage &image, int x, int y) {
    return image.planes[0] + size_t(y) * image.bytesPerRow + 4 * size_t(x);
}

// The conversion the reader promises, written out once more for the tests:
// A, V, U, Y bytes limited to the host's ranges.
// A, V, U, Y bytes of the standard (BT.601 at the host's default output
// format) limited-range colour of RGBA.
std::array<uint8_t, 4> expectedPixel(int r, int g, int b, int a) {
    const auto c = colourref::yuv(r, g, b);
    return {uint8_t(a), uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])};
}

// Whether a converted pixel is the expected one: alpha exactly, Y, U and V
// within a level (rounding).
bool nearPixel(const uint8_t *got, const std::array<uint8_t, 4> &want) {
    if (got[0] != want[0])
        return false;
    for (int i = 1; i < 4; ++i)
        if (std::abs(int(got[i]) - int(want[i])) > 1)
            return false;
    return true;
}

// The file's 8-bit RGB or RGBA samples as RGBA, exactly as stored.
bool decodeUntransformed(const fs::path &path, std::vector<uint8_t> &rgba, uint32_t &width,
                         uint32_t &height) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        const int channels = png_get_channels(png, info);
        png_bytepp rows = png_get_rows(png, info);
        rgba.assign(size_t(width) * height * 4, 255);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    rgba[(size_t(y) * width + x) * 4 + c] = rows[y][x * channels + c];
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

fs::path sharedData() {
    return fs::path(VLM_SHARED_DATA) / "png";
}

class MapReader : public ::testing::Test {
  protected:
    void SetUp() override {
        vlmhostLogSetEcho(0);
        vlmhostLogClear();
    }
    void TearDown() override { vlmhostLogSetEcho(1); }
    TempDir dir;
};

} // namespace

TEST_F(MapReader, RgbConvertsToVideoYuvWithTheHostRanges) {
    // Red and black from the worked example, then white.
    PngSpec shape;
    shape.width = 3;
    shape.rows = {255, 0, 0, 0, 0, 0, 255, 255, 255};
    ASSERT_TRUE(fixtures::writePng(dir.file("rgb.png"), shape));
    ImagePtr image = load(dir.file("rgb.png"));
    ASSERT_TRUE(image);
    uint8_t range[6];
    ASSERT_EQ(opGetPixelRange(range, 0), 0);

    EXPECT_EQ(image->format, OPIMAGE_YUVA);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ(image->bytesPerRow, 12);
    EXPECT_EQ(image->fieldInfo[0], 0);
    EXPECT_EQ(image->fieldInfo[1], 0);
    EXPECT_EQ(image->fieldInfo[2], 3);
    EXPECT_EQ(image->fieldInfo[3], 1);
    EXPECT_EQ(image->aspect, opGetPixelAspect(6));

    // The standard matrix of the output format (BT.601 here, limited
    // range): red is Y 81, Cb 90, Cr 240.
    const uint8_t *red = pixelAt(*image, 0, 0);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 240);
    EXPECT_EQ(red[2], 90);
    EXPECT_EQ(red[3], 81);
    // Black: Y 16, U = V = 128, within the host's range.
    const uint8_t *black = pixelAt(*image, 1, 0);
    EXPECT_EQ(black[0], 255);
    EXPECT_EQ(black[1], 128);
    EXPECT_EQ(black[2], 128);
    EXPECT_EQ(black[3], range[0]);
    // White: Y 235, U = V = 128.
    const uint8_t *white = pixelAt(*image, 2, 0);
    EXPECT_EQ(white[1], 128);
    EXPECT_EQ(white[2], 128);
    EXPECT_EQ(white[3], range[1]);
}

TEST_F(MapReader, RgbaKeepsAlphaAndOffsets) {
    PngSpec shape;
    shape.width = 2;
    shape.height = 2;
    shape.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    shape.rows = {10, 200, 30, 0x40, 90, 90, 90, 0xC8, 0, 0, 255, 0, 255, 255, 0, 255};
    shape.offsets = true;
    shape.xOffset = -7;
    shape.yOffset = 12;
    ASSERT_TRUE(fixtures::writePng(dir.file("rgba.png"), shape));
    ImagePtr image = load(dir.file("rgba.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->xOffset, -7);
    EXPECT_EQ(image->yOffset, 12);
    for (int i = 0; i < 4; ++i) {
        const uint8_t *in = &shape.rows[4 * i];
        auto want = expectedPixel(in[0], in[1], in[2], in[3]);
        const uint8_t *got = pixelAt(*image, i % 2, i / 2);
        EXPECT_TRUE(nearPixel(got, want))
            << "pixel " << i << ": " << int(got[0]) << " " << int(got[1]) << " " << int(got[2])
            << " " << int(got[3]) << ", expected " << int(want[0]) << " " << int(want[1]) << " "
            << int(want[2]) << " " << int(want[3]);
    }
}

TEST_F(MapReader, HandsBackAnRgbPicturesOwnBytes) {
    // Two rows of two pixels: the bytes come back row by row as the file
    // holds them, beside the converted image.
    PngSpec shape;
    shape.width = 2;
    shape.height = 2;
    shape.rows = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    ASSERT_TRUE(fixtures::writePng(dir.file("rgb.png"), shape));
    std::vector<uint8_t> rgb = {1, 2, 3};
    ImagePtr image(loadMapPicture(dir.file("rgb.png").c_str(), &rgb));
    ASSERT_TRUE(image);
    EXPECT_EQ(rgb, shape.rows);
    EXPECT_TRUE(nearPixel(pixelAt(*image, 1, 1), expectedPixel(100, 110, 120, 255)));

    // An RGBA picture and a file that cannot be read leave none.
    shape.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    shape.rows = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
    ASSERT_TRUE(fixtures::writePng(dir.file("rgba.png"), shape));
    image.reset(loadMapPicture(dir.file("rgba.png").c_str(), &rgb));
    ASSERT_TRUE(image);
    EXPECT_TRUE(rgb.empty());
    rgb = {1, 2, 3};
    image.reset(loadMapPicture(dir.file("missing.png").c_str(), &rgb));
    EXPECT_FALSE(image);
    EXPECT_TRUE(rgb.empty());
}

TEST_F(MapReader, RefusesWhatItCannotRead) {
    struct Case {
        const char *name;
        PngSpec shape;
    };
    auto make = [](int type, int depth, bool interlaced, uint32_t w = 4, uint32_t h = 4) {
        PngSpec s;
        s.width = w;
        s.height = h;
        s.colourType = type;
        s.bitDepth = depth;
        s.interlaced = interlaced;
        int channels = type == PNG_COLOR_TYPE_RGB          ? 3
                       : type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                           : 1;
        s.rows.assign(size_t(w) * h * channels * depth / 8 + h * 8, 1);
        return s;
    };
    const Case cases[] = {
        {"palette.png", make(PNG_COLOR_TYPE_PALETTE, 8, false)},
        {"grey.png", make(PNG_COLOR_TYPE_GRAY, 8, false)},
        {"grey_alpha.png", make(PNG_COLOR_TYPE_GRAY_ALPHA, 8, false)},
        {"rgb16.png", make(PNG_COLOR_TYPE_RGB, 16, false)},
        {"rgba16.png", make(PNG_COLOR_TYPE_RGB_ALPHA, 16, false)},
        {"interlaced.png", make(PNG_COLOR_TYPE_RGB, 8, true)},
        {"wide.png", make(PNG_COLOR_TYPE_RGB, 8, false, 70000, 1)},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(fixtures::writePng(dir.file(c.name), c.shape)) << c.name;
        vlmhostLogClear();
        EXPECT_FALSE(load(dir.file(c.name))) << c.name;
        EXPECT_GE(fixtures::logEntriesFrom("src\\png"), 1) << c.name;
    }

    // Only "png" and "PNG" name a map; a good picture under another name
    // is refused.
    PngSpec good;
    good.rows = {1, 2, 3};
    ASSERT_TRUE(fixtures::writePng(dir.file("good.png"), good));
    ASSERT_TRUE(load(dir.file("good.png")));
    for (const char *name : {"good.Png", "good.jpg", "good"}) {
        fs::copy_file(dir.file("good.png"), dir.file(name));
        EXPECT_FALSE(load(dir.file(name))) << name;
    }
    fs::copy_file(dir.file("good.png"), dir.file("good.PNG"));
    EXPECT_TRUE(load(dir.file("good.PNG")));
    EXPECT_FALSE(load(dir.file("missing.png")));
    EXPECT_FALSE(loadMapPicture(nullptr));

    // Rows cut off after the header: the long jump frees everything.
    PngSpec big;
    big.width = 64;
    big.height = 64;
    big.rows.resize(64 * 64 * 3);
    for (size_t i = 0; i < big.rows.size(); ++i)
        big.rows[i] = uint8_t(i * 7919 % 251);
    ASSERT_TRUE(fixtures::writePng(dir.file("cut.png"), big));
    fs::resize_file(dir.file("cut.png"), fs::file_size(dir.file("cut.png")) / 2);
    EXPECT_FALSE(load(dir.file("cut.png")));
}

TEST_F(MapReader, RefusesOversizedPicturesBeforeAllocating) {
    // 65535 x 65535 x 4 does not fit 32 bits and is far beyond what a map
    // may take; the header alone is enough to refuse it. Under the address
    // sanitizer an attempt to allocate it would end the test.
    const std::pair<uint32_t, uint32_t> sizes[] = {
        {65535, 65535}, {32768, 32768}, {65535, 4097}, {0x7FFFFFFF, 1}, {70000, 70000}};
    for (auto [w, h] : sizes) {
        fixtures::writeBareHeader(dir.file("huge.png"), w, h);
        vlmhostLogClear();
        EXPECT_FALSE(load(dir.file("huge.png"))) << w << " x " << h;
        EXPECT_GE(fixtures::logEntriesFrom("src\\png"), 1);
    }
}

TEST_F(MapReader, PngSuiteAcceptsExactlyEightBitRgbAndRgba) {
    const fs::path suite = sharedData() / "suite";
    if (!fs::is_directory(suite))
        GTEST_SKIP() << "PNG suite not found at " << suite << " (../shared/data absent)";
    int accepted = 0, refused = 0;
    for (const auto &entry : fs::directory_iterator(suite)) {
        if (entry.path().extension() != ".png")
            continue;
        // What the file is, from its IHDR bytes.
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> head(29);
        in.read(reinterpret_cast<char *>(head.data()), 29);
        ASSERT_EQ(in.gcount(), 29) << entry.path();
        const int depth = head[24], type = head[25], interlace = head[28];
        const bool readable = depth == 8 && (type == 2 || type == 6) && interlace == 0;

        ImagePtr image = load(entry.path().string());
        EXPECT_EQ(bool(image), readable) << entry.path().filename();
        if (!image) {
            ++refused;
            continue;
        }
        ++accepted;
        // Every pixel against libpng's own decoding, without any transform,
        // and the conversion.
        std::vector<uint8_t> rgba;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(decodeUntransformed(entry.path(), rgba, width, height));
        ASSERT_EQ(image->width, width);
        ASSERT_EQ(image->height, height);
        int wrong = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t *in = &rgba[(y * width + x) * 4];
                auto want = expectedPixel(in[0], in[1], in[2], in[3]);
                if (!nearPixel(pixelAt(*image, int(x), int(y)), want))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << entry.path().filename();
    }
    EXPECT_GE(accepted, 2); // at least basn2c08 and basn6a08
    EXPECT_GT(refused, 10);
}

TEST_F(MapReader, PngSuiteBasicPixels) {
    const fs::path rgb = sharedData() / "suite" / "basn2c08.png";
    if (!fs::exists(rgb))
        GTEST_SKIP() << "PNG suite not found at " << rgb.parent_path()
                     << " (../shared/data absent)";
    ImagePtr image = load(rgb.string());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 32);
    EXPECT_EQ(image->aspect, opGetPixelAspect(6));
    // The picture's first row runs from white (top left) through colour
    // bands; white converts to Y 235, U = V = 128, alpha 255.
    const uint8_t *first = pixelAt(*image, 0, 0);
    EXPECT_EQ(first[0], 255);
    EXPECT_EQ(first[1], 128);
    EXPECT_EQ(first[2], 128);
    EXPECT_EQ(first[3], 235);
}

TEST_F(MapReader, DamagedFilesAreRefusedCleanly) {
    const fs::path crashers = sharedData() / "crashers";
    if (!fs::is_directory(crashers))
        GTEST_SKIP() << "damaged PNGs not found at " << crashers << " (../shared/data absent)";
    int files = 0;
    for (const auto &entry : fs::directory_iterator(crashers)) {
        if (entry.path().extension() != ".png")
            continue;
        ++files;
        vlmhostLogClear();
        EXPECT_FALSE(load(entry.path().string())) << entry.path().filename();
        EXPECT_GE(fixtures::logEntriesFrom("src\\png"), 1) << entry.path().filename();
    }
    EXPECT_GT(files, 0);
}

TEST_F(MapReader, PixelAspectRules) {
    std::ofstream(dir.file("side.asp")) << "1100\n";
    std::ofstream(dir.file("low.asp")) << "300\n";
    std::ofstream(dir.file("text.asp")) << "wide\n";
    struct Case {
        int width, height;
        std::string path;
        int expected;
    };
    const Case cases[] = {
        {100, 100, "/maps/pic_a1250.png", 1250},
        {720, 576, "/maps/pic_a300.png", opGetPixelAspect(1)},
        {720, 576, "/maps/pic_a2001.png", opGetPixelAspect(1)},
        {64, 64, "/maps/my_apps/pic_a500.png", 500}, // every "_a" counts
        {720, 576, dir.file("side.png"), 1100},
        {720, 576, dir.file("low.png"), opGetPixelAspect(1)},
        {1280, 720, dir.file("text.png"), opGetPixelAspect(7)},
        {720, 576, "/maps/pic_16_9.png", opGetPixelAspect(3)},
        {360, 288, "/maps/pic_169.png", opGetPixelAspect(3)},
        {720, 576, "/maps/pic_169x.png", opGetPixelAspect(1)},
        {1280, 720, "/maps/p.png", opGetPixelAspect(7)},
        {1440, 1080, "/maps/p.png", opGetPixelAspect(8)},
        {1920, 1080, "/maps/p.png", opGetPixelAspect(9)},
        {1024, 512, "/maps/p.png", opGetPixelAspect(6)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pixelAspectFor(c.width, c.height, c.path.c_str()), c.expected) << c.path;
    // Without a path a standard-definition size follows the host's output
    // (4:3 unless its main information says 16:9).
    EXPECT_EQ(pixelAspectFor(720, 576, nullptr), opGetPixelAspect(1));
    EXPECT_EQ(pixelAspectFor(2048, 1024, nullptr), opGetPixelAspect(6));

    // A map picture takes the side file's value.
    PngSpec shape;
    shape.width = 2;
    shape.rows = {0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(fixtures::writePng(dir.file("side.png"), shape));
    ImagePtr image = load(dir.file("side.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->aspect, 1100);
}

TEST_F(MapReader, MapPathsUnderKvhome) {
    const char *saved = std::getenv("KVHOME");
    std::string keep = saved ? saved : "";
    char buffer[kMapPathSize];

    setenv("KVHOME", "/opt/kv", 1);
    ASSERT_EQ(mapPicturePath(buffer, sizeof buffer, 0, 0), 0);
    EXPECT_STREQ(buffer, "/opt/kv/programs/voluma/globeimages/world.png");
    ASSERT_EQ(mapPicturePath(buffer, sizeof buffer, 3, 1), 0);
    EXPECT_STREQ(buffer, "/opt/kv/programs/voluma/globeimages/world_big_borders_cities.png");
    for (int style : {4, 9, -1}) {
        ASSERT_EQ(mapPicturePath(buffer, sizeof buffer, style, 0), 0);
        EXPECT_STREQ(buffer, "/opt/kv/programs/voluma/globeimages/world_more_cities.png");
    }

    // A home too long for the buffer, and no home at all: logged failures,
    // an empty path, nothing written past the buffer.
    std::vector<char> guarded(kMapPathSize + 16, 'G');
    setenv("KVHOME", std::string(kMapPathSize, 'h').c_str(), 1);
    vlmhostLogClear();
    EXPECT_EQ(mapPicturePath(guarded.data(), kMapPathSize, 1, 1), -1);
    EXPECT_EQ(guarded[0], '\0');
    EXPECT_EQ(std::string(guarded.begin() + kMapPathSize, guarded.end()), std::string(16, 'G'));
    EXPECT_GE(fixtures::logEntriesFrom("src\\vlmglobe"), 1);

    unsetenv("KVHOME");
    vlmhostLogClear();
    EXPECT_EQ(mapPicturePath(buffer, sizeof buffer, 0, 0), -1);
    EXPECT_STREQ(buffer, "");
    EXPECT_GE(fixtures::logEntriesFrom("src\\vlmglobe"), 1);

    if (saved)
        setenv("KVHOME", keep.c_str(), 1);
}
