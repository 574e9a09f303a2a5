// Pictures that must fail cleanly: damaged JPEG files (libjpeg leaves
// through longjmp; ASan shows what such a path leaks) and a FIFO that no
// program writes into.
#include "gui_test_util.h"

#include "vlmhost/hostgui.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/hosttx.h"
#include "vlmhost/logger.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A 64 x 48 JPEG of noise (many coefficients, so a cut or a flipped byte
// lands in entropy-coded data).
std::string noiseJpeg() {
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = 64;
    c.image_height = 48;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(64 * 3);
    uint32_t seed = 12345;
    while (c.next_scanline < c.image_height) {
        for (uint8_t &v : row)
            v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<char *>(mem), size);
    std::free(mem);
    return bytes;
}

std::string loggedErrors() {
    std::string out;
    for (int i = 0; i < vlmhostLogCount(); ++i) {
        VlmLogEntry e;
        if (vlmhostLogEntry(i, &e) == 0 && e.level == LOG_LEVEL_ERROR && e.text)
            out += std::string(e.text) + "\n";
    }
    return out;
}

void writeBytes(const std::string &path, const std::string &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(TxInputs, DamagedJpegFilesFailWithTheirNameAndTheReason) {
    const std::string good = noiseJpeg();
    const size_t scan = good.find("\xFF\xDA"); // start of the entropy-coded data
    ASSERT_NE(scan, std::string::npos);
    std::string badMarker = good;
    badMarker[scan + 40] = '\xFF'; // a marker in the middle of the data
    badMarker[scan + 41] = '\xC4';
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"header cut", good.substr(0, scan / 2)},
        {"data cut", good.substr(0, scan + 60)},
        {"stray marker", badMarker},
        {"no frame header", std::string("\xFF\xD8\xFF\xD9", 4)},
    };
    const std::string path = guitest::tempPath("damaged.jpg");
    writeBytes(path, good);
    OpImage *im = txGetOpImageFile(path.c_str(), 0);
    ASSERT_NE(im, nullptr) << "the undamaged picture";
    EXPECT_EQ(im->width, 64);
    opFreeImage(im);
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        writeBytes(path, bytes);
        vlmhostLogClear();
        OpImage *image = txGetOpImageFile(path.c_str(), 0);
        // A damaged picture either fails or decodes as far as libjpeg can
        // (the image library shows what it can of a damaged file); never
        // undefined behaviour. Cut headers always fail, naming the file.
        if (name == std::string("header cut") || name == std::string("no frame header")) {
            EXPECT_EQ(image, nullptr);
            const std::string log = loggedErrors();
            EXPECT_NE(log.find(path + ": the JPEG picture is damaged"), std::string::npos) << log;
        }
        if (image) {
            EXPECT_EQ(image->width, 64);
            opFreeImage(image);
        }
    }
    std::remove(path.c_str());
}

TEST(TxInputs, AFifoWithoutAWriterDoesNotHang) {
    const std::string fifo = guitest::tempPath("nobody.png");
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("VLM_FIFO_WAIT_MS", "200", 1);
    vlmhostLogClear();
    const auto start = std::chrono::steady_clock::now();
    OpImage *image = txGetOpImageFile(fifo.c_str(), 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unsetenv("VLM_FIFO_WAIT_MS");
    EXPECT_EQ(image, nullptr);
    EXPECT_LT(seconds, 30.0) << "bounded by the wait, not by a writer";
    const std::string log = loggedErrors();
    EXPECT_NE(log.find(fifo + ": a FIFO that no program wrote into within 1 s"), std::string::npos)
        << log;
    std::remove(fifo.c_str());
}

} // namespace
