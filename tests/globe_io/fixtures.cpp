/*
 * Produces PNG files for tests in two ways and counts log entries by source. One way passes a
 * PngSpec through libpng, which checks the header values and compresses the rows; the other
 * assembles the chunks by hand, so a header can claim any size with no pixels behind it. Both
 * write to a path the caller picks, usually inside a TempDir, whose folder lasts as long as the
 * object.
 */
#include "fixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include <png.h>
#include <zlib.h>

#include "vlmhost/logger.h"

namespace fixtures {

namespace {

bool encode(FILE *file, const PngSpec *shape) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so a failure in any later call ends in this
    // branch and returns false.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, shape->width, shape->height, shape->bitDepth, shape->colourType,
                 shape->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (shape->colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        png_set_PLTE(png, info, palette, 4);
    }
    if (shape->offsets)
        png_set_oFFs(png, info, shape->xOffset, shape->yOffset, PNG_OFFSET_PIXEL);
    png_write_info(png, info);
    // The caller's rows must hold height times this many bytes: a 3-pixel 8-bit RGB row takes 9,
    // so row 1 starts at byte 9. Interlaced pictures use the same full rows, as png_write_image
    // makes the passes itself.
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(shape->height);
    for (uint32_t y = 0; y < shape->height; ++y)
        rows[y] = const_cast<png_bytep>(shape->rows.data() + y * rowBytes);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

void putBe32(std::string &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

void putChunk(std::string &out, const char *type, const std::string &data) {
    putBe32(out, uint32_t(data.size()));
    // The checksum covers type and data but not the length, so those two are joined first.
    std::string body = std::string(type, 4) + data;
    out += body;
    putBe32(out,
            uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

} // namespace

bool writePng(const std::filesystem::path &path, const PngSpec &shape) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = encode(file, &shape);
    // Closing comes first so that it happens even after a failed encode; an error while flushing
    // also gives false.
    return std::fclose(file) == 0 && ok;
}

void writeBareHeader(const std::filesystem::path &path, uint32_t width, uint32_t height) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    putBe32(ihdr, width);
    putBe32(ihdr, height);
    // The explicit length keeps the three zero bytes, which would otherwise end the string after
    // two.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    putChunk(out, "IHDR", ihdr);
    putChunk(out, "IDAT", std::string());
    putChunk(out, "IEND", std::string());
    std::ofstream(path, std::ios::binary) << out;
}

TempDir::TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("globe_io_" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // With an error code, a failed removal doesn't throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

int logEntriesFrom(const char *source) {
    int count = 0;
    for (int i = 0; i < vlmhostLogCount(); ++i) {
        VlmLogEntry entry{};
        if (vlmhostLogEntry(i, &entry) == 0 && entry.source &&
            std::strcmp(entry.source, source) == 0)
            ++count;
    }
    return count;
}

} // namespace fixtures
