// Picture geometry: resizing through libswscale (Lanczos going down,
// bicubic going up, accurate and bit-exact rounding), the placement of a
// source in the output's display aspect, field-true scaling of interlaced
// pictures and the turns of rotated video. Sizes that match copy exactly.
#include "hostscale.h"

#include "vlmhost/hostopcommon.h"

extern "C" {
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using vlmhost::Fit;
using vlmhost::PlanarRef;
using vlmhost::PlaneRef;

// Byte offsets of the channels inside a packed pixel (memory order A, V, U, Y).
constexpr int kY = 3, kU = 2, kV = 1, kA = 0;

// Planes of a picture seen in place: Y, U, V and optionally alpha. 4:2:0
// views have chroma planes of ceil(w/2) x ceil(h/2) samples.
struct View {
    const uint8_t *data[4] = {nullptr, nullptr, nullptr, nullptr};
    int stride[4] = {0, 0, 0, 0};
    int w = 0, h = 0;
    bool sub = true; // chroma 4:2:0, else 4:4:4
    bool alpha = false;
    bool roomy = false; // rows 64-byte aligned with room after the last
    int cw() const { return sub ? (w + 1) / 2 : w; }
    int ch() const { return sub ? (h + 1) / 2 : h; }
};

// Planes owned in one block.
struct Planes {
    std::vector<uint8_t> block;
    View view;
    uint8_t *plane(int i) { return const_cast<uint8_t *>(view.data[i]); }

    // Rows start 64 bytes apart and every plane has room after its last
    // row: libswscale writes whole vectors.
    void make(int w, int h, bool sub, bool alpha) {
        view.w = w;
        view.h = h;
        view.sub = sub;
        view.alpha = alpha;
        const int ls = (w + 63) & ~63, cs = (view.cw() + 63) & ~63;
        const size_t luma = static_cast<size_t>(ls) * h + 64;
        const size_t chroma = static_cast<size_t>(cs) * view.ch() + 64;
        block.resize(luma * (alpha ? 2 : 1) + 2 * chroma + 64);
        uint8_t *p = block.data();
        p += (64 - reinterpret_cast<uintptr_t>(p) % 64) % 64;
        view.data[0] = p;
        view.data[1] = p + luma;
        view.data[2] = p + luma + chroma;
        view.data[3] = alpha ? p + luma + 2 * chroma : nullptr;
        view.stride[0] = view.stride[3] = ls;
        view.stride[1] = view.stride[2] = cs;
        view.roomy = true;
    }
};

// A copy of the view in planes with room (libswscale reads whole vectors).
void copyView(const View &v, Planes &out) {
    out.make(v.w, v.h, v.sub, v.alpha);
    for (int i = 0; i < 4; ++i) {
        if (!v.data[i])
            continue;
        const bool chroma = i == 1 || i == 2;
        const int rows = chroma ? v.ch() : v.h, cols = chroma ? v.cw() : v.w;
        for (int y = 0; y < rows; ++y)
            std::memcpy(out.plane(i) + static_cast<ptrdiff_t>(y) * out.view.stride[i],
                        v.data[i] + static_cast<ptrdiff_t>(y) * v.stride[i],
                        static_cast<size_t>(cols));
    }
}

// ---- libswscale contexts, a few kept per thread

// Keys cubic (a = -0.5): the weights of a shift by a fraction of a row.
double cubicWeight(double x) {
    x = std::fabs(x);
    if (x < 1)
        return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2)
        return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

// A source filter that moves the rows by `shift` (the output samples the
// source `shift` rows further down); null for no shift.
SwsVector *shiftVector(double shift) {
    if (std::fabs(shift) < 1e-6)
        return nullptr;
    const int k = static_cast<int>(std::ceil(std::fabs(shift))) + 2;
    SwsVector *v = sws_allocVec(2 * k + 1);
    if (!v)
        return nullptr;
    double sum = 0;
    for (int i = 0; i < v->length; ++i)
        sum += v->coeff[i] = cubicWeight(i - k - shift);
    for (int i = 0; i < v->length; ++i)
        v->coeff[i] /= sum;
    return v;
}

AVPixelFormat pixelFormat(bool sub, bool alpha) {
    return alpha ? AV_PIX_FMT_YUVA444P : sub ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
}

struct ContextKey {
    int sw, sh, sf, dw, dh, df, shift; // shift in 1/4096 rows
    bool operator==(const ContextKey &o) const {
        return sw == o.sw && sh == o.sh && sf == o.sf && dw == o.dw && dh == o.dh && df == o.df &&
               shift == o.shift;
    }
};

class ContextCache {
  public:
    ~ContextCache() {
        for (auto &e : entries_)
            sws_freeContext(e.second);
    }
    SwsContext *get(const ContextKey &key, double shift, bool sub) {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) {
                std::rotate(entries_.begin(), entries_.begin() + static_cast<ptrdiff_t>(i),
                            entries_.begin() + static_cast<ptrdiff_t>(i) + 1);
                return entries_.front().second;
            }
        const bool down = key.dw < key.sw || key.dh < key.sh;
        const int flags = (down ? SWS_LANCZOS : SWS_BICUBIC) | SWS_ACCURATE_RND | SWS_BITEXACT;
        SwsFilter filter{nullptr, shiftVector(shift), nullptr,
                         shiftVector(sub ? shift / 2 : shift)};
        SwsContext *c = sws_getContext(key.sw, key.sh, static_cast<AVPixelFormat>(key.sf), key.dw,
                                       key.dh, static_cast<AVPixelFormat>(key.df), flags,
                                       filter.lumV ? &filter : nullptr, nullptr, nullptr);
        sws_freeVec(filter.lumV);
        sws_freeVec(filter.chrV);
        if (!c)
            return nullptr;
        if (entries_.size() >= kKept) {
            sws_freeContext(entries_.back().second);
            entries_.pop_back();
        }
        entries_.insert(entries_.begin(), {key, c});
        return c;
    }

  private:
    static constexpr size_t kKept = 8;
    std::vector<std::pair<ContextKey, SwsContext *>> entries_;
};

// The view resized to w x h (4:2:0 or 4:4:4 as asked; alpha kept when
// asked and present), rows moved by `shift` source rows.
bool resize(const View &given, int w, int h, bool sub, bool alpha, double shift, Planes &out) {
    thread_local ContextCache cache;
    Planes roomy;
    if (!given.roomy)
        copyView(given, roomy);
    const View &src = given.roomy ? given : roomy.view;
    alpha = alpha && src.alpha;
    const AVPixelFormat sf = pixelFormat(src.sub, src.alpha), df = pixelFormat(sub, alpha);
    const ContextKey key{src.w, src.h, sf, w, h, df, static_cast<int>(std::lround(shift * 4096))};
    SwsContext *c = cache.get(key, key.shift / 4096.0, src.sub);
    if (!c)
        return false;
    out.make(w, h, sub, alpha);
    uint8_t *dst[4] = {out.plane(0), out.plane(1), out.plane(2), out.plane(3)};
    return sws_scale(c, src.data, src.stride, 0, src.h, dst, out.view.stride) == h;
}

// ---- views of the source

// A 4:2:0 view whose chroma planes may hold fewer samples than ceil(w/2) x
// ceil(h/2) (images of odd sides, the last field of an odd frame): copied
// with the last sample and row repeated where they are short.
void padChroma(View &v, int cwHave, int chHave, Planes &copy) {
    if (!v.sub || (cwHave >= v.cw() && chHave >= v.ch()))
        return;
    copy.make(v.w, v.h, true, false);
    for (int y = 0; y < v.h; ++y)
        std::memcpy(copy.plane(0) + static_cast<ptrdiff_t>(y) * copy.view.stride[0],
                    v.data[0] + static_cast<ptrdiff_t>(y) * v.stride[0], static_cast<size_t>(v.w));
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < v.ch(); ++y) {
            const uint8_t *in =
                v.data[p] + static_cast<ptrdiff_t>(std::min(y, chHave - 1)) * v.stride[p];
            uint8_t *out = copy.plane(p) + static_cast<ptrdiff_t>(y) * copy.view.stride[p];
            for (int x = 0; x < v.cw(); ++x)
                out[x] = in[std::min(x, cwHave - 1)];
        }
    v = copy.view;
}

// One row of n packed words into its four planes. The planes and the row
// never overlap, so the loop vectorises.
void unpackRow(const uint8_t *__restrict in, int n, uint8_t *__restrict py, uint8_t *__restrict pu,
               uint8_t *__restrict pv, uint8_t *__restrict pa) {
    for (int x = 0; x < n; ++x) {
        py[x] = in[4 * x + kY];
        pu[x] = in[4 * x + kU];
        pv[x] = in[4 * x + kV];
        pa[x] = in[4 * x + kA];
    }
}

// The source as a view of its whole frame; a packed source is unpacked.
View frameView(const vlmhost::SourcePicture &src, Planes &unpacked) {
    if (src.packed) {
        const OpImage &im = *src.packed;
        unpacked.make(im.width, im.height, false, true);
        for (int y = 0; y < im.height; ++y) {
            const ptrdiff_t o = static_cast<ptrdiff_t>(y) * unpacked.view.stride[0];
            unpackRow(im.planes[0] + static_cast<ptrdiff_t>(y) * im.bytesPerRow, im.width,
                      unpacked.plane(0) + o, unpacked.plane(1) + o, unpacked.plane(2) + o,
                      unpacked.plane(3) + o);
        }
        return unpacked.view;
    }
    View v;
    const PlaneRef *p[3] = {&src.planar.y, &src.planar.u, &src.planar.v};
    for (int i = 0; i < 3; ++i) {
        v.data[i] = p[i]->data;
        v.stride[i] = static_cast<int>(p[i]->stride);
    }
    v.w = src.width;
    v.h = src.height;
    return v;
}

// The part x, y, w, h of a view (x even, y even; for 4:2:0 with fields, y a
// multiple of 4 so that the chroma rows keep their field).
View cropView(const View &v, int x, int y, int w, int h) {
    View c = v;
    c.w = w;
    c.h = h;
    for (int i = 0; i < 4; ++i) {
        if (!v.data[i])
            continue;
        const bool chroma = (i == 1 || i == 2) && v.sub;
        c.data[i] = v.data[i] + static_cast<ptrdiff_t>(chroma ? y / 2 : y) * v.stride[i] +
                    (chroma ? x / 2 : x);
    }
    return c;
}

// Field f (0 even rows, 1 odd rows) of a view; the chroma rows of 4:2:0
// alternate between the fields as the luma rows do. Short chroma is padded.
View fieldView(const View &v, int f, Planes &pad) {
    View r = v;
    r.h = (v.h - f + 1) / 2;
    const int vch = v.ch();
    const int cfirst = vch > 1 ? f : 0;
    for (int i = 0; i < 4; ++i) {
        if (!v.data[i])
            continue;
        const bool chroma = (i == 1 || i == 2) && v.sub;
        const int first = chroma ? cfirst : f;
        r.data[i] = v.data[i] + static_cast<ptrdiff_t>(first) * v.stride[i];
        r.stride[i] = v.stride[i] * 2;
    }
    padChroma(r, v.cw(), std::max(1, (vch - cfirst + 1) / 2), pad);
    return r;
}

// ---- writing into an image

// Rows of `v` (w x h, the same kind as the image: 4:4:4 for format 1, 4:2:0
// for format 7) into the image at x, y: row j to image row y + first +
// j * step, chroma rows alike. Samples are copied, chroma of 4:2:0 into
// 4:4:4 repeated.
void writeRows(const View &v, OpImage *im, int x, int y, int first, int step) {
    if (im->format == OPIMAGE_YUVA) {
        for (int j = 0; j < v.h; ++j) {
            uint8_t *out = im->planes[0] +
                           static_cast<ptrdiff_t>(y + first + j * step) * im->bytesPerRow + 4 * x;
            const uint8_t *py = v.data[0] + static_cast<ptrdiff_t>(j) * v.stride[0];
            const int cj = v.sub ? j / 2 : j;
            const uint8_t *pu = v.data[1] + static_cast<ptrdiff_t>(cj) * v.stride[1];
            const uint8_t *pv = v.data[2] + static_cast<ptrdiff_t>(cj) * v.stride[2];
            const uint8_t *pa =
                v.alpha ? v.data[3] + static_cast<ptrdiff_t>(j) * v.stride[3] : nullptr;
            for (int i = 0; i < v.w; ++i, out += 4) {
                const int ci = v.sub ? i / 2 : i;
                out[kY] = py[i];
                out[kU] = pu[ci];
                out[kV] = pv[ci];
                out[kA] = pa ? pa[i] : 255;
            }
        }
        return;
    }
    const int icw = im->width / 2, ich = im->height / 2;
    for (int j = 0; j < v.h; ++j)
        std::memcpy(im->planes[0] + static_cast<ptrdiff_t>(y + first + j * step) * im->bytesPerRow +
                        x,
                    v.data[0] + static_cast<ptrdiff_t>(j) * v.stride[0], static_cast<size_t>(v.w));
    const int cx = x / 2, cy = y / 2;
    const int cols = std::min(v.cw(), icw - cx);
    if (v.sub) {
        for (int j = 0; j < v.ch(); ++j) {
            const int row = cy + first + j * step;
            if (row >= ich || cols <= 0)
                break;
            for (int p = 1; p <= 2; ++p)
                std::memcpy(im->planes[p] + static_cast<ptrdiff_t>(row) * icw + cx,
                            v.data[p] + static_cast<ptrdiff_t>(j) * v.stride[p],
                            static_cast<size_t>(cols));
        }
        return;
    }
    // 4:4:4 into 4:2:0: each chroma sample the mean of a 2 x 2 block.
    for (int j = 0; 2 * j + 1 < v.h; ++j) {
        const int row = cy + first + j * step;
        if (row >= ich)
            break;
        for (int p = 1; p <= 2; ++p) {
            const uint8_t *a = v.data[p] + static_cast<ptrdiff_t>(2 * j) * v.stride[p];
            const uint8_t *b = a + v.stride[p];
            uint8_t *out = im->planes[p] + static_cast<ptrdiff_t>(row) * icw + cx;
            for (int i = 0; 2 * i + 1 < v.w && i < icw - cx; ++i)
                out[i] = static_cast<uint8_t>(
                    (a[2 * i] + a[2 * i + 1] + b[2 * i] + b[2 * i + 1] + 2) / 4);
        }
    }
}

void fillBlack(OpImage *im) {
    if (im->format == OPIMAGE_YUVA) {
        for (int y = 0; y < im->height; ++y) {
            uint32_t *r = reinterpret_cast<uint32_t *>(im->planes[0] +
                                                       static_cast<ptrdiff_t>(y) * im->bytesPerRow);
            std::fill(r, r + im->width, 0x108080FFu);
        }
        return;
    }
    for (int y = 0; y < im->height; ++y)
        std::memset(im->planes[0] + static_cast<ptrdiff_t>(y) * im->bytesPerRow, 16, im->width);
    const size_t chroma = static_cast<size_t>(im->width / 2) * (im->height / 2);
    std::memset(im->planes[1], 128, chroma);
    std::memset(im->planes[2], 128, chroma);
}

// The view into the image's rectangle x, y, w, h, rows placed from `first`
// every `step` rows (the rectangle counts h / step of them); resized unless
// the sizes match.
bool drawInto(const View &v, OpImage *im, int x, int y, int w, int h, int first, int step,
              double shift) {
    const bool planar = im->format == OPIMAGE_YUV420;
    const int rows = h / step;
    if (v.w == w && v.h == rows && std::fabs(shift) < 1e-6) {
        writeRows(v, im, x, y, first, step); // copied (4:4:4 into 4:2:0: averaged)
        return true;
    }
    Planes out;
    if (!resize(v, w, rows, planar, !planar, shift, out))
        return false;
    writeRows(out.view, im, x, y, first, step);
    return true;
}

// ---- placement

struct Rect {
    int x, y, w, h;
};

// A length of `total` reduced by `fraction` (< 1), rounded to a multiple of
// `align`, and its centred start; the whole length when rounding gives it.
void shorten(int total, double fraction, int align, int *start, int *length) {
    int n = static_cast<int>(std::lround(total * fraction / align)) * align;
    n = std::max(align, n);
    if (n >= total) {
        *start = 0;
        *length = total;
        return;
    }
    *length = n;
    *start = (total - n) / (2 * align) * align;
}

double outputAspect() {
    VlmOutputFormat f;
    vlmhostGetOutputFormat(&f);
    return static_cast<double>(f.width) * 1000.0 /
           (static_cast<double>(f.frameHeight) * f.pixelAspect);
}

// Where the source goes: the part of it shown and the rectangle of the
// destination frame (dw x dh, frame rows) it fills.
void place(const vlmhost::SourcePicture &src, int dw, int dh, Fit fit, int srcAlign, int dstAlign,
           Rect *crop, Rect *dest) {
    *crop = Rect{0, 0, src.width, src.height};
    *dest = Rect{0, 0, dw, dh};
    if (fit == Fit::Stretch)
        return;
    const double outDar = outputAspect();
    double srcDar;
    if (src.sarNum > 0 && src.sarDen > 0)
        srcDar = static_cast<double>(src.width) * src.sarNum /
                 (static_cast<double>(src.height) * src.sarDen);
    else if (src.width == dw && src.height == dh)
        srcDar = outDar; // made for the output
    else
        srcDar = static_cast<double>(src.width) / src.height; // square pixels
    const double ratio = srcDar / outDar;
    if (std::fabs(ratio - 1) < 1e-9)
        return;
    if (fit == Fit::Pad) {
        if (ratio < 1)
            shorten(dw, ratio, 2, &dest->x, &dest->w);
        else
            shorten(dh, 1 / ratio, dstAlign, &dest->y, &dest->h);
    } else {
        if (ratio > 1)
            shorten(src.width, 1 / ratio, 2, &crop->x, &crop->w);
        else
            shorten(src.height, ratio, srcAlign, &crop->y, &crop->h);
    }
}

bool usable(const OpImage *im) {
    return vlmhost::imageIsUsable(im);
}

// A packed picture of the image's own frame size into a packed image, whole:
// its rows (a field's every other row, from row `field`) copied as they are,
// the same bytes as unpacking it and writing the rows back. False, with
// nothing written, when the picture is not such a one.
bool copyPackedRows(const vlmhost::SourcePicture &src, int field, OpImage *image) {
    const OpImage *in = src.packed;
    const int step = field >= 0 ? 2 : 1, first = field >= 0 ? field & 1 : 0;
    if (!in || image->format != OPIMAGE_YUVA || src.width != image->width ||
        src.height != step * image->height)
        return false;
    const size_t bytes = 4 * static_cast<size_t>(image->width);
    for (int y = 0; y < image->height; ++y)
        std::memcpy(image->planes[0] + static_cast<ptrdiff_t>(y) * image->bytesPerRow,
                    in->planes[0] + static_cast<ptrdiff_t>(step * y + first) * in->bytesPerRow,
                    bytes);
    return true;
}

} // namespace

namespace vlmhost {

bool placePicture(const SourcePicture &src, int field, Fit fit, OpImage *image, std::string *why) {
    auto failed = [&](const char *text) {
        if (why)
            *why = text;
        return false;
    };
    if (!usable(image))
        return failed("the image to read into has no pixels or an unknown format");
    if (src.width < 1 || src.height < 1)
        return failed("the picture has no pixels");
    if (src.height < 2)
        field = -1; // a picture of one row has no second field: its only row serves
    const bool interlaced = src.interlaced && src.height >= 4;
    const int dw = image->width, dh = field >= 0 ? 2 * image->height : image->height;
    const int srcAlign = interlaced ? 4 : 2;
    const int dstAlign = field >= 0 || interlaced ? 4 : 2;
    Rect crop, dest;
    place(src, dw, dh, fit, srcAlign, dstAlign, &crop, &dest);
    const bool whole = crop.w == src.width && crop.h == src.height && dest.w == dw && dest.h == dh;
    // A whole frame of the same size keeps its rows: a frame of two fields
    // of odd rows (odd height, read whole) goes the long way.
    if (whole && (field >= 0 || !interlaced || image->height % 2 == 0) &&
        copyPackedRows(src, field, image))
        return true;
    Planes unpacked, padded, fieldPad;
    View frame = frameView(src, unpacked);
    if (!whole)
        fillBlack(image);
    View shown = cropView(frame, crop.x, crop.y, crop.w, crop.h);
    bool ok = true;
    if (field >= 0) {
        const int rows = dest.h / 2; // of the field
        // Rows that keep their count are the field's own rows of the frame.
        if (interlaced || crop.h == dest.h) {
            // The field's own rows; sized as a field, in its phase.
            const View f = fieldView(shown, field & 1, fieldPad);
            const double r = static_cast<double>(f.h) / rows;
            const double shift = ((field & 1) - 0.5) * (r - 1) / 2;
            ok = drawInto(f, image, dest.x, dest.y / 2, dest.w, rows, 0, 1, shift);
        } else {
            // A progressive picture: the field's rows are taken from the
            // whole frame where they lie in it.
            padChroma(shown, (shown.w + 1) / 2, (shown.h + 1) / 2, padded);
            const double shift = ((field & 1) - 0.5) * shown.h / dest.h;
            ok = drawInto(shown, image, dest.x, dest.y / 2, dest.w, rows, 0, 1, shift);
        }
    } else if (interlaced) {
        for (int f = 0; f < 2 && ok; ++f) {
            const View fv = fieldView(shown, f, fieldPad);
            const double r = static_cast<double>(fv.h) / (dest.h / 2);
            const double shift = (f - 0.5) * (r - 1) / 2;
            ok = drawInto(fv, image, dest.x, dest.y, dest.w, dest.h, f, 2, shift);
        }
    } else {
        ok = drawInto(shown, image, dest.x, dest.y, dest.w, dest.h, 0, 1, 0);
    }
    return ok || failed("the picture cannot be scaled into the image");
}

bool scaleImage(const OpImage *src, OpImage *dst) {
    if (!usable(src) || !usable(dst))
        return false;
    SourcePicture pic;
    pic.width = src->width;
    pic.height = src->height;
    if (src->format == OPIMAGE_YUVA) {
        pic.packed = src;
    } else {
        const int cw = src->width / 2, ch = src->height / 2;
        pic.planar = PlanarRef{
            PlaneRef{src->planes[0], src->width, src->height, src->bytesPerRow, 1},
            PlaneRef{src->planes[1], cw, ch, cw, 1}, PlaneRef{src->planes[2], cw, ch, cw, 1}};
    }
    Planes unpacked, padded;
    View v = frameView(pic, unpacked);
    padChroma(v, src->width / 2, src->height / 2, padded);
    return drawInto(v, dst, 0, 0, dst->width, dst->height, 0, 1, 0);
}

Turn turnOfMatrix(const int32_t m[9], int *degrees) {
    // As players read it: the angle rounded to whole degrees, clockwise.
    double theta = -std::round(av_display_rotation_get(m));
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    Turn t = Turn::None;
    int d = 0;
    if (std::fabs(theta - 90) < 1) {
        t = m[3] > 0 ? Turn::Transpose : Turn::Clockwise;
        d = 90;
    } else if (std::fabs(theta - 180) < 1) {
        const bool x = m[0] < 0, y = m[4] < 0;
        t = x && y ? Turn::Half : x ? Turn::MirrorX : y ? Turn::MirrorY : Turn::None;
        d = x && y ? 180 : 0;
    } else if (std::fabs(theta - 270) < 1) {
        t = m[3] < 0 ? Turn::Antitranspose : Turn::Anticlockwise;
        d = 270;
    } else if (std::fabs(theta) < 1 && m[4] < 0) {
        t = Turn::MirrorY;
    }
    if (degrees)
        *degrees = d;
    return t;
}

namespace {

// One plane of w x h turned into `out` (its sides swapped when the turn
// swaps them): out(x, y) = in(sx, sy).
void turnPlane(const PlaneRef &in, int w, int h, Turn t, uint8_t *out) {
    const bool swap = turnSwapsSides(t);
    const int ow = swap ? h : w, oh = swap ? w : h;
    for (int y = 0; y < oh; ++y) {
        uint8_t *o = out + static_cast<ptrdiff_t>(y) * ow;
        for (int x = 0; x < ow; ++x) {
            int sx = x, sy = y;
            switch (t) {
            case Turn::Clockwise:
                sx = y, sy = h - 1 - x;
                break;
            case Turn::Anticlockwise:
                sx = w - 1 - y, sy = x;
                break;
            case Turn::Transpose:
                sx = y, sy = x;
                break;
            case Turn::Antitranspose:
                sx = w - 1 - y, sy = h - 1 - x;
                break;
            case Turn::Half:
                sx = w - 1 - x, sy = h - 1 - y;
                break;
            case Turn::MirrorX:
                sx = w - 1 - x;
                break;
            case Turn::MirrorY:
                sy = h - 1 - y;
                break;
            case Turn::None:
                break;
            }
            o[x] = in.data[static_cast<ptrdiff_t>(sy) * in.stride + sx];
        }
    }
}

} // namespace

void turnPicture(const PlanarRef &src, int w, int h, Turn turn, std::vector<uint8_t> &out,
                 PlanarRef *planes) {
    const bool swap = turnSwapsSides(turn);
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(cw) * ch;
    out.resize(luma + 2 * chroma);
    uint8_t *y = out.data(), *u = y + luma, *v = u + chroma;
    turnPlane(src.y, w, h, turn, y);
    turnPlane(src.u, cw, ch, turn, u);
    turnPlane(src.v, cw, ch, turn, v);
    const int ow = swap ? h : w, oh = swap ? w : h, ocw = swap ? ch : cw, och = swap ? cw : ch;
    *planes = PlanarRef{PlaneRef{y, ow, oh, ow, 1}, PlaneRef{u, ocw, och, ocw, 1},
                        PlaneRef{v, ocw, och, ocw, 1}};
}

} // namespace vlmhost
