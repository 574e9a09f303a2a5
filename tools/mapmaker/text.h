// Labels through FreeType, with the face found by fontconfig.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "raster.h"

namespace mapmaker {

struct TextBox {
    int width = 0;   // advance width in pixels
    int ascent = 0;  // pixels above the baseline
    int descent = 0; // pixels below the baseline
};

class Font {
  public:
    Font() = default;
    ~Font();
    Font(const Font &) = delete;
    Font &operator=(const Font &) = delete;

    // Opens the face fontconfig gives for the family name at the pixel size;
    // with letters, the face it gives for the family and those letters.
    bool open(const std::string &family, int pixelSize, std::string &error,
              const std::string &letters = "");
    // Whether the face has a glyph for every letter of the text.
    bool covers(const std::string &utf8) const;
    const std::string &file() const { return file_; }

    TextBox measure(const std::string &utf8) const;
    // Paints the text into the mask with its baseline starting at (x, y).
    void draw(Mask &mask, int x, int y, const std::string &utf8) const;

  private:
    void *library_ = nullptr; // FT_Library
    void *face_ = nullptr;    // FT_Face
    std::string file_;
};

// The faces of labels: the family's own face, and for a label with letters
// it lacks, the face fontconfig gives for the family and those letters.
class FontSet {
  public:
    bool open(const std::string &family, int pixelSize, std::string &error);
    // A face with every letter of the text; the family's own when no face
    // has them all.
    const Font &faceFor(const std::string &utf8);

  private:
    std::string family_;
    int pixelSize_ = 0;
    std::vector<std::unique_ptr<Font>> fonts_; // the family's own first
};

} // namespace mapmaker
