/* The edge between RGB and the host's video colour words. Inside, pictures
   are packed YUVA words (Y << 24 | U << 16 | V << 8 | A, see hostgfx.h) whose
   Y, U and V are the Y', Cb and Cr of the video files read and written, in
   limited range (Y 16 ... 235, Cb and Cr 16 ... 240). Wherever a picture or a
   colour enters or leaves as RGB (stills, typed colours, built-in patterns,
   PNG frames, plug-in frames of other editors, the globe's maps) it is
   converted here with the matrix of the output: the standard matrix of the
   output format, BT.601 for standard definition (frames of up to 576 rows)
   and BT.709 for high definition, or the first input's own (colourMatrix),
   through libswscale. RGB is full range, 8 bits a channel. */
#ifndef VLMHOST_HOSTCOLOUR_H
#define VLMHOST_HOSTCOLOUR_H

#include "types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    COLOUR_BT601 = 601, /* standard definition */
    COLOUR_BT709 = 709  /* high definition */
};

/* The matrix of frames of `frameHeight` rows: BT.601 up to 576, else BT.709. */
VLMHOST_API int colourMatrixForHeight(int frameHeight);
/* The matrix of the output: the first input's own where the clip store's
   first clip is a video file tagged BT.601 or BT.709 (the output file is
   tagged as it, see colourtags.h), else the matrix of the current output
   format's frame height (vlmhostSetOutputFormat). */
VLMHOST_API int colourMatrix(void);

/* RGBA bytes (R, G, B, A in memory, `rgbaBytesPerRow` apart) into a packed
   YUVA picture of the same size (A, V, U, Y in memory, `yuvaBytesPerRow`
   apart); alpha is carried over. The two may be the same memory when the
   strides are equal. 0, or -1 for a bad argument or no memory (logged). */
VLMHOST_API int colourRgbaToYuva(const uint8_t *rgba, int rgbaBytesPerRow, uint8_t *yuva,
                                 int yuvaBytesPerRow, int width, int height, int matrix);
/* The same with alpha 255 in every word, whatever the RGBA bytes hold (for
   frames that are opaque). */
VLMHOST_API int colourRgbaToOpaqueYuva(const uint8_t *rgba, int rgbaBytesPerRow, uint8_t *yuva,
                                       int yuvaBytesPerRow, int width, int height, int matrix);
/* A packed (format 1) or planar 4:2:0 (format 7) image into RGBA bytes of
   its size, `bytesPerRow` apart; alpha 255. Planar chroma is repeated over
   its 2 x 2 pixels. 0, or -1 (logged). */
VLMHOST_API int colourImageToRgba(const OpImage *image, uint8_t *rgba, int bytesPerRow, int matrix);
/* The same into 3 bytes a pixel, R, G, B. */
VLMHOST_API int colourImageToRgb(const OpImage *image, uint8_t *rgb, int bytesPerRow, int matrix);

/* One colour: an RGB word (R << 24 | G << 16 | B << 8 | A) as a YUVA word,
   alpha carried over, and back. Each converts one pixel with the same
   conversion as the pictures. */
VLMHOST_API uint32_t colourRgbToYuva(uint32_t rgba, int matrix);
VLMHOST_API uint32_t colourYuvaToRgb(uint32_t yuva, int matrix);

#ifdef __cplusplus
}
#endif

#endif
