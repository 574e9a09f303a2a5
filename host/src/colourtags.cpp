// Colour tags of output video: the standard of the frame height, or the
// source's own (see colourtags.h).
#include "vlmhost/colourtags.h"
#include "vlmhost/hostcolour.h"

namespace vlmhost {

namespace {

constexpr int kBT709 = 1, kUnspecified = 2, kBT470BG = 5, kSMPTE170M = 6;
constexpr int kLimited = 1;

} // namespace

ColourTags standardColourTags(int frameHeight) {
    ColourTags t;
    // The matrix the host converts RGB with decides (hostcolour.h).
    if (colourMatrixForHeight(frameHeight) == COLOUR_BT601) {
        const int system = frameHeight > 480 ? kBT470BG : kSMPTE170M;
        t.matrix = system;
        t.primaries = system;
        t.transfer = kSMPTE170M;
    } else {
        t.matrix = t.primaries = t.transfer = kBT709;
    }
    t.range = kLimited;
    return t;
}

ColourTags outputColourTags(const ColourTags &source, int frameHeight) {
    ColourTags t = standardColourTags(frameHeight);
    // 0 is no tag a file means (the identity matrix, reserved primaries and transfer).
    auto given = [](int v) { return v != kUnspecified && v > 0 && v < 256; };
    if (given(source.matrix))
        t.matrix = source.matrix;
    if (given(source.primaries))
        t.primaries = source.primaries;
    if (given(source.transfer))
        t.transfer = source.transfer;
    return t;
}

} // namespace vlmhost
