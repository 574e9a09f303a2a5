// Frame rendering and read-back.
#ifndef KS3D_RENDER_H
#define KS3D_RENDER_H

#include <cstddef>
#include <cstdint>

// The read-back conversion of one pixel of 8-bit levels (beyond 0..255 for
// colours outside the RGB cube): Y << 24 | U << 16 | V << 8 | a.
uint32_t ks3dYuvaOfRgb(int32_t r, int32_t g, int32_t b, uint32_t a);

// The read-back conversion of n pixels of half-precision RGBA (4 values
// each, 1.0 for level 255; alpha ignored) into packed YUVA words with alpha
// 255.
void ks3dConvertHalfRgbaToYuva(const uint16_t *rgba, uint32_t *out, std::size_t n);

// The read-back conversion of n pixels in place: each word
// A << 24 | R << 16 | G << 8 | B becomes Y << 24 | U << 16 | V << 8 | A.
void ks3dConvertBgraToYuva(uint32_t *pixels, std::size_t n);

// The background's own one-colour picture is read with nearest-texel
// sampling (exactly its colour, for a fraction of the cost); false reads it
// with the filter of every other texture (for tests and measurements).
extern bool g_ks3dFlatBackgroundSampler;

// Draws whose every pixel takes one tap use the one-tap programs
// (footprint.h); false draws everything with the filtered programs (for
// tests and measurements: the pictures are the same).
extern bool g_ks3dOneTapDraws;

#endif
