// Frames an effect shows untouched go back to the editor as the RGB that
// came in, though 8-bit video words do not hold every RGB.
#include "untouched.h"

#include "vlmhost/hostcolour.h"
#include "vlmhost/hostopcommon.h"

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
std::vector<uint8_t> noise(unsigned seed) {
    std::vector<uint8_t> rgba(kW * kH * 4);
    std::srand(seed);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(std::rand() & 0xFF);
    return rgba;
}

Image packed(const std::vector<uint8_t> &rgba) {
    Image im(opAllocImage(kW, kH, OPIMAGE_YUVA, 0));
    EXPECT_EQ(
        colourRgbaToYuva(rgba.data(), kW * 4, im->planes[0], im->bytesPerRow, kW, kH, COLOUR_BT601),
        0);
    return im;
}

// What an effect at rest renders of a picture: its field, chroma at half
// resolution, back in packed words.
Image atRest(const OpImage &picture) {
    Image copy(opAllocImage(kW, kH, OPIMAGE_YUVA, 0));
    std::memcpy(copy->planes[0], picture.planes[0], size_t(picture.bytesPerRow) * kH);
    Image planar(opConvertImage(copy.release(), OPIMAGE_YUV420, 0));
    return Image(opConvertImage(planar.release(), OPIMAGE_YUVA, 0));
}

std::vector<uint8_t> converted(const OpImage &rendered) {
    std::vector<uint8_t> out(kW * kH * 4);
    EXPECT_EQ(colourImageToRgba(&rendered, out.data(), kW * 4, COLOUR_BT601), 0);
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

} // namespace
