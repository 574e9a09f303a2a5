#include "probe.h"

#include "vlmhost/hostclip.h"

#include <cstdio>
#include <numeric>

namespace vlmrender {

namespace {

std::string rateText(int num, int den) {
    char buf[64];
    if (den == 1)
        std::snprintf(buf, sizeof buf, "%d fps", num);
    else
        std::snprintf(buf, sizeof buf, "%.3f fps (%d/%d)", static_cast<double>(num) / den, num,
                      den);
    return buf;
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
    if (clip->sarNum() > 0 && clip->sarDen() > 0) {
        const int g = std::gcd(clip->sarNum(), clip->sarDen());
        std::snprintf(buf, sizeof buf, "pixel shape: %d:%d\n", clip->sarNum() / g,
                      clip->sarDen() / g);
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "length:      %d frame%s (%.2f s)\n", frames,
                  frames == 1 ? "" : "s", num > 0 ? static_cast<double>(frames) * den / num : 0.0);
    out += buf;
    *text = out;
    return true;
}

} // namespace vlmrender
