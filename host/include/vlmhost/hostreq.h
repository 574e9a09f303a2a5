/* Requesters. None of them waits for a person: each is answered from the
   scripted answer list (guiscript.h); with nothing scripted for its kind
   it answers as a user who cancels.

   The records keep the order of the host's 32-bit records; words that hold
   windows, gadgets, queues, texts and buffers are pointer-sized, numbers
   keep their width. Layouts are fixed by the static_asserts below. */
#ifndef VLMHOST_HOSTREQ_H
#define VLMHOST_HOSTREQ_H

#include <stddef.h>
#include "types.h"
#include "hostgui.h"
#include "hostmsgq.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Requester flags. */
enum {
    HREQ_FLAGS_FULLSCREEN = 0x20C0, /* covers the screen: no frame, title or buttons */
    HREQ_FLAGS_SMALL = 0x10000E,    /* centred window with title bar, OK and Cancel */
    HREQ_FLAG_OK = 0x2,
    HREQ_FLAG_CANCEL = 0x4,
    HREQ_FLAG_TITLE = 0x8,
    HREQ_FLAG_BACKDROP = 0x2000
};

/* hreqCreateRequest record. width/height is the inner area (where the
   caller's panels go); a small requester adds its title bar and a button
   row (OK when flags has HREQ_FLAG_OK, Cancel with HREQ_FLAG_CANCEL) around
   it and stands centred on the screen. A requester as large as the screen
   (or with HREQ_FLAG_BACKDROP) covers it. Deleting a requester gives back
   the screen it covered. Out: window, x, y, okGadget, cancelGadget. */
typedef struct HostRequest {
    HgPanel *window;         /* 0 out: the requester window (a panel) */
    int32_t reserved0;       /* 8 */
    uint16_t width;          /* 12 */
    uint16_t height;         /* 14 */
    MsgQueue *queue;         /* 16 */
    uint32_t flags;          /* 24 */
    int32_t reserved1;       /* 28 */
    const char16_t *title;   /* 32 */
    int32_t x, y;            /* 40, 44 out: screen position of the inner area */
    int32_t reserved2[4];    /* 48 */
    HgElement *okGadget;     /* 64 out: the OK gadget (null for full-screen requesters) */
    HgElement *cancelGadget; /* 72 out: the Cancel gadget */
    uintptr_t reserved3;     /* 80 */
} HostRequest;

/* 0 on success, -1 on failure (bad record, no queue, too large). */
VLMHOST_API int hreqCreateRequest(HostRequest *request);
VLMHOST_API int hreqDeleteRequest(HostRequest *request);

/* Text requester: up to three lines of text and one or two buttons
   (null button texts give "OK" and "Cancel"); it is drawn as a small window
   (the last dialog screenshot shows it). Returns the number of the
   button pressed (1 or 2), 0 when the window was closed, -1 on a bad
   record. */
typedef struct HostTextRequest {
    const char16_t *text1;   /* word 0 */
    const char16_t *text2;   /* word 1 */
    const char16_t *text3;   /* word 2 (0) */
    const char16_t *button1; /* word 3 */
    const char16_t *button2; /* word 4 */
    intptr_t buttonCount;    /* word 5 */
    intptr_t flags;          /* word 6 (0) */
} HostTextRequest;
VLMHOST_API int hreqTextRequest(HostTextRequest *request);

/* Text-entry requester: edits buffer (at most `limit` characters plus the
   terminating zero; the buffer must hold limit + 1). result 1 when the user
   confirmed (buffer changed), 0 when cancelled (buffer untouched). Returns
   0, or -1 on a bad record. */
typedef struct HostKeyRequest {
    const char16_t *title; /* 0 */
    intptr_t reserved;     /* 8 (0) */
    char16_t *buffer;      /* 16 */
    uint16_t limit;        /* 24 */
    uint16_t reserved1;    /* 26 */
    int32_t result;        /* 28 out */
} HostKeyRequest;
VLMHOST_API int hreqKeyRequest(HostKeyRequest *request);

/* Font requester: fontSize in and out; faceName receives the chosen face
   name (at most capacity - 1 characters and a zero). status 1 when a font
   was chosen, 0 when cancelled. Returns 0, or -1 when the requester failed. */
typedef struct HostFontRequest {
    int32_t flags;            /* 0 (0) */
    uint16_t fontSize;        /* 4 in/out */
    uint16_t reserved0;       /* 6 */
    const char16_t *fontName; /* 8 the current face name */
    int32_t status;           /* 16 out */
    int32_t reserved1;        /* 20 */
    char16_t *faceName;       /* 24 out buffer */
    uint16_t capacity;        /* 32 in characters */
    uint16_t reserved2[3];    /* 34 */
} HostFontRequest;
VLMHOST_API int hreqFontRequestExt(HostFontRequest *request, int flags);

/* Archive action requester: action out, 4 load, 5 save, 6 delete. Returns
   0 when an action was chosen, 1 when cancelled (action 0), -1 on a bad
   record. */
enum { HREQ_ARCHIVE_LOAD = 4, HREQ_ARCHIVE_SAVE = 5, HREQ_ARCHIVE_DELETE = 6 };
typedef struct HostArchivesRequest {
    const char16_t *title; /* word 0 */
    intptr_t action;       /* word 1 out */
    intptr_t reserved[2];
} HostArchivesRequest;
VLMHOST_API int hreqArchivesRequest(HostArchivesRequest *request);

/* File requester over a directory. Paths are 8-bit (UTF-8). On a choice:
   name receives directory + chosen name (a "/" is put between them when
   the directory lacks one), text the
   chosen name alone, result 1; on cancel result 0 and the buffers stay.
   Answers name a file inside the directory (no folders).
   A path that does not fit its buffer is refused (result 0, logged).
   Returns 0, or -1 on a bad record. */
enum { HREQ_FILE_LOAD = 1, HREQ_FILE_SAVE = 2, HREQ_FILE_DELETE = 3 };
typedef struct HostFileRequest {
    const char16_t *title; /* 0 */
    const char *directory; /* 8 */
    intptr_t reserved;     /* 16 (0) */
    int32_t mode;          /* 24: 1 load, 2 save, 3 delete */
    int32_t reserved1;     /* 28 */
    char *name;            /* 32 */
    uint16_t nameSize;     /* 40 bytes */
    uint16_t reserved2[3]; /* 42 */
    char *text;            /* 48 */
    uint16_t textSize;     /* 56 bytes */
    uint16_t reserved3;    /* 58 */
    int32_t result;        /* 60 out */
} HostFileRequest;
VLMHOST_API int hreqFileRequest(HostFileRequest *request);

#ifdef __cplusplus
}
static_assert(sizeof(HostRequest) == 88 && offsetof(HostRequest, width) == 12 &&
                  offsetof(HostRequest, queue) == 16 && offsetof(HostRequest, flags) == 24 &&
                  offsetof(HostRequest, title) == 32 && offsetof(HostRequest, okGadget) == 64,
              "HostRequest layout");
static_assert(sizeof(HostTextRequest) == 56 && offsetof(HostTextRequest, buttonCount) == 40,
              "HostTextRequest layout");
static_assert(sizeof(HostKeyRequest) == 32 && offsetof(HostKeyRequest, limit) == 24 &&
                  offsetof(HostKeyRequest, result) == 28,
              "HostKeyRequest layout");
static_assert(sizeof(HostFontRequest) == 40 && offsetof(HostFontRequest, fontSize) == 4 &&
                  offsetof(HostFontRequest, fontName) == 8 &&
                  offsetof(HostFontRequest, status) == 16 &&
                  offsetof(HostFontRequest, faceName) == 24 &&
                  offsetof(HostFontRequest, capacity) == 32,
              "HostFontRequest layout");
static_assert(sizeof(HostArchivesRequest) == 32, "HostArchivesRequest layout");
static_assert(sizeof(HostFileRequest) == 64 && offsetof(HostFileRequest, mode) == 24 &&
                  offsetof(HostFileRequest, name) == 32 &&
                  offsetof(HostFileRequest, nameSize) == 40 &&
                  offsetof(HostFileRequest, text) == 48 &&
                  offsetof(HostFileRequest, textSize) == 56 &&
                  offsetof(HostFileRequest, result) == 60,
              "HostFileRequest layout");
#endif

#endif
