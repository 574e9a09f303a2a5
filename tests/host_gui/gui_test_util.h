// Helpers of the GUI tests: PNG files written and read back with libpng.
#ifndef TESTS_HOST_GUI_UTIL_H
#define TESTS_HOST_GUI_UTIL_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include <png.h>

namespace guitest {

// Rows are packed without padding, so pixel (x, y) starts at byte (y * width + x) * channels: at
// width 1280 with 3 channels, (2, 1) starts at byte 3846.
struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // RGB or RGBA rows
    int channels = 0;
    // Gives 0xRRGGBB and leaves an alpha byte out. x and y must lie inside a picture that has
    // already been read.
    uint32_t rgb(int x, int y) const {
        const uint8_t *p = pixels.data() + (static_cast<size_t>(y) * width + x) * channels;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

inline bool readPng(const std::string &path, Rgb &out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.channels = 3;
    // PNG_IMAGE_SIZE works from the format, so the format is set first; the row stride of 0 below
    // asks libpng for the same packed rows.
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Writes 8-bit RGBA pixels (R, G, B, A bytes).
inline bool writeRgbaPng(const std::string &path, int width, int height,
                         const std::vector<uint8_t> &rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

inline std::string tempPath(const std::string &name) {
    const char *dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, and the process id keeps test programs running side by side
    // off each other's files.
    return std::string(dir && *dir ? dir : "/tmp") + "/vlm_host_gui_" + std::to_string(getpid()) +
           "_" + name;
}

} // namespace guitest

#endif
