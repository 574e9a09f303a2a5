/*
 * Moves pictures between files and packed RGB buffers, rescales them, and paints antialiased
 * shapes onto them. Drawing takes two stages: Mask collects coverage from strokes and discs and
 * may widen it, then composite blends one colour through it. Mask and picture must have the same
 * dimensions, because composite uses one running index for both. The codec helpers catch library
 * errors through setjmp, while their callers open and close the file and put the path before the
 * message.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <utility>

#include <jpeglib.h>
#include <png.h>

namespace mapmaker {

namespace {

struct JpegError {
    // Must stay the first member: jpegFail casts libjpeg's pointer to this manager back to the
    // whole JpegError.
    jpeg_error_mgr manager;
    jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

// libjpeg's error_exit must not return to its caller, so this saves the message text and jumps
// back into decodeJpeg.
void jpegFail(j_common_ptr info) {
    auto *error = reinterpret_cast<JpegError *>(info->err);
    (*info->err->format_message)(info, error->text);
    longjmp(error->jump, 1);
}

// The libjpeg part, kept free of objects with destructors across setjmp.
bool decodeJpeg(FILE *file, Picture *picture, char *message, size_t messageSize) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    // A libjpeg error in the calls below lands here with the message already formatted, and the
    // decoder is released before returning.
    if (setjmp(error.jump)) {
        std::snprintf(message, messageSize, "%s", error.text);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Has to stand between reading the header, which chooses default settings, and starting
    // decompression, which fixes them.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture->width = int(info.output_width);
    picture->height = int(info.output_height);
    picture->pixels.resize(size_t(picture->width) * picture->height * 3);
    // jpeg_read_scanlines advances output_scanline itself, so the row address is worked out anew
    // from it on each pass.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &picture->pixels[size_t(info.output_scanline) * picture->width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool encodePng(FILE *file, const Picture *picture, char *message, size_t messageSize) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        std::snprintf(message, messageSize, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // One exit serves both a failed info struct and later libpng errors. Neither png nor info is
    // reassigned after setjmp, so both still hold their values after a jump.
    if (!info || setjmp(png_jmpbuf(png))) {
        std::snprintf(message, messageSize, "libpng failed to write");
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(picture->width), png_uint_32(picture->height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Stored, not compressed, and not filtered: every worker of a render
    // reads its maps when the globe is set up, and decoding the deflated,
    // filtered 2048 x 1024 map took some 250 million instructions of it;
    // stored it is read at about the speed of a copy. The maps are four
    // times as large on the disk (6 MB the big one).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 0);
    png_write_info(png, info);
    for (int y = 0; y < picture->height; ++y)
        png_write_row(png, &picture->pixels[size_t(y) * picture->width * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool readJpeg(const std::string &path, Picture &picture, std::string &error) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": cannot open";
        return false;
    }
    char message[JMSG_LENGTH_MAX + 1] = {};
    bool ok = decodeJpeg(file, &picture, message, sizeof message);
    std::fclose(file);
    if (!ok)
        error = path + ": " + message;
    return ok;
}

bool writePng(const std::string &path, const Picture &picture, std::string &error) {
    std::string temporary = path + ".part";
    FILE *file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        error = temporary + ": cannot create";
        return false;
    }
    char message[100] = {};
    bool ok = encodePng(file, &picture, message, sizeof message);
    // Closing flushes buffered data, so a full disk may only show up here. The file is closed in
    // either case, but an earlier encoder message is kept.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        std::snprintf(message, sizeof message, "write failed");
    }
    // The rename waits until the file is complete and closed; until then the target path is
    // untouched.
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        std::snprintf(message, sizeof message, "cannot rename the temporary file");
    }
    if (!ok) {
        std::remove(temporary.c_str());
        error = path + ": " + message;
    }
    return ok;
}

bool readPng(const std::string &path, Picture &picture, std::string &error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE is used, since the buffer size depends on the format.
    image.format = PNG_FORMAT_RGB;
    // Decoding goes into a local picture, so the caller's one keeps its contents if reading fails.
    Picture read;
    read.width = int(image.width);
    read.height = int(image.height);
    read.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, read.pixels.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    picture = std::move(read);
    return true;
}

Picture resample(const Picture &source, int width, int height) {
    Picture out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height * 3);
    // Source pixels per target pixel on each axis. Going from 5 columns to 2 gives sx = 2.5, so
    // target column 0 takes source columns 0, 1 and 2 with weights 1, 1 and 0.5.
    double sx = double(source.width) / width, sy = double(source.height) / height;
    for (int y = 0; y < height; ++y) {
        double y0 = y * sy, y1 = (y + 1) * sy;
        for (int x = 0; x < width; ++x) {
            double x0 = x * sx, x1 = (x + 1) * sx;
            double sum[3] = {0, 0, 0}, area = 0;
            // The extra bound on the source height stops a rounded-up y1 from reaching one row
            // past the end; the column loop does the same.
            for (int v = int(y0); v < int(std::ceil(y1)) && v < source.height; ++v) {
                double wy = std::min(y1, v + 1.0) - std::max(y0, double(v));
                for (int u = int(x0); u < int(std::ceil(x1)) && u < source.width; ++u) {
                    double w = wy * (std::min(x1, u + 1.0) - std::max(x0, double(u)));
                    const uint8_t *p = &source.pixels[(size_t(v) * source.width + u) * 3];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * p[c];
                    area += w;
                }
            }
            uint8_t *q = &out.pixels[(size_t(y) * width + x) * 3];
            // Dividing by the weights actually summed, not by sx * sy, keeps the average right
            // where the bounds cut a box short.
            for (int c = 0; c < 3; ++c)
                q[c] = uint8_t(std::clamp(std::lround(sum[c] / area), 0L, 255L));
        }
    }
    return out;
}

// Coverage comes from the distance between a pixel's centre and the segment. With halfWidth 1.5 it
// is 1 up to distance 1.0, 0.5 at 1.5 and 0 from 2.0 on.
void Mask::stroke(double x0, double y0, double x1, double y1, double halfWidth) {
    double reach = halfWidth + 1.0;
    // The box is clipped to the mask. A shape wholly outside gives an empty range, so nothing is
    // drawn.
    int left = std::max(0, int(std::floor(std::min(x0, x1) - reach)));
    int right = std::min(width - 1, int(std::ceil(std::max(x0, x1) + reach)));
    int top = std::max(0, int(std::floor(std::min(y0, y1) - reach)));
    int bottom = std::min(height - 1, int(std::ceil(std::max(y0, y1) + reach)));
    double dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            double px = x + 0.5 - x0, py = y + 0.5 - y0;
            // Clamping t to the segment gives the line round ends. A segment of zero length uses t
            // = 0 and becomes a dot, without dividing by zero.
            double t = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0.0;
            double ex = px - t * dx, ey = py - t * dy;
            double distance = std::sqrt(ex * ex + ey * ey);
            float c = float(std::clamp(halfWidth + 0.5 - distance, 0.0, 1.0));
            float &cell = cover[size_t(y) * width + x];
            cell = std::max(cell, c);
        }
    }
}

// Uses the same one-pixel soft edge as stroke: with radius 2, a pixel centre 2 away from the
// middle gets coverage 0.5.
void Mask::disc(double cx, double cy, double radius) {
    int left = std::max(0, int(std::floor(cx - radius - 1)));
    int right = std::min(width - 1, int(std::ceil(cx + radius + 1)));
    int top = std::max(0, int(std::floor(cy - radius - 1)));
    int bottom = std::min(height - 1, int(std::ceil(cy + radius + 1)));
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            float c = float(std::clamp(radius + 0.5 - distance, 0.0, 1.0));
            float &cell = cover[size_t(y) * width + x];
            cell = std::max(cell, c);
        }
    }
}

// The maximum over a square splits into a pass along rows and one along columns. For 3 pixels that
// is 14 lookups per cell instead of 49.
void Mask::grow(int pixels) {
    std::vector<float> rows(cover.size(), 0.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float m = 0;
            for (int u = std::max(0, x - pixels); u <= std::min(width - 1, x + pixels); ++u)
                m = std::max(m, cover[size_t(y) * width + u]);
            rows[size_t(y) * width + x] = m;
        }
    // Reads from rows, not cover, because cover is being overwritten and widened values would
    // otherwise spread further.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float m = 0;
            for (int v = std::max(0, y - pixels); v <= std::min(height - 1, y + pixels); ++v)
                m = std::max(m, rows[size_t(v) * width + x]);
            cover[size_t(y) * width + x] = m;
        }
}

void composite(Picture &picture, const Mask &mask, Rgb colour, double opacity) {
    const double target[3] = {double(colour.r), double(colour.g), double(colour.b)};
    for (size_t i = 0; i < mask.cover.size(); ++i) {
        // Coverage 0.5 at opacity 0.85 gives a = 0.425, so a channel of 100 blended towards 255
        // becomes 166. Opacity must lie in 0 to 1 for the result to fit a byte.
        double a = mask.cover[i] * opacity;
        if (a <= 0)
            continue;
        uint8_t *p = &picture.pixels[i * 3];
        for (int c = 0; c < 3; ++c)
            p[c] = uint8_t(std::lround(p[c] * (1 - a) + target[c] * a));
    }
}

} // namespace mapmaker
