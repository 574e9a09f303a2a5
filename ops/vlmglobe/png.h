// The globe's world map reader: 8-bit RGB and RGBA PNG pictures into packed
// YUVA host images, and the pixel aspect a picture is shown with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vlmhost/types.h"

// The largest map picture the reader takes: the image record holds 16-bit
// sizes, and no map needs more than this many bytes of pixels.
constexpr uint32_t kMapPictureMaxSide = 65535;
constexpr uint64_t kMapPictureMaxBytes = uint64_t(1) << 30;

// The map picture of the given file as a format 1 image (A, V, U, Y bytes
// per pixel, 4 x width bytes a row), or null (logged) when the name does not
// end in "png" or "PNG", the file is missing or damaged, or the picture is
// not 8-bit, non-interlaced RGB or RGBA, or too large. With `rgb`, an RGB
// picture's own R, G, B bytes (3 a pixel, top row first) are also left
// there, so that the close-up need not read the same file again; an RGBA
// picture leaves it empty.
OpImage *loadMapPicture(const char *path, std::vector<uint8_t> *rgb = nullptr);

// A format 1 image of width x height R, G, B, A bytes (4 x width a row),
// converted like the maps; null (logged) for a bad size or no memory.
OpImage *mapImageFromRgba(const uint8_t *rgba, int width, int height);

// The aspect value of a picture: a number 500 ... 2000 after "_a" in the
// path, else the number in the ".asp" side file, else the host's value for
// the format its size suggests. path may be null.
uint16_t pixelAspectFor(int width, int height, const char *path);

// Writes the world map file of the style (0 plain, 1 borders, 2 cities,
// 3 borders and cities, anything else more cities) under $KVHOME, the big
// map when big is non-zero. 0, or -1 (logged) when KVHOME is not set or the
// path does not fit the buffer.
int mapPicturePath(char *buffer, size_t size, int style, int big);

// The buffer size the effect gives to mapPicturePath.
constexpr size_t kMapPathSize = 2000;
