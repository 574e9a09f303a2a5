// Where the filtered lookups take one tap: a flat group lying parallel to
// the screen shows its picture with the same footprint at every pixel, so
// whether that footprint is round enough for one trilinear tap, or so
// magnified that its long axis spans no more than a texel, is known before
// the draw. Such draws use the one-tap programs, which work out no
// tap count and run no tap loop, and give the same colours as the filtered
// programs do for a one-tap footprint. Where such a group shows its picture
// 1:1, every pixel centre on a texel centre, every pixel reads its texel
// itself, and the draw uses the programs that make no filtered lookup.
#ifndef KS3D_FOOTPRINT_H
#define KS3D_FOOTPRINT_H

#include <cstddef>
#include <cstdint>

#include "matrix.h"

// A group's plane and picture placement: three corners of its largest
// triangle with their texture coordinates, when every corner of the group
// lies in that triangle's plane and its texture coordinates follow the
// triangle's (one affine placement of the picture over the whole group).
struct Ks3dFlatGroup {
    bool flat;
    float position[3][3];
    float uv[3][2];
};

// The group of `indexCount` corner numbers into positions (x, y, z) and
// texture coordinates (u, v); not flat when it is not (or has no triangle).
Ks3dFlatGroup ks3dFlatGroupOf(const float *positions, const float *uvs, const uint32_t *indices,
                              std::size_t indexCount);

// What the lookups of every pixel of a draw are known to be: filtered
// (anything), one tap, or the texel itself (the picture at rest, 1:1).
// Each kind's programs give the same colours for the draws of the kinds
// after it.
enum class Ks3dLookup : char { Filtered = 0, OneTap = 1, AtRest = 2 };

// The lookups of every pixel of the flat group, drawn through modelView and
// projection into a target of width x height pixels, reading a picture of
// texWidth x texHeight texels; with a margin for rounding in the shader's
// derivatives and texture coordinates.
Ks3dLookup ks3dGroupLookup(const Ks3dFlatGroup &group, const ks3d::Mat4 &modelView,
                           const ks3d::Mat4 &projection, int width, int height, int texWidth,
                           int texHeight);

#endif
