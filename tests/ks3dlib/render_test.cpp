// Pictures read back from real renders.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "framebuffer.h"
#include "render.h"
#include "ks3d_test_util.h"
#include "texture.h"

using namespace ks3dtest;

namespace {

const auto *const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietLog);

constexpr int W = 96;
constexpr int H = 64;

// Every pixel of the frame equals the word, each of Y, U and V within the
// tolerance (texture filtering and the 8-bit target may cost one step).
::testing::AssertionResult allPixels(const OpImage *frame, uint32_t word, int tolerance = 0) {
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x) {
            const uint32_t p = pixel(frame, x, y);
            bool same = (p & 0xFFu) == (word & 0xFFu);
            for (int shift = 8; shift < 32; shift += 8) {
                const int d = static_cast<int>((p >> shift) & 0xFFu) -
                              static_cast<int>((word >> shift) & 0xFFu);
                same = same && d <= tolerance && d >= -tolerance;
            }
            if (!same) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << hex(pixel(frame, x, y))
                       << ", expected " << hex(word);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

int lumaAt(const OpImage *frame, int x, int y) {
    return static_cast<int>(pixel(frame, x, y) >> 24);
}

TEST(Render, DefaultBackgroundIsVideoBlackEverywhere) {
    Instance inst = makeInstance(W, H);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0), 0);
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    Image frame(ks3dGetRenderFrame(inst.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->format, OPIMAGE_YUVA);
    EXPECT_EQ(frame->width, W);
    EXPECT_EQ(frame->height, H);
    EXPECT_TRUE(allPixels(frame.get(), 0x108080FFu));
}

TEST(Render, WhiteBackgroundColourShowsWhite) {
    Instance inst = makeInstance(W, H);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0xEB8080FFu, 0), 0);
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    Image frame(ks3dGetRenderFrame(inst.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(allPixels(frame.get(), 0xEB8080FFu, 1));
}

// The read-back of pure colours in the render target.
struct ClearCase {
    float r, g, b;
    uint32_t expected;
};

class ClearColour : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearColour, ReadsBackAsLimitedYuv) {
    const ClearCase c = GetParam();
    Instance inst = makeInstance(W, H);
    ASSERT_NE(inst, nullptr);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_ks3dShared.framebuffers->renderTarget);
    glClearColor(c.r, c.g, c.b, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    Image frame(ks3dGetRenderFrame(inst.get()));
    ASSERT_NE(frame, nullptr);
    // Alpha 255 although the clear alpha was 0: the resolve target has none.
    EXPECT_TRUE(allPixels(frame.get(), c.expected));
}

INSTANTIATE_TEST_SUITE_P(Pure, ClearColour,
                         ::testing::Values(ClearCase{1, 1, 1, 0xEB8080FFu},
                                           ClearCase{1, 0, 0, 0x4C33F0FFu},
                                           ClearCase{0, 0, 1, 0x1DF062FFu},
                                           ClearCase{0, 1, 0, 0x951010FFu}));

TEST(Render, FirstRowIsTheTop) {
    Instance inst = makeInstance(W, H);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0), 0);
    // A white quad over the upper part of the view at depth 2.
    const uint32_t model = addQuads(inst.get(), {{-2.0f, 0.2f, 2.0f, 2.0f, -2.0f}});
    ASSERT_NE(model, 0u);
    const int tex = ks3dAddTexture(inst.get(), 16, 16, 2, 0);
    ASSERT_GT(tex, 0);
    Image white = packedImage(16, 16, 0xEB8080FFu);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), tex, white.get()), 0);
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), model, 1, tex, 1), 0);
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    Image frame(ks3dGetRenderFrame(inst.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_NEAR(lumaAt(frame.get(), W / 2, 0), 235, 1);
    EXPECT_EQ(pixel(frame.get(), W / 2, H - 1), 0x108080FFu);
}

TEST(Render, AlphaIs255EvenWhereTransparentTexturesWereDrawn) {
    Instance inst = makeInstance(W, H);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0xEB8080FFu, 0), 0);
    const uint32_t model = addQuads(inst.get(), {{-3.0f, -3.0f, 3.0f, 3.0f, -2.0f}});
    const int tex = ks3dAddTexture(inst.get(), 16, 16, 2, 1); // blended
    Image clear = packedImage(16, 16, 0x10808000u);           // black, alpha 0
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), tex, clear.get()), 0);
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), model, 1, tex, 1), 0);
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    Image frame(ks3dGetRenderFrame(inst.get()));
    ASSERT_NE(frame, nullptr);
    // Fully transparent: the white background shows, with alpha 255.
    EXPECT_TRUE(allPixels(frame.get(), 0xEB8080FFu, 1));
}

// A black quad of the given alpha behaviour over the white background; the
// luma in the middle shows how much of it was drawn.
struct AlphaCase {
    unsigned flags;    // texture flags
    uint32_t alpha;    // alpha byte of the picture
    float globalAlpha; // used with flag bit 2
    int luma;          // expected luma
};

class AlphaDraw : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(AlphaDraw, BlendsDiscardsOrReplacesAlpha) {
    const AlphaCase c = GetParam();
    Instance inst = makeInstance(W, H);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0xEB8080FFu, 0), 0);
    const uint32_t model = addQuads(inst.get(), {{-3.0f, -3.0f, 3.0f, 3.0f, -2.0f}});
    const int tex = ks3dAddTexture(inst.get(), 16, 16, 2, c.flags);
    ASSERT_GT(tex, 0);
    ASSERT_EQ(ks3dSetTextureGlobalAlpha(inst.get(), tex, c.globalAlpha), 0);
    Image black = packedImage(16, 16, 0x10808000u | c.alpha);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), tex, black.get()), 0);
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), model, 1, tex, 1), 0);
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    Image frame(ks3dGetRenderFrame(inst.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_NEAR(lumaAt(frame.get(), W / 2, H / 2), c.luma, 2);
    EXPECT_EQ(pixel(frame.get(), W / 2, H / 2) & 0xFFu, 0xFFu);
}

// Luma of a mix: 16 + (235 - 16) x (1 - alpha).
INSTANTIATE_TEST_SUITE_P(
    Table, AlphaDraw,
    ::testing::Values(AlphaCase{0, 0x00, 1.0f, 16},    // not blended: alpha ignored
                      AlphaCase{1, 0x80, 1.0f, 125},   // blended at 0.502
                      AlphaCase{3, 0x7D, 1.0f, 235},   // hard alpha: 0.49 discarded
                      AlphaCase{3, 0x80, 1.0f, 125},   // 0.502 drawn and blended
                      AlphaCase{4, 0x00, 0.3f, 169},   // global alpha 0.3 replaces it
                      AlphaCase{5, 0xFF, 0.3f, 169},   // blended with global alpha
                      AlphaCase{7, 0xFF, 0.3f, 235})); // global alpha, then hard alpha discards

TEST(Render, GroupWithoutTextureFailsAndLaterGroupsAreNotDrawn) {
    Instance inst = makeInstance(W, H);
    ASSERT_NE(inst, nullptr);
    // A white quad over the whole view, drawn after the background group.
    const uint32_t model = addQuads(inst.get(), {{-3.0f, -3.0f, 3.0f, 3.0f, -2.0f}});
    const int tex = ks3dAddTexture(inst.get(), 16, 16, 2, 0);
    ASSERT_GT(tex, 0);
    Image white = packedImage(16, 16, 0xEB8080FFu);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), tex, white.get()), 0);
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), model, 1, tex, 1), 0);
    LogWatch log;
    EXPECT_EQ(ks3dRenderFrame(inst.get()), -1); // background group has texture 0
    EXPECT_GE(log.count("src\\render", 4), 1);
    EXPECT_GE(log.count("src\\texture", 4), 1);
    Image frame(ks3dGetRenderFrame(inst.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_LT(lumaAt(frame.get(), W / 2, H / 2), 200) << "the later quad was drawn";
}

TEST(Render, TextureOfTypeZeroFailsTheFrame) {
    Instance inst = makeInstance(W, H);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0), 0);
    const int tex = ks3dAddTexture(inst.get(), 16, 16, 0, 0);
    ASSERT_GT(tex, 0);
    const uint32_t model = addQuads(inst.get(), {{-1, -1, 1, 1, -2}});
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), model, 1, tex, 1), 0);
    EXPECT_EQ(ks3dRenderFrame(inst.get()), -1);
}

TEST(Render, TextureWithoutImageIsLoggedAndDrawn) {
    Instance inst = makeInstance(W, H);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0), 0);
    const int tex = ks3dAddTexture(inst.get(), 16, 16, 2, 0);
    const uint32_t model = addQuads(inst.get(), {{-1, -1, 1, 1, -2}});
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), model, 1, tex, 1), 0);
    LogWatch log;
    EXPECT_EQ(ks3dRenderFrame(inst.get()), 0);
    EXPECT_GE(log.count("src\\texture", 4), 1);
}

TEST(Render, FetchFailsCleanlyWhenNoImageCanBeAllocated) {
    Instance inst = makeInstance(W, H);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0), 0);
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    LogWatch log;
    g_ks3dFault = Ks3dFault::ReadbackImage;
    EXPECT_EQ(ks3dGetRenderFrame(inst.get()), nullptr);
    g_ks3dFault = Ks3dFault::None;
    EXPECT_EQ(log.count("src\\render", 4), 1);
    Image frame(ks3dGetRenderFrame(inst.get())); // the next fetch works
    EXPECT_NE(frame, nullptr);
}

TEST(Render, FetchReturnsTheLastRenderedSceneOfAnyInstance) {
    Instance one = makeInstance(W, H);
    Instance two = makeInstance(W, H);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(ks3dSetBackground(one.get(), 1, 0x108080FFu, 0), 0);
    ASSERT_EQ(ks3dSetBackground(two.get(), 1, 0xEB8080FFu, 0), 0);
    ASSERT_EQ(ks3dRenderFrame(one.get()), 0);
    ASSERT_EQ(ks3dRenderFrame(two.get()), 0);
    Image frame(ks3dGetRenderFrame(one.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(allPixels(frame.get(), 0xEB8080FFu, 1));
}

// Shadows: a light right of the camera throws the shadow of a quad at depth
// 2 onto the white background, left of the quad. The shadow map has the
// output's resolution; at 192 x 128 a texel is small enough that the plain
// background does not shadow itself.
class Shadow : public ::testing::Test {
  protected:
    static constexpr int SW = 192;
    static constexpr int SH = 128;
    void SetUp() override {
        inst = makeInstance(SW, SH, 1000, 1);
        ASSERT_NE(inst, nullptr);
        ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0xEB8080FFu, 0), 0);
        ASSERT_EQ(ks3dSetLightPos(inst.get(), 3.0f, 0.0f, 0.0f), 0);
        model = addQuads(inst.get(), {{0.3f, -1.0f, 2.5f, 1.0f, -2.0f}});
        ASSERT_NE(model, 0u);
    }
    // Luma of the background where the shadow falls and far left of it.
    void render(int texture, int *shadowLuma, int *openLuma) {
        ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), model, 1, texture, 1), 0);
        ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
        Image frame(ks3dGetRenderFrame(inst.get()));
        ASSERT_NE(frame, nullptr);
        *shadowLuma = lumaAt(frame.get(), 80, SH / 2);
        *openLuma = lumaAt(frame.get(), 20, SH / 2);
    }
    Instance inst;
    uint32_t model = 0;
};

TEST_F(Shadow, PlanarTextureCastsAShadow) {
    const int tex = ks3dAddTexture(inst.get(), 16, 16, 1, 0);
    Image grey = planarImage(16, 16, 0x808080FFu);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), tex, grey.get()), 0);
    int shadow = 0;
    int open = 0;
    render(tex, &shadow, &open);
    EXPECT_NEAR(open, 235, 1);
    EXPECT_LT(shadow, 120); // about a third of the light
}

TEST_F(Shadow, HardAlphaTextureCastsNoShadowWhereCutAway) {
    const int tex = ks3dAddTexture(inst.get(), 16, 16, 2, 3); // blend + hard alpha
    Image cut = packedImage(16, 16, 0x80808000u);             // alpha 0 everywhere
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), tex, cut.get()), 0);
    int shadow = 0;
    int open = 0;
    render(tex, &shadow, &open);
    EXPECT_NEAR(open, 235, 1);
    EXPECT_NEAR(shadow, 235, 1);
}

TEST_F(Shadow, TranslucentPackedTextureCastsAFullShadow) {
    const int tex = ks3dAddTexture(inst.get(), 16, 16, 2, 3);
    Image half = packedImage(16, 16, 0x808080C0u); // alpha 0.75: kept by hard alpha
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), tex, half.get()), 0);
    int shadow = 0;
    int open = 0;
    render(tex, &shadow, &open);
    EXPECT_NEAR(open, 235, 1);
    EXPECT_LT(shadow, 120);
}

} // namespace

namespace {

// A 64 x 64 packed picture of black with coloured pixels on every second
// column, in diagonal stripes: every third one `first`, the others `second`
// (each the four bytes A, V, U, Y).
Image stripedPicture(const char *first, const char *second) {
    Image picture = packedImage(64, 64, 0x108080FFu);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; x += 2)
            std::memcpy(picture->planes[0] + y * picture->bytesPerRow + 4 * x,
                        (x / 2 + y) % 3 == 0 ? first : second, 4);
    return picture;
}

// Largest difference of the Y, U, V and A bytes of two pixels.
int channelDistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFFu) - int((b >> shift) & 0xFFu)));
    return most;
}

// The background's own one-colour picture is read with the nearest texel:
// it shows exactly its colour (the filtered lookups of every other texture
// may be one step off here and there on a one-colour picture), and the
// picture drawn after it (turned, so that its filter is at work) is the same
// within that step at its antialiased edges, with and without shadows.
TEST(Render, ColourBackgroundShowsExactlyItsColour) {
    constexpr uint32_t kColour = 0x5A30C0FFu;
    for (int flags : {0, 1}) {
        SCOPED_TRACE(flags);
        Instance inst = makeInstance(W, H, 1000, flags);
        ASSERT_NE(inst, nullptr);
        ASSERT_EQ(ks3dSetBackground(inst.get(), 1, kColour, 0), 0);
        const uint32_t model = addQuads(inst.get(), {{-1.0f, -0.8f, 1.0f, 0.8f, 0.0f}});
        ASSERT_NE(model, 0u);
        ASSERT_EQ(ks3dSet3DModelPos(inst.get(), model, 0.0f, 0.0f, -2.5f), 0);
        ASSERT_EQ(ks3dSet3DModelLocalRot(inst.get(), model, 0.0f, 70.0f, 10.0f), 0);
        const int stripes = ks3dAddTexture(inst.get(), 64, 64, 2, 0);
        ASSERT_GT(stripes, 0);
        Image picture = stripedPicture("\xFF\x80\x80\xEB", "\xFF\x40\xC0\x50");
        ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), model, 1, stripes, 1), 0);
        Image frames[2]; // [0] the background through the common filter, [1] as drawn
        for (bool nearest : {false, true}) {
            g_ks3dOneColourSampler = nearest;
            ASSERT_EQ(ks3dUpdateTexture(inst.get(), stripes, picture.get()), 0);
            const int rendered = ks3dRenderFrame(inst.get());
            g_ks3dOneColourSampler = true;
            ASSERT_EQ(rendered, 0);
            frames[nearest].reset(ks3dGetRenderFrame(inst.get()));
            ASSERT_NE(frames[nearest], nullptr);
        }
        int nearColour = 0, offByAStep = 0, picturePixels = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint32_t drawn = pixel(frames[1].get(), x, y);
                EXPECT_LE(channelDistance(drawn, pixel(frames[0].get(), x, y)), 1) << x << "," << y;
                if (channelDistance(drawn, kColour) <= 1) {
                    ++nearColour;
                    offByAStep += drawn != kColour;
                } else {
                    ++picturePixels;
                }
            }
        EXPECT_EQ(offByAStep, 0);
        EXPECT_GT(nearColour, W * H / 4);     // the background shows
        EXPECT_GT(picturePixels, W * H / 10); // and so does the turned picture
    }
}

// A picture of one colour is read through the nearest texel, like the
// background's own: every tap reads that colour. A picture that differs
// from one colour in a single texel anywhere, in any plane, is filtered:
// magnified over the whole frame, it blends into its neighbours there,
// where the nearest texel would show a hard block of it.
struct OddTexel {
    const char *where;
    int kind;  // 1 planar, 2 packed
    int plane; // the plane that differs; -1 none
    int x, y;  // in that plane; y -1: the whole column
};

class OneColourPicture : public ::testing::TestWithParam<OddTexel> {};

TEST_P(OneColourPicture, IsReadAsOneColourOnlyWhenItIs) {
    constexpr uint32_t kColour = 0x5A30C0FFu;
    const OddTexel odd = GetParam();
    Instance inst = makeInstance(W, H, 1000, 0);
    ASSERT_NE(inst, nullptr);
    const int texture = ks3dAddTexture(inst.get(), 16, 16, odd.kind, 0);
    ASSERT_GT(texture, 0);
    ASSERT_EQ(ks3dSetBackground(inst.get(), 2, 0, texture), 0);
    Image picture = odd.kind == 1 ? planarImage(16, 16, kColour) : packedImage(16, 16, kColour);
    ASSERT_NE(picture, nullptr);
    const int rows = odd.plane == 0 ? 16 : 8;
    for (int y = odd.y < 0 ? 0 : odd.y; odd.plane >= 0 && y < (odd.y < 0 ? rows : odd.y + 1); ++y) {
        if (odd.kind == 2) {
            const uint32_t other = 0xC0A050FFu;
            std::memcpy(picture->planes[0] + y * picture->bytesPerRow + 4 * odd.x, &other, 4);
        } else {
            const int stride = odd.plane == 0 ? picture->bytesPerRow : 8;
            picture->planes[odd.plane][y * stride + odd.x] ^= 0x60u;
        }
    }
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), texture, picture.get()), 0);
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    Image frame(ks3dGetRenderFrame(inst.get()));
    ASSERT_NE(frame, nullptr);
    // The colours the frame shows: the picture's and the odd texel's, and
    // their blends where it is filtered.
    std::vector<uint32_t> seen;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (std::find(seen.begin(), seen.end(), pixel(frame.get(), x, y)) == seen.end())
                seen.push_back(pixel(frame.get(), x, y));
    if (odd.plane < 0) {
        EXPECT_TRUE(allPixels(frame.get(), kColour));
    } else {
        EXPECT_GT(seen.size(), 4u) << "a hard block of the odd texel";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, OneColourPicture,
                         ::testing::Values(OddTexel{"PackedOneColour", 2, -1, 0, 0},
                                           OddTexel{"PlanarOneColour", 1, -1, 0, 0},
                                           OddTexel{"PackedSecondOfTheFirstRow", 2, 0, 1, 0},
                                           OddTexel{"PackedLastOfTheFirstRow", 2, 0, 15, 0},
                                           OddTexel{"PackedColumn", 2, 0, 5, -1},
                                           OddTexel{"PlanarLumaColumn", 1, 0, 9, -1},
                                           OddTexel{"PackedFirstOfTheLastRow", 2, 0, 0, 15},
                                           OddTexel{"PackedLast", 2, 0, 15, 15},
                                           OddTexel{"PlanarLumaLast", 1, 0, 15, 15},
                                           OddTexel{"PlanarBlueChromaFirstRow", 1, 1, 5, 0},
                                           OddTexel{"PlanarRedChromaLast", 1, 2, 7, 7}),
                         [](const ::testing::TestParamInfo<OddTexel> &info) {
                             return std::string(info.param.where);
                         });

// The depth the render target holds at (x, y) of the frame, bottom row 0:
// 24 bits.
uint32_t depthAt(int x, int y) {
    const Ks3dFramebuffers *fb = g_ks3dShared.framebuffers;
    if (ks3dMakeProbe() != 0)
        return 0xFFFFFFFFu;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb->renderTarget);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb->probeFramebuffer);
    glBlitFramebuffer(x, y, x + 1, y + 1, 0, 0, 1, 1, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb->probeFramebuffer);
    GLuint depth = 0;
    glReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &depth);
    return depth >> 8;
}

// The clear that stands in for a background of one colour leaves in every
// pixel the colour and the depth the background's draw leaves, to the step:
// near the camera, at its usual place and just in front of the far plane,
// in colours inside the RGB cube and beyond it (the first frame draws it
// and reads it back, the next ones clear).
TEST(Render, ClearedBackgroundLeavesWhatItsDrawLeaves) {
    const struct {
        float z;
        uint32_t colour;
    } cases[] = {{-1.5f, 0x9E3A62FFu},
                 {-10.0f, 0x10F0F0FFu},
                 {-10.0f, 0xEB8080FFu},
                 {-40.0f, 0x52F05AFFu},
                 {-40.0f, 0xEB1010FFu}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.z << " " << hex(c.colour));
        uint32_t depths[2][5] = {};
        Image frames[2];
        for (bool cleared : {false, true}) {
            g_ks3dClearedBackgrounds = cleared;
            Instance inst = makeInstance(W, H, 1000, 0);
            ASSERT_NE(inst, nullptr);
            ASSERT_EQ(ks3dSetBackground(inst.get(), 1, c.colour, 0), 0);
            ASSERT_EQ(ks3dSetBackgroundZPos(inst.get(), c.z), 0);
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
                frames[cleared].reset(ks3dGetRenderFrame(inst.get()));
            }
            g_ks3dClearedBackgrounds = true;
            EXPECT_EQ(inst->clearedBackground.clearedLast, cleared);
            ASSERT_NE(frames[cleared], nullptr);
            const int at[5][2] = {{0, 0}, {W - 1, 0}, {W / 2, H / 2}, {0, H - 1}, {W - 1, H - 1}};
            for (int i = 0; i < 5; ++i)
                depths[cleared][i] = depthAt(at[i][0], at[i][1]);
        }
        EXPECT_TRUE(allPixels(frames[1].get(), pixel(frames[0].get(), 0, 0)));
        EXPECT_TRUE(allPixels(frames[0].get(), pixel(frames[0].get(), 0, 0)));
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(depths[1][i], depths[0][i]) << "pixel " << i;
            EXPECT_LT(depths[0][i], 0xFFFFFFu) << "pixel " << i; // in front of the far plane
        }
    }
}

// The read-back pass gives the words of the blit, the half-precision
// read-back and the conversion here, bit for bit: over pure colours the
// target stores (beyond the RGB cube both ways, the edges of the 8-bit
// levels, the smallest and largest halves, infinities and what is not a
// number) and over a lit scene of turned pictures, whose antialiased edges
// average unlike samples.
TEST(Render, ReadBackPassGivesTheWordsOfTheConversionHere) {
    Instance inst = makeInstance(W, H, 1000, 0);
    ASSERT_NE(inst, nullptr);
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 -1.0f,
                                 6.1e-5f,
                                 6.2e-5f,
                                 65504.0f,
                                 -65504.0f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 16.0f,
                                 16.1f,
                                 -16.1f};
    for (int k = -12; k <= 268; ++k) {
        const float edge = (static_cast<float>(k) + 0.5f) / 255.0f;
        values.insert(values.end(),
                      {std::nextafter(edge, -1e9f), edge, std::nextafter(edge, 1e9f)});
    }
    // Pure colours, a pixel each, in the target as it stands after a frame.
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x5A30C0FFu, 0), 0);
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_ks3dShared.framebuffers->renderTarget);
    glEnable(GL_SCISSOR_TEST);
    for (std::size_t i = 0; i < values.size() && i < std::size_t(W * H); ++i) {
        glScissor(static_cast<GLint>(i % W), static_cast<GLint>(i / W), 1, 1);
        glClearColor(values[i], values[(i * 7 + 3) % values.size()],
                     values[(i * 13 + 5) % values.size()], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    // The target read back both ways: [0] converted here, [1] by the pass.
    auto readBoth = [&inst](Image *both) {
        for (bool words : {false, true}) {
            g_ks3dWordReadback = words;
            both[words].reset(ks3dGetRenderFrame(inst.get()));
            g_ks3dWordReadback = true;
        }
        return both[0] != nullptr && both[1] != nullptr;
    };
    Image pure[2];
    ASSERT_TRUE(readBoth(pure));
    // A lit scene: two striped pictures turned away, with a bright light.
    const uint32_t model =
        addQuads(inst.get(), {{-1.0f, -0.8f, 0.1f, 0.8f, 0.0f}, {0.0f, -0.6f, 1.0f, 0.9f, 0.3f}});
    ASSERT_NE(model, 0u);
    ASSERT_EQ(ks3dSet3DModelPos(inst.get(), model, 0.0f, 0.0f, -2.5f), 0);
    ASSERT_EQ(ks3dSet3DModelLocalRot(inst.get(), model, 20.0f, 60.0f, 10.0f), 0);
    ASSERT_EQ(ks3dSetLightDiffuseColor(inst.get(), 0xFFFFFFFFu), 0);
    ASSERT_EQ(ks3dSetLightSpecularColor(inst.get(), 0xFFFFFFFFu), 0);
    ASSERT_EQ(ks3dSet3DModelMaterialSpecularColor(inst.get(), model, 0xFFFFFFFFu), 0);
    const int stripes = ks3dAddTexture(inst.get(), 64, 64, 2, 0);
    ASSERT_GT(stripes, 0);
    Image picture = stripedPicture("\xFF\x10\xF0\xEB", "\xFF\xF0\x10\x50");
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), stripes, picture.get()), 0);
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), model, 1, stripes, 1), 0);
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), model, 2, stripes, 1), 0);
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    Image scene[2];
    ASSERT_TRUE(readBoth(scene));
    for (const Image *pair : {pure, scene}) {
        std::vector<uint32_t> seen;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                ASSERT_EQ(hex(pixel(pair[1].get(), x, y)), hex(pixel(pair[0].get(), x, y)))
                    << "pixel (" << x << ", " << y << ")";
                seen.push_back(pixel(pair[1].get(), x, y));
            }
        std::sort(seen.begin(), seen.end());
        EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 200); // not one colour
    }
}

} // namespace
