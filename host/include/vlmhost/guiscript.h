/* Scripting the GUI: what a host application (vlmrender, the session API,
   tests) uses to drive dialogs without a person.

   Events (guiScriptLoadEvents*): a JSON array (or an object with an
   "events" array). Each entry is one of
     {"gadget": 120, "value": -37}   gadget-up of the element with that id
                                     (numbers or strings such as "0xE011");
                                     the element takes the value first
                                     (sliders clamp to their range), so a
                                     later hgGetElementInfo reads it
     "ok" or {"ok": true}            gadget-up of the topmost requester's OK
     "cancel" or {"cancel": true}    gadget-up of its Cancel gadget
     {"class": 6} / {"class": 7}     the window is closed
     {"screenshot": "file.png"}      saves the screen at that point (no message)
   The topmost requester's hgMsgQReceive takes one event per message; when
   the events run out it delivers class 7 (a user who closes the window),
   or asks the input source (guiSetInputSource) when one is set.

   Answers (guiScriptLoadAnswers*): a JSON array of objects with a "type";
   a requester takes the first unused answer of its type; {"cancel": true}
   in any of them cancels:
     {"type": "text", "button": 1}
     {"type": "key", "text": "Hello"}
     {"type": "font", "name": "DejaVu Sans", "size": 200}
     {"type": "file", "name": "pos1"}
     {"type": "archives", "action": "load" | "save" | "delete" | 4..6}
     {"type": "scene", "id": 1002}
     {"type": "image", "path": "pic.png"}  or  {"type": "image", "colour": "0x3180DDFF"}
       or {"type": "image", "rgb": "FF0000"}
   With no answer of its type a requester answers as a user who cancels.

   Shown elements: every element a requester showed is kept (also after its
   panel was removed) with its last value, for queries after the dialog. */
#ifndef VLMHOST_GUISCRIPT_H
#define VLMHOST_GUISCRIPT_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0, or -1 with the reason in guiScriptLastError() (also logged). Loading
   replaces the previous events or answers. */
VLMHOST_API int guiScriptLoadEvents(const char *path);
VLMHOST_API int guiScriptLoadEventsText(const char *json);
VLMHOST_API int guiScriptLoadAnswers(const char *path);
VLMHOST_API int guiScriptLoadAnswersText(const char *json);
VLMHOST_API const char *guiScriptLastError(void);

/* Clears events, answers, the shown-element log, open requesters and the
   queues' posted messages, and paints the screen black. */
VLMHOST_API void guiScriptReset(void);
VLMHOST_API int guiScriptEventsLeft(void);
VLMHOST_API int guiScriptAnswersLeft(void);

/* Screen: size (only while no requester is open; 0 or -1), frame rate for
   the frames-and-time display (default 25/1). */
VLMHOST_API int guiSetScreenSize(int width, int height);
VLMHOST_API void guiSetFrameRate(int numerator, int denominator);

/* PNG screenshots (RGB). guiSaveLastDialogScreenshot saves the screen as
   it was just before the most recently closed requester closed, i.e. the
   dialog as the user last saw it (falls back to the current screen).
   0, or -1 (logged, with the file named). */
VLMHOST_API int guiSaveScreenshot(const char *path);
VLMHOST_API int guiSaveLastDialogScreenshot(const char *path);

/* What was shown. */
enum {
    GUI_SHOWN_PANEL = 1,
    GUI_SHOWN_SLIDER,
    GUI_SHOWN_POPUP,
    GUI_SHOWN_CHECKBOX,
    GUI_SHOWN_IMAGEBUTTON,
    GUI_SHOWN_TEXTBUTTON,
    GUI_SHOWN_TAB,
    GUI_SHOWN_REQUESTER,  /* a requester window; label = title */
    GUI_SHOWN_TEXTREQUEST /* a text requester; label = its texts joined by " / " */
};
typedef struct GuiShownElement {
    int32_t kind;
    int32_t requester; /* running number of the requester it belonged to, from 1 */
    uintptr_t id;      /* element id (attribute 57), 0 when none was set */
    int32_t value, minimum, maximum;
    int32_t enabled;
    int32_t removed;             /* its panel was removed */
    int32_t x, y, width, height; /* screen rectangle */
    char label[128];             /* UTF-8: label, button or tab text */
    char valueText[64];          /* UTF-8: the value as displayed */
} GuiShownElement;

VLMHOST_API int guiShownCount(void);
/* 0, or -1 when index is out of range. */
VLMHOST_API int guiShownGet(int index, GuiShownElement *out);
/* The most recently shown element with the id; 0, or -1 when none. */
VLMHOST_API int guiShownFind(uintptr_t id, GuiShownElement *out);
/* All shown elements as a JSON array (valid until the next call). */
VLMHOST_API const char *guiShownJson(void);

/* Faults of a script: events aimed at an element that is not shown (or
   only in a requester under the topmost one), at a disabled element, OK or
   Cancel of a requester without one, and screenshots that could not be
   written. Each is logged as a warning and kept here (texts name the events
   file and the event's number) until the next load or reset; a host that
   checks its scripts fails on them. */
VLMHOST_API int guiScriptFaultCount(void);
VLMHOST_API const char *guiScriptFault(int index); /* null when out of range */

/* The elements of the most recently closed requester as they were when it
   closed (what the user last saw), in the order they were added. */
VLMHOST_API int guiClosedElementCount(void);
VLMHOST_API int guiClosedElementGet(int index, GuiShownElement *out);

/* A person at a window: when the scripted events have run out, the topmost
   requester asks the input source for the user's next input instead of
   closing. The toolkit turns presses, drags, the wheel and keys into the
   same element changes and messages as scripted events:
     press (button 1) on a slider sets it from the pointer and drags it
     until release; on a popup it picks the next entry (button 3: the one
     before); on a check box, tab or button it works it as a click does;
     the wheel moves a slider or popup under the pointer by one step;
     Left/Right/Up/Down/Home/End move the slider or popup last worked;
     Return is the requester's OK, Escape its Cancel (or closes it, class 7);
     GUI_INPUT_CLOSE closes the window (class 7).
   Disabled elements take nothing. */
enum {
    GUI_INPUT_PRESS = 1,
    GUI_INPUT_MOTION,
    GUI_INPUT_RELEASE,
    GUI_INPUT_WHEEL, /* wheel: +1 up, -1 down */
    GUI_INPUT_KEY,
    GUI_INPUT_CLOSE
};
enum {
    GUI_KEY_RETURN = 1,
    GUI_KEY_ESCAPE,
    GUI_KEY_LEFT,
    GUI_KEY_RIGHT,
    GUI_KEY_UP,
    GUI_KEY_DOWN,
    GUI_KEY_HOME,
    GUI_KEY_END
};
typedef struct GuiInput {
    int32_t type;
    int32_t x, y;   /* screen pixels */
    int32_t button; /* 1 left, 2 middle, 3 right */
    int32_t key;    /* GUI_KEY_* */
    int32_t wheel;
} GuiInput;
/* Shows the screen (width x height ARGB, as painted now) and waits for the
   next input: 0 with *input filled, -1 when no more will come (treated as
   the window closed). */
typedef int (*GuiInputFn)(void *user, const uint32_t *screen, int width, int height,
                          GuiInput *input);
/* null: no source (the script's end closes the dialog). */
VLMHOST_API void guiSetInputSource(GuiInputFn source, void *user);
/* 1 when, since the source was set, the user cancelled a requester: its
   Cancel gadget, Escape, or the window closed. */
VLMHOST_API int guiInputCancelled(void);

/* For the host's own requesters outside this library (the scene picker):
   takes the next answer of the kind. Scene: 1 and *sceneId set when a
   scene was chosen, 0 when cancelled or nothing is scripted. */
VLMHOST_API int guiScriptTakeSceneAnswer(uint32_t *sceneId);

#ifdef __cplusplus
}
#endif

#endif
