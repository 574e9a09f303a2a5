// Handing back the frames an effect shows untouched. RGB does not survive
// 8-bit video words exactly (a channel may come back a level or two off, and
// the fields the effects read carry their chroma at half resolution), so
// where the effect shows an input as it came, the input's own RGB goes back.
#ifndef VLMF0R_UNTOUCHED_H
#define VLMF0R_UNTOUCHED_H

#include "vlmhost/types.h"

#include <cstdint>

namespace vlmf0r {

// `rendered` is the effect's frame (format 1 or 7); `inputs` the inputs'
// pictures as the host holds them (format 1, the same size, or null) and
// `rgba` the frames they were made from, tried in this order. `out` (RGBA,
// already converted from `rendered`) gets:
// - the whole input frame where every pixel of `rendered` shows that input
//   at rest: luma within a level, chroma within a level of what the input's
//   half-resolution chroma around the pixel spans;
// - otherwise, pixel by pixel, the input's RGB where the rendered word is
//   within a level of the input's word in Y, U and V.
void handBackUntouched(const OpImage &rendered, const OpImage *const inputs[2],
                       const uint8_t *const rgba[2], uint8_t *out);

// The effect's frame handed back whole: `out` (RGBA of its size, 4 x width
// bytes a row) gets `rendered` converted with `matrix` (colourImageToRgba)
// and then handBackUntouched, in one pass over bands of rows; an input at
// rest is not converted at all. false (logged) when the conversion failed.
bool handBack(const OpImage &rendered, const OpImage *const inputs[2], const uint8_t *const rgba[2],
              uint8_t *out, int matrix);

} // namespace vlmf0r

#endif
