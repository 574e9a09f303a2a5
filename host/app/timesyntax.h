// Times as the user writes them, one syntax for every option that takes one
// (--length, -ss, -t, --in-point, --out-point, --offset).
#ifndef VLMRENDER_TIMESYNTAX_H
#define VLMRENDER_TIMESYNTAX_H

#include <string>

namespace vlmrender {

// What a bare number ("50") counts: seconds for -ss, -t and --offset,
// frames for --length.
enum class BareNumber { Seconds, Frames };

struct TimeSyntax {
    BareNumber bare = BareNumber::Seconds;
    bool negative = false; // a leading '-' is taken (a time before a point)
};

// A time in whole frames at fpsNum/fpsDen frames per second, rounded to the
// nearest frame:
//   50f                        frames
//   2.5  2.5s  500ms  1500us   seconds (libavutil's duration syntax; a bare
//                              number counts as syntax.bare says)
//   [HH:]MM:SS[.mmm]           hours, minutes, seconds
// False with *error (when given) naming `what` and saying what it takes.
bool parseTime(const std::string &text, int fpsNum, int fpsDen, long *frames, std::string *error,
               const std::string &what = "the time", TimeSyntax syntax = {});

// The forms parseTime takes, for help texts and messages.
extern const char *const kTimeForms;

} // namespace vlmrender

#endif
