// Labels through FreeType, with the face found by fontconfig.
#pragma once

#include <string>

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

    // Opens the face fontconfig gives for the family name at the pixel size.
    bool open(const std::string &family, int pixelSize, std::string &error);
    const std::string &file() const { return file_; }

    TextBox measure(const std::string &utf8) const;
    // Paints the text into the mask with its baseline starting at (x, y).
    void draw(Mask &mask, int x, int y, const std::string &utf8) const;

  private:
    void *library_ = nullptr; // FT_Library
    void *face_ = nullptr;    // FT_Face
    std::string file_;
};

} // namespace mapmaker
