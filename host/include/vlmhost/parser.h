#ifndef VLMHOST_PARSER_H
#define VLMHOST_PARSER_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host's current screen and its second word (null addresses are
   skipped). The host starts on screen 1, word 0. */
VLMHOST_API void parserGetCurrentScreen(uint32_t *screen, uint32_t *word);
VLMHOST_API void parserSetCurrentScreen(uint32_t screen, uint32_t word);

#ifdef __cplusplus
}
#endif

#endif
