// RGB pictures of the map maker: JPEG in, PNG out, and antialiased drawing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mapmaker {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // R, G, B per pixel, top row first

    Rgb at(int x, int y) const {
        const uint8_t *p = &pixels[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

bool readJpeg(const std::string &path, Picture &picture, std::string &error);
// Any PNG (libpng converts it) as 8-bit RGB. False with the file and reason.
bool readPng(const std::string &path, Picture &picture, std::string &error);

// Writes an 8-bit RGB PNG through a temporary file beside the target, so
// that a failed write leaves no half-written map behind.
bool writePng(const std::string &path, const Picture &picture, std::string &error);

// The picture scaled to width x height with a box filter (any ratio).
Picture resample(const Picture &source, int width, int height);

// Coverage mask of one colour, 0 … 1 per pixel; painted shapes keep the
// largest coverage so that overlapping strokes do not grow darker.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<float> cover;

    Mask(int w, int h) : width(w), height(h), cover(size_t(w) * h, 0.0f) {}
    void stroke(double x0, double y0, double x1, double y1, double halfWidth);
    void disc(double cx, double cy, double radius);
    void grow(int pixels); // the mask widened by a square of the given radius
};

// Blends colour over the picture where the mask covers it, at opacity.
void composite(Picture &picture, const Mask &mask, Rgb colour, double opacity);

} // namespace mapmaker
