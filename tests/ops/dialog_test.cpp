// The settings dialog, driven by a scripted user: its reactions, the
// changed-flag and what the host is told, and the screen it leaves.
#include "../common/colourref.h"
#include "optest.h"

#include <vlmhost/guiscript.h>
#include <vlmhost/hostgfx.h>

#include <png.h>

#include <cstdio>
#include <filesystem>

namespace {

using optest::OperatorTest;

// The tests load a JSON script of gadget events or requester answers into the scripted GUI and
// then run one of the effect's gadgets through the session. Results come back along three paths:
// the settings record read with Field, the log of shown elements, and the session's count of
// keep-renders calls. The script must be loaded before the gadget call, and GUI state is reset
// before that. A slider moved in the settings dialog survives a close by the window, while the
// grid requester stores its sliders only on ok.
class DialogTest : public OperatorTest {
  protected:
    void SetUp() override {
        OperatorTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the lines below would go on with a session that may not be open.
        if (HasFatalFailure())
            return;
        guiScriptReset();
        // The tests compare this count with absolute values, 0 or 1, so it has to start at zero.
        session_->resetKeepRendersCount();
        // The preview takes its video from the storyboard, so the effect must lie there before the
        // dialog opens.
        Place(kLength);
        SetDirection(0);
    }
    // Runs gadget 3, the settings dialog, and returns its result. A script that does not load is
    // reported with EXPECT, because ASSERT cannot be used in a function that returns a value.
    int32_t RunDialog(const char *events) {
        EXPECT_EQ(guiScriptLoadEventsText(events), 0) << guiScriptLastError();
        return session_->gadget(*op_, 3, kLength);
    }
    static constexpr uint32_t kLength = 40;
};

TEST_F(DialogTest, ModeSliderAndDefaultButtonChangeTheSettings) {
    const std::string shot = std::string(VLM_BINARY_DIR) + "/tests/ops/dialog.png";
    // A picture left by an earlier run would satisfy the exists check below.
    std::filesystem::remove(shot);
    // The order counts. A page's tab comes before its sliders, and the default button 0x20030 acts
    // on the page open at that moment, here page 3. The screenshot is taken before 0xE011 closes
    // the dialog, while the panel is still up.
    const std::string events = R"([
        {"gadget": 108, "value": 1},
        {"gadget": "0x100034", "value": 0},
        {"gadget": 114, "value": 200},
        {"gadget": "0x100033", "value": 0},
        {"gadget": 115, "value": 100},
        {"gadget": "0x20030", "value": 0},
        {"gadget": "0x100032", "value": 0},
        {"gadget": 120, "value": -37},
        {"screenshot": ")" + shot +
                               R"("},
        {"gadget": "0xE011", "value": 0}
    ])";
    EXPECT_EQ(RunDialog(events.c_str()), 0);
    EXPECT_EQ(Field<int32_t>("lightMode"), 1);
    EXPECT_EQ(Field<uint8_t>("lightAmbient", 0), 200);
    // New settings hold the dialog's grey ambient light: the red slider
    // moved red alone.
    EXPECT_EQ(Field<uint8_t>("lightAmbient", 1), 160);
    // Page 3's default button undid the shininess slider.
    EXPECT_EQ(Field<int32_t>("shininess"), 32);
    EXPECT_EQ(Field<uint8_t>("materialSpecular", 2), 127);
    // The slider counts in tenths: -37 becomes -3.7.
    EXPECT_FLOAT_EQ(Field<float>("lightPosition", 0), -3.7f);
    // The light changed: the host renders the effect again.
    EXPECT_EQ(session_->keepRendersCount(), 0);
    ASSERT_TRUE(std::filesystem::exists(shot));

    // The screenshot: the panel stays visible over the preview, and the
    // preview shows the tiles' video around it.
    GuiShownElement close{};
    ASSERT_EQ(guiShownFind(0xE011, &close), 0);
    FILE *f = std::fopen(shot.c_str(), "rb");
    ASSERT_TRUE(f);
    png_image image{};
    // libpng wants the version set before it reads the header. The format is chosen between the
    // begin and finish calls, because PNG_IMAGE_SIZE works out the buffer from it.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_stdio(&image, f));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    std::fclose(f);
    // Row stride 0 in the read above means rows without padding, so pixel (x, y) starts at byte (y
    // * width + x) * 3.
    auto at = [&](int x, int y) { return &rgb[(std::size_t(y) * image.width + x) * 3]; };
    const uint8_t *centre = at(int(image.width) / 2, int(image.height) / 3);
    EXPECT_TRUE(centre[0] > 120 || centre[2] > 120) << "the preview shows red or blue video";
    // The middle of the close button, from the place recorded when it was shown. The clips are
    // pure red and pure blue, so a pixel near either colour here would mean that the preview was
    // drawn over the panel.
    const uint8_t *button = at(close.x + close.width / 2, close.y + close.height / 2);
    EXPECT_FALSE(button[0] > 150 && button[1] < 60 && button[2] < 60) << "no preview on the panel";
    EXPECT_FALSE(button[2] > 150 && button[0] < 60 && button[1] < 60) << "no preview on the panel";
}

// With no value changed, the close button tells the host once that its finished renders are still
// good.
TEST_F(DialogTest, ClosingWithoutChangesKeepsTheRenders) {
    EXPECT_EQ(RunDialog(R"([{"gadget": "0x100035", "value": 0}, {"gadget": "0xE011"}])"), 0);
    EXPECT_EQ(session_->keepRendersCount(), 1);
}

// Event class 7 ends the dialog in place of the close button. The green diffuse value 77 is in the
// record afterwards, and the host is still told to keep its renders.
TEST_F(DialogTest, WindowCloseKeepsValuesAndTheRenders) {
    Field<int32_t>("lightMode") = 1;
    EXPECT_EQ(RunDialog(R"([{"gadget": "0x100035"}, {"gadget": 103, "value": 77},
                            {"class": 7}])"),
              0);
    EXPECT_EQ(Field<uint8_t>("lightDiffuse", 1), 77);
    EXPECT_EQ(session_->keepRendersCount(), 1);
}

// With the light off, the fade slider 105 is disabled but the mode control 108 stays enabled,
// since it is the way to turn the light on again.
TEST_F(DialogTest, LightOffDisablesThePagesAndTheirDefaults) {
    Field<int32_t>("lightMode") = 0;
    Field<int32_t>("fadeIn") = 4;
    EXPECT_EQ(RunDialog(R"([{"gadget": "0x20030"}, {"gadget": "0xE011"}])"), 0);
    EXPECT_EQ(Field<int32_t>("fadeIn"), 4); // the default button did nothing
    GuiShownElement fadeIn{}, mode{};
    ASSERT_EQ(guiShownFind(105, &fadeIn), 0);
    ASSERT_EQ(guiShownFind(108, &mode), 0);
    EXPECT_FALSE(fadeIn.enabled);
    EXPECT_TRUE(mode.enabled);
    EXPECT_EQ(session_->keepRendersCount(), 1);
}

// The stored value is 256 - slider: 1 gives 255, 255 gives 1 and 224 gives 32. A slider from 1 to
// 255 therefore never stores 0. The record carries over between rounds, and each expected value
// differs from the one before it, so a slider that stored nothing would fail.
TEST_F(DialogTest, ShininessSliderStoresItsInverse) {
    Field<int32_t>("lightMode") = 1;
    for (auto [slider, stored] : {std::pair{1, 255}, std::pair{255, 1}, std::pair{224, 32}}) {
        const std::string events = R"([{"gadget": "0x100033"}, {"gadget": 115, "value": )" +
                                   std::to_string(slider) + R"(}, {"gadget": "0xE011"}])";
        EXPECT_EQ(RunDialog(events.c_str()), 0);
        EXPECT_EQ(Field<int32_t>("shininess"), stored) << "slider " << slider;
    }
}

// The log of shown elements keeps those of pages that are gone, so counting an id tells how often
// its page was built. Two presses of gadget 49 add one build of page 3 and none of page 1.
TEST_F(DialogTest, CompactToggleRebuildsTheCurrentPage) {
    Field<int32_t>("lightMode") = 1;
    EXPECT_EQ(RunDialog(R"([{"gadget": "0x100033"}, {"gadget": 49}, {"gadget": 49},
                            {"gadget": "0xE011"}])"),
              0);
    int shininess = 0, mode = 0;
    for (int i = 0; i < guiShownCount(); ++i) {
        GuiShownElement e{};
        guiShownGet(i, &e);
        shininess += e.id == 115;
        mode += e.id == 108;
    }
    EXPECT_EQ(shininess, 2); // page 3 at the tab and again after the toggles
    EXPECT_EQ(mode, 1);      // page 1 only when the dialog opened
}

// Calls the gadget directly because RunDialog passes a length of 40. At length 1 the preview has a
// single position, so the slider's range shrinks to 0..0 and must still open and take an event.
TEST_F(DialogTest, PreviewSliderOfAVeryShortEffect) {
    Place(1);
    EXPECT_EQ(guiScriptLoadEventsText(R"([{"gadget": 116, "value": 0}, {"gadget": "0xE011"}])"), 0);
    EXPECT_EQ(session_->gadget(*op_, 3, 1), 0);
    GuiShownElement slider{};
    ASSERT_EQ(guiShownFind(116, &slider), 0);
    EXPECT_EQ(slider.minimum, 0);
    EXPECT_EQ(slider.maximum, 0);
}

} // namespace

namespace {

class RequesterTest : public optest::OperatorTest {
  protected:
    void SetUp() override {
        OperatorTest::SetUp();
        if (HasFatalFailure())
            return;
        guiScriptReset();
        Field<uint32_t>("columns") = 5;
        Field<uint32_t>("rows") = 5;
    }
};

TEST_F(RequesterTest, GridRequesterStoresBothSlidersOnOk) {
    ASSERT_EQ(guiScriptLoadEventsText(
                  R"([{"gadget": 104, "value": 3}, {"gadget": 118, "value": 12}, "ok"])"),
              0);
    EXPECT_EQ(session_->gadget(*op_, 0, 20), 0);
    EXPECT_EQ(Field<uint32_t>("columns"), 3u);
    EXPECT_EQ(Field<uint32_t>("rows"), 10u); // the slider ends at 10
}

// Only the column slider is moved, yet ok also stores 5 rows: the untouched slider writes the
// value it was showing, not the 0 from the record.
TEST_F(RequesterTest, GridRequesterShowsNewSettingsAsFiveByFive) {
    Field<uint32_t>("columns") = 0;
    Field<uint32_t>("rows") = 0;
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": 104, "value": 3}, "ok"])"), 0);
    EXPECT_EQ(session_->gadget(*op_, 0, 20), 0);
    EXPECT_EQ(Field<uint32_t>("columns"), 3u);
    EXPECT_EQ(Field<uint32_t>("rows"), 5u);
}

// Column 2 was set on the slider but never reaches the record, because the window closes without
// ok.
TEST_F(RequesterTest, GridRequesterClosedByTheWindowKeepsTheGrid) {
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": 104, "value": 2}, {"class": 6}])"), 0);
    EXPECT_EQ(session_->gadget(*op_, 0, 20), 0);
    EXPECT_EQ(Field<uint32_t>("columns"), 5u);
    EXPECT_EQ(Field<uint32_t>("rows"), 5u);
}

// The script holds one answer, so the second request finds none and counts as cancelled. The first
// 112 bytes of the settings are compared, the part that lies before columns.
TEST_F(RequesterTest, BackgroundImageIsUsedFromTheNextSetup) {
    Place(10);
    SetDirection(0);
    ASSERT_EQ(guiScriptLoadAnswersText(R"([{"type": "image", "rgb": "00FF00"}])"), 0);
    EXPECT_EQ(session_->gadget(*op_, 1, 10), 0);
    const std::vector<uint8_t> chosen(op_->settings(), op_->settings() + 112);
    EXPECT_NE(chosen, std::vector<uint8_t>(112, 0));
    // Cancelled: the record stays and the gadget reports -1.
    EXPECT_EQ(session_->gadget(*op_, 1, 10), -1);
    EXPECT_EQ(std::vector<uint8_t>(op_->settings(), op_->settings() + 112), chosen);

    spy_.clear();
    ASSERT_EQ(session_->setup(*op_, 10), 0);
    const auto updates = spy_.calls("ks3dSetBackground");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].args[1], 2.0); // the background shows a texture
    // The background texture gets the chosen picture at every position.
    vlmhost::ImagePtr field = session_->render(*op_, 2);
    ASSERT_TRUE(field);
    const auto uploads = spy_.calls("ks3dUpdateTexture");
    ASSERT_EQ(uploads.size(), 3u);
    // The spy keeps arguments as doubles, which hold a user-space address exactly up to 53 bits.
    // The pointer is followed before cleanup ends the run.
    const auto *image = reinterpret_cast<const OpImage *>(uintptr_t(uploads[2].args[2]));
    ASSERT_NE(image, nullptr);
    const uint32_t pixel = *reinterpret_cast<const uint32_t *>(image->planes[0]);
    // The typed RGB through the standard matrix comes back as that RGB.
    const auto rgb =
        colourref::rgb(int(pixel >> 24), int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF));
    EXPECT_LE(rgb[0], 2) << std::hex << pixel;
    EXPECT_GE(rgb[1], 253) << std::hex << pixel;
    EXPECT_LE(rgb[2], 2) << std::hex << pixel;
    session_->cleanup(*op_);
}

} // namespace

namespace {

// An operator outside the storyboard has no preview sources: every preview
// frame fails (logged) and the dialog still runs.
TEST_F(OperatorTest, DialogOfAnOperatorOutsideTheStoryboard) {
    guiScriptReset();
    session_->resetKeepRendersCount();
    const int before = optest::ErrorsFrom("src\\vlmtiles1");
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": 116, "value": 3}, {"gadget": "0xE011"}])"), 0);
    EXPECT_EQ(session_->gadget(*op_, 3, 20), 0);
    EXPECT_EQ(optest::ErrorsFrom("src\\vlmtiles1"), before + 2); // opening and the slider
    EXPECT_EQ(session_->keepRendersCount(), 1);
}

} // namespace
