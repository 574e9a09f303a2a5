/*
 * Gives a frame's pixels an input's own RGB bytes wherever the rendered YUV agrees with that
 * input, so that those pixels do not carry the result of a YUV conversion. Both entry points first
 * drop inputs that cannot be compared, then test whether the whole frame shows one input; if so
 * that input is copied and the work ends. Otherwise pixels are compared one by one, over RGBA that
 * the caller has already put in the output or that is converted here. The passes run in row bands
 * on threads, each band writing its own rows, with atomic flags for an early stop or a failure.
 */
#include "untouched.h"

#include "vlmhost/hostcolour.h"
#include "vlmhost/rowbands.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace vlmf0r {

namespace {

// Y, U, V of a pixel of a frame (format 1 or 7).
struct Yuv {
    int y, u, v;
};

Yuv at(const OpImage &image, int x, int y) {
    if (image.format == OPIMAGE_YUVA) {
        const uint8_t *p = image.planes[0] + static_cast<size_t>(y) * image.bytesPerRow +
                           static_cast<size_t>(x) * 4; // A, V, U, Y
        return {p[3], p[2], p[1]};
    }
    // The chroma planes are read as width / 2 samples per row with no padding. The clamps serve
    // odd sizes: at width 5 a row has 2 samples, so x = 4 gives index 2 and is held to 1.
    const int cw = image.width / 2;
    const size_t c =
        static_cast<size_t>(std::min(y / 2, image.height / 2 - 1)) * cw + std::min(x / 2, cw - 1);
    return {image.planes[0][static_cast<size_t>(y) * image.bytesPerRow + x], image.planes[1][c],
            image.planes[2][c]};
}

bool near(int a, int b) {
    return std::abs(a - b) <= 1;
}

// Rows of a frame in bands on a few threads (every row alone).
void forRows(const OpImage &image, const std::function<void(int first, int end)> &work) {
    // The row count passed grows as the frame narrows: 65536 / 1920 gives 34, 65536 / 640 gives
    // 102, and 16 is the floor. The inner maximum keeps a zero width out of the division.
    vlmhost::forRowBands(image.height, std::max(16, (1 << 16) / std::max<int>(image.width, 1)), 2,
                         work);
}

// The span of an input's chroma, averaged over 2 x 2 blocks, around each
// block: what a field's half-resolution chroma, sampled anywhere near the
// pixel, can give.
struct ChromaSpan {
    // Rounded up, so an odd last column or row gets a block of its own: width 5 gives 3 blocks.
    int bw = 0, bh = 0;
    std::vector<uint8_t> lo[2], hi[2];

    void make(const OpImage &in) {
        bw = (in.width + 1) / 2;
        bh = (in.height + 1) / 2;
        std::vector<uint8_t> mean[2];
        for (int k = 0; k < 2; ++k)
            mean[k].resize(static_cast<size_t>(bw) * bh);
        for (int k = 0; k < 2; ++k) {
            // Sized before the bands start, because they write by index into shared vectors and a
            // resize there would move the storage under other threads.
            lo[k].resize(mean[k].size());
            hi[k].resize(mean[k].size());
        }
        // The halving relies on bands that begin on even rows; otherwise two bands would share a
        // block row. An odd end rounds up: rows 16 to 33 become block rows 8 to 17, end excluded.
        forRows(in, [&](int first, int end) { means(in, mean, first / 2, (end + 1) / 2); });
        // A separate pass, since a span reads the block rows above and below, which may belong to
        // another band of the first pass.
        forRows(in, [&](int first, int end) { spans(mean, first / 2, (end + 1) / 2); });
    }

    // The 2 x 2 means of block rows [first, end).
    void means(const OpImage &in, std::vector<uint8_t> mean[2], int first, int end) const {
        for (int by = first; by < end; ++by)
            for (int bx = 0; bx < bw; ++bx) {
                int sum[2] = {0, 0}, n = 0;
                for (int y = 2 * by; y < std::min(2 * by + 2, int(in.height)); ++y)
                    for (int x = 2 * bx; x < std::min(2 * bx + 2, int(in.width)); ++x) {
                        const Yuv p = at(in, x, y);
                        sum[0] += p.u;
                        sum[1] += p.v;
                        ++n;
                    }
                // Rounds to nearest over the n pixels present, which are fewer than 4 at an odd
                // edge: 100, 100, 101, 101 sum to 402, and (402 + 2) / 4 gives 101.
                for (int k = 0; k < 2; ++k)
                    mean[k][static_cast<size_t>(by) * bw + bx] =
                        static_cast<uint8_t>((sum[k] + n / 2) / n);
            }
    }

    // The spans of block rows [first, end).
    void spans(const std::vector<uint8_t> mean[2], int first, int end) {
        for (int k = 0; k < 2; ++k) {
            for (int by = first; by < end; ++by)
                for (int bx = 0; bx < bw; ++bx) {
                    // Starts at the opposite extremes, so the first mean replaces both. The block
                    // itself is in its 3 x 3 neighbourhood, which is cut off at the frame's edges.
                    uint8_t l = 255, h = 0;
                    for (int y = std::max(0, by - 1); y <= std::min(bh - 1, by + 1); ++y)
                        for (int x = std::max(0, bx - 1); x <= std::min(bw - 1, bx + 1); ++x) {
                            const uint8_t m = mean[k][static_cast<size_t>(y) * bw + x];
                            l = std::min(l, m);
                            h = std::max(h, m);
                        }
                    lo[k][static_cast<size_t>(by) * bw + bx] = l;
                    hi[k][static_cast<size_t>(by) * bw + bx] = h;
                }
        }
    }

    // Whether the shown chroma could come from the input around this pixel. The pixel's own value
    // widens the span, since a block mean can hide it, and one level is added at each end: a span
    // of 100 to 110 with an own value of 115 accepts 99 to 116.
    bool holds(int x, int y, const Yuv &own, const Yuv &shown) const {
        const size_t b = static_cast<size_t>(y / 2) * bw + x / 2;
        const int c[2] = {shown.u, shown.v}, o[2] = {own.u, own.v};
        for (int k = 0; k < 2; ++k)
            if (c[k] < std::min<int>(lo[k][b], o[k]) - 1 ||
                c[k] > std::max<int>(hi[k][b], o[k]) + 1)
                return false;
        return true;
    }
};

// True only if no pixel differs by more than the tolerances. The chroma test is looser than the
// one in handBackRows, so a still frame with softened colour edges passes here although some of
// its pixels would fail there.
bool showsAtRest(const OpImage &rendered, const OpImage &in) {
    // Luma first: a frame in which the effect moves fails it within its
    // first changed rows, before the chroma spans are worth making.
    std::atomic<bool> moved{false};
    forRows(rendered, [&](int first, int end) {
        // The flag is polled once a row, so the other bands stop soon after one finds a
        // difference. Relaxed order is enough because no other data depends on it.
        for (int y = first; y < end && !moved.load(std::memory_order_relaxed); ++y)
            for (int x = 0; x < rendered.width; ++x)
                if (!near(at(rendered, x, y).y, at(in, x, y).y)) {
                    moved = true;
                    break;
                }
    });
    if (moved)
        return false;
    ChromaSpan span;
    span.make(in);
    forRows(rendered, [&](int first, int end) {
        for (int y = first; y < end && !moved.load(std::memory_order_relaxed); ++y)
            for (int x = 0; x < rendered.width; ++x) {
                const Yuv shown = at(rendered, x, y), own = at(in, x, y);
                if (!near(shown.y, own.y) || !span.holds(x, y, own, shown)) {
                    moved = true;
                    break;
                }
            }
    });
    return !moved;
}

// Both buffers are taken as packed rows of 4 * width bytes. Alpha is set opaque, whatever the
// input's alpha was.
void copyRgb(const OpImage &frame, const uint8_t *from, uint8_t *to) {
    forRows(frame, [&](int first, int end) {
        const size_t w = frame.width;
        for (size_t i = first * w; i < end * w; ++i) {
            std::memcpy(to + 4 * i, from + 4 * i, 3);
            to[4 * i + 3] = 0xFF;
        }
    });
}

// Pixel by pixel over rows [first, end): the input's RGB where the rendered
// word is within a level of the input's own.
void handBackRows(const OpImage &rendered, const OpImage *const in[2], const uint8_t *const rgba[2],
                  uint8_t *out, int first, int end) {
    for (int y = first; y < end; ++y)
        for (int x = 0; x < rendered.width; ++x) {
            const Yuv shown = at(rendered, x, y);
            const size_t i = static_cast<size_t>(y) * rendered.width + x;
            // Input 0 is tried first and wins where both match. A pixel that matches neither keeps
            // what `out` already holds, and alpha is left alone in both cases.
            for (int k = 0; k < 2; ++k) {
                if (!in[k])
                    continue;
                const Yuv own = at(*in[k], x, y);
                if (near(shown.y, own.y) && near(shown.u, own.u) && near(shown.v, own.v)) {
                    std::memcpy(out + 4 * i, rgba[k] + 4 * i, 3);
                    break;
                }
            }
        }
}

bool renderedIsValid(const OpImage &rendered) {
    return (rendered.format == OPIMAGE_YUVA || rendered.format == OPIMAGE_YUV420) &&
           rendered.planes[0];
}

// The inputs that can be compared with `rendered`, the others null.
void comparable(const OpImage &rendered, const OpImage *const inputs[2],
                const uint8_t *const rgba[2], const OpImage *in[2]) {
    // An input needs its RGBA buffer as well as a packed YUVA image of the rendered size, because
    // pixels are read and copied at the same x and y. The rendered frame itself may still be
    // 4:2:0.
    for (int k = 0; k < 2; ++k)
        in[k] = inputs[k] && rgba[k] && inputs[k]->format == OPIMAGE_YUVA &&
                        inputs[k]->width == rendered.width && inputs[k]->height == rendered.height
                    ? inputs[k]
                    : nullptr;
}

// Where `rendered` shows an input at rest, that input's RGB into `out`.
bool handBackAtRest(const OpImage &rendered, const OpImage *const in[2],
                    const uint8_t *const rgba[2], uint8_t *out) {
    for (int k = 0; k < 2; ++k)
        if (in[k] && showsAtRest(rendered, *in[k])) {
            copyRgb(rendered, rgba[k], out);
            return true;
        }
    return false;
}

} // namespace

// Expects `out` to hold the rendered frame's RGBA already, as only matching pixels are
// overwritten.
void handBackUntouched(const OpImage &rendered, const OpImage *const inputs[2],
                       const uint8_t *const rgba[2], uint8_t *out) {
    if (!renderedIsValid(rendered) || !out)
        return;
    const OpImage *in[2];
    comparable(rendered, inputs, rgba, in);
    if (handBackAtRest(rendered, in, rgba, out))
        return;
    forRows(rendered,
            [&](int first, int end) { handBackRows(rendered, in, rgba, out, first, end); });
}

// Does the conversion itself, with `matrix` passed on to it. False means an unusable frame, no
// output buffer or a failed conversion, after which `out` may be partly written.
bool handBack(const OpImage &rendered, const OpImage *const inputs[2], const uint8_t *const rgba[2],
              uint8_t *out, int matrix) {
    if (!renderedIsValid(rendered) || !out)
        return false;
    const OpImage *in[2];
    comparable(rendered, inputs, rgba, in);
    if (handBackAtRest(rendered, in, rgba, out))
        return true; // nothing to convert
    const int stride = 4 * rendered.width;
    // A planar frame is converted in one call, since a band of it would need its chroma planes
    // shifted too. Handing back must follow the conversion, which would otherwise overwrite the
    // copied pixels.
    if (rendered.format != OPIMAGE_YUVA) {
        if (colourImageToRgba(&rendered, out, stride, matrix) != 0)
            return false;
        forRows(rendered,
                [&](int first, int end) { handBackRows(rendered, in, rgba, out, first, end); });
        return true;
    }
    // Each band converts its rows and hands them back while they are in
    // the cache.
    std::atomic<bool> failed{false};
    forRows(rendered, [&](int first, int end) {
        // A view of this band only: the struct is copied, its plane moved down by `first` rows and
        // its height cut to match, while the pixels stay shared.
        OpImage rows = rendered;
        rows.planes[0] = rendered.planes[0] + static_cast<size_t>(first) * rendered.bytesPerRow;
        rows.height = static_cast<uint16_t>(end - first);
        if (colourImageToRgba(&rows, out + static_cast<size_t>(first) * stride, stride, matrix) !=
            0) {
            failed = true;
            return;
        }
        // Takes the full frame and not the view, because first and end count rows from the top of
        // the frame.
        handBackRows(rendered, in, rgba, out, first, end);
    });
    return !failed;
}

} // namespace vlmf0r
