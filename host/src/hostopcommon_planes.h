// Plane helpers shared by the image operations and the clip store.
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

struct PlaneOut {
    uint8_t *data;
    int width, height;
    ptrdiff_t stride;
    int step;
};

// Bilinear resampling with pixel centres aligned; equal sizes copy exactly.
void scalePlane(const PlaneRef &src, const PlaneOut &dst);

// A planar 4:2:0 picture in memory (Y at full size, U and V at cw x ch).
struct PlanarRef {
    PlaneRef y, u, v;
};

// Scales a planar picture into an image of format 1 or 7 (its own size).
// False for an image without pixels or of another format.
bool scalePlanarInto(const PlanarRef &src, OpImage *dst);

// The planes of an image as references (format 1: four channels; format 7:
// Y, U, V). False when the image has no pixels.
bool imageIsUsable(const OpImage *image);

} // namespace vlmhost
