// Fuzz target: the clip store's Y4M reader (header, frame index, field
// reads into both image formats).
#include <vlmhost/host.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = [] {
        vlmhostLogSetEcho(0);
        return true;
    }();
    (void)quiet;
    std::string error;
    auto clip = vlmhost::openY4mMemory(data, size, "fuzz.y4m", &error);
    if (!clip) {
        if (error.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    OpImage *packed = opAllocImage(7, 5, 1, 0);
    OpImage *planar = opAllocImage(6, 4, 7, 0);
    const int frames = clip->frameCount();
    for (int n : {0, frames / 2, frames - 1, frames}) {
        clip->readField(n, n & 1, packed, &error);
        clip->readFrame(n, planar, &error);
    }
    opFreeImage(planar);
    opFreeImage(packed);
    vlmhostLogClear();
    return 0;
}
