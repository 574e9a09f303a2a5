/* Solid letters of a line of text: layout, centring and the two texture
   mappings, as geometry ready for the GPU. */
#ifndef KS3D_EXTRUDEDTEXT_H
#define KS3D_EXTRUDEDTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "primitives.h"

enum { EXTRUDED_TEXT_WHOLE_TEXTURE = 1 }; /* flags bit 0: one texture spans the text */

/* Glyphs are read at 100 points and 300 dpi (26.6 units). */
constexpr FT_F26Dot6 kCharSize = 6400;
constexpr FT_UInt kDpi = 300;

/* A character and the face that draws it. */
struct TextGlyph {
    FT_Face face;
    uint32_t code;
};

/* The faces a line of text is drawn from: the chosen face, and for a
   character it lacks the face the host's font cache finds with it (Greek,
   Cyrillic, CJK, emoji from whichever installed face has them). A character
   no installed face has is told once and drawn as a space. Fallback faces
   are held until the line is built. */
class TextFaces {
  public:
    TextFaces(FT_Face primary, intptr_t faceId, bool fallback);
    ~TextFaces();
    TextFaces(const TextFaces &) = delete;
    TextFaces &operator=(const TextFaces &) = delete;

    FT_Face primary() const { return primary_; }
    TextGlyph glyphFor(uint32_t code);

  private:
    FT_Face primary_;
    intptr_t faceId_;
    bool fallback_;
    std::vector<void *> held_;
    std::vector<std::pair<uint32_t, FT_Face>> found_; /* null: in no face */
};

/* The text's code points: surrogate pairs joined; a lone surrogate stays
   as it is (no face has it). */
std::vector<uint32_t> codePoints(const char16_t *text, std::size_t length);

/* One sub-model per character with an outline, in text order: group 1 the
   front and back caps, group 2 the side walls; positions place the letters
   on the line and centre the text on the origin. The faces' character size
   is set. letterFamilies, when given, receives the family of the face each
   letter came from. 0 on success, -1 on failure (logged). */
int layoutExtrudedText(TextFaces &faces, double height, double depth, const char16_t *text,
                       std::size_t length, int flags, ModelGeometry *letters,
                       std::vector<std::string> *letterFamilies = nullptr);

#endif
