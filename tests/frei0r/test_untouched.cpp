// Frames an effect shows untouched go back to the editor as the RGB that
// came in, though 8-bit video words do not hold every RGB.
#include "untouched.h"

#include "vlmhost/hostcolour.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/rowbands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Free {
    void operator()(OpImage *im) const { opFreeImage(im); }
};
using Image = std::unique_ptr<OpImage, Free>;

constexpr int kW = 64, kH = 48;

// Noise in every channel: detail in luma and chroma down to single pixels.
std::vector<uint8_t> noise(unsigned seed, int w = kW, int h = kH) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    std::srand(seed);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(std::rand() & 0xFF);
    return rgba;
}

Image packed(const std::vector<uint8_t> &rgba, int w = kW, int h = kH) {
    Image im(opAllocImage(w, h, OPIMAGE_YUVA, 0));
    EXPECT_EQ(
        colourRgbaToYuva(rgba.data(), w * 4, im->planes[0], im->bytesPerRow, w, h, COLOUR_BT601),
        0);
    return im;
}

// What an effect at rest renders of a picture: its field, chroma at half
// resolution, back in packed words.
Image atRest(const OpImage &picture) {
    Image copy(opAllocImage(picture.width, picture.height, OPIMAGE_YUVA, 0));
    std::memcpy(copy->planes[0], picture.planes[0], size_t(picture.bytesPerRow) * picture.height);
    Image planar(opConvertImage(copy.release(), OPIMAGE_YUV420, 0));
    return Image(opConvertImage(planar.release(), OPIMAGE_YUVA, 0));
}

std::vector<uint8_t> converted(const OpImage &rendered) {
    std::vector<uint8_t> out(size_t(rendered.width) * rendered.height * 4);
    EXPECT_EQ(colourImageToRgba(&rendered, out.data(), rendered.width * 4, COLOUR_BT601), 0);
    return out;
}

int worst(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    int w = 0;
    for (size_t i = 0; i < a.size(); ++i)
        w = std::max(w, std::abs(int(a[i]) - int(b[i])));
    return w;
}

TEST(Untouched, AnInputShownAtRestComesBackExactly) {
    const auto a = noise(1), b = noise(2);
    const Image pa = packed(a), pb = packed(b);
    const OpImage *inputs[2] = {pa.get(), pb.get()};
    const uint8_t *rgba[2] = {a.data(), b.data()};
    for (int k = 0; k < 2; ++k) {
        const Image shown = atRest(k ? *pb : *pa);
        auto out = converted(*shown);
        EXPECT_GT(worst(out, k ? b : a), 40); // half-resolution chroma of noise
        vlmf0r::handBackUntouched(*shown, inputs, rgba, out.data());
        EXPECT_EQ(worst(out, k ? b : a), 0) << "input " << k;
    }
}

// A frame that shows an input only in part keeps what the effect drew, and
// gives back the input's RGB only where its words are the input's own.
TEST(Untouched, PartsOfAFrameKeepWhatTheEffectDrew) {
    const auto a = noise(3), b = noise(4), drawn = noise(5);
    const Image pa = packed(a), pb = packed(b), pd = packed(drawn);
    // Left half A's own words, right half something else.
    Image mixed(opAllocImage(kW, kH, OPIMAGE_YUVA, 0));
    for (int y = 0; y < kH; ++y) {
        std::memcpy(mixed->planes[0] + y * mixed->bytesPerRow, pa->planes[0] + y * pa->bytesPerRow,
                    kW / 2 * 4);
        std::memcpy(mixed->planes[0] + y * mixed->bytesPerRow + kW / 2 * 4,
                    pd->planes[0] + y * pd->bytesPerRow + kW / 2 * 4, kW / 2 * 4);
    }
    const OpImage *inputs[2] = {pb.get(), pa.get()};
    const uint8_t *rgba[2] = {b.data(), a.data()};
    const auto plain = converted(*mixed);
    auto out = plain;
    vlmf0r::handBackUntouched(*mixed, inputs, rgba, out.data());
    int leftWorst = 0, rightChanged = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * kW + x) * 4 + c;
                if (x < kW / 2)
                    leftWorst = std::max(leftWorst, std::abs(int(out[i]) - int(a[i])));
                else
                    rightChanged += out[i] != plain[i];
            }
    EXPECT_EQ(leftWorst, 0);
    EXPECT_EQ(rightChanged, 0);
}

// Frames large enough to be handed back in bands of rows on several threads
// come back as in one band: at rest, and in part, with the effect's part
// ending on rows and columns that are not on a band's edge; and so do they
// when each band converts its own rows too.
TEST(Untouched, BandsOfAFrameHandBackAsOne) {
    constexpr int w = 1023, h = 301;
    const auto a = noise(6, w, h), drawn = noise(7, w, h);
    const Image pa = packed(a, w, h), pd = packed(drawn, w, h);
    Image mixed(opAllocImage(w, h, OPIMAGE_YUVA, 0));
    std::memcpy(mixed->planes[0], pa->planes[0], size_t(pa->bytesPerRow) * h);
    // A disc of the effect's own words over A.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x - 400) * (x - 400) + (y - 140) * (y - 140) < 120 * 120)
                std::memcpy(mixed->planes[0] + size_t(y) * mixed->bytesPerRow + 4 * x,
                            pd->planes[0] + size_t(y) * pd->bytesPerRow + 4 * x, 4);
    const Image shown = atRest(*pa);
    const OpImage *inputs[2] = {pa.get(), nullptr};
    const uint8_t *rgba[2] = {a.data(), nullptr};
    auto handedBack = [&](const OpImage &rendered, int threads) {
        const int before = vlmhost::setRowBandThreads(threads);
        auto out = converted(rendered);
        vlmf0r::handBackUntouched(rendered, inputs, rgba, out.data());
        vlmhost::setRowBandThreads(before);
        return out;
    };
    // The whole frame handed back at once: converted band by band.
    auto handedBackWhole = [&](const OpImage &rendered, int threads) {
        const int before = vlmhost::setRowBandThreads(threads);
        std::vector<uint8_t> out(size_t(w) * h * 4, 0x33);
        EXPECT_TRUE(vlmf0r::handBack(rendered, inputs, rgba, out.data(), COLOUR_BT601));
        vlmhost::setRowBandThreads(before);
        return out;
    };
    const auto restOne = handedBack(*shown, 1), partOne = handedBack(*mixed, 1);
    EXPECT_EQ(worst(restOne, a), 0);
    EXPECT_GT(worst(partOne, a), 40); // the disc
    for (const int threads : {1, 3, 8}) {
        EXPECT_TRUE(handedBack(*shown, threads) == restOne) << threads << " threads";
        EXPECT_TRUE(handedBack(*mixed, threads) == partOne) << threads << " threads";
        EXPECT_TRUE(handedBackWhole(*shown, threads) == restOne) << threads << " threads";
        EXPECT_TRUE(handedBackWhole(*mixed, threads) == partOne) << threads << " threads";
    }
}

} // namespace
