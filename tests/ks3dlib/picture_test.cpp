// The pictures the renderer draws: exactly their source at rest (odd sizes
// too), as sharp as the strongest anisotropic filter where turned, with
// the anisotropy each draw needs, and lit tiles that do not shadow
// themselves.
#include <algorithm>
#include <cmath>
#include <vector>

#include "../common/testcard.h"
#include "footprint.h"
#include "ks3d_test_util.h"
#include "render.h"

using namespace ks3dtest;

namespace {

const auto *const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietLog);

// A picture of the instance's kind: planar (1) or packed (2), the test card
// or, with noise, any colour of video range in every pixel (most of them
// outside the RGB cube).
Image Card(int w, int h, int kind, bool noise = false) {
    Image packed(opAllocImage(w, h, OPIMAGE_YUVA, 0));
    if (!packed)
        return packed;
    testcard::FillPacked(packed.get(), w, h, 0);
    if (noise)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t n = testcard::Hash(uint32_t(y * w + x));
                const uint32_t word = (16 + n % 220) << 24 | (16 + (n >> 8) % 225) << 16 |
                                      (16 + (n >> 16) % 225) << 8 | 0xFFu;
                std::memcpy(packed->planes[0] + std::size_t(y) * packed->bytesPerRow + 4 * x, &word,
                            4);
            }
    if (kind == 2)
        return packed;
    return Image(opConvertImage(packed.release(), OPIMAGE_YUV420, 0));
}

Image Render(Ks3dInstance *instance) {
    if (ks3dRenderFrame(instance) != 0)
        return Image();
    return Image(ks3dGetRenderFrame(instance));
}

struct RestCase {
    int width, height;
    int kind;
    bool tiles; // on a grid of tiles fitted by depth, else the background
    bool noise;
};

class AtRest : public ::testing::TestWithParam<RestCase> {};

// The picture is the source: every pixel's Y, U and V (the chroma of its
// 2 x 2 block for planar pictures) within one step, in fact exactly.
TEST_P(AtRest, ThePictureIsTheSource) {
    const RestCase c = GetParam();
    Instance inst = makeInstance(c.width, c.height, 1000);
    ASSERT_NE(inst, nullptr);
    const int texture = ks3dAddTexture(inst.get(), c.width, c.height, c.kind, 0);
    ASSERT_GT(texture, 0);
    Image source = Card(c.width, c.height, c.kind, c.noise);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), texture, source.get()), 0);
    Image flat = packedImage(8, 8, 0x108080FFu); // lent until the frame is drawn
    if (c.tiles) {
        const int black = ks3dAddTexture(inst.get(), 8, 8, 2, 0);
        ASSERT_EQ(ks3dUpdateTexture(inst.get(), black, flat.get()), 0);
        ASSERT_EQ(ks3dSetBackground(inst.get(), 2, 0, black), 0);
        const uint32_t grid = ks3dAdd3DModelVideoRectangleTiles(inst.get(), 7, 3, 1);
        ASSERT_NE(grid, 0u);
        for (int tile = 1; tile <= 21; ++tile)
            for (int side = 1; side <= 2; ++side)
                ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), grid, tile, texture, side), 0);
        ASSERT_EQ(ks3dSet3DModelToFullView(inst.get(), grid), 0);
    } else {
        ASSERT_EQ(ks3dSetBackground(inst.get(), 2, 0, texture), 0);
    }
    Image frame = Render(inst.get());
    ASSERT_NE(frame, nullptr);
    const testcard::Closeness near = testcard::Compare(*frame, *source);
    EXPECT_EQ(near.pixels, long(c.width) * c.height);
    EXPECT_GE(near.psnr, 48.0) << near.text();
    EXPECT_GE(near.worstWithin(), 0.999) << near.text();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AtRest,
    ::testing::Values(RestCase{96, 64, 1, false, false}, RestCase{95, 63, 1, false, false},
                      RestCase{95, 63, 2, false, false}, RestCase{95, 63, 1, true, false},
                      RestCase{101, 2, 1, false, false}, RestCase{96, 64, 2, false, true},
                      RestCase{97, 65, 2, true, true}));

// The anisotropy of a draw follows its picture's footprint: none face-on,
// more as the picture turns towards edge-on, the most for a group that is
// no flat picture.
TEST(Footprint, AnisotropyFollowsTheTurn) {
    Instance inst = makeInstance(192, 128, 1000);
    ASSERT_NE(inst, nullptr);
    const uint32_t box = ks3dAdd3DModelVideoRectangle(inst.get());
    ASSERT_NE(box, 0u);
    ASSERT_EQ(ks3dSet3DModelToFullView(inst.get(), box), 0);
    Ks3dModel *model = ks3dFindModel(inst.get(), box, __LINE__, "test");
    ASSERT_NE(model, nullptr);
    Ks3dSubModel *sub = ks3dFindSubModel(model, 1);
    ASSERT_TRUE(sub->pictures[0].flat);
    struct Turn {
        float degrees;
        int least, most;
    };
    for (const Turn turn :
         {Turn{0, 1, 1}, Turn{20, 1, 2}, Turn{65, 2, 4}, Turn{80, 4, 16}, Turn{89.5f, 16, 16}}) {
        SCOPED_TRACE(turn.degrees);
        ASSERT_EQ(ks3dSet3DModelLocalRot(inst.get(), box, 0.0f, turn.degrees, 0.0f), 0);
        const float ratio =
            ks3dFootprintRatio(inst.get(), sub->pictures[0], ks3dModelMatrix(model, sub), 192, 128);
        const int level = ks3dAnisotropyLevel(ratio, 16);
        EXPECT_GE(level, turn.least) << ratio;
        EXPECT_LE(level, turn.most) << ratio;
    }
    const uint32_t globe = ks3dAdd3DModelSphere(inst.get(), 1.0f, 16);
    ASSERT_NE(globe, 0u);
    Ks3dModel *sphere = ks3dFindModel(inst.get(), globe, __LINE__, "test");
    EXPECT_FALSE(ks3dFindSubModel(sphere, 1)->pictures[0].flat);
}

// Luma of a frame as doubles, and the mean of each 4 x 4 block of a frame
// four times larger.
std::vector<double> Luma(const OpImage &frame, int factor = 1) {
    const int w = frame.width / factor, h = frame.height / factor;
    std::vector<double> out(std::size_t(w) * h, 0.0);
    for (int y = 0; y < h * factor; ++y)
        for (int x = 0; x < w * factor; ++x)
            out[std::size_t(y / factor) * w + x / factor] +=
                double(pixel(&frame, x, y) >> 24) / (factor * factor);
    return out;
}

// A turned tile of fine detail, at the sizes of a frame, filtered with the
// anisotropy of its footprint (0) or always the strongest (16).
std::vector<double> TurnedTile(int w, int h, float turn, int anisotropy, int factor) {
    g_ks3dFixedAnisotropy = anisotropy;
    Instance inst = makeInstance(w * factor, h * factor, 1000);
    std::vector<double> luma;
    const uint32_t tile = ks3dAdd3DModelVideoRectangle(inst.get());
    const int texture = ks3dAddTexture(inst.get(), w, h, 1, 0);
    Image card = Card(w, h, 1);
    if (tile != 0 && texture > 0 && ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0) == 0 &&
        ks3dUpdateTexture(inst.get(), texture, card.get()) == 0 &&
        ks3dSet3DModelTexture(inst.get(), tile, 1, texture, 1) == 0 &&
        ks3dSet3DModelToFullView(inst.get(), tile) == 0 &&
        ks3dSet3DModelLocalRot(inst.get(), tile, 10.0f, turn, 0.0f) == 0) {
        Image frame = Render(inst.get());
        if (frame)
            luma = Luma(*frame, factor);
    }
    g_ks3dFixedAnisotropy = 0;
    return luma;
}

// Turned tiles are as sharp as with the strongest filter: as close to a
// reference supersampled 4 x 4 (the average of the tile over each pixel),
// and with as much detail (the mean step between neighbours).
TEST(Sharpness, TurnedTilesAreAsSharpAsWithTheStrongestFilter) {
    constexpr int w = 192, h = 128;
    for (float turn : {50.0f, 70.0f, 80.0f}) {
        SCOPED_TRACE(turn);
        const std::vector<double> reference = TurnedTile(w, h, turn, 16, 4);
        const std::vector<double> chosen = TurnedTile(w, h, turn, 0, 1);
        const std::vector<double> strongest = TurnedTile(w, h, turn, 16, 1);
        ASSERT_EQ(reference.size(), std::size_t(w) * h);
        ASSERT_EQ(chosen.size(), reference.size());
        ASSERT_EQ(strongest.size(), reference.size());
        // Over the pixels the tile covers (the background is video black).
        double chosenError = 0.0, strongestError = 0.0, chosenDetail = 0.0, strongestDetail = 0.0;
        long pixels = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 1; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                if (reference[i] < 20.0 || reference[i - 1] < 20.0)
                    continue;
                chosenError += (chosen[i] - reference[i]) * (chosen[i] - reference[i]);
                strongestError += (strongest[i] - reference[i]) * (strongest[i] - reference[i]);
                chosenDetail += std::fabs(chosen[i] - chosen[i - 1]);
                strongestDetail += std::fabs(strongest[i] - strongest[i - 1]);
                ++pixels;
            }
        ASSERT_GT(pixels, w * h / 10);
        const double chosenPsnr = 10.0 * std::log10(255.0 * 255.0 * pixels / chosenError);
        const double strongestPsnr = 10.0 * std::log10(255.0 * 255.0 * pixels / strongestError);
        std::printf("turn %.0f: PSNR to the reference %.2f dB chosen, %.2f dB strongest; detail "
                    "%.3f of the strongest's\n",
                    turn, chosenPsnr, strongestPsnr, chosenDetail / strongestDetail);
        EXPECT_GE(chosenPsnr, strongestPsnr - 0.5);
        EXPECT_GE(chosenDetail, 0.9 * strongestDetail);
    }
}

} // namespace

namespace {

// A lit grey tile turned towards grazing light in front of a white
// background, drawn with or without shadows.
Image LitTile(bool shadows, const float light[3], float turn) {
    Instance inst = makeInstance(192, 128, 1000, shadows ? 1 : 0);
    if (!inst)
        return Image();
    const int grey = ks3dAddTexture(inst.get(), 16, 16, 1, 0);
    Image flat = planarImage(16, 16, 0xB48080FFu);
    const uint32_t tile = ks3dAdd3DModelVideoRectangle(inst.get());
    if (grey <= 0 || tile == 0 || ks3dUpdateTexture(inst.get(), grey, flat.get()) != 0 ||
        ks3dSetBackground(inst.get(), 1, 0xEB8080FFu, 0) != 0 ||
        ks3dSet3DModelTexture(inst.get(), tile, 1, grey, 1) != 0 ||
        ks3dSet3DModelScale(inst.get(), tile, 0.8f, 0.8f, 0.8f) != 0 ||
        ks3dSet3DModelPos(inst.get(), tile, 0.3f, 0.0f, -3.0f) != 0 ||
        ks3dSet3DModelLocalRot(inst.get(), tile, 15.0f, turn, 0.0f) != 0 ||
        ks3dSetLightPos(inst.get(), light[0], light[1], light[2]) != 0 ||
        ks3dSetLightAmbientColor(inst.get(), 0x404040FFu) != 0 ||
        ks3dSetLightDiffuseColor(inst.get(), 0xFFFFFFFFu) != 0)
        return Image();
    return Render(inst.get());
}

// A lit tile does not shadow itself, at any turn towards the light: drawn
// with shadows it is what it is without them (no acne streaks), while it
// still throws its shadow onto the background.
TEST(Shadow, ALitTileDoesNotShadowItself) {
    const float light[3] = {3.0f, 0.5f, 0.0f};
    for (float turn : {-20.0f, -40.0f, -55.0f}) {
        SCOPED_TRACE(turn);
        Image plain = LitTile(false, light, turn);
        Image shadowed = LitTile(true, light, turn);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(shadowed, nullptr);
        // The tile's pixels away from its edges (which blend in the
        // background and the shadow beside them), and the background's.
        auto onTile = [&](int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((pixel(plain.get(), x + dx, y + dy) >> 24) >= 234)
                        return false;
            return true;
        };
        long tile = 0, acne = 0, background = 0, shade = 0;
        for (int y = 1; y < 127; ++y)
            for (int x = 1; x < 191; ++x) {
                const int a = int(pixel(plain.get(), x, y) >> 24);
                const int b = int(pixel(shadowed.get(), x, y) >> 24);
                if (a >= 234) {
                    ++background;
                    shade += b < 200;
                } else if (onTile(x, y)) {
                    ++tile;
                    acne += b < a - 2;
                }
            }
        std::printf("turn %.0f: acne on %.4f of the tile, shadow on %.3f of the background\n", turn,
                    double(acne) / double(tile), double(shade) / double(background));
        ASSERT_GT(tile, 192 * 128 / 20);
        EXPECT_LE(acne, tile / 1000);
        EXPECT_GT(shade, background / 100); // the shadow map is at work
    }
}

// A light on the vertical through the background's centre (where looking
// at the centre is looking along the up vector), or on the centre itself,
// still gives a light view: finite matrices and a lit, unblackened frame.
TEST(Shadow, LightOnTheVerticalThroughTheBackgroundLightsTheFrame) {
    const float kBackground = -10.0f; // the fresh instance's background depth
    const float lights[][3] = {{0.0f, 4.0f, kBackground},
                               {0.0f, -4.0f, kBackground},
                               {0.0f, 0.0f, kBackground},
                               {1e-7f, 4.0f, kBackground}};
    for (const auto &light : lights) {
        SCOPED_TRACE(testing::Message() << light[0] << ", " << light[1] << ", " << light[2]);
        Instance inst = makeInstance(96, 64, 1000, 1);
        ASSERT_NE(inst, nullptr);
        ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0xEB8080FFu, 0), 0);
        ASSERT_EQ(ks3dSetLightPos(inst.get(), light[0], light[1], light[2]), 0);
        for (float v : inst->lightView.m)
            ASSERT_TRUE(std::isfinite(v));
        for (float v : inst->lightProjection.m)
            ASSERT_TRUE(std::isfinite(v));
        Image frame = Render(inst.get());
        ASSERT_NE(frame, nullptr);
        long white = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x)
                white += pixel(frame.get(), x, y) >> 24 >= 234;
        EXPECT_EQ(white, 96 * 64); // nothing casts a shadow here
    }
}

} // namespace
