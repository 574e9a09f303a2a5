// --format: the named formats, custom WxH@RATE formats, and auto, which
// reads the first input.
#include "formatchoice.h"

#include "vlmhost/hostclip.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace vlmrender {

namespace {

// Rates a camera or phone records at; a measured average within half a
// percent of one of them is taken as the nearest.
const AVRational kCommonRates[] = {{24000, 1001}, {24, 1},  {25, 1},        {30000, 1001},
                                   {30, 1},       {48, 1},  {50, 1},        {60000, 1001},
                                   {60, 1},       {100, 1}, {120000, 1001}, {120, 1}};

// Snaps a measured rate to a common one, or else simplifies it. The tolerance shrinks to the best
// match so far, so the nearest wins and not the first: 2997/100 lies within half a percent of both
// 30000/1001 and 30/1, and ends at 30000/1001. `den` must not be 0.
AVRational commonRate(int num, int den, std::string *note) {
    const double r = static_cast<double>(num) / den;
    const AVRational *nearest = nullptr;
    double off = 0.005;
    for (const AVRational &c : kCommonRates)
        if (std::fabs(r / av_q2d(c) - 1) < off) {
            nearest = &c;
            off = std::fabs(r / av_q2d(c) - 1);
        }
    if (nearest)
        return *nearest;
    // Exactly 240 is still kept. The replacement is noted because it changes the rate by much more
    // than the snapping above.
    if (r > 240) {
        *note += std::string(note->empty() ? "" : "; ") + "its rate " +
                 vlmhost::rateText(num, den) + " is above 240: the output takes 60";
        return AVRational{60, 1};
    }
    AVRational q{};
    // Keeps numerator and denominator at 1001 or less, which may round the rate slightly: 30/2
    // becomes 15/1. A rate below one frame a second is then raised to 1/1.
    av_reduce(&q.num, &q.den, num, den, 1001);
    if (q.num < q.den)
        q = AVRational{1, 1};
    return q;
}

// A side rounded down to a multiple of `step`, inside the formats' limits.
int fitSide(int side, int step) {
    // Integer division drops the remainder: 1081 with step 2 gives 1080, and 1083 with step 4 also
    // gives 1080. A side under 16 is raised to 16, so small pictures grow.
    return std::clamp(side / step * step, 16, 8192 / step * step);
}

// Patterns and unreadable inputs get the default format and count as success; false is left for a
// readable input whose values make no valid format.
bool autoFormat(const std::string &input, vlmhost::OwnedFormat *format, std::string *note,
                std::string *error) {
    if (input.rfind("pattern:", 0) == 0) {
        *format = vlmhost::OwnedFormat();
        return true;
    }
    // An input that cannot be read is reported where the inputs are opened.
    std::string why;
    std::unique_ptr<vlmhost::Clip> clip = vlmhost::openClip(input, &why);
    if (!clip) {
        *format = vlmhost::OwnedFormat();
        return true;
    }
    const int w = clip->width(), h = clip->height();
    const bool still = clip->isStill();
    const vlmhost::FieldOrder order = still || !clip->interlaced()
                                          ? vlmhost::FieldOrder::Progressive
                                      : clip->topFieldFirst() ? vlmhost::FieldOrder::TopFirst
                                                              : vlmhost::FieldOrder::BottomFirst;
    const bool interlaced = order != vlmhost::FieldOrder::Progressive;
    AVRational rate{25, 1};
    // A still keeps 25/1; its clip's rate is not asked for.
    if (!still)
        rate = commonRate(clip->fpsNum(), clip->fpsDen(), note);
    // The display aspect of the picture as it is (its pixel shape included),
    // kept when a side is rounded.
    const int sarNum = clip->sarNum() > 0 && clip->sarDen() > 0 ? clip->sarNum() : 1;
    // Both halves of the pixel shape have to be positive, or both become 1, so a half-known shape
    // never distorts the aspect.
    const int sarDen = clip->sarNum() > 0 && clip->sarDen() > 0 ? clip->sarDen() : 1;
    AVRational aspect{};
    // Taken from the unrounded sides: 720x576 with pixels of 16:15 gives 11520:8640, which reduces
    // to 4:3. The products are made in 64 bits so that large sides cannot overflow an int.
    av_reduce(&aspect.num, &aspect.den, static_cast<int64_t>(w) * sarNum,
              static_cast<int64_t>(h) * sarDen, 10000);
    // The interlaced step of 4 keeps each field's height even, as 4:2:0 chroma needs.
    const int fw = fitSide(w, 2), fh = fitSide(h, interlaced ? 4 : 2);
    if (fw != w || fh != h)
        *note += std::string(note->empty() ? "" : "; ") + "its " + std::to_string(w) + "x" +
                 std::to_string(h) + " picture is scaled to " + std::to_string(fw) + "x" +
                 std::to_string(fh) + " (4:2:0 video needs even sides" +
                 (interlaced ? ", an interlaced height a multiple of 4" : "") + ")";
    if (!vlmhost::makeOutputFormat(fw, fh, rate.num, rate.den, order, aspect.num, aspect.den,
                                   format, &why)) {
        *error = "--format auto: input " + input + " gives no output format: " + why;
        return false;
    }
    return true;
}

} // namespace

bool chooseFormat(const std::string &text, const std::vector<std::string> &inputs,
                  vlmhost::OwnedFormat *format, std::string *note, std::string *error) {
    // Cleared first because autoFormat and commonRate append to the note and use its emptiness to
    // decide on a "; " separator.
    note->clear();
    if (text == "auto") {
        if (inputs.empty()) {
            *format = vlmhost::OwnedFormat();
            return true;
        }
        // Only the first input decides; later ones have no say in the format.
        if (!autoFormat(inputs.front(), format, note, error))
            return false;
        // The prefix names the chosen format, so it can only be built after autoFormat has filled
        // *format.
        if (!note->empty())
            *note = "--format auto (" + std::string(format->format().name) + " from " +
                    inputs.front() + "): " + *note;
        return true;
    }
    return vlmhost::parseOutputFormat(text, format, error);
}

std::string formatsText() {
    std::string out;
    char line[160];
    for (const auto &f : vlmhost::outputFormats()) {
        // The name is padded to 12 characters and a space, the column the hand-written "auto" row
        // below lines up with. A row that does not fit the buffer is cut and not overrun.
        std::snprintf(line, sizeof line, "%-12s %s\n", f.name, f.description);
        out += line;
    }
    out += "auto         the first input's size, rate, scan and aspect (the default of\n"
           "             render; a still: its size at 25p; a pattern: pal)\n"
           "\n"
           "A custom format is WxH@RATE[p|i|b][:AN:AD], e.g. 1920x1080@29.97p,\n"
           "1080x1920@30p (portrait), 3840x2160@25p, 720x480@29.97i:4:3:\n"
           "  p progressive (the default), i interlaced top field first, b interlaced\n"
           "  bottom field first; 23.976, 29.97, 59.94, 119.88 are the rates\n"
           "  24000/1001, 30000/1001 ... (a fraction such as 30000/1001 also serves);\n"
           "  AN:AD the display aspect (default: square pixels). Sides are even\n"
           "  (4:2:0 video), 16 ... 8192, an interlaced height a multiple of 4.\n";
    return out;
}

} // namespace vlmrender
