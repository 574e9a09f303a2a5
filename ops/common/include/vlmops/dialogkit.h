/* What the effects' dialogs share: the host GUI's measures and element ids,
   popup entry lists, the frame of a dialog panel with its compact layout,
   the full-screen requester and its message loop, the one-button notice
   and the dialog's parser screen. */
#ifndef VLMOPS_DIALOGKIT_H
#define VLMOPS_DIALOGKIT_H

#include <cstdint>

#include <vlmhost/hostgui.h>
#include <vlmhost/hostlist.h>
#include <vlmhost/hostmain.h>
#include <vlmhost/hostmsgq.h>
#include <vlmhost/hostreq.h>
#include <vlmhost/hostres.h>
#include <vlmhost/parser.h>

namespace vlmops {

/* n character widths of the default monitor, in pixels. */
int Cw(int n);
/* The height of one row of elements. */
int RowHeight();
/* Gives an element its id; nothing for a null element. */
void SetId(HgPanel *panel, HgElement *element, uint32_t id);
/* Image n of the host's GUI resources; null when there is none. */
const HgImage *GuiImage(int n);
/* Frees the popup entries of a list made with new HgPopupEntry. */
void FreeEntryList(HostList *list);

/* Element ids of the compact and position buttons of a dialog panel. */
inline constexpr uint32_t kIdCompactButton = 49;
inline constexpr uint32_t kIdPositionButton = 50;

/* The measures a dialog panel is laid out by: the visible area, the row
   height, a gadget width, the margin and the compact and position buttons'
   images and size. */
struct PanelFrame {
    int left, top, right, bottom;
    int row, gw, m;
    const HgImage *compactImage, *positionImage;
    int buttonW, buttonH;

    /* The top of a panel of `height`: near the bottom or the top of the
       visible area, on an even line. */
    int PlaceY(int atBottom, int height) const;
};
PanelFrame MeasurePanelFrame();

/* The compact layout: a raised panel at the right holding the compact and
   position buttons. The panel, or null (logged). */
HgPanel *AddCompactPanel(HgPanel *window, const PanelFrame &frame, int atBottom,
                         HgElement **compactButton, HgElement **positionButton);

/* Disables the monitor's refresh and opens a full-screen requester on
   `queue`. 0, or -1 (logged; refresh enabled again). */
int CreateFullScreenRequest(HostRequest *request, MsgQueue *queue);

/* Waits for the next gadget-up message of the open requester; false when
   the requester is closed or none is open any more. */
bool NextGadgetUp(HgMessage *message);

/* The one-button notice of texts `text` and 372: always -1 (logged when the
   texts cannot be had). */
int ShowNotice(uint16_t text);
/* The resource strings of "voluma" and a message queue of 100 messages of
   44 bytes, as a requester needs them; 0, or -1 (logged) with neither left. */
int OpenStringsAndQueue(ResStringSet **strings, MsgQueue **queue);

/* Runs dialog(&changed) on the dialogs' parser screen, the caller's screen
   restored after; when nothing changed the operator is not invalidated.
   The dialog's result. */
template <typename Dialog> int RunOnDialogScreen(Dialog &&dialog) {
    uint32_t screen = 0, word = 0;
    parserGetCurrentScreen(&screen, &word);
    parserSetCurrentScreen(0x5790001, 0);
    int changed = 0;
    const int result = dialog(&changed);
    parserSetCurrentScreen(screen, word);
    if (changed == 0)
        mainDontInvalidateOperatorAfterOpactionGadgetupWithButton();
    return result;
}

} // namespace vlmops

#endif
