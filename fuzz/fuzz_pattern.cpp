// Fuzz target: the built-in test patterns' grammar (pattern:NAME,KEY=VALUE)
// and the first and last frame of what it opens.
#include <vlmhost/host.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = [] {
        vlmhostLogSetEcho(0);
        return true;
    }();
    (void)quiet;
    if (size > 256)
        return 0; // a name, not a file
    const std::string input = "pattern:" + std::string(reinterpret_cast<const char *>(data), size);
    // Pictures of many megapixels only make the run slow.
    const size_t at = input.find("size=");
    if (at != std::string::npos) {
        const long w = std::strtol(input.c_str() + at + 5, nullptr, 10);
        const size_t x = input.find('x', at);
        const long h = x == std::string::npos ? 1 : std::strtol(input.c_str() + x + 1, nullptr, 10);
        if (w > 512 || h > 512)
            return 0;
    }
    std::string error;
    auto clip = vlmhost::openClip(input, &error);
    if (!clip) {
        if (error.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    OpImage *frame = opAllocImage(32, 24, OPIMAGE_YUVA, 0);
    const int frames = clip->frameCount();
    for (int n : {0, frames - 1})
        clip->readFrame(n, frame, &error);
    opFreeImage(frame);
    vlmhostLogClear();
    return 0;
}
