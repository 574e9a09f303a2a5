// The RGB edge of the host's colour words: the standard matrices through
// libswscale, for whole pictures (in row bands on a few threads) and for
// single colours.
#include "vlmhost/hostcolour.h"

#include "vlmhost/hostclip.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"
#include "vlmhost/rowbands.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace {

const char *const kSource = "host\\hostcolour";
constexpr int kModule = 0x1000000;

int fail(int line, const char *why) {
    loggerMessage(LOG_LEVEL_ERROR, line, kSource, kModule, " ");
    vlmhostLogText(LOG_LEVEL_ERROR, kSource, why);
    return -1;
}

// Same size, no filtering: the conversion alone, rounded exactly.
constexpr int kFlags =
    SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

// Pictures are converted in chunks of this many rows, a band of chunks on
// each of a few threads (rowbands.h): each chunk's planes stay in the cache
// between libswscale and the packing, and every row is converted alone, so
// the bytes do not depend on where the bands and chunks are cut.
constexpr int kChunkRows = 16;
// Fewer pixels than this in a band are not worth a thread.
constexpr int kBandPixels = 1 << 16;

int minBandRows(int width) {
    return std::max(kChunkRows, kBandPixels / std::max(width, 1));
}

// One converter per thread, direction and kind of chunk (whole, or the
// picture's last rows), kept for the next picture of the same size and
// matrix.
struct Converter {
    SwsContext *context = nullptr;
    // What the context was set up for: a context libswscale makes anew can
    // have the old one's address, so the pointer alone does not tell.
    int width = 0, height = 0, matrix = 0;
    AVPixelFormat from = AV_PIX_FMT_NONE, to = AV_PIX_FMT_NONE;
    ~Converter() { sws_freeContext(context); }

    SwsContext *get(int w, int h, AVPixelFormat in, AVPixelFormat out, int wanted) {
        SwsContext *c =
            sws_getCachedContext(context, w, h, in, w, h, out, kFlags, nullptr, nullptr, nullptr);
        if (!c) {
            context = nullptr;
            return nullptr;
        }
        if (c != context || matrix != wanted || width != w || height != h || from != in ||
            to != out) {
            const int *coefficients =
                sws_getCoefficients(wanted == COLOUR_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
            const bool toYuv = out == AV_PIX_FMT_YUV444P;
            // RGB is full range, the YUV words limited.
            if (sws_setColorspaceDetails(c, coefficients, toYuv ? 1 : 0, coefficients,
                                         toYuv ? 0 : 1, 0, 1 << 16, 1 << 16) < 0) {
                sws_freeContext(c);
                context = nullptr;
                matrix = 0;
                return nullptr;
            }
            width = w;
            height = h;
            from = in;
            to = out;
            matrix = wanted;
        }
        context = c;
        return c;
    }
};

enum Direction { kToYuv, kToRgba, kToRgb };

Converter &converter(Direction d, bool wholeChunk) {
    thread_local Converter c[3][2];
    return c[d][wholeChunk ? 0 : 1];
}

int validMatrix(int matrix) {
    return matrix == COLOUR_BT709 ? COLOUR_BT709 : COLOUR_BT601;
}

// Y, U and V planes of one chunk, 4:4:4, kept per thread.
struct Planes {
    std::vector<uint8_t> bytes;
    uint8_t *plane[3] = {};
    int stride = 0;
    bool make(int width) {
        stride = (width + 31) & ~31;
        const size_t size = static_cast<size_t>(stride) * kChunkRows * 3 + 64;
        try {
            if (bytes.size() < size)
                bytes.assign(size, 0);
        } catch (const std::bad_alloc &) {
            return false;
        }
        for (int p = 0; p < 3; ++p)
            plane[p] = bytes.data() + static_cast<size_t>(p) * stride * kChunkRows;
        return true;
    }
};

Planes &chunkPlanes() {
    thread_local Planes planes;
    return planes;
}

// What went wrong in a band, told by the calling thread.
enum Failure { kFine, kNoMemory, kNoConverter, kScaleFailed };

int failed(int line, int failure) {
    switch (failure) {
    case kNoMemory:
        return fail(line, "colour conversion: out of memory");
    case kNoConverter:
        return fail(line, "colour conversion: libswscale cannot convert the picture");
    case kScaleFailed:
        return fail(line, "colour conversion: libswscale failed");
    default:
        return 0;
    }
}

// Runs chunk(planes, y0, rows) over the rows of a picture `width` wide and
// `height` high, kChunkRows at a time, on the row-band threads, each with
// its own chunk planes; the first failure a chunk returns, or kFine.
int forChunks(int width, int height, const std::function<int(Planes &, int, int)> &chunk) {
    std::atomic<int> failure{kFine};
    vlmhost::forRowBands(height, minBandRows(width), kChunkRows, [&](int first, int end) {
        Planes &yuv = chunkPlanes();
        if (!yuv.make(width)) {
            failure = kNoMemory;
            return;
        }
        for (int y0 = first; y0 < end; y0 += kChunkRows) {
            const int f = chunk(yuv, y0, std::min(kChunkRows, end - y0));
            if (f != kFine) {
                failure = f;
                return;
            }
        }
    });
    return failure;
}

int imageToRgb(const OpImage *image, uint8_t *out, int bytesPerRow, int matrix, bool alpha) {
    if (!image || !image->planes[0] || !out || image->width == 0 || image->height == 0)
        return fail(__LINE__, "colour conversion: an image without pixels");
    const int w = image->width, h = image->height;
    const bool planar = image->format == OPIMAGE_YUV420;
    if ((!planar && image->format != OPIMAGE_YUVA) ||
        (planar && (!image->planes[1] || !image->planes[2] || image->bytesPerRow < w)) ||
        (!planar && image->bytesPerRow < 4 * w) || bytesPerRow < (alpha ? 4 : 3) * w)
        return fail(__LINE__, "colour conversion: an image of another format or layout");
    const int cw = w / 2, ch = h / 2;
    const int wanted = validMatrix(matrix);
    const int failure = forChunks(w, h, [&](Planes &yuv, int y0, int rows) -> int {
        for (int r = 0; r < rows; ++r) {
            const int y = y0 + r;
            uint8_t *py = yuv.plane[0] + static_cast<size_t>(r) * yuv.stride;
            uint8_t *pu = yuv.plane[1] + static_cast<size_t>(r) * yuv.stride;
            uint8_t *pv = yuv.plane[2] + static_cast<size_t>(r) * yuv.stride;
            if (planar) {
                std::memcpy(py, image->planes[0] + static_cast<size_t>(y) * image->bytesPerRow,
                            static_cast<size_t>(w));
                if (cw == 0 || ch == 0) {
                    std::memset(pu, 128, static_cast<size_t>(w));
                    std::memset(pv, 128, static_cast<size_t>(w));
                    continue;
                }
                const size_t row = static_cast<size_t>(std::min(y / 2, ch - 1)) * cw;
                for (int x = 0; x < w; ++x) {
                    const size_t c = row + std::min(x / 2, cw - 1);
                    pu[x] = image->planes[1][c];
                    pv[x] = image->planes[2][c];
                }
            } else {
                const uint8_t *in = image->planes[0] + static_cast<size_t>(y) * image->bytesPerRow;
                for (int x = 0; x < w; ++x, in += 4) { // A, V, U, Y
                    pv[x] = in[1];
                    pu[x] = in[2];
                    py[x] = in[3];
                }
            }
        }
        SwsContext *c = converter(alpha ? kToRgba : kToRgb, rows == kChunkRows)
                            .get(w, rows, AV_PIX_FMT_YUV444P,
                                 alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24, wanted);
        if (!c)
            return kNoConverter;
        uint8_t *rgb = out + static_cast<size_t>(y0) * bytesPerRow;
        const uint8_t *src[4] = {yuv.plane[0], yuv.plane[1], yuv.plane[2], nullptr};
        const int srcStride[4] = {yuv.stride, yuv.stride, yuv.stride, 0};
        uint8_t *dst[4] = {rgb, nullptr, nullptr, nullptr};
        const int dstStride[4] = {bytesPerRow, 0, 0, 0};
        if (sws_scale(c, src, srcStride, 0, rows, dst, dstStride) != rows)
            return kScaleFailed;
        if (alpha)
            for (int r = 0; r < rows; ++r) {
                uint8_t *p = rgb + static_cast<size_t>(r) * bytesPerRow;
                for (int x = 0; x < w; ++x)
                    p[4 * x + 3] = 0xFF;
            }
        return kFine;
    });
    return failed(__LINE__, failure);
}

// RGBA into packed YUVA, alpha carried over or (opaque) 255.
int rgbaToYuva(const uint8_t *rgba, int rgbaBytesPerRow, uint8_t *yuva, int yuvaBytesPerRow,
               int width, int height, int matrix, bool opaque) {
    if (!rgba || !yuva || width <= 0 || height <= 0 || rgbaBytesPerRow < 4 * width ||
        yuvaBytesPerRow < 4 * width)
        return fail(__LINE__, "colour conversion: a picture without pixels");
    const int wanted = validMatrix(matrix);
    const int failure = forChunks(width, height, [&](Planes &yuv, int y0, int rows) -> int {
        SwsContext *c = converter(kToYuv, rows == kChunkRows)
                            .get(width, rows, AV_PIX_FMT_RGBA, AV_PIX_FMT_YUV444P, wanted);
        if (!c)
            return kNoConverter;
        const uint8_t *src[4] = {rgba + static_cast<size_t>(y0) * rgbaBytesPerRow, nullptr, nullptr,
                                 nullptr};
        const int srcStride[4] = {rgbaBytesPerRow, 0, 0, 0};
        uint8_t *dst[4] = {yuv.plane[0], yuv.plane[1], yuv.plane[2], nullptr};
        const int dstStride[4] = {yuv.stride, yuv.stride, yuv.stride, 0};
        if (sws_scale(c, src, srcStride, 0, rows, dst, dstStride) != rows)
            return kScaleFailed;
        for (int r = 0; r < rows; ++r) {
            const uint8_t *in = src[0] + static_cast<size_t>(r) * rgbaBytesPerRow;
            uint8_t *out = yuva + static_cast<size_t>(y0 + r) * yuvaBytesPerRow;
            const size_t row = static_cast<size_t>(r) * yuv.stride;
            for (int x = 0; x < width; ++x) {
                const uint8_t a = opaque ? 0xFF : in[4 * x + 3]; // read before an in-place write
                out[4 * x] = a;
                out[4 * x + 1] = yuv.plane[2][row + x];
                out[4 * x + 2] = yuv.plane[1][row + x];
                out[4 * x + 3] = yuv.plane[0][row + x];
            }
        }
        return kFine;
    });
    return failed(__LINE__, failure);
}

// Matrix code points of colour tags (H.273).
constexpr int kTagBT709 = 1, kTagBT470BG = 5, kTagSMPTE170M = 6;

// A few pixels of one colour: libswscale's smallest comfortable picture.
constexpr int kSwatch = 8;

} // namespace

extern "C" {

VLMHOST_API int colourMatrixForHeight(int frameHeight) {
    return frameHeight <= 576 ? COLOUR_BT601 : COLOUR_BT709;
}

VLMHOST_API int colourMatrix(void) {
    // The output's video follows the first input's own matrix where a file
    // tags one (colourtags.h), and so do the pictures that join it.
    // (Pictures of clips ask while the clip store reads them: no lock.)
    const int tagged = vlmhost::clipStoreFirstMatrix();
    if (tagged == kTagBT709)
        return COLOUR_BT709;
    if (tagged == kTagBT470BG || tagged == kTagSMPTE170M)
        return COLOUR_BT601;
    VlmOutputFormat format{};
    vlmhostGetOutputFormat(&format);
    return colourMatrixForHeight(format.frameHeight);
}

VLMHOST_API int colourRgbaToYuva(const uint8_t *rgba, int rgbaBytesPerRow, uint8_t *yuva,
                                 int yuvaBytesPerRow, int width, int height, int matrix) {
    return rgbaToYuva(rgba, rgbaBytesPerRow, yuva, yuvaBytesPerRow, width, height, matrix, false);
}

VLMHOST_API int colourRgbaToOpaqueYuva(const uint8_t *rgba, int rgbaBytesPerRow, uint8_t *yuva,
                                       int yuvaBytesPerRow, int width, int height, int matrix) {
    return rgbaToYuva(rgba, rgbaBytesPerRow, yuva, yuvaBytesPerRow, width, height, matrix, true);
}

VLMHOST_API int colourImageToRgba(const OpImage *image, uint8_t *rgba, int bytesPerRow,
                                  int matrix) {
    return imageToRgb(image, rgba, bytesPerRow, matrix, true);
}

VLMHOST_API int colourImageToRgb(const OpImage *image, uint8_t *rgb, int bytesPerRow, int matrix) {
    return imageToRgb(image, rgb, bytesPerRow, matrix, false);
}

VLMHOST_API uint32_t colourRgbToYuva(uint32_t rgba, int matrix) {
    uint8_t pixels[kSwatch * 4];
    for (int i = 0; i < kSwatch; ++i) {
        pixels[4 * i] = static_cast<uint8_t>(rgba >> 24);
        pixels[4 * i + 1] = static_cast<uint8_t>(rgba >> 16);
        pixels[4 * i + 2] = static_cast<uint8_t>(rgba >> 8);
        pixels[4 * i + 3] = static_cast<uint8_t>(rgba);
    }
    if (colourRgbaToYuva(pixels, sizeof pixels, pixels, sizeof pixels, kSwatch, 1, matrix) != 0)
        return 0x10808000u | (rgba & 0xFFu); // video black
    return uint32_t(pixels[3]) << 24 | uint32_t(pixels[2]) << 16 | uint32_t(pixels[1]) << 8 |
           pixels[0];
}

VLMHOST_API uint32_t colourYuvaToRgb(uint32_t yuva, int matrix) {
    uint32_t words[kSwatch];
    std::fill(words, words + kSwatch, yuva);
    OpImage image{};
    image.planes[0] = reinterpret_cast<uint8_t *>(words);
    image.width = kSwatch;
    image.height = 1;
    image.format = OPIMAGE_YUVA;
    image.bytesPerRow = sizeof words;
    uint8_t rgb[kSwatch * 3];
    if (imageToRgb(&image, rgb, sizeof rgb, matrix, false) != 0)
        return yuva & 0xFFu;
    return uint32_t(rgb[0]) << 24 | uint32_t(rgb[1]) << 16 | uint32_t(rgb[2]) << 8 | (yuva & 0xFFu);
}
}
