// The pictures the renderer draws: exactly their source at rest (odd sizes
// too), as sharp as the driver's strongest anisotropic filter where
// turned, and lit tiles that do not shadow themselves.
#include <algorithm>
#include <cmath>
#include <vector>

#include "../common/testcard.h"
#include "ks3d_test_util.h"
#include "render.h"
#include "shader.h"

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

// A turned tile of fine detail (the test card, turned about y and a little
// about x), rendered at `factor` times the frame size.
std::vector<double> TurnedTile(int w, int h, float turn, int factor) {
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
    return luma;
}

// Turned tiles are as sharp as they were with the driver's strongest
// anisotropic filter (16): as close to a reference supersampled 4 x 4 (the
// average of the tile over each pixel) as the figures that filter gave,
// which were 31.81, 31.47 and 30.00 dB at these turns. One trilinear tap at
// the level of the footprint's long axis (no anisotropy) gives 29.5, 26.1
// and 21.7 dB.
TEST(Sharpness, TurnedTilesAreAsSharpAsWithTheStrongestFilter) {
    constexpr int w = 192, h = 128;
    struct Turn {
        float degrees;
        double floorPsnr;
    };
    for (const Turn turn : {Turn{50.0f, 31.7}, Turn{70.0f, 31.4}, Turn{80.0f, 29.9}}) {
        SCOPED_TRACE(turn.degrees);
        const std::vector<double> reference = TurnedTile(w, h, turn.degrees, 4);
        const std::vector<double> shown = TurnedTile(w, h, turn.degrees, 1);
        ASSERT_EQ(reference.size(), std::size_t(w) * h);
        ASSERT_EQ(shown.size(), reference.size());
        // Over the pixels the tile covers (the background is video black).
        double error = 0.0;
        long pixels = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 1; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                if (reference[i] < 20.0 || reference[i - 1] < 20.0)
                    continue;
                error += (shown[i] - reference[i]) * (shown[i] - reference[i]);
                ++pixels;
            }
        ASSERT_GT(pixels, w * h / 10);
        const double psnr = 10.0 * std::log10(255.0 * 255.0 * pixels / error);
        std::printf("turn %.0f: PSNR to the reference %.2f dB\n", turn.degrees, psnr);
        EXPECT_GE(psnr, turn.floorPsnr);
    }
}

} // namespace

namespace {

// A tile of a 2 x 1 grid turned about its own x or y axis: the edge that
// comes towards the camera is drawn longer than the opposite one, and the
// picture stays upright on the tile. The tile shows white in its top half
// and grey in the bottom half (left and right for turns about y), so the
// longer edge shows which way it turned.
struct TileTurn {
    float x, y;       // the sub-model's rotation, degrees
    bool nearIsFirst; // the top (x) or left (y) edge comes towards the camera
};

class TurnedTileEdge : public ::testing::TestWithParam<TileTurn> {};

TEST_P(TurnedTileEdge, TheNearEdgeIsTheLongerOne) {
    const TileTurn turn = GetParam();
    const bool aboutX = turn.x != 0.0f;
    constexpr int w = 160, h = 120;
    Instance inst = makeInstance(w, h, 1000);
    ASSERT_NE(inst, nullptr);
    // Halves split across the axis of the turn.
    Image packed(opAllocImage(w, h, OPIMAGE_YUVA, 0));
    ASSERT_NE(packed, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool first = aboutX ? y < h / 2 : x < w / 4; // tile 1 is the left half
            const uint32_t word = first ? 0xEB8080FFu : 0x808080FFu;
            std::memcpy(packed->planes[0] + std::size_t(y) * packed->bytesPerRow + 4 * x, &word, 4);
        }
    const int texture = ks3dAddTexture(inst.get(), w, h, 2, 0);
    ASSERT_GT(texture, 0);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), texture, packed.get()), 0);
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0), 0);
    const uint32_t grid = ks3dAdd3DModelVideoRectangleTiles(inst.get(), 2, 1, 1);
    ASSERT_NE(grid, 0u);
    for (int side = 1; side <= 2; ++side) {
        ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), grid, 1, texture, side), 0);
        ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), grid, 2, texture, side), 0);
    }
    ASSERT_EQ(ks3dSet3DModelToFullView(inst.get(), grid), 0);
    // Smaller, so that the near edge stays inside the frame.
    ASSERT_EQ(ks3dSet3DModelScale(inst.get(), grid, 0.6f, 0.6f, 0.6f), 0);
    ASSERT_EQ(ks3dSet3DSubModelRot(inst.get(), grid, 1, turn.x, turn.y, 0.0f), 0);
    Image frame = Render(inst.get());
    ASSERT_NE(frame, nullptr);
    // Tile 1 lies in the left half of the frame. Its extent along each
    // line across the turn axis: rows for a turn about x (the width of the
    // tile on a row), columns for a turn about y.
    auto lit = [&](int x, int y) { return (pixel(frame.get(), x, y) >> 24) > 60; };
    auto white = [&](int x, int y) { return (pixel(frame.get(), x, y) >> 24) > 200; };
    const int lines = aboutX ? h : w / 2;
    const int across = aboutX ? w / 2 : h;
    int firstLine = -1, lastLine = -1;
    for (int l = 0; l < lines; ++l)
        for (int a = 0; a < across; ++a)
            if (aboutX ? lit(a, l) : lit(l, a)) {
                if (firstLine < 0)
                    firstLine = l;
                lastLine = l;
                break;
            }
    ASSERT_GE(firstLine, 0);
    ASSERT_GT(lastLine - firstLine, 10);
    auto extent = [&](int l) {
        int n = 0;
        for (int a = 0; a < across; ++a)
            n += aboutX ? lit(a, l) : lit(l, a);
        return n;
    };
    const int firstExtent = extent(firstLine + 2);
    const int lastExtent = extent(lastLine - 2);
    const bool firstWhite = aboutX ? white(w / 4, firstLine + 2) : white(firstLine + 2, h / 2);
    const bool lastWhite = aboutX ? white(w / 4, lastLine - 2) : white(lastLine - 2, h / 2);
    std::printf("turn (%.0f, %.0f): extent %d at the first line %d, %d at the last line %d\n",
                turn.x, turn.y, firstExtent, firstLine, lastExtent, lastLine);
    if (turn.nearIsFirst)
        EXPECT_GT(firstExtent, lastExtent + 4);
    else
        EXPECT_GT(lastExtent, firstExtent + 4);
    // Upright: the white half is the first (top or left) one.
    EXPECT_TRUE(firstWhite);
    EXPECT_FALSE(lastWhite);
}

INSTANTIATE_TEST_SUITE_P(Turns, TurnedTileEdge,
                         ::testing::Values(TileTurn{40.0f, 0.0f, true},
                                           TileTurn{-40.0f, 0.0f, false},
                                           TileTurn{0.0f, 40.0f, true},
                                           TileTurn{0.0f, -40.0f, false}));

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

// A grid of tiles of the test card, each turned its own way, in front of a
// background picture, lit from the upper right, drawn with shadows under
// the given shadow filter, or without shadows.
Image TurnedGrid(Ks3dShadowFilter filter, bool shadows, int backgroundWidth = 240,
                 int backgroundHeight = 160) {
    constexpr int w = 240, h = 160;
    g_ks3dShadowFilter = filter;
    Instance inst = makeInstance(w, h, 1000, shadows ? 1 : 0);
    g_ks3dShadowFilter = Ks3dShadowFilter::Compare;
    if (!inst)
        return Image();
    const int card = ks3dAddTexture(inst.get(), w, h, 1, 0);
    const int back = ks3dAddTexture(inst.get(), backgroundWidth, backgroundHeight, 1, 0);
    Image front = Card(w, h, 1);
    Image noise = Card(backgroundWidth, backgroundHeight, 1, true);
    const uint32_t grid = ks3dAdd3DModelVideoRectangleTiles(inst.get(), 4, 3, 1);
    if (card <= 0 || back <= 0 || grid == 0 || !front || !noise ||
        ks3dUpdateTexture(inst.get(), card, front.get()) != 0 ||
        ks3dUpdateTexture(inst.get(), back, noise.get()) != 0 ||
        ks3dSetBackground(inst.get(), 2, 0, back) != 0 ||
        ks3dSet3DModelToFullView(inst.get(), grid) != 0 ||
        ks3dSet3DModelScale(inst.get(), grid, 0.7f, 0.7f, 1.0f) != 0 ||
        ks3dSetLightPos(inst.get(), 3.0f, 2.0f, 0.0f) != 0 ||
        ks3dSetLightAmbientColor(inst.get(), 0x606060FFu) != 0 ||
        ks3dSetLightDiffuseColor(inst.get(), 0xC0C0C0FFu) != 0)
        return Image();
    for (int tile = 1; tile <= 12; ++tile) {
        if (ks3dSet3DModelTexture(inst.get(), grid, tile, card, 1) != 0 ||
            ks3dSet3DModelTexture(inst.get(), grid, tile, card, 2) != 0 ||
            ks3dSet3DSubModelRot(inst.get(), grid, tile, 9.0f * float(tile % 5) - 18.0f,
                                 11.0f * float(tile % 7) - 33.0f, 0.0f) != 0 ||
            ks3dSet3DSubModelPos(inst.get(), grid, tile, 0.0f, 0.0f, 0.15f * float(tile % 3)) != 0)
            return Image();
    }
    return Render(inst.get());
}

// The depth-compare shadow filter keeps the look of the first one (25
// lookups compared in the shader): the same picture within 40 dB, where the
// shadows themselves change the picture far more than that.
TEST(Shadow, TheCompareFilterKeepsTheLookOfTheWideOne) {
    Image wide = TurnedGrid(Ks3dShadowFilter::Wide, true);
    Image compare = TurnedGrid(Ks3dShadowFilter::Compare, true);
    Image unshadowed = TurnedGrid(Ks3dShadowFilter::Compare, false);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(compare, nullptr);
    ASSERT_NE(unshadowed, nullptr);
    const testcard::Closeness same = testcard::Compare(*compare, *wide);
    const testcard::Closeness shadows = testcard::Compare(*unshadowed, *wide);
    std::printf("compare against wide: %s; without shadows: %s\n", same.text().c_str(),
                shadows.text().c_str());
    EXPECT_GE(same.psnr, 40.0) << same.text();
    EXPECT_LT(shadows.psnr, 40.0) << shadows.text();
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

// 120 x 80 frames of a grid of columns x rows tiles filling the frame,
// both faces of a packed picture of any colours (*noise, which the texture
// reads until a frame is drawn), before the background's own colour; null
// when it cannot be made.
Instance NoiseGrid(int columns, int rows, uint32_t *grid, int *card, Image *noise) {
    constexpr int w = 120, h = 80;
    Instance inst = makeInstance(w, h, 1000);
    if (!inst)
        return inst;
    *card = ks3dAddTexture(inst.get(), w, h, 2, 0);
    *noise = Card(w, h, 2, true);
    *grid = ks3dAdd3DModelVideoRectangleTiles(inst.get(), columns, rows, 1);
    if (*card <= 0 || *grid == 0 || !*noise ||
        ks3dUpdateTexture(inst.get(), *card, noise->get()) != 0 ||
        ks3dSetBackground(inst.get(), 1, 0x5A5AF0FFu, 0) != 0 ||
        ks3dSet3DModelToFullView(inst.get(), *grid) != 0)
        return Instance();
    for (int tile = 1; tile <= columns * rows; ++tile)
        for (int side = 1; side <= 2; ++side)
            if (ks3dSet3DModelTexture(inst.get(), *grid, tile, *card, side) != 0)
                return Instance();
    return inst;
}

// A grid of tiles at rest filling the frame, of a packed picture of any
// colours, before the background's own colour, lit from the left.
Image TilesAtRest() {
    uint32_t grid = 0;
    int card = 0;
    Image noise;
    Instance inst = NoiseGrid(5, 4, &grid, &card, &noise);
    if (!inst || ks3dSet3DModelScale(inst.get(), grid, 0.9f, 0.9f, 1.0f) != 0 ||
        ks3dSetLightPos(inst.get(), -3.0f, 0.0f, 1.0f) != 0 ||
        ks3dSetLightAmbientColor(inst.get(), 0x808080FFu) != 0 ||
        ks3dSetLightDiffuseColor(inst.get(), 0xA0A0A0FFu) != 0)
        return Image();
    return Render(inst.get());
}

// A scene of the tests below, made the same way each time.
struct Scene {
    const char *name;
    Image (*make)();
};

// Every scene gives the same bytes with the renderer's switch `on` and
// without it.
void ExpectTheSameBytesEitherWay(const std::vector<Scene> &scenes, bool *on) {
    for (const Scene &s : scenes) {
        SCOPED_TRACE(s.name);
        Image with = s.make();
        *on = false;
        Image without = s.make();
        *on = true;
        ASSERT_NE(with, nullptr);
        ASSERT_NE(without, nullptr);
        long differing = 0;
        for (int y = 0; y < with->height; ++y)
            for (int x = 0; x < with->width; ++x)
                differing += pixel(with.get(), x, y) != pixel(without.get(), x, y);
        EXPECT_EQ(differing, 0);
    }
}

// Draws whose every pixel takes one tap (pictures face-on: the background,
// tiles at rest; a small picture stretched over the background, magnified
// 10 times across and 20 times down) give the same bytes through the
// one-tap programs as through the filtered ones, beside turned tiles, lit
// and with shadows.
TEST(OneTapDraws, GiveTheSameBytesAsTheFilteredPrograms) {
    ExpectTheSameBytesEitherWay(
        {
            {"tiles at rest", TilesAtRest},
            {"a small picture stretched over the background",
             [] { return TurnedGrid(Ks3dShadowFilter::Compare, false, 24, 8); }},
            {"turned tiles", [] { return TurnedGrid(Ks3dShadowFilter::Compare, false); }},
            {"turned tiles with shadows",
             [] { return TurnedGrid(Ks3dShadowFilter::Compare, true); }},
        },
        &g_ks3dOneTapDraws);
}

// A grid of tiles filling the frame 1:1, of a packed picture of any
// colours, lit from the left, beside a tile turned away and one moved by
// half a pixel; `turnedOver`: every other tile shows its back, the picture
// mirrored. The tiles at rest read their texels, the others filter.
Image TilesOneToOne(bool turnedOver) {
    uint32_t grid = 0;
    int card = 0;
    Image noise;
    Instance inst = NoiseGrid(4, 4, &grid, &card, &noise);
    if (!inst || ks3dSetLightPos(inst.get(), -3.0f, 0.0f, 1.0f) != 0 ||
        ks3dSetLightAmbientColor(inst.get(), 0x808080FFu) != 0 ||
        ks3dSetLightDiffuseColor(inst.get(), 0xA0A0A0FFu) != 0 ||
        ks3dSet3DSubModelRot(inst.get(), grid, 6, 0.0f, 35.0f, 0.0f) != 0 ||
        ks3dSet3DSubModelPos(inst.get(), grid, 11, 0.004f, 0.0f, 0.0f) != 0)
        return Image();
    for (int tile = 1; turnedOver && tile <= 16; tile += 2)
        if (tile != 11 && ks3dSet3DSubModelRot(inst.get(), grid, tile, 0.0f, 180.0f, 0.0f) != 0)
            return Image();
    return Render(inst.get());
}

// Draws of a picture at rest give the same bytes through the programs that
// read the texel itself as through the one-tap ones: packed tiles 1:1 and
// turned over, and a planar picture background behind turned tiles, lit and
// with shadows.
TEST(AtRestDraws, GiveTheSameBytesAsTheOneTapPrograms) {
    ExpectTheSameBytesEitherWay(
        {
            {"tiles 1:1", [] { return TilesOneToOne(false); }},
            {"tiles 1:1, every other turned over", [] { return TilesOneToOne(true); }},
            {"a picture background behind turned tiles",
             [] { return TurnedGrid(Ks3dShadowFilter::Compare, false); }},
            {"the same with shadows", [] { return TurnedGrid(Ks3dShadowFilter::Compare, true); }},
        },
        &g_ks3dAtRestDraws);
}

// A frame of tiles, then a frame of the scene `change` makes of it: the
// second frame is what the test compares, so that whatever the first left
// in the target shows where the second does not cover it.
Image SecondFrame(void (*change)(Ks3dInstance *, uint32_t grid, int card)) {
    uint32_t grid = 0;
    int card = 0;
    Image noise;
    Instance inst = NoiseGrid(3, 2, &grid, &card, &noise);
    if (!inst || !Render(inst.get()))
        return Image();
    change(inst.get(), grid, card);
    return Render(inst.get());
}

// The background that covers the frame is drawn first through every depth
// in place of clearing the target; one that does not is drawn after the
// opaque models, with the target cleared. Either way every pixel is as when
// the target is cleared and the background drawn first: tiles before it,
// turned and shadowed, on its very plane (equal depths), blended over it,
// and a background moved aside, where the clear colour must show and
// nothing of the frame before, with tiles behind the far plane or on the
// background's plane.
TEST(BackgroundReordered, GivesTheSameBytesAsClearingAndDrawingItFirst) {
    ExpectTheSameBytesEitherWay(
        {
            {"tiles at rest", TilesAtRest},
            {"turned tiles with shadows",
             [] { return TurnedGrid(Ks3dShadowFilter::Compare, true); }},
            {"tiles on the background's plane",
             [] {
                 return SecondFrame([](Ks3dInstance *inst, uint32_t grid, int) {
                     ks3dSet3DModelPos(inst, grid, 0.0f, 0.0f, -10.0f);
                     ks3dSet3DModelToFullView(inst, grid);
                     ks3dSet3DSubModelRot(inst, grid, 2, 0.0f, 30.0f, 0.0f);
                 });
             }},
            {"a far background, just in front of the far plane",
             [] {
                 return SecondFrame([](Ks3dInstance *inst, uint32_t grid, int) {
                     ks3dSetBackgroundZPos(inst, -40.0f);
                     ks3dSet3DSubModelRot(inst, grid, 4, 0.0f, 50.0f, 0.0f);
                 });
             }},
            {"tiles blended over the background",
             [] {
                 return SecondFrame([](Ks3dInstance *inst, uint32_t grid, int card) {
                     ks3dSetTextureGlobalAlpha(inst, card, 0.5f);
                     ks3dSet3DSubModelRot(inst, grid, 3, 40.0f, 0.0f, 0.0f);
                 });
             }},
            {"the background moved aside",
             [] {
                 return SecondFrame([](Ks3dInstance *inst, uint32_t grid, int) {
                     ks3dSet3DModelPos(inst, 1, 0.3f, 0.1f, -10.0f);
                     ks3dSet3DModelPos(inst, grid, 0.0f, 0.0f, -30.0f); // behind the far plane
                 });
             }},
            {"the background moved aside, tiles on its plane",
             [] {
                 return SecondFrame([](Ks3dInstance *inst, uint32_t grid, int) {
                     ks3dSet3DModelPos(inst, 1, 0.3f, 0.1f, -10.0f);
                     ks3dSet3DModelPos(inst, grid, 0.0f, 0.0f, -10.0f);
                     ks3dSet3DModelToFullView(inst, grid);
                 });
             }},
        },
        &g_ks3dBackgroundReordered);
}

// Frame `count` of the 3 x 2 noise grid before the background's own colour,
// `change` made before every frame k (from 0); null when `cleared` does not
// tell whether the clear stood in for the background in the last frame
// (with the switch on; without it the background is always drawn).
Image LastFrame(int count, bool cleared,
                void (*change)(Ks3dInstance *, uint32_t grid, int card, int k)) {
    uint32_t grid = 0;
    int card = 0;
    Image noise;
    Instance inst = NoiseGrid(3, 2, &grid, &card, &noise);
    Image frame;
    for (int k = 0; inst && k < count; ++k) {
        change(inst.get(), grid, card, k);
        frame = Render(inst.get());
    }
    return !g_ks3dClearedBackgrounds || inst->clearedBackground.clearedLast == cleared
               ? std::move(frame)
               : Image();
}

// A background of one colour square to the camera is drawn and read back,
// and from then on cleared in place: every pixel is as when it is drawn
// every frame. Tiles on its very plane (equal depths) and on it just in
// front of the far plane, where a depth step is finest; a new colour, which
// is drawn and read back (not cleared to the colour read back before) and
// then cleared to; a new colour every frame, drawn every frame; and a
// caller's picture of one colour, a new one every frame.
TEST(ClearedBackground, GivesTheSameBytesAsDrawingIt) {
    ExpectTheSameBytesEitherWay(
        {
            {"the third frame, tiles turned on the background's plane",
             [] {
                 return LastFrame(3, true, [](Ks3dInstance *inst, uint32_t grid, int, int k) {
                     if (k == 0) {
                         ks3dSet3DModelPos(inst, grid, 0.0f, 0.0f, -10.0f);
                         ks3dSet3DModelToFullView(inst, grid);
                         ks3dSet3DSubModelRot(inst, grid, 2, 0.0f, 30.0f, 0.0f);
                     }
                 });
             }},
            {"just in front of the far plane",
             [] {
                 return LastFrame(3, true, [](Ks3dInstance *inst, uint32_t grid, int, int k) {
                     if (k == 0) {
                         ks3dSetBackgroundZPos(inst, -40.0f);
                         ks3dSet3DModelPos(inst, grid, 0.0f, 0.0f, -40.0f);
                         ks3dSet3DModelToFullView(inst, grid);
                         ks3dSet3DSubModelRot(inst, grid, 4, 0.0f, 50.0f, 0.0f);
                     }
                 });
             }},
            {"a new colour after the read-back",
             [] {
                 return LastFrame(4, false, [](Ks3dInstance *inst, uint32_t, int, int k) {
                     if (k == 3)
                         ks3dSetBackground(inst, 1, 0xD2808CFFu, 0);
                 });
             }},
            {"the new colour read back",
             [] {
                 return LastFrame(6, true, [](Ks3dInstance *inst, uint32_t, int, int k) {
                     if (k == 3)
                         ks3dSetBackground(inst, 1, 0xD2808CFFu, 0);
                 });
             }},
            {"a new colour every frame",
             [] {
                 return LastFrame(4, false, [](Ks3dInstance *inst, uint32_t, int, int k) {
                     ks3dSetBackground(inst, 1, 0x30806AFFu + (uint32_t(k) << 24), 0);
                 });
             }},
            {"a caller's planar picture of one colour, new every frame",
             [] {
                 return LastFrame(3, true, [](Ks3dInstance *inst, uint32_t grid, int, int k) {
                     static int texture = 0;
                     static Image picture;
                     if (k == 0) {
                         texture = ks3dAddTexture(inst, 64, 64, 1, 0);
                         ks3dSetBackground(inst, 2, 0, texture);
                         ks3dSet3DSubModelRot(inst, grid, 1, 20.0f, 0.0f, 0.0f);
                     }
                     picture = planarImage(64, 64, 0x9E3A62FFu);
                     ks3dUpdateTexture(inst, texture, picture.get());
                 });
             }},
        },
        &g_ks3dClearedBackgrounds);
}

} // namespace
