// Worker processes of a render. They start as soon as the format and the
// length are known and open the inputs and warm their renderers while this
// process sets the output up; their orders (the settings, the seed, their
// frames) follow when it is ready. The first worker's set-up decides the
// settings the others render with; frames come back as records on a pipe.
// A worker that makes no progress for a bounded time is ended and the
// render fails naming it.
#ifndef VLMRENDER_WORKERS_H
#define VLMRENDER_WORKERS_H

#include "parallel.h"

#include <sys/types.h>

#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vlmrender {

class WorkerPool;

// Starts `jobs` workers with `threads` llvmpipe threads each (unless
// LP_NUM_THREADS is set): when `mayFork` (nothing is open that a copy of
// this process would share with it) and this process runs one thread, as
// copies of this process (workerfork.h); else running the render command's
// arguments (`args`) again. `afterFirst` (may be empty) runs in this process
// once the first worker is started, before the others. Null with a message
// when one cannot be started; in a forked worker null with *forkedFrom set
// to its parent (else 0).
std::shared_ptr<WorkerPool> startWorkerPool(const std::vector<std::string> &args, int jobs,
                                            int threads, bool mayFork,
                                            const std::function<void()> &afterFirst,
                                            pid_t *forkedFrom, std::string *error);

// Renders `range` with the pool's workers: the first sets up with the
// operator's settings and `seed`, the others with the settings its set-up
// left (which also go back into `op`); workers beyond the range's frames
// are let go. Frames (of frameWidth x frameHeight) reach `sink` in order.
bool runWorkerPool(WorkerPool &pool, vlmhost::Operator &op, uint32_t seed, int positions,
                   FrameRange range, int frameWidth, int frameHeight, const FrameSink &sink,
                   const ProgressFn &progress, std::string *error);

// How long a worker may go without progress, in seconds, at frames of
// width x height: VLM_WORKER_TIMEOUT when it holds a number of seconds,
// else 30 s and 60 s a million pixels of the frame.
double workerStallSeconds(int frameWidth, int frameHeight);

// ---- in a worker

struct WorkerOrders {
    uint32_t seed = 0;
    int positions = 0;
    int first = 0, end = 0, step = 1, chunk = 1; // blocks of `chunk` frames every `step`
    bool sendSettings = false;                   // the first worker: report the set-up's settings
    bool provisional = false; // the settings of the first worker's set-up follow the set-up
    std::vector<int> frames() const;
};

// Waits for the orders on standard input and puts their settings into the
// operator; *dismissed (and true) when the parent needs no frames of it.
bool readWorkerOrders(vlmhost::Operator &op, WorkerOrders *orders, bool *dismissed,
                      std::string *error);
// After a set-up with provisional orders: the settings the first worker's
// set-up left, which this worker renders with (set up again when they
// differ from those it set up with).
bool readWorkerSettings(const vlmhost::Operator &op, std::vector<uint8_t> *settings,
                        std::string *error);
// After the set-up: the settings as it left them, when the orders ask.
bool reportWorkerSetup(const vlmhost::Operator &op, const WorkerOrders &orders, std::string *error);
// Renders the frames of the orders and sends them to the parent; the next
// frame renders while the last is sent.
bool renderWorkerFrames(vlmhost::Session &s, vlmhost::Operator &op, const WorkerOrders &orders,
                        int positions, std::string *error);

} // namespace vlmrender

#endif
