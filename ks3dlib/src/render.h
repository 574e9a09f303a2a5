// Frame rendering and read-back.
#ifndef KS3D_RENDER_H
#define KS3D_RENDER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The read-back conversion of one pixel of 8-bit levels (beyond 0..255 for
// colours outside the RGB cube): Y << 24 | U << 16 | V << 8 | a. Inline, so
// that the conversions of whole rows compile into their loops.
inline uint32_t ks3dYuvaOfRgb(int32_t r, int32_t g, int32_t b, uint32_t a) {
    // Arithmetic shifts: the divisions round towards minus infinity.
    const int32_t y = std::clamp((19595 * r + 38469 * g + 7471 * b) >> 16, 16, 235);
    const int32_t u = std::clamp(((58064 * b - 38469 * g - 19595 * r) >> 16) + 128, 16, 240);
    const int32_t v = std::clamp(((45940 * r - 38469 * g - 7471 * b) >> 16) + 128, 16, 240);
    return static_cast<uint32_t>(y) << 24 | static_cast<uint32_t>(u) << 16 |
           static_cast<uint32_t>(v) << 8 | a;
}

// The read-back conversion of n pixels of half-precision RGBA (4 values
// each, 1.0 for level 255; alpha ignored) into packed YUVA words with alpha
// 255.
void ks3dConvertHalfRgbaToYuva(const uint16_t *rgba, uint32_t *out, std::size_t n);

// The read-back conversion of n pixels in place: each word
// A << 24 | R << 16 | G << 8 | B becomes Y << 24 | U << 16 | V << 8 | A.
void ks3dConvertBgraToYuva(uint32_t *pixels, std::size_t n);

// Pictures of one colour (the background's own, and any other whose every
// texel is the same) are read with nearest-texel sampling (exactly their
// colour, for a fraction of the cost); false reads them with the filter of
// every other texture (for tests and measurements).
extern bool g_ks3dOneColourSampler;

// A background of one colour that faces the camera squarely and is drawn
// without light is drawn and read back once; frames after that with the
// same background clear the target to the colour and depth it left instead
// of drawing it. False draws it every frame (for tests and measurements).
extern bool g_ks3dClearedBackgrounds;

// Draws whose every pixel takes one tap use the one-tap programs
// (footprint.h); false draws everything with the filtered programs (for
// tests and measurements: the pictures are the same).
extern bool g_ks3dOneTapDraws;

// Draws of a picture at rest (every pixel 1:1 on its texel) use the
// programs that read the texel itself (footprint.h); false draws them with
// the one-tap programs (for tests and measurements: the pictures are the
// same).
extern bool g_ks3dAtRestDraws;

// The background is drawn where it costs least: first through every depth
// in place of clearing the target when it covers every sample, else after
// the opaque models in front of it. False clears the target and draws the
// background first, in list order (for tests and measurements: the
// pictures are the same).
extern bool g_ks3dBackgroundReordered;

// The picture is read back as YUVA words made by a pass of the renderer
// (the samples resolved and converted there); false resolves it by a blit,
// reads the half-precision RGBA and converts it here (for tests and
// measurements: the words are the same).
extern bool g_ks3dWordReadback;

#endif
