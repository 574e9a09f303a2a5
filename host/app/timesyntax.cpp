// The one time syntax of vlmrender's options: frames with f, and otherwise
// libavutil's duration syntax (av_parse_time), rounded to whole frames.
#include "timesyntax.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/parseutils.h>
}

#include <cstdint>
#include <cstdlib>

namespace vlmrender {

const char *const kTimeForms = "frames (50f), seconds (2.5, 2.5s, 500ms) or [HH:]MM:SS[.mmm]";

namespace {

const long kMaxFrames = 1000000000;

// What av_parse_time may see: digits, one ':'-separated clock, one fraction,
// a unit; no blanks or signs (strtoll would take those), and no run of
// digits long enough to overflow its microseconds.
bool plainDuration(const std::string &text) {
    if (text.empty() || text.size() > 32)
        return false;
    int run = 0;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && c != ':' && c != '.' && c != 's' && c != 'm' && c != 'u')
            return false;
        // The run restarts at a ':', a '.' or a unit letter, so the limit is nine digits per part.
        // Even 999999999 taken as hours is about 3.6e18 microseconds, still inside int64_t, which
        // ends near 9.2e18.
        run = digit ? run + 1 : 0;
        if (run > 9)
            return false;
    }
    // Demands a leading digit, so ".5" is refused; reading text[0] relies on the empty check
    // above.
    return text[0] >= '0' && text[0] <= '9';
}

// Ten digits may exceed kMaxFrames, which parseTime checks afterwards. Empty text is refused, so a
// lone "f" is no frame count.
bool wholeNumber(const std::string &text, long *value) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    *value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

} // namespace

// *frames is written only on success. Every refusal goes through the lambda refuse, which copes
// with a null error.
bool parseTime(const std::string &text, int fpsNum, int fpsDen, long *frames, std::string *error,
               const std::string &what, TimeSyntax syntax) {
    auto refuse = [&](const std::string &why) {
        if (error)
            *error = what + " '" + text + "' " + why;
        return false;
    };
    if (fpsNum <= 0 || fpsDen <= 0)
        return refuse("cannot be counted in frames: the frame rate is unknown");
    const bool negative = !text.empty() && text[0] == '-';
    if (negative && !syntax.negative)
        return refuse("is negative; give a time from 0 on");
    // The sign is cut off here and put back at the end, so rounding works on the magnitude: at 25
    // frames per second "-0.5s" is 12.5 frames, rounded to 13 and returned as -13.
    const std::string body = negative ? text.substr(1) : text;
    const char *forms = syntax.bare == BareNumber::Frames
                            ? "frames (50f or 50), seconds (2.5s, 500ms) or [HH:]MM:SS[.mmm]"
                            : kTimeForms;
    long count = 0;
    if (!body.empty() && body.back() == 'f') {
        if (!wholeNumber(body.substr(0, body.size() - 1), &count))
            return refuse(std::string("is not a whole number of frames; give ") + forms);
    } else if (syntax.bare == BareNumber::Frames &&
               body.find_first_not_of("0123456789.") == body.npos) {
        // A fraction such as "2.5" comes here too, so it is refused with the hint about seconds
        // instead of being read as a duration.
        if (!wholeNumber(body, &count))
            return refuse(std::string("is not a whole number of frames (a bare number counts "
                                      "frames; write 2.5s for seconds); give ") +
                          forms);
    } else {
        int64_t microseconds = 0;
        if (!plainDuration(body) || av_parse_time(&microseconds, body.c_str(), 1) < 0 ||
            microseconds < 0)
            return refuse(std::string("is not a time; give ") + forms);
        // Computes microseconds * fpsNum / (fpsDen * 1000000), halves rounded away from zero: 2.5s
        // at 30000/1001 is 74.925 frames, so 75.
        count = static_cast<long>(
            av_rescale_rnd(microseconds, fpsNum, static_cast<int64_t>(fpsDen) * 1000000,
                           static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)));
    }
    if (count > kMaxFrames)
        return refuse("is too long (at most " + std::to_string(kMaxFrames) + " frames)");
    *frames = negative ? -count : count;
    return true;
}

} // namespace vlmrender
