// Detailed pictures for the picture-exactness tests, and how far a picture
// is from another. Header only.
//
// The test card has three bands, left to right: colour bars crossed by a
// grid of 1-pixel white lines with rows of small digits, a zone plate whose
// rings tighten to the pixel pitch at its edges, and coloured noise. It is
// made in full-range RGB and converted to video-range BT.601 Y'CbCr, so
// every colour lies inside the RGB cube that the renderer draws into.
#ifndef VLM_TESTS_COMMON_TESTCARD_H
#define VLM_TESTS_COMMON_TESTCARD_H

#include <vlmhost/types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace testcard {

// A packed YUVA word (Y << 24 | U << 16 | V << 8 | 255) of an RGB colour.
inline uint32_t YuvaOfRgb(int r, int g, int b) {
    const double y = 16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    const double u = 128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    const double v = 128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    auto byte = [](double c) { return uint32_t(std::clamp(int(std::lround(c)), 0, 255)); };
    return byte(y) << 24 | byte(u) << 16 | byte(v) << 8 | 0xFFu;
}

// 3 x 5 pixel digits, one row of three bits per line, top line first.
inline bool DigitPixel(int digit, int x, int y) {
    static const uint8_t kGlyphs[10][5] = {
        {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
        {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
    return (kGlyphs[digit][y] >> (2 - x) & 1) != 0;
}

inline uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

struct Rgb {
    int r, g, b;
};

// The test card's pixel (x, y) of a picture w x h in full-range RGB;
// `shift` moves the whole card right by that many pixels (a moving clip
// shows each frame moved on).
inline Rgb CardRgb(int x, int y, int w, int h, int shift) {
    const int cx = x - shift;
    const int band = std::clamp(x * 3 / std::max(w, 1), 0, 2);
    if (band == 0) {
        static const int kBars[6][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191},
                                        {0, 191, 0},     {191, 0, 191}, {191, 0, 0}};
        const int *bar = kBars[((cx % 48 + 48) % 48) / 8];
        if ((cx % 7 + 7) % 7 == 0 || y % 5 == 0)
            return {255, 255, 255};
        // Digits in the cells between the lines: cell column and row choose
        // the digit, so that neighbouring cells differ.
        const int cellX = (cx % 7 + 7) % 7 - 2, cellY = y % 5 - 1;
        if (cellX >= 0 && cellX < 3 && cellY >= 0 && cellY < 3) {
            const int digit = int(Hash(uint32_t((cx / 7) * 31 + y / 5)) % 10);
            if (DigitPixel(digit, cellX, cellY + 1)) // the glyph's middle three lines
                return {16, 16, 16};
        }
        return {bar[0], bar[1], bar[2]};
    }
    if (band == 1) {
        // Rings whose spacing falls to about 2 pixels at the band's corners.
        const double ox = cx - w / 2.0, oy = y - h / 2.0;
        const double k = 3.14159265 / (2.0 * (std::max(w / 6.0, 1.0) + h / 2.0));
        const int grey = int(std::lround(128.0 + 110.0 * std::cos(k * (ox * ox + oy * oy))));
        return {grey, std::clamp(grey + int(40.0 * std::sin(0.05 * oy)), 0, 255), 255 - grey};
    }
    const uint32_t n = Hash(uint32_t(cx) * 7919u + uint32_t(y) * 104729u);
    return {int(n & 0xFF), int(n >> 8 & 0xFF), int(n >> 16 & 0xFF)};
}

inline uint32_t CardPixel(int x, int y, int w, int h, int shift) {
    const Rgb c = CardRgb(x, y, w, h, shift);
    return YuvaOfRgb(c.r, c.g, c.b);
}

// Fills a packed (format 1) image with the card's rows first, first + step,
// ... of a picture w x h.
inline void FillPacked(OpImage *image, int w, int h, int shift, int first = 0, int step = 1) {
    for (int row = 0; row < image->height; ++row) {
        auto *out = reinterpret_cast<uint32_t *>(
            image->planes[0] + std::size_t(row) * std::size_t(image->bytesPerRow));
        for (int x = 0; x < image->width; ++x)
            out[x] = CardPixel(x, first + row * step, w, h, shift);
    }
}

inline uint32_t PackedAt(const OpImage &image, int x, int y) {
    uint32_t p = 0;
    std::memcpy(&p, image.planes[0] + std::size_t(y) * std::size_t(image.bytesPerRow) + 4 * x, 4);
    return p;
}

// The colour of pixel (x, y) of a packed or planar image as a YUVA word;
// the chroma of a planar image is that of its pixel's 2 x 2 block (the last
// block for the odd last row or column), as the host converts it.
inline uint32_t YuvAt(const OpImage &image, int x, int y) {
    if (image.format == OPIMAGE_YUVA)
        return PackedAt(image, x, y);
    const int cw = image.width / 2, ch = image.height / 2;
    const int cx = std::min(x / 2, cw - 1), cy = std::min(y / 2, ch - 1);
    const uint32_t yy = image.planes[0][std::size_t(y) * std::size_t(image.bytesPerRow) + x];
    const uint32_t u = image.planes[1][std::size_t(cy) * std::size_t(cw) + cx];
    const uint32_t v = image.planes[2][std::size_t(cy) * std::size_t(cw) + cx];
    return yy << 24 | u << 16 | v << 8 | 0xFFu;
}

// How far picture `got` is from `want` over the pixels `use` admits (all
// when null): luma PSNR, and the share of the pixels within +-1 in each of
// Y, U and V.
struct Closeness {
    double psnr = 0.0; // dB, 99 for identical
    double within[3] = {0.0, 0.0, 0.0};
    long pixels = 0;
    double worstWithin() const { return std::min({within[0], within[1], within[2]}); }
    std::string text() const {
        char line[128];
        std::snprintf(line, sizeof line, "PSNR %.2f dB, within +-1: Y %.4f U %.4f V %.4f", psnr,
                      within[0], within[1], within[2]);
        return line;
    }
};

template <typename Use> Closeness Compare(const OpImage &got, const OpImage &want, Use use) {
    Closeness c;
    double squares = 0.0;
    long near[3] = {0, 0, 0};
    for (int y = 0; y < want.height && y < got.height; ++y)
        for (int x = 0; x < want.width && x < got.width; ++x) {
            if (!use(x, y))
                continue;
            const uint32_t a = YuvAt(got, x, y), b = YuvAt(want, x, y);
            for (int k = 0; k < 3; ++k) {
                const int d = int(a >> (24 - 8 * k) & 0xFF) - int(b >> (24 - 8 * k) & 0xFF);
                if (k == 0)
                    squares += double(d) * d;
                near[k] += d >= -1 && d <= 1;
            }
            ++c.pixels;
        }
    if (c.pixels == 0)
        return c;
    const double mse = squares / double(c.pixels);
    c.psnr = mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    for (int k = 0; k < 3; ++k)
        c.within[k] = double(near[k]) / double(c.pixels);
    return c;
}

inline Closeness Compare(const OpImage &got, const OpImage &want) {
    return Compare(got, want, [](int, int) { return true; });
}

} // namespace testcard

#endif
