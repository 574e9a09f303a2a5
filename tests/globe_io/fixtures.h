// PNG fixtures written with libpng, and a hand-made header for sizes no
// writer would produce.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

struct PngSpec {
    uint32_t width = 1, height = 1;
    int bitDepth = 8;
    int colourType = 2; // PNG_COLOR_TYPE_*
    bool interlaced = false;
    std::vector<uint8_t> rows; // packed rows, top first
    bool offsets = false;
    int32_t xOffset = 0, yOffset = 0;
};

// Writes the picture; false when libpng refused.
bool writePng(const std::filesystem::path &path, const PngSpec &shape);

// A file of the PNG signature, an IHDR of the given size (8-bit RGB), an
// empty IDAT and IEND, with correct checksums.
void writeBareHeader(const std::filesystem::path &path, uint32_t width, uint32_t height);

// A fresh folder under the test's temporary directory, removed at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Log entries made since the last vlmhostLogClear with the given source.
int logEntriesFrom(const char *source);

} // namespace fixtures
