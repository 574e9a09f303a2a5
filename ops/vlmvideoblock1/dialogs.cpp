// The dialogs of video block effect 1: the list of side scenes and the
// motion of the box.
#include "videoblock1.h"

#include <vlmops/dialogkit.h>

#include <vlmhost/hostchar.h>
#include <vlmhost/hostclip.h>
#include <vlmhost/hostgui.h>
#include <vlmhost/hostlist.h>
#include <vlmhost/hostmain.h>
#include <vlmhost/hostmsgq.h>
#include <vlmhost/hostopcommon.h>
#include <vlmhost/hostreq.h>
#include <vlmhost/hostres.h>
#include <vlmhost/hostscenes.h>
#include <vlmhost/hosttools.h>

#include <algorithm>

namespace vlmops {

namespace {

// The two id blocks hold four consecutive ids each, slots 0x31 to 0x34 and delete buttons 0x20031
// to 0x20034. SceneListDialog gets the slot back by subtracting the block's first id, so the
// blocks must stay contiguous and must not overlap.
enum : uint32_t {
    kIdSlot1 = 0x31,      /* text button of slot 1; slot i is kIdSlot1 + i - 1 */
    kIdDelete1 = 0x20031, /* delete button of slot 1 */
    kIdDirection = 100,
    kIdSpin = 114,
    kIdPause = 115,
};

// What a modal requester of this effect holds; frees it in reverse order.
struct Requester {
    // All three pointers are owned here, and null means not held. That lets Close run on a
    // half-opened requester and run again from the destructor.
    ResStringSet *strings = nullptr;
    ResImageSet *images = nullptr;
    MsgQueue *queue = nullptr;
    HostRequest request{};
    // Set only once the request has been created, so that Close never deletes a request that does
    // not exist.
    bool open = false;

    // 0, or -1 (logged, nothing left) when a part cannot be had.
    int Open(uint16_t title, int width, int height) {
        // The strings come first because the title is taken from them, and the queue must exist
        // before the request that names it. Each later failure calls Close to give back what was
        // already obtained.
        strings = resLoadStrings("voluma");
        if (!strings) {
            VLMOPS_FAIL();
            return -1;
        }
        images = resLoadImages("voluma");
        if (!images) {
            VLMOPS_FAIL();
            Close();
            return -1;
        }
        queue = msgQCreate(100, 44, 0);
        if (!queue) {
            VLMOPS_FAIL();
            Close();
            return -1;
        }
        request.width = uint16_t(width);
        request.height = uint16_t(height);
        request.queue = queue;
        request.flags = HREQ_FLAGS_SMALL;
        request.title = resGetString(strings, title);
        if (hreqCreateRequest(&request) != 0) {
            VLMOPS_FAIL();
            Close();
            return -1;
        }
        open = true;
        return 0;
    }
    // The request goes before its queue, image and string sets because it refers to the queue and
    // takes its title from the strings. Clearing the pointers makes a second call do nothing.
    void Close() {
        if (open)
            hreqDeleteRequest(&request);
        open = false;
        if (queue)
            msgQDelete(queue);
        if (images)
            resFreeImages(images);
        if (strings)
            resFreeStrings(strings);
        queue = nullptr;
        images = nullptr;
        strings = nullptr;
    }
    ~Requester() { Close(); }

    // The next whole message; false when the dialog is to end (a closing
    // message or the requester's own OK or Cancel gadget: `ok` tells which).
    bool Next(HgMessage &message, bool *ok) {
        *ok = false;
        if (!NextGadgetUp(&message))
            return false;
        // The requester's own gadgets are recognised by their address, whereas the controls of the
        // panels carry the small ids given with SetId. Both arrive in the same element field.
        if (request.okGadget && message.element == reinterpret_cast<uintptr_t>(request.okGadget)) {
            *ok = true;
            return false;
        }
        if (request.cancelGadget &&
            message.element == reinterpret_cast<uintptr_t>(request.cancelGadget))
            return false;
        return true;
    }
};

// ---------------------------------------------------------------- scene list

struct SceneListLayout {
    int row, gap, margin, width, height;
};

// The height has room for exactly four rows, one for each entry of sceneIds, so the requester
// keeps its size however many slots are in use.
SceneListLayout SceneLayout() {
    SceneListLayout l;
    l.row = RowHeight();
    l.gap = Cw(4);
    l.margin = Cw(6) + 2;
    l.width = 10 * hgConvertGadgetWidth(32) + 9 * Cw(2) + 2 * l.margin;
    l.height = 4 * l.row + 3 * l.gap + 2 * l.margin;
    return l;
}

// The label of slot i: string 305, a blank and the number.
void SlotLabel(ResStringSet *strings, int slot, char16_t *out) {
    // The caller's buffer must hold the longest label, 199 characters, plus the number and the
    // terminator; BuildSceneList passes 256. A missing or longer label leaves just the blank and
    // the number.
    char16_t number[16];
    sxprintf(number, u" %d", slot);
    const char16_t *label = resGetString(strings, 305);
    out[0] = 0;
    if (label && xcslen(label) < 200)
        xcscpy(out, label);
    xcscat(out, number);
}

// A thumbnail of the scene's reference frame at the right of its row, before
// the delete button.
void AddThumbnail(HgPanel *panel, const NslAVRecord *scene, int right, int y, int row) {
    // A missing thumbnail is no error: each early return just leaves the row without a picture,
    // while its buttons still work.
    const int reference = nslAVRecordGetReferenceFrame(scene);
    if (reference == -1)
        return;
    const int offset = nslGetVideoFrameOffset(scene, reference);
    void *clips = hcOpen(0, 0);
    OpImage *defaultImage = DefaultImage();
    // The default image has to be freed on this path too, since it may have been obtained although
    // another condition failed.
    if (offset < 0 || !clips || !defaultImage) {
        if (defaultImage)
            opFreeImage(defaultImage);
        return;
    }
    int w = defaultImage->width;
    int h = 2 * defaultImage->height;
    opCalcDims(&w, &h, defaultImage->aspect, 500, row, hcGetPixelAspect(clips, 1, 0), 4);
    opFreeImage(defaultImage);
    if (w < 1 || h < 1)
        return;
    OpImage *thumbnail = opAllocImage(w, h, OPIMAGE_YUVA, 0);
    if (!thumbnail)
        return;
    const int parity = int(htlGetHardwareStatus() & 1) * 2;
    // The frame offset is doubled to count in fields, so frame 30 is read from field 60. The
    // picture ends at the right edge and is centred in the row: with a row of 30 and a height of
    // 20 it starts 5 below y.
    if (hcGetField(clips, thumbnail, parity, offset * 2) == 0)
        hgWriteImage(panel, thumbnail, right - w, y + (row - h) / 2, 0);
    opFreeImage(thumbnail);
}

// Draws the whole list from the current settings and keeps no state of its own, so the dialog
// calls it again after each change. Returns null (logged) when there is no panel.
HgPanel *BuildSceneList(Requester &r, const VideoBlock1Settings &s, const SceneListLayout &l) {
    HgPanel *panel = hgCreatePanel(r.request.window, 0, 0, l.width, l.height, HG_PANEL_PLAIN, 0, 0);
    if (!panel) {
        VLMOPS_FAIL();
        return nullptr;
    }
    hgFillBackground(panel);
    const int inner = l.width - 2 * l.margin;
    const int buttonWidth = 3 * hgConvertGadgetWidth(32) + 2 * Cw(2);
    const HgImage *deleteImage = resGetImage(r.images, 301);
    const int deleteWidth = deleteImage ? deleteImage->width : l.row;
    // Held to the size of sceneIds, so a larger stored count cannot index past the array.
    const int used = int(std::min<uint32_t>(s.sceneCount, 4));
    char16_t label[256];
    // One extra row serves as the add button while a slot is free: two used scenes give three
    // rows, four give four.
    for (int i = 1; i <= used + (used < 4 ? 1 : 0); ++i) {
        const int y = l.margin + (i - 1) * (l.row + l.gap);
        SlotLabel(r.strings, i, label);
        HgElement *button =
            hgAddTextButton(panel, l.margin, y, buttonWidth, l.row - 4, label, 0, 0);
        SetId(panel, button, kIdSlot1 + uint32_t(i - 1));
        if (i > used)
            break; // the add button has no thumbnail and no delete button
        const int deleteX = l.margin + inner - deleteWidth;
        // A scene that is no longer found loses only its thumbnail; its slot can still be replaced
        // or deleted.
        if (const NslAVRecord *scene = FindSceneById(s.sceneIds[i - 1]))
            AddThumbnail(panel, scene, deleteX - Cw(4), y, l.row - 4);
        HgElement *remove =
            hgAddImageButton(panel, deleteX, y, deleteWidth, l.row - 4, deleteImage);
        SetId(panel, remove, kIdDelete1 + uint32_t(i - 1));
    }
    return panel;
}

// ---------------------------------------------------------------- motion

void AddImageEntries(HostList *list, const int *images, int count) {
    // Initialising drops whatever the list held, so a list that is used again must first go
    // through FreeEntryList. The entries made here are the caller's to release in the same way.
    hlstInit(list);
    for (int i = 0; i < count; ++i) {
        auto *entry = new HgPopupEntry{};
        entry->kind = HG_ENTRY_IMAGE;
        entry->content = GuiImage(images[i]);
        hlstAddTailData(list, &entry->node, 0);
    }
}

} // namespace

// Each choice or deletion is written to the settings at once, so leaving with Cancel does not undo
// it. A panel that could not be built does not end the loop, and the next change tries again.
int SceneListDialog(VideoBlock1Settings &s) {
    const SceneListLayout layout = SceneLayout();
    Requester r;
    if (r.Open(304, layout.width, layout.height) == -1)
        return -1;
    HgPanel *panel = BuildSceneList(r, s, layout);
    HgMessage message{};
    bool ok = false;
    while (r.Next(message, &ok)) {
        const uintptr_t id = message.element;
        bool changed = false;
        if (id >= kIdSlot1 && id < kIdSlot1 + 4) {
            const uint32_t slot = uint32_t(id - kIdSlot1);
            // The used slots and the add button right after them are accepted. With two scenes,
            // slots 0 to 2 pass and 3 is refused; with four, the limit of 3 keeps the index inside
            // the array.
            if (slot > std::min<uint32_t>(s.sceneCount, 3))
                continue; // no such button
            const uint32_t chosen = mainSelectSceneRequesterExt(s.sceneIds[slot], 1);
            if (chosen == 0)
                continue; // cancelled: everything stays
            // Only filling an empty slot raises the count; replacing a scene leaves it alone.
            if (s.sceneIds[slot] == 0 && s.sceneCount < 4)
                ++s.sceneCount;
            s.sceneIds[slot] = chosen;
            changed = true;
        } else if (id >= kIdDelete1 && id < kIdDelete1 + 4) {
            const uint32_t slot = uint32_t(id - kIdDelete1);
            if (slot >= std::min<uint32_t>(s.sceneCount, 4))
                continue;
            // Closes the gap so that filled entries stay first: deleting slot 1 of A, B, C, D
            // leaves A, C, D, 0.
            for (uint32_t k = slot; k < 3; ++k)
                s.sceneIds[k] = s.sceneIds[k + 1];
            s.sceneIds[3] = 0;
            --s.sceneCount;
            changed = true;
        }
        if (changed) {
            // The number of rows depends on the count, so the panel is replaced as a whole, with
            // refresh held off until the new one stands.
            HgMonitor *monitor = hgGetDefaultMonitor();
            hgDisableRefresh(monitor);
            if (panel)
                hgRemovePanel(panel);
            panel = BuildSceneList(r, s, layout);
            hgEnableRefresh(monitor);
        }
    }
    return 0;
}

// Gives the slider value as a percentage of its maximum. For 100 positions the maximum is 25, so
// value 10 gives 40 percent, which Motion turns into 20 of the 100 positions: one slider step
// stands for two positions.
float PausePercentFromSlider(int32_t value, uint32_t length) {
    const uint32_t maximum = length / 4;
    // An effect shorter than 4 positions has no room for a pause.
    if (maximum == 0 || value <= 0)
        return 0.0f;
    return float(std::min<uint32_t>(uint32_t(value), maximum)) * 100.0f / float(maximum);
}

// Nothing is stored while the dialog is open; the controls are read once after OK, so Cancel
// leaves the settings as they were.
int MotionDialog(VideoBlock1Settings &s, uint32_t length) {
    const int row = RowHeight();
    const int gap = Cw(4);
    const int margin = Cw(6) + 2;
    const int width = 10 * hgConvertGadgetWidth(32) + 9 * Cw(2) + 2 * margin;
    const int height = 3 * row + 2 * gap + 2 * margin;
    Requester r;
    if (r.Open(302, width, height) == -1)
        return -1;
    HgMonitor *monitor = hgGetDefaultMonitor();
    hgDisableRefresh(monitor);
    HgPanel *panel = hgCreatePanel(r.request.window, 0, 0, width, height, HG_PANEL_PLAIN, 0, 0);
    HgElement *direction = nullptr, *spin = nullptr, *pause = nullptr;
    if (!panel) {
        VLMOPS_FAIL();
    } else {
        hgFillBackground(panel);
        const char16_t *labels[3] = {resGetString(r.strings, 306), resGetString(r.strings, 307),
                                     resGetString(r.strings, 308)};
        int labelWidth = 0;
        // The widest label sets the column, so the three controls start at the same x. A missing
        // string counts as width 0.
        for (const char16_t *text : labels)
            labelWidth = std::max(labelWidth, text ? hgTextLength(text) : 0);
        labelWidth += 2 * Cw(4) + Cw(2);
        const int x = margin + labelWidth;
        const int w = width - margin - x;
        const int h = row - 4;
        auto rowY = [&](int n) { return margin + n * (row + gap); };
        HostList entries;
        // The order is that of the direction values 0 to 3, because the index chosen in the popup
        // is stored as the setting. A stored value above 3 selects the last entry, matching
        // Motion, which treats it as downward.
        const int directionImages[] = {27, 23, 21, 25};
        AddImageEntries(&entries, directionImages, 4);
        direction = hgAddPopup(panel, x, rowY(0), w, h, &entries,
                               int32_t(std::min<uint32_t>(s.direction, 3)), labels[0], 0, 0);
        SetId(panel, direction, kIdDirection);
        FreeEntryList(&entries);
        const int spinImages[] = {27, 23};
        AddImageEntries(&entries, spinImages, 2);
        spin = hgAddPopup(panel, x, rowY(1), w, h, &entries, s.spinDirection != 0 ? 1 : 0,
                          labels[1], 0, 0);
        SetId(panel, spin, kIdSpin);
        FreeEntryList(&entries);
        const uint32_t maximum = length / 4;
        float percent = s.pausePercent;
        // The negated comparison also catches a value that is not a number, which a plain test for
        // less than zero would let through.
        if (!(percent >= 0.0f))
            percent = 0.0f;
        // The inverse of PausePercentFromSlider: 40 percent of a maximum of 25 shows as 10. A
        // percentage above 100 is held to the slider's end.
        const float shown = std::min(float(maximum) / 100.0f * percent, float(maximum));
        HgGadExt *extension = hgAllocGadExt();
        // The extension is optional; without it the slider is still added, only without the
        // display callback.
        if (extension) {
            *extension = HgGadExt{};
            extension->display = hgSliderCallbackFramesTime;
        }
        pause = hgAddSlider(panel, x, rowY(2), w, h, 0, int32_t(maximum), int32_t(shown), labels[2],
                            nullptr, HG_SLIDER_STYLE_A, extension);
        SetId(panel, pause, kIdPause);
        if (extension)
            hgFreeGadExt(extension);
    }
    hgEnableRefresh(monitor);
    HgMessage message{};
    bool ok = false;
    // The messages need no handling here, since the controls keep their own values until they are
    // read below.
    while (r.Next(message, &ok)) {
    }
    if (ok && panel) {
        int32_t value = 0;
        // A control that was not created or cannot be read keeps its old setting.
        if (direction && hgGetElementInfo(panel, direction, HG_ATTR_VALUE_INFO, &value) == 0)
            s.direction = uint32_t(value);
        if (spin && hgGetElementInfo(panel, spin, HG_ATTR_VALUE_INFO, &value) == 0)
            s.spinDirection = uint32_t(value);
        // With fewer than 4 positions the conversion yields 0, so OK then replaces a stored pause
        // with none.
        if (pause && hgGetElementInfo(panel, pause, HG_ATTR_VALUE_INFO, &value) == 0)
            s.pausePercent = PausePercentFromSlider(value, length);
    }
    return 0;
}

} // namespace vlmops
