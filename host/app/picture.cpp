/*
 * Converts host images to packed RGB, saves RGB pictures as PNG files and lays out numbered
 * thumbnails in a grid. A ContactSheet picks its frame indexes and thumbnail height when
 * constructed; offer then scales and converts the frames it wants, and compose copies them into
 * one picture that writePng can save. Its two vectors run in parallel, so a slot number means the
 * same frame in both. A failed conversion gives a black picture and a failed scaling leaves its
 * slot empty; only writePng reports errors.
 */
#include "picture.h"

#include "fileutil.h"

#include "vlmhost/hostcolour.h"
#include "vlmhost/hostopcommon.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vlmrender {

RgbPicture toRgb(const OpImage &image) {
    RgbPicture out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
    // Callers get no error from a failed conversion, just a black picture of the right size. Rows
    // are width * 3 bytes with no padding, and writeRows and compose index the pixels on that
    // basis.
    if (out.pixels.empty() ||
        colourImageToRgb(&image, out.pixels.data(), out.width * 3, colourMatrix()) != 0)
        std::fill(out.pixels.begin(), out.pixels.end(), 0);
    return out;
}

// libpng reports errors by longjmp; nothing here lives across it.
static bool writeRows(png_structp png, png_infop info, FILE *f, const RgbPicture &picture) {
    // setjmp returns 0 at first and non-zero when a png call below fails, so such a failure comes
    // out as false. The caller still owns the structs and the file and releases them either way.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, const_cast<png_bytep>(
                               &picture.pixels[static_cast<size_t>(y) * picture.width * 3]));
    png_write_end(png, nullptr);
    return true;
}

bool writePng(const RgbPicture &picture, const std::string &path, std::string *error) {
    const std::string temp = temporaryNameFor(path);
    registerTemporary(temp);
    // Declared after temp, so it is destroyed first and its reference is still valid then. It ends
    // the registration on every return below, after any remove or rename.
    struct Unregister {
        const std::string &p;
        ~Unregister() { unregisterTemporary(p); }
    } unregister{temp};
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool ok = png && info && writeRows(png, info, f, picture);
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Buffered data may reach the disk only here, so a full disk can show up as a failed close.
    // Closing also has to come before the rename, so that path never receives a partly flushed
    // file.
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        *error = "cannot write " + path;
        std::remove(temp.c_str());
        return false;
    }
    if (!renameInto(temp, path, error)) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

namespace {

// 5 x 7 digits, one byte per row, bit 4 the leftmost pixel.
const uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

void drawNumber(RgbPicture &pic, int x, int y, int number, int scale) {
    const std::string text = std::to_string(number);
    for (char c : text) {
        // Bit 4 is tested first, so 0x10 >> b walks a row from left to right.
        const uint8_t *rows = kDigits[c - '0'];
        for (int r = 0; r < 7; ++r)
            for (int b = 0; b < 5; ++b)
                if (rows[r] & (0x10 >> b))
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) {
                            const int px = x + b * scale + dx, py = y + r * scale + dy;
                            // Pixels outside the picture are dropped one by one, so a number too
                            // wide for the sheet is cut at the edge.
                            if (px < 0 || py < 0 || px >= pic.width || py >= pic.height)
                                continue;
                            uint8_t *p =
                                &pic.pixels[(static_cast<size_t>(py) * pic.width + px) * 3];
                            p[0] = p[1] = p[2] = 235;
                        }
        // Five columns of digit and one blank: at scale 2 the next digit starts 12 pixels further
        // on.
        x += 6 * scale;
    }
}

} // namespace

ContactSheet::ContactSheet(int frames, int slots, int thumbWidth, int aspectNum, int aspectDen)
    : thumbWidth_(thumbWidth),
      thumbHeight_(std::max(1, thumbWidth * aspectDen / std::max(1, aspectNum))) {
    // With no more slots than frames, the step below is at least one frame and no index comes up
    // twice.
    const int n = std::max(0, std::min(frames, slots));
    // The first and last frames are both included: 100 frames in 5 slots give 0, 24, 49, 74 and
    // 99. A single slot takes frame 0, which also avoids dividing by n - 1 = 0.
    for (int i = 0; i < n; ++i)
        wanted_.push_back(n == 1 ? 0
                                 : static_cast<int>(static_cast<long>(i) * (frames - 1) / (n - 1)));
    thumbs_.resize(wanted_.size());
}

bool ContactSheet::wants(int index) const {
    return std::find(wanted_.begin(), wanted_.end(), index) != wanted_.end();
}

void ContactSheet::offer(int index, const OpImage &frame) {
    auto it = std::find(wanted_.begin(), wanted_.end(), index);
    if (it == wanted_.end())
        return;
    OpImage *thumb = opAllocImage(thumbWidth_, thumbHeight_, OPIMAGE_YUVA, 0);
    if (!thumb)
        return;
    // On failure the slot keeps its default picture of size 0 x 0, which compose recognises by its
    // size.
    if (opScaleImage(&frame, thumb, 0) == 0)
        thumbs_[it - wanted_.begin()] = toRgb(*thumb);
    opFreeImage(thumb);
}

RgbPicture ContactSheet::compose() const {
    // At least one column even with no frames, since the row count divides by it. Five frames give
    // 4 columns and (5 + 3) / 4 = 2 rows.
    const int columns = std::min<int>(4, std::max<int>(1, count()));
    const int rows = (count() + columns - 1) / columns;
    const int gap = 8, label = 22;
    RgbPicture sheet;
    sheet.width = gap + columns * (thumbWidth_ + gap);
    sheet.height = gap + std::max(1, rows) * (thumbHeight_ + label + gap);
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height * 3, 40);
    for (int i = 0; i < count(); ++i) {
        const int x0 = gap + (i % columns) * (thumbWidth_ + gap);
        const int y0 = gap + (i / columns) * (thumbHeight_ + label + gap);
        const RgbPicture &t = thumbs_[i];
        // An empty slot fails this test and stays background grey, but its frame number is still
        // drawn below.
        if (t.width == thumbWidth_ && t.height == thumbHeight_)
            for (int y = 0; y < t.height; ++y)
                std::memcpy(&sheet.pixels[(static_cast<size_t>(y0 + y) * sheet.width + x0) * 3],
                            &t.pixels[static_cast<size_t>(y) * t.width * 3],
                            static_cast<size_t>(t.width) * 3);
        // Digits at scale 2 are 14 pixels high and start 4 below the thumbnail, so they end within
        // the 22 pixels of label.
        drawNumber(sheet, x0 + 2, y0 + thumbHeight_ + 4, wanted_[i], 2);
    }
    return sheet;
}

} // namespace vlmrender
