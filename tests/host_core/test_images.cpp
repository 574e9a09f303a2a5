// Images: allocation, conversion, scaling, de-interlacing, display sizes.
#include <vlmhost/host.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

struct ImageDeleter {
    void operator()(OpImage *im) const { opFreeImage(im); }
};
using ImagePtr = std::unique_ptr<OpImage, ImageDeleter>;

uint32_t &pixel(OpImage *im, int x, int y) {
    return *reinterpret_cast<uint32_t *>(im->planes[0] + y * im->bytesPerRow + 4 * x);
}

// A smooth picture: every channel changes by at most 1 per pixel.
uint32_t smooth(int x, int y) {
    const uint32_t Y = static_cast<uint32_t>(16 + (x + y) % 200);
    const uint32_t U = static_cast<uint32_t>(60 + x / 2);
    const uint32_t V = static_cast<uint32_t>(200 - y / 2);
    return Y << 24 | U << 16 | V << 8 | 0xFF;
}

} // namespace

TEST(Images, AllocatesBothFormatsAndTheEmptyRecord) {
    ImagePtr a(opAllocImage(10, 6, 1, 0));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->format, 1);
    EXPECT_EQ(a->bytesPerRow, 40);
    EXPECT_EQ(pixel(a.get(), 9, 5), 0x108080FFu);
    ImagePtr b(opAllocImage(10, 6, 7, 0));
    ASSERT_TRUE(b);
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
    ASSERT_EQ(opSetBytesPerRow(e, 32, -1, -1, 0), 0);
    EXPECT_EQ(e->format, 1);
    e->planes[0] = static_cast<uint8_t *>(std::malloc(64));
    opFreeImage(e); // the leak checker of the sanitizer build sees a leak otherwise
}

TEST(Images, RefusesImpossibleSizesAndFormats) {
    vlmhostLogSetEcho(0);
    const int cases[][3] = {{0, 4, 1}, {4, 0, 7}, {1, 4, 7}, {70000, 4, 1}, {4, 4, 5}, {-2, 4, 1}};
    for (const auto &c : cases) {
        vlmhostLogClear();
        EXPECT_EQ(opAllocImage(c[0], c[1], c[2], 0), nullptr)
            << c[0] << "x" << c[1] << " f" << c[2];
        EXPECT_EQ(vlmhostLogCount(), 1);
    }
    vlmhostLogSetEcho(1);
}

TEST(Images, RoundTripExactOnFlatColours) {
    for (uint32_t colour : {0x108080FFu, 0xEB8080FFu, 0x4C33F0FFu, 0x95101011u}) {
        ImagePtr a(opAllocImage(7, 5, 1, 0));
        ASSERT_EQ(gxSetImage(a.get(), colour, 0), 0);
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
    a->fieldInfo[2] = 64;
    a->aspect = 777;
    ImagePtr back(opConvertImage(opConvertImage(a.release(), 7, 0), 1, 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fieldInfo[2], 64);
    EXPECT_EQ(back->aspect, 777);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t want = smooth(x, y), got = pixel(back.get(), x, y);
            for (int shift = 8; shift < 32; shift += 8) {
                const int d = static_cast<int>((want >> shift) & 0xFF) -
                              static_cast<int>((got >> shift) & 0xFF);
                ASSERT_LE(std::abs(d), shift == 24 ? 0 : 1) << x << "," << y;
            }
        }
}

TEST(Images, ConvertingToTheSameFormatReturnsTheImage) {
    OpImage *a = opAllocImage(4, 4, 7, 0);
    EXPECT_EQ(opConvertImage(a, 7, 0), a);
    opFreeImage(a);
}

TEST(Images, ConvertingToAnUnknownFormatConsumesTheImage) {
    vlmhostLogSetEcho(0);
    EXPECT_EQ(opConvertImage(opAllocImage(4, 4, 1, 0), 3, 0), nullptr);
    vlmhostLogSetEcho(1);
}
