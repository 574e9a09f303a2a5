// Private state of the GUI toolkit, the requesters and the GUI scripting:
// one virtual screen, the open requesters (a stack, topmost last), the
// panels and elements they hold, the scripted events and answers, and the
// log of everything shown.
#ifndef VLMHOST_GUI_STATE_H
#define VLMHOST_GUI_STATE_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "vlmhost/guiscript.h"
#include "vlmhost/hostgui.h"
#include "vlmhost/hostmsgq.h"
#include "vlmhost/hostreq.h"
#include "vlmhost/hostres.h"

struct MsgQueue {
    int capacity = 0;
    int size = 0;
    std::deque<std::vector<uint8_t>> messages;
};

namespace gui {

constexpr int kModule = 0x4000000;

// One log line through the host logger.
void log(int level, int line, const char *source, const std::string &text);

std::string toUtf8(const char16_t *text);
std::string toUtf8(const std::u16string &text);
std::u16string fromUtf8(const std::string &text);

enum class Kind { Slider, Popup, CheckBox, ImageButton, TextButton, Tab, Label };

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

struct Entry {
    int kind = HG_ENTRY_TEXT;
    std::u16string text;
    Picture image;
};

struct Requester;

} // namespace gui

struct HgElement {
    gui::Kind kind = gui::Kind::TextButton;
    HgPanel *panel = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    int32_t minimum = 0, maximum = 0, value = 0;
    uint32_t flags = 0;
    bool enabled = true;
    bool idSet = false;
    uintptr_t id = 0;
    int group = 0;
    std::u16string label;  // left of the element
    std::u16string format; // slider value format
    std::u16string text;   // button, tab, check-box text
    HgValueDisplayFn display = nullptr;
    std::vector<gui::Entry> entries;
    gui::Picture image;
    bool hasImage = false;
    ResStringSet *stringSet = nullptr; // attribute 80
    int shown = -1;                    // index in the shown log
};

struct HgPanel {
    HgPanel *parent = nullptr;
    gui::Requester *requester = nullptr;
    int x = 0, y = 0, width = 0, height = 0; // relative to the parent (roots: screen)
    uint32_t flags = 0;
    bool root = false;     // a requester's outermost panel
    bool backdrop = false; // full-screen window: never repainted as a whole
    bool frame = false;    // the frame of a small requester (title bar, buttons)
    bool tabs = false;
    bool userPanel = false; // page of a tab panel
    bool extension = false; // tab-panel extension
    int tabHeight = 0;
    HgPanel *page = nullptr;
    HgPanel *extensionPanel = nullptr;
    struct Box {
        int x0, y0, x1, y1, style1, style2;
    };
    std::vector<Box> boxes;
    struct Placed {
        int x, y;
        gui::Picture picture;
    };
    std::vector<Placed> pictures;
    std::vector<std::unique_ptr<HgPanel>> children;
    std::vector<std::unique_ptr<HgElement>> elements;
    bool dirty = true;
    int shown = -1;
};

namespace gui {

struct Requester {
    HostRequest *record = nullptr;
    MsgQueue *queue = nullptr;
    MsgQueue ownQueue; // used when the record gives none
    std::unique_ptr<HgPanel> rootPanel;
    HgPanel *window = nullptr;
    HgElement *ok = nullptr;
    HgElement *cancel = nullptr;
    int number = 0;
    int x = 0, y = 0, width = 0, height = 0; // outer rectangle on the screen
    std::vector<uint32_t> saved;             // the screen under it
    std::u16string title;
    bool fullScreen = false;
};

struct Event {
    enum Type { Gadget, Ok, Cancel, Close, Screenshot } type = Gadget;
    uintptr_t id = 0;
    bool hasValue = false;
    int32_t value = 0;
    int msgClass = HGMSG_CLOSE;
    std::string path;
    std::string where; // "events.json: event 3", for faults
};

struct Answer {
    std::string type;
    nlohmann::json data;
    bool used = false;
};

struct State {
    State();
    int width = 1280, height = 720;
    std::vector<uint32_t> screen;
    int refreshOff = 0;
    std::vector<std::unique_ptr<Requester>> stack;
    std::unordered_set<const HgPanel *> panels;
    std::unordered_set<const HgElement *> elements;
    std::unordered_set<const MsgQueue *> queues;
    std::deque<Event> events;
    std::vector<Answer> answers;
    std::vector<GuiShownElement> shown;
    std::vector<uint32_t> lastDialog;
    int lastDialogWidth = 0, lastDialogHeight = 0;
    int fpsNum = 0, fpsDen = 1;
    int requesterCount = 0;
    uint32_t sequence = 0;
    std::string lastError;
    std::string shownJson;
    std::vector<std::string> scriptFaults;
    std::vector<GuiShownElement> closedElements; // the last requester at its close
    GuiInputFn inputSource = nullptr;
    void *inputUser = nullptr;
    const HgElement *dragging = nullptr; // a slider held by the pointer
    const HgElement *focus = nullptr;    // the slider or popup last worked
    bool userCancelled = false;          // the user's Cancel, Escape or window close
};

State &state();

// Toolkit services used by the requesters.
int rowHeight();
int textWidth(const std::u16string &text);
void markDirty(HgPanel *panel);
void flush();
// Adds an element to a panel (registered, logged as shown, drawn).
HgElement *addElement(HgPanel *panel, std::unique_ptr<HgElement> element);
// Removes a panel tree from the registry (not from its parent).
void forget(HgPanel *panel);
int addShown(int kind, const std::u16string &label, int requester);
void updateShown(const HgElement *element);
// Keeps the requester's live elements (closedElements) before it closes.
void keepClosedElements(Requester *requester);
bool validQueue(const MsgQueue *queue);
// The answer list: the first unused answer of the type, marked used.
const nlohmann::json *takeAnswer(const char *type);
void clearAnswers();
// The host's GUI image set (process lifetime).
ResImageSet *guiImageSet();
// Copies an image of a set into a picture.
Picture pictureOf(const HgImage *image);
// Writes the screen (or a copy of it) as an RGB PNG file.
bool writePng(const std::string &path, const std::vector<uint32_t> &argb, int width, int height,
              std::string *error);

} // namespace gui

#endif
