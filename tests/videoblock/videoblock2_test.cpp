// VLMVideoBlock2 through the spy renderer: depth, fade and spin per
// position, the pictures at both ends, field words and setup failures.
#include "vbtest.h"

#include <cmath>

namespace {

class VideoBlock2Test : public vbtest::EffectTest {
  protected:
    VideoBlock2Test() : EffectTest("VLMVideoBlock2") {}

    void Start(uint32_t length, int axes, int speed, uint32_t flags = 0) {
        Place(length);
        op_->gadget(0)->choice.value = axes;
        op_->gadget(1)->choice.value = speed;
        spy_.clear();
        ASSERT_EQ(session_->setup(*op_, length, flags), 0);
    }
};

struct Block2Case {
    uint32_t length;
    int axes, speed;
    uint32_t t;
    float alpha;
    float rx, ry, rz; // degrees
};

void PrintTo(const Block2Case &c, std::ostream *os) {
    *os << "L " << c.length << " axes " << c.axes << " speed " << c.speed << " t " << c.t;
}

class Block2Schedule : public VideoBlock2Test, public ::testing::WithParamInterface<Block2Case> {};

// z(t) = z0 - t(t + 1)/2 (41 + z0) / T(L): from full view at t = 0 to one
// unit behind the background plane at t = L.
TEST_P(Block2Schedule, DepthFadeAndSpin) {
    const Block2Case &c = GetParam();
    Start(c.length, c.axes, c.speed);
    ASSERT_TRUE(RenderAt(0));
    const float z0 = float(Last("ks3dSet3DModelPos").args[4]);
    EXPECT_LT(z0, -1.0f); // the box's front face stands in front of the camera's frame
    ASSERT_TRUE(RenderAt(c.t));
    const SpyCall pos = Last("ks3dSet3DModelPos");
    const float tl = float(c.length * (c.length + 1) / 2);
    const float tt = float(c.t * (c.t + 1) / 2);
    EXPECT_NEAR(pos.args[4], z0 - tt * (41.0f + z0) / tl, 1e-4);
    EXPECT_EQ(pos.args[2], 0.0);
    EXPECT_EQ(pos.args[3], 0.0);
    EXPECT_NEAR(Last("ks3dSetTextureGlobalAlpha").args[2], c.alpha, 1e-5);
    const SpyCall rot = Last("ks3dSet3DModelLocalRot");
    EXPECT_NEAR(rot.args[2], c.rx, 1e-3);
    EXPECT_NEAR(rot.args[3], c.ry, 1e-3);
    EXPECT_NEAR(rot.args[4], c.rz, 1e-3);
    session_->cleanup(*op_);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, Block2Schedule,
    ::testing::Values(
        // L = 50 at 25 frames a second: the fade covers positions 26 to 49.
        Block2Case{50, 2, 1, 0, 1.0f, 0, 0, 0}, Block2Case{50, 2, 1, 25, 1.0f, 0, 180.0f, 0},
        Block2Case{50, 2, 1, 26, 0.96f, 0, 187.2f, 0},
        Block2Case{50, 2, 1, 49, 0.04f, 0, 352.8f, 0},
        // L = 10: the fade covers the whole effect from t = 1.
        Block2Case{10, 2, 1, 1, 0.9f, 0, 36.0f, 0}, Block2Case{10, 2, 1, 9, 0.1f, 0, 324.0f, 0},
        // Speed 0 halves, 2 doubles; the axes choices.
        Block2Case{10, 2, 0, 5, 0.5f, 0, 90.0f, 0}, Block2Case{10, 2, 2, 5, 0.5f, 0, 360.0f, 0},
        Block2Case{10, 0, 1, 5, 0.5f, 180.0f, 180.0f, 180.0f},
        Block2Case{10, 1, 1, 5, 0.5f, 180.0f, 0, 0}, Block2Case{10, 3, 1, 5, 0.5f, 0, 0, 180.0f},
        Block2Case{10, 4, 1, 5, 0.5f, 180.0f, 180.0f, 0},
        Block2Case{10, 5, 1, 5, 0.5f, 0, 180.0f, 180.0f},
        Block2Case{10, 6, 1, 5, 0.5f, 180.0f, 0, 180.0f},
        Block2Case{10, 9, 1, 5, 0.5f, 180.0f, 0, 180.0f}),
    [](const auto &info) {
        const Block2Case &c = info.param;
        return "L" + std::to_string(c.length) + "_axes" + std::to_string(c.axes) + "_speed" +
               std::to_string(c.speed) + "_t" + std::to_string(c.t);
    });

TEST_F(VideoBlock2Test, SetupBuildsTheBoxBehindTheIncomingPicture) {
    Start(50, 2, 1);
    const auto textures = spy_.calls("ks3dAddTexture");
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].args[3], 1.0); // planar B
    EXPECT_EQ(textures[0].args[4], 0.0);
    EXPECT_EQ(textures[1].args[4], 4.0); // A with global alpha
    const auto faces = spy_.calls("ks3dSet3DModelTexture");
    ASSERT_EQ(faces.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(faces[std::size_t(i)].args[2], double(i + 1));
        EXPECT_EQ(faces[std::size_t(i)].args[3], 3.0); // the A texture (id 1 is the background's)
    }
    EXPECT_EQ(Last("ks3dSetBackgroundZPos").args[1], -40.0);
    EXPECT_EQ(Last("ks3dSetBackground").args[3], 2.0); // the B texture
    session_->cleanup(*op_);
}

TEST_F(VideoBlock2Test, ShowsOnlyTheOutgoingFirstAndOnlyTheIncomingLast) {
    Start(20, 2, 1);
    vlmhost::ImagePtr first = RenderAt(0);
    vlmhost::ImagePtr last = RenderAt(19);
    ASSERT_TRUE(first);
    ASSERT_TRUE(last);
    EXPECT_EQ(first->width, session_->fieldWidth());
    EXPECT_EQ(first->height, session_->fieldHeight());
    EXPECT_GT(vbtest::Share(*first, true), 0.99);
    EXPECT_GT(vbtest::Share(*last, false), 0.99);
    session_->cleanup(*op_);
}

// Flag bit 0 clear: the output keeps the renderer's field words.
TEST_F(VideoBlock2Test, CopiesFieldWordsOnlyUnderFlagBitZero) {
    for (uint32_t flags : {0u, 1u}) {
        Start(10, 2, 1, flags);
        vlmhost::ImagePtr source = session_->sourceField(*op_, 0, 3);
        vlmhost::ImagePtr out = RenderAt(3);
        ASSERT_TRUE(source);
        ASSERT_TRUE(out);
        EXPECT_EQ(std::memcmp(out->fieldInfo, source->fieldInfo, 8) == 0, flags == 1)
            << "flags " << flags;
        session_->cleanup(*op_);
    }
}

TEST_F(VideoBlock2Test, SetupFailuresEndTheInstance) {
    for (const char *failing :
         {"ks3dAddTexture", "ks3dSetBackground", "ks3dAdd3DModelVideoBlock"}) {
        ExpectSetupFailure(failing);
        int32_t result = 0;
        EXPECT_FALSE(RenderAt(0, &result)) << failing;
        EXPECT_EQ(result, -1);
        session_->cleanup(*op_);
    }
}

TEST_F(VideoBlock2Test, NewSettingsRenderWithTheLightOff) {
    Start(10, 2, 1);
    ASSERT_TRUE(RenderAt(4));
    EXPECT_TRUE(spy_.calls("ks3dSetLightAmbientColor").empty());
    session_->cleanup(*op_);
}

} // namespace
