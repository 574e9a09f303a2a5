// The host's one JPEG decoder (stills in the clip store, pictures of the
// image library).
#ifndef VLMHOST_JPEGREAD_H
#define VLMHOST_JPEGREAD_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vlmhost {

struct JpegLimits {
    int64_t maxPixels = 0;   // width x height at most
    int maxSide = 0;         // each side at most, 0: any
    bool damageFails = true; // libjpeg's warnings of corrupt data fail the picture
};

// Decodes `file` to RGBA rows (alpha 255), top row first, into *pixels
// (malloc'd; the caller frees it). False with the reason in why (never
// more than whyLen bytes, terminated), *pixels null. libjpeg leaves its
// errors through longjmp: nothing with a destructor lives in here.
bool decodeJpegRgba(FILE *file, const JpegLimits &limits, unsigned char **pixels, int *width,
                    int *height, char *why, size_t whyLen);

} // namespace vlmhost

#endif
