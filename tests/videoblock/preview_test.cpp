// The settings dialog's preview of the three video block effects (a long
// effect finds its place in the storyboard, the transitions their
// transition), and the picture requester of VLMVideoBlock3.
#include "vbtest.h"

#include <vlmhost/guiscript.h>
#include <vlmhost/hosttx.h>

#include <filesystem>

namespace {

struct PreviewCase {
    const char *effect;
    int settingsGadget;
};

void PrintTo(const PreviewCase &c, std::ostream *os) {
    *os << c.effect;
}

class Preview : public vbtest::EffectTest, public ::testing::WithParamInterface<PreviewCase> {
  protected:
    Preview() : EffectTest(GetParam().effect) {}
    void SetUp() override {
        EffectTest::SetUp();
        if (HasFatalFailure())
            return;
        guiScriptReset();
        session_->resetKeepRendersCount();
    }
    // The RGB of a screenshot's pixel.
    static std::vector<uint8_t> ReadPng(const std::string &path, int *width) {
        vlmtest::Picture picture;
        vlmtest::ReadPng(path, picture);
        *width = int(picture.width);
        return picture.rgb;
    }
};

// The preview is made at the screen's size with aspect 1000, shows the
// effect's video and ends with the dialog; an unchanged light keeps the
// host's renders.
TEST_P(Preview, SettingsDialogShowsTheEffect) {
    const std::string shot =
        std::string(VLM_BINARY_DIR) + "/tests/videoblock/preview_" + GetParam().effect + ".png";
    std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
    std::filesystem::remove(shot);
    Place(40);
    const bool still = std::string(GetParam().effect) == "VLMVideoBlock3";
    if (still) // at the middle only its picture shows: make it green
        txPrefsSetColour(op_->settings(), 0x5E2222FF);
    const std::string events = R"([{"screenshot": ")" + shot + R"("}, {"gadget": "0xE011"}])";
    ASSERT_EQ(guiScriptLoadEventsText(events.c_str()), 0) << guiScriptLastError();
    spy_.clear();
    EXPECT_EQ(session_->gadget(*op_, GetParam().settingsGadget, 40), 0);
    EXPECT_EQ(session_->keepRendersCount(), 1);
    const auto init = spy_.calls("ks3dInit");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].args[2], 1000.0);
    EXPECT_FALSE(spy_.calls("ks3dRenderFrame").empty());
    EXPECT_EQ(spy_.calls("ks3dExit").size(), 1u);
    int width = 0;
    const auto rgb = ReadPng(shot, &width);
    ASSERT_FALSE(rgb.empty()) << shot;
    // Above the panel, in the middle, the preview shows red or blue video
    // (VLMVideoBlock3 at its middle: the picture).
    const uint8_t *p = &rgb[(std::size_t(180) * std::size_t(width) + std::size_t(width / 2)) * 3];
    const bool shown = still ? p[1] > p[0] + 40 && p[1] > p[2] + 40
                             : (p[0] > 150 && p[2] < 80) || (p[2] > 150 && p[0] < 80);
    EXPECT_TRUE(shown) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
}

// Without a storyboard entry the dialog still runs: the long effect
// previews the host's current scene; a transition has no sources, and its
// preview frame reports that.
TEST_P(Preview, WithoutAStoryboardEntryTheDialogStillRuns) {
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": "0xE011"}])"), 0);
    spy_.clear();
    const int before = Errors();
    EXPECT_EQ(session_->gadget(*op_, GetParam().settingsGadget, 40), 0);
    if (op_->isLongFX()) {
        EXPECT_EQ(Errors(), before);
        EXPECT_FALSE(spy_.calls("ks3dRenderFrame").empty());
    } else {
        EXPECT_GT(Errors(), before);
        EXPECT_TRUE(spy_.calls("ks3dRenderFrame").empty());
    }
    EXPECT_EQ(spy_.calls("ks3dExit").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Effects, Preview,
                         ::testing::Values(PreviewCase{"VLMVideoBlock1", 3},
                                           PreviewCase{"VLMVideoBlock2", 2},
                                           PreviewCase{"VLMVideoBlock3", 3}),
                         [](const auto &info) { return std::string(info.param.effect); });

class PictureRequester : public vbtest::EffectTest {
  protected:
    PictureRequester() : EffectTest("VLMVideoBlock3") {}
};

TEST_F(PictureRequester, ChosenPictureIsUsedFromTheNextSetup) {
    guiScriptReset();
    Place(10);
    ASSERT_EQ(guiScriptLoadAnswersText(R"([{"type": "image", "rgb": "00FF00"}])"), 0);
    EXPECT_EQ(session_->gadget(*op_, 2, 10), 0);
    const std::vector<uint8_t> chosen(op_->settings(), op_->settings() + 112);
    EXPECT_NE(chosen, std::vector<uint8_t>(112, 0));
    EXPECT_EQ(session_->gadget(*op_, 2, 10), -1); // cancelled: the record stays
    EXPECT_EQ(std::vector<uint8_t>(op_->settings(), op_->settings() + 112), chosen);
    ASSERT_EQ(session_->setup(*op_, 10), 0);
    vlmhost::ImagePtr middle = RenderAt(5); // the box hides behind the picture
    ASSERT_TRUE(middle);
    int rgb[3];
    vbtest::Rgb(*middle, 10, 10, rgb);
    EXPECT_GT(rgb[1], 200);
    EXPECT_LT(rgb[0], 60);
    session_->cleanup(*op_);
}

} // namespace
