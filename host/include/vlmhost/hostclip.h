/* The clip store: every input (Y4M or other video file, still picture,
   built-in test pattern) becomes a clip; the store numbers all their frames
   in the order the clips were added (the first clip's frames from 0).
   Field n of the store is field n % 2 of store frame n / 2: field 0 the even
   rows (top), field 1 the odd rows, for progressive clips too, so that the
   two fields woven together give the frame back. */
#ifndef VLMHOST_HOSTCLIP_H
#define VLMHOST_HOSTCLIP_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A clip access handle to the store (never null; it need not be closed).
   The arguments are ignored. */
VLMHOST_API void *hcOpen(int a, int b);
VLMHOST_API void *hcOpen2(int a, int b, int c);
/* Reads store field `field` into the image (format 1 or 7, its own size),
   scaled and placed as the clip's fit says. parity 0 reads the field as numbered; parity with bit 1
   set (2) reads the other field of the same frame. The image's
   field-information words become: [0] low 16 bits of the store frame,
   [1] its high 16 bits, [2] the field read (0 top, 1 bottom), [3] the clip's
   id; its aspect value stays. 0, or -1 (logged, error text kept) for a
   field outside the store, a bad handle or image, or a read error. */
VLMHOST_API int hcGetField(void *handle, OpImage *image, int parity, int field);
/* The output format's frame rate rounded to whole frames (at least 1). */
VLMHOST_API int hcGetFramesPerSecond(void *handle, int a);
/* The output format's pixel aspect in thousandths (see VlmOutputFormat). */
VLMHOST_API int hcGetPixelAspect(void *handle, int a, int b);

#ifdef __cplusplus
}

#include "colourtags.h"

#include <memory>
#include <string>
#include <vector>

namespace vlmhost {

/* An input opened as a clip. Inputs:
     path.y4m                 4:2:0 8-bit YUV4MPEG2 (C420, C420jpeg,
                              C420paldv, C420mpeg2 or no C tag; I p/t/b/?;
                              an interlaced file's chroma by fields)
     path.png, path.jpg/.jpeg a still picture, converted to video-range YUV
                              (transparent parts over video black)
     pattern:NAME[,KEY=VALUE]... a built-in test pattern, see below
     any other file           a video file that libavformat and libavcodec
                              read (MP4, MOV, MKV, ...): its main video
                              stream, converted to 4:2:0 at the size read
                              into, interlaced as the file says
   Pattern grammar (names and keys lower case, no blanks):
     pattern:color=RRGGBB     a flat colour (hex RGB, full range)
     pattern:bars             colour bars (75 %) moving 4 pixels per field
     pattern:framenumber      the frame number in large digits
   keys for every pattern:
     frames=N                 number of frames, 1 ... 1000000 (default 250)
     size=WxH                 frame size, 2 ... 8192 each (default: the
                              output format's frame size when opened)
     interlace=p|t|b          p progressive (default); t interlaced, the
                              odd rows showing the pattern one field later;
                              b bottom field first, the even rows later
   Stills last ClipOptions::stillFrames frames. */

/* How a clip fills the picture it is read into, which stands for the output
   frame: both display aspects (the clip's from its size and pixel shape,
   the output format's) are kept by bars of video black at the sides or top
   and bottom (Pad), by cutting the clip's overhang (Crop), or given up
   (Stretch: the clip fills the picture). A clip of unknown pixel shape has
   square pixels, unless it has the size it is read into: then it was made
   for the output. */
enum class Fit { Pad, Crop, Stretch };
/* "pad", "crop" or "stretch"; false with *error naming the choices. */
VLMHOST_API bool parseFit(const std::string &text, Fit *fit, std::string *error);

struct ClipOptions {
    int stillFrames = 125; /* frames of a still picture (5 s at 25 fps) */
    Fit fit = Fit::Pad;
    /* The store shows the clip at the output format's rate: when its rate
       differs, or its frames keep no even pace, frames are chosen by their
       times (ClipInfo::retimed). Otherwise frames are counted as they are. */
    bool outputRate = false;
};

class VLMHOST_API Clip {
  public:
    virtual ~Clip() = default;
    /* The input as it was given. */
    virtual const std::string &name() const = 0;
    virtual int frameCount() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0; /* frame height */
    virtual int fpsNum() const = 0; /* the clip's own rate (stills, patterns: output's) */
    virtual int fpsDen() const = 0;
    virtual bool interlaced() const = 0;
    virtual bool topFieldFirst() const = 0;
    /* Sample aspect ratio of the input (Y4M A tag), 0:0 when unknown. */
    virtual int sarNum() const { return 0; }
    virtual int sarDen() const { return 0; }
    /* The colour tags of a video file where it gives them (others: none). */
    virtual ColourTags colourTags() const { return ColourTags(); }
    /* The turn the file asks for (its display matrix), in degrees clockwise
       (0, 90, 180, 270), and whether it mirrors; the clip's frames, size and
       pixel shape are those of the upright picture. */
    virtual int rotation() const { return 0; }
    virtual bool mirrored() const { return false; }
    /* Frame n (0-based) scaled into the image (format 1 or 7) and placed as
       fit() says. An interlaced clip is read field by field, so that no row
       takes from the other field; in a format-7 image each field keeps its
       own chroma (see fields.h). */
    virtual bool readFrame(int n, OpImage *image, std::string *error) = 0;
    /* Field 0 (even rows) or 1 (odd rows) of frame n scaled into the image
       and placed; an interlaced clip's field is scaled as a field. */
    virtual bool readField(int n, int field, OpImage *image, std::string *error) = 0;
    /* When frame n comes on screen, in seconds from frame 0 (files: their
       presentation times; others: n at the clip's rate). */
    virtual double frameTime(int n) const {
        return fpsNum() > 0 ? static_cast<double>(n) * fpsDen() / fpsNum() : 0.0;
    }
    /* How long the clip lasts: its last frame's time and that frame's span. */
    virtual double duration() const {
        return fpsNum() > 0 ? static_cast<double>(frameCount()) * fpsDen() / fpsNum() : 0.0;
    }
    /* The frames do not keep an even pace (phone recordings). */
    virtual bool variableRate() const { return false; }
    /* One picture (a PNG or JPEG still) held for every frame. */
    virtual bool isStill() const { return false; }

    Fit fit() const { return fit_; }
    void setFit(Fit fit) { fit_ = fit; }

  private:
    Fit fit_ = Fit::Pad;
};

/* Opens an input; null with *error naming the input and the problem. */
VLMHOST_API std::unique_ptr<Clip> openClip(const std::string &input, std::string *error,
                                           const ClipOptions &options = ClipOptions());

/* A Y4M stream held in memory (the bytes are copied); as openClip. */
VLMHOST_API std::unique_ptr<Clip> openY4mMemory(const uint8_t *data, size_t size,
                                                const std::string &name, std::string *error);

/* What the store knows of one of its clips. */
struct ClipInfo {
    int id;         /* 1, 2, ... in the order added */
    int firstFrame; /* store frame of the clip's frame 0 */
    int frameCount;
    int width, height;
    int fpsNum, fpsDen;
    bool interlaced, topFieldFirst;
    std::string name;
    ColourTags colour; /* the clip's own tags, as Clip::colourTags */
    Fit fit;
    /* The clip's own rate, and whether its frames are chosen by their
       times to meet the output's rate (fpsNum/fpsDen, which the frames
       above count in). */
    int sourceFpsNum = 0, sourceFpsDen = 0;
    bool variableRate = false, retimed = false;
};

/* Opens the input and appends it to the store: its id, or 0 with *error. */
VLMHOST_API int clipStoreAdd(const std::string &input, std::string *error,
                             const ClipOptions &options = ClipOptions());
/* Appends an opened clip, at the output's rate when outputRate (see
   ClipOptions): its id (never fails for a non-null clip). */
VLMHOST_API int clipStoreAddClip(std::unique_ptr<Clip> clip, bool outputRate = false);
/* The matrix tag (colourtags.h) of the first clip, 2 (unknown) when there
   is none or it gives none. It takes no lock: clips may ask while the store
   reads from them. */
VLMHOST_API int clipStoreFirstMatrix();
/* Forgets every clip. */
VLMHOST_API void clipStoreClear();
VLMHOST_API int clipStoreCount();
/* Frames of all clips together. */
VLMHOST_API int clipStoreFrameCount();
/* Info of clip id; false when there is no such clip. */
VLMHOST_API bool clipStoreInfo(int id, ClipInfo *info);
VLMHOST_API std::vector<ClipInfo> clipStoreList();
/* The clip holding store frame `frame` (0 when none) and, optionally, the
   frame within it. */
VLMHOST_API int clipStoreClipAt(int frame, int *frameInClip);
/* Store frame n scaled into the image; false with *error. */
VLMHOST_API bool clipStoreReadFrame(int frame, OpImage *image, std::string *error);
/* The text of the last failed hcGetField / store read, empty when none. */
VLMHOST_API std::string clipStoreLastError();

/* Short forms for the session. */
namespace hostclip {
/* The new clip's id, or -1 with *error. */
VLMHOST_API int addClip(const std::string &input, std::string *error);
/* Frames of clip id; 0 when there is no such clip. */
VLMHOST_API int clipFrames(int id);
/* Store frame of the clip's frame 0; -1 when there is no such clip. */
VLMHOST_API int clipFirstFrame(int id);
/* Frame size of clip id; false when there is no such clip. */
VLMHOST_API bool clipSize(int id, int *width, int *height);
} // namespace hostclip

} // namespace vlmhost
#endif

#endif
