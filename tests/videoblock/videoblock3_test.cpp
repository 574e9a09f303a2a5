// VLMVideoBlock3 through the spy renderer: the two halves, the switch from
// A to B, the picture behind, field words and a missing picture.
#include "vbtest.h"

#include <vlmhost/hosttx.h>

#include <cmath>

namespace {

class VideoBlock3Test : public vbtest::EffectTest {
  protected:
    VideoBlock3Test() : EffectTest("VLMVideoBlock3") {}

    void Start(uint32_t length, int axes, int speed, uint32_t flags = 0) {
        Place(length);
        op_->gadget(0)->choice.value = axes;
        op_->gadget(1)->choice.value = speed;
        spy_.clear();
        ASSERT_EQ(session_->setup(*op_, length, flags), 0);
    }
    // The colour of the picture's centre.
    static void Centre(const OpImage &image, int rgb[3]) {
        vbtest::Rgb(image, image.width / 2, image.height / 2, rgb);
    }
};

struct Block3Case {
    uint32_t length;
    int axes, speed;
    uint32_t t;
    float z;  // NAN: from z0 by the second half's formula at t
    float ry; // degrees about y
};

void PrintTo(const Block3Case &c, std::ostream *os) {
    *os << "L " << c.length << " speed " << c.speed << " t " << c.t;
}

class Block3Schedule : public VideoBlock3Test, public ::testing::WithParamInterface<Block3Case> {};

// L = 51: H1 = 25, H2 = 26. First half z0 - T(t)(41 + z0)/T(25), second half
// z0 - T(L - t)(41 + z0)/T(26).
TEST_P(Block3Schedule, HalvesAndSpin) {
    const Block3Case &c = GetParam();
    Start(c.length, c.axes, c.speed);
    ASSERT_TRUE(RenderAt(0));
    const float z0 = float(Last("ks3dSet3DModelPos").args[4]);
    EXPECT_LT(z0, -1.0f);
    ASSERT_TRUE(RenderAt(c.t));
    const uint32_t h1 = c.length / 2, h2 = c.length - h1;
    const float expected =
        c.t < h1 ? z0 - float(c.t * (c.t + 1) / 2) * (41.0f + z0) / float(h1 * (h1 + 1) / 2)
                 : z0 - float((c.length - c.t) * (c.length - c.t + 1) / 2) * (41.0f + z0) /
                            float(h2 * (h2 + 1) / 2);
    const SpyCall pos = Last("ks3dSet3DModelPos");
    EXPECT_NEAR(pos.args[4], expected, 1e-4);
    if (!std::isnan(c.z)) {
        EXPECT_NEAR(pos.args[4], c.z, 1e-4);
    }
    const SpyCall rot = Last("ks3dSet3DModelLocalRot");
    EXPECT_NEAR(rot.args[3], c.ry, 1e-3);
    session_->cleanup(*op_);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Block3Schedule,
                         ::testing::Values(Block3Case{51, 2, 1, 24, NAN, 24 * 720.0f / 51},
                                           Block3Case{51, 2, 1, 25, -41.0f, 25 * 720.0f / 51},
                                           Block3Case{51, 2, 1, 50, NAN, 50 * 720.0f / 51},
                                           Block3Case{51, 2, 0, 10, NAN, 10 * 360.0f / 51},
                                           Block3Case{51, 2, 2, 10, NAN, 10 * 1440.0f / 51},
                                           Block3Case{10, 2, 1, 5, -41.0f, 360.0f},
                                           Block3Case{10, 2, 1, 9, NAN, 648.0f}),
                         [](const auto &info) {
                             const Block3Case &c = info.param;
                             return "L" + std::to_string(c.length) + "_speed" +
                                    std::to_string(c.speed) + "_t" + std::to_string(c.t);
                         });

// The box covers the frame with A at the start, is a small box of A just
// before the middle, hides behind the picture at the middle, comes back
// with B and nearly covers the frame at the end.
TEST_F(VideoBlock3Test, SwitchesFromAToBAtTheMiddle) {
    Start(51, 2, 1);
    int rgb[3];
    vlmhost::ImagePtr first = RenderAt(0);
    ASSERT_TRUE(first);
    EXPECT_GT(vbtest::Share(*first, true), 0.99);
    vlmhost::ImagePtr before = RenderAt(24);
    ASSERT_TRUE(before);
    Centre(*before, rgb);
    EXPECT_GT(rgb[0], 150);
    EXPECT_LT(rgb[2], 60);
    vlmhost::ImagePtr middle = RenderAt(25);
    ASSERT_TRUE(middle);
    EXPECT_LT(vbtest::Share(*middle, true) + vbtest::Share(*middle, false), 0.001);
    vlmhost::ImagePtr after = RenderAt(26);
    ASSERT_TRUE(after);
    Centre(*after, rgb);
    EXPECT_GT(rgb[2], 150);
    EXPECT_LT(rgb[0], 60);
    vlmhost::ImagePtr last = RenderAt(50);
    ASSERT_TRUE(last);
    // One position short of the end the box is nearly back and turned by
    // 720 x 50/51 degrees: most of the frame is B, none of it A.
    EXPECT_GT(vbtest::Share(*last, false), 0.8);
    EXPECT_LT(vbtest::Share(*last, true), 0.001);
    session_->cleanup(*op_);
}

TEST_F(VideoBlock3Test, ThePictureFillsTheBackground) {
    txPrefsSetColour(op_->settings(), 0x5E2222FF); // a green still
    Start(10, 2, 1);
    const auto textures = spy_.calls("ks3dAddTexture");
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].args[3], 2.0); // the still, packed
    EXPECT_EQ(textures[1].args[3], 1.0); // the box, planar
    vlmhost::ImagePtr middle = RenderAt(5);
    ASSERT_TRUE(middle);
    int rgb[3];
    vbtest::Rgb(*middle, 10, 10, rgb);
    EXPECT_GT(rgb[1], rgb[0] + 40);
    EXPECT_GT(rgb[1], rgb[2] + 40);
    session_->cleanup(*op_);
}

// Whatever flag bit 0 says, the output carries A's field words.
TEST_F(VideoBlock3Test, AlwaysCopiesFieldWords) {
    for (uint32_t flags : {0u, 1u}) {
        Start(10, 2, 1, flags);
        vlmhost::ImagePtr source = session_->sourceField(*op_, 0, 3);
        vlmhost::ImagePtr out = RenderAt(3);
        ASSERT_TRUE(source);
        ASSERT_TRUE(out);
        EXPECT_EQ(std::memcmp(out->fieldInfo, source->fieldInfo, 8), 0) << "flags " << flags;
        session_->cleanup(*op_);
    }
}

TEST_F(VideoBlock3Test, AMissingPictureEndsTheInstanceWithoutALog) {
    ASSERT_EQ(txPrefsSetFile(op_->settings(), "/nonexistent/picture.png"), 0);
    Place(10);
    const int before = Errors();
    spy_.clear();
    EXPECT_EQ(session_->setup(*op_, 10), -1);
    EXPECT_EQ(Errors(), before);
    EXPECT_EQ(spy_.calls("ks3dExit").size(), 1u);
    EXPECT_TRUE(spy_.calls("ks3dAddTexture").empty());
    session_->cleanup(*op_);
}

TEST_F(VideoBlock3Test, SetupFailuresFreeThePicture) {
    for (const char *failing :
         {"ks3dAddTexture", "ks3dSetBackground", "ks3dAdd3DModelVideoBlock"}) {
        ExpectSetupFailure(failing);
        session_->cleanup(*op_);
    }
}

} // namespace
