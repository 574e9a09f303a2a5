#ifndef VLMHOST_HOSTGFX_H
#define VLMHOST_HOSTGFX_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the whole image (either format) with a packed YUVA colour. */
VLMHOST_API int gxSetImage(OpImage *image, uint32_t colour, int flags);

#ifdef __cplusplus
}
#endif

#endif
