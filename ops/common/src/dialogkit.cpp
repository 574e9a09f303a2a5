// The pieces every dialog of the effects is built from.
#include <vlmops/dialogkit.h>
#include <vlmops/opcommon.h>

#include <vlmhost/hostres.h>

namespace vlmops {

// Turns font and monitor metrics into pixel sizes and builds the shared dialog parts from them:
// the placement frame, a two-button side panel, the full-screen request, the message wait and the
// one-button notice. MeasurePanelFrame collects row height, margin, images and button sizes in a
// PanelFrame, and AddCompactPanel lays out its panel from that frame, so measuring comes first.
// OpenStringsAndQueue gives the caller both resources or none.
int Cw(int n) {
    return hgConvertWidth(n);
}

int RowHeight() {
    return hgGetFontHeightMonitor(hgGetDefaultMonitor()) + hgGetAddHeight() + 4;
}

void SetId(HgPanel *panel, HgElement *element, uint32_t id) {
    // An element that could not be created is skipped, so callers can pass the result of an add
    // call straight in.
    if (element)
        hgChangeElement(panel, element, HG_ATTR_ID, intptr_t(id), 0);
}

const HgImage *GuiImage(int n) {
    return resGetImage(hgGetGuiResource(n, 0, 0), n);
}

void FreeEntryList(HostList *list) {
    // Each node is unlinked before it is deleted, so the loop does not follow a freed link. The
    // cast requires that the list holds only HgPopupEntry objects made with new.
    while (HostNode *node = hlstFirst(list)) {
        hlstRemove(list, node);
        delete reinterpret_cast<HgPopupEntry *>(node);
    }
}

int PanelFrame::PlaceY(int atBottom, int height) const {
    const int y = atBottom ? bottom - height - Cw(20) : top + Cw(20);
    // Clearing the lowest bit puts the panel on an even line: 437 becomes 436.
    return y & ~1;
}

PanelFrame MeasurePanelFrame() {
    PanelFrame f{};
    hgGetVisibleArea(&f.left, &f.top, &f.right, &f.bottom);
    f.row = RowHeight();
    f.gw = hgConvertGadgetWidth(32);
    f.m = Cw(4);
    f.compactImage = GuiImage(43);
    f.positionImage = GuiImage(20);
    f.buttonW = f.compactImage ? f.compactImage->width : f.gw;
    f.buttonH = f.compactImage ? f.compactImage->height : f.row;
    return f;
}

HgPanel *AddCompactPanel(HgPanel *window, const PanelFrame &f, int atBottom,
                         HgElement **compactButton, HgElement **positionButton) {
    const int m = f.m;
    const int width = f.buttonW + 2 * m;
    // Two stacked buttons with a margin above, between and below: buttonH 30 and m 4 give a height
    // of 72, with the second button at y 38.
    const int height = 2 * f.buttonH + 3 * m;
    const int x = (f.right - width - Cw(20) - 1) & ~1;
    HgPanel *panel =
        hgCreatePanel(window, x, f.PlaceY(atBottom, height), width, height, HG_PANEL_RAISED, 0, 0);
    if (!panel) {
        VLMOPS_FAIL();
        return nullptr;
    }
    hgDrawBoxNew(panel, 0, 0, width - 1, height - 1, 4, 5, 0, 0);
    *compactButton = hgAddImageButton(panel, m, m, f.buttonW, f.buttonH, f.compactImage);
    SetId(panel, *compactButton, kIdCompactButton);
    *positionButton =
        hgAddImageButton(panel, m, 2 * m + f.buttonH, f.buttonW, f.buttonH, f.positionImage);
    SetId(panel, *positionButton, kIdPositionButton);
    return panel;
}

int CreateFullScreenRequest(HostRequest *request, MsgQueue *queue) {
    HgMonitor *monitor = hgGetDefaultMonitor();
    // Success returns with refresh still off, so turning it on again is left to the caller; only
    // the failure path below does it here.
    hgDisableRefresh(monitor);
    request->width = uint16_t(hgGetScreenWidth());
    request->height = uint16_t(hgGetScreenHeight());
    request->queue = queue;
    request->flags = HREQ_FLAGS_FULLSCREEN;
    if (hreqCreateRequest(request) != 0) {
        VLMOPS_FAIL();
        hgEnableRefresh(monitor);
        return -1;
    }
    return 0;
}

bool NextGadgetUp(HgMessage *message) {
    for (;;) {
        *message = HgMessage{};
        const int got = hgMsgQReceive(message, -1);
        if (got == 0)
            return false; // no requester is open any more: nothing can arrive
        if (got != HGMSG_SIZE)
            continue;
        if (message->msgClass == HGMSG_CLOSEWINDOW || message->msgClass == HGMSG_CLOSE)
            return false;
        if (message->msgClass == HGMSG_GADGETUP)
            return true;
    }
}

int OpenStringsAndQueue(ResStringSet **strings, MsgQueue **queue) {
    *strings = resLoadStrings("voluma");
    if (!*strings) {
        VLMOPS_FAIL();
        return -1;
    }
    *queue = msgQCreate(100, 44, 0);
    if (!*queue) {
        VLMOPS_FAIL();
        // The strings are given back and the pointer cleared, so a caller that sees -1 has nothing
        // to free.
        resFreeStrings(*strings);
        *strings = nullptr;
        return -1;
    }
    return 0;
}

int ShowNotice(uint16_t text) {
    ResStringSet *strings = resLoadStrings("voluma");
    if (!strings) {
        VLMOPS_FAIL();
        return -1;
    }
    HostTextRequest request{};
    request.text1 = resGetString(strings, text);
    request.text2 = resGetString(strings, 372);
    request.text3 = nullptr;
    request.buttonCount = 1;
    request.flags = 0;
    hreqTextRequest(&request);
    resFreeStrings(strings);
    // The result is -1 even after the notice was shown, so the settings button of an effect
    // without length reports failure to the host.
    return -1;
}

} // namespace vlmops
