// Frame rendering and read-back.
#ifndef KS3D_RENDER_H
#define KS3D_RENDER_H

#include <cstddef>
#include <cstdint>

// The read-back conversion of n pixels in place: each word
// A << 24 | R << 16 | G << 8 | B becomes Y << 24 | U << 16 | V << 8 | A.
void ks3dConvertBgraToYuva(uint32_t *pixels, std::size_t n);

#endif
