/*
 * Turns UTF-8 labels into pixels: fontconfig resolves a family name to a font file, FreeType loads
 * the glyphs, and their coverage is merged into a mask. A FontSet opens the family's own face
 * first, then picks a face for each label by its letters, opening further ones on demand.
 * Checking, measuring and drawing share one decoder, so they see the same code points. A Font has
 * to be opened successfully before it measures or draws, because both go straight to its face.
 */
#include "text.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace mapmaker {

namespace {

// Code points of a UTF-8 text; a malformed byte stands for itself.
std::vector<uint32_t> decodeUtf8(const std::string &text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        auto c = uint8_t(text[i]);
        // The lead byte tells how many continuation bytes follow, and each of those adds six bits.
        // E2 82 AC has two: E2 leaves 2, then 0x82, then 0x20AC.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = i + extra < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            auto d = uint8_t(text[i + k]);
            ok = (d & 0xC0) == 0x80;
            code = code << 6 | (d & 0x3F);
        }
        // Only the one byte is consumed, so the bytes after it are decoded afresh.
        if (!ok) {
            out.push_back(c);
            ++i;
        } else {
            out.push_back(code);
            i += size_t(extra) + 1;
        }
    }
    return out;
}

} // namespace

// The face goes first, because closing the library also frees the faces still open in it.
Font::~Font() {
    if (face_)
        FT_Done_Face(static_cast<FT_Face>(face_));
    if (library_)
        FT_Done_FreeType(static_cast<FT_Library>(library_));
}

bool Font::open(const std::string &family, int pixelSize, std::string &error,
                const std::string &letters) {
    FcConfig *config = FcInitLoadConfigAndFonts();
    if (!config) {
        error = "fontconfig: no configuration";
        return false;
    }
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family.c_str()));
    if (!letters.empty()) {
        // The face of the family (or the nearest) that has these letters.
        FcCharSet *wanted = FcCharSetCreate();
        for (uint32_t code : decodeUtf8(letters))
            FcCharSetAddChar(wanted, code);
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        FcCharSetDestroy(wanted);
    }
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(config, pattern, &result);
    if (match) {
        FcChar8 *file = nullptr;
        // The string belongs to the matched pattern, so it is copied before the pattern is
        // destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            file_ = reinterpret_cast<const char *>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    if (file_.empty()) {
        error = "fontconfig: no font for \"" + family + "\"";
        return false;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        error = "FreeType: cannot start";
        return false;
    }
    // Stored at once, so that the destructor releases it even if a later step fails.
    library_ = library;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file_.c_str(), 0, &face) != 0) {
        error = file_ + ": FreeType cannot open the face";
        return false;
    }
    face_ = face;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) != 0) {
        error = file_ + ": no size " + std::to_string(pixelSize);
        return false;
    }
    return true;
}

bool Font::covers(const std::string &utf8) const {
    auto face = static_cast<FT_Face>(face_);
    // Spaces and control characters need no glyph, and an empty text is covered by any face.
    for (uint32_t code : decodeUtf8(utf8))
        if (code > ' ' && FT_Get_Char_Index(face, code) == 0)
            return false;
    return true;
}

bool FontSet::open(const std::string &family, int pixelSize, std::string &error) {
    family_ = family;
    pixelSize_ = pixelSize;
    fonts_.clear();
    fonts_.push_back(std::make_unique<Font>());
    return fonts_[0]->open(family, pixelSize, error);
}

const Font &FontSet::faceFor(const std::string &utf8) {
    for (const auto &font : fonts_)
        if (font->covers(utf8))
            return *font;
    auto font = std::make_unique<Font>();
    std::string error;
    // fontconfig returns the nearest match, which may still lack letters, so the opened face is
    // checked again.
    if (!font->open(family_, pixelSize_, error, utf8) || !font->covers(utf8))
        return *fonts_[0]; // no face has every letter: the family's own draws what it has
    for (const auto &known : fonts_)
        if (known->file() == font->file())
            return *known;
    // The vector holds pointers, so references handed out earlier survive its growth, until open()
    // clears it.
    fonts_.push_back(std::move(font));
    return *fonts_.back();
}

TextBox Font::measure(const std::string &utf8) const {
    auto face = static_cast<FT_Face>(face_);
    TextBox box;
    // FreeType counts in 1/64 pixel; adding 63 before the shift rounds up, so 641 becomes 11. The
    // descender is negative below the baseline, hence the sign change.
    box.ascent = int((face->size->metrics.ascender + 63) >> 6);
    box.descent = int((-face->size->metrics.descender + 63) >> 6);
    long advance = 0;
    for (uint32_t code : decodeUtf8(utf8))
        if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) == 0)
            advance += face->glyph->advance.x;
    box.width = int((advance + 63) >> 6);
    return box;
}

void Font::draw(Mask &mask, int x, int y, const std::string &utf8) const {
    auto face = static_cast<FT_Face>(face_);
    long pen = long(x) << 6;
    for (uint32_t code : decodeUtf8(utf8)) {
        if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0)
            continue;
        FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap &bitmap = glyph->bitmap;
        int left = int(pen >> 6) + glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline while mask rows count downwards: y 20 and
        // top 9 start at row 11.
        int top = y - glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            int py = top + int(row);
            if (py < 0 || py >= mask.height)
                continue;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                int px = left + int(col);
                if (px < 0 || px >= mask.width)
                    continue;
                float c = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
                float &cell = mask.cover[size_t(py) * mask.width + px];
                // Taking the larger value keeps overlapping glyphs from adding up beyond full
                // coverage.
                cell = std::max(cell, c);
            }
        }
        pen += glyph->advance.x;
    }
}

} // namespace mapmaker
