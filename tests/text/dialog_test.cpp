// The text dialog of both effects, driven by scripted events and requester
// answers: what OK stores, what a closed window keeps, the pause slider.
#include "texttest.h"

#include <vlmhost/guiscript.h>

#include <cmath>

namespace {

// Runs the effects' dialogs without a user: a script supplies the events and the requester
// answers, and the tests then read the settings record, the elements shown and the renderer calls
// the spy recorded. SetUp first starts the effect once so that the record holds its defaults, then
// cleans it up before a dialog opens. Run opens the text dialog, and the derived fixtures reuse
// this for the flight effect, the position dialog and the settings preview. Script state is shared
// by the whole process, so it is reset before and after each test.
class TextDialog : public texttest::TextTest {
  protected:
    explicit TextDialog(const char *name = "VLMText") : TextTest(name) {}
    void SetUp() override {
        TextTest::SetUp();
        guiScriptReset();
        ASSERT_EQ(Start(20), 0); // new settings take their defaults
        session_->cleanup(*op_);
    }
    void TearDown() override {
        guiScriptReset();
        TextTest::TearDown();
    }
    // Both scripts must be loaded before the call, because the dialog runs to its end inside
    // gadget. The length is that of the effect in positions, and the result is the dialog's own
    // return value.
    int32_t Run(const char *events, const char *answers, uint32_t length = 100) {
        EXPECT_EQ(guiScriptLoadEventsText(events), 0) << guiScriptLastError();
        EXPECT_EQ(guiScriptLoadAnswersText(answers), 0) << guiScriptLastError();
        return session_->gadget(*op_, 0, length);
    }
    // Finds the field by its schema name and reads it at its offset as zero-terminated UTF-16. An
    // unknown name gives an empty string, so a comparison with real text fails.
    std::string Text(const char *name) {
        for (const SettingsSchemaField *f = op_->schema(); f && f->name; ++f)
            if (std::strcmp(f->name, name) == 0)
                return vlmhost::utf8FromUtf16(
                    reinterpret_cast<const char16_t *>(op_->settings() + f->offset));
        return {};
    }
};

// The answers stand in the order in which the events open the requesters: gadget 116 asks for the
// text, then gadget 102 for the font.
constexpr const char *kAnswers = R"([{"type": "key", "text": "Hello"},
                                     {"type": "font", "name": "DejaVu Serif", "size": 200}])";

TEST_F(TextDialog, OkStoresTextFontDepthAndCapSource) {
    EXPECT_EQ(Run(R"([{"gadget": 116}, {"gadget": 102}, {"gadget": 100, "value": 15},
                      {"gadget": 52, "value": 1}, "ok"])",
                  kAnswers),
              0);
    EXPECT_EQ(Text("text"), "Hello");
    EXPECT_EQ(Text("fontName"), "DejaVu Serif");
    EXPECT_EQ(Field<uint16_t>("fontSize"), 200);
    EXPECT_EQ(Field<uint32_t>("depth"), 15u);
    EXPECT_EQ(Field<uint32_t>("frontSource"), 1u);
    // No event may be left over, which shows that the dialog ran as far as the OK.
    EXPECT_EQ(guiScriptEventsLeft(), 0);
}

// Both window closes (classes 6 and 7) keep what the sub-requesters stored
// and drop the depth and cap source changes.
TEST_F(TextDialog, ClosedWindowKeepsWhatTheRequestersStored) {
    for (const char *close : {R"({"class": 6})", R"({"class": 7})"}) {
        SCOPED_TRACE(close);
        // Drops what the first pass left in the script, so each kind of close starts with a full
        // set of events and answers.
        guiScriptReset();
        const std::string events = std::string(R"([{"gadget": 116}, {"gadget": 102},
            {"gadget": 100, "value": 15}, {"gadget": 52, "value": 1}, )") +
                                   close + "]";
        EXPECT_EQ(Run(events.c_str(), kAnswers), 0);
        EXPECT_EQ(Text("text"), "Hello");
        EXPECT_EQ(Text("fontName"), "DejaVu Serif");
        // 10 and 0 are the defaults; the script had moved them to 15 and 1 before the window
        // closed.
        EXPECT_EQ(Field<uint32_t>("depth"), 10u);
        EXPECT_EQ(Field<uint32_t>("frontSource"), 0u);
    }
}

TEST_F(TextDialog, CancelledKeyRequesterLeavesTheText) {
    EXPECT_EQ(Run(R"([{"gadget": 116}, "ok"])", R"([{"type": "key", "cancel": true}])"), 0);
    // The dialog itself ends with OK, so only the cancelled requester can have kept the default
    // text.
    EXPECT_EQ(Text("text"), "Lumenvertex");
}

class FlightDialog : public TextDialog {
  protected:
    FlightDialog() : TextDialog("VLMTextFlight") {}
};

TEST_F(FlightDialog, PauseSliderAndSpinThroughPause) {
    // L = 100: the slider reaches L/4 = 25 frames and starts at 50 % of it.
    EXPECT_EQ(Run(R"([{"gadget": 115, "value": 10}, {"gadget": 119, "value": 1}, "ok"])", "[]"), 0);
    GuiShownElement pause{};
    ASSERT_EQ(guiShownFind(115, &pause), 0);
    EXPECT_EQ(pause.maximum, 25);
    // The slider counts frames but the record holds a percentage of its reach: 10 of 25 frames is
    // 40 %.
    EXPECT_FLOAT_EQ(Field<float>("pausePercent"), 40.0f);
    EXPECT_EQ(Field<uint32_t>("spinThroughPause"), 1u);
}

// Fault: an effect shorter than four positions has a pause slider reaching
// 0; OK stores a pause of 0 %, not 0 x 100 / 0.
TEST_F(FlightDialog, ShortEffectStoresNoPause) {
    // With a length of 3, the whole-number division 3 / 4 gives the slider a maximum of 0.
    EXPECT_EQ(Run(R"(["ok"])", "[]", 3), 0);
    const float percent = Field<float>("pausePercent");
    EXPECT_TRUE(std::isfinite(percent));
    EXPECT_EQ(percent, 0.0f);
}

// A stored percentage from a damaged settings record opens the slider on
// its track and OK stores a percentage within 0 to 100.
TEST_F(FlightDialog, StoredPercentOutsideTheRangeStaysOnTheTrack) {
    struct Case {
        float stored;
        int32_t shown;
    };
    // NaN needs a case of its own because every ordered comparison with it is false, so a plain
    // range check can let it through. It and -30 open the slider at 0, and 1e30 opens it at the
    // end, 25.
    for (const Case c : {Case{std::nanf(""), 0}, Case{-30.0f, 0}, Case{1e30f, 25}}) {
        SCOPED_TRACE(c.stored);
        Field<float>("pausePercent") = c.stored;
        EXPECT_EQ(Run(R"(["ok"])", "[]"), 0);
        GuiShownElement pause{};
        ASSERT_EQ(guiShownFind(115, &pause), 0);
        EXPECT_EQ(pause.value, c.shown);
        // One frame of the 25 is worth 4 %, so a slider at 25 stores 100 %.
        EXPECT_FLOAT_EQ(Field<float>("pausePercent"), c.shown * 4.0f);
    }
}

} // namespace

namespace {

class PositionDialog : public TextDialog {
  protected:
    // The count of kept renders is reset just before the dialog opens, so afterwards it tells
    // about this run alone.
    int32_t RunPosition(const char *events, uint32_t length = 100) {
        EXPECT_EQ(guiScriptLoadEventsText(events), 0) << guiScriptLastError();
        session_->resetKeepRendersCount();
        return session_->gadget(*op_, 1, length);
    }
};

TEST_F(PositionDialog, OkStoresTheSlidersAndTheTitleMovesInThePreview) {
    std::string error;
    // The preview needs a long effect to take its frames from, so this must come before the dialog
    // opens.
    ASSERT_TRUE(session_->setLongFX(0, *op_, 0, 50, &error)) << error;
    const std::string shot = std::string(VLM_BINARY_DIR) + "/text_position_dialog.png";
    // Position sliders count tenths, so 25 becomes 2.5 and -70 becomes -7.0, while the rotation
    // slider counts whole degrees. The closing event 0xE029 stores the values; 0xE011, used in the
    // next test, discards them.
    const std::string events = R"([{"gadget": 120, "value": 25}, {"gadget": 125, "value": 20},
        {"gadget": 122, "value": -70}, {"screenshot": ")" +
                               shot + R"("}, {"gadget": "0xE029"}])";
    spy_.clear();
    EXPECT_EQ(RunPosition(events.c_str()), 0);
    EXPECT_FLOAT_EQ(Field<float>("textPosition", 0), 2.5f);
    EXPECT_FLOAT_EQ(Field<float>("textPosition", 1), 0.0f);
    EXPECT_FLOAT_EQ(Field<float>("textPosition", 2), -7.0f);
    EXPECT_FLOAT_EQ(Field<float>("textRotation", 2), 20.0f);
    // Stored changes make earlier renders stale, so the dialog must not ask to keep them; the
    // cancelled dialog below asks once.
    EXPECT_EQ(session_->keepRendersCount(), 0);
    // The preview's title followed the sliders; the instance ended on close.
    const auto moved = spy_.calls("ks3dSet3DModelPos");
    // The last call shows where the title ended up. The recorded arguments are the instance, the
    // model, then x, y and z, so x is at index 2 and z at index 4.
    ASSERT_GE(moved.size(), 3u);
    EXPECT_FLOAT_EQ(float(moved.back().args[2]), 2.5f);
    EXPECT_FLOAT_EQ(float(moved.back().args[4]), -7.0f);
    const auto turned = spy_.calls("ks3dSet3DModelLocalRot");
    ASSERT_GE(turned.size(), 2u);
    EXPECT_FLOAT_EQ(float(turned.back().args[4]), 20.0f);
    EXPECT_EQ(spy_.calls("ks3dExit").size(), 1u);
    const auto alpha = spy_.calls("ks3dSetTextureGlobalAlpha");
    ASSERT_FALSE(alpha.empty());
    EXPECT_EQ(alpha.back().args[2], 1.0); // no fade in the still preview
}

TEST_F(PositionDialog, CancelKeepsThePlaceAndTheRenders) {
    std::string error;
    ASSERT_TRUE(session_->setLongFX(0, *op_, 0, 50, &error)) << error;
    EXPECT_EQ(RunPosition(R"([{"gadget": 120, "value": 25}, {"gadget": "0xE011"}])"), 0);
    EXPECT_FLOAT_EQ(Field<float>("textPosition", 0), 0.0f);
    // -5.5 is the default depth of the title, unchanged since no slider for it was moved and
    // nothing was stored.
    EXPECT_FLOAT_EQ(Field<float>("textPosition", 2), -5.5f);
    EXPECT_EQ(session_->keepRendersCount(), 1);
}

TEST_F(PositionDialog, NoLengthShowsTheNotice) {
    spy_.clear();
    // A length of 0 ends with -1 before any renderer is started, which the count of ks3dInit calls
    // confirms.
    EXPECT_EQ(RunPosition("[]", 0), -1);
    EXPECT_EQ(spy_.calls("ks3dInit").size(), 0u);
}

} // namespace

namespace {

class SettingsPreview : public TextDialog {};

// The settings dialog over the text: its preview builds the scene at the
// preview size from the long effect's frames, and the dialog closes clean.
TEST_F(SettingsPreview, BothEffectsOpenAndCloseTheLightDialog) {
    for (const char *name : {"VLMText", "VLMTextFlight"}) {
        std::string error;
        // Replaces the fixture's operator, so the new one needs its own long effect and its own
        // start and cleanup to take its defaults before the dialog opens.
        op_ = session_->loadOperator(name, &error);
        ASSERT_TRUE(op_) << error;
        ASSERT_TRUE(session_->setLongFX(0, *op_, 0, 50, &error)) << error;
        ASSERT_EQ(Start(100), 0);
        session_->cleanup(*op_);
        const std::string shot = std::string(VLM_BINARY_DIR) + "/" + name + "_settings.png";
        const std::string events = R"([{"screenshot": ")" + shot + R"("}, {"gadget": "0xE011"}])";
        EXPECT_EQ(guiScriptLoadEventsText(events.c_str()), 0) << guiScriptLastError();
        // Cleared after the start above, so the single ks3dInit and ks3dExit counted below belong
        // to the preview.
        spy_.clear();
        EXPECT_EQ(session_->gadget(*op_, 3, 100), 0) << name;
        const auto init = spy_.calls("ks3dInit");
        ASSERT_EQ(init.size(), 1u) << name;
        EXPECT_EQ(init[0].args[2], 1000.0); // aspect
        const auto added = spy_.calls("ks3dAddTexture");
        ASSERT_FALSE(added.empty());
        EXPECT_EQ(added[0].args[2], 2.0 * 288); // the background at the frame's height
        EXPECT_EQ(added[0].args[3], 2.0);
        EXPECT_FALSE(spy_.calls("ks3dRenderFrame").empty());
        EXPECT_EQ(spy_.calls("ks3dExit").size(), 1u);
        // "VLMText" is seven characters long, so index 7 is its terminating zero and picks the
        // plain source name; in "VLMTextFlight" it is the F.
        const std::string source = std::string("src\\") + (name[7] ? "vlmtextflight" : "vlmtext");
        EXPECT_EQ(optest::ErrorsFrom(source.c_str()), 0) << name;
    }
}

} // namespace
