// Rendering at scale: a range of positions for one machine of a farm, and
// worker processes that render the frames of one run while this process
// writes them in order.
#ifndef VLMRENDER_PARALLEL_H
#define VLMRENDER_PARALLEL_H

#include "vlmhost/session.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vlmrender {

class WorkerPool;
struct WorkerOrders;

struct ScaleOptions {
    int jobs = 0;                  // worker processes; 0: chosen for the machine and the length
    std::string positions;         // "A:B" (A included, B not), empty: every position
    std::string worker;            // in a worker process: its parent (--worker PARENT, or forked)
    std::vector<std::string> args; // the render command's arguments, handed to the workers
    // The run's workers once started (startWorkers), and the seed they set
    // up with; in a worker, its orders.
    std::shared_ptr<WorkerPool> pool;
    uint32_t seed = 0;
    std::shared_ptr<const WorkerOrders> orders;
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

// Worker count (by the cores) for `frames` frames on this machine, and
// llvmpipe threads per worker (twice its share of the cores).
int autoJobs(int frames);
int threadsPerWorker(int jobs);

// Starts the workers of a render of `positions` positions into o->pool, as
// early as the format and the length are known: -j N, or for -j auto one a
// core (at least 6 frames each) as far as the available memory holds a
// worker's need at the format's size. None for one job (this process
// renders). With `mayFork` (no input open yet) the workers are copies of
// this process: in each, it returns true with o->worker set, and the
// caller goes on as a worker. False with a message; *refused when -j N does
// not fit in memory.
bool startWorkers(ScaleOptions *o, const vlmhost::Session &s, int positions, bool mayFork,
                  bool *refused, std::string *error);

// One frame of a run set up for `positions` positions: its two fields woven
// (interlaced formats) or the frame (progressive); the sources of frame
// `next` (-1: none) are read while its last position renders. Null with
// *error naming the position.
vlmhost::ImagePtr renderFrame(vlmhost::Session &s, vlmhost::Operator &op, int frame, int positions,
                              int next, std::string *error);

// Receives frame `index` (counted from 0 within the range), in order.
using FrameSink = std::function<bool(int index, const OpImage &frame, std::string *error)>;
using ProgressFn = std::function<void(int done)>;

// Renders the range: in this process after its setup message (no pool),
// with the pool's workers (the first worker's setup decides the settings),
// or, in a worker, the frames of its orders sent to the parent. Frames reach
// `sink` in order whatever the number of jobs.
bool renderFrames(vlmhost::Session &s, vlmhost::Operator &op, const ScaleOptions &o, int positions,
                  FrameRange range, const FrameSink &sink, const ProgressFn &progress,
                  std::string *error);

// vlmrender concat PART.y4m... -o WHOLE.y4m
int cmdConcat(const std::vector<std::string> &args);
extern const char *const kConcatHelp;

} // namespace vlmrender

#endif
