// The toolkit over the virtual screen: scripted dialogs, their messages,
// the screen they leave and the screenshots.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "gui_test_util.h"
#include "vlmhost/guiscript.h"
#include "vlmhost/hostgui.h"
#include "vlmhost/hostlist.h"
#include "vlmhost/hostmsgq.h"
#include "vlmhost/hostreq.h"
#include "vlmhost/hostres.h"

namespace {

constexpr uint32_t kPanelColour = 0x3A3D43;    // panel face
constexpr uint32_t kBackdropColour = 0x1C1E22; // full-screen requester

HgMessage receive() {
    HgMessage m;
    // The filler makes a field that the receive leaves unwritten show up as 0xAB bytes instead of
    // a plausible zero.
    std::memset(&m, 0xAB, sizeof m);
    EXPECT_EQ(hgMsgQReceive(&m, -1), 44);
    return m;
}

// Gives each test an empty script and its own queue. The script belongs to the toolkit and not to
// the fixture, so it is reset on both sides of a test to keep leftover events out of the next one.
class GuiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guiScriptReset();
        // Room for 100 messages of 44 bytes, the size that receive() expects back for each
        // message.
        queue = msgQCreate(100, 44, 0);
        ASSERT_NE(queue, nullptr);
    }
    void TearDown() override {
        guiScriptReset();
        msgQDelete(queue);
    }
    // A full-screen requester like the settings dialog's.
    void openFullScreen() {
        // Fields not set below, such as the title and the gadget pointers, start as null, so a
        // pointer found afterwards was filled in by hreqCreateRequest.
        std::memset(&req, 0, sizeof req);
        req.width = static_cast<uint16_t>(hgGetScreenWidth());
        req.height = static_cast<uint16_t>(hgGetScreenHeight());
        req.queue = queue;
        req.flags = HREQ_FLAGS_FULLSCREEN;
        ASSERT_EQ(hreqCreateRequest(&req), 0);
        ASSERT_NE(req.window, nullptr);
    }
    MsgQueue *queue = nullptr;
    HostRequest req;
};

TEST_F(GuiTest, ScriptedDialogDeliversValuesThenCloses) {
    // Each receive() below works off one event, in order. A gadget id may be a number or a
    // hexadecimal string: "0x6D" is 109, the check box.
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": 120, "value": -37},
                                          {"gadget": "0x6D"},
                                          {"gadget": 120, "value": 500},
                                          "ok"])"),
              0);
    std::memset(&req, 0, sizeof req);
    req.width = 400;
    req.height = 60;
    req.queue = queue;
    req.flags = HREQ_FLAGS_SMALL;
    req.title = u"Tile grid";
    ASSERT_EQ(hreqCreateRequest(&req), 0);
    ASSERT_NE(req.okGadget, nullptr);
    HgPanel *panel = hgCreatePanel(req.window, 0, 0, 400, 60, HG_PANEL_PLAIN, 0, 0);
    ASSERT_NE(panel, nullptr);
    HgElement *slider = hgAddSlider(panel, 100, 4, 280, 24, -100, 100, 20, u"X", u"%ld",
                                    HG_SLIDER_STYLE_B, nullptr);
    HgGadExt *ext = hgAllocGadExt();
    ASSERT_NE(ext, nullptr);
    ext->text = u"Light the background";
    HgElement *check = hgAddCheckBox(panel, 100, 32, 200, 24, 0, 0, ext);
    hgFreeGadExt(ext);
    // Attribute 57 gives an element the id that scripts name and messages carry, so both ids must
    // be set before the first receive().
    ASSERT_EQ(hgChangeElement(panel, slider, 57, 120, 0), 0);
    ASSERT_EQ(hgChangeElement(panel, check, 57, 109, 0), 0);

    HgMessage m = receive();
    EXPECT_EQ(m.msgClass, 4);
    EXPECT_EQ(m.element, 120u);
    EXPECT_EQ(m.value, -37);
    int32_t v = 0;
    // Attribute 25 reads the value back, which shows that the event changed the slider itself and
    // did not just send a message.
    ASSERT_EQ(hgGetElementInfo(panel, slider, 25, &v), 0);
    EXPECT_EQ(v, -37);

    m = receive(); // a check box without a value toggles
    EXPECT_EQ(m.msgClass, 4);
    EXPECT_EQ(m.element, 109u);
    EXPECT_EQ(m.value, 1);

    // The event asks for 500 on a slider that runs from -100 to 100, so the message carries 100.
    m = receive(); // a user cannot push a slider past its end
    EXPECT_EQ(m.value, 100);

    m = receive();
    EXPECT_EQ(m.msgClass, 4);
    // The OK gadget was given no id here, so the message identifies it by its address.
    EXPECT_EQ(m.element, reinterpret_cast<uintptr_t>(req.okGadget));

    m = receive(); // the script has run out: the user closes the window
    EXPECT_EQ(m.msgClass, 7);
    EXPECT_EQ(guiScriptEventsLeft(), 0);

    GuiShownElement shown;
    // The lookup goes by id and reports what is on show: the value after the clamp, and its text
    // made with the "%ld" format.
    ASSERT_EQ(guiShownFind(120, &shown), 0);
    EXPECT_EQ(shown.kind, GUI_SHOWN_SLIDER);
    EXPECT_EQ(shown.value, 100);
    EXPECT_STREQ(shown.label, "X");
    EXPECT_STREQ(shown.valueText, "100");
    EXPECT_EQ(hreqDeleteRequest(&req), 0);
    EXPECT_EQ(req.window, nullptr);
}

TEST_F(GuiTest, ScreenshotShowsPanelWherePlacedAndKeepsPreview) {
    openFullScreen();
    uint32_t *screen = hgGetVGAScreenAddress();
    const int w = hgGetScreenWidth();
    // The pixel positions below are written out for a 1280 by 720 screen, so another size ends the
    // test here.
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(hgGetScreenHeight(), 720);
    // While refresh is off, new elements are recorded but the screen memory stays as it was;
    // hgEnableRefresh then draws them without another call.
    hgDisableRefresh(hgGetDefaultMonitor());
    HgPanel *panel = hgCreatePanel(req.window, 200, 440, 600, 200, 0, 0, 0);
    ASSERT_NE(panel, nullptr);
    // Panel coordinates are relative: (20, 20) in a panel at (200, 440) is (220, 460) on the
    // screen, where the text is looked for later.
    ASSERT_NE(hgAddTextButton(panel, 20, 20, 120, 24, u"Close", 0, 0), nullptr);
    // Nothing is drawn while refresh is off.
    EXPECT_EQ(screen[500 * w + 500] & 0xFFFFFF, kBackdropColour);
    hgEnableRefresh(hgGetDefaultMonitor());
    EXPECT_EQ(screen[500 * w + 500] & 0xFFFFFF, kPanelColour);

    HgRect rect;
    ASSERT_EQ(hgGetPanelRect(panel, &rect), 0);
    EXPECT_EQ(rect.x, 200);
    EXPECT_EQ(rect.y, 440);
    EXPECT_EQ(rect.width, 600);
    EXPECT_EQ(rect.height, 200);
    // A preview written into the screen outside the panel stays when the
    // panel changes.
    for (int y = 100; y < 200; ++y)
        for (int x = 900; x < 1000; ++x)
            screen[y * w + x] = 0xFF00FF00;
    // Any change to the panel would do here; this one makes it draw again while the preview is on
    // the screen. The slider covers x 500 to 699 and y 500 to 523, clear of the pixel checked at
    // (500, 600).
    ASSERT_NE(hgAddSlider(panel, 300, 60, 200, 24, 0, 255, 127, u"Red", u"%ld", HG_SLIDER_STYLE_B,
                          nullptr),
              nullptr);

    const std::string path = guitest::tempPath("screen.png");
    ASSERT_EQ(guiSaveScreenshot(path.c_str()), 0);
    guitest::Rgb shot;
    ASSERT_TRUE(guitest::readPng(path, shot));
    std::remove(path.c_str());
    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 720);
    EXPECT_EQ(shot.rgb(500, 600), kPanelColour);    // inside the panel
    EXPECT_EQ(shot.rgb(100, 100), kBackdropColour); // outside it
    EXPECT_EQ(shot.rgb(950, 150), 0x00FF00u);       // the preview
    // The panel starts at x 200, so this is its leftmost column, and 199 in the next check is the
    // first pixel outside.
    EXPECT_NE(shot.rgb(200, 500), kPanelColour);    // the panel's frame
    EXPECT_EQ(shot.rgb(199, 500), kBackdropColour);
    // The button's text was drawn: some light pixels inside it.
    int light = 0;
    // These are the button's own 120 by 24 pixels. The panel face has a blue byte of 0x43, far
    // below the 0xC0 limit, so the face adds nothing to the count.
    for (int y = 460; y < 484; ++y)
        for (int x = 220; x < 340; ++x)
            light += (shot.rgb(x, y) & 0xFF) > 0xC0;
    EXPECT_GT(light, 10);

    // Closing restores the screen; the last dialog picture keeps the panel.
    ASSERT_EQ(hreqDeleteRequest(&req), 0);
    // The whole word is compared here, alpha included: closing leaves opaque black, not the
    // requester's backdrop.
    EXPECT_EQ(screen[500 * w + 500], 0xFF000000u);
    // This picture is kept apart from the live screen, so it can still be saved after the
    // requester is gone.
    ASSERT_EQ(guiSaveLastDialogScreenshot(path.c_str()), 0);
    ASSERT_TRUE(guitest::readPng(path, shot));
    std::remove(path.c_str());
    EXPECT_EQ(shot.rgb(500, 600), kPanelColour);
}

TEST_F(GuiTest, TabsPopupsAndDisabledElements) {
    // The first event names the disabled slider, the second goes past the popup's end, and the
    // third picks the second tab by its id.
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": 105, "value": 3},
                                          {"gadget": 108, "value": 9},
                                          {"gadget": "0x100032"}])"),
              0);
    openFullScreen();
    HgPanel *dialog = hgCreatePanel(req.window, 0, 400, 800, 280, HG_PANEL_CENTRE_X, 2048, 0);
    ASSERT_NE(dialog, nullptr);
    HgRect rect;
    ASSERT_EQ(hgGetPanelRect(dialog, &rect), 0);
    // Centring overrides the x of 0 passed above: (1280 - 800) / 2 puts the panel at 240.
    EXPECT_EQ(rect.x, (1280 - 800) / 2);
    HgPanel *tabs = hgCreatePanel(dialog, 10, 10, 400, hgGetTabPanelHeightFromUserHeight(200, 24),
                                  HG_PANEL_TABS, 0, 0);
    ASSERT_NE(tabs, nullptr);
    HgElement *tab1 = hgAddTextTab(tabs, 0, 80, 24, u"Light", HG_TAB_SELECTED, 0);
    HgElement *tab2 = hgAddTextTab(tabs, 80, 80, 24, u"Position", HG_TAB_LAST, 0);
    ASSERT_NE(tab1, nullptr);
    ASSERT_NE(tab2, nullptr);
    hgChangeElement(tabs, tab1, 57, 0x100031, 0);
    hgChangeElement(tabs, tab2, 57, 0x100032, 0);
    // Elements of a tab's page go on this inner panel, not on the tab panel itself, so that a
    // change of tab can clear them and leave the tabs.
    HgPanel *page = hgGetTabUserPanel(tabs);
    ASSERT_NE(page, nullptr);

    HostList list;
    hlstInit(&list);
    HgPopupEntry entries[3] = {};
    const char16_t *texts[3] = {u"Off", u"On", u"On with shadows"};
    for (int i = 0; i < 3; ++i) {
        entries[i].kind = HG_ENTRY_TEXT;
        entries[i].content = texts[i];
        // Entries are linked through their own node in index order, and a popup's value is that
        // index: 2 is "On with shadows".
        hlstAddTailData(&list, &entries[i].node, 0);
    }
    HgElement *popup = hgAddPopup(page, 120, 4, 200, 24, &list, 2, u"Light", 0, 0);
    ASSERT_NE(popup, nullptr);
    HgElement *fade = hgAddSlider(page, 120, 32, 200, 24, 0, 25, 0, u"Fade in", nullptr,
                                  HG_SLIDER_STYLE_A | HG_ELEMENT_DISABLED, nullptr);
    ASSERT_NE(fade, nullptr);
    hgChangeElement(page, popup, 57, 108, 0);
    hgChangeElement(page, fade, 57, 105, 0);

    // The disabled slider cannot be worked: its event is skipped.
    HgMessage m = receive();
    EXPECT_EQ(m.element, 108u);
    EXPECT_EQ(m.value, 2); // clamped to the last entry
    GuiShownElement shown;
    ASSERT_EQ(guiShownFind(108, &shown), 0);
    EXPECT_STREQ(shown.valueText, "On with shadows");
    ASSERT_EQ(guiShownFind(105, &shown), 0);
    EXPECT_EQ(shown.enabled, 0);
    EXPECT_EQ(shown.value, 0);

    // Choosing another tab selects it and empties the page for the new one.
    m = receive();
    EXPECT_EQ(m.element, 0x100032u);
    // Starting at -1 tells a value of 0 that was really read from a call that wrote nothing.
    int32_t selected = -1;
    ASSERT_EQ(hgGetElementInfo(tabs, tab1, 25, &selected), 0);
    EXPECT_EQ(selected, 0);
    // The old popup pointer is now refused with -1, while the lookup by id below still finds its
    // record, marked as removed.
    EXPECT_EQ(hgGetElementInfo(page, popup, 25, &selected), -1); // gone with the page
    ASSERT_EQ(guiShownFind(108, &shown), 0);
    EXPECT_EQ(shown.removed, 1);
    EXPECT_EQ(receive().msgClass, 7);
}

TEST_F(GuiTest, PostedMessagesComeFirstAndNothingWaits) {
    // No requester open: a close, never a wait.
    EXPECT_EQ(receive().msgClass, 7);
    openFullScreen();
    // The scripted event is loaded before the message is posted, yet the posted one must arrive
    // first. Class 6 follows from the script, then class 7 once both are used up.
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"class": 6}])"), 0);
    HgMessage posted;
    std::memset(&posted, 0, sizeof posted);
    posted.msgClass = 4;
    posted.element = 0xE011;
    ASSERT_EQ(msgQSend(queue, &posted, 44), 0);
    EXPECT_EQ(receive().element, 0xE011u);
    EXPECT_EQ(receive().msgClass, 6);
    EXPECT_EQ(receive().msgClass, 7);

    // A full queue refuses more, and keeps what it has.
    MsgQueue *small = msgQCreate(1, 44, 0);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(msgQSend(small, &posted, 44), 0);
    EXPECT_EQ(msgQSend(small, &posted, 44), -1);
    EXPECT_EQ(msgQCount(small), 1);
    msgQDelete(small);
}

TEST_F(GuiTest, ElementAttributesAndDisplay) {
    openFullScreen();
    HgPanel *panel = hgCreatePanel(req.window, 10, 10, 500, 100, 0, 0, 0);
    HgGadExt *ext = hgAllocGadExt();
    ASSERT_NE(ext, nullptr);
    ext->display = hgSliderCallbackFramesTime;
    // The callback turns frames into time at this rate: 37 frames at 25 a second are 1 second and
    // 12 frames, shown as "37 fr  1:12".
    guiSetFrameRate(25, 1);
    HgElement *frames =
        hgAddSlider(panel, 100, 4, 300, 24, 0, 100, 37, nullptr, nullptr, 0x130000, ext);
    hgFreeGadExt(ext);
    // A format that is not a single integer conversion is not used.
    HgElement *unsafe =
        hgAddSlider(panel, 100, 32, 300, 24, 0, 10, 5, u"Bad", u"%s%n", 0x120000, nullptr);
    ASSERT_NE(frames, nullptr);
    ASSERT_NE(unsafe, nullptr);
    hgChangeElement(panel, frames, 57, 116, 0);
    hgChangeElement(panel, unsafe, 57, 117, 0);
    GuiShownElement shown;
    ASSERT_EQ(guiShownFind(116, &shown), 0);
    EXPECT_STREQ(shown.valueText, "37 fr  1:12");
    ASSERT_EQ(guiShownFind(117, &shown), 0);
    EXPECT_STREQ(shown.valueText, "5");

    // Attribute 40 sets the value, which attribute 25 then reads back as 12. An unknown attribute
    // such as 99 is answered with -1.
    EXPECT_EQ(hgChangeElement(panel, frames, 40, 12, 1), 0);
    int32_t v = 0;
    hgGetElementInfo(panel, frames, 25, &v);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(hgChangeElement(panel, frames, 99, 0, 0), -1);
    EXPECT_EQ(hgDisableElement(panel, frames), 0);
    ASSERT_EQ(guiShownFind(116, &shown), 0);
    EXPECT_EQ(shown.enabled, 0);
    EXPECT_EQ(hgEnableElement(panel, frames), 0);

    // An image button with a resource string attached.
    ResStringSet *strings = resLoadStrings("voluma");
    ResImageSet *images = resLoadImages("voluma");
    ASSERT_NE(strings, nullptr);
    ASSERT_NE(images, nullptr);
    HgElement *def = hgAddImageButton(panel, 10, 60, 120, 28, resGetImage(images, 302));
    ASSERT_NE(def, nullptr);
    // The label takes two steps: attribute 80 attaches the string set and 82 picks string 520 from
    // it, which reads "Defaults".
    EXPECT_EQ(hgChangeElement(panel, def, 80, reinterpret_cast<intptr_t>(strings), 0), 0);
    EXPECT_EQ(hgChangeElement(panel, def, 82, 520, 0), 0);
    hgChangeElement(panel, def, 57, 0x20030, 0);
    ASSERT_EQ(guiShownFind(0x20030, &shown), 0);
    EXPECT_STREQ(shown.label, "Defaults");
    resFreeImages(images);
    resFreeStrings(strings);

    // Removed panels take their elements with them.
    hgRemovePanel(panel);
    // Both pointers are stale by now. The calls must recognise that and answer -1, for the element
    // as well as for its panel.
    EXPECT_EQ(hgGetElementInfo(panel, frames, 25, &v), -1);
    EXPECT_EQ(hgGetPanelRect(panel, nullptr), -1);
}

// Events are counted from 1 in the reasons, so a bad second event is reported as "event 2" even
// though the "ok" before it is valid.
TEST_F(GuiTest, BadScriptsAreRefusedWithTheReason) {
    struct Case {
        const char *json;
        const char *reason;
    } cases[] = {
        {"[{\"gadget\": 1", "not valid JSON"},
        {"{\"x\": 1}", "expected an array"},
        {"[{\"class\": 5}]", "event 1: \"class\" must be 6 or 7"},
        {"[\"ok\", {\"gadget\": \"abc\"}]", "event 2"},
        {"[{\"jump\": 1}]", "expected \"gadget\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(guiScriptLoadEventsText(c.json), -1) << c.json;
        // Only a part of the reason is looked for, so the rest of its wording may change without
        // breaking the test.
        EXPECT_NE(std::string(guiScriptLastError()).find(c.reason), std::string::npos)
            << guiScriptLastError();
    }
    EXPECT_EQ(guiScriptLoadEvents("/nonexistent/events.json"), -1);
    // A file that cannot be read fails like bad text does, and the reason names its path.
    EXPECT_NE(std::string(guiScriptLastError()).find("/nonexistent/events.json"),
              std::string::npos);
}

TEST_F(GuiTest, ScriptedScreenshotEventAndThumbnail) {
    const std::string path = guitest::tempPath("event.png");
    const std::string events = "[{\"screenshot\": \"" + path + "\"}]";
    ASSERT_EQ(guiScriptLoadEventsText(events.c_str()), 0);
    openFullScreen();
    HgPanel *panel = hgCreatePanel(req.window, 100, 100, 300, 100, 0, 0, 0);
    OpImage *thumb = hgAllocImage(2, 40, 30);
    ASSERT_NE(thumb, nullptr);
    for (int i = 0; i < 40 * 30; ++i) {
        // The stored value tops out at 0xEB, yet the screenshot must show 0xFFFFFF: drawing widens
        // the range and does not copy the bytes.
        uint32_t white = 0xEB8080FF;
        std::memcpy(thumb->planes[0] + 4 * i, &white, 4);
    }
    ASSERT_EQ(hgWriteImage(panel, thumb, 200, 20, 0), 0);
    // The image is freed before the screenshot is taken, so the panel has to show the picture
    // without it.
    hgFreeImage(thumb);
    // One call does both: it saves the screenshot, finds the script empty and returns the close.
    // The file therefore exists only after this line.
    EXPECT_EQ(receive().msgClass, 7); // the screenshot is no message
    guitest::Rgb shot;
    ASSERT_TRUE(guitest::readPng(path, shot));
    std::remove(path.c_str());
    // The thumbnail lies at (200, 20) in a panel at (100, 100), so it covers x 300 to 339 and y
    // 120 to 149 on the screen.
    EXPECT_EQ(shot.rgb(310, 130), 0xFFFFFFu); // the thumbnail, full range
    EXPECT_EQ(shot.rgb(150, 150), kPanelColour);
}

TEST_F(GuiTest, CheckBoxGroupIsOneChoiceAndImagePopups) {
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": 52}, {"gadget": 100, "value": 3}])"), 0);
    std::memset(&req, 0, sizeof req);
    req.width = 448;
    req.height = 200;
    req.queue = queue;
    req.flags = HREQ_FLAGS_SMALL;
    ASSERT_EQ(hreqCreateRequest(&req), 0);
    HgPanel *panel = hgCreatePanel(req.window, 0, 0, 448, 200, HG_PANEL_PLAIN, 0, 0);
    HgGadExt *ext = hgAllocGadExt();
    // Both boxes are added with this same group number, which ties them together; only the text
    // changes between the two calls.
    ext->group = 1;
    ext->text = u"Picture";
    HgElement *picture = hgAddCheckBox(panel, 300, 80, 100, 24, 1, 0, ext);
    ext->text = u"Scene";
    HgElement *scene = hgAddCheckBox(panel, 300, 110, 100, 24, 0, 0, ext);
    hgFreeGadExt(ext);
    hgChangeElement(panel, picture, 57, 50, 0);
    hgChangeElement(panel, scene, 57, 52, 0);

    HostList list;
    hlstInit(&list);
    HgPopupEntry entries[4] = {};
    const int arrows[4] = {27, 23, 21, 25};
    void *gui = hgGetGuiResource(27, 0, 0);
    for (int i = 0; i < 4; ++i) {
        entries[i].kind = HG_ENTRY_IMAGE;
        // The popup reports an entry's place in the list, not its image number: the event's value
        // 3 selects the fourth entry, image 25.
        entries[i].content = resGetImage(gui, arrows[i]);
        hlstAddTailData(&list, &entries[i].node, 0);
    }
    HgElement *direction = hgAddPopup(panel, 100, 4, 120, 24, &list, 0, u"Direction", 0, 0);
    hgChangeElement(panel, direction, 57, 100, 0);

    // The pair sends one message. The first box is cleared silently, as the next receive() already
    // returns the popup's event.
    HgMessage m = receive(); // the second box is checked, the first unchecked
    EXPECT_EQ(m.element, 52u);
    EXPECT_EQ(m.value, 1);
    int32_t v = -1;
    hgGetElementInfo(panel, picture, 25, &v);
    EXPECT_EQ(v, 0);
    // Setting a box from code keeps the group to one choice too, and adds no message to the queue.
    EXPECT_EQ(hgChangeElement(panel, picture, 60, 1, 0), 0); // and back
    hgGetElementInfo(panel, scene, 25, &v);
    EXPECT_EQ(v, 0);
    m = receive();
    EXPECT_EQ(m.element, 100u);
    EXPECT_EQ(m.value, 3);
    hgGetElementInfo(panel, direction, 25, &v);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(receive().msgClass, 7);
}

} // namespace
