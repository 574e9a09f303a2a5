// The host's images: allocation, conversion between packed YUVA and planar
// 4:2:0, scaling, de-interlacing, display sizes and the output format.
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"
#include "hostopcommon_planes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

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
    if (f.interlaced) {
        h = f.frameHeight / 2;
        aspect = f.pixelAspect;
    } else {
        h = f.frameHeight;
        aspect = (f.pixelAspect + 1) / 2;
    }
}

size_t chromaWidth(const OpImage *im) {
    return im->width / 2u;
}
size_t chromaHeight(const OpImage *im) {
    return im->height / 2u;
}

// Fresh image record with planes for width x height in the format; null on
// failure. Pixels are video black.
OpImage *newImage(int width, int height, int format) {
    OpImage *im = static_cast<OpImage *>(std::calloc(1, sizeof(OpImage)));
    if (!im)
        return nullptr;
    im->width = static_cast<uint16_t>(width);
    im->height = static_cast<uint16_t>(height);
    im->format = static_cast<uint16_t>(format);
    int dw, dh, aspect;
    defaultImage(dw, dh, aspect);
    im->aspect = static_cast<uint16_t>(aspect);
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    if (format == OPIMAGE_YUVA) {
        uint32_t *p = static_cast<uint32_t *>(std::malloc(w * h * 4));
        if (!p) {
            std::free(im);
            return nullptr;
        }
        std::fill(p, p + w * h, 0x108080FFu);
        im->planes[0] = reinterpret_cast<uint8_t *>(p);
        im->bytesPerRow = static_cast<int32_t>(w * 4);
    } else if (format == OPIMAGE_YUV420) {
        const size_t cw = w / 2, ch = h / 2;
        uint8_t *p = static_cast<uint8_t *>(std::malloc(w * h + 2 * cw * ch));
        if (!p) {
            std::free(im);
            return nullptr;
        }
        std::memset(p, 16, w * h);
        std::memset(p + w * h, 128, 2 * cw * ch);
        im->planes[0] = p;
        im->planes[1] = p + w * h;
        im->planes[2] = p + w * h + cw * ch;
        im->bytesPerRow = static_cast<int32_t>(w);
    }
    return im;
}

void copyInfo(const OpImage *from, OpImage *to) {
    std::memcpy(to->fieldInfo, from->fieldInfo, sizeof(to->fieldInfo));
    to->aspect = from->aspect;
    to->xOffset = from->xOffset;
    to->yOffset = from->yOffset;
}

uint8_t *row(OpImage *im, int plane, int y) {
    if (plane == 0)
        return im->planes[0] + static_cast<ptrdiff_t>(y) * im->bytesPerRow;
    return im->planes[plane] + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(chromaWidth(im));
}
const uint8_t *row(const OpImage *im, int plane, int y) {
    return row(const_cast<OpImage *>(im), plane, y);
}

// Byte offsets of the channels inside a packed pixel (memory order A, V, U, Y).
constexpr int kY = 3, kU = 2, kV = 1, kA = 0;

void packedToPlanar(const OpImage *src, OpImage *dst) {
    const int w = src->width, h = src->height;
    for (int y = 0; y < h; ++y) {
        const uint8_t *s = row(src, 0, y);
        uint8_t *d = row(dst, 0, y);
        for (int x = 0; x < w; ++x)
            d[x] = s[4 * x + kY];
    }
    const int cw = static_cast<int>(chromaWidth(dst)), ch = static_cast<int>(chromaHeight(dst));
    for (int j = 0; j < ch; ++j) {
        const uint8_t *s0 = row(src, 0, 2 * j), *s1 = row(src, 0, 2 * j + 1);
        uint8_t *du = row(dst, 1, j), *dv = row(dst, 2, j);
        for (int i = 0; i < cw; ++i) {
            const int a = 8 * i, b = 8 * i + 4;
            du[i] =
                static_cast<uint8_t>((s0[a + kU] + s0[b + kU] + s1[a + kU] + s1[b + kU] + 2) / 4);
            dv[i] =
                static_cast<uint8_t>((s0[a + kV] + s0[b + kV] + s1[a + kV] + s1[b + kV] + 2) / 4);
        }
    }
}

void planarToPacked(const OpImage *src, OpImage *dst) {
    const int w = src->width, h = src->height;
    const int cw = static_cast<int>(chromaWidth(src)), ch = static_cast<int>(chromaHeight(src));
    for (int y = 0; y < h; ++y) {
        const uint8_t *sy = row(src, 0, y);
        const int cy = std::min(y / 2, ch - 1);
        const uint8_t *su = row(src, 1, cy), *sv = row(src, 2, cy);
        uint8_t *d = row(dst, 0, y);
        for (int x = 0; x < w; ++x) {
            const int cx = std::min(x / 2, cw - 1);
            d[4 * x + kY] = sy[x];
            d[4 * x + kU] = su[cx];
            d[4 * x + kV] = sv[cx];
            d[4 * x + kA] = 255;
        }
    }
}

void deinterlacePlane(uint8_t *data, int width, int height, ptrdiff_t stride, int bytes) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(bytes);
    for (int y = 1; y < height; y += 2) {
        uint8_t *r = data + y * stride;
        const uint8_t *above = r - stride;
        if (y + 1 < height) {
            const uint8_t *below = r + stride;
            for (size_t i = 0; i < n; ++i)
                r[i] = static_cast<uint8_t>((above[i] + below[i] + 1) / 2);
        } else {
            std::memcpy(r, above, n);
        }
    }
}

} // namespace

namespace vlmhost {

void scalePlane(const PlaneRef &src, const PlaneOut &dst) {
    if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0)
        return;
    if (src.width == dst.width && src.height == dst.height) {
        // Equal sizes: every destination sample lies on a source sample.
        for (int y = 0; y < dst.height; ++y) {
            const uint8_t *in = src.data + y * src.stride;
            uint8_t *out = dst.data + y * dst.stride;
            if (src.step == 1 && dst.step == 1) {
                std::memcpy(out, in, static_cast<size_t>(dst.width));
                continue;
            }
            for (int x = 0; x < dst.width; ++x)
                out[static_cast<ptrdiff_t>(x) * dst.step] =
                    in[static_cast<ptrdiff_t>(x) * src.step];
        }
        return;
    }
    // Source position of each destination column and row, 8-bit fractions.
    auto mapAxis = [](int dn, int sn, std::vector<int> &i0, std::vector<int> &i1,
                      std::vector<int> &f) {
        i0.resize(static_cast<size_t>(dn));
        i1.resize(static_cast<size_t>(dn));
        f.resize(static_cast<size_t>(dn));
        for (int d = 0; d < dn; ++d) {
            // Fixed point with 16 fractional bits: s = (d + 0.5) * sn / dn - 0.5
            const int64_t num =
                (2 * static_cast<int64_t>(d) + 1) * sn * 65536 / (2 * static_cast<int64_t>(dn)) -
                32768;
            int64_t s = num;
            if (s < 0)
                s = 0;
            int a = static_cast<int>(s >> 16);
            int frac = static_cast<int>(((s & 0xFFFF) + 128) >> 8);
            if (frac == 256) {
                ++a;
                frac = 0;
            }
            if (a >= sn - 1) {
                a = sn - 1;
                frac = 0;
            }
            i0[static_cast<size_t>(d)] = a;
            i1[static_cast<size_t>(d)] = std::min(a + 1, sn - 1);
            f[static_cast<size_t>(d)] = frac;
        }
    };
    std::vector<int> x0, x1, fx, y0, y1, fy;
    mapAxis(dst.width, src.width, x0, x1, fx);
    mapAxis(dst.height, src.height, y0, y1, fy);
    for (int y = 0; y < dst.height; ++y) {
        const uint8_t *ra = src.data + y0[static_cast<size_t>(y)] * src.stride;
        const uint8_t *rb = src.data + y1[static_cast<size_t>(y)] * src.stride;
        const int wy = fy[static_cast<size_t>(y)];
        uint8_t *out = dst.data + y * dst.stride;
        for (int x = 0; x < dst.width; ++x) {
            const size_t xi = static_cast<size_t>(x);
            const ptrdiff_t a = static_cast<ptrdiff_t>(x0[xi]) * src.step;
            const ptrdiff_t b = static_cast<ptrdiff_t>(x1[xi]) * src.step;
            const int wx = fx[xi];
            const int top = ra[a] * (256 - wx) + ra[b] * wx;
            const int bottom = rb[a] * (256 - wx) + rb[b] * wx;
            const int v = (top * (256 - wy) + bottom * wy + 32768) >> 16;
            out[static_cast<ptrdiff_t>(x) * dst.step] = static_cast<uint8_t>(v);
        }
    }
}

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

bool scalePlanarInto(const PlanarRef &src, OpImage *dst) {
    if (!imageIsUsable(dst))
        return false;
    const int w = dst->width, h = dst->height;
    if (dst->format == OPIMAGE_YUVA) {
        uint8_t *base = dst->planes[0];
        const ptrdiff_t stride = dst->bytesPerRow;
        scalePlane(src.y, PlaneOut{base + kY, w, h, stride, 4});
        scalePlane(src.u, PlaneOut{base + kU, w, h, stride, 4});
        scalePlane(src.v, PlaneOut{base + kV, w, h, stride, 4});
        for (int y = 0; y < h; ++y) {
            uint8_t *r = base + y * stride;
            for (int x = 0; x < w; ++x)
                r[4 * x + kA] = 255;
        }
        return true;
    }
    const int cw = w / 2, ch = h / 2;
    scalePlane(src.y, PlaneOut{dst->planes[0], w, h, dst->bytesPerRow, 1});
    scalePlane(src.u, PlaneOut{dst->planes[1], cw, ch, cw, 1});
    scalePlane(src.v, PlaneOut{dst->planes[2], cw, ch, cw, 1});
    return true;
}

} // namespace vlmhost

extern "C" {

VLMHOST_API OpImage *opAllocImage(int width, int height, int format, int flags) {
    (void)flags;
    int aspect = 0;
    if (width == -1 && height == -1)
        defaultImage(width, height, aspect);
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
    std::free(image->planes[0]);
    std::free(image);
}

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
    OpImage *out = newImage(image->width, image->height, format);
    if (!out) {
        logError(__LINE__);
        opFreeImage(image);
        return nullptr;
    }
    if (down)
        packedToPlanar(image, out);
    else
        planarToPacked(image, out);
    copyInfo(image, out);
    opFreeImage(image);
    return out;
}

VLMHOST_API int opScaleImage(const OpImage *source, OpImage *destination, int flags) {
    (void)flags;
    using vlmhost::PlaneOut;
    using vlmhost::PlaneRef;
    if (!vlmhost::imageIsUsable(source) || !vlmhost::imageIsUsable(destination) ||
        source == destination) {
        logError(__LINE__);
        return -1;
    }
    const int sw = source->width, sh = source->height;
    const int dw = destination->width, dh = destination->height;
    bool ok = true;
    if (source->format == OPIMAGE_YUV420) {
        const int cw = sw / 2, ch = sh / 2;
        vlmhost::PlanarRef ref{PlaneRef{source->planes[0], sw, sh, source->bytesPerRow, 1},
                               PlaneRef{source->planes[1], cw, ch, cw, 1},
                               PlaneRef{source->planes[2], cw, ch, cw, 1}};
        if (destination->format == OPIMAGE_YUVA && sw == dw && sh == dh) {
            // Same size into packed: replicate the chroma as the conversion does.
            planarToPacked(source, destination);
        } else {
            ok = vlmhost::scalePlanarInto(ref, destination);
        }
    } else if (destination->format == OPIMAGE_YUVA && sw == dw && sh == dh) {
        for (int y = 0; y < dh; ++y)
            std::memcpy(row(destination, 0, y), row(source, 0, y), static_cast<size_t>(4 * dw));
    } else if (destination->format == OPIMAGE_YUVA) {
        for (int c = 0; c < 4; ++c)
            vlmhost::scalePlane(
                PlaneRef{source->planes[0] + c, sw, sh, source->bytesPerRow, 4},
                PlaneOut{destination->planes[0] + c, dw, dh, destination->bytesPerRow, 4});
    } else if (sw == dw && sh == dh) {
        packedToPlanar(source, destination);
    } else {
        // Packed into planar: scale at full chroma resolution, then average.
        OpImage *tmp = newImage(dw, dh, OPIMAGE_YUVA);
        if (!tmp) {
            logError(__LINE__);
            return -1;
        }
        for (int c = 0; c < 4; ++c)
            vlmhost::scalePlane(PlaneRef{source->planes[0] + c, sw, sh, source->bytesPerRow, 4},
                                PlaneOut{tmp->planes[0] + c, dw, dh, tmp->bytesPerRow, 4});
        packedToPlanar(tmp, destination);
        opFreeImage(tmp);
    }
    if (!ok) {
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
        const int cw = image->width / 2, ch = image->height / 2;
        deinterlacePlane(image->planes[0], image->width, image->height, image->bytesPerRow, 1);
        deinterlacePlane(image->planes[1], cw, ch, cw, 1);
        deinterlacePlane(image->planes[2], cw, ch, cw, 1);
    }
    return 0;
}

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
    if (h > maxHeight) {
        w = w * maxHeight / h;
        h = maxHeight;
    }
    *width = std::clamp(static_cast<int>(std::lround(w)), 1, maxWidth);
    *height = std::clamp(static_cast<int>(std::lround(h)), 1, maxHeight);
    return 0;
}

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
    image->bytesPerRow = bytesPerRow;
    if (image->format == OPIMAGE_EMPTY && bytesPerRow == 4 * image->width)
        image->format = OPIMAGE_YUVA;
    return 0;
}

VLMHOST_API int vlmhostSetOutputFormat(const VlmOutputFormat *format) {
    if (!format || format->width < 2 || format->width > 65535 || (format->width & 1) ||
        format->frameHeight < 2 || format->frameHeight > 65535 ||
        (format->interlaced && (format->frameHeight & 1)) || format->pixelAspect < 100 ||
        format->pixelAspect > 10000 || format->fpsNum <= 0 || format->fpsDen <= 0) {
        logError(__LINE__);
        return -1;
    }
    std::lock_guard<std::mutex> lock(formatMutex());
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
    const int fps = static_cast<int>((static_cast<int64_t>(f.fpsNum) + f.fpsDen / 2) / f.fpsDen);
    return std::max(fps, 1);
}

VLMHOST_API int vlmhostPixelAspectFor(int width, int frameHeight, int displayNum, int displayDen) {
    if (width <= 0 || frameHeight <= 0 || displayNum <= 0 || displayDen <= 0)
        return 0;
    const int64_t num = 1000LL * width * displayDen;
    const int64_t den = static_cast<int64_t>(frameHeight) * displayNum;
    return static_cast<int>((num + den / 2) / den);
}
}
