// Whole pictures across the RGB edge, converted in row bands on several
// threads: every byte as libswscale gives it for the picture in one piece,
// whatever the size (odd widths, heights that are not a multiple of the
// chunks, pictures of one row), so no seam between bands or chunks shows.
#include <vlmhost/hostcolour.h>
#include <vlmhost/rowbands.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Point sampling, accurate rounding and the bit-exact paths keep the reference bytes the same on
// every processor. The two FULL_CHR flags keep chroma at full horizontal resolution, without which
// neighbouring pixels would share colour on the RGB side.
constexpr int kFlags =
    SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

// The picture in one libswscale call: YUV444P to or from RGB(A).
void wholeConversion(AVPixelFormat from, const uint8_t *const src[3], const int srcStride[3],
                     AVPixelFormat to, uint8_t *const dst[3], const int dstStride[3], int w, int h,
                     int matrix) {
    // Source and target have the same size, so the context changes colours and scales nothing.
    SwsContext *c = sws_getContext(w, h, from, w, h, to, kFlags, nullptr, nullptr, nullptr);
    // ASSERT macros return from the function they stand in and need it to be void, so the pixels
    // go back to the test through dst.
    ASSERT_NE(c, nullptr);
    const int *k = sws_getCoefficients(matrix == COLOUR_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    const bool toYuv = to == AV_PIX_FMT_YUV444P;
    // The RGB side is full range (1) and the YUV side limited range (0), whichever way the
    // conversion runs. Brightness 0 with contrast and saturation 1 << 16, which is 1.0 in 16.16
    // fixed point, leaves the picture unadjusted.
    ASSERT_GE(sws_setColorspaceDetails(c, k, toYuv ? 1 : 0, k, toYuv ? 0 : 1, 0, 1 << 16, 1 << 16),
              0);
    // One slice from row 0 with all h rows; libswscale returns the number of rows it wrote, so
    // anything but h means an incomplete reference.
    EXPECT_EQ(sws_scale(c, src, srcStride, 0, h, dst, dstStride), h);
    sws_freeContext(c);
}

// A detailed picture: noise over a ramp, and 1-pixel lines every 7 rows and
// 5 columns, so that a row or column out of place changes bytes.
std::vector<uint8_t> testCard(int w, int h, uint32_t seed) {
    // The standard fixes the output of mt19937, and no distribution is used, so a seed gives the
    // same picture with every library.
    std::mt19937 random(seed);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &px[(static_cast<size_t>(y) * w + x) * 4];
            // Row 0 and column 0 are lines too. Line pixels are 0xFF in the first three bytes and
            // 0x80 in the fourth, so a swapped fourth byte shows.
            const bool line = y % 7 == 0 || x % 5 == 0;
            // The ramp reaches 255 at the last column, and the noise adds up to 63. The mask wraps
            // the sum: 255 + 63 = 318 becomes 62. A width of 1 divides by 1 instead of 0.
            for (int c = 0; c < 4; ++c)
                p[c] = line ? uint8_t(c == 3 ? 0x80 : 0xFF)
                            : uint8_t((x * 255 / std::max(w - 1, 1) + random() % 64) & 0xFF);
        }
    return px;
}

struct Size {
    int w, h;
};
// Chunks are 16 rows: heights around them; widths odd and even.
const Size kSizes[] = {{1, 1},    {8, 1},      {33, 15}, {33, 17}, {720, 576},
                       {721, 97}, {1001, 131}, {255, 1}, {97, 333}};

// The parameter is the thread count for row bands. SetUp keeps the count that setRowBandThreads
// hands back and TearDown sets it again, so a run with 8 threads does not pass its setting on to
// later tests.
class ColourBands : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { before_ = vlmhost::setRowBandThreads(GetParam()); }
    void TearDown() override { vlmhost::setRowBandThreads(before_); }
    int before_ = 1;
};

// libswscale gives three separate planes, so the test weaves them into packed words itself and
// then compares two converters with them: one that keeps the alpha of the source, and one that
// makes it opaque.
TEST_P(ColourBands, RgbaIntoYuvaAsInOnePiece) {
    for (const Size s : kSizes)
        for (int matrix : {COLOUR_BT601, COLOUR_BT709}) {
            SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + " matrix " +
                         std::to_string(matrix));
            const std::vector<uint8_t> rgba = testCard(s.w, s.h, 7);
            std::vector<uint8_t> planes(static_cast<size_t>(s.w) * s.h * 3);
            // Three full-size planes lie one after another in a single buffer: for 33 x 15 they
            // start at 0, 495 and 990.
            uint8_t *dst[3] = {&planes[0], &planes[size_t(s.w) * s.h],
                               &planes[size_t(2) * s.w * s.h]};
            const uint8_t *src[3] = {rgba.data(), nullptr, nullptr};
            const int srcStride[3] = {4 * s.w, 0, 0}, dstStride[3] = {s.w, s.w, s.w};
            wholeConversion(AV_PIX_FMT_RGBA, src, srcStride, AV_PIX_FMT_YUV444P, dst, dstStride,
                            s.w, s.h, matrix);
            std::vector<uint8_t> want(rgba.size()), wantOpaque(rgba.size());
            for (size_t i = 0; i < size_t(s.w) * s.h; ++i) {
                // A packed word is A, V, U, Y in memory, the planes in reverse order. YUV444P has
                // no alpha, so that byte comes straight from the RGBA source.
                const uint8_t word[4] = {rgba[4 * i + 3], dst[2][i], dst[1][i], dst[0][i]};
                std::copy(word, word + 4, &want[4 * i]);
                std::copy(word, word + 4, &wantOpaque[4 * i]);
                wantOpaque[4 * i] = 0xFF;
            }
            // Padded rows, and the picture converted in place.
            const int stride = 4 * s.w + 12;
            // Each row ends in 12 bytes of 0xEE: at width 33 there are 132 picture bytes in a
            // stride of 144. A converter that took the stride for the width would overwrite them.
            std::vector<uint8_t> got(static_cast<size_t>(stride) * s.h, 0xEE);
            std::vector<uint8_t> padded = got;
            for (int y = 0; y < s.h; ++y)
                std::copy_n(&rgba[size_t(y) * 4 * s.w], 4 * s.w, &padded[size_t(y) * stride]);
            ASSERT_EQ(colourRgbaToYuva(rgba.data(), 4 * s.w, got.data(), stride, s.w, s.h, matrix),
                      0);
            // Source and target are the same buffer with the same stride, so each pixel has to be
            // read before its own four bytes are overwritten, on every thread.
            ASSERT_EQ(colourRgbaToOpaqueYuva(padded.data(), stride, padded.data(), stride, s.w, s.h,
                                             matrix),
                      0);
            // Comparing row by row steps over the padding, which the reference lacks, and names
            // the row where a seam would lie.
            for (int y = 0; y < s.h; ++y) {
                ASSERT_TRUE(std::equal(&want[size_t(y) * 4 * s.w], &want[size_t(y + 1) * 4 * s.w],
                                       &got[size_t(y) * stride]))
                    << "row " << y;
                ASSERT_TRUE(std::equal(&wantOpaque[size_t(y) * 4 * s.w],
                                       &wantOpaque[size_t(y + 1) * 4 * s.w],
                                       &padded[size_t(y) * stride]))
                    << "row " << y << " in place";
                EXPECT_EQ(got[size_t(y) * stride + 4 * s.w], 0xEE) << "padding of row " << y;
            }
        }
}

// The reference is built by spreading every image to 4:4:4 planes first, so one libswscale path
// serves both the packed and the 4:2:0 input.
TEST_P(ColourBands, ImagesIntoRgbAsInOnePiece) {
    for (const Size s : kSizes)
        for (const bool planar : {false, true}) {
            // Half of 1 rounds down to 0, which would leave the chroma planes empty and the clamps
            // below at -1.
            if (planar && (s.w < 2 || s.h < 2))
                continue;
            SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) +
                         (planar ? " 4:2:0" : " packed"));
            const std::vector<uint8_t> bytes = testCard(s.w, s.h, 11);
            // The image, and the same as 4:4:4 planes for the reference.
            const int cw = s.w / 2, ch = s.h / 2;
            std::vector<uint8_t> packed(bytes), luma(size_t(s.w) * s.h), cb(size_t(cw) * ch),
                cr(size_t(cw) * ch), full(size_t(s.w) * s.h * 3);
            uint8_t *p444[3] = {&full[0], &full[size_t(s.w) * s.h], &full[size_t(2) * s.w * s.h]};
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x) {
                    const size_t i = size_t(y) * s.w + x;
                    if (planar) {
                        luma[i] = bytes[4 * i];
                        const size_t c =
                            size_t(std::min(y / 2, ch - 1)) * cw + std::min(x / 2, cw - 1);
                        // The top left pixel of each 2 x 2 block supplies the chroma. At width 33
                        // there are 16 samples; column 32 would clamp to sample 15, and the bounds
                        // test keeps it from overwriting that one.
                        if (x % 2 == 0 && y % 2 == 0 && x / 2 < cw && y / 2 < ch) {
                            cb[c] = bytes[4 * i + 1];
                            cr[c] = bytes[4 * i + 2];
                        }
                    }
                }
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x) {
                    const size_t i = size_t(y) * s.w + x;
                    if (planar) {
                        // Chroma is repeated, not interpolated: sample 0 serves columns 0 and 1,
                        // and at width 33 sample 15 serves columns 30, 31 and 32. Rows work the
                        // same way.
                        const size_t c =
                            size_t(std::min(y / 2, ch - 1)) * cw + std::min(x / 2, cw - 1);
                        p444[0][i] = luma[i];
                        p444[1][i] = cb[c];
                        p444[2][i] = cr[c];
                    } else { // A, V, U, Y
                        p444[0][i] = packed[4 * i + 3];
                        p444[1][i] = packed[4 * i + 2];
                        p444[2][i] = packed[4 * i + 1];
                    }
                }
            // The record borrows the memory of the vectors, so it must not go to opFreeImage.
            // Fields that are not set below stay zero.
            OpImage image{};
            image.width = static_cast<uint16_t>(s.w);
            image.height = static_cast<uint16_t>(s.h);
            image.format = planar ? OPIMAGE_YUV420 : OPIMAGE_YUVA;
            image.planes[0] = planar ? luma.data() : packed.data();
            image.planes[1] = planar ? cb.data() : nullptr;
            image.planes[2] = planar ? cr.data() : nullptr;
            // For planar images this is the length of a luma row; for packed ones it counts four
            // bytes per pixel.
            image.bytesPerRow = planar ? s.w : 4 * s.w;
            for (const bool alpha : {true, false}) {
                const int bpp = alpha ? 4 : 3;
                std::vector<uint8_t> want(size_t(s.w) * s.h * bpp);
                const uint8_t *src[3] = {p444[0], p444[1], p444[2]};
                uint8_t *dst[3] = {want.data(), nullptr, nullptr};
                const int srcStride[3] = {s.w, s.w, s.w}, dstStride[3] = {bpp * s.w, 0, 0};
                for (int matrix : {COLOUR_BT601, COLOUR_BT709}) {
                    wholeConversion(AV_PIX_FMT_YUV444P, src, srcStride,
                                    alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24, dst, dstStride, s.w,
                                    s.h, matrix);
                    // The result is expected opaque whatever the first byte of a packed word
                    // holds, so the image's own alpha must not come through.
                    if (alpha)
                        for (size_t i = 0; i < size_t(s.w) * s.h; ++i)
                            want[4 * i + 3] = 0xFF;
                    std::vector<uint8_t> got(want.size(), 0x11);
                    ASSERT_EQ(alpha ? colourImageToRgba(&image, got.data(), bpp * s.w, matrix)
                                    : colourImageToRgb(&image, got.data(), bpp * s.w, matrix),
                              0);
                    for (int y = 0; y < s.h; ++y)
                        ASSERT_TRUE(std::equal(&want[size_t(y) * bpp * s.w],
                                               &want[size_t(y + 1) * bpp * s.w],
                                               &got[size_t(y) * bpp * s.w]))
                            << "row " << y << (alpha ? " RGBA" : " RGB") << " matrix " << matrix;
                }
            }
        }
}

// The expected bytes do not depend on the parameter, so all three thread counts must agree with
// the same reference and thus with each other.
INSTANTIATE_TEST_SUITE_P(Threads, ColourBands, ::testing::Values(1, 3, 8));

// Bands cover the rows once each, at multiples of the alignment, and a band
// that asks for bands of its own gets its rows on its thread.
TEST(RowBands, CoverEveryRowOnceAtAlignedStarts) {
    const int before = vlmhost::setRowBandThreads(6);
    // Less than one chunk, exactly one, one row more, and larger heights with a remainder: 577 is
    // 36 chunks and 1 row, 1080 is 67 chunks and 8 rows.
    for (const int rows : {1, 15, 16, 17, 100, 577, 1080}) {
        // Bands run at the same time, so the counters are atomic. Atomics cannot be copied, hence
        // the vector is made at its final size, with zeros.
        std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
        std::atomic<int> misaligned{0}, nested{0};
        vlmhost::forRowBands(rows, 16, 16, [&](int first, int end) {
            if (first % 16 != 0)
                ++misaligned;
            // The inner call counts from 0 again: inside a band of rows 16 to 32 it must come back
            // as one piece, 0 to 16. A split would raise the counter.
            vlmhost::forRowBands(end - first, 1, 1, [&](int a, int b) {
                if (a != 0 || b != end - first)
                    ++nested;
            });
            for (int y = first; y < end; ++y)
                ++seen[static_cast<size_t>(y)];
        });
        // A count of 0 is a gap and 2 an overlap. Reading here relies on forRowBands returning
        // after its last band has finished.
        for (int y = 0; y < rows; ++y)
            ASSERT_EQ(seen[static_cast<size_t>(y)].load(), 1) << rows << " rows, row " << y;
        EXPECT_EQ(misaligned.load(), 0) << rows;
        EXPECT_EQ(nested.load(), 0) << rows;
    }
    vlmhost::setRowBandThreads(before);
}

} // namespace
