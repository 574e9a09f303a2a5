// VLMTiles1 through the spy renderer: the flip schedule, the checkerboard
// sets, the light fades, and the pictures it hands back.
#include "optest.h"

#include <vlmhost/hostgfx.h>

#include <cmath>

namespace {

using optest::OperatorTest;

// These tests run the effect against a spy renderer and read the calls it recorded, so angles,
// colours and flags are checked as numbers; a few look at the returned pictures instead. Grid,
// direction and light are written first, then setup builds the model from them, then single
// positions are rendered, and cleanup ends the run. The spy's log is shared by all steps, so it is
// cleared just before the step under test.
struct Turn {
    float x, y;
};

// The last rotation the effect gave each tile at one position.
std::map<int, Turn> TileRotations(const std::vector<SpyCall> &calls) {
    std::map<int, Turn> out;
    for (const SpyCall &c : calls)
        out[int(c.args[2])] = Turn{float(c.args[3]), float(c.args[4])};
    return out;
}

class Tiles1Test : public OperatorTest {
  protected:
    // Runs setup, renders position t and returns the tiles' rotations.
    std::map<int, Turn> RenderAt(uint32_t t) {
        int32_t result = 0;
        // Leaves only this position's calls in the log; rotations from setup or an earlier
        // position would mix in otherwise.
        spy_.clear();
        vlmhost::ImagePtr field = session_->render(*op_, t, &result);
        EXPECT_TRUE(field) << "render of position " << t << " gave " << result;
        return TileRotations(spy_.calls("ks3dSet3DSubModelRot"));
    }
    // The settings and the direction go in before setup, which reads them to build the tiles.
    void Start(uint32_t columns, uint32_t rows, int direction, uint32_t length) {
        Place(length);
        Field<uint32_t>("columns") = columns;
        Field<uint32_t>("rows") = rows;
        SetDirection(direction);
        ASSERT_EQ(session_->setup(*op_, length), 0);
    }
};

// A tile turns through 180 degrees in half the length, so 2 x 2 at L = 10 moves 36 degrees a
// position. With direction 0, position 4 gives 4 * -36 = -144 for the first set. At position 5
// that set rests at 180 and the second starts from -360, a full turn that looks like 0. The last
// position, 9, snaps to 180 instead of reaching -360 - 4 * 36 = -504, so every tile ends flat.
struct ScheduleCase {
    uint32_t columns, rows;
    int direction;
    uint32_t length, t;
    bool aboutX;
    std::vector<float> angles; // per tile, from tile 1
};

class Tiles1Schedule : public Tiles1Test, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(Tiles1Schedule, TurnsEveryTileAsScheduled) {
    const ScheduleCase &c = GetParam();
    Start(c.columns, c.rows, c.direction, c.length);
    const auto rotations = RenderAt(c.t);
    ASSERT_EQ(rotations.size(), c.angles.size());
    for (std::size_t i = 0; i < c.angles.size(); ++i) {
        const Turn &turn = rotations.at(int(i + 1));
        const float turned = c.aboutX ? turn.x : turn.y;
        const float other = c.aboutX ? turn.y : turn.x;
        EXPECT_FLOAT_EQ(turned, c.angles[i]) << "tile " << i + 1;
        // The other axis has to be exactly zero, since any part of a turn there would tilt the
        // tile.
        EXPECT_EQ(other, 0.0f) << "tile " << i + 1;
    }
    session_->cleanup(*op_);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, Tiles1Schedule,
    ::testing::Values(
        // 1 x 1, direction 1, L = 100: 1.8 degrees a position, no snap.
        ScheduleCase{1, 1, 1, 100, 0, false, {0.0f}},
        ScheduleCase{1, 1, 1, 100, 50, false, {90.0f}},
        ScheduleCase{1, 1, 1, 100, 99, false, {99 * 1.8f}},
        // 2 x 2, direction 0, L = 10: half 5, step -36; P = 1, 4, Q = 2, 3.
        ScheduleCase{2, 2, 0, 10, 4, false, {-144.0f, 0.0f, 0.0f, -144.0f}},
        ScheduleCase{2, 2, 0, 10, 5, false, {180.0f, -360.0f, -360.0f, 180.0f}},
        ScheduleCase{2, 2, 0, 10, 9, false, {180.0f, 180.0f, 180.0f, 180.0f}},
        // 3 x 2: P = 1, 3, 5; Q = 2, 4, 6.
        ScheduleCase{3, 2, 1, 10, 1, false, {36.0f, 0.0f, 36.0f, 0.0f, 36.0f, 0.0f}},
        // Odd L = 7: half 3, step 60; positions 3 on are the second half.
        ScheduleCase{2, 2, 1, 7, 2, false, {120.0f, 0.0f, 0.0f, 120.0f}},
        ScheduleCase{2, 2, 1, 7, 3, false, {180.0f, 360.0f, 360.0f, 180.0f}},
        ScheduleCase{2, 2, 1, 7, 5, false, {180.0f, 480.0f, 480.0f, 180.0f}},
        // Directions 2 and 3 turn about x.
        ScheduleCase{2, 2, 2, 10, 4, true, {-144.0f, 0.0f, 0.0f, -144.0f}},
        ScheduleCase{2, 2, 3, 10, 4, true, {144.0f, 0.0f, 0.0f, 144.0f}}),
    [](const auto &info) {
        // The name holds every value that tells two cases apart, because Google Test needs unique
        // names. The fifth case becomes 2x2_direction0_L10_t5.
        const ScheduleCase &c = info.param;
        return std::to_string(c.columns) + "x" + std::to_string(c.rows) + "_direction" +
               std::to_string(c.direction) + "_L" + std::to_string(c.length) + "_t" +
               std::to_string(c.t);
    });

// The model is built in setup, so nothing is rendered here. Directions 0 and 1 turn about y and
// ask for flip type 2; directions 2 and 3 turn about x and ask for type 1.
TEST_F(Tiles1Test, FlipTypeFollowsTheTurningAxis) {
    for (int direction = 0; direction < 4; ++direction) {
        Place(10);
        Field<uint32_t>("columns") = 2;
        Field<uint32_t>("rows") = 2;
        SetDirection(direction);
        spy_.clear();
        ASSERT_EQ(session_->setup(*op_, 10), 0);
        const auto built = spy_.calls("ks3dAdd3DModelVideoRectangleTiles");
        ASSERT_EQ(built.size(), 1u);
        EXPECT_EQ(built[0].args[3], direction < 2 ? 2.0 : 1.0) << "direction " << direction;
        session_->cleanup(*op_);
    }
}

// No grid is set here. Setup writes the 5 x 5 default back into the record, so the settings and
// the model that was built agree.
TEST_F(Tiles1Test, NewSettingsGetAFiveByFiveGrid) {
    Place(10);
    SetDirection(0);
    spy_.clear();
    ASSERT_EQ(session_->setup(*op_, 10), 0);
    EXPECT_EQ(Field<uint32_t>("columns"), 5u);
    EXPECT_EQ(Field<uint32_t>("rows"), 5u);
    const auto built = spy_.calls("ks3dAdd3DModelVideoRectangleTiles");
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].args[1], 5.0);
    EXPECT_EQ(built[0].args[2], 5.0);
    EXPECT_EQ(spy_.calls("ks3dSet3DModelTexture").size(), 50u); // front and back of 25
    session_->cleanup(*op_);
}

// In the first half exactly the tiles with row + column even turn.
TEST_F(Tiles1Test, CheckerboardSetsForOddAndEvenColumnCounts) {
    // An even column count is the harder case, because the tile number alone does not give the
    // set: in 2 x 2 the first set is tiles 1 and 4, in 3 x 2 it is 1, 3 and 5. Single rows and
    // columns are covered too.
    const std::pair<uint32_t, uint32_t> grids[] = {{2, 2}, {3, 2}, {4, 3}, {5, 5},
                                                   {6, 4}, {1, 4}, {7, 1}, {10, 10}};
    for (auto [columns, rows] : grids) {
        Start(columns, rows, 1, 10);
        const auto rotations = RenderAt(1);
        ASSERT_EQ(rotations.size(), std::size_t(columns * rows));
        for (uint32_t row = 0; row < rows; ++row)
            for (uint32_t column = 0; column < columns; ++column) {
                // Tiles are numbered row by row from 1. In a 4 x 3 grid, row 1 and column 2 give 1
                // * 4 + 2 + 1 = 7.
                const int n = int(row * columns + column + 1);
                const float expected = (row + column) % 2 == 0 ? 36.0f : 0.0f;
                EXPECT_FLOAT_EQ(rotations.at(n).y, expected)
                    << columns << " x " << rows << " tile " << n;
            }
        session_->cleanup(*op_);
    }
}

// Packed red of the last colour the renderer got at each position.
class Tiles1Lights : public Tiles1Test {
  protected:
    std::vector<int> RedOf(const char *call, int colourArg,
                           const std::vector<uint32_t> &positions) {
        std::vector<int> out;
        for (uint32_t t : positions) {
            RenderAt(t);
            const auto calls = spy_.calls(call);
            EXPECT_FALSE(calls.empty()) << call << " at " << t;
            // Red is the top byte of the packed colour. The spy's double is turned into an
            // unsigned value before the shift. A missing call adds -1, which no colour can give,
            // and keeps the list in step with the positions.
            out.push_back(calls.empty() ? -1 : int(uint32_t(calls.back().args[colourArg]) >> 24));
        }
        return out;
    }
    // Fades of 10 fit the length of 100 used here, so they are not clamped. Ambient, specular and
    // diffuse get different greys, so a mix-up between them would show.
    void LightUp(uint32_t length) {
        Place(length);
        Field<uint32_t>("columns") = 2;
        Field<uint32_t>("rows") = 2;
        SetDirection(0);
        Field<int32_t>("lightMode") = 1;
        Field<int32_t>("fadeIn") = 10;
        Field<int32_t>("fadeOut") = 10;
        for (int c = 0; c < 3; ++c) {
            Field<uint8_t>("lightAmbient", c) = 160;
            Field<uint8_t>("materialSpecular", c) = 127;
            Field<uint8_t>("lightDiffuse", c) = 200;
        }
        ASSERT_EQ(session_->setup(*op_, length), 0);
    }
};

// Ambient starts at white, where the video shows unchanged, and falls to 160 over ten positions:
// at 1 it is 255 - 95 * 1 / 10 = 245.5, stored as 245. The fade-out counts the positions left: at
// 90 there are ten, so it is still 160, and at 99 there is one, giving 245 again.
TEST_F(Tiles1Lights, AmbientFadesInAndOut) {
    LightUp(100);
    EXPECT_EQ(RedOf("ks3dSetLightAmbientColor", 1, {0, 1, 9, 10, 50, 90, 99}),
              (std::vector<int>{255, 245, 169, 160, 160, 160, 245}));
    session_->cleanup(*op_);
}

// These two rise from 0 while ambient falls. At position 5 specular is 127 * 5 / 10 = 63.5, stored
// as 63. Diffuse at 95 has five positions left and is back to 200 * 5 / 10 = 100.
TEST_F(Tiles1Lights, MaterialAndDiffuseFadeFromBlack) {
    LightUp(100);
    EXPECT_EQ(RedOf("ks3dSet3DModelMaterialSpecularColor", 2, {0, 5, 10}),
              (std::vector<int>{0, 63, 127}));
    EXPECT_EQ(RedOf("ks3dSetLightDiffuseColor", 1, {0, 5, 50, 95}),
              (std::vector<int>{0, 100, 200, 100}));
    RenderAt(50);
    const auto specular = spy_.calls("ks3dSetLightSpecularColor");
    ASSERT_EQ(specular.size(), 1u);
    EXPECT_EQ(uint32_t(specular[0].args[1]), 0xFFFFFFFFu); // the light's own stays white
    EXPECT_TRUE(spy_.calls("ks3dSetBackgroundMaterialSpecularColor").empty()); // not lit
    session_->cleanup(*op_);
}

TEST_F(Tiles1Lights, LightOffLeavesTheLibraryDefault) {
    Place(10);
    SetDirection(0);
    Field<int32_t>("lightMode") = 0;
    spy_.clear();
    ASSERT_EQ(session_->setup(*op_, 10), 0);
    RenderAt(3);
    EXPECT_TRUE(spy_.calls("ks3dSetLightAmbientColor").empty());
    EXPECT_TRUE(spy_.calls("ks3dSetLightPos").empty());
    session_->cleanup(*op_);
}

// The request for shadows is an argument of ks3dInit, so light mode 2 must be known when setup
// creates the context and cannot be added at render time.
TEST_F(Tiles1Lights, ShadowsAskForAShadowContext) {
    Place(10);
    SetDirection(0);
    Field<int32_t>("lightMode") = 2;
    spy_.clear();
    ASSERT_EQ(session_->setup(*op_, 10), 0);
    const auto init = spy_.calls("ks3dInit");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].args[0], double(session_->fieldWidth()));
    EXPECT_EQ(init[0].args[1], double(session_->fieldHeight()));
    EXPECT_EQ(init[0].args[3], 1.0);
    session_->cleanup(*op_);
}

// ---------------------------------------------------------------- pictures

using vlmtest::Share;

TEST_F(Tiles1Test, ShowsTheOutgoingSceneFirstAndTheIncomingLast) {
    // At position 0 all tiles lie at 0 degrees and show their fronts. At 19, the last of 20, they
    // have come to rest at 180 and show their backs. Stopping short of the end would leave the
    // second set edge-on or tilted.
    Start(5, 5, 0, 20);
    vlmhost::ImagePtr first = session_->render(*op_, 0);
    vlmhost::ImagePtr last = session_->render(*op_, 19);
    ASSERT_TRUE(first);
    ASSERT_TRUE(last);
    EXPECT_EQ(first->width, session_->fieldWidth());
    EXPECT_EQ(first->height, session_->fieldHeight());
    // The second argument picks the clip: true for the outgoing colour, false for the incoming
    // one. The limit of 0.99 leaves room for a few blended pixels at tile edges.
    EXPECT_GT(Share(*first, true), 0.99);
    EXPECT_GT(Share(*last, false), 0.99);
    session_->cleanup(*op_);
}

// Flag bit 0: aspect 2000 for the render context (else twice the field's)
// and input 0's field words on the output (else the renderer's own).
TEST_F(Tiles1Test, FlagBitZeroSetsTheAspectAndFieldWords) {
    Place(10);
    SetDirection(0);
    for (uint32_t flags : {0u, 1u}) {
        spy_.clear();
        ASSERT_EQ(session_->setup(*op_, 10, flags), 0);
        const auto init = spy_.calls("ks3dInit");
        ASSERT_EQ(init.size(), 1u);
        // Taken at position 3, the same as the render below, because the field words are compared
        // between the two.
        vlmhost::ImagePtr source = session_->sourceField(*op_, 0, 3);
        ASSERT_TRUE(source);
        EXPECT_EQ(init[0].args[2], flags ? 2000.0 : 2.0 * source->aspect) << "flags " << flags;
        vlmhost::ImagePtr out = session_->render(*op_, 3);
        ASSERT_TRUE(out);
        // Checked in both directions: with the flag the eight bytes must match the source, and
        // without it they must differ, so a copy made regardless of the flag would fail too.
        EXPECT_EQ(std::memcmp(out->fieldInfo, source->fieldInfo, 8) == 0, flags == 1)
            << "flags " << flags << ": out " << out->fieldInfo[0] << " " << out->fieldInfo[2]
            << ", source " << source->fieldInfo[0] << " " << source->fieldInfo[2];
        session_->cleanup(*op_);
    }
}

TEST_F(Tiles1Test, NoPictureFromTheRendererFailsThePosition) {
    Start(2, 2, 0, 10);
    const int before = optest::ErrorsFrom("src\\vlmtiles1");
    // Makes one call fail. The position then returns no picture, a result of -1 and one logged
    // error, but the run stays open: position 3 renders without a new setup.
    spy_.fail("ks3dGetRenderFrame", 1);
    int32_t result = 0;
    EXPECT_FALSE(session_->render(*op_, 2, &result));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(optest::ErrorsFrom("src\\vlmtiles1"), before + 1);
    EXPECT_TRUE(session_->render(*op_, 3)); // the next position is whole again
    session_->cleanup(*op_);
}

} // namespace
