// The standard limited-range Y'CbCr of full-range RGB, worked out in floating
// point from the published luma weights, for tests to check conversions
// against: BT.601 (Kr 0.299, Kb 0.114) and BT.709 (Kr 0.2126, Kb 0.0722).
#ifndef VLM_TESTS_COLOURREF_H
#define VLM_TESTS_COLOURREF_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace colourref {

struct Weights {
    double kr, kb;
};
inline Weights weights(bool hd) {
    return hd ? Weights{0.2126, 0.0722} : Weights{0.299, 0.114};
}

// {Y, Cb, Cr} of 8-bit R, G, B.
inline std::array<int, 3> yuv(int r, int g, int b, bool hd = false) {
    const Weights w = weights(hd);
    const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    const double y = w.kr * R + (1 - w.kr - w.kb) * G + w.kb * B;
    const double cb = (B - y) / (2 * (1 - w.kb)), cr = (R - y) / (2 * (1 - w.kr));
    auto level = [](double v) { return static_cast<int>(std::lround(v)); };
    return {level(16 + 219 * y), level(128 + 224 * cb), level(128 + 224 * cr)};
}

// {R, G, B} of limited-range Y, Cb, Cr, held to 0 ... 255.
inline std::array<int, 3> rgb(int y, int cb, int cr, bool hd = false) {
    const Weights w = weights(hd);
    const double Y = (y - 16) / 219.0, Pb = (cb - 128) / 224.0, Pr = (cr - 128) / 224.0;
    const double R = Y + 2 * (1 - w.kr) * Pr, B = Y + 2 * (1 - w.kb) * Pb;
    const double G = (Y - w.kr * R - w.kb * B) / (1 - w.kr - w.kb);
    auto byte = [](double v) { return std::clamp(static_cast<int>(std::lround(v * 255)), 0, 255); };
    return {byte(R), byte(G), byte(B)};
}

// A packed YUVA word (Y << 24 | Cb << 16 | Cr << 8 | A) of RGB.
inline uint32_t word(int r, int g, int b, bool hd = false, uint32_t alpha = 0xFF) {
    const auto c = yuv(r, g, b, hd);
    return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | alpha;
}

// Largest difference of Y, U or V between two packed words.
inline int wordDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 8; shift <= 24; shift += 8)
        worst = std::max(worst, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return worst;
}

} // namespace colourref

#endif
