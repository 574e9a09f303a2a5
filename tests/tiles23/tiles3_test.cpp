// VLMTiles3 through the spy renderer: the checkerboard sets turn edge-on and
// fade through their textures' global alpha, and the pictures it hands back.
#include "tiletest.h"

#include <cmath>

namespace {

using tiletest::PerTile;
using tiletest::TileTest;

class Tiles3Test : public TileTest {
  protected:
    void SetUp() override { Load("VLMTiles3"); }
    // Texture ids of sets P and Q, from the textures the tiles got at setup
    // (tile 1 is in P, tile 2 in Q); 0 when no tile has it.
    void ReadSetTextures() {
        first_ = second_ = 0;
        for (const SpyCall &c : spy_.calls("ks3dSet3DModelTexture")) {
            if (c.args[2] == 1.0)
                first_ = int(c.args[3]);
            if (c.args[2] == 2.0)
                second_ = int(c.args[3]);
        }
    }
    // The last alpha a texture got in the record, NaN when none.
    float AlphaOf(int texture) const {
        float alpha = NAN;
        for (const SpyCall &c : spy_.calls("ks3dSetTextureGlobalAlpha"))
            if (int(c.args[1]) == texture)
                alpha = float(c.args[2]);
        return alpha;
    }
    int first_ = 0, second_ = 0;
};

struct FadeCase {
    int32_t columns, rows, direction;
    uint32_t length, t;
    std::vector<float> angles; // per tile, from tile 1
    float alphaP, alphaQ;      // NaN: not set
};

class Tiles3Schedule : public Tiles3Test, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(Tiles3Schedule, TurnsAndAlphasFollowTheSchedule) {
    const FadeCase &c = GetParam();
    SetGrid(c.columns, c.rows, c.direction);
    ASSERT_EQ(Setup(c.length), 0);
    ReadSetTextures();
    RenderAt(c.t);
    const auto turned = PerTile(spy_.calls("ks3dSet3DSubModelRot"));
    ASSERT_EQ(turned.size(), c.angles.size());
    const bool aboutX = c.direction >= 2;
    for (std::size_t i = 0; i < c.angles.size(); ++i) {
        const SpyCall &r = turned.at(int(i + 1));
        EXPECT_FLOAT_EQ(float(aboutX ? r.args[3] : r.args[4]), c.angles[i]) << "tile " << i + 1;
        EXPECT_EQ(float(aboutX ? r.args[4] : r.args[3]), 0.0f) << "tile " << i + 1;
    }
    if (std::isnan(c.alphaP))
        EXPECT_TRUE(std::isnan(AlphaOf(first_)));
    else
        EXPECT_FLOAT_EQ(AlphaOf(first_), c.alphaP);
    if (c.columns * c.rows == 1) {
        EXPECT_EQ(second_, 0) << "a single tile shows texture P";
    } else if (std::isnan(c.alphaQ)) {
        EXPECT_TRUE(std::isnan(AlphaOf(second_)));
    } else {
        EXPECT_FLOAT_EQ(AlphaOf(second_), c.alphaQ);
    }
    session_->cleanup(*op_);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, Tiles3Schedule,
    ::testing::Values(
        // 2 x 2, direction 1, L = 10: half = rest = 5, 18 degrees and 0.2 of
        // alpha a position; P = tiles 1 and 4, Q = 2 and 3.
        FadeCase{2, 2, 1, 10, 0, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 1.0f},
        FadeCase{2, 2, 1, 10, 2, {36.0f, 0.0f, 0.0f, 36.0f}, 0.6f, 1.0f},
        FadeCase{2, 2, 1, 10, 5, {90.0f, 0.0f, 0.0f, 90.0f}, 0.0f, 1.0f},
        FadeCase{2, 2, 1, 10, 7, {90.0f, 36.0f, 36.0f, 90.0f}, 0.0f, 0.6f},
        FadeCase{2, 2, 1, 10, 9, {90.0f, 90.0f, 90.0f, 90.0f}, 0.0f, 0.0f},
        // L = 7: half 3, rest 4; the second half turns 90 / 4 a position.
        FadeCase{2, 2, 1, 7, 1, {30.0f, 0.0f, 0.0f, 30.0f}, 1.0f - 1.0f / 3.0f, 1.0f},
        FadeCase{2, 2, 1, 7, 4, {90.0f, 22.5f, 22.5f, 90.0f}, 0.0f, 0.75f},
        // 1 x 1, direction 1, L = 100: 45 degrees and half faded at 50.
        FadeCase{1, 1, 1, 100, 50, {45.0f}, 0.5f, NAN},
        // Direction 2 turns about x through negative angles, 0 about y.
        FadeCase{2, 2, 2, 10, 2, {-36.0f, 0.0f, 0.0f, -36.0f}, 0.6f, 1.0f},
        FadeCase{2, 2, 0, 10, 7, {90.0f, -36.0f, -36.0f, 90.0f}, 0.0f, 0.6f},
        // 3 x 2: P = 1, 3, 5.
        FadeCase{3, 2, 3, 10, 1, {18.0f, 0.0f, 18.0f, 0.0f, 18.0f, 0.0f}, 0.8f, 1.0f}),
    [](const auto &info) {
        const FadeCase &c = info.param;
        return std::to_string(c.columns) + "x" + std::to_string(c.rows) + "_direction" +
               std::to_string(c.direction) + "_L" + std::to_string(c.length) + "_t" +
               std::to_string(c.t);
    });

// Textures P and Q take their global alpha as a whole and start opaque; the
// background has no flags; P and Q each cover their checkerboard set.
TEST_F(Tiles3Test, TwoFadingTexturesCoverTheCheckerboardSets) {
    SetGrid(4, 3, 0);
    ASSERT_EQ(Setup(10), 0);
    const auto added = spy_.calls("ks3dAddTexture");
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].args[4], 0.0);
    EXPECT_EQ(added[1].args[4], 4.0);
    EXPECT_EQ(added[2].args[4], 4.0);
    ReadSetTextures();
    ASSERT_NE(first_, 0);
    ASSERT_NE(second_, 0);
    EXPECT_NE(first_, second_);
    EXPECT_EQ(AlphaOf(first_), 1.0f);
    EXPECT_EQ(AlphaOf(second_), 1.0f);
    const auto textures = spy_.calls("ks3dSet3DModelTexture");
    ASSERT_EQ(textures.size(), 24u); // both groups of 12 tiles
    for (const SpyCall &c : textures) {
        const int n = int(c.args[2]) - 1;
        const bool p = (n / 4 + n % 4) % 2 == 0;
        EXPECT_EQ(int(c.args[3]), p ? first_ : second_) << "tile " << n + 1;
    }
    session_->cleanup(*op_);
}

TEST_F(Tiles3Test, ShowsTheOutgoingSceneFirstAndOnlyTheIncomingLast) {
    SetGrid(5, 5, 1);
    ASSERT_EQ(Setup(20), 0);
    vlmhost::ImagePtr first = session_->render(*op_, 0);
    vlmhost::ImagePtr last = session_->render(*op_, 19);
    ASSERT_TRUE(first);
    ASSERT_TRUE(last);
    EXPECT_GT(tiletest::Share(*first, true), 0.99);
    EXPECT_GT(tiletest::Share(*last, false), 0.999);
    EXPECT_EQ(tiletest::Share(*last, true), 0.0);
    session_->cleanup(*op_);
}

TEST_F(Tiles3Test, ASettingsDialogPreviewsAndClosesWithoutChangingAnything) {
    SetGrid(3, 3, 0);
    Place(40);
    // New settings take the light defaults at their first message (the
    // direction choice's): from then on the dialog changes nothing.
    ASSERT_EQ(session_->gadget(*op_, 2, 40), 0);
    const std::vector<uint8_t> before(op_->settings(), op_->settings() + op_->settingsSize());
    spy_.clear();
    EXPECT_EQ(OpenAndCloseDialog(40), 0);
    EXPECT_FALSE(spy_.calls("ks3dRenderFrame").empty()); // the preview was drawn
    EXPECT_EQ(spy_.calls("ks3dInit").size(), spy_.calls("ks3dExit").size());
    EXPECT_EQ(std::vector<uint8_t>(op_->settings(), op_->settings() + op_->settingsSize()), before);
}

TEST_F(Tiles3Test, FailuresAreLoggedAndEndTheRenderContext) {
    SetGrid(2, 2, 0);
    for (const char *call :
         {"ks3dAddTexture", "ks3dSetBackground", "ks3dAdd3DModelVideoRectangleTiles"}) {
        const int before = optest::ErrorsFrom("src\\vlmtiles3");
        spy_.fail(call, 1);
        EXPECT_EQ(Setup(10), -1) << call;
        EXPECT_EQ(optest::ErrorsFrom("src\\vlmtiles3"), before + 1) << call;
        EXPECT_EQ(spy_.calls("ks3dExit").size(), 1u) << call;
        spy_.fail("", 0);
    }
    ASSERT_EQ(Setup(10), 0);
    spy_.fail("ks3dUpdateTexture", 1);
    int32_t result = 0;
    EXPECT_FALSE(session_->render(*op_, 2, &result));
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(session_->render(*op_, 3));
    session_->cleanup(*op_);
}

} // namespace
