// VLMGlobe through the host session and the spy renderer: the globe's
// rotation and depth per position, setup failures, a rendered picture and
// the scripted position dialog with its archives.
#include "../common/effecttest.h"

#include <vlmhost/guiscript.h>
#include <vlmhost/hostgfx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using vlmtest::Spy;

constexpr const char *kSource = "src\\vlmglobe";

class GlobeTest : public vlmtest::EffectSessionTest {
  protected:
    void SetUp() override {
        setenv("KVHOME", VLM_KVHOME, 1);
        guiScriptReset();
        ASSERT_NO_FATAL_FAILURE(OpenSession("VLMGlobe"));
        ASSERT_TRUE(op_->isLongFX());
        ASSERT_NO_FATAL_FAILURE(AppendScenes({"pattern:color=FF0000,frames=200"}, 200));
        ASSERT_TRUE(spy_.ok());
        spy_.clear();
        session_->resetKeepRendersCount();
    }
    void TearDown() override {
        EffectSessionTest::TearDown();
        setenv("KVHOME", VLM_KVHOME, 1);
    }
    // The effect over the scene, as long as `length` fields.
    void Place(uint32_t length) {
        std::string error;
        ASSERT_TRUE(session_->setLongFX(0, *op_, 0, int((length + 1) / 2), &error)) << error;
    }
};

// ---------------------------------------------------------------- motion

struct Position {
    uint32_t zoom, tilt, turn;
    float hold;
};

struct MotionCase {
    const char *name;
    bool fresh; // new (all-zero) settings: the effect's defaults
    Position start, end;
    uint32_t tiltDirection, turnDirection;
    uint32_t length, t;
    float tilt, turn, depth; // what the globe is given at t
};

void PrintTo(const MotionCase &c, std::ostream *os) {
    *os << c.name;
}

class GlobeMotion : public GlobeTest, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(GlobeMotion, GlobeGetsItsRotationAndDepth) {
    const MotionCase &c = GetParam();
    if (!c.fresh) {
        Field<uint32_t>("startZoom") = c.start.zoom;
        Field<uint32_t>("startTilt") = c.start.tilt;
        Field<uint32_t>("startTurn") = c.start.turn;
        Field<float>("startHoldPercent") = c.start.hold;
        Field<uint32_t>("endZoom") = c.end.zoom;
        Field<uint32_t>("endTilt") = c.end.tilt;
        Field<uint32_t>("endTurn") = c.end.turn;
        Field<float>("endHoldPercent") = c.end.hold;
        Field<uint32_t>("tiltDirection") = c.tiltDirection;
        Field<uint32_t>("turnDirection") = c.turnDirection;
    }
    Place(c.length);
    // Flag bit 0: the small map, which is quicker to read.
    ASSERT_EQ(session_->setup(*op_, c.length, 1), 0);
    spy_.clear();
    int32_t result = 0;
    ASSERT_TRUE(session_->render(*op_, c.t, &result)) << result;
    const auto rotations = spy_.calls("ks3dSet3DModelLocalRot");
    const auto positions = spy_.calls("ks3dSet3DModelPos");
    // The globe first, then any close-up patch over it with the same pose.
    ASSERT_GE(rotations.size(), 1u);
    ASSERT_EQ(positions.size(), rotations.size());
    for (size_t i = 1; i < rotations.size(); ++i)
        for (int a : {2, 3, 4}) {
            EXPECT_EQ(rotations[i].args[a], rotations[0].args[a]);
            EXPECT_EQ(positions[i].args[a], positions[0].args[a]);
        }
    EXPECT_NEAR(rotations[0].args[2], c.tilt, 2e-4);
    EXPECT_NEAR(rotations[0].args[3], c.turn, 2e-4);
    EXPECT_NEAR(positions[0].args[4], c.depth, 2e-5);
    for (double v : {rotations[0].args[2], rotations[0].args[3], positions[0].args[4]})
        EXPECT_TRUE(std::isfinite(v));
    session_->cleanup(*op_);
}

constexpr Position kNear{0, 0, 0, 0.0f};
// zoomStep of the defaults at L = 300: (-1.3 - -4.532) / (260 x 261 / 2).
constexpr float kDefaultZoomStep = 3.232f / 33930.0f;

INSTANTIATE_TEST_SUITE_P(
    Plans, GlobeMotion,
    ::testing::Values(
        // New settings, L = 300: S = 20, E = 20, T = 260.
        MotionCase{"defaults_t0", true, {}, {}, 0, 0, 300, 0, 0.0f, 152.0f, -4.532f},
        MotionCase{"defaults_t19", true, {}, {}, 0, 0, 300, 19, 0.0f, 152.0f, -4.532f},
        MotionCase{"defaults_t20", true, {}, {}, 0, 0, 300, 20, 0.0f, 152.0f, -4.532f},
        MotionCase{"defaults_t150", true, {}, {}, 0, 0, 300, 150, 25.5f, 115.5f, -2.11110f},
        MotionCase{"defaults_t279",
                   true,
                   {},
                   {},
                   0,
                   0,
                   300,
                   279,
                   259 * 51.0f / 260,
                   152.0f - 259 * 73.0f / 260,
                   -1.3f - kDefaultZoomStep},
        MotionCase{"defaults_t280", true, {}, {}, 0, 0, 300, 280, 51.0f, 79.0f, -1.3f},
        MotionCase{"defaults_t299", true, {}, {}, 0, 0, 300, 299, 51.0f, 79.0f, -1.3f},
        // L = 2: no holds, T = 2.
        MotionCase{"length2_t1", true, {}, {}, 0, 0, 2, 1, 25.5f, 115.5f, -1.3f - 3.232f / 3},
        // Directions, L = 100 without holds, halfway.
        MotionCase{"tilt0to180_shorter",
                   false,
                   {0, 0, 0, 0},
                   {0, 180, 0, 0},
                   0,
                   0,
                   100,
                   50,
                   -90.0f,
                   0.0f,
                   -1.3f},
        MotionCase{"tilt180to0_shorter",
                   false,
                   {0, 180, 0, 0},
                   {0, 0, 0, 0},
                   0,
                   0,
                   100,
                   50,
                   270.0f,
                   0.0f,
                   -1.3f},
        MotionCase{"tilt0to51_longer",
                   false,
                   {0, 0, 0, 0},
                   {0, 51, 0, 0},
                   1,
                   0,
                   100,
                   50,
                   -154.5f,
                   0.0f,
                   -1.3f},
        MotionCase{"tiltEqual_forward",
                   false,
                   {0, 30, 0, 0},
                   {0, 30, 0, 0},
                   3,
                   0,
                   100,
                   50,
                   210.0f,
                   0.0f,
                   -1.3f},
        MotionCase{"tiltEqual_backward",
                   false,
                   {0, 30, 0, 0},
                   {0, 30, 0, 0},
                   2,
                   0,
                   100,
                   50,
                   30.0f,
                   0.0f,
                   -1.3f},
        MotionCase{"tiltAbove3_forward",
                   false,
                   {0, 100, 0, 0},
                   {0, 40, 0, 0},
                   9,
                   0,
                   100,
                   50,
                   250.0f,
                   0.0f,
                   -1.3f},
        MotionCase{"turnEqual_forward",
                   false,
                   {0, 0, 30, 0},
                   {0, 0, 30, 0},
                   0,
                   2,
                   100,
                   50,
                   0.0f,
                   210.0f,
                   -1.3f},
        MotionCase{"turnEqual_backward",
                   false,
                   {0, 0, 30, 0},
                   {0, 0, 30, 0},
                   0,
                   3,
                   100,
                   50,
                   0.0f,
                   30.0f,
                   -1.3f},
        MotionCase{"turnAbove3_forward",
                   false,
                   {0, 0, 100, 0},
                   {0, 0, 40, 0},
                   0,
                   7,
                   100,
                   50,
                   0.0f,
                   250.0f,
                   -1.3f},
        // Moving away starts slowly: zoomStep = -20.2 / 55, z = -1.3 + 15 zoomStep.
        MotionCase{"zoomAway_t5",
                   false,
                   kNear,
                   {100, 0, 0, 0},
                   0,
                   0,
                   10,
                   5,
                   0.0f,
                   0.0f,
                   -1.3f - 15 * 20.2f / 55},
        // Both holds take the whole effect (T = 0): start, then end, no NaN.
        MotionCase{"holdsOnly_t2",
                   false,
                   {10, 5, 6, 150.0f},
                   {20, 7, 8, 150.0f},
                   0,
                   0,
                   6,
                   2,
                   5.0f,
                   6.0f,
                   -(10 * 0.202f + 1.3f)},
        MotionCase{"holdsOnly_t3",
                   false,
                   {10, 5, 6, 150.0f},
                   {20, 7, 8, 150.0f},
                   0,
                   0,
                   6,
                   3,
                   7.0f,
                   8.0f,
                   -(20 * 0.202f + 1.3f)},
        // Angles above 359 become 0 before setup.
        MotionCase{"tilt400_isZero",
                   false,
                   {0, 400, 0, 100.0f},
                   {0, 0, 0, 0},
                   0,
                   0,
                   30,
                   0,
                   0.0f,
                   0.0f,
                   -1.3f}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(GlobeTest, NewSettingsGetTheDefaultsAndTheLightOn) {
    Place(300);
    ASSERT_EQ(session_->setup(*op_, 300, 1), 0);
    EXPECT_EQ(Field<uint32_t>("startZoom"), 16u);
    EXPECT_EQ(Field<uint32_t>("startTurn"), 152u);
    EXPECT_FLOAT_EQ(Field<float>("endHoldPercent"), 20.0f);
    EXPECT_EQ(Field<int32_t>("lightMode"), 1);
    EXPECT_FLOAT_EQ(Field<float>("lightPosition", 1), 6.3f);
    EXPECT_EQ(Field<uint8_t>("lightAmbient", 0), 0xA0);
    session_->cleanup(*op_);
    // A set light group keeps its values while the positions get theirs.
    std::memset(op_->settings(), 0, 48);
    Field<int32_t>("lightMode") = 0;
    Field<int32_t>("shininess") = 7;
    ASSERT_EQ(session_->setup(*op_, 300, 1), 0);
    EXPECT_EQ(Field<uint32_t>("endTilt"), 51u);
    EXPECT_EQ(Field<int32_t>("lightMode"), 0);
    EXPECT_EQ(Field<int32_t>("shininess"), 7);
    session_->cleanup(*op_);
}

// ---------------------------------------------------------------- failures

struct SetupFailure {
    const char *name;
    const char *kvhome; // null: unset; "long": longer than the path buffer
};

void PrintTo(const SetupFailure &c, std::ostream *os) {
    *os << c.name;
}

class GlobeSetupFailure : public GlobeTest, public ::testing::WithParamInterface<SetupFailure> {};

TEST_P(GlobeSetupFailure, FailsCleanlyAndLogs) {
    const SetupFailure &c = GetParam();
    const std::string empty = (fs::path(VLM_GLOBE_OUT) / (std::string("empty_") + c.name)).string();
    fs::create_directories(empty);
    if (!c.kvhome)
        unsetenv("KVHOME");
    else if (std::strcmp(c.kvhome, "long") == 0)
        setenv("KVHOME", ("/" + std::string(2100, 'k')).c_str(), 1);
    else
        setenv("KVHOME", empty.c_str(), 1);
    Place(50);
    spy_.clear();
    EXPECT_EQ(session_->setup(*op_, 50), -1);
    EXPECT_GE(vlmtest::ErrorsFrom(kSource), 1);
    EXPECT_TRUE(spy_.calls("ks3dInit").empty()) << "the map is read before the instance is made";
    int32_t result = 0;
    EXPECT_FALSE(session_->render(*op_, 0, &result));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(session_->cleanup(*op_), 0);
    // With the maps back the effect runs.
    setenv("KVHOME", VLM_KVHOME, 1);
    EXPECT_EQ(session_->setup(*op_, 50, 1), 0);
    EXPECT_TRUE(session_->render(*op_, 3));
    session_->cleanup(*op_);
}

INSTANTIATE_TEST_SUITE_P(Homes, GlobeSetupFailure,
                         ::testing::Values(SetupFailure{"unset", nullptr},
                                           SetupFailure{"noMaps", "empty"},
                                           SetupFailure{"pathTooLong", "long"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(GlobeTest, SphereFailureEndsTheInstance) {
    Place(50);
    spy_.clear();
    spy_.fail("ks3dAdd3DModelSphere", 1);
    EXPECT_EQ(session_->setup(*op_, 50, 1), -1);
    EXPECT_EQ(spy_.calls("ks3dInit").size(), 1u);
    EXPECT_EQ(spy_.calls("ks3dExit").size(), 1u);
    EXPECT_GE(vlmtest::ErrorsFrom(kSource), 1);
}

TEST_F(GlobeTest, SourceUpdateFailureKeepsTheFieldUntilCleanup) {
    Place(50);
    ASSERT_EQ(session_->setup(*op_, 50, 1), 0);
    spy_.fail("ks3dUpdateTexture", 1);
    int32_t result = 0;
    EXPECT_FALSE(session_->render(*op_, 4, &result));
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(session_->render(*op_, 5)); // the next position is whole again
    EXPECT_EQ(session_->cleanup(*op_), 0);
}

// ---------------------------------------------------------------- picture

bool IsRed(uint32_t yuva) {
    const uint32_t rgb = hgYUV2RGB(yuva);
    return (rgb >> 24) > 150 && ((rgb >> 16) & 0xFF) < 60 && ((rgb >> 8) & 0xFF) < 60;
}

// New settings on a red clip: the globe (start position, zoom 16) covers
// the middle of the field and the clip shows at the corners.
TEST_F(GlobeTest, GlobeCoversTheMiddleAndTheClipShowsAtTheCorners) {
    Place(100);
    ASSERT_EQ(session_->setup(*op_, 100), 0);
    vlmhost::ImagePtr field = session_->render(*op_, 0);
    ASSERT_TRUE(field);
    ASSERT_EQ(field->width, session_->fieldWidth());
    ASSERT_EQ(field->height, session_->fieldHeight());
    EXPECT_TRUE(vlmtest::WritePng(*field, std::string(VLM_GLOBE_OUT) + "/globe_t0.png"));
    const auto *px = reinterpret_cast<const uint32_t *>(field->planes[0]);
    const int stride = field->bytesPerRow / 4;
    const int w = field->width, h = field->height;
    auto at = [&](int x, int y) { return px[y * stride + x]; };
    for (auto [x, y] : {std::pair{4, 4}, {w - 5, 4}, {4, h - 5}, {w - 5, h - 5}})
        EXPECT_TRUE(IsRed(at(x, y))) << "corner " << x << ", " << y;
    int red = 0, all = 0;
    for (int y = h / 2 - h / 8; y < h / 2 + h / 8; ++y)
        for (int x = w / 2 - w / 10; x < w / 2 + w / 10; ++x) {
            red += IsRed(at(x, y));
            ++all;
        }
    EXPECT_EQ(red, 0) << "of " << all << " pixels in the middle";
    // The end position (zoom 0) fills the field with the globe.
    vlmhost::ImagePtr last = session_->render(*op_, 99);
    ASSERT_TRUE(last);
    EXPECT_TRUE(vlmtest::WritePng(*last, std::string(VLM_GLOBE_OUT) + "/globe_t99.png"));
    const auto *lp = reinterpret_cast<const uint32_t *>(last->planes[0]);
    EXPECT_FALSE(IsRed(lp[(h / 2) * stride + 4]));
    session_->cleanup(*op_);
}

// ---------------------------------------------------------------- dialogs

class GlobeDialogTest : public GlobeTest {
  protected:
    void SetUp() override {
        GlobeTest::SetUp();
        if (HasFatalFailure())
            return;
        // A home of its own with the build's maps, so archives start empty
        // (one per test: CTest runs them side by side).
        home_ = fs::path(VLM_GLOBE_OUT) /
                (std::string("home_") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_ / "programs/voluma");
        fs::create_directory_symlink(fs::path(VLM_KVHOME) / "programs/voluma/globeimages",
                                     home_ / "programs/voluma/globeimages");
        setenv("KVHOME", home_.c_str(), 1);
        Place(kLength);
    }
    std::vector<uint8_t> Archive(const char *name) const {
        std::ifstream in(home_ / "programs/voluma/globearchives" / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static constexpr uint32_t kLength = 300; // the hold slider counts 0 .. 50 frames
    fs::path home_;
};

// Move the start position, save it, move again, load it back, OK.
TEST_F(GlobeDialogTest, StartPositionSavedAndLoadedBack) {
    const std::string shot = std::string(VLM_GLOBE_OUT) + "/position_dialog.png";
    fs::remove(shot);
    ASSERT_EQ(guiScriptLoadAnswersText(R"([
        {"type": "archives", "action": "save"}, {"type": "file", "name": "pos1"},
        {"type": "archives", "action": "load"}, {"type": "file", "name": "pos1"}])"),
              0);
    const std::string events = R"([
        {"gadget": 120, "value": 10}, {"gadget": 121, "value": 20},
        {"gadget": 100, "value": 30}, {"gadget": 116, "value": 25},
        {"gadget": 97},
        {"gadget": 120, "value": 200}, {"gadget": 100, "value": 90},
        {"gadget": 149, "value": 3},
        {"gadget": 97},
        {"screenshot": ")" + shot +
                               R"("},
        {"gadget": "0xE029"}])";
    ASSERT_EQ(guiScriptLoadEventsText(events.c_str()), 0) << guiScriptLastError();
    EXPECT_EQ(session_->gadget(*op_, 1, kLength), 0);
    EXPECT_EQ(guiScriptAnswersLeft(), 0);
    EXPECT_EQ(Archive("pos1.gpo"), (std::vector<uint8_t>{10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0}));
    EXPECT_EQ(Field<uint32_t>("startTilt"), 10u);
    EXPECT_EQ(Field<uint32_t>("startTurn"), 20u);
    EXPECT_EQ(Field<uint32_t>("startZoom"), 30u);
    EXPECT_FLOAT_EQ(Field<float>("startHoldPercent"), 50.0f); // 25 of 50 frames
    EXPECT_EQ(Field<uint32_t>("tiltDirection"), 3u);
    EXPECT_EQ(Field<uint32_t>("endTilt"), 51u); // the end position is not touched
    GuiShownElement tilt{};
    ASSERT_EQ(guiShownFind(120, &tilt), 0);
    EXPECT_EQ(tilt.value, 10) << "the slider shows the loaded tilt";
    EXPECT_EQ(session_->keepRendersCount(), 0); // OK: the host renders again
    ASSERT_TRUE(fs::exists(shot));
    // The preview runs in its own context, ended with the dialog.
    EXPECT_EQ(spy_.calls("ks3dInit").size(), spy_.calls("ks3dExit").size());
}

// Loading into the end position changes the settings at once, even when
// the dialog is then cancelled; the start dialog's popups are not there.
TEST_F(GlobeDialogTest, EndPositionLoadedThenCancelled) {
    fs::create_directories(home_ / "programs/voluma/globearchives");
    {
        std::ofstream out(home_ / "programs/voluma/globearchives/far.gpo", std::ios::binary);
        const uint8_t bytes[12] = {5, 0, 0, 0, 6, 0, 0, 0, 70, 0, 0, 0};
        out.write(reinterpret_cast<const char *>(bytes), 12);
    }
    ASSERT_EQ(guiScriptLoadAnswersText(R"([
        {"type": "archives", "action": "load"}, {"type": "file", "name": "far"}])"),
              0);
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": 97}, {"gadget": "0xE011"}])"), 0);
    EXPECT_EQ(session_->gadget(*op_, 2, kLength), 0);
    EXPECT_EQ(Field<uint32_t>("endTilt"), 5u);
    EXPECT_EQ(Field<uint32_t>("endTurn"), 6u);
    EXPECT_EQ(Field<uint32_t>("endZoom"), 70u);
    EXPECT_EQ(Field<uint32_t>("startTurn"), 152u);
    GuiShownElement popup{};
    EXPECT_EQ(guiShownFind(149, &popup), -1);
    EXPECT_EQ(session_->keepRendersCount(), 0); // the loaded position needs new renders
}

TEST_F(GlobeDialogTest, CancelWithoutChangesKeepsTheRenders) {
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": 120, "value": 99}, {"class": 7}])"), 0);
    EXPECT_EQ(session_->gadget(*op_, 1, kLength), 0);
    EXPECT_EQ(Field<uint32_t>("startTilt"), 0u); // taken only at OK
    EXPECT_EQ(session_->keepRendersCount(), 1);
}

// A slider moved before the layout is toggled keeps its value for OK.
TEST_F(GlobeDialogTest, LayoutTogglesKeepTheMovedValues) {
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": 120, "value": 33}, {"gadget": 49},
                                          {"gadget": 50}, {"gadget": 49}, {"gadget": "0xE029"}])"),
              0);
    EXPECT_EQ(session_->gadget(*op_, 1, kLength), 0);
    EXPECT_EQ(Field<uint32_t>("startTilt"), 33u);
    EXPECT_EQ(Field<uint32_t>("startTurn"), 152u);
}

// Below six fields the hold slider has no frames: OK stores a hold of 0.
TEST_F(GlobeDialogTest, VeryShortEffectStoresNoHold) {
    Place(4);
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": "0xE029"}])"), 0);
    EXPECT_EQ(session_->gadget(*op_, 2, 4), 0);
    EXPECT_EQ(Field<float>("endHoldPercent"), 0.0f);
    GuiShownElement hold{};
    ASSERT_EQ(guiShownFind(116, &hold), 0);
    EXPECT_EQ(hold.maximum, 0);
}

TEST_F(GlobeDialogTest, NoLengthShowsTheNotice) {
    EXPECT_EQ(session_->gadget(*op_, 1, 0), -1);
    bool notice = false;
    for (int i = 0; i < guiShownCount(); ++i) {
        GuiShownElement e{};
        guiShownGet(i, &e);
        notice |= e.kind == GUI_SHOWN_TEXTREQUEST && std::strstr(e.label, "globe positions");
    }
    EXPECT_TRUE(notice);
    EXPECT_TRUE(spy_.calls("ks3dInit").empty());
}

TEST_F(GlobeDialogTest, PositionDialogWithoutMapsDoesNotOpen) {
    fs::remove(home_ / "programs/voluma/globeimages");
    EXPECT_EQ(session_->gadget(*op_, 1, kLength), -1);
    EXPECT_GE(vlmtest::ErrorsFrom(kSource), 1);
    EXPECT_EQ(spy_.calls("ks3dInit").size(), spy_.calls("ks3dExit").size());
}

// The settings dialog over the preview of the long effect: page 2's default
// button puts the light at (1, 1, 0).
TEST_F(GlobeDialogTest, SettingsDialogDefaultLightPosition) {
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": "0x100032"}, {"gadget": "0x20030"},
                                          {"gadget": "0xE011"}])"),
              0);
    spy_.clear();
    EXPECT_EQ(session_->gadget(*op_, 3, kLength), 0);
    EXPECT_FLOAT_EQ(Field<float>("lightPosition", 0), 1.0f);
    EXPECT_FLOAT_EQ(Field<float>("lightPosition", 1), 1.0f);
    EXPECT_FLOAT_EQ(Field<float>("lightPosition", 2), 0.0f);
    const auto init = spy_.calls("ks3dInit");
    ASSERT_GE(init.size(), 1u);
    EXPECT_EQ(init[0].args[2], 1000.0);
    // The preview read the scene's frames into a packed source texture.
    const auto textures = spy_.calls("ks3dAddTexture");
    ASSERT_GE(textures.size(), 2u);
    EXPECT_EQ(textures[0].args[3], 2.0);
    EXPECT_FALSE(spy_.calls("ks3dRenderFrame").empty());
    EXPECT_EQ(vlmtest::ErrorsFrom(kSource), 0);
}

} // namespace

// ---------------------------------------------------------------- pins

// A home whose world maps (every style, small and big) are grey with two
// discs of 1.5 degrees: green around 62 W on the equator (where the default
// start position looks) and magenta around 11 E, 51 N (the default end); the
// small maps carry a blue disc there instead of green, so a render that
// loads the small map shows it.
class GlobePinTest : public GlobeTest {
  protected:
    void SetUp() override {
        GlobeTest::SetUp();
        if (HasFatalFailure())
            return;
        // A folder per test: ctest runs them side by side, and a map half
        // written by one is no map for the other.
        home_ = fs::path(VLM_GLOBE_OUT) /
                (std::string("home_pins_") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const fs::path maps = home_ / "programs/voluma/globeimages";
        fs::create_directories(maps);
        for (const char *size : {"", "_big"})
            for (const char *style : {"", "_borders", "_cities", "_borders_cities", "_more_cities"})
                ASSERT_TRUE(
                    WriteMap(maps / (std::string("world") + size + style + ".png"), *size != '\0'));
        setenv("KVHOME", home_.c_str(), 1);
    }
    static bool WriteMap(const fs::path &path, bool big) {
        const int w = big ? 2048 : 1024, h = w / 2;
        std::vector<uint8_t> rgb(size_t(w) * h * 3, 128);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double lon = (x + 0.5) * 360.0 / w - 180.0;
                const double lat = 90.0 - (y + 0.5) * 180.0 / h;
                uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
                if (Degrees(lon, lat, -62.0, 0.0) < 1.5) {
                    p[0] = 0, p[1] = big ? 255 : 0, p[2] = big ? 0 : 255;
                } else if (Degrees(lon, lat, 11.0, 51.0) < 1.5) {
                    p[0] = 255, p[1] = 0, p[2] = 255;
                }
            }
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        png.width = png_uint_32(w);
        png.height = png_uint_32(h);
        png.format = PNG_FORMAT_RGB;
        return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    }
    // The angle between two places on the sphere, degrees.
    static double Degrees(double lon1, double lat1, double lon2, double lat2) {
        const double r = M_PI / 180.0;
        const double c = std::sin(lat1 * r) * std::sin(lat2 * r) +
                         std::cos(lat1 * r) * std::cos(lat2 * r) * std::cos((lon1 - lon2) * r);
        return std::acos(std::clamp(c, -1.0, 1.0)) / r;
    }
    fs::path home_;
};

enum class Hue { Grey, Green, Blue, Magenta };

Hue HueAt(const OpImage &image, int x, int y) {
    int c[3];
    vlmtest::Rgb(image, x, y, c);
    if (c[1] > c[0] + 40 && c[1] > c[2] + 40)
        return Hue::Green;
    if (c[2] > c[0] + 40 && c[2] > c[1] + 40)
        return Hue::Blue;
    if (c[0] > c[1] + 40 && c[2] > c[1] + 40)
        return Hue::Magenta;
    return Hue::Grey;
}

// The default start shows 62 W on the equator in the middle of the picture,
// the default end 11 E, 51 N; each landmark sits in the middle and nowhere
// far from it. A turn of the wrong sense, a tilt of the wrong sense or the
// small map fails here.
TEST_F(GlobePinTest, DefaultPositionsShowTheirLandmarksInTheMiddle) {
    Place(100);
    ASSERT_EQ(session_->setup(*op_, 100), 0);
    struct Pin {
        uint32_t t;
        Hue hue;
        const char *name;
    };
    for (const Pin &pin : {Pin{0, Hue::Green, "start"}, Pin{99, Hue::Magenta, "end"}}) {
        vlmhost::ImagePtr field = session_->render(*op_, pin.t);
        ASSERT_TRUE(field);
        EXPECT_TRUE(vlmtest::WritePng(*field, std::string(VLM_GLOBE_OUT) + "/globe_pin_" +
                                                  pin.name + ".png"));
        const int w = field->width, h = field->height;
        EXPECT_EQ(HueAt(*field, w / 2, h / 2), pin.hue) << pin.name;
        // The other landmark is out of sight, and the disc is no wider
        // than a fifth of the picture.
        int hits = 0, far = 0;
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) {
                const Hue hue = HueAt(*field, x, y);
                const auto *px = reinterpret_cast<const uint32_t *>(field->planes[0]);
                if (IsRed(px[y * (field->bytesPerRow / 4) + x]))
                    continue; // the clip behind the globe
                EXPECT_NE(hue, Hue::Blue) << pin.name << ": the small map at " << x << ", " << y;
                if (hue == pin.hue) {
                    ++hits;
                    far += std::abs(x - w / 2) > w / 5 || std::abs(y - h / 2) > h / 5;
                } else if (hue != Hue::Grey) {
                    ADD_FAILURE() << pin.name << ": the other landmark at " << x << ", " << y;
                }
            }
        EXPECT_GT(hits, 4) << pin.name;
        EXPECT_EQ(far, 0) << pin.name;
    }
    session_->cleanup(*op_);
}

// The render (no flag bit 0) loads the big map: its texture is 2048 x 1024.
TEST_F(GlobePinTest, RenderLoadsTheBigMap) {
    Place(100);
    spy_.clear();
    ASSERT_EQ(session_->setup(*op_, 100), 0);
    bool big = false;
    for (const SpyCall &c : spy_.calls("ks3dAddTexture"))
        big = big || (c.args[1] == 2048 && c.args[2] == 1024);
    EXPECT_TRUE(big);
    session_->cleanup(*op_);
}

// ---------------------------------------------------------------- close-up detail

// The Y bytes of a packed picture, row by row.
std::vector<int> Luma(const OpImage &image) {
    std::vector<int> y(size_t(image.width) * image.height);
    const auto *px = reinterpret_cast<const uint32_t *>(image.planes[0]);
    for (int r = 0; r < image.height; ++r)
        for (int c = 0; c < image.width; ++c)
            y[size_t(r) * image.width + c] = int(px[r * (image.bytesPerRow / 4) + c] >> 24);
    return y;
}

// Pixels of a mask whose whole 3 x 3 neighbourhood is in it: none on lines
// up to 2 pixels wide (but where lines cross or letters join).
template <typename In> int Thick(int width, int height, In in) {
    int thick = 0;
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x) {
            bool full = true;
            for (int dy = -1; dy <= 1 && full; ++dy)
                for (int dx = -1; dx <= 1 && full; ++dx)
                    full = in(x + dx, y + dy);
            thick += full;
        }
    return thick;
}

// The default end (zoom 0, 11 E 51 N) at 1080 lines on the build's maps, in
// the plain, borders and borders-and-cities styles. The lines are where the
// borders map differs from the plain one, the letters where the cities map
// is much brighter than the borders one: a line one map pixel wide stays
// at most 2 pixels wide, and the letters' strokes as thin. The whole-world
// map alone draws these lines 17 to 19 pixels wide.
TEST_F(GlobeTest, CloseUpLinesAndLabelsStayThinAt1080Lines) {
    ASSERT_TRUE(session_->setFormat("1080p25"));
    Place(100);
    constexpr int kStyles[] = {0, 1, 3};
    const char *const kNames[] = {"plain", "borders", "borders_cities"};
    std::vector<int> luma[3];
    int width = 0, height = 0;
    for (int i = 0; i < 3; ++i) {
        op_->gadget(0)->choice.value = kStyles[i];
        ASSERT_EQ(session_->setup(*op_, 100), 0);
        vlmhost::ImagePtr field = session_->render(*op_, 99);
        ASSERT_TRUE(field);
        ASSERT_EQ(field->height, 1080);
        EXPECT_TRUE(vlmtest::WritePng(*field, std::string(VLM_GLOBE_OUT) + "/globe_closeup_" +
                                                  kNames[i] + ".png"));
        luma[i] = Luma(*field);
        width = field->width, height = field->height;
        session_->cleanup(*op_);
    }
    op_->gadget(0)->choice.value = 0;
    auto differ = [&](int a, int b, int x, int y, int by) {
        const size_t i = size_t(y) * width + x;
        return std::abs(luma[a][i] - luma[b][i]) > by;
    };
    auto line = [&](int x, int y) { return differ(1, 0, x, y, 24); };
    auto letter = [&](int x, int y) {
        const size_t i = size_t(y) * width + x;
        return luma[2][i] - luma[1][i] > 50; // white letters, not their dark halo
    };
    int lines = 0, letters = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            lines += line(x, y);
            letters += letter(x, y);
        }
    const int thickLines = Thick(width, height, line), thickLetters = Thick(width, height, letter);
    std::printf("line pixels %d (%d thick), letter pixels %d (%d thick)\n", lines, thickLines,
                letters, thickLetters);
    EXPECT_GT(lines, 3000) << "the borders and coasts of central Europe";
    EXPECT_LT(thickLines, lines / 50);
    EXPECT_GT(letters, 500) << "the names of the capitals";
    EXPECT_LT(thickLetters, letters / 10);
}

// The close-up lies where the whole-world map has the same place: on the pin
// maps the end's disc (1.5 degrees around 11 E 51 N) sits in the middle at
// the size the camera gives it (113.6 pixels of radius on 1080 lines at a
// distance of 0.3 from the globe), and on the way there, where the close-up
// fades into the globe's map, nothing but grey, the disc and the clip shows.
// At PAL the close-up's mesh is coarser (a cell every 32 pixels of its
// picture): the disc keeps its place and size there too.
struct CloseUpCase {
    const char *format;
    int rows;                // of the field
    double radiusX, radiusY; // of the disc, pixels
};

class GlobeCloseUp : public GlobePinTest, public ::testing::WithParamInterface<CloseUpCase> {};

TEST_P(GlobeCloseUp, LiesOverTheSamePlace) {
    const CloseUpCase &c = GetParam();
    ASSERT_TRUE(session_->setFormat(c.format));
    Place(100);
    ASSERT_EQ(session_->setup(*op_, 100), 0);
    for (uint32_t t : {99u, 75u}) {
        vlmhost::ImagePtr field = session_->render(*op_, t);
        ASSERT_TRUE(field);
        const int w = field->width, h = field->height;
        ASSERT_EQ(h, c.rows);
        EXPECT_TRUE(vlmtest::WritePng(*field, std::string(VLM_GLOBE_OUT) + "/globe_closeup_pin_" +
                                                  c.format + "_" + std::to_string(t) + ".png"));
        const auto *px = reinterpret_cast<const uint32_t *>(field->planes[0]);
        double count = 0, sx = 0, sy = 0, sxx = 0, syy = 0;
        int odd = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Hue hue = HueAt(*field, x, y);
                if (hue == Hue::Magenta) {
                    ++count, sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y;
                    continue;
                }
                // The disc's blended rim is neither grey nor magenta.
                if (std::abs(x - w / 2) < 1.3 * c.radiusX && std::abs(y - h / 2) < 1.3 * c.radiusY)
                    continue;
                int rgb[3];
                vlmtest::Rgb(*field, x, y, rgb);
                const bool grey = std::abs(rgb[0] - rgb[1]) < 30 && std::abs(rgb[1] - rgb[2]) < 30;
                odd += !grey && !IsRed(px[y * (field->bytesPerRow / 4) + x]);
            }
        EXPECT_LT(odd, w * h / 1000) << "t " << t;
        if (t != 99)
            continue;
        ASSERT_GT(count, 0);
        EXPECT_NEAR(sx / count, (w - 1) / 2.0, 2.0);
        EXPECT_NEAR(sy / count, (h - 1) / 2.0, 2.0);
        EXPECT_NEAR(std::sqrt(count / M_PI), std::sqrt(c.radiusX * c.radiusY),
                    std::sqrt(c.radiusX * c.radiusY) * 0.03);
        // A uniform ellipse's radius is twice the deviation along its axis.
        const double mx = sx / count, my = sy / count;
        EXPECT_NEAR(2.0 * std::sqrt(sxx / count - mx * mx), c.radiusX, c.radiusX * 0.03);
        EXPECT_NEAR(2.0 * std::sqrt(syy / count - my * my), c.radiusY, c.radiusY * 0.03);
    }
    session_->cleanup(*op_);
}

// PAL: 576 lines (113.6 x 576 / 1080 = 60.6) over pixels 16/15 as wide as
// high, in a field of every other line.
INSTANTIATE_TEST_SUITE_P(Formats, GlobeCloseUp,
                         ::testing::Values(CloseUpCase{"1080p25", 1080, 113.6, 113.6},
                                           CloseUpCase{"pal", 288, 60.6 * 15 / 16, 60.6 / 2}),
                         [](const auto &info) { return std::string(info.param.format); });
