// Plane references shared by the image operations, the clip store and the
// picture geometry.
#pragma once

#include "vlmhost/types.h"

#include <cstddef>
#include <cstdint>

namespace vlmhost {

// One channel of a picture: `step` bytes between pixels, `stride` between rows.
struct PlaneRef {
    const uint8_t *data;
    int width, height;
    ptrdiff_t stride;
    int step;
};

// A planar 4:2:0 picture in memory (Y at full size, U and V at cw x ch).
struct PlanarRef {
    PlaneRef y, u, v;
};

// The planes of an image as references (format 1: four channels; format 7:
// Y, U, V). False when the image has no pixels.
bool imageIsUsable(const OpImage *image);

// A new image like opAllocImage's whose pixels are not set: for a caller
// that writes every pixel at once (a source field read, a conversion).
OpImage *newImageToOverwrite(int width, int height, int format);

} // namespace vlmhost
