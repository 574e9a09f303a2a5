#ifndef VLMHOST_HOSTGFX_H
#define VLMHOST_HOSTGFX_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the whole image (format 1 or 7) with a packed YUVA colour
   (Y << 24 | U << 16 | V << 8 | A; format 7 keeps no alpha). 0, or -1 for an
   image without pixels. */
VLMHOST_API int gxSetImage(OpImage *image, uint32_t colour, int flags);

/* Colour words. YUVA: Y << 24 | U << 16 | V << 8 | A with U = B - Y and
   V = R - Y around 128, unscaled. RGB(A): R << 24 | G << 16 | B << 8 | A.
   ARGB: A << 24 | R << 16 | G << 8 | B. */

/* Full-range RGB (low byte ignored) into video-range YUVA: each component
   scaled c' = c * 220 / 256 + 16, then Y = (19595 R' + 38469 G' + 7471 B')
   / 65536, U = (58064 B' - 38469 G' - 19595 R') / 65536 + 128,
   V = (45940 R' - 38469 G' - 7471 B') / 65536 + 128 (truncating), limited to
   16..235 / 16..240; alpha 255. hgRGB2YUV(255) is video black 0x108080FF. */
VLMHOST_API uint32_t hgRGB2YUV(uint32_t rgb);
/* The exact inverse of the renderer's read-back conversion, without range
   expansion: an RGBA word whose read-back conversion gives the same Y, U
   and V whenever such an RGB exists (the closest to the unrounded inverse);
   otherwise the rounded inverse limited to 0..255. Alpha is carried over.
   0x108080FF gives 0x101010FF. */
VLMHOST_API uint32_t hgYUV2RGB(uint32_t yuva);
/* A screen pixel (ARGB) of a video-range YUVA word, expanded to full range
   (the inverse of hgRGB2YUV's scaling). flags bit 0: alpha 255; otherwise
   the word's alpha. */
VLMHOST_API uint32_t hgYUV2ARGBExt(uint32_t yuva, int flags);

#ifdef __cplusplus
}
#endif

#endif
