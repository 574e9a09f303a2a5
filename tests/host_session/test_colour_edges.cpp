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

// The output follows the first input's own matrix (its file is tagged as
// that input), and so do the colours typed for the same render: a BT.709
// file rendered at standard definition.
TEST(ColourEdges, TypedColoursFollowTheFirstInputsMatrix) {
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string dir = makeTempDir("first_matrix");
    const std::string hd = dir + "/hd.mp4";
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1280x720:r=25 -frames:v 4 "
                             "-pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 "
                             "-color_trc bt709 -c:v libx264 '" +
                             hd + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string out = dir + "/out.mp4";
    const RunResult r =
        runVlmrender({"render", "TestTransition", "-i", hd, "-i", "pattern:color=FF0000", "--set",
                      "input=incoming", "--format", "pal", "--length", "2f", "-o", out, "-j", "1"},
                     TEST_KVOPS);
    ASSERT_EQ(r.status, 0) << r.err;
    uint8_t got[3];
    ASSERT_TRUE(decodedCentre(out, 720, 576, got));
    EXPECT_GE(got[0], 252);
    EXPECT_LE(got[1], 3);
    EXPECT_LE(got[2], 3);
}

// A video file of RGB pictures crosses the RGB edge as a still does.
TEST(ColourEdges, RgbVideoInputsTakeTheOutputsMatrix) {
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string dir = makeTempDir("rgb_video");
    const std::string make = "ffmpeg -v error -y -f lavfi -i color=c=0x2050C0:s=1280x720:r=25 "
                             "-frames:v 3 -c:v ffv1 -pix_fmt bgr0 '" +
                             dir + "/rgb.mkv'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const RunResult r =
        runVlmrender({"render", "TestTransition", "-i", dir + "/rgb.mkv", "-i", "pattern:bars",
                      "--format", "720p50", "--length", "2f", "-o", dir + "/f%d.png", "-j", "1"},
                     TEST_KVOPS);
    ASSERT_EQ(r.status, 0) << r.err;
    Picture out;
    ASSERT_TRUE(readPng(dir + "/f1.png", &out));
    const uint8_t *px = out.at(640, 360);
    EXPECT_NEAR(px[0], 0x20, 2);
    EXPECT_NEAR(px[1], 0x50, 2);
    EXPECT_NEAR(px[2], 0xC0, 2);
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

bool haveEffect(const char *name) {
    return std::filesystem::exists(std::string(REAL_KVOPS) + "/" + name + ".so") &&
           std::filesystem::exists(std::string(REAL_KVOPS) + "/transition/ks3dlib.so");
}

std::string readText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pixels of a picture that are plainly red, and plainly green.
void countHues(const Picture &p, int *red, int *green) {
    *red = *green = 0;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
        const int r = p.rgb[i], g = p.rgb[i + 1], b = p.rgb[i + 2];
        *red += r > 150 && g < 70 && b < 70;
        *green += g > 150 && r < 90 && b < 90;
    }
}

// A colour typed as #RRGGBB is that colour in the picture, in describe and
// in saved settings.
TEST(ColourSettings, TypedRgbIsTheColourShown) {
    if (!haveEffect("VLMText"))
        GTEST_SKIP() << "VLMText or the renderer is not built in " << REAL_KVOPS;
    const std::string dir = makeTempDir("typed_front");
    const RunResult r = runVlmrender(
        {"render", "VLMText", "-i", "pattern:color=202020", "--set", "frontColour=#FF0000", "--set",
         "sideColour=#FF0000", "--length", "20f", "--positions", "18:20", "-o", dir + "/t%d.png",
         "--save-settings", dir + "/s.json", "-j", "1"},
        REAL_KVOPS);
    ASSERT_EQ(r.status, 0) << r.err;
    Picture title;
    ASSERT_TRUE(readPng(dir + "/t1.png", &title));
    int red = 0, green = 0;
    countHues(title, &red, &green);
    EXPECT_GT(red, 2000); // the letters
    EXPECT_EQ(green, 0);
    const std::string saved = readText(dir + "/s.json");
    EXPECT_NE(saved.find("\"frontColour\": \"#FF0000\""), std::string::npos) << saved;
    const RunResult d = runVlmrender({"describe", "VLMText"}, REAL_KVOPS);
    EXPECT_NE(d.out.find("sideColour         colour #RRGGBB or #RRGGBBAA; default #FFFFFF"),
              std::string::npos)
        << d.out;
}

// The text value of "name" in a settings file's text.
std::string valueOf(const std::string &json, const std::string &name) {
    const std::string key = "\"" + name + "\": \"";
    const size_t at = json.find(key);
    if (at == std::string::npos)
        return "";
    const size_t start = at + key.size();
    return json.substr(start, json.find('"', start) - start);
}

// Whether "#RRGGBB[AA]" text is within two levels a channel of the wanted one.
bool nearColourText(const std::string &got, const std::string &want) {
    if (got.size() != want.size() || got[0] != '#')
        return false;
    for (size_t i = 1; i + 1 < got.size(); i += 2)
        if (std::abs(int(std::strtoul(got.substr(i, 2).c_str(), nullptr, 16)) -
                     int(std::strtoul(want.substr(i, 2).c_str(), nullptr, 16))) > 2)
            return false;
    return true;
}

// Settings files written before colours were typed as RGB held every
// colour as its stored word, "0x...": they load with that meaning, and a
// word that no RGB gives back is written back as it was.
TEST(ColourSettings, OldSettingsFilesKeepTheirColours) {
    if (!haveEffect("VLMText"))
        GTEST_SKIP() << "VLMText or the renderer is not built in " << REAL_KVOPS;
    const std::string dir = makeTempDir("old_settings");
    struct Case {
        const char *stored, *saved;
    };
    const Case cases[] = {
        {"0x515AF0FF", "#FF0000"},    // BT.601 red, as the word
        {"0x3180DDFF", "0x3180DDFF"}, // a video colour outside RGB: kept
        {"#2050C0", "#2050C0"},       // the new form
        {"#2050C080", "#2050C080"},   // with alpha
    };
    for (const Case &c : cases) {
        {
            std::ofstream old(dir + "/old.json");
            old << "{\"effect\": \"VLMText\", \"settings\": {\"frontColour\": \"" << c.stored
                << "\", \"sideColour\": \"0xEB8080FF\"}}\n";
        }
        const RunResult r =
            runVlmrender({"render", "VLMText", "-i", "pattern:color=202020", "--settings",
                          dir + "/old.json", "--length", "2f", "-o", dir + "/t%d.png",
                          "--save-settings", dir + "/new.json", "-j", "1", "-y"},
                         REAL_KVOPS);
        ASSERT_EQ(r.status, 0) << c.stored << ": " << r.err;
        const std::string saved = readText(dir + "/new.json");
        const std::string front = valueOf(saved, "frontColour");
        if (c.saved[0] == '#')
            EXPECT_TRUE(nearColourText(front, c.saved)) << c.stored << ": " << saved;
        else
            EXPECT_EQ(front, c.saved) << saved;
        EXPECT_EQ(valueOf(saved, "sideColour"), "#FFFFFF") << saved;
    }
}

} // namespace
