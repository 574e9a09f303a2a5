/* Solid letters of a line of text: layout, centring and the two texture
   mappings, as geometry ready for the GPU. */
#ifndef KS3D_EXTRUDEDTEXT_H
#define KS3D_EXTRUDEDTEXT_H

#include <cstddef>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "primitives.h"

enum { EXTRUDED_TEXT_WHOLE_TEXTURE = 1 }; /* flags bit 0: one texture spans the text */

/* One sub-model per character with an outline, in text order: group 1 the
   front and back caps, group 2 the side walls; positions place the letters
   on the line and centre the text on the origin. The face's character size
   is set. 0 on success, -1 on failure (logged). */
int layoutExtrudedText(FT_Face face, double height, double depth, const char16_t *text,
                       std::size_t length, int flags, ModelGeometry *letters);

#endif
