#ifndef VLMHOST_LOGGER_H
#define VLMHOST_LOGGER_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LOG_LEVEL_WARNING = 3, LOG_LEVEL_ERROR = 4 };

/* One readable line per entry on stderr:
     "vlmhost: error src\3dlib:123 module 0x3780000: text"
   The entries are also kept in memory (the newest 10000) for the session
   API and tests. A null source or text is taken as empty. Result 0. */
VLMHOST_API int loggerMessage(int level, int line, const char *source, int module,
                              const char *text);

/* A kept entry. The strings stay valid until vlmhostLogClear. */
typedef struct VlmLogEntry {
    int level;
    int line;
    int module;
    const char *source;
    const char *text;
} VlmLogEntry;

/* Number of kept entries. */
VLMHOST_API int vlmhostLogCount(void);
/* Copies entry index (0 = oldest kept) into *entry; -1 when out of range. */
VLMHOST_API int vlmhostLogEntry(int index, VlmLogEntry *entry);
/* Forgets every kept entry. */
VLMHOST_API void vlmhostLogClear(void);
/* 0 stops the stderr lines (entries are still kept), except that a warning
   with a text is still shown once as "warning: TEXT"; 1 (default) prints. */
VLMHOST_API void vlmhostLogSetEcho(int echo);
/* Host-side messages with a free text: kept and printed like loggerMessage. */
VLMHOST_API void vlmhostLogText(int level, const char *source, const char *text);

#ifdef __cplusplus
}
#endif

#endif
