/* The host's GUI toolkit over a virtual ARGB screen.

   The screen is one block of 32-bit ARGB pixels (0xAARRGGBB), rows of the
   screen width, default 1280 x 720 (guiscript.h can change it). Panels and
   elements are records drawn into it; a plug-in may also write the screen
   memory directly (the settings dialogs draw their preview that way) and
   the toolkit only ever repaints the rectangles of its own panels.

   Coordinates: a panel's x and y are relative to its parent panel's inner
   area (a requester window's inner area is its whole rectangle for
   full-screen requesters, the area below the title bar for small ones);
   an element's x and y are relative to its panel. hgGetPanelRect gives
   screen coordinates.

   Texts are 16-bit host characters (char16_t), zero-terminated.

   Messages (hgMsgQReceive): 44 bytes, HgMessage below. A gadget-up message
   (class 4) carries in its element word the element's id (set with
   hgChangeElement attribute 57), or the element's handle when no id was
   set, and the element's new value. The requester's OK gadget has no id:
   its messages carry its handle, which is also what hreqCreateRequest
   writes into the request record's okGadget word. */
#ifndef VLMHOST_HOSTGUI_H
#define VLMHOST_HOSTGUI_H

#include <stddef.h>
#include "types.h"
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HgMonitor HgMonitor;
typedef struct HgPanel HgPanel;
typedef struct HgElement HgElement;

/* A GUI image (resources, image buttons, image popup entries): ARGB
   pixels, rows of `width`. Owned by its image set. */
typedef struct HgImage {
    int32_t width, height;
    const uint32_t *argb;
    int32_t id;
    int32_t reserved;
} HgImage;

/* hgGetPanelRect: screen position and size. */
typedef struct HgRect {
    int16_t x, y, width, height;
} HgRect;

/* Message classes. */
enum {
    HGMSG_GADGETUP = 4,
    HGMSG_CLOSEWINDOW = 6, /* the window's close gadget */
    HGMSG_CLOSE = 7        /* the window was closed (also: the script ran out) */
};

/* The 44-byte GUI message. Packed: the element word sits at byte 12. */
typedef struct __attribute__((packed)) HgMessage {
    uint16_t msgClass;  /* 0: 4 gadget-up, 6 and 7 closing */
    uint16_t code;      /* 2: 0 */
    uint32_t qualifier; /* 4: 0 */
    uint32_t sequence;  /* 8: running number of the message */
    uintptr_t element;  /* 12: element id (attribute 57) or element handle */
    int32_t value;      /* 20: the element's new value */
    uintptr_t panel;    /* 24: the element's panel, 0 for closing messages */
    int32_t mouseX;     /* 32 */
    int32_t mouseY;     /* 36 */
    uint32_t reserved;  /* 40 */
} HgMessage;

#define HGMSG_SIZE 44

/* Gadget extension, 32 bytes, from hgAllocGadExt; the caller clears it. */
typedef int (*HgValueDisplayFn)(HgElement *element, int32_t value, char16_t *text,
                                int32_t capacity);
typedef struct HgGadExt {
    uint32_t flags;           /* 0 */
    int32_t group;            /* 4: check boxes of one group > 0 form one choice */
    const char16_t *text;     /* 8: check-box label text */
    HgValueDisplayFn display; /* 16: slider value display, e.g. hgSliderCallbackFramesTime */
    uintptr_t reserved;       /* 24 */
} HgGadExt;

/* Popup entry record: a host list node, then the entry kind and the text
   (kind 513) or the image (kind 514). The caller allocates and frees the
   entries; the popup copies what it needs. */
enum { HG_ENTRY_TEXT = 513, HG_ENTRY_IMAGE = 514 };
typedef struct HgPopupEntry {
    HostNode node;         /* 0 */
    int32_t kind;          /* 24 */
    int32_t reserved0;     /* 28 */
    const void *content;   /* 32: const char16_t * or const HgImage * */
    uintptr_t reserved[3]; /* 40 */
} HgPopupEntry;

/* Panel flags (the two flag words of hgCreatePanel are combined). */
enum {
    HG_PANEL_CENTRE_X = 0x100, /* x is ignored: centred in the parent */
    HG_PANEL_PLAIN = 0x200,    /* no frame */
    HG_PANEL_RAISED = 0x800,   /* raised frame */
    HG_PANEL_TABS = 0x1000     /* a framed tab panel: tabs on top, a page below */
};

/* Element flags. */
enum {
    HG_ELEMENT_DISABLED = 2,
    HG_SLIDER_STYLE_A = 0x120000, /* knob slider, value box right */
    HG_SLIDER_STYLE_B = 0x130000, /* centred-value slider */
    HG_TAB_SELECTED = 1,
    HG_TAB_LAST = 0x10000
};

/* hgChangeElement / hgGetElementInfo attributes. */
enum {
    HG_ATTR_VALUE_INFO = 25, /* hgGetElementInfo: int32 value into the address */
    HG_ATTR_VALUE = 40,      /* slider and popup value */
    HG_ATTR_ID = 57,         /* element id reported in messages */
    HG_ATTR_CHECKED = 60,    /* check-box state */
    HG_ATTR_STRING_SET = 80, /* resource string set of the element's text */
    HG_ATTR_STRING_ID = 82   /* string id in that set */
};

/* Screen. */
VLMHOST_API HgMonitor *hgGetDefaultMonitor(void);
/* Refresh off/on nest; while off, changes are drawn when it comes on. */
VLMHOST_API void hgDisableRefresh(HgMonitor *monitor);
VLMHOST_API void hgEnableRefresh(HgMonitor *monitor);
VLMHOST_API void hgRefresh(HgMonitor *monitor, int x0, int y0, int x1, int y1);
VLMHOST_API int hgGetScreenWidth(void);
VLMHOST_API int hgGetScreenHeight(void);
VLMHOST_API uint32_t *hgGetVGAScreenAddress(void);
/* Inclusive pixel bounds of the visible area (0, 0, width-1, height-1). */
VLMHOST_API void hgGetVisibleArea(int *left, int *top, int *right, int *bottom);

/* Layout units (pixels). */
VLMHOST_API int hgGetFontHeightMonitor(HgMonitor *monitor);
VLMHOST_API int hgGetAddHeight(void);
VLMHOST_API int hgConvertWidth(int n);
VLMHOST_API int hgConvertHeight(int n);
VLMHOST_API int hgConvertGadgetWidth(int n);
VLMHOST_API int hgTextLength(const char16_t *text);

/* Panels. parent may be a requester window or any panel. 0 on failure. */
VLMHOST_API HgPanel *hgCreatePanel(HgPanel *parent, int x, int y, int width, int height,
                                   uint32_t flags, uint32_t flags2, intptr_t reserved);
/* Removes the panel with its children and elements; handles die with it. */
VLMHOST_API void hgRemovePanel(HgPanel *panel);
VLMHOST_API int hgGetPanelRect(HgPanel *panel, HgRect *rect);
/* A frame in panel coordinates; styles 4 and 5 give a raised box. */
VLMHOST_API int hgDrawBoxNew(HgPanel *panel, int x0, int y0, int x1, int y1, int style1, int style2,
                             int a, int b);
VLMHOST_API int hgFillBackground(HgPanel *panel);

/* Tabs. The tab panel is made with hgCreatePanel(..., HG_PANEL_TABS, ...):
   a row of tabs of the tab height on top, the page (user panel) below. */
VLMHOST_API int hgGetTabPanelHeightFromUserHeight(int pageHeight, int tabHeight);
VLMHOST_API HgPanel *hgAddTabPanelExtension(HgPanel *tabPanel, int width, int height);
VLMHOST_API HgElement *hgAddTextTab(HgPanel *tabPanel, int x, int width, int height,
                                    const char16_t *text, uint32_t flags, intptr_t reserved);
VLMHOST_API HgPanel *hgGetTabUserPanel(HgPanel *tabPanel);

/* Elements; each returns its handle, null on failure. Labels are drawn
   right-aligned just left of the element. */
VLMHOST_API HgElement *hgAddSlider(HgPanel *panel, int x, int y, int width, int height,
                                   int32_t minimum, int32_t maximum, int32_t value,
                                   const char16_t *label, const char16_t *format, uint32_t flags,
                                   const HgGadExt *extension);
VLMHOST_API HgElement *hgAddPopup(HgPanel *panel, int x, int y, int width, int height,
                                  const HostList *entries, int32_t value, const char16_t *label,
                                  intptr_t a, intptr_t b);
VLMHOST_API HgElement *hgAddCheckBox(HgPanel *panel, int x, int y, int width, int height,
                                     int32_t value, uint32_t flags, const HgGadExt *extension);
VLMHOST_API HgElement *hgAddImageButton(HgPanel *panel, int x, int y, int width, int height,
                                        const HgImage *image);
VLMHOST_API HgElement *hgAddTextButton(HgPanel *panel, int x, int y, int width, int height,
                                       const char16_t *text, intptr_t a, intptr_t b);

VLMHOST_API HgGadExt *hgAllocGadExt(void);
VLMHOST_API void hgFreeGadExt(HgGadExt *extension);
/* Shows a value in frames as "N fr  s:ff" at the host's frame rate. */
VLMHOST_API int hgSliderCallbackFramesTime(HgElement *element, int32_t value, char16_t *text,
                                           int32_t capacity);

/* 0, or -1 for an unknown element or attribute. */
VLMHOST_API int hgChangeElement(HgPanel *panel, HgElement *element, int attribute, intptr_t value,
                                intptr_t redraw);
/* Attribute 25: the element's value (slider, popup index, check state,
   tab index) as an int32 at address. 0, or -1. */
VLMHOST_API int hgGetElementInfo(HgPanel *panel, HgElement *element, int attribute, void *address);
VLMHOST_API int hgEnableElement(HgPanel *panel, HgElement *element);
VLMHOST_API int hgDisableElement(HgPanel *panel, HgElement *element);

/* Images. hgGetGuiResource gives the host's GUI image set (an image set of
   hostres.h: read image n with resGetImage); it lives for the process. */
VLMHOST_API void *hgGetGuiResource(int n, int a, int b);
/* A packed YUVA host image (format 1) for thumbnails; kind 2. Null on
   failure. */
VLMHOST_API OpImage *hgAllocImage(int kind, int width, int height);
/* Draws a format-1 (or 7) image into the panel at x, y (panel coordinates). */
VLMHOST_API int hgWriteImage(HgPanel *panel, const OpImage *image, int x, int y, int flags);
VLMHOST_API void hgFreeImage(OpImage *image);

/* Reads the next message of the topmost requester's queue into buffer (44
   bytes). Posted messages come first, then the scripted events; when the
   script has run out (or no requester is open) it delivers a class 7
   message, so no dialog waits. Returns the message size (44), 0 for a null
   buffer. */
VLMHOST_API int hgMsgQReceive(void *buffer, int timeout);

#ifdef __cplusplus
}
static_assert(sizeof(HgMessage) == 44 && offsetof(HgMessage, element) == 12 &&
                  offsetof(HgMessage, value) == 20,
              "HgMessage layout");
static_assert(sizeof(HgGadExt) == 32 && offsetof(HgGadExt, text) == 8 &&
                  offsetof(HgGadExt, display) == 16,
              "HgGadExt layout");
static_assert(offsetof(HgPopupEntry, kind) == 24 && offsetof(HgPopupEntry, content) == 32,
              "HgPopupEntry layout");
#else
_Static_assert(sizeof(HgMessage) == 44, "HgMessage layout");
_Static_assert(sizeof(HgGadExt) == 32, "HgGadExt layout");
#endif

#endif
