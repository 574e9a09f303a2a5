/*
 * Opens an input through the host and describes it as aligned lines of text. Size, frame rate,
 * field order and length are given for each clip that opens, while pixel shape, colour and
 * rotation appear only when the clip has something to tell. The text is built in a local string
 * and handed over at the end, so a failed open leaves the caller's text untouched.
 */
#include "probe.h"

#include "vlmhost/hostclip.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cstdio>
#include <numeric>

namespace vlmrender {

namespace {

// Whole rates print as "25 fps"; others keep the exact fraction, so 30000/1001 gives "29.970 fps
// (30000/1001)".
std::string rateText(int num, int den) {
    char buf[64];
    if (den == 1)
        std::snprintf(buf, sizeof buf, "%d fps", num);
    else
        std::snprintf(buf, sizeof buf, "%.3f fps (%d/%d)", static_cast<double>(num) / den, num,
                      den);
    return buf;
}

// "bt709 matrix, bt709 primaries, ..." of the tags a file gives; empty
// when it gives none.
std::string colourText(const vlmhost::ColourTags &t) {
    std::string out;
    // libavutil returns null for a value it has no name for and "unknown" for an unspecified one;
    // both are left out. The comma goes in only once something precedes it.
    auto add = [&out](const char *name, const char *what) {
        if (name && std::string(name) != "unknown")
            out += std::string(out.empty() ? "" : ", ") + name + " " + what;
    };
    add(av_color_space_name(static_cast<AVColorSpace>(t.matrix)), "matrix");
    add(av_color_primaries_name(static_cast<AVColorPrimaries>(t.primaries)), "primaries");
    add(av_color_transfer_name(static_cast<AVColorTransferCharacteristic>(t.transfer)), "transfer");
    // 1 and 2 are libavutil's limited and full range; other values add nothing.
    if (t.range == 1 || t.range == 2)
        out +=
            std::string(out.empty() ? "" : ", ") + (t.range == 1 ? "limited" : "full") + " range";
    return out;
}

} // namespace

bool probeInput(const std::string &input, std::string *text, std::string *error) {
    auto clip = vlmhost::openClip(input, error);
    if (!clip)
        return false;
    const int frames = clip->frameCount();
    const int num = clip->fpsNum(), den = clip->fpsDen();
    char buf[512];
    std::string out = "input:       " + input + "\n";
    std::snprintf(buf, sizeof buf, "size:        %d x %d\n", clip->width(), clip->height());
    out += buf;
    out += "frame rate:  " + rateText(num, den) + "\n";
    out += std::string("field order: ") +
           (!clip->interlaced()     ? "progressive"
            : clip->topFieldFirst() ? "interlaced, top field first"
                                    : "interlaced, bottom field first") +
           "\n";
    // Both terms must be positive, which also keeps the gcd from being zero. 128:90 is shown as
    // 64:45.
    if (clip->sarNum() > 0 && clip->sarDen() > 0) {
        const int g = std::gcd(clip->sarNum(), clip->sarDen());
        std::snprintf(buf, sizeof buf, "pixel shape: %d:%d\n", clip->sarNum() / g,
                      clip->sarDen() / g);
        out += buf;
    }
    const std::string colour = colourText(clip->colourTags());
    if (!colour.empty())
        out += "colour:      " + colour + "\n";
    // A clip that is mirrored but not turned still gets the line, with 0 degrees.
    if (clip->rotation() != 0 || clip->mirrored()) {
        std::snprintf(buf, sizeof buf, "rotation:    %d degrees clockwise%s (shown upright)\n",
                      clip->rotation(), clip->mirrored() ? ", mirrored" : "");
        out += buf;
    }
    // Frames times den / num gives seconds: 300 frames at 30000/1001 last 10.01 s. A zero rate
    // shows 0.00 instead of dividing by it.
    std::snprintf(buf, sizeof buf, "length:      %d frame%s (%.2f s)\n", frames,
                  frames == 1 ? "" : "s", num > 0 ? static_cast<double>(frames) * den / num : 0.0);
    out += buf;
    *text = out;
    return true;
}

} // namespace vlmrender
