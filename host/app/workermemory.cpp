#include "workermemory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vlmrender {

namespace {

// Peak resident size of one worker (VmHWM), measured with shadows on, the
// largest of every effect (VLMGlobe and VLMTiles1): 169 MB at 720 x 288,
// 232 MB at 1280 x 720, 268 MB at 1920 x 540, 345 MB at 1920 x 1080,
// 997 MB at 3840 x 2160; about 170 MB and 105 bytes a pixel of a field,
// rounded up.
const size_t kBaseBytes = size_t(170) << 20;
const size_t kBytesPerPixel = 105;

// Kept back from the available memory: this process's held frames and
// writer, and whatever else the machine runs.
const double kUsableShare = 0.85;

} // namespace

size_t workerNeed(int fieldWidth, int fieldHeight) {
    const size_t pixels = static_cast<size_t>(std::max(0, fieldWidth)) *
                          static_cast<size_t>(std::max(0, fieldHeight));
    return kBaseBytes + pixels * kBytesPerPixel;
}

size_t memoryAvailable() {
    FILE *f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char line[256];
    size_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long v = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
            kb = static_cast<size_t>(v);
            break;
        }
    }
    std::fclose(f);
    return kb * 1024;
}

int workersThatFit(size_t need, size_t available) {
    if (need == 0 || available == 0)
        return 1 << 20; // unknown: the cores decide
    const double usable = static_cast<double>(available) * kUsableShare;
    const double fit = usable / static_cast<double>(need);
    return std::max(1, static_cast<int>(std::min(fit, 1e6)));
}

std::string bytesText(size_t bytes) {
    char buf[32];
    const double mb = static_cast<double>(bytes) / (1 << 20);
    if (mb < 1024)
        std::snprintf(buf, sizeof buf, "%.0f MB", mb);
    else
        std::snprintf(buf, sizeof buf, "%.1f GB", mb / 1024);
    return buf;
}

} // namespace vlmrender
