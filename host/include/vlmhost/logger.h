#ifndef VLMHOST_LOGGER_H
#define VLMHOST_LOGGER_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LOG_LEVEL_WARNING = 3, LOG_LEVEL_ERROR = 4 };

/* One readable line per entry on stderr (level, source, line, module); the
   entries are also kept for the session API and tests. Result unused. */
VLMHOST_API int loggerMessage(int level, int line, const char *source, int module,
                              const char *text);

#ifdef __cplusplus
}
#endif

#endif
