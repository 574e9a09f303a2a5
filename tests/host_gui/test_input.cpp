// A person at the toolkit: presses, drags, the wheel and keys from an input
// source become the element changes and messages scripted events give; the
// script checks that name the events a user could not have given; a value
// under a slider's knob stays readable.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui_test_util.h"
#include "vlmhost/guiscript.h"
#include "vlmhost/hostgui.h"
#include "vlmhost/hostlist.h"
#include "vlmhost/hostmsgq.h"
#include "vlmhost/hostreq.h"

namespace {

// Replays a list of inputs; after the last one the window "closes".
struct Replay {
    std::vector<GuiInput> inputs;
    size_t next = 0;
    int shown = 0; // screens handed to the window
    static int source(void *user, const uint32_t *screen, int width, int height, GuiInput *in) {
        auto *self = static_cast<Replay *>(user);
        EXPECT_NE(screen, nullptr);
        EXPECT_EQ(width, hgGetScreenWidth());
        EXPECT_EQ(height, hgGetScreenHeight());
        ++self->shown;
        if (self->next >= self->inputs.size())
            return -1;
        *in = self->inputs[self->next++];
        return 0;
    }
};

GuiInput at(int type, int x, int y, int button = 1) {
    GuiInput in{};
    in.type = type;
    in.x = x;
    in.y = y;
    in.button = button;
    return in;
}
GuiInput key(int k) {
    GuiInput in{};
    in.type = GUI_INPUT_KEY;
    in.key = k;
    return in;
}
GuiInput wheel(int x, int y, int step) {
    GuiInput in = at(GUI_INPUT_WHEEL, x, y, 0);
    in.wheel = step;
    return in;
}

HgMessage receive() {
    HgMessage m;
    std::memset(&m, 0xAB, sizeof m);
    EXPECT_EQ(hgMsgQReceive(&m, -1), 44);
    return m;
}

constexpr int kX = 100, kY = 100; // the small requester's panel on the screen

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guiScriptReset();
        queue = msgQCreate(100, 44, 0);
        ASSERT_NE(queue, nullptr);
        std::memset(&req, 0, sizeof req);
        req.width = 500;
        req.height = 120;
        req.queue = queue;
        req.flags = HREQ_FLAGS_SMALL;
        req.title = u"Input";
        ASSERT_EQ(hreqCreateRequest(&req), 0);
        HgRect r{};
        ASSERT_EQ(hgGetPanelRect(req.window, &r), 0);
        // The panel sits where the window is: elements are placed relative to it.
        panel = hgCreatePanel(req.window, 0, 0, 500, 120, HG_PANEL_PLAIN, 0, 0);
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(hgGetPanelRect(panel, &r), 0);
        px = r.x;
        py = r.y;
        slider = hgAddSlider(panel, 100, 4, 280, 24, -100, 100, 20, u"X", u"%ld", HG_SLIDER_STYLE_B,
                             nullptr);
        hgChangeElement(panel, slider, HG_ATTR_ID, 120, 0);
        off = hgAddSlider(panel, 100, 32, 280, 24, 0, 10, 5, u"Off", u"%ld",
                          HG_SLIDER_STYLE_B | HG_ELEMENT_DISABLED, nullptr);
        hgChangeElement(panel, off, HG_ATTR_ID, 121, 0);
        hlstInit(&list);
        const char16_t *texts[3] = {u"Off", u"On", u"On with shadows"};
        for (int i = 0; i < 3; ++i) {
            entries[i].kind = HG_ENTRY_TEXT;
            entries[i].content = texts[i];
            hlstAddTailData(&list, &entries[i].node, 0);
        }
        popup = hgAddPopup(panel, 100, 60, 200, 24, &list, 0, u"Light", 0, 0);
        hgChangeElement(panel, popup, HG_ATTR_ID, 108, 0);
        check = hgAddCheckBox(panel, 320, 60, 100, 24, 0, 0, nullptr);
        hgChangeElement(panel, check, HG_ATTR_ID, 109, 0);
        ASSERT_TRUE(slider && off && popup && check);
    }
    void TearDown() override {
        guiSetInputSource(nullptr, nullptr);
        guiScriptReset();
        msgQDelete(queue);
    }
    MsgQueue *queue = nullptr;
    HostRequest req;
    HgPanel *panel = nullptr;
    HgElement *slider = nullptr, *off = nullptr, *popup = nullptr, *check = nullptr;
    HostList list;
    HgPopupEntry entries[3] = {};
    int px = 0, py = 0;
};

TEST_F(InputTest, PointerAndKeysGiveTheMessagesOfScriptedEvents) {
    const int sy = py + 4 + 12;
    Replay replay;
    replay.inputs = {
        at(GUI_INPUT_PRESS, px + 100, sy),              // the track's left end: -100
        at(GUI_INPUT_MOTION, px + 100 + 140, sy),       // the middle: 0
        at(GUI_INPUT_MOTION, px + 100 + 140, sy),       // the same value: no message
        at(GUI_INPUT_MOTION, px + 900, sy),             // past the end: 100
        at(GUI_INPUT_RELEASE, px + 900, sy),            //
        at(GUI_INPUT_MOTION, px + 150, sy),             // not held: nothing
        at(GUI_INPUT_PRESS, px + 200, py + 32 + 12),    // disabled: nothing
        at(GUI_INPUT_PRESS, px + 150, py + 60 + 12),    // popup: the next entry
        at(GUI_INPUT_PRESS, px + 150, py + 60 + 12, 3), // right button: the one before
        wheel(px + 150, py + 60 + 12, 1),               // wheel up: the next
        key(GUI_KEY_RIGHT),                             // the popup last worked
        key(GUI_KEY_RIGHT),                             // at its end: nothing
        at(GUI_INPUT_PRESS, px + 330, py + 60 + 12),    // the check box toggles
        at(GUI_INPUT_PRESS, px + 10, py + 110),         // nothing there
        key(GUI_KEY_RETURN),                            // OK
    };
    guiSetInputSource(&Replay::source, &replay);
    struct Expected {
        uintptr_t element;
        int32_t value;
    };
    const Expected expected[] = {{120, -100}, {120, 0}, {120, 100}, {108, 1},
                                 {108, 0},    {108, 1}, {108, 2},   {109, 1}};
    for (const Expected &e : expected) {
        const HgMessage m = receive();
        EXPECT_EQ(m.msgClass, HGMSG_GADGETUP);
        EXPECT_EQ(m.element, e.element);
        EXPECT_EQ(m.value, e.value) << "element " << e.element;
    }
    HgMessage m = receive();
    EXPECT_EQ(m.element, reinterpret_cast<uintptr_t>(req.okGadget));
    EXPECT_EQ(guiInputCancelled(), 0);
    // The inputs have run out: the window closed, which cancels.
    m = receive();
    EXPECT_EQ(m.msgClass, HGMSG_CLOSE);
    EXPECT_EQ(guiInputCancelled(), 1);
    int32_t v = 0;
    ASSERT_EQ(hgGetElementInfo(panel, off, HG_ATTR_VALUE_INFO, &v), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(replay.next, replay.inputs.size());
}

TEST_F(InputTest, TheKnobLandsUnderThePointerAndScriptsComeFirst) {
    // A scripted event first, then the person: the slider is pressed at
    // pixel 60 of its track; the knob's middle is drawn there.
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": 109}])"), 0);
    Replay replay;
    replay.inputs = {at(GUI_INPUT_PRESS, px + 100 + 60, py + 16), key(GUI_KEY_ESCAPE)};
    guiSetInputSource(&Replay::source, &replay);
    HgMessage m = receive();
    EXPECT_EQ(m.element, 109u);
    EXPECT_EQ(replay.shown, 0);
    m = receive();
    ASSERT_EQ(m.element, 120u);
    EXPECT_EQ(m.value, -100 + std::lround(200.0 * (60 - 2 - 5) / (280 - 4 - 10)));
    const uint32_t *screen = hgGetVGAScreenAddress();
    const int w = hgGetScreenWidth();
    const int row = py + 4 + 12 - 8; // above the value text, inside the knob
    int first = -1, last = -1;
    for (int x = px + 100; x < px + 380; ++x)
        if ((screen[row * w + x] & 0xFFFFFF) == 0xD3D7DE) {
            first = first < 0 ? x : first;
            last = x;
        }
    ASSERT_GE(first, 0);
    EXPECT_NEAR((first + last) / 2.0, px + 100 + 60, 1.5);
    // Escape is the requester's Cancel.
    EXPECT_EQ(guiInputCancelled(), 0);
    EXPECT_EQ(receive().element, reinterpret_cast<uintptr_t>(req.cancelGadget));
    EXPECT_EQ(guiInputCancelled(), 1);
}

TEST_F(InputTest, EventsAUserCouldNotGiveAreNamed) {
    HostRequest top{};
    const std::string bad = "/nonexistent-dir/shot.png";
    ASSERT_EQ(guiScriptLoadEventsText(
                  (R"([{"gadget": 999}, {"gadget": 121, "value": 3}, {"gadget": 120, "value": 7},
                      {"screenshot": ")" +
                   bad + R"("}, "cancel", {"gadget": 108}])")
                      .c_str()),
              0);
    EXPECT_EQ(guiScriptFaultCount(), 0);
    EXPECT_EQ(receive().element, 999u); // sent as it is
    EXPECT_EQ(receive().element, 120u); // the disabled slider's event was skipped
    // A requester over the first one: its elements are hidden under it.
    top.width = uint16_t(hgGetScreenWidth());
    top.height = uint16_t(hgGetScreenHeight());
    top.queue = queue;
    top.flags = HREQ_FLAGS_FULLSCREEN; // no OK or Cancel
    ASSERT_EQ(hreqCreateRequest(&top), 0);
    EXPECT_EQ(top.cancelGadget, nullptr);
    EXPECT_EQ(receive().element, 108u);
    ASSERT_EQ(guiScriptFaultCount(), 5);
    const char *expected[] = {"event 1: gadget 999: no element with this id is shown",
                              "event 2: gadget 121 is disabled", "event 4: screenshot not saved",
                              "event 5: Cancel: the requester has no such gadget",
                              "event 6: gadget 108: hidden under the topmost requester"};
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(std::string(guiScriptFault(i)).find(expected[i]), std::string::npos)
            << guiScriptFault(i);
    EXPECT_EQ(guiScriptFault(5), nullptr);
    EXPECT_EQ(hreqDeleteRequest(&top), 0);
    // Loading a script starts a clean record.
    ASSERT_EQ(guiScriptLoadEventsText("[]"), 0);
    EXPECT_EQ(guiScriptFaultCount(), 0);
}

TEST_F(InputTest, AValueUnderTheKnobStaysReadable) {
    // 0 of -100 .. 100: the knob sits in the middle of the track, where the
    // value is written.
    hgChangeElement(panel, slider, HG_ATTR_VALUE, 0, 0);
    const uint32_t *screen = hgGetVGAScreenAddress();
    const int w = hgGetScreenWidth();
    const int kx = px + 100 + 2 + (280 - 4 - 10) / 2;
    int light = 0, dark = 0;
    for (int y = py + 4 + 4; y < py + 4 + 20; ++y)
        for (int x = kx + 1; x < kx + 9; ++x) {
            const uint32_t c = screen[y * w + x] & 0xFFFFFF;
            const int g = int(c >> 8 & 0xFF);
            light += g > 0xE0; // lighter than the knob: light text on it
            dark += g < 0x90;  // text drawn dark
        }
    EXPECT_EQ(light, 0);
    EXPECT_GT(dark, 4);
}

TEST_F(InputTest, TheClosedDialogsElementsAreKept) {
    hgDisableElement(panel, popup);
    ASSERT_EQ(hreqDeleteRequest(&req), 0);
    ASSERT_EQ(guiClosedElementCount(), 6); // OK, Cancel and the four
    std::vector<uintptr_t> ids;
    for (int i = 0; i < guiClosedElementCount(); ++i) {
        GuiShownElement e{};
        ASSERT_EQ(guiClosedElementGet(i, &e), 0);
        ids.push_back(e.id);
        if (e.id == 108) {
            EXPECT_EQ(e.enabled, 0);
        }
        if (e.id == 120) {
            EXPECT_EQ(e.minimum, -100);
            EXPECT_EQ(e.maximum, 100);
            EXPECT_STREQ(e.valueText, "20");
        }
    }
    EXPECT_EQ(std::vector<uintptr_t>(ids.end() - 4, ids.end()),
              (std::vector<uintptr_t>{120, 121, 108, 109}));
}

} // namespace
