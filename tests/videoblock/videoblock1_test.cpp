// VLMVideoBlock1 through the spy renderer: entry, pause and exit, the spin,
// the side faces and what they show when a side picture cannot be had, the
// light defaults, and its two dialogs driven by a scripted user.
#include "vbtest.h"

#include <hostscenes_internal.h>
#include <vlmhost/guiscript.h>
#include <vlmhost/hostscenes.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Texture ids of the render context: 1 is the background's.
constexpr double kSourceTexture = 2, kColourTexture = 3;

class VideoBlock1Test : public vbtest::EffectTest {
  protected:
    VideoBlock1Test() : EffectTest("VLMVideoBlock1") {}

    void Start(uint32_t length, float pause, uint32_t direction, uint32_t spin) {
        Place(length);
        Field<float>("pausePercent") = pause;
        Field<uint32_t>("direction") = direction;
        Field<uint32_t>("spinDirection") = spin;
        spy_.clear();
        ASSERT_EQ(session_->setup(*op_, length), 0);
    }
    // Faces 1 to 4 and the texture each was last given, since the spy was
    // cleared.
    std::map<int, double> FaceTextures() {
        std::map<int, double> faces;
        for (const SpyCall &c : spy_.calls("ks3dSet3DModelTexture"))
            faces[int(c.args[2])] = c.args[3];
        return faces;
    }
    std::vector<double> UpdatedTextures() {
        std::vector<double> ids;
        for (const SpyCall &c : spy_.calls("ks3dUpdateTexture"))
            ids.push_back(c.args[1]);
        return ids;
    }
};

struct Block1Case {
    uint32_t length;
    float pause;
    uint32_t direction, spin;
    uint32_t t;
    float x, y; // where the box stands
};

void PrintTo(const Block1Case &c, std::ostream *os) {
    *os << "L " << c.length << " pause " << c.pause << " direction " << c.direction << " t " << c.t;
}

class Block1Schedule : public VideoBlock1Test, public ::testing::WithParamInterface<Block1Case> {};

TEST_P(Block1Schedule, EntryPauseExitAndSpin) {
    const Block1Case &c = GetParam();
    Start(c.length, c.pause, c.direction, c.spin);
    ASSERT_TRUE(RenderAt(c.t));
    const SpyCall pos = Last("ks3dSet3DModelPos");
    EXPECT_NEAR(pos.args[2], c.x, 1e-4);
    EXPECT_NEAR(pos.args[3], c.y, 1e-4);
    EXPECT_EQ(pos.args[4], -4.0);
    const SpyCall rot = Last("ks3dSet3DModelLocalRot");
    const double turn = 720.0 * c.t / c.length;
    EXPECT_NEAR(rot.args[3], c.spin ? turn : -turn, 1e-3);
    EXPECT_EQ(rot.args[2], 0.0);
    EXPECT_EQ(rot.args[4], 0.0);
    session_->cleanup(*op_);
}

INSTANTIATE_TEST_SUITE_P(
    Motion, Block1Schedule,
    ::testing::Values(
        // L = 100, pause 50 %: P = 25, A = 37, B = 38, V = -10/75.
        Block1Case{100, 50, 0, 0, 0, 5.0f, 0}, Block1Case{100, 50, 0, 0, 36, 0.2f, 0},
        Block1Case{100, 50, 0, 0, 37, 0, 0}, Block1Case{100, 50, 0, 0, 61, 0, 0},
        Block1Case{100, 50, 0, 0, 62, 5.0f - 37 * 10.0f / 75, 0},
        Block1Case{100, 50, 0, 1, 99, 5.0f - 74 * 10.0f / 75, 0},
        // No pause: the box passes the centre at t = 50.
        Block1Case{100, 0, 0, 0, 50, 0, 0}, Block1Case{100, 0, 0, 0, 51, -0.1f, 0},
        // A full pause: half the effect at the centre, a quarter each way.
        Block1Case{100, 100, 0, 0, 24, 5.0f - 24 * 10.0f / 50, 0},
        Block1Case{100, 100, 0, 0, 25, 0, 0}, Block1Case{100, 100, 0, 0, 74, 0, 0},
        Block1Case{100, 100, 0, 0, 75, 0, 0}, Block1Case{100, 100, 0, 0, 99, -4.8f, 0},
        // The other directions; above 3 behaves as 3.
        Block1Case{100, 0, 1, 1, 0, -5.0f, 0}, Block1Case{100, 0, 1, 1, 10, -4.0f, 0},
        Block1Case{100, 0, 2, 1, 0, 0, -3.0f}, Block1Case{100, 0, 2, 1, 10, 0, -2.4f},
        Block1Case{100, 0, 3, 1, 0, 0, 3.0f}, Block1Case{100, 0, 3, 1, 10, 0, 2.4f},
        Block1Case{100, 0, 7, 1, 10, 0, 2.4f},
        // Odd lengths: L = 7, pause 100: P = 3, A = 2, B = 2.
        Block1Case{7, 100, 0, 1, 1, 2.5f, 0}, Block1Case{7, 100, 0, 1, 4, 0, 0},
        Block1Case{7, 100, 0, 1, 6, -5.0f + 10.0f / 4, 0}),
    [](const auto &info) {
        const Block1Case &c = info.param;
        return "L" + std::to_string(c.length) + "_pause" + std::to_string(int(c.pause)) +
               "_direction" + std::to_string(c.direction) + "_t" + std::to_string(c.t);
    });

TEST_F(VideoBlock1Test, SetupStandsTheBoxBeforeTheSourceWithColouredTopAndBottom) {
    Start(20, 0, 0, 0);
    EXPECT_EQ(Last("ks3dSetBackgroundZPos").args[1], -6.0);
    EXPECT_EQ(Last("ks3dSetBackground").args[3], kSourceTexture);
    const auto textures = spy_.calls("ks3dAddTexture");
    ASSERT_EQ(textures.size(), 2u); // no side scenes: source and colour only
    EXPECT_EQ(textures[0].args[3], 1.0);
    EXPECT_EQ(textures[1].args[1], 64.0);
    const auto faces = FaceTextures();
    for (int face = 1; face <= 4; ++face)
        EXPECT_EQ(faces.at(face), kSourceTexture) << "face " << face;
    EXPECT_EQ(faces.at(5), kColourTexture);
    EXPECT_EQ(faces.at(6), kColourTexture);
    session_->cleanup(*op_);
}

TEST_F(VideoBlock1Test, NewSettingsGetTheEffectsLightButStayUnlit) {
    Start(20, 0, 0, 0);
    EXPECT_FLOAT_EQ(Field<float>("lightPosition", 0), 4.5f);
    EXPECT_FLOAT_EQ(Field<float>("lightPosition", 1), 6.3f);
    EXPECT_EQ(Field<int32_t>("shininess"), 40);
    EXPECT_EQ(Field<uint8_t>("lightAmbient", 0), 0xA0);
    EXPECT_EQ(Field<int32_t>("lightMode"), 0);
    ASSERT_TRUE(RenderAt(3));
    EXPECT_TRUE(spy_.calls("ks3dSetLightAmbientColor").empty());
    session_->cleanup(*op_);
    // A light group that is not all zero is left as it is.
    Field<float>("lightPosition", 0) = 1.0f;
    ASSERT_EQ(session_->setup(*op_, 20), 0);
    EXPECT_FLOAT_EQ(Field<float>("lightPosition", 0), 1.0f);
    session_->cleanup(*op_);
}

// The user turns the light on after the defaults were filled in (any
// gadget message fills them): shadows, the default light position and its
// ambient colour.
TEST_F(VideoBlock1Test, LightOnWithShadowsUsesTheDefaults) {
    Place(20);
    EXPECT_EQ(session_->gadget(*op_, 2, 20), 0); // the colour gadget: nothing to do
    Field<int32_t>("lightMode") = 2;
    spy_.clear();
    ASSERT_EQ(session_->setup(*op_, 20), 0);
    EXPECT_EQ(Last("ks3dInit").args[3], 1.0);
    const SpyCall light = Last("ks3dSetLightPos");
    EXPECT_FLOAT_EQ(float(light.args[1]), 4.5f);
    EXPECT_FLOAT_EQ(float(light.args[2]), 6.3f);
    EXPECT_EQ(uint32_t(Last("ks3dSet3DModelMaterialShininess").args[2]), 40u);
    ASSERT_TRUE(RenderAt(7));
    EXPECT_EQ(uint32_t(Last("ks3dSetLightAmbientColor").args[1]), 0xA0A0A0FFu);
    session_->cleanup(*op_);
}

TEST_F(VideoBlock1Test, SideScenesGetQuarterTexturesOnTheirFaces) {
    Field<uint32_t>("sceneCount") = 2;
    Field<uint32_t>("sceneIds", 0) = blueScene_;
    Field<uint32_t>("sceneIds", 1) = 999; // no such scene: the source shows
    Start(20, 0, 0, 0);
    const auto textures = spy_.calls("ks3dAddTexture");
    ASSERT_EQ(textures.size(), 3u);
    EXPECT_EQ(textures[2].args[1], double(session_->fieldWidth() / 4));
    EXPECT_EQ(textures[2].args[2], double(session_->fieldHeight() / 4));
    EXPECT_EQ(textures[2].args[3], 2.0);
    const auto faces = FaceTextures();
    EXPECT_EQ(faces.at(1), 4.0);
    EXPECT_EQ(faces.at(2), kSourceTexture);
    ASSERT_TRUE(RenderAt(5));
    const auto updated = UpdatedTextures();
    EXPECT_EQ(updated, (std::vector<double>{kSourceTexture, 4.0, kColourTexture}));
    session_->cleanup(*op_);
}

// A side scene whose picture cannot be read for a frame: the face shows the
// source for that frame (the side texture's picture of the frame before was
// freed) and its own scene again when it can be read.
TEST_F(VideoBlock1Test, UnreadableSidePictureShowsTheSourceForThatFrame) {
    const std::string path = std::string(VLM_BINARY_DIR) + "/tests/videoblock/side.y4m";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string header = "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg\n";
    const std::size_t frameBytes = 6 + 64 * 48 * 3 / 2;
    {
        std::ofstream out(path, std::ios::binary);
        out << header;
        for (int k = 0; k < 4; ++k)
            out << "FRAME\n"
                << std::string(64 * 48, char(0x30 + 0x30 * k))
                << std::string(64 * 48 / 2, char(0x80));
    }
    std::string error;
    const int clip = session_->addClip(path, &error);
    ASSERT_GE(clip, 0) << error;
    const uint32_t side = session_->addScene(clip, 0, 4, &error);
    ASSERT_NE(side, 0u) << error;
    Field<uint32_t>("sceneCount") = 1;
    Field<uint32_t>("sceneIds", 0) = side;
    Start(20, 0, 0, 0);
    ASSERT_TRUE(RenderAt(0));
    EXPECT_EQ(UpdatedTextures(), (std::vector<double>{kSourceTexture, 4.0, kColourTexture}));
    // Only frame 0 is left in the file.
    std::filesystem::resize_file(path, header.size() + frameBytes);
    const int before = Errors();
    ASSERT_TRUE(RenderAt(2));
    EXPECT_GT(Errors(), before);
    EXPECT_EQ(UpdatedTextures(), (std::vector<double>{kSourceTexture, kColourTexture}));
    EXPECT_EQ(FaceTextures(), (std::map<int, double>{{1, kSourceTexture}}));
    ASSERT_TRUE(RenderAt(4)); // still unreadable: nothing to change
    EXPECT_TRUE(FaceTextures().empty());
    ASSERT_TRUE(RenderAt(1)); // frame 0 again
    EXPECT_EQ(FaceTextures(), (std::map<int, double>{{1, 4.0}}));
    session_->cleanup(*op_);
    std::filesystem::remove(path);
}

// A side scene without frames cannot be looped over: no picture, the source
// shows, and the render goes on.
TEST_F(VideoBlock1Test, SideSceneWithoutFramesShowsTheSource) {
    Field<uint32_t>("sceneCount") = 1;
    Field<uint32_t>("sceneIds", 0) = blueScene_;
    Start(20, 0, 0, 0);
    NslAVRecord *record = nullptr;
    for (NslAVRecord *s = nslGetFirstScene(); s; s = nslGetNextScene(s))
        if (nslAVRecordGetUniqueID(s) == blueScene_)
            record = s;
    ASSERT_TRUE(record);
    record->length = 0;
    ASSERT_TRUE(RenderAt(6));
    EXPECT_EQ(FaceTextures(), (std::map<int, double>{{1, kSourceTexture}}));
    EXPECT_EQ(UpdatedTextures(), (std::vector<double>{kSourceTexture, kColourTexture}));
    session_->cleanup(*op_);
    record->length = 100;
}

// Flag bit 0: aspect 2000 and the source's field words on the output;
// clear: twice the field's aspect and the renderer's own words.
TEST_F(VideoBlock1Test, FlagBitZeroSetsTheAspectAndFieldWords) {
    for (uint32_t flags : {0u, 1u}) {
        Place(10);
        spy_.clear();
        ASSERT_EQ(session_->setup(*op_, 10, flags), 0);
        vlmhost::ImagePtr source = session_->sourceField(*op_, 0, 3);
        ASSERT_TRUE(source);
        EXPECT_EQ(Last("ks3dInit").args[2], flags ? 2000.0 : 2.0 * source->aspect);
        vlmhost::ImagePtr out = RenderAt(3);
        ASSERT_TRUE(out);
        EXPECT_EQ(std::memcmp(out->fieldInfo, source->fieldInfo, 8) == 0, flags == 1)
            << "flags " << flags;
        session_->cleanup(*op_);
    }
}

TEST_F(VideoBlock1Test, SetupFailuresLeaveNoInstance) {
    for (const char *failing :
         {"ks3dAddTexture", "ks3dSetBackground", "ks3dAdd3DModelVideoBlock"}) {
        ExpectSetupFailure(failing);
        int32_t result = 0;
        EXPECT_FALSE(RenderAt(0, &result));
        EXPECT_EQ(result, -1);
        session_->cleanup(*op_);
    }
}

TEST_F(VideoBlock1Test, ShowsTheSceneAroundTheBox) {
    Field<uint32_t>("sceneCount") = 1;
    Field<uint32_t>("sceneIds", 0) = blueScene_;
    Start(40, 100, 0, 1);
    vlmhost::ImagePtr middle = RenderAt(20); // resting at the centre, front face blue
    ASSERT_TRUE(middle);
    int rgb[3];
    vbtest::Rgb(*middle, 8, 8, rgb);
    EXPECT_GT(rgb[0], 150) << "the scene itself around the box";
    EXPECT_LT(rgb[2], 60);
    vbtest::Rgb(*middle, middle->width / 2, middle->height / 2, rgb);
    EXPECT_GT(rgb[2], 120) << "the side scene on the front face";
    EXPECT_LT(rgb[0], 60);
    session_->cleanup(*op_);
}

// ---------------------------------------------------------------- dialogs

class VideoBlock1Dialogs : public VideoBlock1Test {
  protected:
    void SetUp() override {
        VideoBlock1Test::SetUp();
        if (HasFatalFailure())
            return;
        guiScriptReset();
        Place(40);
    }
    int32_t Run(int gadget, const std::string &events, const std::string &answers,
                uint32_t length = 40) {
        EXPECT_EQ(guiScriptLoadEventsText(events.c_str()), 0) << guiScriptLastError();
        EXPECT_EQ(guiScriptLoadAnswersText(answers.c_str()), 0) << guiScriptLastError();
        return session_->gadget(*op_, gadget, length);
    }
    std::vector<uint32_t> Ids() {
        std::vector<uint32_t> ids;
        for (int i = 0; i < 4; ++i)
            ids.push_back(Field<uint32_t>("sceneIds", i));
        return ids;
    }
};

TEST_F(VideoBlock1Dialogs, SceneListAddsReplacesAndCancels) {
    const std::string a = std::to_string(redScene_), b = std::to_string(blueScene_);
    EXPECT_EQ(Run(0, R"([{"gadget": "0x31", "value": 0}, {"gadget": "0x32", "value": 0},
                          {"gadget": "0x31", "value": 0}, {"gadget": "0x33", "value": 0}, "ok"])",
                  R"([{"type": "scene", "id": )" + a + R"(}, {"type": "scene", "id": )" + b +
                      R"(}, {"type": "scene", "id": )" + b +
                      R"(}, {"type": "scene", "cancel": true}])"),
              0);
    EXPECT_EQ(Field<uint32_t>("sceneCount"), 2u);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{blueScene_, blueScene_, 0, 0}));
    EXPECT_EQ(session_->scenePickerCount(), 4);
}

TEST_F(VideoBlock1Dialogs, SceneListDeletesSlotTwoOfFour) {
    const std::string shot = std::string(VLM_BINARY_DIR) + "/tests/videoblock/scenelist.png";
    std::filesystem::remove(shot);
    Field<uint32_t>("sceneCount") = 4;
    for (int i = 0; i < 4; ++i)
        Field<uint32_t>("sceneIds", i) = 100 + uint32_t(i);
    Field<uint32_t>("sceneIds", 0) = redScene_;
    EXPECT_EQ(Run(0,
                  R"([{"screenshot": ")" + shot + R"("}, {"gadget": "0x20032", "value": 0}, "ok"])",
                  "[]"),
              0);
    EXPECT_EQ(Field<uint32_t>("sceneCount"), 3u);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{redScene_, 102, 103, 0}));
    EXPECT_TRUE(std::filesystem::exists(shot));
    // Four slots: no add button was shown before the delete.
    GuiShownElement slot{};
    EXPECT_EQ(guiShownFind(0x34, &slot), 0);
    EXPECT_NE(guiShownFind(0x35, &slot), 0);
}

TEST_F(VideoBlock1Dialogs, SceneListOfNoScenesOffersSlotOne) {
    EXPECT_EQ(Run(0, R"(["ok"])", "[]"), 0);
    GuiShownElement slot{};
    EXPECT_EQ(guiShownFind(0x31, &slot), 0);
    EXPECT_NE(guiShownFind(0x32, &slot), 0);
    EXPECT_NE(guiShownFind(0x20031, &slot), 0);
}

TEST_F(VideoBlock1Dialogs, MotionDialogStoresOnOkOnly) {
    const std::string shot = std::string(VLM_BINARY_DIR) + "/tests/videoblock/motion.png";
    std::filesystem::remove(shot);
    EXPECT_EQ(Run(1,
                  R"([{"gadget": 100, "value": 2}, {"gadget": 114, "value": 1},
                         {"gadget": 115, "value": 5}, {"screenshot": ")" +
                      shot + R"("}, "ok"])",
                  "[]"),
              0);
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_EQ(Field<uint32_t>("direction"), 2u);
    EXPECT_EQ(Field<uint32_t>("spinDirection"), 1u);
    EXPECT_FLOAT_EQ(Field<float>("pausePercent"), 50.0f); // 5 of L/4 = 10 frames
    EXPECT_EQ(Run(1, R"([{"gadget": 100, "value": 0}, {"class": 6}])", "[]"), 0);
    EXPECT_EQ(Field<uint32_t>("direction"), 2u);
    GuiShownElement slider{};
    ASSERT_EQ(guiShownFind(115, &slider), 0);
    EXPECT_EQ(slider.maximum, 10);
    EXPECT_EQ(slider.value, 5);
}

// An effect shorter than 4 positions has a slider from 0 to 0: the pause
// stored is 0, not a division by zero.
TEST_F(VideoBlock1Dialogs, MotionDialogOfAShortEffectStoresNoPause) {
    Field<float>("pausePercent") = 40.0f;
    EXPECT_EQ(Run(1, R"(["ok"])", "[]", 3), 0);
    EXPECT_EQ(Field<float>("pausePercent"), 0.0f);
}

} // namespace
