// Clips fed from pictures in memory, for hosts that are handed their frames
// one at a time (plug-in adapters of other editors): every frame of such a
// clip shows the picture given last. And the output geometry of such a
// host, which may be any frame size rather than a named format.
#ifndef VLMHOST_HOSTCLIP_MEM_H
#define VLMHOST_HOSTCLIP_MEM_H

#include "hostclip.h"
#include "types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vlmhost {

class VLMHOST_API MemoryClip final : public Clip {
  public:
    // A clip of `frames` frames of `width` x `height` (progressive); it shows
    // video black until a picture is given.
    MemoryClip(std::string name, int frames, int width, int height);
    ~MemoryClip() override;
    MemoryClip(const MemoryClip &) = delete;
    MemoryClip &operator=(const MemoryClip &) = delete;

    // The picture every frame shows from now on: `pixels` of the clip's size,
    // 4 bytes a pixel in memory order R, G, B, A, full-range RGB (alpha is
    // ignored). Converted at once with the output format's matrix
    // (hostcolour.h); false when out of memory.
    bool setRgba(const uint8_t *pixels);

    const std::string &name() const override { return name_; }
    int frameCount() const override { return frames_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int fpsNum() const override { return 25; }
    int fpsDen() const override { return 1; }
    bool interlaced() const override { return false; }
    bool topFieldFirst() const override { return true; }
    bool readFrame(int n, OpImage *image, std::string *error) override;
    bool readField(int n, int field, OpImage *image, std::string *error) override;
    // The picture as the clip holds it (format 1, the clip's size), null
    // before the first setRgba.
    const OpImage *picture() const { return picture_; }

  private:
    bool ensurePicture(std::string *error);
    std::string name_;
    int frames_, width_, height_;
    OpImage *picture_ = nullptr; // format 1, the clip's size
};

// Makes the host's output a progressive frame of `width` x `height` with the
// pixel aspect `pixelAspect` (thousandths, 1000 for square pixels) at 25
// frames per second: the geometry of the source fields and the default image
// (W x H with half the pixel aspect, as progressive output has it). For a
// running session, in place of Session::setFormat. false with the reason.
VLMHOST_API bool setFreeOutputFormat(int width, int height, int pixelAspect,
                                     std::string *error = nullptr);

// A packed (format 1) or planar (format 7) image into full-range RGBA bytes
// (R, G, B, A in memory; alpha 255) of the image's size, `bytesPerRow`
// apart, with the output format's matrix. false for an image of another
// format or without pixels.
VLMHOST_API bool imageToRgba(const OpImage &image, uint8_t *pixels, int bytesPerRow);

} // namespace vlmhost

#endif
