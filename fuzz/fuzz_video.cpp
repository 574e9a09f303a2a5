// Fuzz target: video files through libavformat and libavcodec as the clip
// store reads them (its probe, frame index and decoding).
#include <vlmhost/host.h>

#include <unistd.h>

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/fuzz_video_" + std::to_string(getpid()) + ".mkv";
    static bool quiet = [] {
        vlmhostLogSetEcho(0);
        return true;
    }();
    (void)quiet;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string error;
    auto clip = vlmhost::openClip(path, &error);
    if (!clip && error.empty())
        __builtin_trap(); // a refusal always says why
    if (clip) {
        OpImage *packed = opAllocImage(16, 12, OPIMAGE_YUVA, 0);
        const int frames = clip->frameCount();
        for (int n : {0, frames / 2, frames - 1, frames})
            clip->readFrame(n, packed, &error);
        opFreeImage(packed);
    }
    std::remove(path.c_str());
    vlmhostLogClear();
    return 0;
}
