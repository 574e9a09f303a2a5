// The host's images: allocation, conversion between packed YUVA and planar
// 4:2:0 and scaling (both through the picture geometry of hostscale),
// de-interlacing, display sizes and the output format.
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"
#include "hostopcommon_planes.h"
#include "hostscale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Allocates, converts, scales and de-interlaces images held as packed 32-bit YUVA or planar 4:2:0,
// and keeps the output format that supplies default sizes and aspects. An image is a record plus
// at most one pixel block, both from the C heap, and opFreeImage releases the pair. Conversion
// consumes its input, while scaling and de-interlacing leave ownership with the caller. The format
// and its override share one mutex, which image allocation also takes.
const char *const kSource = "host\\hostopcommon";
constexpr int kModule = 0x1000000;

void logError(int line) {
    loggerMessage(LOG_LEVEL_ERROR, line, kSource, kModule, " ");
}

std::mutex &formatMutex() {
    static std::mutex m;
    return m;
}

VlmOutputFormat &outputFormat() {
    static VlmOutputFormat f{720, 576, 1, 1, 938, 25, 1};
    return f;
}

// Set by opSetOutputFormat: a default image given directly (width 0: none).
struct DefaultOverride {
    int width = 0, height = 0, aspect = 0;
};
DefaultOverride &defaultOverride() {
    static DefaultOverride d;
    return d;
}

// Takes formatMutex, which is not recursive, so a caller that already holds the lock would
// deadlock here. The override wins over the output format while its width is above 0.
void defaultImage(int &w, int &h, int &aspect) {
    std::lock_guard<std::mutex> lock(formatMutex());
    const DefaultOverride &d = defaultOverride();
    if (d.width > 0) {
        w = d.width;
        h = d.height;
        aspect = d.aspect;
        return;
    }
    const VlmOutputFormat &f = outputFormat();
    w = f.width;
    // Interlaced output is handled by field: half the frame height with the full aspect value. A
    // progressive image has the whole height and half the aspect, rounded up: 938 becomes 469 and
    // 1067 becomes 534.
    if (f.interlaced) {
        h = f.frameHeight / 2;
        aspect = f.pixelAspect;
    } else {
        h = f.frameHeight;
        aspect = (f.pixelAspect + 1) / 2;
    }
}

// Fresh image record with planes for width x height in the format; null on
// failure. Pixels are video black, or left as they come when the caller
// writes every one at once (`black` false).
OpImage *newImage(int width, int height, int format, bool black = true) {
    // calloc leaves the planes null and the field info and offsets zero. Callers must have checked
    // format and size, since the sides are narrowed to 16 bits and another format would come back
    // without pixels.
    OpImage *im = static_cast<OpImage *>(std::calloc(1, sizeof(OpImage)));
    if (!im)
        return nullptr;
    im->width = static_cast<uint16_t>(width);
    im->height = static_cast<uint16_t>(height);
    im->format = static_cast<uint16_t>(format);
    int dw, dh, aspect;
    defaultImage(dw, dh, aspect);
    // The aspect comes from the current default, even when the image has another size; callers
    // that know better overwrite it.
    im->aspect = static_cast<uint16_t>(aspect);
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    if (format == OPIMAGE_YUVA) {
        uint32_t *p = static_cast<uint32_t *>(std::malloc(w * h * 4));
        if (!p) {
            std::free(im);
            return nullptr;
        }
        // One packed word holds Y 16, U and V 128 and alpha 255, from the top byte down.
        if (black)
            std::fill(p, p + w * h, 0x108080FFu);
        im->planes[0] = reinterpret_cast<uint8_t *>(p);
        im->bytesPerRow = static_cast<int32_t>(w * 4);
    } else if (format == OPIMAGE_YUV420) {
        // Chroma sides round down, so a 5 x 5 image has 25 luma bytes and two chroma planes of 2 x
        // 2, 33 bytes in all.
        const size_t cw = w / 2, ch = h / 2;
        uint8_t *p = static_cast<uint8_t *>(std::malloc(w * h + 2 * cw * ch));
        if (!p) {
            std::free(im);
            return nullptr;
        }
        if (black) {
            std::memset(p, 16, w * h);
            std::memset(p + w * h, 128, 2 * cw * ch);
        }
        // The three planes share one block that starts at planes[0]. Freeing planes[1] or
        // planes[2] separately would corrupt the heap.
        im->planes[0] = p;
        im->planes[1] = p + w * h;
        im->planes[2] = p + w * h + cw * ch;
        // This is the luma stride; chroma rows are packed at half the width.
        im->bytesPerRow = static_cast<int32_t>(w);
    }
    return im;
}

// Carries over what belongs to the picture and not to its pixel layout; size, format, stride and
// planes of the target stay.
void copyInfo(const OpImage *from, OpImage *to) {
    std::memcpy(to->fieldInfo, from->fieldInfo, sizeof(to->fieldInfo));
    to->aspect = from->aspect;
    to->xOffset = from->xOffset;
    to->yOffset = from->yOffset;
}

// Rebuilds the odd rows in place from their even neighbours. Even rows are read but not written,
// so the result does not depend on the order of the rows. With `bytes` 4 each channel of a packed
// pixel is averaged by itself, alpha included.
void deinterlacePlane(uint8_t *data, int width, int height, ptrdiff_t stride, int bytes) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(bytes);
    for (int y = 1; y < height; y += 2) {
        uint8_t *r = data + y * stride;
        const uint8_t *above = r - stride;
        if (y + 1 < height) {
            const uint8_t *below = r + stride;
            // The added 1 rounds halves up: 10 above and 21 below give 16.
            for (size_t i = 0; i < n; ++i)
                r[i] = static_cast<uint8_t>((above[i] + below[i] + 1) / 2);
        } else {
            // With an even height the last row has nothing below it and repeats the row above.
            std::memcpy(r, above, n);
        }
    }
}

} // namespace

namespace vlmhost {

OpImage *newImageToOverwrite(int width, int height, int format) {
    const int minSide = format == OPIMAGE_YUV420 ? 2 : 1; // as opAllocImage
    if ((format != OPIMAGE_YUVA && format != OPIMAGE_YUV420) || width < minSide ||
        height < minSide || width > 65535 || height > 65535) {
        logError(__LINE__);
        return nullptr;
    }
    OpImage *im = newImage(width, height, format, false);
    if (!im)
        logError(__LINE__);
    return im;
}

// Also guards against strides too short for a row, which would make the pixel loops overlap or run
// past the data. An image of the empty format fails here even if it has a plane.
bool imageIsUsable(const OpImage *im) {
    if (!im || !im->planes[0] || im->width == 0 || im->height == 0)
        return false;
    if (im->format == OPIMAGE_YUVA)
        return im->bytesPerRow >= 4 * im->width;
    if (im->format == OPIMAGE_YUV420)
        return im->planes[1] && im->planes[2] && im->width >= 2 && im->height >= 2 &&
               im->bytesPerRow >= im->width;
    return false;
}

} // namespace vlmhost

extern "C" {

VLMHOST_API OpImage *opAllocImage(int width, int height, int format, int flags) {
    (void)flags;
    int aspect = 0;
    // Both sides must be -1 to ask for the default size; a single -1 fails the range checks below.
    if (width == -1 && height == -1)
        defaultImage(width, height, aspect);
    // An empty image is a record without pixels, so zero sides are allowed and the stride stays 0.
    // opSetBytesPerRow can later turn it into a packed image.
    if (format == OPIMAGE_EMPTY) {
        if (width < 0 || height < 0 || width > 65535 || height > 65535) {
            logError(__LINE__);
            return nullptr;
        }
        OpImage *im = static_cast<OpImage *>(std::calloc(1, sizeof(OpImage)));
        if (!im) {
            logError(__LINE__);
            return nullptr;
        }
        im->width = static_cast<uint16_t>(width);
        im->height = static_cast<uint16_t>(height);
        im->format = OPIMAGE_EMPTY;
        int dw, dh;
        defaultImage(dw, dh, aspect);
        im->aspect = static_cast<uint16_t>(aspect);
        return im;
    }
    const int minSide = format == OPIMAGE_YUV420 ? 2 : 1;
    if ((format != OPIMAGE_YUVA && format != OPIMAGE_YUV420) || width < minSide ||
        height < minSide || width > 65535 || height > 65535) {
        logError(__LINE__);
        return nullptr;
    }
    OpImage *im = newImage(width, height, format);
    if (!im)
        logError(__LINE__);
    return im;
}

VLMHOST_API void opFreeImage(OpImage *image) {
    if (!image)
        return;
    // Frees planes[0] whatever the format, so a plane attached to an empty image must come from
    // malloc or be cleared first.
    std::free(image->planes[0]);
    std::free(image);
}

// Takes over the image. If it already has the wanted format the same pointer comes back; otherwise
// the input is freed, on success and on failure alike. The caller must go on with the returned
// pointer and not touch or free the old one.
VLMHOST_API OpImage *opConvertImage(OpImage *image, int format, int flags) {
    (void)flags;
    if (!image) {
        logError(__LINE__);
        return nullptr;
    }
    if (image->format == format && (format == OPIMAGE_YUVA || format == OPIMAGE_YUV420))
        return image;
    const bool down = image->format == OPIMAGE_YUVA && format == OPIMAGE_YUV420;
    const bool up = image->format == OPIMAGE_YUV420 && format == OPIMAGE_YUVA;
    if ((!down && !up) || !vlmhost::imageIsUsable(image) ||
        (down && (image->width < 2 || image->height < 2))) {
        logError(__LINE__);
        opFreeImage(image);
        return nullptr;
    }
    OpImage *out = newImage(image->width, image->height, format, false); // converted whole
    if (!out) {
        logError(__LINE__);
        opFreeImage(image);
        return nullptr;
    }
    if (!vlmhost::scaleImage(image, out)) { // the same size: exact
        logError(__LINE__);
        opFreeImage(out);
        opFreeImage(image);
        return nullptr;
    }
    copyInfo(image, out);
    opFreeImage(image);
    return out;
}

// The destination keeps its own size and format and takes the source's field info, offsets and
// aspect. The aspect is copied as it is, not recalculated for a new shape. Using one image for
// both is refused.
VLMHOST_API int opScaleImage(const OpImage *source, OpImage *destination, int flags) {
    (void)flags;
    if (!vlmhost::imageIsUsable(source) || !vlmhost::imageIsUsable(destination) ||
        source == destination || !vlmhost::scaleImage(source, destination)) {
        logError(__LINE__);
        return -1;
    }
    copyInfo(source, destination);
    return 0;
}

VLMHOST_API int opDeInterlace(OpImage *image, int a, int b) {
    (void)a;
    (void)b;
    if (!vlmhost::imageIsUsable(image)) {
        logError(__LINE__);
        return -1;
    }
    if (image->format == OPIMAGE_YUVA) {
        deinterlacePlane(image->planes[0], image->width, image->height, image->bytesPerRow, 4);
    } else {
        // Chroma rows are taken as width / 2 bytes apart, whatever the luma stride is.
        const int cw = image->width / 2, ch = image->height / 2;
        deinterlacePlane(image->planes[0], image->width, image->height, image->bytesPerRow, 1);
        deinterlacePlane(image->planes[1], cw, ch, cw, 1);
        deinterlacePlane(image->planes[2], cw, ch, cw, 1);
    }
    return 0;
}

// Fits a picture into maxWidth x maxHeight and keeps its shape. For 720 x 576 with aspect 938 and
// screen pixels of 1000, the width becomes 767.6; a limit of 640 then brings the height to 480.3,
// giving 640 x 480. Nothing is enlarged to fill the limits.
VLMHOST_API int opCalcDims(int *width, int *height, int aspect, int maxWidth, int maxHeight,
                           int pixelAspect, int flags) {
    (void)flags;
    if (!width || !height || *width <= 0 || *height <= 0 || aspect <= 0 || maxWidth <= 0 ||
        maxHeight <= 0 || pixelAspect <= 0) {
        logError(__LINE__);
        return -1;
    }
    // Display aspect of the frame, then the width in screen pixels.
    const double display = static_cast<double>(*width) * 1000.0 / aspect / *height;
    double h = *height;
    double w = h * display * pixelAspect / 1000.0;
    if (w > maxWidth) {
        h = h * maxWidth / w;
        w = maxWidth;
    }
    // This runs after the width limit, on the height already reduced, so the second step can only
    // shrink the picture further.
    if (h > maxHeight) {
        w = w * maxHeight / h;
        h = maxHeight;
    }
    *width = std::clamp(static_cast<int>(std::lround(w)), 1, maxWidth);
    *height = std::clamp(static_cast<int>(std::lround(h)), 1, maxHeight);
    return 0;
}

// Values are in thousandths, and a number without a case gets 1000, a square pixel.
VLMHOST_API int opGetPixelAspect(int n) {
    switch (n) {
    case 1:
        return 938;
    case 2:
        return 1125;
    case 3:
        return 703;
    case 4:
        return 844;
    case 8:
        return 750;
    default:
        return 1000;
    }
}

// Writes six bytes, the lowest and highest level of Y, U and V in turn; the buffer must have room
// for them.
VLMHOST_API int opGetPixelRange(uint8_t *range, int flags) {
    (void)flags;
    if (!range)
        return -1;
    const uint8_t r[6] = {16, 235, 16, 240, 16, 240};
    std::memcpy(range, r, sizeof(r));
    return 0;
}

VLMHOST_API int opSetBytesPerRow(OpImage *image, int bytesPerRow, int a, int b, int flags) {
    (void)a;
    (void)b;
    (void)flags;
    if (!image || bytesPerRow < 0) {
        logError(__LINE__);
        return -1;
    }
    // Changes the record alone and moves no pixels. An empty image becomes packed YUVA when the
    // stride fits exactly, such as 2880 for a width of 720.
    image->bytesPerRow = bytesPerRow;
    if (image->format == OPIMAGE_EMPTY && bytesPerRow == 4 * image->width)
        image->format = OPIMAGE_YUVA;
    return 0;
}

VLMHOST_API int vlmhostSetOutputFormat(const VlmOutputFormat *format) {
    // The width must be even for 4:2:0 chroma, and an interlaced height must be even so that it
    // splits into two equal fields. A refused format leaves the old one in force.
    if (!format || format->width < 2 || format->width > 65535 || (format->width & 1) ||
        format->frameHeight < 2 || format->frameHeight > 65535 ||
        (format->interlaced && (format->frameHeight & 1)) || format->pixelAspect < 100 ||
        format->pixelAspect > 10000 || format->fpsNum <= 0 || format->fpsDen <= 0) {
        logError(__LINE__);
        return -1;
    }
    std::lock_guard<std::mutex> lock(formatMutex());
    // Clears the override, or it would go on hiding the new format's default size.
    defaultOverride() = DefaultOverride();
    outputFormat() = *format;
    outputFormat().interlaced = format->interlaced ? 1 : 0;
    outputFormat().topFieldFirst = format->topFieldFirst ? 1 : 0;
    return 0;
}

VLMHOST_API int opSetOutputFormat(int width, int height, int aspect) {
    if (width < 1 || width > 65535 || height < 1 || height > 65535 || aspect < 1 ||
        aspect > 65535) {
        logError(__LINE__);
        return -1;
    }
    std::lock_guard<std::mutex> lock(formatMutex());
    // Changes the default image only: the stored format and the frame rate stay as they were, and
    // the next vlmhostSetOutputFormat ends the override.
    defaultOverride() = DefaultOverride{width, height, aspect};
    return 0;
}

VLMHOST_API void vlmhostGetOutputFormat(VlmOutputFormat *format) {
    if (!format)
        return;
    std::lock_guard<std::mutex> lock(formatMutex());
    *format = outputFormat();
}

VLMHOST_API void vlmhostGetDefaultImageSize(int *width, int *height, int *aspect) {
    int w, h, a;
    defaultImage(w, h, a);
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (aspect)
        *aspect = a;
}

VLMHOST_API int vlmhostGetFramesPerSecond(void) {
    std::lock_guard<std::mutex> lock(formatMutex());
    const VlmOutputFormat &f = outputFormat();
    // Rounds to the nearest whole rate: 30000/1001 gives 30500 / 1001, so 30. The sum is done in
    // 64 bits so that a large numerator cannot overflow. Rates that round to 0 are raised to 1.
    const int fps = static_cast<int>((static_cast<int64_t>(f.fpsNum) + f.fpsDen / 2) / f.fpsDen);
    return std::max(fps, 1);
}

// Gives the aspect in thousandths that makes the frame fill the display shape, rounded to nearest:
// 720 x 576 at 4:3 is 2160000 / 2304 = 937.5, so 938. Bad input gives 0, which is no valid aspect.
VLMHOST_API int vlmhostPixelAspectFor(int width, int frameHeight, int displayNum, int displayDen) {
    if (width <= 0 || frameHeight <= 0 || displayNum <= 0 || displayDen <= 0)
        return 0;
    const int64_t num = 1000LL * width * displayDen;
    const int64_t den = static_cast<int64_t>(frameHeight) * displayNum;
    return static_cast<int>((num + den / 2) / den);
}
}
