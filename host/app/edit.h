// The edit a render makes of its inputs: which frames of each input the
// effect uses (the in- and out-points, --offset), and with --whole the
// finished clip: the outgoing input up to the transition, the transition,
// then the rest of the incoming input (a long effect: its input before and
// after the effect). The frames outside the effect are the inputs' own,
// read as the effect reads its sources; the sound follows the same times.
#ifndef VLMRENDER_EDIT_H
#define VLMRENDER_EDIT_H

#include "audio.h"
#include "cliprange.h"
#include "parallel.h"

#include "vlmhost/session.h"

#include <string>
#include <vector>

namespace vlmrender {

struct EditRequest {
    std::vector<std::string> inputs;
    std::vector<InputRange> ranges; // per input; may be shorter than inputs
    std::string offset;             // --offset: where the effect starts in the first input
    bool whole = false;             // --whole
};

// An input opened as a clip, and the frames of it its range chooses.
struct EditInput {
    std::string name;
    int clip = -1;
    int first = 0, length = 0;
    int fpsNum = 25, fpsDen = 1;
    bool ownLength = false; // a video file or a range with an end (not a picture or pattern)
    bool ranged = false;    // in- or out-points given
};

// Output frames [outFirst, outEnd) show the input's clip frames from `first`.
struct EditPart {
    int input = 0;
    int clip = -1;
    int first = 0;
    int outFirst = 0, outEnd = 0;
};

struct EditPlan {
    bool transition = false;
    int effectFirst = 0, effectFrames = 0; // the effect's frames in the output
    int totalFrames = 0;
    std::vector<EditPart> parts; // the first input's, then the second's
};

// Opens the inputs as clips (pictures and patterns last `stillFrames`
// frames at least) and applies their ranges. False with *error naming the
// input, or the count the effect takes.
bool openEditInputs(vlmhost::Session &s, const vlmhost::Operator &op, const EditRequest &request,
                    int stillFrames, std::vector<EditInput> *inputs, std::string *error);

// The effect's length when --length is not given: a long effect over an
// input with a length of its own runs from --offset to its end; 0 for the
// caller's default. -1 with *error.
int effectFramesFromInputs(const vlmhost::Operator &op, const EditRequest &request,
                           const std::vector<EditInput> &inputs, std::string *error);

// The scenes and the storyboard of the effect, and what the output shows.
bool layOutEdit(vlmhost::Session &s, vlmhost::Operator &op, const EditRequest &request,
                const std::vector<EditInput> &inputs, int effectFrames, EditPlan *plan,
                std::string *error);

// Output frame `frame` outside the effect: the input's own frame of the
// output size, fields read as the effect reads them.
vlmhost::ImagePtr inputFrame(vlmhost::Session &s, const EditPlan &plan, int frame,
                             std::string *error);

// Renders the output: with --whole the frames before the effect, the effect
// (as renderFrames does, workers and all), then the frames after it; else
// the effect's frames of `range`. Frames reach `sink` in order.
bool renderEdit(vlmhost::Session &s, vlmhost::Operator &op, const ScaleOptions &o, int positions,
                const EditPlan &plan, FrameRange range, const FrameSink &sink,
                const ProgressFn &progress, std::string *error);

// The sound of the output from output frame `firstFrame` on: none (no
// channels) with -an, when no input has sound, or when the output holds no
// sound (then *note says what was left out).
bool openEditSound(AudioMix *mix, const EditPlan &plan, const std::vector<EditInput> &inputs,
                   const std::string &output, const vlmhost::OutputFormat &format, int firstFrame,
                   SoundFormat *sound, std::string *note, std::string *error);

} // namespace vlmrender

#endif
