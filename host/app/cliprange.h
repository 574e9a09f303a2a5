// The part of an input a scene uses: --in-point/--out-point, or -ss/-t as
// ffmpeg takes them, given before the -i they apply to.
#ifndef VLMRENDER_CLIPRANGE_H
#define VLMRENDER_CLIPRANGE_H

#include <string>
#include <vector>

namespace vlmrender {

// Times as given; empty when not given.
struct InputRange {
    std::string in;       // --in-point or -ss: the first frame used
    std::string out;      // --out-point: the frame after the last used
    std::string duration; // -t: how long from the in-point
    bool empty() const { return in.empty() && out.empty() && duration.empty(); }
};

// Takes the range options out of args: each applies to the next -i/--input
// (ranges gets one entry per input). False with *error for a missing value,
// an option given twice for one input, -t with --out-point, or a range
// after the last input.
bool takeInputRanges(std::vector<std::string> &args, std::vector<InputRange> *ranges,
                     std::string *error);

// The frames [*first, *first + *length) of a clip of clipFrames frames that
// the range chooses (all of it when empty); times as parseTime reads them. False with *error naming
// the input.
bool resolveRange(const InputRange &range, const std::string &input, int clipFrames, int fpsNum,
                  int fpsDen, int *first, int *length, std::string *error);

} // namespace vlmrender

#endif
