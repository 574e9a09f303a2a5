// Images: allocation, conversion, scaling, de-interlacing, display sizes.
#include <vlmhost/host.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Lets unique_ptr give images back through opFreeImage instead of delete. Where a host call takes
// over its image, the tests hand it on with release(), or the image would be freed twice.
struct ImageDeleter {
    void operator()(OpImage *im) const { opFreeImage(im); }
};
using ImagePtr = std::unique_ptr<OpImage, ImageDeleter>;

// For packed images only, and without a bounds check. The word has Y in its top byte, then U, V
// and alpha, which on a little-endian machine is A, V, U, Y in memory.
uint32_t &pixel(OpImage *im, int x, int y) {
    return *reinterpret_cast<uint32_t *>(im->planes[0] + y * im->bytesPerRow + 4 * x);
}

// A smooth picture: every channel changes by at most 1 per pixel.
uint32_t smooth(int x, int y) {
    // Y would drop from 215 to 16 where x + y reaches 200, so pictures must stay smaller than
    // that; at 64 x 48 the sum ends at 110. Chroma is constant inside each 2 x 2 block that starts
    // at even coordinates.
    const uint32_t Y = static_cast<uint32_t>(16 + (x + y) % 200);
    const uint32_t U = static_cast<uint32_t>(60 + x / 2);
    const uint32_t V = static_cast<uint32_t>(200 - y / 2);
    return Y << 24 | U << 16 | V << 8 | 0xFF;
}

} // namespace

// Format 1 is packed with four bytes per pixel, 7 is planar 4:2:0, and 99 gives a record without a
// buffer. The last pixel is read to show that a new packed image is filled with black to its end.
TEST(Images, AllocatesBothFormatsAndTheEmptyRecord) {
    ImagePtr a(opAllocImage(10, 6, 1, 0));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->format, 1);
    EXPECT_EQ(a->bytesPerRow, 40);
    EXPECT_EQ(pixel(a.get(), 9, 5), 0x108080FFu);
    ImagePtr b(opAllocImage(10, 6, 7, 0));
    ASSERT_TRUE(b);
    // The planes share one block without gaps: 10 x 6 = 60 luma bytes, then 5 x 3 = 15 bytes of U
    // before V starts.
    EXPECT_EQ(b->planes[1], b->planes[0] + 60);
    EXPECT_EQ(b->planes[2], b->planes[1] + 15);
    ImagePtr e(opAllocImage(0, 0, 99, 0));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->planes[0], nullptr);
}

TEST(Images, EmptyRecordFreesTheBufferAReaderAttached) {
    OpImage *e = opAllocImage(0, 0, 99, 0);
    ASSERT_TRUE(e);
    e->width = 8;
    e->height = 2;
    // The record has no format until the row length is known: 32 bytes for 8 pixels is four per
    // pixel, which makes it format 1.
    ASSERT_EQ(opSetBytesPerRow(e, 32, -1, -1, 0), 0);
    EXPECT_EQ(e->format, 1);
    // 32 bytes x 2 rows. The record owns the buffer from here on and opFreeImage releases it, so
    // it has to come from malloc.
    e->planes[0] = static_cast<uint8_t *>(std::malloc(64));
    opFreeImage(e); // the leak checker of the sanitizer build sees a leak otherwise
}

TEST(Images, RefusesImpossibleSizesAndFormats) {
    vlmhostLogSetEcho(0);
    // Zero sizes, a planar image too narrow for a chroma sample, a width beyond 16 bits, an
    // unknown format, and a negative size other than the -1 that asks for the default.
    const int cases[][3] = {{0, 4, 1}, {4, 0, 7}, {1, 4, 7}, {70000, 4, 1}, {4, 4, 5}, {-2, 4, 1}};
    for (const auto &c : cases) {
        // Cleared for each case, so that the count of 1 below means exactly one entry for this
        // refusal.
        vlmhostLogClear();
        EXPECT_EQ(opAllocImage(c[0], c[1], c[2], 0), nullptr)
            << c[0] << "x" << c[1] << " f" << c[2];
        EXPECT_EQ(vlmhostLogCount(), 1);
    }
    vlmhostLogSetEcho(1);
}

TEST(Images, RoundTripExactOnFlatColours) {
    // The last colour has alpha 0x11. The planar format has no place for alpha, so 0x95101011
    // comes back as 0x951010FF, hence the | 0xFF in the comparison.
    for (uint32_t colour : {0x108080FFu, 0xEB8080FFu, 0x4C33F0FFu, 0x95101011u}) {
        ImagePtr a(opAllocImage(7, 5, 1, 0));
        ASSERT_EQ(gxSetImage(a.get(), colour, 0), 0);
        // opConvertImage consumes its argument and returns the image to use from then on, so the
        // pointer is released here and p goes straight into the next conversion.
        OpImage *p = opConvertImage(a.release(), 7, 0);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->format, 7);
        ImagePtr back(opConvertImage(p, 1, 0));
        ASSERT_TRUE(back);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(pixel(back.get(), x, y), colour | 0xFF) << x << "," << y;
    }
}

TEST(Images, RoundTripWithinOneOnSmoothPictures) {
    ImagePtr a(opAllocImage(64, 48, 1, 0));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            pixel(a.get(), x, y) = smooth(x, y);
    // Values that are not pixels must travel through both conversions as well.
    a->fieldInfo[2] = 64;
    a->aspect = 777;
    ImagePtr back(opConvertImage(opConvertImage(a.release(), 7, 0), 1, 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fieldInfo[2], 64);
    EXPECT_EQ(back->aspect, 777);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t want = smooth(x, y), got = pixel(back.get(), x, y);
            // Starts at 8 to leave alpha out. Luma, at shift 24, has a sample per pixel in both
            // formats and must be exact; U and V pass through shared samples and may be off by
            // one.
            for (int shift = 8; shift < 32; shift += 8) {
                const int d = static_cast<int>((want >> shift) & 0xFF) -
                              static_cast<int>((got >> shift) & 0xFF);
                ASSERT_LE(std::abs(d), shift == 24 ? 0 : 1) << x << "," << y;
            }
        }
}

TEST(Images, ConvertingToTheSameFormatReturnsTheImage) {
    OpImage *a = opAllocImage(4, 4, 7, 0);
    // No new image is made, so there is one owner and one free.
    EXPECT_EQ(opConvertImage(a, 7, 0), a);
    opFreeImage(a);
}

TEST(Images, ConvertingToAnUnknownFormatConsumesTheImage) {
    vlmhostLogSetEcho(0);
    // The argument is gone even though the call fails. Freeing it again here would be a double
    // free.
    EXPECT_EQ(opConvertImage(opAllocImage(4, 4, 1, 0), 3, 0), nullptr);
    vlmhostLogSetEcho(1);
}

TEST(Images, ScalesKnownPicturesInBothFormats) {
    // Flat colours stay exactly themselves, going down and up, either format.
    for (uint32_t colour : {0x108080FFu, 0x4C33F0FFu, 0xEB8080FFu}) {
        ImagePtr src(opAllocImage(16, 8, 1, 0));
        ASSERT_EQ(gxSetImage(src.get(), colour, 0), 0);
        src->fieldInfo[0] = 9;
        // The sizes come from the target image. The planar target is one larger each way, 6 x 4
        // and 41 x 23, so the second call scales again instead of copying.
        for (const auto &size : {std::pair{5, 3}, std::pair{40, 22}}) {
            ImagePtr packed(opAllocImage(size.first, size.second, 1, 0));
            ImagePtr planar(opAllocImage(size.first + 1, size.second + 1, 7, 0));
            ASSERT_EQ(opScaleImage(src.get(), packed.get(), 0), 0);
            ASSERT_EQ(opScaleImage(packed.get(), planar.get(), 0), 0);
            EXPECT_EQ(packed->fieldInfo[0], 9);
            for (int y = 0; y < size.second; ++y)
                for (int x = 0; x < size.first; ++x)
                    ASSERT_EQ(pixel(packed.get(), x, y), colour) << x << "," << y;
            // The bottom right luma sample: for 5 x 3 the planar image is 6 x 4, and 6 * 3 + 5 =
            // 23 is the last of its 24 bytes.
            EXPECT_EQ(planar->planes[0][planar->width * size.second + size.first], colour >> 24);
            EXPECT_EQ(planar->planes[1][0], (colour >> 16) & 0xFF);
        }
    }
    // Pixel centres are aligned: a picture symmetric left to right and top
    // to bottom stays so, scaled by odd factors both ways.
    ImagePtr sym(opAllocImage(30, 20, 1, 0));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            // At most 16 + 9 * 14 + 2 * 20 = 182, so the value fits the byte it is shifted into.
            // Using the distance to the nearer edge makes the picture symmetric.
            const uint32_t v = static_cast<uint32_t>(16 + 9 * std::min(x, 29 - x) +
                                                     (std::min(y, 19 - y) % 3) * 20);
            pixel(sym.get(), x, y) = v << 24 | 0x8080FF;
        }
    for (const auto &size : {std::pair{11, 7}, std::pair{71, 45}}) {
        ImagePtr out(opAllocImage(size.first, size.second, 1, 0));
        ASSERT_EQ(opScaleImage(sym.get(), out.get(), 0), 0);
        for (int y = 0; y < size.second; ++y)
            for (int x = 0; x < size.first; ++x) {
                const int here = static_cast<int>(pixel(out.get(), x, y) >> 24);
                // One step of tolerance for rounding; a sampling grid shifted to one side would
                // differ by more along the ramp of 9 per pixel.
                EXPECT_NEAR(here, pixel(out.get(), size.first - 1 - x, y) >> 24, 1);
                EXPECT_NEAR(here, pixel(out.get(), x, size.second - 1 - y) >> 24, 1);
            }
    }
    // The same size copies exactly, across formats too.
    ImagePtr src(opAllocImage(4, 2, 1, 0));
    const uint32_t ys[2][4] = {{20, 40, 100, 100}, {60, 80, 200, 202}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            pixel(src.get(), x, y) = ys[y][x] << 24 | 0x8080FF;
    ImagePtr copy(opAllocImage(4, 2, 1, 0));
    ASSERT_EQ(opScaleImage(src.get(), copy.get(), 0), 0);
    EXPECT_EQ(std::memcmp(copy->planes[0], src->planes[0], 32), 0);
    ImagePtr planar(opAllocImage(4, 2, 7, 0));
    ASSERT_EQ(opScaleImage(src.get(), planar.get(), 0), 0);
    // Index 6 is row 1, column 2 of a plane 4 wide.
    EXPECT_EQ(planar->planes[0][6], 200);
    ImagePtr back(opAllocImage(4, 2, 1, 0));
    ASSERT_EQ(opScaleImage(planar.get(), back.get(), 0), 0);
    EXPECT_EQ(pixel(back.get(), 3, 1), 202u << 24 | 0x8080FF);
    vlmhostLogSetEcho(0);
    EXPECT_EQ(opScaleImage(src.get(), nullptr, 0), -1);
    vlmhostLogSetEcho(1);
}

// Even rows stay, and both rows are overwritten in the same buffer they are averaged from: (0x10 +
// 0x30) / 2 = 0x20 and (0x30 + 0x50) / 2 = 0x40.
TEST(Images, DeInterlacesInPlace) {
    // Rows 0..4 of a packed picture; odd rows become the mean of their neighbours.
    ImagePtr im(opAllocImage(2, 5, 1, 0));
    const uint32_t rows[5] = {0x10000000, 0xFF000000, 0x30000000, 0x00000000, 0x50000000};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 2; ++x)
            pixel(im.get(), x, y) = rows[y] | 0x808080;
    ASSERT_EQ(opDeInterlace(im.get(), 0, 0), 0);
    const uint32_t want[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(pixel(im.get(), 1, y), want[y] << 24 | 0x808080) << y;
    // Planar, even height: the last odd row repeats the row above.
    ImagePtr p(opAllocImage(2, 4, 7, 0));
    const uint8_t ys[4] = {100, 0, 50, 7};
    for (int y = 0; y < 4; ++y)
        p->planes[0][2 * y] = p->planes[0][2 * y + 1] = ys[y];
    p->planes[1][0] = 90;
    p->planes[1][1] = 60;
    ASSERT_EQ(opDeInterlace(p.get(), 0, 0), 0);
    // Row 1 is (100 + 50) / 2 = 75. Row 3 has no row below it, so it takes the 50 of row 2.
    const uint8_t pw[4] = {100, 75, 50, 50};
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(p->planes[0][2 * y], pw[y]) << y;
    EXPECT_EQ(p->planes[1][0], 90);
}

TEST(Images, DefaultImageFollowsTheOutputFormat) {
    // The output format is shared by the whole host, so it is saved here and put back near the
    // end. The expectations that follow are the defaults, and hold only if earlier tests left them
    // alone.
    VlmOutputFormat saved;
    vlmhostGetOutputFormat(&saved);
    EXPECT_EQ(saved.width, 720);
    EXPECT_EQ(saved.frameHeight, 576);
    EXPECT_EQ(saved.interlaced, 1);
    EXPECT_EQ(saved.pixelAspect, 938);
    EXPECT_EQ(saved.fpsNum, 25);
    // -1 for both sizes asks for the default image. Interlaced output makes that one field, 576 /
    // 2 = 288 rows, with the frame's pixel aspect.
    ImagePtr field(opAllocImage(-1, -1, 1, 0));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->width, 720);
    EXPECT_EQ(field->height, 288);
    EXPECT_EQ(field->aspect, 938);
    // Progressive 1280 x 720: the whole frame with half the pixel aspect.
    VlmOutputFormat hd{1280, 720, 0, 1, 1000, 50, 1};
    ASSERT_EQ(vlmhostSetOutputFormat(&hd), 0);
    ImagePtr frame(opAllocImage(-1, -1, 7, 0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1280);
    EXPECT_EQ(frame->height, 720);
    EXPECT_EQ(frame->aspect, 500);
    EXPECT_EQ(hcGetFramesPerSecond(hcOpen(0, 0), 0), 50);
    VlmOutputFormat bad = hd;
    bad.width = 0;
    vlmhostLogSetEcho(0);
    EXPECT_EQ(vlmhostSetOutputFormat(&bad), -1);
    vlmhostLogSetEcho(1);
    // The default image given directly.
    ASSERT_EQ(opSetOutputFormat(640, 240, 1125), 0);
    int w, h, a;
    vlmhostGetDefaultImageSize(&w, &h, &a);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(a, 1125);
    // Setting a full output format derives the default image anew and so replaces the size given
    // directly: the height goes from 240 back to 288.
    ASSERT_EQ(vlmhostSetOutputFormat(&saved), 0);
    vlmhostGetDefaultImageSize(&w, &h, &a);
    EXPECT_EQ(h, 288);
    // Pixel aspect is height over width in thousandths: (720 / 576) / (16 / 9) = 0.703.
    EXPECT_EQ(vlmhostPixelAspectFor(720, 576, 16, 9), 703);
}

TEST(Images, DisplaySizesAndHostValues) {
    struct Case {
        int w, h, aspect, maxW, maxH, screen, wantW, wantH;
    };
    // Width on a square screen is the width times 1000 over the aspect: 720 * 1000 / 938 gives
    // 768. A limit then shrinks both sides: 768 x 576 in 400 becomes 400 x 300.
    const Case cases[] = {
        {720, 576, 938, 1280, 720, 1000, 768, 576},   // 4:3 PAL frame on a square screen
        {720, 576, 703, 1280, 720, 1000, 1024, 576},  // 16:9
        {720, 576, 938, 400, 720, 1000, 400, 300},    // width limits
        {1280, 720, 500, 1280, 720, 1000, 1280, 720}, // a progressive frame: doubled height
        {1920, 1080, 1000, 640, 300, 1000, 533, 300}, // height limits
        {100, 100, 1000, 200, 200, 2000, 200, 100},   // screen pixels twice as tall
    };
    for (const Case &c : cases) {
        int w = c.w, h = c.h;
        // Such a frame goes in as 1280 x 1440. With half-height pixels that is 2560 x 1440 on a
        // square screen, which the limits halve to 1280 x 720.
        if (c.aspect == 500)
            h = 2 * c.h;
        ASSERT_EQ(opCalcDims(&w, &h, c.aspect, c.maxW, c.maxH, c.screen, 4), 0);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h << " @" << c.aspect;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h << " @" << c.aspect;
    }
    int w = 10, h = 10;
    vlmhostLogSetEcho(0);
    // An aspect of 0 is refused, and the sizes, which are both input and output, keep their
    // values.
    EXPECT_EQ(opCalcDims(&w, &h, 0, 100, 100, 1000, 4), -1);
    vlmhostLogSetEcho(1);
    EXPECT_EQ(w, 10);
    uint8_t range[6];
    ASSERT_EQ(opGetPixelRange(range, 0), 0);
    const uint8_t wantRange[6] = {16, 235, 16, 240, 16, 240};
    EXPECT_EQ(std::memcmp(range, wantRange, 6), 0);
    EXPECT_EQ(opGetPixelAspect(1), 938);
    EXPECT_EQ(opGetPixelAspect(3), 703);
    EXPECT_EQ(opGetPixelAspect(7), 1000);
    EXPECT_EQ(opGetPixelAspect(6), 1000);
}

TEST(Images, FillsEitherFormat) {
    ImagePtr p(opAllocImage(6, 4, 7, 0));
    ASSERT_EQ(gxSetImage(p.get(), 0x515A6BFF, 0), 0);
    // 6 x 4 = 24 luma samples and 3 x 2 = 6 in each chroma plane. The colour's alpha byte has
    // nowhere to go.
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(p->planes[0][i], 0x51);
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(p->planes[1][i], 0x5A);
        ASSERT_EQ(p->planes[2][i], 0x6B);
    }
    vlmhostLogSetEcho(0);
    ImagePtr e(opAllocImage(4, 4, 99, 0));
    EXPECT_EQ(gxSetImage(e.get(), 0x108080FF, 0), -1);
    EXPECT_EQ(gxSetImage(nullptr, 0x108080FF, 0), -1);
    vlmhostLogSetEcho(1);
}
