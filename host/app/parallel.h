// Rendering at scale: a range of positions for one machine of a farm, and
// worker processes that render the frames of one run while this process
// writes them in order.
#ifndef VLMRENDER_PARALLEL_H
#define VLMRENDER_PARALLEL_H

#include "vlmhost/session.h"

#include <functional>
#include <string>
#include <vector>

namespace vlmrender {

struct ScaleOptions {
    int jobs = 0;                  // worker processes; 0: chosen for the machine and the length
    std::string positions;         // "A:B" (A included, B not), empty: every position
    std::string worker;            // set in a worker process (hidden --worker option)
    std::vector<std::string> args; // the render command's arguments, handed to the workers
};

// Reads the values of -j/--jobs, --positions and --worker (empty when not
// given); false with a message naming the option.
bool parseScaleOptions(const std::string &jobs, const std::string &positions,
                       const std::string &worker, const std::vector<std::string> &args,
                       ScaleOptions *out, std::string *error);

inline bool isWorker(const ScaleOptions &o) {
    return !o.worker.empty();
}

// Frames [first, end) of the run; frame k shows positions 2k and 2k + 1
// (interlaced formats) or progressivePosition(k) (progressive formats).
struct FrameRange {
    int first = 0, end = 0;
    int count() const { return end - first; }
};

// The frames that --positions asks for out of a run of `positions`
// positions (all when it is not given); false with a message.
bool frameRange(const ScaleOptions &o, int positions, FrameRange *range, std::string *error);

// The position frame k of a run of `positions` positions shows in a
// progressive format: the frames sample the positions evenly from 0 to the
// last one, positions - 1 (each frame one of 2k and 2k + 1, so its source
// frame is the one an interlaced frame k would have).
int progressivePosition(int frame, int positions);

// Worker count and llvmpipe threads per worker for `frames` frames on this
// machine.
int autoJobs(int frames);
int threadsPerWorker(int jobs);

// In a worker: the settings the parent's setup left, read from stdin into
// the operator.
bool readWorkerSettings(vlmhost::Operator &op, std::string *error);

// One frame of a run set up for `positions` positions: its two fields woven
// (interlaced formats) or the frame (progressive). Null with *error naming
// the position.
vlmhost::ImagePtr renderFrame(vlmhost::Session &s, vlmhost::Operator &op, int frame, int positions,
                              std::string *error);

// Receives frame `index` (counted from 0 within the range), in order.
using FrameSink = std::function<bool(int index, const OpImage &frame, std::string *error)>;
using ProgressFn = std::function<void(int done)>;

// Renders the range after the setup message. In this process (one job),
// with worker processes that get the settings as setup left them (several
// jobs), or, in a worker, its share sent to the parent. Frames reach `sink`
// in order whatever the number of jobs.
bool renderFrames(vlmhost::Session &s, vlmhost::Operator &op, const ScaleOptions &o, int positions,
                  FrameRange range, const FrameSink &sink, const ProgressFn &progress,
                  std::string *error);

// vlmrender concat PART.y4m... -o WHOLE.y4m
int cmdConcat(const std::vector<std::string> &args);
extern const char *const kConcatHelp;

} // namespace vlmrender

#endif
