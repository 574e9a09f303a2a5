// Pictures read back from real renders.
#include <vector>

#include "ks3d_test_util.h"

using namespace ks3dtest;

namespace {

const auto *const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietLog);

// Every pixel of the frame equals the word.
::testing::AssertionResult allPixels(const OpImage *frame, uint32_t word) {
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x) {
            if (pixel(frame, x, y) != word) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << hex(pixel(frame, x, y))
                       << ", expected " << hex(word);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Render, DefaultBackgroundIsVideoBlackEverywhere) {
    Instance inst = makeInstance(96, 64);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0), 0);
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    Image frame(ks3dGetRenderFrame(inst.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->format, OPIMAGE_YUVA);
    EXPECT_EQ(frame->width, 96);
    EXPECT_EQ(frame->height, 64);
    EXPECT_TRUE(allPixels(frame.get(), 0x108080FFu));
}

TEST(Render, FreshInstanceWithoutBackgroundTextureFails) {
    Instance inst = makeInstance();
    ASSERT_NE(inst, nullptr);
    LogWatch log;
    EXPECT_EQ(ks3dRenderFrame(inst.get()), -1);
    EXPECT_GE(log.count("src\\render", 4), 1);
}

} // namespace
