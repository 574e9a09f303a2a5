// Session API for host applications (vlmrender, tests): the output format,
// clips, the scene list and storyboard, operators loaded from the operator
// directory and the messages sent to them.
//
// The host is one per process: a Session takes the host's state over for
// its lifetime (only one Session may exist at a time) and leaves the scene
// list and storyboard empty when it ends.
#ifndef VLMHOST_SESSION_H
#define VLMHOST_SESSION_H

#include "types.h"
#include "operator.h"
#include "hostclip.h"
#include "filesafety.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vlmhost {

// Which rows of a frame come first in time: the top field (the even rows),
// the bottom field (the odd rows), or the whole frame at once.
enum class FieldOrder { Progressive, TopFirst, BottomFirst };

struct OutputFormat {
    const char *name;        // "pal", "1080p29.97", ... or a custom "1080x1920@30p"
    const char *description; // "720 x 576 interlaced 25 fps 4:3"
    int width;
    int height; // of a frame
    bool interlaced;
    int rateNum, rateDen;     // frames per second = rateNum / rateDen
    int pixelAspect;          // 1000 x pixel height / pixel width (the renderer's aspect value)
    bool wide;                // wider than 4:3 (16:9)
    int aspectNum, aspectDen; // the picture's display aspect (4:3, 16:9)
    // Interlaced formats only: the bottom field comes first in time.
    bool bottomFieldFirst = false;

    // The field order, derived from interlaced and bottomFieldFirst.
    FieldOrder fieldOrder() const {
        return !interlaced        ? FieldOrder::Progressive
               : bottomFieldFirst ? FieldOrder::BottomFirst
                                  : FieldOrder::TopFirst;
    }
    void setFieldOrder(FieldOrder order) {
        interlaced = order != FieldOrder::Progressive;
        bottomFieldFirst = order == FieldOrder::BottomFirst;
    }
};

// Every output format the host offers by name; the first is the default.
VLMHOST_API const std::vector<OutputFormat> &outputFormats();
// Null when there is no format of that name.
VLMHOST_API const OutputFormat *findOutputFormat(std::string_view name);

// An output format that holds its own name and description (a custom
// format has no lasting texts to point at); a copy points at its own.
class VLMHOST_API OwnedFormat {
  public:
    OwnedFormat(); // the default format
    explicit OwnedFormat(const OutputFormat &format);
    OwnedFormat(const OwnedFormat &other) : OwnedFormat(other.format_) {}
    OwnedFormat &operator=(const OwnedFormat &other);
    const OutputFormat &format() const { return format_; }

  private:
    std::string name_, description_;
    OutputFormat format_{};
};

// A named format ("1080p29.97") or a custom one, WxH@RATE[p|i|b][:AN:AD]:
// p progressive (the default), i interlaced top field first, b interlaced
// bottom field first; 23.976, 29.97, 59.94 ... are the rates N*1000/1001;
// AN:AD the display aspect (default: square pixels). "1920x1080@29.97p",
// "720x480@29.97i:4:3". False with a message naming the text.
VLMHOST_API bool parseOutputFormat(std::string_view text, OwnedFormat *out, std::string *error);
// A custom format from its parts, checked as parseOutputFormat checks them
// (sides even, 16 ... 8192; interlaced heights a multiple of 4: two fields
// of 4:2:0 video); aspect 0:0 gives square pixels.
VLMHOST_API bool makeOutputFormat(int width, int height, int rateNum, int rateDen, FieldOrder order,
                                  int aspectNum, int aspectDen, OwnedFormat *out,
                                  std::string *error);
// A rate as the formats write it: "25", "29.97", "23.976", "12.5".
VLMHOST_API std::string rateText(int num, int den);

struct ImageDeleter {
    VLMHOST_API void operator()(OpImage *image) const;
};
using ImagePtr = std::unique_ptr<OpImage, ImageDeleter>;

// One operator instance: the plug-in's description, its OperatorState and
// EffectSettings (owned here, allocated by the sizes the description gives).
class VLMHOST_API Operator {
  public:
    ~Operator();
    Operator(const Operator &) = delete;
    Operator &operator=(const Operator &) = delete;

    const std::string &name() const;
    const std::string &path() const;
    std::string idText() const; // the OPTAG_ID text, empty when none
    bool isLongFX() const;
    bool isTransition() const { return !isLongFX(); }
    int inputCount() const { return isLongFX() ? 1 : 2; }
    OpHandle handle() const;

    // Tag value of the description; false when the tag is absent.
    bool tag(uint32_t tag, uintptr_t *value) const;
    // Gadget descriptor 0..3 of the plug-in (its static record, where the
    // host keeps the value words); null when the plug-in has no such gadget.
    GadgetDescriptor *gadget(int index) const;
    // The settings schema; null when the plug-in does not export one.
    const SettingsSchemaField *schema() const;

    uint8_t *settings();
    const uint8_t *settings() const;
    size_t settingsSize() const;
    void *state();
    size_t stateSize() const;

    // Sends a message: fills operatorHandle and state and calls
    // OperatorAction. The result of the operator.
    int32_t send(OpActionMsg &message);

    struct Impl;

  private:
    friend class Session;
    explicit Operator(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class VLMHOST_API Session {
  public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // ---- output format ----
    // A named or custom format (parseOutputFormat), or a format record.
    bool setFormat(std::string_view name, std::string *error = nullptr);
    bool setFormat(const OutputFormat &format, std::string *error = nullptr);
    const OutputFormat &format() const;
    // Size of one field (interlaced) or of the frame (progressive): the size
    // of the images opGetField gives and the effects render.
    int fieldWidth() const;
    int fieldHeight() const;

    // ---- directories ----
    // The operator directory (KVOPS): set here, else from the environment.
    // A directory set here is also put into KVOPS, where the plug-ins look
    // for their renderer.
    void setOperatorDir(const std::string &dir);
    std::string operatorDir() const;

    // ---- clips ----
    // Opens an input (Y4M file, PNG/JPEG still, "pattern:...") as a clip of
    // the clip store; its id, or -1 with a message naming the input. Stills
    // last `stillFrames` frames (0: the store's default). The clip is seen
    // at the output format's rate: a clip of another rate, or of an uneven
    // pace, has its frames chosen by their times.
    int addClip(const std::string &clipInput, std::string *error = nullptr, int stillFrames = 0);
    // How the clips added from now on fill the output frame (Fit::Pad, the
    // default: bars keep their display aspect; Crop; Stretch).
    void setFit(Fit fit);
    // Frames of a clip (stills and patterns give the host's still length).
    int clipFrames(int clip) const;
    // First clip-store frame number of a clip.
    int clipFirstFrame(int clip) const;
    // Size of a clip's frames; false for an unknown clip.
    bool clipSize(int clip, int *width, int *height) const;

    // ---- scene list ----
    // A scene of `length` frames from frame `first` of the clip; its unique
    // id, or 0 with a message.
    uint32_t addScene(int clip, int first, int length, std::string *error = nullptr);
    void setReferenceFrame(uint32_t scene, int frame);
    // The scene mainGetActSceneSample gives; 0: the first scene.
    void setActScene(uint32_t scene);

    // ---- storyboard ----
    void clearStoryboard();
    // Appends an entry showing the scene; its index, or -1.
    int appendEntry(uint32_t scene, std::string *error = nullptr);
    // A transition of `frames` frames between entry `entry` and the next.
    bool setTransition(int entry, const Operator &op, int frames, std::string *error = nullptr);
    // A long effect over entry `entry`, from frame `first` of its scene.
    bool setLongFX(int entry, const Operator &op, int first, int frames,
                   std::string *error = nullptr);
    // Frames of the storyboard effect that uses the operator; -1 when none.
    int effectFrames(const Operator &op) const;

    // ---- operators ----
    // Loads `name` (e.g. "VLMTiles1") from the operator directory; null
    // with a message when it is missing or is no operator.
    std::unique_ptr<Operator> loadOperator(const std::string &name, std::string *error = nullptr);
    // Names of the operators in the operator directory, sorted.
    std::vector<std::string> listOperators() const;

    // ---- messages ----
    // A run: setup, render for the positions wanted, cleanup. Render and
    // cleanup carry the length and flags of the run's setup.
    int32_t setup(Operator &op, uint32_t length, uint32_t flags = 0);
    // Renders one position; the field the operator put, or null (then
    // *result is the operator's result or -1).
    ImagePtr render(Operator &op, uint32_t position, int32_t *result = nullptr);
    // Starts reading the sources of `position` on a helper thread, for the
    // render of it that follows (called before the render of the position
    // before, so that the reading overlaps that render).
    void readAhead(const Operator &op, uint32_t position);
    int32_t cleanup(Operator &op);
    int32_t gadget(Operator &op, int index, uint32_t length, uint32_t flags = 0);

    // ---- the source fields, as the operators get them ----
    // A new format-7 image of input `input` of the operator's storyboard
    // effect at `position`, as opGetField gives it during a render.
    ImagePtr sourceField(const Operator &op, int input, uint32_t position,
                         std::string *error = nullptr);
    // Clip-store frame `frame` as an image of the output size: a field
    // (0 top, 1 bottom) or, with field -1, the whole frame; format 7 (a
    // whole frame of an interlaced format with each field's own chroma).
    ImagePtr clipFrame(int frame, int field, std::string *error = nullptr);
    // Clip-store frame `frame` as a frame of the output, read as the effects
    // read their sources: the whole frame (progressive output), or its two
    // fields in time order as opGetField gives them, placed as the output's
    // field order places its fields; format 7.
    ImagePtr outputFrame(int frame, std::string *error = nullptr);
    // The storyboard's final picture at storyboard frame `frame`, whole frame.
    ImagePtr finalFrame(int frame, std::string *error = nullptr);
    // Frames of the laid-out storyboard.
    int storyboardFrames() const;

    // ---- scripted user ----
    // Scripted GUI events and requester answers (guiscript.h; the scene
    // picker takes answers of type "scene"), and the screenshot of the
    // dialog as the user last saw it. false with the reason.
    bool loadEvents(const std::string &path, std::string *error = nullptr);
    bool loadAnswers(const std::string &path, std::string *error = nullptr);
    bool screenshot(const std::string &path, std::string *error = nullptr);
    // Times the scene picker (mainSelectSceneRequesterExt) was opened.
    int scenePickerCount() const;
    // Calls of mainDontInvalidateOperatorAfterOpactionGadgetupWithButton.
    int keepRendersCount() const;
    void resetKeepRendersCount();
    void setHardwareStatus(uint32_t status);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Y4M writing (interlaced output: fields woven into frames, in the format's
// field order, each field's chroma to itself; see fields.h).
class VLMHOST_API Y4MWriter {
  public:
    Y4MWriter() = default;
    ~Y4MWriter();
    // Writes to `path` (a temporary file beside it, renamed by finish); a
    // FIFO or a device that exists is written in place.
    bool open(const std::string &path, const OutputFormat &format, std::string *error);
    // Writes to a copy of the descriptor `fd` (standard output: 1), in place;
    // `name` names it in messages.
    bool openStream(int fd, const std::string &name, const OutputFormat &format,
                    std::string *error);
    // One frame: a format-1 or format-7 image of the frame size.
    bool write(const OpImage &frame, std::string *error);
    // Flushes, closes and renames into place.
    bool finish(std::string *error);
    // Removes the temporary file (also done by the destructor when unfinished).
    void abandon();
    // The file written until finish renames it; empty when none is open.
    const std::string &temporaryPath() const { return temp_; }

  private:
    bool start(void *file, const OutputFormat &format, std::string *error);

    std::string path_, temp_;
    void *file_ = nullptr;
    bool inPlace_ = false;
    size_t unsent_ = 0; // bytes written since the disk was last asked to take them
    std::unique_ptr<GrowingFileFlush> flush_;
    int width_ = 0, height_ = 0;
    bool interlaced_ = false;
};

// A new frame of W x 2H woven from two fields of W x H (top = even rows);
// the result has the format of the fields (both the same). Null on failure.
VLMHOST_API ImagePtr weaveFields(const OpImage &top, const OpImage &bottom);
// A frame woven from the two fields of one output frame in time order: the
// first is the bottom field (odd rows) in bottom-first order, else the top.
VLMHOST_API ImagePtr weaveInTimeOrder(const OpImage &first, const OpImage &second,
                                      FieldOrder order);

} // namespace vlmhost

#endif
