// Clips fed from pictures in memory and the free output geometry of hosts
// that are handed their frames.
#include "vlmhost/hostclip_mem.h"

#include "hostmain_internal.h"
#include "hostop_internal.h"
#include "hostscale.h"

#include "vlmhost/guiscript.h"
#include "vlmhost/hostcolour.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"

#include <algorithm>
#include <cstring>

namespace vlmhost {

namespace {

const char *const kSource = "src\\hostclip_mem";
constexpr int kModule = 0x1000000; // the clip store's module

void setError(std::string *error, const std::string &text) {
    if (error)
        *error = text;
}

} // namespace

// Nothing is allocated here; the picture is made at its first use by ensurePicture.
MemoryClip::MemoryClip(std::string name, int frames, int width, int height)
    : name_(std::move(name)), frames_(frames), width_(width), height_(height) {}

MemoryClip::~MemoryClip() {
    opFreeImage(picture_);
}

// One picture serves the clip's whole life: the first call allocates it and later calls keep it.
// After a failed allocation picture_ stays null, so the next call tries again.
bool MemoryClip::ensurePicture(std::string *error) {
    if (!picture_)
        picture_ = opAllocImage(width_, height_, OPIMAGE_YUVA, 0); // video black
    if (!picture_) {
        setError(error, name_ + ": out of memory for a " + std::to_string(width_) + " x " +
                            std::to_string(height_) + " picture");
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule, " ");
        return false;
    }
    return true;
}

// Rows of pixels must follow each other without padding, width_ * 4 bytes apart. The one picture
// is overwritten in place, so every frame number read afterwards shows the new pixels; frames read
// before the first call are black.
bool MemoryClip::setRgba(const uint8_t *pixels) {
    if (!pixels || !ensurePicture(nullptr))
        return false;
    // Alpha is ignored: the picture is opaque.
    return colourRgbaToOpaqueYuva(pixels, width_ * 4, picture_->planes[0], picture_->bytesPerRow,
                                  width_, height_, colourMatrix()) == 0;
}

bool MemoryClip::readFrame(int n, OpImage *image, std::string *error) {
    return readField(n, -1, image, error);
}

// field -1 reads the whole frame, 0 and 1 its even or odd rows.
bool MemoryClip::readField(int n, int field, OpImage *image, std::string *error) {
    if (!image || !image->planes[0] || image->width == 0 || image->height == 0) {
        setError(error, name_ + ": the image to read into has no pixels");
        return false;
    }
    // n is only checked against the range, never used to pick a picture: a clip of 25 frames takes
    // 0 to 24 and gives the same picture for each.
    if (n < 0 || n >= frames_) {
        setError(error, name_ + ": no frame " + std::to_string(n) + " (the clip has " +
                            std::to_string(frames_) + ")");
        return false;
    }
    if (!ensurePicture(error))
        return false;
    // pic only borrows picture_, which the clip keeps and frees in its destructor.
    SourcePicture pic;
    pic.packed = picture_;
    pic.width = width_;
    pic.height = height_;
    std::string why;
    if (!placePicture(pic, field, fit(), image, &why)) {
        setError(error, name_ + ": " + why);
        return false;
    }
    return true;
}

// Sets a progressive output at 25 frames a second. The host's format comes first because it can
// refuse the size; geometry, wide-screen flag and script frame rate are then left as they were.
bool setFreeOutputFormat(int width, int height, int pixelAspect, std::string *error) {
    VlmOutputFormat out{};
    out.width = width;
    out.frameHeight = height;
    out.interlaced = 0;
    out.topFieldFirst = 1;
    out.pixelAspect = pixelAspect;
    out.fpsNum = 25;
    out.fpsDen = 1;
    if (vlmhostSetOutputFormat(&out) != 0) {
        setError(error, "the host cannot take a frame of " + std::to_string(width) + " x " +
                            std::to_string(height) + " (even widths of 2 ... 65535)");
        return false;
    }
    ops::FieldGeometry &g = ops::geometry();
    g.width = width;
    g.frameHeight = height;
    g.interlaced = false;
    // pixelAspect counts in thousandths and scales the height in the test below. 1920 x 1080 at
    // 1000 gives 17280000 on both sides and is just wide; 1440 x 1080 gives 12960000 against
    // 17280000 and is not.
    g.pixelAspect = static_cast<uint16_t>(pixelAspect);
    // 16:9 or wider counts as wide screen.
    mainstate::state().info.wideScreen =
        static_cast<int64_t>(width) * 1000 * 9 >= static_cast<int64_t>(height) * pixelAspect * 16
            ? 1
            : 0;
    // Must match fpsNum and fpsDen above.
    guiSetFrameRate(25, 1);
    return true;
}

// The converter also refuses rows shorter than 4 * width bytes, and writes alpha as 255 whatever
// the image holds.
bool imageToRgba(const OpImage &image, uint8_t *pixels, int bytesPerRow) {
    if (!pixels || !image.planes[0] ||
        (image.format != OPIMAGE_YUVA && image.format != OPIMAGE_YUV420))
        return false;
    return colourImageToRgba(&image, pixels, bytesPerRow, colourMatrix()) == 0;
}

} // namespace vlmhost
