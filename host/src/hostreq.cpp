// Requesters: windows for dialogs (hreqCreateRequest) and the modal
// requesters, answered from the scripted answer list.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "gui_state.h"
#include "vlmhost/hostreq.h"
#include "vlmhost/filesafety.h"
#include "vlmhost/logger.h"
#include "vlmhost/utf8.h"

namespace gui {
namespace {

// Opens requester windows on a shared in-memory screen and answers modal requesters from a JSON
// list instead of a user. Loading checks the whole list before it replaces the current one; each
// modal requester then takes the first unused answer of its type, and finding none counts as a
// cancel. Creating a window saves the pixels beneath it and puts the requester on a stack, and
// deleting it records the final screen and puts those pixels back. Stack, screen and answers live
// in the gui state, so an open record must stay where it is until it is deleted.
const char *const kSource = "src\\hostreq";

// These words must match the ones passed to takeAnswer; a type that is absent here is refused at
// loading.
const char *const kTypes[] = {"text", "key", "font", "file", "archives", "scene", "image"};

// Only a boolean true cancels; a text "true" or a number does not. Testing the type first keeps
// get from throwing.
bool isCancel(const nlohmann::json &a) {
    return a.contains("cancel") && a["cancel"].is_boolean() && a["cancel"].get<bool>();
}

// The name is later joined to a directory and copied out as a C string, so folder parts are
// refused, and so is an embedded zero that would end it early.
bool plainName(const std::string &name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." &&
           name.find('\0') == std::string::npos;
}

// Shared by the check at loading and by hreqArchivesRequest, so both accept the same spellings.
// The words are case-sensitive, and 0 means not recognised.
int archiveAction(const nlohmann::json &v) {
    if (v.is_number_integer()) {
        int n = v.get<int>();
        return n >= 4 && n <= 6 ? n : 0;
    }
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (s == "load")
            return HREQ_ARCHIVE_LOAD;
        if (s == "save")
            return HREQ_ARCHIVE_SAVE;
        if (s == "delete")
            return HREQ_ARCHIVE_DELETE;
    }
    return 0;
}

// The digit count leaves out an optional 0x prefix: "0x3180DDFF" passes for 8 digits, while
// "#FF0000" fails for 6.
bool isHex(const std::string &s, size_t digits) {
    std::string t = s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0 ? s.substr(2) : s;
    return t.size() == digits && std::all_of(t.begin(), t.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

// Checks one answer; an empty result means it is good.
std::string checkAnswer(const nlohmann::json &a) {
    if (!a.is_object() || !a.contains("type") || !a["type"].is_string())
        return "expected an object with a \"type\"";
    const std::string type = a["type"].get<std::string>();
    if (std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes))
        return "unknown type \"" + type + "\"";
    // A cancelled answer may lack its other fields, so code that takes an answer must test
    // isCancel before it reads them.
    if (isCancel(a))
        return "";
    if (type == "text" && a.contains("button") &&
        (!a["button"].is_number_integer() || a["button"].get<int>() < 1 ||
         a["button"].get<int>() > 2))
        return "\"button\" must be 1 or 2";
    if (type == "key" && (!a.contains("text") || !a["text"].is_string()))
        return "a key answer needs a \"text\"";
    if (type == "font") {
        if (a.contains("name") && (!a["name"].is_string() || a["name"].get<std::string>().empty()))
            return "\"name\" must be a face name";
        // The upper limit is what the 16-bit fontSize of the request can hold.
        if (a.contains("size") && (!a["size"].is_number_integer() || a["size"].get<int>() < 1 ||
                                   a["size"].get<int>() > 65535))
            return "\"size\" must be 1 ... 65535";
    }
    if (type == "file" &&
        (!a.contains("name") || !a["name"].is_string() || !plainName(a["name"].get<std::string>())))
        return "a file answer needs a \"name\" without folders (no \"/\", not \".\" or \"..\")";
    if (type == "archives" && (!a.contains("action") || archiveAction(a["action"]) == 0))
        return "\"action\" must be \"load\", \"save\", \"delete\" or 4 ... 6";
    // Ids are read as long long so that the full unsigned 32-bit range can be compared before
    // guiScriptTakeSceneAnswer narrows it.
    if (type == "scene" &&
        (!a.contains("id") || !a["id"].is_number_integer() || a["id"].get<long long>() <= 0 ||
         a["id"].get<long long>() > 0xFFFFFFFFll))
        return "a scene answer needs a positive \"id\"";
    if (type == "image") {
        // contains gives a bool, so the sum counts the keys present; none and several are both
        // refused.
        int kinds = a.contains("path") + a.contains("colour") + a.contains("rgb");
        if (kinds != 1)
            return "an image answer needs one of \"path\", \"colour\" or \"rgb\"";
        if (a.contains("path") && (!a["path"].is_string() || a["path"].get<std::string>().empty()))
            return "\"path\" must be a file name";
        if (a.contains("colour") &&
            (!a["colour"].is_string() || !isHex(a["colour"].get<std::string>(), 8)))
            return "\"colour\" must be a packed YUVA word such as \"0x3180DDFF\"";
        if (a.contains("rgb") && (!a["rgb"].is_string() || !isHex(a["rgb"].get<std::string>(), 6)))
            return "\"rgb\" must be six hex digits such as \"FF0000\"";
    }
    return "";
}

// All or nothing: any error leaves the earlier answers in place and sets lastError, and success
// replaces them, used or not, and clears lastError.
int loadAnswers(const std::string &text, const std::string &origin) {
    State &st = state();
    // With exceptions turned off, bad JSON gives a discarded value, which is tested below.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    std::string error;
    vlmhost::Utf8Fault fault;
    // Encoding is tested before syntax, so a bad byte is reported as such and not as invalid JSON.
    if (!vlmhost::isUtf8(text, &fault))
        error = origin + ": " + vlmhost::utf8FaultText(fault);
    else if (doc.is_discarded())
        error = origin + ": not valid JSON";
    else {
        // The list may be a bare array or stand under "answers" in an object.
        if (doc.is_object() && doc.contains("answers"))
            doc = doc["answers"];
        if (!doc.is_array())
            error = origin + ": expected an array of answers";
    }
    std::vector<Answer> answers;
    if (error.empty()) {
        size_t n = 0;
        for (const auto &a : doc) {
            // Counted from 1, so the message for the first entry says "answer 1".
            ++n;
            std::string why = checkAnswer(a);
            if (!why.empty()) {
                error = origin + ": answer " + std::to_string(n) + ": " + why;
                break;
            }
            answers.push_back(Answer{a["type"].get<std::string>(), a, false});
        }
    }
    if (!error.empty()) {
        st.lastError = error;
        log(LOG_LEVEL_ERROR, __LINE__, kSource, error);
        return -1;
    }
    st.answers = std::move(answers);
    st.lastError.clear();
    return 0;
}

// Matches by the record's address or, for a copied record, by its window. A null window is left
// out of the comparison, and the record itself must not be null.
Requester *findRequester(const HostRequest *record) {
    for (auto &r : state().stack)
        if (r->record == record || (record->window && r->window == record->window))
            return r.get();
    return nullptr;
}

// Does no clipping: position and size must be set already and lie within the screen, as
// hreqCreateRequest makes sure.
void savePixels(Requester *r) {
    State &st = state();
    r->saved.resize(static_cast<size_t>(r->width) * r->height);
    for (int y = 0; y < r->height; ++y)
        std::memcpy(r->saved.data() + static_cast<size_t>(y) * r->width,
                    st.screen.data() + static_cast<size_t>(r->y + y) * st.width + r->x,
                    static_cast<size_t>(r->width) * sizeof(uint32_t));
}

void restorePixels(const Requester *r) {
    State &st = state();
    // If the screen is now too small for the saved rectangle, copying would write outside it, so
    // the pixels are left alone.
    if (r->saved.size() != static_cast<size_t>(r->width) * r->height ||
        r->x + r->width > st.width || r->y + r->height > st.height)
        return;
    for (int y = 0; y < r->height; ++y)
        std::memcpy(st.screen.data() + static_cast<size_t>(r->y + y) * st.width + r->x,
                    r->saved.data() + static_cast<size_t>(y) * r->width,
                    static_cast<size_t>(r->width) * sizeof(uint32_t));
}

// The limit bounds the reading of a text that has no terminator; longer texts are cut there.
size_t length16(const char16_t *s, size_t max) {
    size_t n = 0;
    while (n < max && s[n])
        ++n;
    return n;
}

// Draws a text requester as a small window and takes it down again, so
// that the screen the user last saw (guiSaveLastDialogScreenshot) shows it.
void showNotice(const HostTextRequest *request, int buttons) {
    State &st = state();
    const int row = rowHeight();
    std::vector<std::u16string> lines;
    for (const char16_t *t : {request->text1, request->text2, request->text3})
        if (t && *t)
            lines.emplace_back(t, length16(t, 1000));
    // At least 240 wide, with 32 pixels beyond the longest line. The cap leaves room for the 8
    // pixels that the frame adds.
    int width = 240;
    for (const std::u16string &l : lines)
        width = std::max(width, textWidth(l) + 32);
    width = std::min(width, st.width - 16);
    HostRequest record{};
    record.width = static_cast<uint16_t>(width);
    // Holds one row even without text, plus 8 pixels above and below: three lines at a row height
    // of 20 give 76.
    record.height = static_cast<uint16_t>(std::max<size_t>(1, lines.size()) * row + 16);
    record.flags = HREQ_FLAG_TITLE | HREQ_FLAG_OK | (buttons == 2 ? HREQ_FLAG_CANCEL : 0);
    record.title = u"Notice";
    // A notice that cannot be opened is skipped; hreqTextRequest still goes on to its answer.
    if (hreqCreateRequest(&record) != 0)
        return;
    Requester *r = findRequester(&record);
    if (r) {
        // The caller's button texts replace the default OK and Cancel.
        if (r->ok && request->button1)
            r->ok->text.assign(request->button1, length16(request->button1, 100));
        if (r->cancel && request->button2)
            r->cancel->text.assign(request->button2, length16(request->button2, 100));
        int y = 8;
        for (const std::u16string &l : lines) {
            auto label = std::make_unique<HgElement>();
            label->kind = Kind::Label;
            label->x = 16;
            label->y = y;
            label->width = width - 24;
            label->height = row;
            label->text = l;
            addElement(record.window, std::move(label));
            y += row;
        }
    }
    // Nothing is flushed here after the labels are added; deleting does that before it copies the
    // screen.
    hreqDeleteRequest(&record);
}

} // namespace

// Takes answers in list order within a type, so answers of different types may be mixed freely.
// The entry stays in the list, marked as used. The pointer leads into that list and is valid until
// answers are loaded or cleared.
const nlohmann::json *takeAnswer(const char *type) {
    for (Answer &a : state().answers)
        if (!a.used && a.type == type) {
            a.used = true;
            return &a.data;
        }
    return nullptr;
}

void clearAnswers() {
    state().answers.clear();
}

} // namespace gui

using namespace gui;

extern "C" {

// All checks come before the first change, so a refused record leaves the screen and stack as they
// were. The requester keeps the record's address, and the caller must keep the record alive until
// hreqDeleteRequest.
VLMHOST_API int hreqCreateRequest(HostRequest *record) {
    State &st = state();
    if (!record) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hreqCreateRequest: no request record");
        return -1;
    }
    if (findRequester(record)) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hreqCreateRequest: the record is already open");
        return -1;
    }
    // A null queue is allowed and means the requester's own queue.
    if (record->queue && !validQueue(record->queue)) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hreqCreateRequest: unknown message queue");
        return -1;
    }
    if (st.stack.size() >= 16) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hreqCreateRequest: too many open requesters");
        return -1;
    }
    const int row = rowHeight();
    // A record at least as large as the screen in both directions is treated like a backdrop: it
    // takes exactly the screen's size and gets no frame or buttons.
    bool full = (record->flags & HREQ_FLAG_BACKDROP) ||
                (record->width >= st.width && record->height >= st.height);
    int innerW = record->width, innerH = record->height;
    int outerW = full ? st.width : innerW + 8;
    // The height adds a title row with 2 pixels and a button row with 16. An inner size of 240 x
    // 36 at a row height of 20 gives 248 x 94 outside.
    int outerH = full ? st.height : innerH + row + 2 + row + 16;
    if (innerW <= 0 || innerH <= 0 || outerW > st.width || outerH > st.height) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource,
            "hreqCreateRequest: a requester of " + std::to_string(innerW) + " x " +
                std::to_string(innerH) + " does not fit the screen");
        return -1;
    }
    auto req = std::make_unique<Requester>();
    Requester *r = req.get();
    r->record = record;
    // The address of ownQueue stays good because the Requester is on the heap: moving its
    // unique_ptr to the stack does not move the object.
    r->queue = record->queue ? record->queue : &r->ownQueue;
    r->ownQueue.capacity = 100;
    r->ownQueue.size = HGMSG_SIZE;
    r->number = ++st.requesterCount;
    r->title = record->title ? std::u16string(record->title, length16(record->title, 200)) : u"";
    r->fullScreen = full;
    r->width = outerW;
    r->height = outerH;
    r->x = (st.width - outerW) / 2;
    r->y = (st.height - outerH) / 2;
    // Must come before anything is drawn, or the requester itself would be saved as the
    // background.
    savePixels(r);

    auto root = std::make_unique<HgPanel>();
    root->requester = r;
    root->root = true;
    root->x = r->x;
    root->y = r->y;
    root->width = outerW;
    root->height = outerH;
    // Kept because the move in the next line empties `root`, while the panel still has to be
    // filled in.
    HgPanel *rootRaw = root.get();
    r->rootPanel = std::move(root);
    st.panels.insert(rootRaw);
    if (full) {
        rootRaw->backdrop = true;
        r->window = rootRaw;
        for (int y = 0; y < outerH; ++y)
            std::fill_n(st.screen.begin() + static_cast<ptrdiff_t>(y) * st.width, outerW,
                        0xFF1C1E22u);
    } else {
        rootRaw->frame = true;
        // In a framed requester the caller gets an inner panel, placed relative to the root, so
        // its contents stay clear of title and buttons.
        auto window = std::make_unique<HgPanel>();
        window->parent = rootRaw;
        window->requester = r;
        window->flags = HG_PANEL_PLAIN;
        window->x = 4;
        window->y = row + 2;
        window->width = innerW;
        window->height = innerH;
        r->window = window.get();
        st.panels.insert(window.get());
        rootRaw->children.push_back(std::move(window));
    }
    rootRaw->shown = addShown(GUI_SHOWN_REQUESTER, r->title, r->number);
    // The reference is used up before any element is added, since growth of the `shown` list could
    // move its entries.
    GuiShownElement &s = st.shown[static_cast<size_t>(rootRaw->shown)];
    s.x = r->x;
    s.y = r->y;
    s.width = outerW;
    s.height = outerH;
    st.stack.push_back(std::move(req));
    if (!full && (record->flags & HREQ_FLAG_OK)) {
        // Eight pixels below the inner panel: with a row of 20 and an inner height of 36 the
        // button spans 66 to 86, leaving 8 of the 94.
        const int bw = 96, by = row + 2 + innerH + 8;
        auto ok = std::make_unique<HgElement>();
        ok->kind = Kind::TextButton;
        ok->x = 8;
        ok->y = by;
        ok->width = bw;
        ok->height = row;
        ok->text = u"OK";
        r->ok = addElement(rootRaw, std::move(ok));
    }
    if (!full && (record->flags & HREQ_FLAG_CANCEL)) {
        const int bw = 96, by = row + 2 + innerH + 8;
        auto cancel = std::make_unique<HgElement>();
        cancel->kind = Kind::TextButton;
        // Set from the right edge: an outer width of 248 puts it at 144.
        cancel->x = outerW - bw - 8;
        cancel->y = by;
        cancel->width = bw;
        cancel->height = row;
        cancel->text = u"Cancel";
        r->cancel = addElement(rootRaw, std::move(cancel));
    }
    record->window = r->window;
    // Reports the screen position of the inner panel, not of the frame. These offsets must match
    // the panel's x and y above.
    record->x = r->x + (full ? 0 : 4);
    record->y = r->y + (full ? 0 : row + 2);
    // Both gadget pointers are null when the button was not asked for or the requester fills the
    // screen.
    record->okGadget = r->ok;
    record->cancelGadget = r->cancel;
    flush();
    return 0;
}

VLMHOST_API int hreqDeleteRequest(HostRequest *record) {
    State &st = state();
    if (!record)
        return -1;
    Requester *r = findRequester(record);
    if (!r) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hreqDeleteRequest: the requester is not open");
        return -1;
    }
    // What the user last saw of the dialog.
    int off = st.refreshOff;
    // Refreshing is switched on for this one flush, so the final state is drawn even while the
    // caller holds it off; the old count is put back after it.
    st.refreshOff = 0;
    flush();
    st.refreshOff = off;
    // Copied before restorePixels, which wipes the dialog from the screen.
    st.lastDialog = st.screen;
    st.lastDialogWidth = st.width;
    st.lastDialogHeight = st.height;
    // This and the next call use the panel tree, so they must run before the erase below destroys
    // it.
    keepClosedElements(r);
    forget(r->rootPanel.get());
    restorePixels(r);
    auto &stack = st.stack;
    // Destroys the requester with its panels and own queue; `r` must not be used after this.
    stack.erase(std::remove_if(stack.begin(), stack.end(),
                               [r](const std::unique_ptr<Requester> &q) { return q.get() == r; }),
                stack.end());
    // Cleared so that the record can be opened again and no longer points at freed panels.
    record->window = nullptr;
    record->okGadget = nullptr;
    record->cancelGadget = nullptr;
    return 0;
}

// Returns the button pressed, 1 or 2, with 0 for a cancel or no answer and -1 for a missing
// record.
VLMHOST_API int hreqTextRequest(HostTextRequest *request) {
    if (!request) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hreqTextRequest: no request record");
        return -1;
    }
    std::u16string shown;
    for (const char16_t *t : {request->text1, request->text2, request->text3})
        if (t) {
            // Texts are joined for the shown list, such as "Delete / Sure", and null ones leave no
            // separator.
            if (!shown.empty())
                shown += u" / ";
            shown += std::u16string(t, length16(t, 1000));
        }
    int buttons = request->buttonCount >= 2 ? 2 : 1;
    showNotice(request, buttons);
    int idx = addShown(GUI_SHOWN_TEXTREQUEST, shown, 0);
    const nlohmann::json *a = takeAnswer("text");
    int pressed = 0;
    // An answer without a button means 1, and button 2 counts as 1 when the requester has a single
    // button.
    if (a && !isCancel(*a))
        pressed = std::min(a->contains("button") ? (*a)["button"].get<int>() : 1, buttons);
    state().shown[static_cast<size_t>(idx)].value = pressed;
    return pressed;
}

// Returns 0 on a cancel too; `result` tells whether text was entered. The limit leaves out the
// terminator, so the buffer needs room for limit + 1 units.
VLMHOST_API int hreqKeyRequest(HostKeyRequest *request) {
    if (!request || !request->buffer || request->limit == 0) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hreqKeyRequest: bad request record");
        return -1;
    }
    request->result = 0;
    const nlohmann::json *a = takeAnswer("key");
    if (!a || isCancel(*a))
        return 0;
    std::u16string text = fromUtf8((*a)["text"].get<std::string>());
    if (text.size() > request->limit) {
        log(LOG_LEVEL_WARNING, __LINE__, kSource,
            "hreqKeyRequest: the answer is cut to " + std::to_string(request->limit) +
                " characters");
        text.resize(request->limit);
        // The cut may split a surrogate pair. Two letters and an emoji are 4 units; a limit of 3
        // would leave half the emoji, so 2 units remain.
        if (!text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00)
            text.pop_back();
    }
    std::memcpy(request->buffer, text.data(), text.size() * sizeof(char16_t));
    request->buffer[text.size()] = 0;
    request->result = 1;
    return 0;
}

VLMHOST_API int hreqFontRequestExt(HostFontRequest *request, int flags) {
    (void)flags;
    if (!request || !request->faceName || request->capacity == 0) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hreqFontRequestExt: bad request record");
        return -1;
    }
    request->status = 0;
    const nlohmann::json *a = takeAnswer("font");
    if (!a || isCancel(*a))
        return 0;
    // Without a name in the answer the requester's current font is kept; with neither, the face
    // name is empty.
    std::u16string name;
    if (a->contains("name"))
        name = fromUtf8((*a)["name"].get<std::string>());
    else if (request->fontName)
        name.assign(request->fontName, length16(request->fontName, 1000));
    // Here capacity includes the terminator. A longer name is refused and not cut, as a cut one
    // would name another face; status stays 0 and the answer is used up.
    if (name.size() > static_cast<size_t>(request->capacity) - 1) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource,
            "hreqFontRequestExt: the face name " + toUtf8(name) + " is longer than " +
                std::to_string(request->capacity - 1) + " characters");
        return 0;
    }
    std::memcpy(request->faceName, name.data(), name.size() * sizeof(char16_t));
    request->faceName[name.size()] = 0;
    // Without a size in the answer fontSize keeps the caller's value.
    if (a->contains("size"))
        request->fontSize = static_cast<uint16_t>((*a)["size"].get<int>());
    request->status = 1;
    return 0;
}

// A cancel returns 1 here, while the key, font and file requesters return 0 and report it in the
// record.
VLMHOST_API int hreqArchivesRequest(HostArchivesRequest *request) {
    if (!request) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hreqArchivesRequest: no request record");
        return -1;
    }
    request->action = 0;
    const nlohmann::json *a = takeAnswer("archives");
    if (!a || isCancel(*a))
        return 1;
    request->action = archiveAction((*a)["action"]);
    return 0;
}

VLMHOST_API int hreqFileRequest(HostFileRequest *request) {
    if (!request || !request->name || request->nameSize == 0 ||
        (request->text && request->textSize == 0)) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource, "hreqFileRequest: bad request record");
        return -1;
    }
    request->result = 0;
    const nlohmann::json *a = takeAnswer("file");
    if (!a || isCancel(*a))
        return 0;
    const std::string name = (*a)["name"].get<std::string>();
    std::string dir = request->directory ? request->directory : "";
    // A slash is added only where the directory has none: "/a" and "/a/" both give "/a/b.txt".
    // Without a directory the path is the bare name.
    std::string path = dir.empty() ? name : dir + (dir.back() == '/' ? "" : "/") + name;
    // Sizes are in bytes with the terminator. Both buffers are checked before either is written,
    // so a name that does not fit changes neither.
    if (path.size() + 1 > request->nameSize ||
        (request->text && name.size() + 1 > request->textSize)) {
        log(LOG_LEVEL_ERROR, __LINE__, kSource,
            "hreqFileRequest: " + path + " does not fit the requester's buffers");
        return 0;
    }
    std::memcpy(request->name, path.c_str(), path.size() + 1);
    if (request->text)
        std::memcpy(request->text, name.c_str(), name.size() + 1);
    request->result = 1;
    return 0;
}

// ---------------------------------------------------------------- scripting

VLMHOST_API int guiScriptLoadAnswers(const char *path) {
    if (!path) {
        state().lastError = "no answers file given";
        return -1;
    }
    std::string text, why;
    // A file that cannot be read leaves the answers already loaded in place.
    if (!vlmhost::readInputText(path, &text, &why)) {
        state().lastError = std::string(path) + ": " + why;
        log(LOG_LEVEL_ERROR, __LINE__, kSource, state().lastError);
        return -1;
    }
    return loadAnswers(text, path);
}

VLMHOST_API int guiScriptLoadAnswersText(const char *json) {
    if (!json) {
        state().lastError = "no answers given";
        return -1;
    }
    // "answers" stands in for the file name in error messages.
    return loadAnswers(json, "answers");
}

// Counts unused entries of every type, so a script can tell whether some were never asked for.
VLMHOST_API int guiScriptAnswersLeft(void) {
    int n = 0;
    for (const Answer &a : state().answers)
        n += a.used ? 0 : 1;
    return n;
}

VLMHOST_API int guiScriptTakeSceneAnswer(uint32_t *sceneId) {
    const nlohmann::json *a = takeAnswer("scene");
    if (!a || isCancel(*a))
        return 0;
    // The check at loading keeps the id within 32 bits, so the cast loses nothing. With a null
    // sceneId the answer is still used up.
    if (sceneId)
        *sceneId = static_cast<uint32_t>((*a)["id"].get<long long>());
    return 1;
}

} // extern "C"
