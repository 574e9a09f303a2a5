// Picture geometry: every resize of a picture (libswscale), its placement
// in the output frame (pad, crop, stretch) and the turns of rotated video.
#pragma once

#include "hostopcommon_planes.h"
#include "vlmhost/hostclip.h"

#include <string>

namespace vlmhost {

// A whole source picture as a clip holds it: planar 4:2:0 (chroma planes of
// ceil(w/2) x ceil(h/2) samples) or a packed image (format 1).
struct SourcePicture {
    PlanarRef planar{};
    const OpImage *packed = nullptr; // when set, planar is not used
    int width = 0, height = 0;
    bool interlaced = false;    // its fields are scaled as fields
    int sarNum = 0, sarDen = 0; // pixel shape; 0: unknown
};

// Reads the picture (field -1) or its field 0 (even rows) or 1 (odd rows)
// into the image (format 1 or 7), placed by `fit` in the display aspect of
// the output format, which the image stands for. A field is scaled in the
// vertical phase of its rows, so that the fields of a frame do not bob.
// Sizes that match copy exactly. The image's field words and aspect stay.
// False with *why.
bool placePicture(const SourcePicture &src, int field, Fit fit, OpImage *image, std::string *why);

// The whole source image into the whole destination image (formats 1 and
// 7); equal sizes copy exactly. The field words and aspect stay.
bool scaleImage(const OpImage *src, OpImage *dst);

// How a picture is turned to stand upright.
enum class Turn {
    None,
    Clockwise,
    Anticlockwise,
    Half,
    MirrorX,
    MirrorY,
    Transpose,
    Antitranspose
};

// The turn of a display matrix (the stream's side data, nine 16.16 and 2.30
// words) and the turned picture's clockwise rotation in degrees.
Turn turnOfMatrix(const int32_t matrix[9], int *degrees);
// Whether the turn swaps width and height.
inline bool turnSwapsSides(Turn t) {
    return t == Turn::Clockwise || t == Turn::Anticlockwise || t == Turn::Transpose ||
           t == Turn::Antitranspose;
}
// Turns a planar 4:2:0 picture of w x h into `out` (resized as needed);
// `planes` then points into it. Its sides are swapped when the turn says so.
void turnPicture(const PlanarRef &src, int w, int h, Turn turn, std::vector<uint8_t> &out,
                 PlanarRef *planes);

} // namespace vlmhost
