#ifndef VLMHOST_HOSTFONT_H
#define VLMHOST_HOSTFONT_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* faceId is the address of a face name (char16_t text). Writes an FT_Face
   into *face. -1 on failure. Faces are cached and counted. */
VLMHOST_API int ftspObtainFace(intptr_t faceId, void **face);
VLMHOST_API void ftspReleaseFace(void *face);

#ifdef __cplusplus
}
#endif

#endif
