// A frame's pixels do not depend on what was drawn before it in the same
// context: the same scene at another pose, or a frame of another instance,
// lit or shadowed, read back (a worker's warm-up).
#include <cstring>
#include <functional>
#include <vector>

#include "../common/testcard.h"
#include "ks3d_test_util.h"

using namespace ks3dtest;

namespace {

const auto *const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietLog);

constexpr int W = 320;
constexpr int H = 180;

Image Card(int w, int h, int kind, int shift = 0) {
    Image packed(opAllocImage(w, h, OPIMAGE_YUVA, 0));
    if (!packed)
        return packed;
    testcard::FillPacked(packed.get(), w, h, shift);
    if (kind == 2)
        return packed;
    return Image(opConvertImage(packed.release(), OPIMAGE_YUV420, 0));
}

// A lit globe over a picture: the test card behind, a sphere wrapped in the
// card, a translucent patch in front of it, the light above right.
struct Globe {
    Instance inst;
    uint32_t sphere = 0;
    uint32_t patch = 0;
    Image source, map, overlay;
    bool build(int flags) {
        inst = makeInstance(W, H, 1000, flags);
        if (!inst)
            return false;
        Ks3dInstance *i = inst.get();
        const int sourceTexture = ks3dAddTexture(i, W, H, 1, 0);
        source = Card(W, H, 1, 7);
        if (sourceTexture == 0 || ks3dUpdateTexture(i, sourceTexture, source.get()) != 0 ||
            ks3dSetBackground(i, 2, 0xEB8080FFu, sourceTexture) != 0 ||
            ks3dSetBackgroundZPos(i, -22.0f) != 0)
            return false;
        const int mapTexture = ks3dAddTexture(i, 500, 250, 2, 0);
        map = Card(500, 250, 2);
        sphere = ks3dAdd3DModelSphere(i, 1.0f, 48);
        if (mapTexture == 0 || sphere == 0 ||
            ks3dSet3DModelTexture(i, sphere, 1, mapTexture, 1) != 0 ||
            ks3dSet3DModelToFullView(i, sphere) != 0 ||
            ks3dUpdateTexture(i, mapTexture, map.get()) != 0)
            return false;
        const int overlayTexture = ks3dAddTexture(i, 64, 64, 2, 1);
        overlay = Card(64, 64, 2);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                overlay->planes[0][std::size_t(y) * overlay->bytesPerRow + 4 * x] = 0x90;
        patch = addQuads(i, {{-0.2f, -0.2f, 0.4f, 0.4f, -3.0f}});
        if (overlayTexture == 0 || patch == 0 ||
            ks3dSet3DModelTexture(i, patch, 1, overlayTexture, 1) != 0 ||
            ks3dUpdateTexture(i, overlayTexture, overlay.get()) != 0)
            return false;
        return ks3dSetLightPos(i, 4.5f, 6.3f, 0.0f) == 0 &&
               ks3dSetLightAmbientColor(i, 0xA0A0A0FFu) == 0 &&
               ks3dSetLightDiffuseColor(i, 0x7F7F7FFFu) == 0 &&
               ks3dSetLightSpecularColor(i, 0xFFFFFFFFu) == 0 &&
               ks3dSet3DModelMaterialSpecularColor(i, sphere, 0x7F7F7FFFu) == 0 &&
               ks3dSet3DModelMaterialShininess(i, sphere, 40) == 0;
    }
    void pose(float turn, float depth) {
        ks3dSet3DModelLocalRot(inst.get(), sphere, 20.0f, turn, 0.0f);
        float position[3] = {0, 0, 0};
        ks3dGet3DModelPos(inst.get(), sphere, position);
        ks3dSet3DModelPos(inst.get(), sphere, position[0], position[1], depth);
    }
    // The frame's bytes, rows top first; empty when it fails.
    std::vector<uint8_t> frame() {
        if (ks3dRenderFrame(inst.get()) != 0)
            return {};
        Image image(ks3dGetRenderFrame(inst.get()));
        if (!image)
            return {};
        std::vector<uint8_t> bytes;
        for (int y = 0; y < image->height; ++y) {
            const uint8_t *row = image->planes[0] + std::size_t(y) * image->bytesPerRow;
            bytes.insert(bytes.end(), row, row + 4 * image->width);
        }
        return bytes;
    }
};

constexpr float kTurn = 152.0f;
constexpr float kDepth = -4.0f;

// The frame of a fresh context at the pose, after `before` ran with the
// scene built. With warmFlags >= 0 the context is first made by a warm-up
// instance of those flags that draws one frame and exits once the scene is
// built (a worker's warm-up).
std::vector<uint8_t> FrameAfter(int flags, int warmFlags,
                                const std::function<void(Globe &)> &before) {
    Instance warm;
    if (warmFlags >= 0) {
        warm = makeInstance(W, H, 1000, warmFlags);
        if (!warm || ks3dSetBackground(warm.get(), 1, 0x51F05AFFu, 0) != 0 ||
            ks3dRenderFrame(warm.get()) != 0 || !Image(ks3dGetRenderFrame(warm.get())))
            return {};
    }
    Globe g;
    if (!g.build(flags))
        return {};
    warm.reset();
    before(g);
    g.pose(kTurn, kDepth);
    return g.frame();
}

int Differing(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    int n = 0;
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
        n += a[k] != b[k];
    return n;
}

struct Before {
    const char *name;
    int warmFlags;
    std::function<void(Globe &)> run;
};

class DrawState : public ::testing::TestWithParam<int> {};

TEST_P(DrawState, FrameIsTheSameWhateverWasDrawnBefore) {
    const int flags = GetParam();
    const std::vector<uint8_t> fresh = FrameAfter(flags, -1, [](Globe &) {});
    ASSERT_EQ(fresh.size(), std::size_t(W) * H * 4);
    auto nothing = [](Globe &) {};
    const Before cases[] = {
        {"the same pose", -1, [](Globe &g) { g.pose(kTurn, kDepth), g.frame(); }},
        {"another pose", -1, [](Globe &g) { g.pose(30.0f, -9.0f), g.frame(); }},
        {"a warm-up without shadows", 0, nothing},
        {"a warm-up with shadows", 1, nothing},
    };
    for (const Before &c : cases) {
        const std::vector<uint8_t> after = FrameAfter(flags, c.warmFlags, c.run);
        ASSERT_EQ(after.size(), fresh.size()) << c.name;
        EXPECT_EQ(Differing(after, fresh), 0) << "after " << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Lights, DrawState, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &p) {
                             return p.param ? "Shadowed" : "Lit";
                         });

} // namespace
