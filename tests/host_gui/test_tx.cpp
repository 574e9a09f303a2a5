// The image library: preference records and the pictures they give.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "../common/colourref.h"
#include "gui_test_util.h"
#include "vlmhost/guiscript.h"
#include "vlmhost/hostgfx.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/hosttx.h"

namespace {

// Checks how preference records and picture files become images, and how the scripted requester
// changes a record. A test makes a 112-byte record or a file, has the library build an OpImage,
// compares its pixels and frees it. Pixels are compared as 32-bit words holding Y, Cb, Cr and
// alpha from the high byte down, so opaque red 0x515AF0FF is 81, 90, 240 and 255. Rows are found
// through bytesPerRow, not the width. The fixture resets the script around each test and removes
// the files afterwards.
uint32_t word(const OpImage *im, int x, int y) {
    uint32_t w;
    std::memcpy(&w, im->planes[0] + static_cast<ptrdiff_t>(y) * im->bytesPerRow + 4 * x, 4);
    return w;
}

bool allWords(const OpImage *im, uint32_t expected) {
    for (int y = 0; y < im->height; ++y)
        for (int x = 0; x < im->width; ++x)
            if (word(im, x, y) != expected)
                return false;
    return true;
}

// The record the text effects store as their default picture.
std::vector<uint8_t> textEffectDefault(uint32_t colour) {
    std::vector<uint8_t> p(112, 0);
    // Four bytes take the closing zero of the tag along, and the words that follow fill bytes 4 to
    // 15, with the colour at byte 8.
    std::memcpy(p.data(), "XTp", 4);
    uint32_t words[3] = {0x00FF0000u, colour, 1u};
    std::memcpy(p.data() + 4, words, sizeof words);
    // The 20 bytes are the path without its closing zero; the zeros the record was filled with end
    // the string.
    std::memcpy(p.data() + 48, "/imagepool/grey/sys/", 20);
    return p;
}

class TxTest : public ::testing::Test {
  protected:
    void SetUp() override { guiScriptReset(); }
    void TearDown() override {
        guiScriptReset();
        // TearDown also runs when an ASSERT has left the test early, so the files go then too.
        // Removing a name that was never created only returns an error.
        for (const std::string &f : files)
            std::remove(f.c_str());
    }
    std::string file(const std::string &name) {
        files.push_back(guitest::tempPath(name));
        return files.back();
    }
    std::vector<std::string> files;
};

TEST_F(TxTest, RecordsGiveTheirPictures) {
    struct Case {
        const char *what;
        std::vector<uint8_t> prefs;
        uint32_t expected;
    } cases[] = {
        {"text caps default (red)", textEffectDefault(0x3180DDFF), 0x3180DDFF},
        {"text sides default (white)", textEffectDefault(0xEB8080FF), 0xEB8080FF},
        {"all zero: new settings", std::vector<uint8_t>(112, 0), TX_DEFAULT_COLOUR},
    };
    for (const Case &c : cases) {
        OpImage *im = txGetOpImage(c.prefs.data(), 1, 0);
        ASSERT_NE(im, nullptr) << c.what;
        EXPECT_EQ(im->format, OPIMAGE_YUVA) << c.what;
        EXPECT_EQ(im->width, TX_SOLID_WIDTH) << c.what;
        EXPECT_EQ(im->height, TX_SOLID_HEIGHT) << c.what;
        EXPECT_TRUE(allWords(im, c.expected)) << c.what;
        opFreeImage(im);
    }
    // The default picture is a neutral dark grey.
    EXPECT_EQ(TX_DEFAULT_COLOUR & 0x00FFFF00u, 0x00808000u);
    EXPECT_LT(TX_DEFAULT_COLOUR >> 24, 0x60u);
    // Planar on request.
    OpImage *planar = txGetOpImage(textEffectDefault(0x3180DDFF).data(), 7, 0);
    ASSERT_NE(planar, nullptr);
    EXPECT_EQ(planar->format, OPIMAGE_YUV420);
    // The planes take the bytes of the word in turn: 0x3180DDFF gives Y 0x31, Cb 0x80 and Cr 0xDD.
    EXPECT_EQ(planar->planes[0][0], 0x31);
    EXPECT_EQ(planar->planes[1][0], 0x80);
    EXPECT_EQ(planar->planes[2][0], 0xDD);
    opFreeImage(planar);
}

TEST_F(TxTest, PathRecordLoadsPngAndJpeg) {
    const std::string png = file("pic.png");
    // red, white / black half transparent, green
    std::vector<uint8_t> rgba = {255, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 128, 0, 255, 0, 255};
    ASSERT_TRUE(guitest::writeRgbaPng(png, 2, 2, rgba));
    uint8_t prefs[112];
    ASSERT_EQ(txPrefsSetFile(prefs, png.c_str()), 0);
    char back[200];
    ASSERT_EQ(txPrefsGetPath(prefs, back, sizeof back), 0);
    EXPECT_EQ(std::string(back), png);
    OpImage *im = txGetOpImage(prefs, 1, 0);
    ASSERT_NE(im, nullptr);
    ASSERT_EQ(im->width, 2);
    ASSERT_EQ(im->height, 2);
    // The standard matrix (BT.601 at the default format), limited range.
    EXPECT_EQ(word(im, 0, 0), 0x515AF0FFu);
    EXPECT_EQ(word(im, 1, 0), 0xEB8080FFu);
    // Black is Y 16 in limited range, hence 0x10, and the last byte is the PNG's alpha of 128.
    EXPECT_EQ(word(im, 0, 1), 0x10808080u); // alpha kept
    EXPECT_LE(colourref::wordDistance(word(im, 1, 1), colourref::word(0, 255, 0)), 1);
    EXPECT_EQ(im->fieldInfo[2], 2);
    EXPECT_EQ(im->fieldInfo[3], 2);
    opFreeImage(im);

    // A flat grey JPEG.
    const std::string jpg = file("pic.jpg");
    {
        FILE *f = std::fopen(jpg.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, f);
        c.image_width = 16;
        c.image_height = 8;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // Reads in_color_space, so it comes after the input fields, and before the quality, which
        // it would reset.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 95, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<uint8_t> row(16 * 3, 128);
        // jpeg_write_scanlines advances next_scanline, which ends the loop; one grey row of 48
        // bytes serves all 8 lines.
        while (c.next_scanline < c.image_height) {
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(f);
    }
    im = txGetOpImageFile(jpg.c_str(), 0);
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->width, 16);
    EXPECT_EQ(im->height, 8);
    const int y = static_cast<int>(word(im, 5, 5) >> 24);
    const int expected = colourref::yuv(128, 128, 128)[0];
    // JPEG is lossy, so Y may be 2 off its reference; grey 128 is about 16 + 128 * 219 / 255 =
    // 126.
    EXPECT_NEAR(y, expected, 2);
    EXPECT_EQ(word(im, 5, 5) & 0xFF, 0xFFu);
    opFreeImage(im);
}

TEST_F(TxTest, UnreadableFilesGiveNull) {
    const std::string bad = file("damaged.png");
    const std::string good = file("good.png");
    ASSERT_TRUE(guitest::writeRgbaPng(good, 8, 8, std::vector<uint8_t>(8 * 8 * 4, 200)));
    {
        std::FILE *in = std::fopen(good.c_str(), "rb");
        std::vector<char> bytes(4096);
        size_t n = std::fread(bytes.data(), 1, bytes.size(), in);
        std::fclose(in);
        std::FILE *out = std::fopen(bad.c_str(), "wb");
        // Half the file keeps the PNG signature, so it still begins like a picture; notes.png
        // below has only the name of one.
        std::fwrite(bytes.data(), 1, n / 2, out); // cut in the middle
        std::fclose(out);
    }
    EXPECT_EQ(txGetOpImageFile(bad.c_str(), 0), nullptr);
    EXPECT_EQ(txGetOpImageFile("/nonexistent/map.png", 0), nullptr);
    EXPECT_EQ(txGetOpImageFile(nullptr, 0), nullptr);
    const std::string text = file("notes.png");
    std::FILE *t = std::fopen(text.c_str(), "wb");
    std::fputs("not a picture", t);
    std::fclose(t);
    EXPECT_EQ(txGetOpImageFile(text.c_str(), 0), nullptr);
    uint8_t prefs[112];
    // The record accepts a path without looking for the file; the missing file shows only when the
    // picture is fetched.
    ASSERT_EQ(txPrefsSetFile(prefs, "/nonexistent/pic.png"), 0);
    EXPECT_EQ(txGetOpImage(prefs, 1, 0), nullptr);
    // Paths that do not fit the record are refused.
    EXPECT_EQ(txPrefsSetFile(prefs, (std::string(70, 'd') + "/x.png").c_str()), -1);
    EXPECT_EQ(txPrefsSetFile(prefs, ("/tmp/" + std::string(40, 'n') + ".png").c_str()), -1);
}

TEST_F(TxTest, RequesterAnswersFromTheScript) {
    const std::string png = file("chosen.png");
    ASSERT_TRUE(guitest::writeRgbaPng(png, 4, 4, std::vector<uint8_t>(4 * 4 * 4, 255)));
    // The path goes into the JSON unescaped, so it must hold no quote or backslash.
    const std::string answers = R"([{"type": "image", "rgb": "FF0000"},
                                    {"type": "image", "path": ")" +
                                png + R"("},
                                    {"type": "image", "path": "/nonexistent.png"},
                                    {"type": "image", "cancel": true}])";
    ASSERT_EQ(guiScriptLoadAnswersText(answers.c_str()), 0);
    std::vector<uint8_t> prefs = textEffectDefault(0x3180DDFF);
    const std::vector<uint8_t> original = prefs;

    auto run = [&prefs]() {
        TxRequest *r = txAllocRequest(0);
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(txSetPrefs(r, prefs.data()), 0);
        EXPECT_EQ(txSetTypes(r, 11), 0);
        int result = txRequest(r, 0);
        // A return of 0 only says that the requester ran. The record is fetched into prefs only
        // when the status is 1, so each run starts from what the last successful run left.
        if (result == 0)
            result = txGetStatus(r) == 1 ? txGetPrefs(r, prefs.data(), 112) : -1;
        txFreeRequest(r);
        return result;
    };
    ASSERT_EQ(run(), 0);
    OpImage *im = txGetOpImage(prefs.data(), 1, 0);
    ASSERT_NE(im, nullptr);
    EXPECT_TRUE(allWords(im, 0x515AF0FFu)); // typed RGB red through BT.601
    opFreeImage(im);

    ASSERT_EQ(run(), 0);
    im = txGetOpImage(prefs.data(), 1, 0);
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->width, 4);
    EXPECT_TRUE(allWords(im, 0xEB8080FFu));
    opFreeImage(im);

    const std::vector<uint8_t> chosen = prefs;
    EXPECT_EQ(run(), -1); // a missing file cannot be chosen
    EXPECT_EQ(run(), -1); // cancelled
    EXPECT_EQ(run(), -1); // nothing scripted: cancelled
    // The three failed runs must leave the record as the picture file set it; the comparison with
    // original guards against runs that never changed it.
    EXPECT_EQ(prefs, chosen);
    EXPECT_NE(prefs, original);

    TxRequest *r = txAllocRequest(0);
    // A buffer of 100 bytes is too small for the 112-byte record and is refused.
    EXPECT_EQ(txGetPrefs(r, prefs.data(), 100), -1);
    txFreeRequest(r);
}

TEST_F(TxTest, PngSuite) {
    const std::filesystem::path suite = std::filesystem::path(VLM_SHARED_DATA) / "png" / "suite";
    const std::filesystem::path crashers =
        std::filesystem::path(VLM_SHARED_DATA) / "png" / "crashers";
    if (!std::filesystem::is_directory(suite) || !std::filesystem::is_directory(crashers))
        GTEST_SKIP() << "the PNG suite is not in " << VLM_SHARED_DATA << "/png";
    int read = 0;
    for (const auto &entry : std::filesystem::directory_iterator(suite)) {
        const std::string name = entry.path().filename().string();
        // In this suite, names beginning with x mark files that are corrupt on purpose, so they
        // are not expected to decode.
        if (entry.path().extension() != ".png" || name[0] == 'x')
            continue;
        OpImage *im = txGetOpImageFile(entry.path().c_str(), 0);
        EXPECT_NE(im, nullptr) << name;
        if (im) {
            EXPECT_EQ(im->format, OPIMAGE_YUVA);
        }
        // A failed read gets here with null, since EXPECT lets the loop go on; opFreeImage has to
        // take null, here and for the crashers.
        opFreeImage(im);
        ++read;
    }
    // Without this, an empty suite folder would pass with no file read.
    EXPECT_GT(read, 20);
    for (const auto &entry : std::filesystem::directory_iterator(crashers)) {
        OpImage *im = txGetOpImageFile(entry.path().c_str(), 0); // must not crash
        opFreeImage(im);
    }
}

} // namespace
