// libFuzzer target of the globe's map reader: the input as a PNG file, read
// twice by the reader (header, then rows) and converted to packed YUVA.
#include "vlmglobe/png.h"

#include <vlmhost/host.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The file the input is written to for one read ("_a1250" gives the
// aspect value); removed after every input, as libFuzzer ends without exit
// handlers.
const std::string &MapPath() {
    static const std::string path =
        "/tmp/fuzz_globepng_" + std::to_string(::getpid()) + "_a1250.png";
    return path;
}

uint32_t BigEndian(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = [] {
        vlmhostLogSetEcho(0);
        return true;
    }();
    (void)quiet;
    if (size > 256 * 1024)
        return 0;
    // Pictures declaring more than 4 million pixels are refused by nothing
    // but the allocation and only slow the run down.
    if (size >= 24 && uint64_t(BigEndian(data + 16)) * BigEndian(data + 20) > (uint64_t(1) << 22))
        return 0;
    std::FILE *file = std::fopen(MapPath().c_str(), "wb");
    if (!file)
        return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written)
        return 0;
    OpImage *image = loadMapPicture(MapPath().c_str());
    std::remove(MapPath().c_str());
    if (image) {
        // What the effect relies on: format 1, 4 bytes a pixel, the size in
        // the field words, the aspect from the name.
        if (image->format != 1 || image->bytesPerRow != 4 * int32_t(image->width) ||
            image->fieldInfo[2] != image->width || image->fieldInfo[3] != image->height ||
            image->aspect != 1250 || !image->planes[0])
            __builtin_trap();
        volatile uint8_t sink = image->planes[0][size_t(image->height) * image->bytesPerRow - 1];
        (void)sink;
        opFreeImage(image);
    }
    vlmhostLogClear();
    return 0;
}
