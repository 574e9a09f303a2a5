// Colours at the edges of a render: what comes in as RGB (pictures, typed
// colours) goes out as that RGB (PNG frames, video files as a player decodes
// them), through the standard matrix of the output format.
#include "../common/colourref.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel
    const uint8_t *at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

bool writePng(const std::string &path, const Picture &p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = p.width;
    image.height = p.height;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, p.rgb.data(), 0, nullptr) != 0;
}

bool readPng(const std::string &path, Picture *p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    p->width = int(image.width);
    p->height = int(image.height);
    p->rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, p->rgb.data(), 0, nullptr) != 0;
}

// A test card: 8 x 8 blocks of colours from dark to fully saturated, with
// noise in the luma of every pixel (the same amount added to R, G and B
// changes Y alone), and 1-pixel lines over the grey blocks. Chroma is whole
// over every 8 x 8 block, so the half-resolution chroma of fields keeps it.
Picture testCard(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgb.resize(size_t(width) * height * 3);
    static const uint8_t kColours[][3] = {{255, 0, 0},     {0, 255, 0},     {0, 0, 255},
                                          {255, 255, 0},   {0, 255, 255},   {255, 0, 255},
                                          {224, 172, 140}, {32, 80, 192},   {16, 16, 16},
                                          {235, 235, 235}, {128, 128, 128}, {191, 0, 0}};
    std::srand(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *px = &p.rgb[(size_t(y) * width + x) * 3];
            const int block = (y / 8) * (width / 8) + x / 8;
            const uint8_t *c = kColours[block % 12];
            if (c[0] == c[1] && c[1] == c[2] && (x % 3 == 0 || y % 5 == 0)) {
                px[0] = px[1] = px[2] = (x + y) % 2 ? 230 : 30; // lines over the greys
                continue;
            }
            const bool saturated = block % 24 < 12;
            const int noise = saturated ? 0 : std::rand() % 61 - 30;
            for (int k = 0; k < 3; ++k) {
                // Off the saturated blocks: the colour within 40 ... 215, then noise.
                const int base = saturated ? c[k] : 40 + c[k] * 175 / 255;
                px[k] = uint8_t(std::clamp(base + noise, 0, 255));
            }
        }
    return p;
}

int worstDifference(const Picture &a, const Picture &b) {
    int worst = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    return worst;
}

struct Format {
    const char *name;
    int width, height;
    bool hd;
};
const Format kFormats[] = {{"pal", 720, 576, false}, {"720p50", 1280, 720, true}};

// A picture in, the pass-through effect (an effect at rest), PNG frames out.
TEST(ColourEdges, PngThroughAnEffectAtRestComesBackWithinTwoLevels) {
    for (const Format &f : kFormats) {
        const std::string dir = makeTempDir(std::string("card_") + f.name);
        const Picture card = testCard(f.width, f.height);
        ASSERT_TRUE(writePng(dir + "/card.png", card));
        const RunResult r =
            runVlmrender({"render", "TestTransition", "-i", dir + "/card.png", "-i", "pattern:bars",
                          "--format", f.name, "--length", "2f", "-o", dir + "/f%d.png", "-j", "1"},
                         TEST_KVOPS);
        ASSERT_EQ(r.status, 0) << r.err;
        Picture out;
        ASSERT_TRUE(readPng(dir + "/f1.png", &out)) << f.name;
        ASSERT_EQ(out.width, f.width);
        ASSERT_EQ(out.height, f.height);
        EXPECT_LE(worstDifference(out, card), 2) << f.name;
        // The saturated red block in the corner is red, not a video red.
        EXPECT_GE(out.at(3, 3)[0], 253) << f.name;
        EXPECT_LE(out.at(3, 3)[1], 2) << f.name;
    }
}

// The first frame of a video decoded by ffmpeg to RGB: the centre pixel.
bool decodedCentre(const std::string &video, int width, int height, uint8_t rgb[3]) {
    const std::string raw = video + ".rgb";
    const std::string command = "ffmpeg -v error -y -i '" + video +
                                "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw + "'";
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes(size_t(width) * height * 3);
    if (!in.read(bytes.data(), std::streamsize(bytes.size())))
        return false;
    std::memcpy(rgb, &bytes[(size_t(height / 2) * width + width / 2) * 3], 3);
    return true;
}

// A typed colour (pattern:color) goes into a video file; a player decodes
// it as the colour typed, at standard and at high definition.
TEST(ColourEdges, TypedColourComesOutOfAVideoFileAsTyped) {
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const char *const colours[] = {"E0AC8C", "FF0000"};
    for (const Format &f : kFormats)
        for (const char *hex : colours) {
            const std::string dir = makeTempDir(std::string("typed_") + f.name + hex);
            for (const char *ext : {".mp4"}) {
                const std::string video = dir + "/v" + ext;
                const RunResult r = runVlmrender(
                    {"render", "TestTransition", "-i", std::string("pattern:color=") + hex, "-i",
                     "pattern:bars", "--format", f.name, "--length", "2f", "-o", video, "-j", "1"},
                    TEST_KVOPS);
                ASSERT_EQ(r.status, 0) << r.err;
                uint8_t got[3];
                ASSERT_TRUE(decodedCentre(video, f.width, f.height, got)) << video;
                const unsigned long want = std::strtoul(hex, nullptr, 16);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], int(want >> (16 - 8 * k) & 0xFF), 3)
                        << f.name << " " << hex << ext << " channel " << k;
            }
        }
}

// A Y4M of two frames of one Y'CbCr colour.
void writeFlatY4M(const std::string &path, int width, int height, const std::array<int, 3> &yuv) {
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W" << width << " H" << height << " F25:1 Ip A1:1 C420jpeg\n";
    const std::string y(size_t(width) * height, char(yuv[0]));
    const std::string u(size_t(width / 2) * (height / 2), char(yuv[1]));
    const std::string v(size_t(width / 2) * (height / 2), char(yuv[2]));
    for (int frame = 0; frame < 2; ++frame)
        out << "FRAME\n" << y << u << v;
}

// Known video words go out as a PNG of their standard RGB: BT.601's red is
// 81, 90, 240, BT.709's 63, 102, 240.
TEST(ColourEdges, VideoWordsGiveTheirStandardRgbInPng) {
    struct Case {
        Format format;
        int rgb[3];
    };
    const Case cases[] = {{kFormats[0], {255, 0, 0}},     {kFormats[1], {255, 0, 0}},
                          {kFormats[0], {224, 172, 140}}, {kFormats[1], {32, 80, 192}},
                          {kFormats[0], {0, 0, 0}},       {kFormats[1], {255, 255, 255}}};
    for (const Case &c : cases) {
        const Format &f = c.format;
        const auto yuv = colourref::yuv(c.rgb[0], c.rgb[1], c.rgb[2], f.hd);
        const std::string dir = makeTempDir(std::string("words_") + f.name);
        writeFlatY4M(dir + "/in.y4m", f.width, f.height, yuv);
        const RunResult r =
            runVlmrender({"render", "TestTransition", "-i", dir + "/in.y4m", "-i", "pattern:bars",
                          "--format", f.name, "--length", "2f", "-o", dir + "/f%d.png", "-j", "1"},
                         TEST_KVOPS);
        ASSERT_EQ(r.status, 0) << r.err;
        Picture out;
        ASSERT_TRUE(readPng(dir + "/f1.png", &out));
        const uint8_t *px = out.at(f.width / 2, f.height / 2);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(px[k], c.rgb[k], 1) << f.name << " channel " << k << " of " << c.rgb[0]
                                            << "," << c.rgb[1] << "," << c.rgb[2];
    }
}

} // namespace
