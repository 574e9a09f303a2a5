#ifndef VLMHOST_HOSTOP_H
#define VLMHOST_HOSTOP_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called between long phases; the result is not used. */
VLMHOST_API int opChkAbort(void);

#ifdef __cplusplus
}
#endif

#endif
