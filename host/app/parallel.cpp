#include "parallel.h"

#include "handoff.h"
#include "workermemory.h"
#include "workers.h"
#include "workerwarm.h"

#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

using vlmhost::ImagePtr;
using vlmhost::Operator;
using vlmhost::Session;

namespace vlmrender {

namespace {

bool parseInt(const std::string &text, long *value) {
    if (text.empty())
        return false;
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, *value);
    return ec == std::errc() && p == end;
}

// The newest host log entry as " (logged at source:line)".
std::string logPlace() {
    const int n = vlmhostLogCount();
    VlmLogEntry e{};
    if (n <= 0 || vlmhostLogEntry(n - 1, &e) != 0)
        return "";
    std::string place = std::string(e.source ? e.source : "") + ":" + std::to_string(e.line);
    if (e.text && std::strcmp(e.text, " ") != 0 && *e.text)
        place += " " + std::string(e.text);
    return " (logged at " + place + ")";
}

// Cores this process may run on (as nproc counts them: a CPU affinity
// mask or a container's share counts, not the machine's).
int machineCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

} // namespace

// ---------------------------------------------------------------- options

bool parseScaleOptions(const std::string &jobs, const std::string &positions,
                       const std::string &worker, const std::vector<std::string> &args,
                       ScaleOptions *out, std::string *error) {
    out->args = args;
    out->positions = positions;
    out->worker = worker;
    out->jobs = 0;
    if (!jobs.empty() && jobs != "auto") {
        long v = 0;
        if (!parseInt(jobs, &v) || v < 1 || v > 256) {
            *error = "-j " + jobs + ": give a number of worker processes from 1 to 256 or auto";
            return false;
        }
        out->jobs = static_cast<int>(v);
    }
    long parent = 0;
    if (!worker.empty() && (!parseInt(worker, &parent) || parent <= 0)) {
        *error = "--worker " + worker + " is not a worker's parent process";
        return false;
    }
    return true;
}

bool frameRange(const ScaleOptions &o, int positions, FrameRange *range, std::string *error) {
    const int frames = (positions + 1) / 2;
    range->first = 0;
    range->end = frames;
    if (o.positions.empty())
        return true;
    const std::string &text = o.positions;
    const size_t colon = text.find(':');
    const std::string what = "--positions " + text;
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
        *error = what + ": give A:B, the positions from A up to B (not included), e.g. 0:50";
        return false;
    }
    const std::string a = text.substr(0, colon), b = text.substr(colon + 1);
    long from = 0, to = positions;
    if ((!a.empty() && !parseInt(a, &from)) || (!b.empty() && !parseInt(b, &to))) {
        *error = what + ": A and B are whole numbers of positions (fields)";
        return false;
    }
    if (from < 0 || to > positions || from >= to) {
        *error = what + ": the effect has positions 0 to " + std::to_string(positions) +
                 " (not included); the range must hold at least one position";
        return false;
    }
    if (from % 2 != 0 || (to % 2 != 0 && to != positions)) {
        *error = what + ": a range holds whole frames (two positions each), so A and B must be "
                        "even (B may be the effect's length)";
        return false;
    }
    range->first = static_cast<int>(from / 2);
    range->end = static_cast<int>((to + 1) / 2);
    return true;
}

int autoJobs(int frames) {
    // A worker costs a process, a GL context and the effect's setup (about
    // 0.3 s here); measured at pal with 50 frames, 8 workers did as well as
    // 15, so a worker gets at least 6 frames.
    const int byLength = std::max(1, frames / 6);
    return std::max(1, std::min({machineCores(), byLength, 16}));
}

// llvmpipe's threads: twice each worker's share of the cores, rounded up.
// A worker's read-back, conversion and uploads leave its threads idle part
// of the time, which the others' threads then use, and the workers that
// finish last have more of the machine. Measured with 8 workers on 15
// cores (50 frames, fastest of 2-3 runs, interleaved): against the plain
// share (2 threads), 4 threads gave +2 to +8 % at 1080i with the light off
// and +8 to +11 % with shadows, -1 to +8 % and +1 to +4 % at pal; 6
// threads no more than 4 on the whole.
int threadsPerWorker(int jobs) {
    const int n = std::max(1, jobs);
    const int cores = machineCores();
    return std::clamp((2 * cores + n - 1) / n, 1, cores);
}

// ---------------------------------------------------------------- frames

int progressivePosition(int frame, int positions) {
    const int frames = (positions + 1) / 2;
    if (frames <= 1)
        return 0;
    // Rounded to the nearest: frame * (positions - 1) / (frames - 1).
    const long long span = static_cast<long long>(frame) * (positions - 1);
    return static_cast<int>((2 * span + (frames - 1)) / (2LL * (frames - 1)));
}

ImagePtr renderFrame(Session &s, Operator &op, int k, int positions, int next, std::string *error) {
    const int fw = s.fieldWidth(), fh = s.fieldHeight();
    auto renderAt = [&](int position) -> ImagePtr {
        int32_t result = 0;
        ImagePtr field = s.render(op, static_cast<uint32_t>(position), &result);
        if (!field) {
            *error =
                op.name() + " failed to render position " + std::to_string(position) + logPlace();
        } else if (field->width != fw || field->height != fh ||
                   (field->format != OPIMAGE_YUVA && field->format != OPIMAGE_YUV420)) {
            *error = op.name() + " put a field of " + std::to_string(field->width) + " x " +
                     std::to_string(field->height) + " at position " + std::to_string(position) +
                     "; the output needs " + std::to_string(fw) + " x " + std::to_string(fh);
            field.reset();
        }
        return field;
    };
    // The sources of the next position are read while this one renders.
    auto aheadOfNextFrame = [&] {
        if (next >= 0 && next < (positions + 1) / 2)
            s.readAhead(op, static_cast<uint32_t>(s.format().interlaced
                                                      ? 2 * next
                                                      : progressivePosition(next, positions)));
    };
    if (!s.format().interlaced) {
        aheadOfNextFrame();
        return renderAt(progressivePosition(k, positions));
    }
    // The even position is the field that comes first in time.
    if (2 * k + 1 < positions)
        s.readAhead(op, static_cast<uint32_t>(2 * k + 1));
    ImagePtr first = renderAt(2 * k);
    ImagePtr second;
    if (first && 2 * k + 1 < positions) {
        aheadOfNextFrame();
        second = renderAt(2 * k + 1);
    }
    if (first && !second && 2 * k + 1 >= positions) {
        // An odd length: the last frame repeats its first field.
        ImagePtr copy(opAllocImage(first->width, first->height, first->format, 0));
        if (copy && opScaleImage(first.get(), copy.get(), 0) == 0)
            second = std::move(copy);
    }
    if (first && second && first->format != second->format)
        second.reset(opConvertImage(second.release(), first->format, 0));
    ImagePtr frame;
    if (first && second)
        frame = vlmhost::weaveInTimeOrder(*first, *second, s.format().fieldOrder());
    if (!frame && error->empty())
        *error = "cannot assemble frame " + std::to_string(k);
    return frame;
}

bool startWorkers(ScaleOptions *o, const Session &s, int positions, bool mayFork, bool *refused,
                  std::string *error) {
    *refused = false;
    if (isWorker(*o) || o->args.empty())
        return true;
    FrameRange range;
    std::string ignored; // a bad range is refused where it is read
    const int frames =
        frameRange(*o, positions, &range, &ignored) ? range.count() : (positions + 1) / 2;
    const size_t need = workerNeed(s.fieldWidth(), s.fieldHeight());
    const size_t available = memoryAvailable();
    const int fit = workersThatFit(need, available);
    int jobs = o->jobs;
    if (jobs == 0) {
        jobs = std::min(autoJobs(frames), fit);
    } else if (jobs > 1 && jobs > fit) {
        *refused = true;
        *error = "-j " + std::to_string(jobs) + ": " + std::to_string(jobs) + " workers at " +
                 std::to_string(s.fieldWidth()) + " x " + std::to_string(s.fieldHeight()) +
                 " need about " + bytesText(need * static_cast<size_t>(jobs)) + " (" +
                 bytesText(need) + " each), and " + bytesText(available) +
                 " of memory is available; use -j " + std::to_string(fit) + " or fewer, or -j auto";
        return false;
    }
    jobs = std::min(jobs, frames);
    if (jobs <= 1)
        return true;
    // The renderer is loaded here once for the workers forked after the
    // first, which sets up first and so starts at once.
    const auto preload = [&s] { preloadRenderer(s); };
    pid_t parent = 0;
    o->pool = startWorkerPool(o->args, jobs, threadsPerWorker(jobs), mayFork,
                              mayFork ? preload : std::function<void()>(), &parent, error);
    if (parent != 0) {
        o->worker = std::to_string(parent); // this is a forked worker now
        return true;
    }
    return o->pool != nullptr;
}

bool renderFrames(Session &s, Operator &op, const ScaleOptions &o, int positions, FrameRange range,
                  const FrameSink &sink, const ProgressFn &progress, std::string *error) {
    if (isWorker(o)) {
        if (!o.orders) {
            *error = "worker: no orders";
            return false;
        }
        return renderWorkerFrames(s, op, *o.orders, positions, error);
    }
    if (o.pool)
        return runWorkerPool(*o.pool, op, o.seed, positions, range, s.format().width,
                             s.format().height, sink, progress, error);
    // Here: the finished frame is written on the hand-off's thread while
    // the next one renders.
    FrameHandOff handOff([&](int index, const OpImage &frame, std::string *why) {
        if (!sink(index, frame, why))
            return false;
        progress(index + 1);
        return true;
    });
    for (int k = range.first; k < range.end; ++k) {
        ImagePtr frame = renderFrame(s, op, k, positions, k + 1 < range.end ? k + 1 : -1, error);
        if (!frame) {
            std::string ignored;
            handOff.finish(&ignored);
            return false;
        }
        if (!handOff.push(k - range.first, std::move(frame), error))
            return false;
    }
    return handOff.finish(error);
}

} // namespace vlmrender
