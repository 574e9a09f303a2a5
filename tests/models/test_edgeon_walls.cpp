// Side walls seen edge-on: "Hello" turned 271 degrees about y at the right of
// the frame, where one wall of the "e" lies within a few thousandths of a
// pixel of edge-on. The texture footprint of such slivers once kept
// llvmpipe's anisotropic filter walking millions of texels per pixel for
// minutes; the frame must come out, title and all.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "gl_test_util.h"

namespace {

using namespace models_test;

// Ends the test program when a render does not come back: a renderer that
// hangs fails the test instead of stalling the suite.
class HangGuard {
  public:
    explicit HangGuard(std::chrono::seconds limit)
        : watcher_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "the render has not finished after %lld s\n",
                               static_cast<long long>(limit.count()));
                  std::_Exit(EXIT_FAILURE);
              }
          }) {}
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        watcher_.join();
    }
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watcher_;
};

uint32_t pixelAt(const OpImage *frame, int x, int y) {
    uint32_t p = 0;
    std::memcpy(&p, frame->planes[0] + y * frame->bytesPerRow + 4 * x, 4);
    return p;
}

// Two YUVA words whose Y, U and V differ by at most 4 each.
bool near(uint32_t a, uint32_t b) {
    for (int shift = 8; shift < 32; shift += 8) {
        const int d =
            static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu);
        if (d < -4 || d > 4)
            return false;
    }
    return true;
}

// An image of one colour (YUVA word) of the given size.
OpImage *solidImage(int w, int h, uint32_t yuva) {
    OpImage *image = opAllocImage(w, h, OPIMAGE_YUVA, 0);
    if (image != nullptr)
        gxSetImage(image, yuva, 0);
    return image;
}

struct EdgeOnCase {
    const char *name;
    int wallSize; // side of the square wall picture
    int shadows;  // 1: the depth pass samples the walls too
};

class EdgeOnWalls : public ::testing::TestWithParam<EdgeOnCase> {};

TEST_P(EdgeOnWalls, HelloTurnedEdgeOnRendersItsTitle) {
    const EdgeOnCase &c = GetParam();
    // A field of a PAL frame, as the text effect draws it.
    Instance instance(ks3dInit(720, 288, 2000, c.shadows));
    ASSERT_NE(instance, nullptr);
    Ks3dInstance *inst = instance.get();
    const uint32_t background = hgRGB2YUV(0x20305000);
    ASSERT_EQ(ks3dSetBackground(inst, 1, background, 0), 0);

    // The text effect's title: size 175, depth 10, one texture over the line.
    static const char16_t kFace[] = u"DejaVu Sans";
    const uint32_t id = ks3dAdd3DModelExtrudedFont(inst, reinterpret_cast<intptr_t>(kFace), 0.875f,
                                                   0.4375f, u"Hello", 1);
    ASSERT_NE(id, 0u);
    const int letters = subModelCount(inst, id);
    ASSERT_EQ(letters, 5);

    const uint32_t capColour = hgRGB2YUV(0xF0C04000);
    const uint32_t wallColour = hgRGB2YUV(0x4080F000);
    const int caps = ks3dAddTexture(inst, 64, 64, 2, 0);
    const int walls = ks3dAddTexture(inst, c.wallSize, c.wallSize, 2, 0);
    ASSERT_GT(caps, 0);
    ASSERT_GT(walls, 0);
    OpImage *capImage = solidImage(64, 64, capColour);
    OpImage *wallImage = solidImage(c.wallSize, c.wallSize, wallColour);
    ASSERT_NE(capImage, nullptr);
    ASSERT_NE(wallImage, nullptr);
    for (int n = 1; n <= letters; ++n) {
        ASSERT_EQ(ks3dSet3DModelTexture(inst, id, n, caps, 1), 0);
        ASSERT_EQ(ks3dSet3DModelTexture(inst, id, n, walls, 2), 0);
    }
    ASSERT_EQ(ks3dUpdateTexture(inst, caps, capImage), 0);
    ASSERT_EQ(ks3dUpdateTexture(inst, walls, wallImage), 0);
    ASSERT_EQ(ks3dSet3DModelPos(inst, id, 2.0f, 0.0f, -5.5f), 0);
    ASSERT_EQ(ks3dSet3DModelLocalRot(inst, id, 0.0f, 271.0f, 0.0f), 0);
    ASSERT_EQ(ks3dSetLightPos(inst, -3.0f, 1.5f, 0.0f), 0);
    ASSERT_EQ(ks3dSetLightAmbientColor(inst, 0xFFFFFFFF), 0);
    ASSERT_EQ(ks3dSetLightDiffuseColor(inst, 0x000000FF), 0);
    ASSERT_EQ(ks3dSetLightSpecularColor(inst, 0x000000FF), 0);

    OpImage *frame = nullptr;
    {
        HangGuard guard(std::chrono::seconds(120));
        ASSERT_EQ(ks3dRenderFrame(inst), 0);
        frame = ks3dGetRenderFrame(inst);
    }
    ASSERT_NE(frame, nullptr);
    // Full ambient light and no diffuse or specular light show every unshaded
    // surface in its own picture's colour: the walls turned towards the
    // viewer fill most of the title right of the centre, the caps are seen at
    // a slant.
    int wall = 0, cap = 0, left = 0, other = 0;
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x) {
            const uint32_t p = pixelAt(frame, x, y);
            if (near(p, background))
                continue;
            if (near(p, wallColour))
                ++wall;
            else if (near(p, capColour))
                ++cap;
            else
                ++other; // edges shared with the background
            if (x < frame->width / 2)
                ++left;
        }
    }
    if (c.shadows == 0) {
        EXPECT_GT(wall, 5000);
        EXPECT_GT(cap, 1000);
        EXPECT_LT(other, wall / 4);
    } else {
        // The letters shade each other (ambient light is darkened too).
        EXPECT_GT(wall + cap + other, 5000);
    }
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(near(pixelAt(frame, 2, 2), background));
    EXPECT_TRUE(near(pixelAt(frame, frame->width - 3, frame->height - 3), background));
    opFreeImage(frame);
    opFreeImage(capImage);
    opFreeImage(wallImage);
}

INSTANTIATE_TEST_SUITE_P(Cases, EdgeOnWalls,
                         ::testing::Values(EdgeOnCase{"SmallWallPicture", 64, 0},
                                           EdgeOnCase{"LargeWallPicture", 1024, 0},
                                           EdgeOnCase{"LargeWallPictureWithShadows", 1024, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
