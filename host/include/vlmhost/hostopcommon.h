/* Host images and the output format. */
#ifndef VLMHOST_HOSTOPCOMMON_H
#define VLMHOST_HOSTOPCOMMON_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Plane memory.
   Format 1: planes[0] holds height rows of bytesPerRow bytes (4 x width
   unless a reader set another stride with opSetBytesPerRow).
   Format 7: one block starting at planes[0]: Y (width x height, stride
   bytesPerRow = width), then U and V of (width/2) x (height/2) each;
   planes[1] and planes[2] point into the block.
   Format 99: no pixels. A reader may attach a buffer from malloc() to
   planes[0]; opFreeImage releases planes[0] with free() in every format. */

/* A new image owned by the caller, null on failure (logged).
   format 1 or 7 need width and height of 1 ... 65535 (format 7 at least
   2 x 2); format 99 gives an empty record of the given size (0 allowed).
   width and height -1 give the default image: one field of the current
   output format (see VlmOutputFormat). New pixels are video black; the
   field-information words are 0 and the aspect value is the default
   image's. flags are ignored. */
VLMHOST_API OpImage *opAllocImage(int width, int height, int format, int flags);
/* Frees the record and planes[0]; null is ignored. */
VLMHOST_API void opFreeImage(OpImage *image);
/* The image converted to the format (1 <-> 7: chroma averaged 2 x 2 going
   down to 4:2:0, replicated going up; alpha 255 going up). The given image
   is always consumed: the same record is returned when it already has the
   format; otherwise it is freed, also on failure (null, logged). */
VLMHOST_API OpImage *opConvertImage(OpImage *image, int format, int flags);
/* Bilinear scaling of the source into the destination's size and format
   (pixel centres aligned; the same size copies exactly). The destination's
   field-information words and aspect are taken from the source. 0 / -1. */
VLMHOST_API int opScaleImage(const OpImage *source, OpImage *destination, int flags);
/* In place: keeps the even rows (the top field) and replaces every odd row
   by the mean of its neighbours (the last odd row repeats the row above).
   In format 7 the chroma rows are treated the same way. 0 / -1. */
VLMHOST_API int opDeInterlace(OpImage *image, int a, int b);
/* *width x *height is a frame whose pixels have the aspect value `aspect`
   (1000 x pixel height / pixel width, as the renderer takes it). Replaced
   by the size, in pixels of a screen of pixel aspect `pixelAspect`, that
   shows the frame in its display aspect: the height is kept and the width
   corrected, then both are reduced to fit maxWidth x maxHeight. Never
   smaller than 1 x 1. flags are ignored. 0, or -1 (nothing changed) for
   null pointers or values that are not positive. */
VLMHOST_API int opCalcDims(int *width, int *height, int aspect, int maxWidth, int maxHeight,
                           int pixelAspect, int flags);
/* The host's aspect value for its format number n:
   1 720x576 4:3 (938), 2 720x480 4:3 (1125), 3 720x576 16:9 (703),
   4 720x480 16:9 (844), 7 1280x720 (1000), 8 1440x1080 16:9 (750),
   9 1920x1080 (1000), anything else square (1000). */
VLMHOST_API int opGetPixelAspect(int n);
/* Writes the legal ranges as six bytes: Y min, Y max, U min, U max, V min,
   V max = 16, 235, 16, 240, 16, 240. 0, or -1 for null. */
VLMHOST_API int opGetPixelRange(uint8_t *range, int flags);
/* Sets bytesPerRow of planes[0]. The two middle arguments are accepted and
   ignored (-1 means unchanged). An empty record (99) given 4 x width becomes
   format 1. 0, or -1 for null or a negative value. */
VLMHOST_API int opSetBytesPerRow(OpImage *image, int bytesPerRow, int a, int b, int flags);

/* The output format the default image follows.
   pixelAspect is in thousandths, 1000 x pixel height / pixel width, the way
   the renderer takes it (its horizontal scale is 1000 / value): 720 x 576
   shown as 4:3 gives 938, as 16:9 703, square pixels 1000.
   Interlaced: the default image is one field, width x frameHeight/2, with
   aspect value pixelAspect. Progressive: width x frameHeight with aspect
   value pixelAspect/2 (rounded), so that twice the value is right.
   Default: 720 x 576, interlaced, top field first, 938, 25/1. */
typedef struct VlmOutputFormat {
    int32_t width;
    int32_t frameHeight;
    int32_t interlaced;    /* 1 fields, 0 progressive */
    int32_t topFieldFirst; /* 1 when the even rows come first in time */
    int32_t pixelAspect;
    int32_t fpsNum, fpsDen;
} VlmOutputFormat;

/* 0, or -1 (nothing changed, logged) when a value is out of range: width 2
   ... 65535 and even, frameHeight 2 ... 65535 (even when interlaced),
   pixelAspect 100 ... 10000, fpsNum and fpsDen positive. */
VLMHOST_API int vlmhostSetOutputFormat(const VlmOutputFormat *format);
VLMHOST_API void vlmhostGetOutputFormat(VlmOutputFormat *format);
/* Sets the default image directly: width x height with the aspect value
   (the frame rate stays). A later vlmhostSetOutputFormat replaces it.
   0, or -1 (nothing changed, logged) for values outside 1 ... 65535. */
VLMHOST_API int opSetOutputFormat(int width, int height, int aspect);
/* The default image's width, height and aspect value (any pointer may be
   null). */
VLMHOST_API void vlmhostGetDefaultImageSize(int *width, int *height, int *aspect);
/* The frame rate rounded to whole frames per second (at least 1). */
VLMHOST_API int vlmhostGetFramesPerSecond(void);
/* 1000 x width x displayDen / (frameHeight x displayNum), rounded: the
   pixel aspect of a frame shown at displayNum:displayDen; 0 when invalid. */
VLMHOST_API int vlmhostPixelAspectFor(int width, int frameHeight, int displayNum, int displayDen);

#ifdef __cplusplus
}
#endif

#endif
