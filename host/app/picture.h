// Pictures written by vlmrender: PNG files of frames and contact sheets.
#ifndef VLMRENDER_PICTURE_H
#define VLMRENDER_PICTURE_H

#include "vlmhost/session.h"

#include <string>
#include <vector>

namespace vlmrender {

// An RGB picture, 3 bytes per pixel, rows top first.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// A frame (format 1 or 7) shown as a screen would show it (full range).
RgbPicture toRgb(const OpImage &image);
// Writes an 8-bit RGB PNG to a temporary name and renames it to `path`.
bool writePng(const RgbPicture &picture, const std::string &path, std::string *error);

// Collects evenly spaced frames of a video and lays them out with their
// frame numbers.
class ContactSheet {
  public:
    // `frames` frames will be offered; up to `slots` are kept; thumbnails of
    // `thumbWidth` pixels across at the display aspect num:den.
    ContactSheet(int frames, int slots, int thumbWidth, int aspectNum, int aspectDen);
    // Whether frame `index` is one of the kept frames.
    bool wants(int index) const;
    // Offers frame `index` (kept when wanted).
    void offer(int index, const OpImage &frame);
    RgbPicture compose() const;
    int count() const { return static_cast<int>(wanted_.size()); }

  private:
    std::vector<int> wanted_;
    std::vector<RgbPicture> thumbs_;
    int thumbWidth_, thumbHeight_;
};

} // namespace vlmrender

#endif
