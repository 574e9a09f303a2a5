// VLMText through the spy renderer: new settings, letters and their
// textures, the fade of the title, the light fix-ups of every message,
// stored fields without their terminating zero and a title that cannot be
// built.
#include "texttest.h"

namespace {

class VlmTextTest : public texttest::TextTest {
  protected:
    VlmTextTest() : TextTest("VLMText") {}

    // The texture ids of the letters' caps (group 1) and side walls (2).
    std::vector<SpyCall> LetterTextures() { return spy_.calls("ks3dSet3DModelTexture"); }
};

TEST_F(VlmTextTest, NewSettingsGiveTheDefaultTitleLitAndPlaced) {
    ASSERT_EQ(Start(100), 0);
    EXPECT_EQ(Field<uint16_t>("fontSize"), 175);
    EXPECT_EQ(Field<uint32_t>("depth"), 10u);
    EXPECT_EQ(Field<float>("textPosition", 2), -5.5f);
    EXPECT_EQ(Field<int32_t>("lightMode"), 1);
    EXPECT_EQ(Field<int32_t>("shininess"), 32);
    EXPECT_EQ(Field<float>("lightPosition", 0), -1.0f);
    EXPECT_EQ(Field<uint8_t>("lightAmbient", 0), 0x32);
    const auto *text = reinterpret_cast<const char16_t *>(op_->settings());
    EXPECT_EQ(vlmhost::utf8FromUtf16(text), "Lumenvertex");

    const auto built = spy_.calls("ks3dAdd3DModelExtrudedFont");
    ASSERT_EQ(built.size(), 1u);
    EXPECT_FLOAT_EQ(float(built[0].args[2]), 0.875f);                     // 175 / 200
    EXPECT_FLOAT_EQ(float(built[0].args[3]), 10 / 10.0f * 0.875f * 0.5f); // depth
    EXPECT_EQ(built[0].args[5], 1.0);
    const auto *face = reinterpret_cast<const char16_t *>(uintptr_t(built[0].args[1]));
    EXPECT_EQ(vlmhost::utf8FromUtf16(face), "DAVID");

    // Eleven letters, each with caps and side walls.
    const auto textures = LetterTextures();
    ASSERT_EQ(textures.size(), 22u);
    EXPECT_EQ(textures.back().args[2], 11.0);
    const auto pos = spy_.calls("ks3dSet3DModelPos");
    ASSERT_EQ(pos.size(), 1u);
    EXPECT_EQ(pos[0].args[4], -5.5);
    // The textures fade through their global alpha.
    const auto added = spy_.calls("ks3dAddTexture");
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].args[3], 1.0); // background, the source's planar fields
    EXPECT_EQ(added[1].args[4], 4.0);
    EXPECT_EQ(added[2].args[4], 4.0);
    session_->cleanup(*op_);
}

// A host that writes the text alone (and a cap colour) into new settings
// still gets a visible title: size, depth, place and pictures default.
TEST_F(VlmTextTest, TextAloneInNewSettingsKeepsTheOtherDefaults) {
    SetText("text", "Hi");
    Field<uint32_t>("frontColour") = 0x5050F0FFu;
    ASSERT_EQ(Start(20), 0);
    EXPECT_EQ(vlmhost::utf8FromUtf16(reinterpret_cast<const char16_t *>(op_->settings())), "Hi");
    EXPECT_EQ(Field<uint16_t>("fontSize"), 175);
    EXPECT_EQ(Field<uint32_t>("depth"), 10u);
    EXPECT_EQ(Field<float>("textPosition", 2), -5.5f);
    EXPECT_EQ(Field<uint32_t>("frontColour"), 0x5050F0FFu);
    EXPECT_EQ(Field<uint32_t>("sideColour"), 0xEB8080FFu);
    EXPECT_EQ(std::memcmp(op_->settings() + 196, "XTp", 4), 0);
    EXPECT_EQ(LetterTextures().size(), 4u);
    session_->cleanup(*op_);
}

TEST_F(VlmTextTest, BlanksTakeRoomButNoLetterNumber) {
    SetText("text", "A B");
    ASSERT_EQ(Start(20), 0);
    auto textures = LetterTextures();
    ASSERT_EQ(textures.size(), 4u);
    EXPECT_EQ(textures[0].args[2], 1.0);
    EXPECT_EQ(textures[0].args[4], 1.0); // caps
    EXPECT_EQ(textures[1].args[4], 2.0); // side walls
    EXPECT_EQ(textures[3].args[2], 2.0);
    session_->cleanup(*op_);

    SetText("text", "   ");
    ASSERT_EQ(Start(20), 0);
    EXPECT_TRUE(LetterTextures().empty());
    const auto z = spy_.calls("ks3dSetBackgroundZPos");
    ASSERT_EQ(z.size(), 1u);
    EXPECT_FLOAT_EQ(float(z[0].args[1]), -10.0f); // an empty box
    session_->cleanup(*op_);
}

// Fault: the stored text (32 characters) and face name (62) may fill their
// fields without a terminating zero; the title and the face name stop at
// the end of the field.
TEST_F(VlmTextTest, FieldsWithoutTerminatorStopAtTheirEnd) {
    ASSERT_EQ(FieldSize("text"), 64u);
    ASSERT_EQ(FieldSize("fontName"), 124u);
    auto *text = reinterpret_cast<char16_t *>(op_->settings());
    for (int i = 0; i < 32; ++i)
        text[i] = u'W';
    auto *font = reinterpret_cast<char16_t *>(op_->settings() + 64);
    for (int i = 0; i < 62; ++i)
        font[i] = u'Q';
    Field<uint16_t>("fontSize") = 100;
    ASSERT_EQ(Start(20), 0);
    const auto built = spy_.calls("ks3dAdd3DModelExtrudedFont");
    ASSERT_EQ(built.size(), 1u);
    const auto *face = reinterpret_cast<const char16_t *>(uintptr_t(built[0].args[1]));
    const auto *letters = reinterpret_cast<const char16_t *>(uintptr_t(built[0].args[4]));
    EXPECT_EQ(xcslen(face), 62);
    EXPECT_EQ(xcslen(letters), 32);
    const auto textures = LetterTextures();
    ASSERT_EQ(textures.size(), 64u);
    EXPECT_EQ(textures.back().args[2], 32.0);
    session_->cleanup(*op_);
}

// Fault: a title that cannot be built fails the setup with a log instead of
// placing model 0.
TEST_F(VlmTextTest, TitleThatCannotBeBuiltFailsTheSetup) {
    spy_.fail("ks3dAdd3DModelExtrudedFont", 1);
    EXPECT_EQ(Start(20), -1);
    EXPECT_TRUE(spy_.calls("ks3dGet3DModelBoundingBox").empty());
    EXPECT_TRUE(spy_.calls("ks3dSet3DModelTexture").empty());
    EXPECT_EQ(spy_.calls("ks3dExit").size(), 1u);
    EXPECT_GE(Errors(), 1);
    int32_t result = 0;
    EXPECT_FALSE(RenderAt(0, &result));
    EXPECT_EQ(result, -1);
    session_->cleanup(*op_);
}

struct FadeCase {
    int32_t frames; // textFadeFrames
    uint32_t length, t;
    float alpha; // < 0: no alpha set at this position
};

class TextFade : public VlmTextTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(TextFade, AlphaOfTheTitle) {
    const FadeCase &c = GetParam();
    GadgetValue(2) = c.frames;
    ASSERT_EQ(Start(c.length), 0);
    // Setup: opaque without a fade, else invisible until the first position.
    const auto initial = spy_.calls("ks3dSetTextureGlobalAlpha");
    ASSERT_EQ(initial.size(), 2u);
    const bool fades = c.frames != 0 && c.length >= 2;
    EXPECT_EQ(initial[0].args[2], fades ? 0.0 : 1.0);
    ASSERT_TRUE(RenderAt(c.t));
    const auto set = spy_.calls("ks3dSetTextureGlobalAlpha");
    if (c.alpha < 0) {
        EXPECT_TRUE(set.empty());
    } else {
        ASSERT_EQ(set.size(), 2u); // side walls and caps
        EXPECT_FLOAT_EQ(float(set[0].args[2]), c.alpha);
        EXPECT_FLOAT_EQ(float(set[1].args[2]), c.alpha);
        EXPECT_NE(set[0].args[1], set[1].args[1]);
    }
    session_->cleanup(*op_);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFade,
    ::testing::Values(FadeCase{0, 100, 0, -1}, FadeCase{0, 100, 99, -1},
                      // 10 frames over 100 positions: FI = 20.
                      FadeCase{10, 100, 0, 0.0f}, FadeCase{10, 100, 10, 0.5f},
                      FadeCase{10, 100, 20, 1.0f}, FadeCase{10, 100, 80, 1.0f},
                      FadeCase{10, 100, 81, 0.95f}, FadeCase{10, 100, 99, 0.05f},
                      // 250 frames over 100 positions: FI = 50, opaque only at 50.
                      FadeCase{250, 100, 25, 0.5f}, FadeCase{250, 100, 50, 1.0f},
                      FadeCase{250, 100, 51, 0.98f},
                      // Fault: a one-position effect has no room for a fade and
                      // shows the title instead of leaving it invisible.
                      FadeCase{10, 1, 0, -1}),
    [](const auto &info) {
        const FadeCase &c = info.param;
        return "frames" + std::to_string(c.frames) + "_L" + std::to_string(c.length) + "_t" +
               std::to_string(c.t);
    });

struct FixCase {
    uint32_t length;
    int32_t fadeIn, fadeOut;
    int32_t wantIn, wantOut;
};

class TextLightFix : public VlmTextTest, public ::testing::WithParamInterface<FixCase> {};

// PAL runs at 25 frames a second: below 100 positions both fades are held
// to L/2, above only the common clamping (L/2 and L - L/2) applies.
TEST_P(TextLightFix, FadesOfShortEffects) {
    const FixCase &c = GetParam();
    Field<int32_t>("lightMode") = 1;
    Field<int32_t>("fadeIn") = c.fadeIn;
    Field<int32_t>("fadeOut") = c.fadeOut;
    Field<int32_t>("shininess") = 32;
    ASSERT_EQ(Start(c.length), 0);
    EXPECT_EQ(Field<int32_t>("fadeIn"), c.wantIn);
    EXPECT_EQ(Field<int32_t>("fadeOut"), c.wantOut);
    // Render messages carry the fix-up too (no common clamping there).
    Field<int32_t>("fadeIn") = c.fadeIn;
    Field<int32_t>("fadeOut") = c.fadeOut;
    ASSERT_TRUE(RenderAt(0));
    EXPECT_EQ(Field<int32_t>("fadeIn"), c.length < 100 ? c.wantIn : c.fadeIn);
    EXPECT_EQ(Field<int32_t>("fadeOut"), c.length < 100 ? c.wantOut : c.fadeOut);
    session_->cleanup(*op_);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextLightFix,
                         ::testing::Values(FixCase{99, 80, 80, 49, 49}, FixCase{98, 80, 30, 49, 30},
                                           FixCase{101, 80, 80, 50, 51},
                                           FixCase{100, 80, 80, 50, 50}),
                         [](const auto &info) { return "L" + std::to_string(info.param.length); });

TEST_F(VlmTextTest, ShininessZeroIsRaisedOnEveryMessage) {
    Field<int32_t>("lightMode") = 1;
    Field<int32_t>("shininess") = 0;
    EXPECT_EQ(session_->gadget(*op_, 2, 100), 0); // a gadget the effect ignores
    EXPECT_EQ(Field<int32_t>("shininess"), 1);
    ASSERT_EQ(Start(100), 0);
    const auto shininess = spy_.calls("ks3dSet3DModelMaterialShininess");
    ASSERT_FALSE(shininess.empty());
    EXPECT_EQ(shininess.back().args[2], 1.0);
    Field<int32_t>("shininess") = 0;
    ASSERT_TRUE(RenderAt(3));
    EXPECT_EQ(Field<int32_t>("shininess"), 1);
    session_->cleanup(*op_);
}

// Caps from another scene: a texture of the field size that takes that
// scene's frame at every position; a scene no longer in the list falls back
// to the cap picture.
TEST_F(VlmTextTest, CapsShowAnotherSceneOrFallBackToThePicture) {
    std::string error;
    const int red = session_->addClip("pattern:color=FF0000,frames=100", &error);
    ASSERT_GE(red, 0) << error;
    const uint32_t capScene = session_->addScene(red, 0, 100, &error);
    ASSERT_NE(capScene, 0u) << error;
    ASSERT_EQ(Start(20), 0); // new settings take their defaults
    session_->cleanup(*op_);
    Field<uint32_t>("frontSource") = 1;
    Field<uint32_t>("frontSceneId") = capScene;
    ASSERT_EQ(Start(20), 0);
    auto added = spy_.calls("ks3dAddTexture");
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[2].args[1], 720.0); // the cap texture: W x H, packed, global alpha
    EXPECT_EQ(added[2].args[2], 288.0);
    EXPECT_EQ(added[2].args[4], 4.0);
    ASSERT_TRUE(RenderAt(5));
    const auto updates = spy_.calls("ks3dUpdateTexture");
    ASSERT_EQ(updates.size(), 2u); // background and caps
    EXPECT_NE(updates[1].args[1], updates[0].args[1]);
    EXPECT_NE(updates[1].args[2], 0.0); // the cap scene's frame
    session_->cleanup(*op_);

    Field<uint32_t>("frontSceneId") = 999999; // not in the scene list
    ASSERT_EQ(Start(20), 0);
    added = spy_.calls("ks3dAddTexture");
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[2].args[1], 64.0); // the solid-colour picture
    ASSERT_TRUE(RenderAt(5));
    EXPECT_EQ(spy_.calls("ks3dUpdateTexture").size(), 1u);
    session_->cleanup(*op_);
}

} // namespace
