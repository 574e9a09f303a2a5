// Colour tags of video: which matrix, primaries, transfer and range its
// YUV values mean. Values are the code points of ITU-T H.273, the ones
// libavutil's AVColorSpace, AVColorPrimaries, AVColorTransferCharacteristic
// and AVColorRange take.
#ifndef VLMHOST_COLOURTAGS_H
#define VLMHOST_COLOURTAGS_H

#include "types.h"

namespace vlmhost {

struct ColourTags {
    int matrix = 2;    // 1 BT.709, 5 BT.470BG (BT.601 625), 6 SMPTE 170M (BT.601 525); 2 unknown
    int primaries = 2; // 1 BT.709, 5 BT.470BG, 6 SMPTE 170M; 2 unknown
    int transfer = 2;  // 1 BT.709, 6 SMPTE 170M (BT.601); 2 unknown
    int range = 0;     // 1 limited (video levels), 2 full; 0 unknown
};

// The standard colour of video of a frame height: standard definition
// (up to 576 lines, the matrix hostcolour.h converts RGB with) is BT.601, with the primaries of 625 lines (BT.470BG)
// above 480 lines and those of 525 lines (SMPTE 170M) up to 480; high
// definition is BT.709. Limited range.
VLMHOST_API ColourTags standardColourTags(int frameHeight);

// The tags of output made from a source: each of the source's matrix,
// primaries and transfer where it gives one, else the standard of the
// frame height. The range is limited, as the host's pictures always are.
VLMHOST_API ColourTags outputColourTags(const ColourTags &source, int frameHeight);

} // namespace vlmhost

#endif
