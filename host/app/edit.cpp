/*
 * Turns opened inputs and a request into a laid-out edit, then renders its picture and prepares
 * its sound. The order of calls matters: the inputs are opened and trimmed first, the layout then
 * puts their scenes on the session's storyboard and fills the plan, and rendering and sound both
 * read that plan. Two frame counts run side by side: positions in an input's clip, and positions
 * in the output. A plan part ties one to the other, so picture and sound follow the same layout.
 * Failures come back as a false, null or negative result with the text in *error.
 */
#include "edit.h"

#include "fileutil.h"
#include "materials.h"
#include "timesyntax.h"
#include "videoout.h"

#include "vlmhost/hostclip.h"
#include "vlmhost/hostscenes.h"

using vlmhost::ImagePtr;
using vlmhost::Operator;
using vlmhost::Session;

namespace vlmrender {

namespace {

// Whether the input has a length of its own: a picture lasts as long as it
// is asked to, and so does a pattern without frames=N.
bool hasOwnLength(const std::string &input) {
    // For a pattern only the text "frames=" counts; the number after it is not looked at here.
    if (input.rfind("pattern:", 0) == 0)
        return input.find("frames=") != std::string::npos;
    return !endsWithNoCase(input, ".png") && !endsWithNoCase(input, ".jpg") &&
           !endsWithNoCase(input, ".jpeg");
}

// --offset in frames of the first input; -1 when not given.
bool offsetFrames(const EditRequest &request, const EditInput &first, long *frames,
                  std::string *error) {
    *frames = -1;
    // An absent offset is a success with -1, so callers can tell it from an explicit frame 0.
    if (request.offset.empty())
        return true;
    // A time is converted at the first input's own rate, since the offset counts that input's
    // frames and not the output's.
    return parseTime(request.offset, first.fpsNum, first.fpsDen, frames, error, "--offset");
}

std::string framesText(const EditInput &in) {
    return "input " + in.name + " has " + std::to_string(in.length) + " frames" +
           (in.ranged ? " between its in- and out-points" : "");
}

} // namespace

bool openEditInputs(Session &s, const Operator &op, const EditRequest &request, int stillFrames,
                    std::vector<EditInput> *inputs, std::string *error) {
    // The operator decides the count, and layOutEdit relies on it: it reads inputs[1] for a
    // transition without a further test.
    const int needed = op.inputCount();
    if (static_cast<int>(request.inputs.size()) != needed) {
        *error = op.name() + " is a " + (op.isLongFX() ? "long effect" : "transition") +
                 " and takes " + (needed == 1 ? "one input (-i A)" : "two inputs (-i A -i B)") +
                 "; " + std::to_string(request.inputs.size()) + " given";
        return false;
    }
    inputs->clear();
    for (size_t index = 0; index < request.inputs.size(); ++index) {
        EditInput in;
        in.name = request.inputs[index];
        // A negative clip is the failure sign. Inputs opened before the failing one stay in
        // *inputs, so the list is complete only when true is returned.
        in.clip = openInputClip(s, in.name, stillFrames, error);
        if (in.clip < 0)
            return false;
        // The part of the clip the scene uses: --in-point/--out-point, -ss/-t.
        const InputRange range =
            index < request.ranges.size() ? request.ranges[index] : InputRange();
        vlmhost::ClipInfo info{};
        vlmhost::clipStoreInfo(in.clip, &info);
        in.fpsNum = info.fpsNum;
        in.fpsDen = info.fpsDen;
        if (!resolveRange(range, in.name, s.clipFrames(in.clip), info.fpsNum, info.fpsDen,
                          &in.first, &in.length, error))
            return false;
        in.ranged = !range.empty();
        // An in-point alone does not give a picture a length of its own: only an out-point or a
        // duration says where it ends.
        in.ownLength = hasOwnLength(in.name) || !range.out.empty() || !range.duration.empty();
        inputs->push_back(in);
    }
    return true;
}

// Three kinds of result: a positive length, 0 to let the caller pick, -1 for an error. With 100
// frames chosen and an offset at frame 30 the result is 70.
int effectFramesFromInputs(const Operator &op, const EditRequest &request,
                           const std::vector<EditInput> &inputs, std::string *error) {
    if (!op.isLongFX() || inputs.empty() || !inputs[0].ownLength)
        return 0;
    long off = 0;
    if (!offsetFrames(request, inputs[0], &off, error))
        return -1;
    off = std::max(0L, off);
    // An offset equal to the length is refused too: it would leave 0 frames, which the caller
    // would read as "use the default".
    if (off >= inputs[0].length) {
        *error = "--offset " + request.offset + " (frame " + std::to_string(off) +
                 "): " + framesText(inputs[0]);
        return -1;
    }
    return static_cast<int>(inputs[0].length - off);
}

// Checks all that can be checked from the lengths before it touches the plan or the session. The
// storyboard has to be empty on entry, because the effect is set at index 0 and inputFrame takes
// output frames as storyboard positions. A failure after the checks can leave entries in the
// session and a half-filled plan.
bool layOutEdit(Session &s, Operator &op, const EditRequest &request,
                const std::vector<EditInput> &inputs, int frames, EditPlan *plan,
                std::string *error) {
    if (inputs.empty() || static_cast<int>(inputs.size()) != op.inputCount()) {
        *error = op.name() + " takes " + std::to_string(op.inputCount()) + " inputs";
        return false;
    }
    const EditInput &a = inputs[0];
    long given = 0;
    if (!offsetFrames(request, a, &given, error))
        return false;
    const std::string needs =
        "; the effect needs " + std::to_string(frames) + " (shorten --length)";
    // Without an offset a transition takes the last frames of the first input: 100 frames and a
    // transition of 25 give 100 - 25 = 75. A long effect starts at 0. The subtraction can go
    // negative, which is why the length is tested before the offset.
    const int off = static_cast<int>(given >= 0 ? given : op.isLongFX() ? 0 : a.length - frames);
    if (a.length < frames) {
        *error = framesText(a) + needs;
        return false;
    }
    if (off < 0 || static_cast<long>(off) + frames > a.length) {
        *error = framesText(a) + "; the effect of " + std::to_string(frames) +
                 " frames from --offset " + request.offset + " (frame " + std::to_string(off) +
                 ") runs past its end (place it earlier or shorten --length)";
        return false;
    }
    *plan = EditPlan();
    plan->transition = !op.isLongFX();
    plan->effectFrames = frames;
    // Counted in output frames: unless the whole clip is asked for, the output begins with the
    // effect itself.
    plan->effectFirst = request.whole ? off : 0;
    std::string why;
    // Makes a scene of the input's chosen frames and appends it. Scene 0 and a negative entry
    // index both mean failure, and the reason is put behind the input's name.
    auto addEntry = [&](const EditInput &in, int length) {
        const uint32_t scene = s.addScene(in.clip, in.first, length, &why);
        if (!scene || s.appendEntry(scene, &why) < 0) {
            *error = "input " + in.name + ": " + why;
            return false;
        }
        return true;
    };
    if (op.isLongFX()) {
        // The scene spans the whole chosen range even when only the effect is output, so that
        // `off` means the same position in both cases.
        if (!addEntry(a, a.length))
            return false;
        if (!s.setLongFX(0, op, off, frames, &why)) {
            *error = why;
            return false;
        }
        if (request.whole)
            plan->parts.push_back({0, a.clip, a.first, 0, a.length});
        else
            plan->parts.push_back({0, a.clip, a.first + off, 0, frames});
        plan->totalFrames = request.whole ? a.length : frames;
        return true;
    }
    const EditInput &b = inputs[1];
    if (b.length < frames) {
        *error = framesText(b) + needs;
        return false;
    }
    // The outgoing scene ends with the transition; the incoming one starts with it.
    if (!addEntry(a, off + frames) || !addEntry(b, b.length))
        return false;
    // For example, A has 100 frames, B 80, the offset is 40 and the transition 25: A's scene is
    // cut to 65 frames, the transition covers frames 40 to 64, and A's last 35 frames are not
    // used.
    if (!s.setTransition(0, op, frames, &why)) {
        *error = why;
        return false;
    }
    if (request.whole) {
        // The two parts overlap for the length of the transition. With the numbers above A covers
        // [0, 65) and B [40, 120), so the total is 40 + 80 = 120 and not the sum of the two
        // lengths.
        plan->parts.push_back({0, a.clip, a.first, 0, off + frames});
        plan->parts.push_back({1, b.clip, b.first, off, off + b.length});
        plan->totalFrames = off + b.length;
    } else {
        plan->parts.push_back({0, a.clip, a.first + off, 0, frames});
        plan->parts.push_back({1, b.clip, b.first, 0, frames});
        plan->totalFrames = frames;
    }
    return true;
}

// Only meaningful for a plan of the whole clip, where output and storyboard positions agree;
// otherwise output frame 0 is the effect's first frame, wherever that lies on the storyboard.
ImagePtr inputFrame(Session &s, const EditPlan &plan, int frame, std::string *error) {
    // The storyboard's picture there (its entries start where the output's
    // parts do), so that the frames follow the scenes as the effect's do.
    const int store = frame < plan.totalFrames ? nslSBGetFinalFrame(frame, 0) : -1;
    if (store < 0) {
        *error = "output frame " + std::to_string(frame) + " shows no input";
        return nullptr;
    }
    return s.outputFrame(store, error);
}

bool renderEdit(Session &s, Operator &op, const ScaleOptions &o, int positions,
                const EditPlan &plan, FrameRange range, const FrameSink &sink,
                const ProgressFn &progress, std::string *error) {
    const bool passThrough = plan.totalFrames > plan.effectFrames;
    // A worker renders only its range of the effect; the frames around it are copied by the
    // process that is not a worker. Past this point `range` is not used: the effect is rendered in
    // full.
    if (isWorker(o) || !passThrough)
        return renderFrames(s, op, o, positions, range, sink, progress, error);
    // Sends output frames [from, to) to the sink. An empty range succeeds at once, as when the
    // effect starts at frame 0 or ends with the output.
    auto copy = [&](int from, int to) {
        for (int k = from; k < to; ++k) {
            ImagePtr frame = inputFrame(s, plan, k, error);
            if (!frame || !sink(k, *frame, error))
                return false;
            progress(k + 1);
        }
        return true;
    };
    const int first = plan.effectFirst, end = plan.effectFirst + plan.effectFrames;
    // The && chain keeps the frames in output order and stops at the first failure. renderFrames
    // counts from 0, so its index and progress are shifted: with the effect at 40, its frame 0
    // reaches the sink as 40 and its first "done" is reported as 41.
    return copy(0, first) &&
           renderFrames(
               s, op, o, positions, FrameRange{0, plan.effectFrames},
               [&](int index, const OpImage &frame, std::string *why) {
                   return sink(first + index, frame, why);
               },
               [&](int done) { progress(first + done); }, error) &&
           copy(end, plan.totalFrames);
}

bool openEditSound(AudioMix *mix, const EditPlan &plan, const std::vector<EditInput> &inputs,
                   const std::string &output, const vlmhost::OutputFormat &format, int firstFrame,
                   SoundFormat *sound, std::string *note, std::string *error) {
    *sound = SoundFormat();
    note->clear();
    std::vector<std::string> names;
    for (const EditInput &in : inputs)
        names.push_back(in.name);
    std::string from;
    if (!chooseAudio(names, output, sound, &from, error))
        return false;
    // Success without opening the mix: the caller has to look at *sound before it uses *mix.
    if (!sound->any())
        return true;
    if (!isVideoFileName(output)) {
        if (!output.empty())
            *note = "note: " + (output == "-" ? "the Y4M stream on standard output" : output) +
                    " holds no sound; the sound of " + from +
                    " is left out (write a .mp4, .mov or .mkv file to keep it)";
        *sound = SoundFormat();
        return true;
    }
    // Part edges and fade edges go through the same conversion, so equal frames land on equal
    // samples.
    auto at = [&](int frame) {
        return sampleAt(frame, sound->rate, format.rateNum, format.rateDen);
    };
    std::vector<AudioPart> parts;
    for (const EditPart &p : plan.parts) {
        const EditInput &in = inputs[static_cast<size_t>(p.input)];
        AudioPart a;
        a.input = in.name;
        // Seconds into the input's file, at the input's own rate: frame 50 at 25/1 is 2.0 s, frame
        // 30 at 30000/1001 is 1.001 s.
        a.sourceStart = static_cast<double>(p.first) * in.fpsDen / in.fpsNum;
        a.outFirst = at(p.outFirst);
        a.outEnd = at(p.outEnd);
        // Both parts fade over the same samples, the first input out and the second in. A long
        // effect has one part and keeps AudioPart's default fade.
        if (plan.transition) {
            a.fade = p.input == 0 ? AudioPart::Out : AudioPart::In;
            a.fadeFirst = at(plan.effectFirst);
            a.fadeEnd = at(plan.effectFirst + plan.effectFrames);
        }
        parts.push_back(a);
    }
    return mix->open(parts, *sound, format.rateNum, format.rateDen, firstFrame, error);
}

} // namespace vlmrender
