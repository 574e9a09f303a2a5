/* The records an operator plug-in and the host exchange.

   A plug-in exports three functions with C linkage:

     const OpTag *GetOperatorInfo(void);        the static description
     int32_t OperatorAction(OpActionMsg *msg);   every message of the host
     const SettingsSchemaField *GetSettingsSchema(void);
                                                 its settings fields, for
                                                 hosts that show, read, write
                                                 and check them by name

   Records that carry addresses use pointer-sized fields in the order the
   32-bit interface had them; OpActionMsg keeps its byte offsets (8-byte
   addresses fit in the gaps). Everything here is little-endian. */
#ifndef VLMHOST_OPERATOR_H
#define VLMHOST_OPERATOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------
   Description tag list: pairs (tag, value) of pointer-sized words, ended by
   a pair whose tag is OPTAG_END. Tags are 'O' 'P' 'E' in the high bytes and
   a number in the low byte. Plug-ins list them in this order:
     OPTAG_REVISION 0, OPTAG_LONGFX, OPTAG_ID, OPTAG_ACTION, OPTAG_ICONWIDTH
     128, OPTAG_ICONHEIGHT 128, OPTAG_GADGET0.. (as many as it has),
     OPTAG_SETTINGS, OPTAG_STATESIZE, OPTAG_END.
   The list and all it points to is static data of the plug-in;
   GetOperatorInfo returns the same address on every call. */
typedef struct OpTag {
    uintptr_t tag;
    uintptr_t value;
} OpTag;

enum {
    OPTAG_END = 0,
    OPTAG_REVISION = 0x4F504500,   /* interface revision; 0 in every plug-in */
    OPTAG_LONGFX = 0x4F504501,     /* 1: long effect over one scene; 0: transition */
    OPTAG_ACTION = 0x4F504503,     /* address of OperatorAction */
    OPTAG_GADGET0 = 0x4F504504,    /* address of the GadgetDescriptor of gadget 0 */
    OPTAG_GADGET1 = 0x4F504505,    /* ... gadget 1 */
    OPTAG_GADGET2 = 0x4F504506,    /* ... gadget 2 */
    OPTAG_GADGET3 = 0x4F504507,    /* ... gadget 3 (fewer gadgets: later tags left out) */
    OPTAG_SETTINGS = 0x4F504509,   /* address of the SettingsDescriptor */
    OPTAG_ICONWIDTH = 0x4F50450D,  /* width of the panel icon the host reserves; 128 */
    OPTAG_ICONHEIGHT = 0x4F50450E, /* height of that icon; 128 */
    OPTAG_ID = 0x4F504510,         /* address of a "$Id: ... $" identification text */
    OPTAG_STATESIZE = 0x4F504513   /* bytes of the OperatorState the host allocates */
};

/* ---------------------------------------------------------------------
   Settings descriptor. In the description, `settings` is the address of a
   zero-filled block of `size` bytes inside the plug-in. At run time the
   operator instance's startup tag OPTAG_SETTINGS (opGetStartupTagValue)
   yields the address of a descriptor of the same form whose `settings` is
   that instance's own EffectSettings, owned by the host. */
typedef struct SettingsDescriptor {
    void *settings;     /* address of the EffectSettings */
    uintptr_t size;     /* bytes of the EffectSettings */
    uintptr_t reserved; /* 0 */
} SettingsDescriptor;

/* ---------------------------------------------------------------------
   Gadget descriptors: up to four gadgets of the host's effect panel. Every
   kind starts with kind and label (a resource string id); the host reads
   `header.kind` and then the member of that kind. The value word of a
   choice, colour or number gadget is kept current by the host, in the
   plug-in's own static descriptor, where the effect reads it. */
enum { GADGET_CHOICE = 0, GADGET_COLOUR = 1, GADGET_NUMBER = 2, GADGET_BUTTON = 4 };

/* Entry types of a choice gadget. */
enum {
    GADGET_ENTRIES_STRINGS = 0, /* entries are resource string ids */
    GADGET_ENTRIES_IMAGES = 1   /* entries are host image numbers */
};

typedef struct GadgetHeader {
    uint16_t kind;  /* GADGET_* */
    uint16_t label; /* resource string id */
} GadgetHeader;

typedef struct GadgetButton {
    uint16_t kind, label;
    int32_t code; /* always 3; pressing sends an OPMSG_GADGET */
} GadgetButton;

typedef struct GadgetChoice {
    uint16_t kind, label;
    int32_t entryType;       /* GADGET_ENTRIES_* */
    const uint32_t *entries; /* entry ids, ended by 0 */
    int32_t value;           /* index of the chosen entry; initially the default */
} GadgetChoice;

typedef struct GadgetColour {
    uint16_t kind, label;
    int32_t zero;   /* 0 */
    uint32_t value; /* packed YUVA colour; initially the default */
} GadgetColour;

typedef struct GadgetNumber {
    uint16_t kind, label;
    int32_t display[3]; /* how the host shows the number (e.g. 0, 157, 0) */
    int32_t minimum;
    int32_t maximum;
    int32_t value; /* initially the default */
} GadgetNumber;

/* One gadget; initialise the member of its kind, e.g.
     static GadgetDescriptor g3 = {.button = {GADGET_BUTTON, 263, 3}}; */
typedef union GadgetDescriptor {
    GadgetHeader header;
    GadgetButton button;
    GadgetChoice choice;
    GadgetColour colour;
    GadgetNumber number;
} GadgetDescriptor;

/* ---------------------------------------------------------------------
   The message record the host passes to OperatorAction. Only the named
   fields are used; the rest is the host's and zero. */
enum {
    OPMSG_SETUP = 1,   /* build the render context for one run */
    OPMSG_CLEANUP = 2, /* end it */
    OPMSG_RENDER = 3,  /* render `position`, hand the field to opPutField */
    OPMSG_GADGET = 4   /* gadget `gadget` of the panel was worked */
};

enum {
    OPFLAG_FIELDINFO = 0x1,      /* output takes input 0's field-information words;
                                    the render context is made with aspect 2000 */
    OPFLAG_NODEINTERLACE = 0x100 /* preview fields are used as read */
};

/* The host's handle of an operator instance; it holds the instance's startup
   tags and is what the storyboard reports as a transition's or long
   effect's operator. Opaque to plug-ins. */
typedef struct HostOperator *OpHandle;

typedef struct OpActionMsg {
    uint16_t type;           /* 0: OPMSG_* */
    uint16_t gadget;         /* 2: gadget index 0..3 of an OPMSG_GADGET */
    uint32_t flags;          /* 4: OPFLAG_* */
    uint32_t length;         /* 8: effect length L in positions (fields); 0: none yet */
    uint32_t position;       /* 12: OPMSG_RENDER: position t, 0 <= t < L */
    OpHandle operatorHandle; /* 16 */
    uint8_t reserved24[24];  /* 24 */
    uint32_t storyboardWord; /* 48: 0 when the operator is an entry of the storyboard */
    uint8_t reserved52[28];  /* 52 */
    void *state;             /* 80: the OperatorState of this instance */
} OpActionMsg;

/* Entry points of a plug-in. */
typedef const OpTag *(*GetOperatorInfoFn)(void);
typedef int32_t (*OperatorActionFn)(OpActionMsg *message);

/* ---------------------------------------------------------------------
   Settings schema: what GetSettingsSchema returns, a static array of
   fields ended by one whose `name` is null. It describes every value a user
   can set: fields of the EffectSettings (SCHEMA_SETTINGS, found at `offset`)
   and values of the panel's gadgets (SCHEMA_GADGET, found in the value word
   of gadget `gadget`'s descriptor). Names are those of the effect's
   settings (`columns`, `rows`, `lightMode`, `fadeIn`, ...); gadget values
   are named by their meaning (`direction`, `sideColour`). */
enum SettingsFieldType {
    SCHEMA_INT = 1,         /* signed integer of `size` bytes (1, 2, 4) */
    SCHEMA_UINT = 2,        /* unsigned integer of `size` bytes (1, 2, 4) */
    SCHEMA_FLOAT = 3,       /* IEEE float, size 4 */
    SCHEMA_BOOL = 4,        /* integer of `size` bytes, 0 or 1 (any non-zero reads as 1) */
    SCHEMA_CHOICE = 5,      /* unsigned integer of `size` bytes, an index into `choices` */
    SCHEMA_COLOUR_RGB = 6,  /* u32 RGB word: red 24-31, green 16-23, blue 8-15 */
    SCHEMA_COLOUR_YUVA = 7, /* u32 packed YUVA word: Y 24-31, U 16-23, V 8-15, A 0-7 */
    SCHEMA_TEXT = 8,        /* NUL-terminated UTF-8 text in `size` bytes */
    SCHEMA_TEXT16 = 9       /* NUL-terminated UTF-16 (char16_t) text in `size` bytes */
};

enum SettingsFieldPlace {
    SCHEMA_SETTINGS = 0, /* in the EffectSettings at `offset` */
    SCHEMA_GADGET = 1    /* the value word of gadget `gadget` (offset unused) */
};

typedef struct SettingsSchemaField {
    const char *name;           /* null ends the table */
    const char *help;           /* one line shown by hosts; may be null */
    uint32_t type;              /* SettingsFieldType */
    uint32_t place;             /* SettingsFieldPlace */
    uint32_t offset;            /* byte offset in EffectSettings (SCHEMA_SETTINGS) */
    uint32_t size;              /* bytes of one element (text: the whole buffer) */
    uint32_t count;             /* elements: 1 for a scalar, n for an array (e.g. 3 for
                                   a light position, 4 for scene ids) */
    int32_t gadget;             /* gadget index 0..3 (SCHEMA_GADGET), -1 otherwise */
    double minimum;             /* inclusive range of every element; for a choice 0 */
    double maximum;             /*   and (number of choices - 1); unused for text */
    double defaultValue;        /* the effect's default; unused for text */
    const char *const *choices; /* SCHEMA_CHOICE: labels by index, ended by null */
    const char *defaultText;    /* SCHEMA_TEXT/TEXT16: the default text (UTF-8), or null */
} SettingsSchemaField;

typedef const SettingsSchemaField *(*GetSettingsSchemaFn)(void);

/* The exports of a plug-in (defined by the plug-in, looked up by the host). */
__attribute__((visibility("default"))) const OpTag *GetOperatorInfo(void);
__attribute__((visibility("default"))) int32_t OperatorAction(OpActionMsg *message);
__attribute__((visibility("default"))) const SettingsSchemaField *GetSettingsSchema(void);

#ifdef __cplusplus
}
#define VLMHOST_OP_ASSERT(c, m) static_assert(c, m)
#else
#define VLMHOST_OP_ASSERT(c, m) _Static_assert(c, m)
#endif

VLMHOST_OP_ASSERT(sizeof(void *) == 8, "64-bit layout");
VLMHOST_OP_ASSERT(sizeof(OpTag) == 16, "OpTag");
VLMHOST_OP_ASSERT(sizeof(SettingsDescriptor) == 24, "SettingsDescriptor");
VLMHOST_OP_ASSERT(offsetof(GadgetButton, code) == 4, "GadgetButton");
VLMHOST_OP_ASSERT(offsetof(GadgetChoice, entryType) == 4, "GadgetChoice.entryType");
VLMHOST_OP_ASSERT(offsetof(GadgetChoice, entries) == 8, "GadgetChoice.entries");
VLMHOST_OP_ASSERT(offsetof(GadgetChoice, value) == 16, "GadgetChoice.value");
VLMHOST_OP_ASSERT(offsetof(GadgetColour, value) == 8, "GadgetColour.value");
VLMHOST_OP_ASSERT(offsetof(GadgetNumber, display) == 4, "GadgetNumber.display");
VLMHOST_OP_ASSERT(offsetof(GadgetNumber, minimum) == 16, "GadgetNumber.minimum");
VLMHOST_OP_ASSERT(offsetof(GadgetNumber, maximum) == 20, "GadgetNumber.maximum");
VLMHOST_OP_ASSERT(offsetof(GadgetNumber, value) == 24, "GadgetNumber.value");
VLMHOST_OP_ASSERT(offsetof(OpActionMsg, type) == 0, "OpActionMsg.type");
VLMHOST_OP_ASSERT(offsetof(OpActionMsg, gadget) == 2, "OpActionMsg.gadget");
VLMHOST_OP_ASSERT(offsetof(OpActionMsg, flags) == 4, "OpActionMsg.flags");
VLMHOST_OP_ASSERT(offsetof(OpActionMsg, length) == 8, "OpActionMsg.length");
VLMHOST_OP_ASSERT(offsetof(OpActionMsg, position) == 12, "OpActionMsg.position");
VLMHOST_OP_ASSERT(offsetof(OpActionMsg, operatorHandle) == 16, "OpActionMsg.operatorHandle");
VLMHOST_OP_ASSERT(offsetof(OpActionMsg, storyboardWord) == 48, "OpActionMsg.storyboardWord");
VLMHOST_OP_ASSERT(offsetof(OpActionMsg, state) == 80, "OpActionMsg.state");
VLMHOST_OP_ASSERT(sizeof(OpActionMsg) == 88, "OpActionMsg size");

#undef VLMHOST_OP_ASSERT

#endif
