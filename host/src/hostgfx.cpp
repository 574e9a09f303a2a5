// Filling images and the colour conversions of the host's graphics library.
#include "vlmhost/hostgfx.h"
#include "vlmhost/logger.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

const char *const kSource = "host\\hostgfx";
constexpr int kModule = 0x1000000;

// Rounds towards minus infinity, where plain division rounds towards zero: -1 gives -1, -65536
// gives -1 and -65537 gives -2.
int floorDiv65536(int v) {
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
}

// The renderer's read-back conversion of one RGB pixel (floors, limits).
void readBack(int r, int g, int b, int &y, int &u, int &v) {
    y = std::clamp((19595 * r + 38469 * g + 7471 * b) >> 16, 16, 235);
    // The three weights of each chroma line add up to 0, so a grey pixel gives exactly 128 for u
    // and v.
    u = std::clamp(floorDiv65536(58064 * b - 38469 * g - 19595 * r) + 128, 16, 240);
    v = std::clamp(floorDiv65536(45940 * r - 38469 * g - 7471 * b) + 128, 16, 240);
}

// Rounds first and limits afterwards: 254.6 becomes 255 and -3.2 becomes 0.
int clampByte(double v) {
    return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
}

} // namespace

extern "C" {

VLMHOST_API int gxSetImage(OpImage *image, uint32_t colour, int flags) {
    (void)flags;
    if (!image || !image->planes[0] || image->width == 0 || image->height == 0) {
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule, " ");
        return -1;
    }
    const int w = image->width, h = image->height;
    // Rows may be longer than the picture; the bytes after the width are left alone. A YUVA image
    // with shorter rows matches neither branch and ends in the error.
    if (image->format == OPIMAGE_YUVA && image->bytesPerRow >= 4 * w) {
        for (int y = 0; y < h; ++y) {
            uint32_t *r = reinterpret_cast<uint32_t *>(
                image->planes[0] + static_cast<ptrdiff_t>(y) * image->bytesPerRow);
            std::fill(r, r + w, colour);
        }
        return 0;
    }
    if (image->format == OPIMAGE_YUV420 && image->planes[1] && image->planes[2] &&
        image->bytesPerRow >= w) {
        // The luma plane is filled row by row with the top byte of the colour. The colour's lowest
        // byte has no use here, as this format has no alpha.
        for (int y = 0; y < h; ++y)
            std::memset(image->planes[0] + static_cast<ptrdiff_t>(y) * image->bytesPerRow,
                        static_cast<int>(colour >> 24), static_cast<size_t>(w));
        // The chroma planes are filled as one block without row padding, at half size rounded
        // down: 5 x 5 pixels give 4 samples in each plane.
        const size_t chroma = static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2);
        std::memset(image->planes[1], static_cast<int>((colour >> 16) & 0xFF), chroma);
        std::memset(image->planes[2], static_cast<int>((colour >> 8) & 0xFF), chroma);
        return 0;
    }
    loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule, " ");
    return -1;
}

// Takes R, G, B from the top byte down and ignores the lowest byte. Each channel is first squeezed
// into 16 to 235 (255 * 220 / 256 + 16 = 235). White, 0xFFFFFF00, gives 0xEA8080FF: the luma
// weights add up to 65535, so 235 falls to 234.
VLMHOST_API uint32_t hgRGB2YUV(uint32_t rgb) {
    const int r = static_cast<int>((rgb >> 24) & 0xFF) * 220 / 256 + 16;
    const int g = static_cast<int>((rgb >> 16) & 0xFF) * 220 / 256 + 16;
    const int b = static_cast<int>((rgb >> 8) & 0xFF) * 220 / 256 + 16;
    const int y = std::clamp((19595 * r + 38469 * g + 7471 * b) / 65536, 16, 235);
    const int u = std::clamp((58064 * b - 38469 * g - 19595 * r) / 65536 + 128, 16, 240);
    const int v = std::clamp((45940 * r - 38469 * g - 7471 * b) / 65536 + 128, 16, 240);
    return static_cast<uint32_t>(y) << 24 | static_cast<uint32_t>(u) << 16 |
           static_cast<uint32_t>(v) << 8 | 0xFFu;
}

VLMHOST_API uint32_t hgYUV2RGB(uint32_t yuva) {
    const int y = static_cast<int>(yuva >> 24), u = static_cast<int>((yuva >> 16) & 0xFF),
              v = static_cast<int>((yuva >> 8) & 0xFF);
    // The chroma values are the distances of blue and red from the luma, moved by 128; green then
    // follows from the luma equation.
    const double rf = y + (v - 128.0), bf = y + (u - 128.0);
    const double gf = (y - 0.299 * rf - 0.114 * bf) / 0.587;
    const int r0 = clampByte(rf), g0 = clampByte(gf), b0 = clampByte(bf);
    // Search the neighbourhood of the rounded inverse for the RGB that the
    // read-back turns into exactly this colour, closest to the real inverse.
    int best = -1;
    double bestDist = 0;
    // When no candidate converts back exactly, the rounded inverse remains the answer.
    int br = r0, bg = g0, bb = b0;
    // At most 5 * 5 * 7 = 175 candidates, fewer at the ends of the byte range.
    for (int r = std::max(0, r0 - 2); r <= std::min(255, r0 + 2); ++r)
        for (int b = std::max(0, b0 - 2); b <= std::min(255, b0 + 2); ++b)
            for (int g = std::max(0, g0 - 3); g <= std::min(255, g0 + 3); ++g) {
                int yy, uu, vv;
                readBack(r, g, b, yy, uu, vv);
                if (yy != y || uu != u || vv != v)
                    continue;
                const double d = (r - rf) * (r - rf) + (g - gf) * (g - gf) + (b - bf) * (b - bf);
                // Only a strictly smaller distance replaces the best, so of two equal candidates
                // the first one stays.
                if (best < 0 || d < bestDist) {
                    best = 1;
                    bestDist = d;
                    br = r;
                    bg = g;
                    bb = b;
                }
            }
    return static_cast<uint32_t>(br) << 24 | static_cast<uint32_t>(bg) << 16 |
           static_cast<uint32_t>(bb) << 8 | (yuva & 0xFFu);
}

// Unlike hgYUV2RGB this stretches 16 to 235 over the whole byte range and puts alpha in the top
// byte: 0xEB8080FF gives 0xFFFFFFFF. Bit 0 of the flags makes the pixel opaque whatever its alpha.
VLMHOST_API uint32_t hgYUV2ARGBExt(uint32_t yuva, int flags) {
    const int y = static_cast<int>(yuva >> 24), u = static_cast<int>((yuva >> 16) & 0xFF),
              v = static_cast<int>((yuva >> 8) & 0xFF);
    const double rv = y + (v - 128.0), bv = y + (u - 128.0);
    const double gv = (y - 0.299 * rv - 0.114 * bv) / 0.587;
    constexpr double k = 256.0 / 220.0;
    const uint32_t r = static_cast<uint32_t>(clampByte((rv - 16.0) * k));
    const uint32_t g = static_cast<uint32_t>(clampByte((gv - 16.0) * k));
    const uint32_t b = static_cast<uint32_t>(clampByte((bv - 16.0) * k));
    const uint32_t a = (flags & 1) ? 0xFFu : (yuva & 0xFFu);
    return a << 24 | r << 16 | g << 8 | b;
}
}
