/* The host's image library: the image-file requester and its 112-byte
   preference record, which the effects keep in their settings and hand
   back to get the chosen picture.

   Preference record (TxPrefs, 112 bytes, little-endian, no addresses):
     0   4 bytes  magic "XTp" and a zero byte
     4   u32      options: bits 16..23 opacity (0xFF opaque; 0 counts as opaque)
     8   u32      colour, packed YUVA (source 1)
     12  u32      source: 1 solid colour, 2 picture file, other: default
     16  32 bytes file name, 8-bit, zero-terminated (source 2)
     48  64 bytes directory, 8-bit, zero-terminated ("/imagepool/grey/sys/"
                  for the host's solid colours; the folder of the file for
                  source 2)
   An all-zero record (or any record without the magic) stands for the
   default picture: a neutral dark grey. */
#ifndef VLMHOST_HOSTTX_H
#define VLMHOST_HOSTTX_H

#include <stddef.h>
#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TX_PREFS_SIZE = 112 };
enum { TX_SOURCE_COLOUR = 1, TX_SOURCE_FILE = 2 };
/* Size of the picture made for a solid colour or the default. */
enum { TX_SOLID_WIDTH = 64, TX_SOLID_HEIGHT = 64 };
/* The default picture's colour: a neutral dark grey, packed YUVA. */
#define TX_DEFAULT_COLOUR 0x408080FFu

typedef struct TxPrefs {
    char magic[4];      /* 0 */
    uint32_t options;   /* 4 */
    uint32_t colour;    /* 8 */
    uint32_t source;    /* 12 */
    char name[32];      /* 16 */
    char directory[64]; /* 48 */
} TxPrefs;

typedef struct TxRequest TxRequest;

/* Null on failure. */
VLMHOST_API TxRequest *txAllocRequest(int flags);
/* Copies the 112-byte record into the request (what the requester starts
   from). 0, or -1. */
VLMHOST_API int txSetPrefs(TxRequest *request, const void *prefs);
/* The image types admitted (11: still pictures). 0, or -1. */
VLMHOST_API int txSetTypes(TxRequest *request, int types);
/* Runs the requester, answered from the scripted answers (kind "image");
   0 when it ran (also when the user cancelled), -1 on failure. */
VLMHOST_API int txRequest(TxRequest *request, int flags);
/* 1 when the user chose an image, 0 otherwise. */
VLMHOST_API int txGetStatus(TxRequest *request);
/* Writes the request's record (size must be 112). 0, or -1. */
VLMHOST_API int txGetPrefs(TxRequest *request, void *prefs, int size);
VLMHOST_API void txFreeRequest(TxRequest *request);

/* The picture of a record as a new host image owned by the caller: format
   1 (packed YUVA) unless format is 7. Null when the record names a file
   that cannot be read (logged). */
VLMHOST_API OpImage *txGetOpImage(const void *prefs, int format, int flags);
/* A PNG or JPEG file as a new format-1 image (video-range YUVA, alpha from
   the file or 255, field-information words 0, 0, width, height); null on
   failure (logged, with the file named). */
VLMHOST_API OpImage *txGetOpImageFile(const char *path, int flags);

/* Record helpers for host applications and tests. */
/* A solid-colour record (packed YUVA). */
VLMHOST_API void txPrefsSetColour(void *prefs, uint32_t yuva);
/* A file record; -1 when the folder (63 bytes) or the name (31 bytes) do
   not fit. */
VLMHOST_API int txPrefsSetFile(void *prefs, const char *path);
/* The file path of a source-2 record into out; -1 when it is none or does
   not fit. */
VLMHOST_API int txPrefsGetPath(const void *prefs, char *out, size_t capacity);

#ifdef __cplusplus
}
static_assert(sizeof(TxPrefs) == 112 && offsetof(TxPrefs, colour) == 8 &&
                  offsetof(TxPrefs, source) == 12 && offsetof(TxPrefs, name) == 16 &&
                  offsetof(TxPrefs, directory) == 48,
              "TxPrefs layout");
#endif

#endif
