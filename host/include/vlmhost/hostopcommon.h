/* Host images. */
#ifndef VLMHOST_HOSTOPCOMMON_H
#define VLMHOST_HOSTOPCOMMON_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* width and height -1 give the default image: one field of the current
   output format. Null on failure. */
VLMHOST_API OpImage *opAllocImage(int width, int height, int format, int flags);
VLMHOST_API void opFreeImage(OpImage *image);
/* The image converted to the format; the given image is consumed (freed or
   returned), the caller keeps only the result. Null on failure. */
VLMHOST_API OpImage *opConvertImage(OpImage *image, int format, int flags);
VLMHOST_API int opScaleImage(const OpImage *source, OpImage *destination, int flags);
VLMHOST_API int opDeInterlace(OpImage *image, int a, int b);
VLMHOST_API int opCalcDims(int *width, int *height, int aspect, int maxWidth, int maxHeight,
                           int pixelAspect, int flags);

#ifdef __cplusplus
}
#endif

#endif
