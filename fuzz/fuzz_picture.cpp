// Fuzz target: still pictures through the host, PNG and JPEG, both ways
// the host reads them (the clip store's stills and the image library).
// PNG chunks get their CRCs fixed first, so mutations reach past the check.
#include <vlmhost/host.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

uint32_t crc32(const uint8_t *p, size_t n) {
    static uint32_t table[256];
    static bool made = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)made;
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Every whole chunk after the signature gets the CRC of its type and data.
void fixPngCrcs(std::string &png) {
    if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        auto *p = reinterpret_cast<uint8_t *>(&png[at]);
        const uint32_t length =
            uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        if (length > png.size() - at - 12)
            return;
        const uint32_t crc = crc32(p + 4, length + 4);
        uint8_t *q = p + 8 + length;
        q[0] = static_cast<uint8_t>(crc >> 24);
        q[1] = static_cast<uint8_t>(crc >> 16);
        q[2] = static_cast<uint8_t>(crc >> 8);
        q[3] = static_cast<uint8_t>(crc);
        at += 12 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string base = "/tmp/fuzz_picture_" + std::to_string(getpid());
    static bool quiet = [] {
        vlmhostLogSetEcho(0);
        return true;
    }();
    (void)quiet;
    std::string bytes(reinterpret_cast<const char *>(data), size);
    fixPngCrcs(bytes);
    // The content decides what the clip store reads; the name only what
    // was expected.
    for (const char *ext : {".png", ".jpg"}) {
        const std::string path = base + ext;
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::string error;
        vlmhost::ClipOptions options;
        options.stillFrames = 2;
        auto clip = vlmhost::openClip(path, &error, options);
        if (!clip && error.empty())
            __builtin_trap(); // a refusal always says why
        if (clip) {
            OpImage *frame = opAllocImage(16, 12, OPIMAGE_YUVA, 0);
            clip->readFrame(0, frame, &error);
            opFreeImage(frame);
        }
        if (OpImage *image = txGetOpImageFile(path.c_str(), 0))
            opFreeImage(image);
        std::remove(path.c_str());
        if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) != 0x89)
            break; // not a PNG: one name is enough
    }
    vlmhostLogClear();
    return 0;
}
