// How much anisotropic filtering a draw needs: the shape of a pixel's
// footprint in the texture, for groups that show a flat picture.
#ifndef KS3D_FOOTPRINT_H
#define KS3D_FOOTPRINT_H

#include <cstddef>

#include "matrix.h"

struct Ks3dInstance;

// A group whose corners all lie on one plane with the texture spread
// evenly over it: position = origin + u * du + v * dv, for u and v over
// the group's UV range. Other groups are not flat (flat false).
struct Ks3dFlatPicture {
    bool flat;
    float origin[3], du[3], dv[3];
    float uMin, uMax, vMin, vMax;
};

// Describes the group of `count` vertices (positions x, y, z; uvs u, v).
Ks3dFlatPicture ks3dDescribeFlatPicture(const float *positions, const float *uvs,
                                        std::size_t count);

// The ratio of the longer to the shorter side of a pixel's footprint in the
// texels of a texture of width x height (the measure the anisotropic filter
// works to), the largest over the picture's corners and centre, drawn with
// the model matrix under the instance's camera. Infinite for a group that
// is not flat, a picture seen edge-on, or one reaching behind the camera.
float ks3dFootprintRatio(const Ks3dInstance *instance, const Ks3dFlatPicture &picture,
                         const ks3d::Mat4 &model, int width, int height);

// The anisotropy level to filter a footprint ratio with: 1 (none) up to a
// ratio of 1.25, else the power of two that covers it, at most `maximum`.
int ks3dAnisotropyLevel(float ratio, int maximum);

#endif
