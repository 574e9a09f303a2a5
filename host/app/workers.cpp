/*
 * Renders a range of frames in several processes and hands the finished frames to a sink in frame
 * order. The parent starts the processes, writes orders and operator settings to their standard
 * inputs, then polls their pipes for records, messages and the numbers of frames started. The
 * first worker sends back the settings its set-up left, and the parent passes these on to the
 * others as confirmation. start comes before run, and a pool serves a single run, because the
 * orders pipes are closed in it. The functions at the end are the worker's side of the same
 * protocol: orders in, settings and frames out.
 */
#include "workers.h"

#include "handoff.h"
#include "workerfork.h"

#include "vlmhost/hostopcommon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

// POSIX leaves this declaration to the program. start copies the entries so that it can add one
// for the spawned workers.
extern char **environ;

using vlmhost::ImagePtr;
using vlmhost::Operator;
using vlmhost::Session;
using Clock = std::chrono::steady_clock;

namespace vlmrender {

namespace {

// The pipe a worker sends its records on; its standard input brings the
// orders, its standard error goes to this process, which passes it on.
const int kWorkerFrameFd = 3;
// The pipe a worker tells on which frame it starts (4 bytes each), so that
// a worker's silence and a failure are placed at the frame it was on.
const int kWorkerBeatFd = 4;
// Finished frames held in all: at most this many bytes, 2 to 8 a worker
// (more than 2 lets the others go on while one worker is slow; measured at
// pal with 8 workers, 8 were about 12 % faster than 2).
const size_t kHeldBytes = size_t(256) << 20;
// The lower bound wins over the byte limit. At 1920 x 1080 with 4 bytes a pixel and 8 jobs,
// 268435456 / 66355200 gives 4 frames; at 3840 x 2160 the quotient is 1 and becomes 2; at 720 x
// 576 it is 20 and becomes 8. The inner max keeps a size of zero from dividing by zero.
size_t framesPerWorker(size_t frameBytes, int jobs) {
    const size_t fit = kHeldBytes / std::max<size_t>(1, frameBytes * static_cast<size_t>(jobs));
    return std::clamp<size_t>(fit, 2, 8);
}
// The status a forked worker ends with when it cannot take its pipes.
const int kForkedWorkerFailed = 127;
// Both sides run on one machine, so the numbers go down the pipe as they lie in memory. The
// letters read in order on a little-endian machine, where the low byte 0x56, "V", comes first.
const uint32_t kFrameMagic = 0x464D4C56;    // "VLMF": a frame
const uint32_t kSettingsMagic = 0x534D4C56; // "VLMS": the settings after the set-up
const uint32_t kOrdersMagic = 0x4F4D4C56;   // "VLMO": a worker's orders
const uint32_t kConfirmMagic = 0x434D4C56;  // "VLMC": the first set-up's settings after
                                            // provisional orders

// ---------------------------------------------------------------- records

struct FrameHeader {
    // The header also announces the settings record, in which just `magic` and `payload` are
    // filled and the rest stays zero.
    uint32_t magic;
    int32_t frame;
    uint16_t width, height, format, aspect;
    uint16_t fieldInfo[4];
    int32_t xOffset, yOffset;
    // Bytes that follow the header. The reader works out the size it expects by itself and refuses
    // a record that states another.
    uint32_t payload;
};
// The struct is written and read as raw bytes. 4 + 4 + 8 + 8 + 8 + 4 gives 36, so this also proves
// that there is no padding.
static_assert(sizeof(FrameHeader) == 36);

// Written raw like FrameHeader, and followed by `settingsSize` bytes of settings. It serves the
// orders and the later confirmation, which fills just `magic` and `settingsSize`.
struct OrdersHeader {
    uint32_t magic;
    uint32_t seed;
    int32_t positions;
    // `end` is exclusive. Starting at `first`, the worker takes `chunk` frames in a row, then
    // moves on by `step`.
    int32_t first, end, step, chunk;
    uint32_t flags; // 1: send the settings after the set-up; 2: provisional
    uint32_t settingsSize;
};
static_assert(sizeof(OrdersHeader) == 36);

// A format other than these two gives 0, which receive takes as a sign of a damaged record. A 720
// x 576 picture in YUV420 needs 414720 + 2 * 360 * 288 = 622080 bytes.
size_t payloadSize(int width, int height, int format) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    if (format == OPIMAGE_YUVA)
        return w * h * 4;
    if (format == OPIMAGE_YUV420)
        return w * h + 2 * (w / 2) * (h / 2);
    return 0;
}

// A pipe may take less than was offered, so the loop goes on from where the last write stopped.
// After a failure errno still holds the reason, which the callers in the pool put into their
// messages.
bool writeAll(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes; false at an early end (*got says how many).
bool readAll(int fd, void *data, size_t size, size_t *got) {
    char *p = static_cast<char *>(data);
    *got = 0;
    while (*got < size) {
        const ssize_t n = read(fd, p + *got, size - *got);
        // A signal before any byte arrived just repeats the read. A result of 0 means that the
        // writing end is closed, and `*got` then tells the caller whether the stream stopped
        // between two records or inside one.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        *got += static_cast<size_t>(n);
    }
    return true;
}

// Pixels of an image as one block: rows without padding, planes in order.
std::vector<uint8_t> packPixels(const OpImage &im) {
    std::vector<uint8_t> out(payloadSize(im.width, im.height, im.format));
    uint8_t *p = out.data();
    const size_t w = im.width;
    if (im.format == OPIMAGE_YUVA) {
        for (int y = 0; y < im.height; ++y, p += w * 4)
            std::memcpy(p, im.planes[0] + static_cast<size_t>(y) * im.bytesPerRow, w * 4);
    } else if (im.format == OPIMAGE_YUV420) {
        for (int y = 0; y < im.height; ++y, p += w)
            std::memcpy(p, im.planes[0] + static_cast<size_t>(y) * im.bytesPerRow, w);
        // The rows above are copied one by one because they may be padded. The two chroma planes
        // go in one piece each, which takes their rows to be exactly w / 2 bytes apart.
        const size_t c = (w / 2) * (im.height / 2);
        std::memcpy(p, im.planes[1], c);
        std::memcpy(p + c, im.planes[2], c);
    }
    return out;
}

// The reverse of packPixels. It relies on receive having checked the format and the payload size:
// anything that is not YUVA is read as YUV420 here, and `pixels` is not measured again. Null means
// that no image could be allocated.
ImagePtr unpackPixels(const FrameHeader &h, const std::vector<uint8_t> &pixels) {
    ImagePtr im(opAllocImage(h.width, h.height, h.format, 0));
    if (!im)
        return nullptr;
    const uint8_t *p = pixels.data();
    const size_t w = h.width;
    if (h.format == OPIMAGE_YUVA) {
        for (int y = 0; y < h.height; ++y, p += w * 4)
            std::memcpy(im->planes[0] + static_cast<size_t>(y) * im->bytesPerRow, p, w * 4);
    } else {
        for (int y = 0; y < h.height; ++y, p += w)
            std::memcpy(im->planes[0] + static_cast<size_t>(y) * im->bytesPerRow, p, w);
        const size_t c = (w / 2) * (h.height / 2);
        std::memcpy(im->planes[1], p, c);
        std::memcpy(im->planes[2], p + c, c);
    }
    std::memcpy(im->fieldInfo, h.fieldInfo, sizeof im->fieldInfo);
    im->aspect = h.aspect;
    im->xOffset = h.xOffset;
    im->yOffset = h.yOffset;
    return im;
}

// The write blocks while the pipe is full. This is what holds a worker back when the parent stops
// reading it because enough of its frames are waiting already.
bool sendFrame(int fd, int frame, const OpImage &im) {
    FrameHeader h{};
    h.magic = kFrameMagic;
    h.frame = frame;
    h.width = im.width;
    h.height = im.height;
    h.format = im.format;
    h.aspect = im.aspect;
    std::memcpy(h.fieldInfo, im.fieldInfo, sizeof h.fieldInfo);
    h.xOffset = im.xOffset;
    h.yOffset = im.yOffset;
    const std::vector<uint8_t> pixels = packPixels(im);
    h.payload = static_cast<uint32_t>(pixels.size());
    return writeAll(fd, &h, sizeof h) && writeAll(fd, pixels.data(), pixels.size());
}

// A frame covers two positions, so frame 12 stands for positions 24 and 25.
std::string framePlace(int frame) {
    return "frame " + std::to_string(frame) + " (positions " + std::to_string(2 * frame) + " and " +
           std::to_string(2 * frame + 1) + ")";
}

// Short times keep one decimal: 7.5 gives "7.5 s", 42.4 gives "42 s".
std::string secondsText(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, seconds < 10 ? "%.1f s" : "%.0f s", seconds);
    return buf;
}

// ---------------------------------------------------------------- processes

std::string selfPath() {
    char buf[4096];
    // readlink does not end the text with a null byte, so the string is built from the returned
    // length. The empty result on failure makes start refuse to spawn, while forking needs no
    // path.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    return std::string(buf, static_cast<size_t>(n));
}

// A pipe whose ends are above the descriptors a worker is given and closed
// on exec.
bool makePipe(int fds[2]) {
    int raw[2];
    if (pipe2(raw, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        // This takes the lowest free descriptor from 10 up. The worker's ends are later put on 0,
        // 2, 3 and 4; were one of the sources among these numbers, an earlier dup2 could overwrite
        // it.
        fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        close(raw[i]);
    }
    // One duplicate can fail while the other succeeds, so the one that exists is closed and the
    // caller has nothing to clean up for this pipe.
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0)
            close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
        return false;
    }
    return true;
}

// The -1 left behind makes a second call harmless, and it is also what the polling code tests to
// see whether a pipe is still in use.
void closeFd(int *fd) {
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// The render command's arguments without the ones that only the parent
// acts on (output of the settings, jobs, range).
std::vector<std::string> workerArgs(const std::vector<std::string> &args) {
    // Options are matched in two spellings: "--jobs 4" takes two arguments out, "--jobs=4" takes
    // out one. For example "a --jobs 4 --positions=0-9 b" becomes "a b". The parent's range must
    // not reach the workers this way, because they get their frames through the orders.
    std::vector<std::string> out;
    const std::vector<std::string> dropped = {"-j", "--jobs", "--positions", "--save-settings"};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        bool drop = false, inlineValue = false;
        for (const auto &d : dropped) {
            if (a == d)
                drop = true;
            else if (a.rfind(d + "=", 0) == 0)
                drop = inlineValue = true;
        }
        if (!drop) {
            out.push_back(a);
            continue;
        }
        if (!inlineValue)
            ++i; // its value
    }
    return out;
}

// Takes the status as waitpid stored it, so it tells something about the worker only after reap.
std::string describeEnd(int status) {
    if (WIFSIGNALED(status))
        return std::string("was stopped by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

} // namespace

// ---------------------------------------------------------------- the pool

struct Worker {
    // Stays -1 when the worker could not be started. The tests for pid > 0 matter, since kill with
    // -1 would signal every process this user may signal.
    pid_t pid = -1;
    // Stays open between provisional orders and their confirmation. Closing it is how a worker
    // learns that no more input comes.
    int orders = -1;      // its standard input
    int fd = -1;          // records from the worker
    int err = -1;         // its standard error
    int beat = -1;        // the frames it starts
    int current = -1;     // the frame it started last
    std::string heldText; // its messages before its orders
    // `ordered` is set once the last of the orders went out, not at provisional ones; until then
    // the worker is not timed and its messages are held. `dismissed` marks a worker without
    // frames.
    bool ordered = false, dismissed = false;
    bool provisional = false;  // set up ahead with the parent's settings, the first's to follow
    bool wantSettings = false; // the first worker, until its settings came
    // The frames this worker is to send, in sending order. `received` is at the same time the
    // count of those that came and the index of the one expected next.
    std::vector<int> frames;
    size_t received = 0;
    // The record being read.
    FrameHeader header{};
    // A read can end anywhere inside a record, so these two counts carry the position over from
    // one call of receive to the next.
    size_t headerHave = 0;
    std::vector<uint8_t> pixels;
    size_t pixelsHave = 0;
    std::deque<ImagePtr> ready; // frames received and not yet written, in order
    // Set when the record pipe is at its end. The process itself may still have to be waited for;
    // `reaped` tells that this was done, after which its id may belong to another process.
    bool ended = false;
    int status = 0;
    bool reaped = false;
    // The last sign of life, from a record, a started frame or the orders going out. checkStalls
    // measures the silence from here.
    Clock::time_point lastSeen;
    bool watched = false; // read in the last round
};

// Worker fields need no lock, because polling, reading and the calls of the sink take place on the
// thread that calls run. When start or run fails it returns at once and leaves the processes still
// running to the destructor.
class WorkerPool {
  public:
    // After a good run finish has waited for the workers that had frames, so what is left here are
    // dismissed ones. After a failure it is whatever still runs. The wait after the kill keeps
    // ended children from staying behind as zombies.
    ~WorkerPool() {
        for (auto &w : workers_) {
            closeFd(&w.orders);
            closeFd(&w.fd);
            closeFd(&w.err);
            closeFd(&w.beat);
            if (w.pid > 0 && !w.reaped) {
                kill(w.pid, SIGKILL);
                waitpid(w.pid, &w.status, 0);
            }
        }
        if (sigpipeSaved_)
            sigaction(SIGPIPE, &oldSigpipe_, nullptr);
    }

    // Starts the workers: forked from this process when `mayFork` and it
    // runs one thread, else by running this program again; `afterFirst`
    // runs here once the first is started. In a forked worker it returns
    // true with *forkedFrom set to the parent.
    bool start(const std::vector<std::string> &commandArgs, int jobs, int threads, bool mayFork,
               const std::function<void()> &afterFirst, pid_t *forkedFrom, std::string *error) {
        *forkedFrom = 0;
        // A worker that is gone shows as a failed write, not a signal.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &oldSigpipe_);
        sigpipeSaved_ = true;

        // The program's own path and arguments, for workers not forked.
        const std::string exe = selfPath();
        // `envp` and `argv` point into these strings. Both lists are therefore complete before the
        // first pointer is taken, since a later push_back could move the strings.
        std::vector<std::string> env, args;
        std::vector<char *> envp, argv;
        for (char **e = environ; *e; ++e)
            env.emplace_back(*e);
        // A value the user has set wins. Otherwise llvmpipe in each spawned worker is limited to
        // `threads`, so that the workers together do not take more threads than planned.
        if (!std::getenv("LP_NUM_THREADS"))
            env.push_back("LP_NUM_THREADS=" + std::to_string(threads));
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        args = {exe, "render"};
        for (const auto &a : workerArgs(commandArgs))
            args.push_back(a);
        args.push_back("--worker");
        args.push_back(std::to_string(getpid()));
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        // Made at its full size at once: `index` works out a worker's number from its address, and
        // waitForRecords keeps pointers to the elements during a round.
        workers_ = std::vector<Worker>(static_cast<size_t>(jobs));
        for (int i = 0; i < jobs; ++i) {
            Worker &w = workers_[static_cast<size_t>(i)];
            // In each pair [0] is for reading and [1] for writing. The worker gets in[0], out[1],
            // err[1] and beat[1]; the parent keeps the opposite ends.
            int in[2], out[2], err[2], beat[2];
            if (!makePipe(in)) {
                *error = std::string("cannot start a worker: ") + std::strerror(errno);
                return false;
            }
            if (!makePipe(out)) {
                close(in[0]);
                close(in[1]);
                *error = std::string("cannot start a worker: ") + std::strerror(errno);
                return false;
            }
            if (!makePipe(err)) {
                for (int fd : {in[0], in[1], out[0], out[1]})
                    close(fd);
                *error = std::string("cannot start a worker: ") + std::strerror(errno);
                return false;
            }
            if (!makePipe(beat)) {
                for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
                    close(fd);
                *error = std::string("cannot start a worker: ") + std::strerror(errno);
                return false;
            }
            // Checked for each: what ran since the last may have started
            // a thread.
            const bool forking = mayFork && runsOneThread();
            // The path matters just for spawning, so a missing one is an error only when this
            // worker cannot be forked.
            if (!forking && exe.empty()) {
                for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], beat[0], beat[1]})
                    close(fd);
                *error = "cannot find this program to start its workers";
                return false;
            }
            int rc = 0;
            if (forking) {
                // Nothing buffered here is written twice.
                std::fflush(nullptr);
                const pid_t parent = getpid();
                const pid_t pid = fork();
                if (pid == 0) {
                    if (!becomeForkedWorker(parent, in[0], err[1], out[1], beat[1], kWorkerFrameFd,
                                            kWorkerBeatFd)) {
                        const std::string why =
                            std::string("worker: cannot start: ") + std::strerror(errno) + "\n";
                        (void)!write(2, why.data(), why.size());
                        // _exit and not exit: the copy must not run the exit handlers and static
                        // destructors it shares with the parent.
                        _exit(kForkedWorkerFailed);
                    }
                    if (!std::getenv("LP_NUM_THREADS"))
                        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
                    // The pool is the parent's: this copy lets it go without
                    // ending the other workers.
                    workers_.clear();
                    // becomeForkedWorker has given SIGPIPE its default action by now. With the
                    // flag still set, the destructor in this copy would put the parent's earlier
                    // action in its place.
                    sigpipeSaved_ = false;
                    *forkedFrom = parent;
                    return true;
                }
                // errno has to be read right after fork, before the closes below can change it. A
                // failed fork leaves -1 in `pid`.
                w.pid = pid;
                rc = pid < 0 ? errno : 0;
            } else {
                // dup2 leaves the close-on-exec flag off on its target, so the four targets
                // survive the start of the program while the pipe ends above them close by
                // themselves.
                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init(&actions);
                posix_spawn_file_actions_adddup2(&actions, in[0], 0);
                posix_spawn_file_actions_adddup2(&actions, err[1], 2);
                posix_spawn_file_actions_adddup2(&actions, out[1], kWorkerFrameFd);
                posix_spawn_file_actions_adddup2(&actions, beat[1], kWorkerBeatFd);
                // The worker gets SIGPIPE back: this process ignores it.
                posix_spawnattr_t attr;
                posix_spawnattr_init(&attr);
                sigset_t defaults;
                sigemptyset(&defaults);
                sigaddset(&defaults, SIGPIPE);
                posix_spawnattr_setsigdefault(&attr, &defaults);
                // Without this flag posix_spawn ignores the set of signals given above.
                posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
                // posix_spawn returns the error number and does not report through errno, which is
                // why `rc` is kept for the message.
                rc = posix_spawn(&w.pid, exe.c_str(), &actions, &attr, argv.data(), envp.data());
                posix_spawnattr_destroy(&attr);
                posix_spawn_file_actions_destroy(&actions);
            }
            // The parent must give up the worker's ends. While it held a writing end itself, a
            // worker that is gone would never show as an end of file. This runs before `rc` is
            // looked at, so a failed start leaves just the ends stored in `w`, and the destructor
            // closes these.
            close(in[0]);
            close(out[1]);
            close(err[1]);
            close(beat[1]);
            w.orders = in[1];
            w.fd = out[0];
            w.err = err[0];
            w.beat = beat[0];
            // readText and readBeats read until nothing is left and would hang on a blocking pipe.
            // The record pipe stays blocking, as receive reads it once for each event of poll.
            fcntl(w.err, F_SETFL, fcntl(w.err, F_GETFL) | O_NONBLOCK);
            fcntl(w.beat, F_SETFL, fcntl(w.beat, F_GETFL) | O_NONBLOCK);
            if (rc != 0) {
                w.pid = -1;
                *error = "cannot start a worker" + (forking ? std::string() : " (" + exe + ")") +
                         ": " + std::strerror(rc);
                return false;
            }
            if (i == 0 && afterFirst) {
                // Runs in the parent while the first worker is already under way. If it starts a
                // thread, the workers after it are spawned and not forked.
                afterFirst();
            }
        }
        return true;
    }

    int size() const { return static_cast<int>(workers_.size()); }

    bool run(Operator &op, uint32_t seed, int positions, FrameRange range, size_t frameBytes,
             double stallSeconds, const FrameSink &sink, const ProgressFn &progress,
             std::string *error) {
        hold_ = framesPerWorker(frameBytes, size());
        stall_ = stallSeconds;
        // There are never more workers at work than frames: 3 frames for 8 workers use 3 and let 5
        // go.
        const int jobs = std::min(size(), range.count());
        if (jobs < 1)
            return true; // no frames: every worker is let go at the end
        chunk_ = chunkSize();
        first_ = range.first;
        used_ = jobs;
        seed_ = seed;
        positions_ = positions;
        // Workers beyond the frames are let go: no orders, their input ends.
        for (int i = jobs; i < size(); ++i) {
            // Its orders pipe closes without a byte written, which readWorkerOrders reports as
            // dismissed. `ordered` stays false, so the polling does not wait for its records.
            Worker &w = workers_[static_cast<size_t>(i)];
            w.dismissed = true;
            closeFd(&w.orders);
            closeFd(&w.err);
            closeFd(&w.beat);
        }
        for (int i = 0; i < jobs; ++i) {
            Worker &w = workers_[static_cast<size_t>(i)];
            // With frames 10 to 19, 3 jobs and a chunk of 2, the step is 6. The first worker gets
            // 10, 11, 16, 17, the second 12, 13, 18, 19 and the third 14, 15.
            Share share{range.first + i * chunk_, range.end, jobs * chunk_, chunk_};
            w.frames = share.frames();
            share_.push_back(share);
        }
        // The first worker's set-up decides the settings; the others set up
        // ahead with the parent's, and again if the first's differ.
        if (!sendOrders(workers_[0], op, true, false, error))
            return false;
        for (int i = 1; i < used_; ++i)
            if (!sendOrders(workers_[static_cast<size_t>(i)], op, false, true, error))
                return false;
        int next = range.first;
        while (next < range.end) {
            // Finds the worker whose share holds `next`. In the example above, frame 16 gives (16
            // - 10) / 2 = 3, and 3 % 3 = 0 is the first worker. This must agree with the way the
            // shares were made, or the frames would reach the sink out of order.
            Worker &owner = workers_[static_cast<size_t>(((next - first_) / chunk_) % jobs)];
            if (!owner.ready.empty()) {
                ImagePtr frame = std::move(owner.ready.front());
                owner.ready.pop_front();
                // The sink gets the frame's place in the range, not its number: frame 16 of a
                // range from 10 is place 6.
                if (!sink(next - range.first, *frame, error))
                    return false;
                ++next;
                progress(next - range.first);
                continue;
            }
            // One round of polling may bring no complete frame for this worker, or frames of
            // others. The loop then looks at the same `next` again.
            if (!waitForRecords(op, owner, error))
                return false;
        }
        return finish(error);
    }

  private:
    // frames() has to give the same list as WorkerOrders::frames in the worker, because receive
    // refuses a frame that is not the next one in this list.
    struct Share {
        int first = 0, end = 0, step = 1, chunk = 1;
        std::vector<int> frames() const {
            std::vector<int> out;
            for (int b = first; b < end; b += step)
                for (int k = b; k < std::min(end, b + chunk); ++k)
                    out.push_back(k);
            return out;
        }
    };

    // Frames a worker gets in a row (1: interleaved).
    static int chunkSize() {
        // The text must be a whole number from 1 to 100000. Unset, empty, "4x" and 0 all give 1.
        const char *c = std::getenv("VLM_RENDER_CHUNK");
        char *end = nullptr;
        const long v = c ? std::strtol(c, &end, 10) : 0;
        if (c && *c && *end == 0 && v >= 1 && v <= 100000)
            return static_cast<int>(v);
        return 1;
    }

    // Counts from 1, as the messages show it; uses as an index subtract 1.
    int index(const Worker &w) const { return static_cast<int>(&w - workers_.data()) + 1; }

    std::string workerName(const Worker &w) const {
        return "worker " + std::to_string(index(w)) + " of " + std::to_string(used_);
    }

    // The worker's orders. Provisional orders (the parent's settings) let
    // it set up while the first worker does; confirmOrders then sends the
    // settings of the first's set-up, and only from then is it watched.
    bool sendOrders(Worker &w, const Operator &op, bool settingsBack, bool provisional,
                    std::string *error) {
        // share_ has the same order as workers_, so a worker's number finds its share.
        const Share &share = share_[static_cast<size_t>(index(w) - 1)];
        OrdersHeader h{};
        h.magic = kOrdersMagic;
        h.seed = seed_;
        h.positions = positions_;
        h.first = share.first;
        h.end = share.end;
        h.step = share.step;
        h.chunk = share.chunk;
        h.flags = (settingsBack ? 1u : 0u) | (provisional ? 2u : 0u);
        h.settingsSize = static_cast<uint32_t>(op.settingsSize());
        // A write blocks when the settings are larger than the free room in the pipe, until the
        // worker reads them.
        const bool sent = writeAll(w.orders, &h, sizeof h) &&
                          writeAll(w.orders, op.settings(), op.settingsSize());
        // Saved at once, since the closes and writes in markOrdered may change errno before the
        // message is made.
        const int saved = errno;
        // The pipe stays open here for the confirmation. Provisional orders that could not be sent
        // fall through instead, so that the failure is reported below.
        if (provisional && sent) {
            w.provisional = true;
            return true;
        }
        return markOrdered(w, settingsBack, sent, saved, error);
    }

    bool confirmOrders(Worker &w, const Operator &op, std::string *error) {
        OrdersHeader h{};
        // The different magic lets the worker tell a confirmation from orders. Its share was sent
        // before and does not change.
        h.magic = kConfirmMagic;
        h.settingsSize = static_cast<uint32_t>(op.settingsSize());
        const bool sent = writeAll(w.orders, &h, sizeof h) &&
                          writeAll(w.orders, op.settings(), op.settingsSize());
        w.provisional = false;
        return markOrdered(w, false, sent, errno, error);
    }

    // After the last of a worker's orders: its input ends, it is watched
    // and its messages are passed on.
    bool markOrdered(Worker &w, bool settingsBack, bool sent, int saved, std::string *error) {
        closeFd(&w.orders);
        w.ordered = true;
        w.wantSettings = settingsBack;
        // The silence is counted from here, so the time a worker spent on its provisional set-up
        // is not held against it.
        w.lastSeen = Clock::now();
        w.watched = true;
        if (!w.heldText.empty()) {
            passOn(w.heldText);
            w.heldText.clear();
        }
        if (!sent) {
            // The write's own error says little when the worker has ended. Waiting for it gives
            // its status, which goes into the message unless it is 0.
            reap(w);
            *error = "cannot hand the settings to " + workerName(w) + ": " +
                     (w.reaped && w.status != 0 ? "it " + describeEnd(w.status)
                                                : std::string(std::strerror(saved)));
            return false;
        }
        return true;
    }

    static void passOn(const std::string &text) { (void)!write(2, text.data(), text.size()); }

    // Reads a worker's messages: passed on once it has its orders.
    void readText(Worker &w) {
        // Reads until the pipe is empty or closed. Text that comes before the final orders is
        // collected in `heldText`, which markOrdered passes on.
        char buf[4096];
        for (;;) {
            const ssize_t n = read(w.err, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0) {
                closeFd(&w.err);
                return;
            }
            if (n < 0)
                return;
            if (w.ordered)
                passOn(std::string(buf, static_cast<size_t>(n)));
            else
                w.heldText.append(buf, static_cast<size_t>(n));
        }
    }

    // The frames the worker has started since the last read.
    void readBeats(Worker &w) {
        // The worker writes one 4-byte number at a time, which a pipe takes whole, and the buffer
        // holds a multiple of 4, so a number is not split between reads. Just the last one counts:
        // 12 bytes read make frames[2] the current frame.
        int32_t frames[1024];
        for (;;) {
            const ssize_t n = read(w.beat, frames, sizeof frames);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                closeFd(&w.beat);
            if (n <= 0)
                return;
            if (n >= 4)
                w.current = frames[n / 4 - 1];
            w.lastSeen = Clock::now();
        }
    }

    // What a worker was doing, for a message: " while rendering frame ...".
    std::string doing(const Worker &w) const {
        // A worker that still owes its settings is setting up, and so is one that has neither
        // announced nor delivered a frame.
        if (w.wantSettings || (w.current < 0 && w.received == 0))
            return " while setting up"; // no frame started yet
        if (w.received >= w.frames.size())
            return " after its frames";
        // The worker renders on while an earlier frame is being sent, so the announced frame may
        // lie ahead of the expected one. With frames 0, 3, 6, one received and 6 announced, the
        // message names frame 6 and not 3.
        return " while rendering " + framePlace(std::max(w.current, w.frames[w.received]));
    }

    // The messages an ended worker left, up to their end.
    void drainText(Worker &w) {
        // Normally readText closes the pipe at its end and the loop stops. The limit of 2 seconds
        // is for a writing end that some other process still holds open.
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (w.err >= 0 && Clock::now() < until) {
            pollfd p{w.err, POLLIN, 0};
            if (poll(&p, 1, 100) > 0)
                readText(w);
        }
    }

    // A worker we are waiting for: it has orders and work left, and
    // nothing held back stops it.
    bool waitedFor(const Worker &w, const Worker &owner) const {
        if (!w.ordered || w.ended)
            return false;
        const bool workLeft = w.wantSettings || w.received < w.frames.size();
        // A worker with `hold_` frames waiting is not read and may block on its full pipe, so its
        // silence is the parent's doing and must not count. The owner of the next frame is
        // excepted, because run cannot go on without it.
        return workLeft && (w.ready.size() < hold_ || &w == &owner);
    }

    // Makes one round: collects the pipes, polls them, reads what came and looks for stalls. True
    // means that nothing failed, not that a frame arrived.
    bool waitForRecords(Operator &op, Worker &owner, std::string *error) {
        std::vector<pollfd> fds;
        std::vector<Worker *> polled;
        std::vector<int> kind; // 0 records, 1 messages, 2 frames started
        const Clock::time_point now = Clock::now();
        Clock::time_point deadline = Clock::time_point::max();
        for (auto &w : workers_) {
            // Messages are read from workers without final orders too, so that a talkative set-up
            // does not block on a full pipe.
            if (w.err >= 0) {
                fds.push_back({w.err, POLLIN, 0});
                polled.push_back(&w);
                kind.push_back(1);
            }
            if (w.beat >= 0 && w.ordered) {
                fds.push_back({w.beat, POLLIN, 0});
                polled.push_back(&w);
                kind.push_back(2);
            }
            const bool waited = waitedFor(w, owner);
            if (waited) {
                if (!w.watched)
                    w.lastSeen = now; // held back by us until now
                const auto due = w.lastSeen + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(stall_));
                deadline = std::min(deadline, due);
            }
            w.watched = waited;
            // A worker with all its frames delivered is no longer waited for but still polled, so
            // that the end of its pipe is noticed.
            if (!w.ended && w.ordered && (waited || w.ready.size() < hold_)) {
                fds.push_back({w.fd, POLLIN, 0});
                polled.push_back(&w);
                kind.push_back(0);
            }
        }
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            // The cast drops parts of a millisecond, so 1 is added; otherwise 0.4 ms left would
            // give a timeout of 0 and the loop would spin. Longer waits are cut to 60 s, after
            // which run simply starts another round.
            timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
        }
        const int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) {
            *error = std::string("waiting for the workers: ") + std::strerror(errno);
            return false;
        }
        // After an interrupted poll n is -1 and `revents` means nothing, so the events are looked
        // at just when n is positive.
        for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
            // Any event leads to a read, including a hang-up or an error, which the read then
            // shows as an end or a failure.
            if (!fds[i].revents)
                continue;
            Worker &w = *polled[i];
            if (kind[i] == 1) {
                readText(w);
                continue;
            }
            if (kind[i] == 2) {
                readBeats(w);
                continue;
            }
            w.lastSeen = Clock::now();
            if (!receive(op, w, error))
                return false;
        }
        // Comes after the reading, so that a worker whose data arrived in this round is not ended
        // for a silence that is over.
        return checkStalls(owner, error);
    }

    // Ends the first worker waited for that has been silent past the bound.
    bool checkStalls(const Worker &owner, std::string *error) {
        const Clock::time_point now = Clock::now();
        for (auto &w : workers_) {
            // `watched` was set in this round before poll. waitedFor is asked again because the
            // records just read may have completed the worker's work or filled its share of held
            // frames.
            if (!w.watched || !waitedFor(w, owner))
                continue;
            const double silent = std::chrono::duration<double>(now - w.lastSeen).count();
            if (silent < stall_)
                continue;
            // The kill comes first because reap waits without a limit, and a worker that hangs
            // would not end by itself.
            kill(w.pid, SIGKILL);
            reap(w);
            *error = workerName(w) + " (process " + std::to_string(w.pid) +
                     ") made no progress for " + secondsText(silent) + doing(w) +
                     " and was ended (VLM_WORKER_TIMEOUT sets the bound, " + secondsText(stall_) +
                     " here)";
            return false;
        }
        return true;
    }

    // Blocks until the process has ended, and does nothing for one already waited for, so the
    // callers need not check.
    void reap(Worker &w) {
        if (w.pid > 0 && !w.reaped) {
            while (waitpid(w.pid, &w.status, 0) < 0 && errno == EINTR) {
            }
            w.reaped = true;
        }
    }

    // The settings of the first worker's set-up: into the operator, and
    // the orders of the others with them.
    bool takeSettings(Operator &op, Worker &w, std::string *error) {
        // receive has compared the payload with settingsSize, so the copy fits. The operator in
        // the parent now holds what confirmOrders sends to the others.
        std::memcpy(op.settings(), w.pixels.data(), op.settingsSize());
        w.wantSettings = false;
        for (int i = 1; i < used_; ++i)
            if (!confirmOrders(workers_[static_cast<size_t>(i)], op, error))
                return false;
        return true;
    }

    // Reads what the worker has sent; false when it failed.
    bool receive(Operator &op, Worker &w, std::string *error) {
        // Does one read per call and keeps its place in `headerHave` and `pixelsHave`. A record is
        // acted on when its header and payload are complete; a partial one returns true and waits
        // for the next event.
        ssize_t n;
        if (w.headerHave < sizeof w.header) {
            n = read(w.fd, reinterpret_cast<char *>(&w.header) + w.headerHave,
                     sizeof w.header - w.headerHave);
        } else {
            n = read(w.fd, w.pixels.data() + w.pixelsHave, w.pixels.size() - w.pixelsHave);
        }
        if (n < 0 && errno == EINTR)
            return true;
        if (n <= 0) {
            w.ended = true;
            // The end is a good one just when the settings are in, all frames came and no header
            // was begun. Otherwise the worker is waited for and its last messages are passed on
            // before the error is made, so that they appear ahead of it.
            if (!w.wantSettings && w.received == w.frames.size() && w.headerHave == 0)
                return true;
            reap(w);
            drainText(w);
            if (w.beat >= 0)
                readBeats(w);
            *error = workerName(w) + " " + describeEnd(w.status) + doing(w);
            return false;
        }
        if (w.headerHave < sizeof w.header) {
            w.headerHave += static_cast<size_t>(n);
            if (w.headerHave < sizeof w.header)
                return true;
            const FrameHeader &h = w.header;
            size_t expected = 0;
            bool fits = false;
            if (w.wantSettings) {
                // While the first worker owes its settings no other record is accepted, so they
                // have to come before its first frame.
                expected = op.settingsSize();
                fits = h.magic == kSettingsMagic && h.payload == expected;
            } else {
                expected = payloadSize(h.width, h.height, h.format);
                // Checks kind, number, format and size together. The number must be the next in
                // the worker's list, which lets `ready` be a plain queue.
                fits = h.magic == kFrameMagic && w.received < w.frames.size() &&
                       h.frame == w.frames[w.received] && expected != 0 && h.payload == expected;
            }
            if (!fits) {
                *error = workerName(w) + " sent a damaged record";
                return false;
            }
            w.pixels.assign(expected, 0);
            w.pixelsHave = 0;
            // A header with a payload waits for it. Settings of 0 bytes have none, and their
            // record is complete here; frames of size 0 were refused above.
            if (expected > 0)
                return true;
        } else {
            w.pixelsHave += static_cast<size_t>(n);
            if (w.pixelsHave < w.pixels.size())
                return true;
        }
        // Reset before the record is used, so that the next read starts with a header again.
        w.headerHave = 0;
        w.pixelsHave = 0;
        if (w.wantSettings) {
            const bool ok = takeSettings(op, w, error);
            w.pixels.clear();
            return ok;
        }
        ImagePtr im = unpackPixels(w.header, w.pixels);
        w.pixels.clear();
        if (!im) {
            *error = "out of memory for " + framePlace(w.header.frame);
            return false;
        }
        w.ready.push_back(std::move(im));
        ++w.received;
        return true;
    }

    // Every worker ends once its frames are sent: its pipe closes within
    // the bound, or it is ended.
    bool finish(std::string *error) {
        for (auto &w : workers_) {
            // A dismissed worker has no result to check; the destructor ends it if it still runs.
            if (w.dismissed)
                continue;
            // Each worker in turn gets the whole bound, counted from when its turn comes.
            const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(stall_));
            char byte;
            while (!w.ended && Clock::now() < until) {
                pollfd p{w.fd, POLLIN, 0};
                if (poll(&p, 1, 100) > 0) {
                    // No more bytes are due, so one byte is enough to tell an end of file from a
                    // surplus record.
                    const ssize_t n = read(w.fd, &byte, 1);
                    if (n == 0 || (n < 0 && errno != EINTR))
                        w.ended = true;
                    else if (n > 0) {
                        *error = workerName(w) + " sent more than its frames";
                        return false;
                    }
                }
            }
            closeFd(&w.fd);
            if (!w.ended) {
                kill(w.pid, SIGKILL);
                reap(w);
                *error = workerName(w) + " (process " + std::to_string(w.pid) +
                         ") did not end after its frames and was ended";
                return false;
            }
            reap(w);
            drainText(w);
            // Delivering every frame is not enough: a worker that then crashes or exits with
            // another status fails the run.
            if (!WIFEXITED(w.status) || WEXITSTATUS(w.status) != 0) {
                *error = workerName(w) + " " + describeEnd(w.status) + " after its frames";
                return false;
            }
        }
        return true;
    }

    std::vector<Worker> workers_;
    std::vector<Share> share_;
    // `first_` and `chunk_` keep the values the shares were made with, for finding a frame's
    // owner. `used_` counts the workers with orders and can be smaller than size().
    int first_ = 0, chunk_ = 1, used_ = 0, positions_ = 0;
    uint32_t seed_ = 0;
    size_t hold_ = 2;
    double stall_ = 60;
    struct sigaction oldSigpipe_ {};
    bool sigpipeSaved_ = false;
};

std::shared_ptr<WorkerPool> startWorkerPool(const std::vector<std::string> &args, int jobs,
                                            int threads, bool mayFork,
                                            const std::function<void()> &afterFirst,
                                            pid_t *forkedFrom, std::string *error) {
    auto pool = std::make_shared<WorkerPool>();
    // Null has two meanings, told apart by *forkedFrom: 0 is a failure with `error` set, any other
    // value says that this process is now a forked worker. Either way the pool goes out of scope
    // here, which after a failure ends the workers already started.
    if (!pool->start(args, jobs, threads, mayFork, afterFirst, forkedFrom, error) ||
        *forkedFrom != 0)
        return nullptr;
    return pool;
}

bool runWorkerPool(WorkerPool &pool, Operator &op, uint32_t seed, int positions, FrameRange range,
                   int frameWidth, int frameHeight, const FrameSink &sink,
                   const ProgressFn &progress, std::string *error) {
    // Counts 4 bytes a pixel, the larger of the two formats, so for YUV420 the held frames take
    // less than reckoned.
    const size_t frameBytes =
        static_cast<size_t>(frameWidth) * static_cast<size_t>(frameHeight) * 4;
    return pool.run(op, seed, positions, range, frameBytes,
                    workerStallSeconds(frameWidth, frameHeight), sink, progress, error);
}

double workerStallSeconds(int frameWidth, int frameHeight) {
    // The setting must be a finite number above 0 with nothing after it; "0", "inf" and "30s" fall
    // back to the size-based bound.
    if (const char *text = std::getenv("VLM_WORKER_TIMEOUT"); text && *text) {
        char *end = nullptr;
        const double v = std::strtod(text, &end);
        if (*end == 0 && std::isfinite(v) && v > 0)
            return v;
    }
    const double megapixels = static_cast<double>(frameWidth) * frameHeight / 1e6;
    // Larger frames get more time: 720 x 576 gives 30 + 60 * 0.41472, about 55 s, and 1920 x 1080
    // about 154 s.
    return 30.0 + 60.0 * megapixels;
}

// ---------------------------------------------------------------- in a worker

std::vector<int> WorkerOrders::frames() const {
    // Ends because readWorkerOrders has refused a step below 1. The min cuts the last chunk at the
    // end of the range.
    std::vector<int> out;
    for (int b = first; b < end; b += step)
        for (int k = b; k < std::min(end, b + chunk); ++k)
            out.push_back(k);
    return out;
}

bool readWorkerOrders(Operator &op, WorkerOrders *orders, bool *dismissed, std::string *error) {
    // Stop with the parent, whatever ends it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    *dismissed = false;
    OrdersHeader h{};
    size_t got = 0;
    if (!readAll(0, &h, sizeof h, &got)) {
        // No byte at all means that the pipe was closed without orders. Even one byte makes it
        // orders broken off, which is an error.
        if (got == 0) {
            *dismissed = true; // let go before any orders: nothing to do
            return true;
        }
        *error = "worker: its orders end after " + std::to_string(got) + " bytes";
        return false;
    }
    // A step of 0 would keep WorkerOrders::frames from ending, so the numbers are checked before
    // they are stored.
    if (h.magic != kOrdersMagic || h.step < 1 || h.chunk < 1 || h.first < 0 || h.end < h.first) {
        *error = "worker: damaged orders";
        return false;
    }
    // The settings are read straight into the operator's own block, so the size must match before
    // the first byte is taken.
    if (h.settingsSize != op.settingsSize()) {
        *error = "worker: " + std::to_string(h.settingsSize) + " bytes of settings for " +
                 op.name() + ", which keeps " + std::to_string(op.settingsSize());
        return false;
    }
    if (!readAll(0, op.settings(), op.settingsSize(), &got)) {
        *error = "worker: the settings end after " + std::to_string(got) + " bytes";
        return false;
    }
    orders->seed = h.seed;
    orders->positions = h.positions;
    orders->first = h.first;
    orders->end = h.end;
    orders->step = h.step;
    orders->chunk = h.chunk;
    orders->sendSettings = (h.flags & 1u) != 0;
    orders->provisional = (h.flags & 2u) != 0;
    return true;
}

// Reads the second message that follows provisional orders. The settings go into a separate block
// and leave the operator as it is, so the caller can compare the two.
bool readWorkerSettings(const Operator &op, std::vector<uint8_t> *settings, std::string *error) {
    OrdersHeader h{};
    size_t got = 0;
    if (!readAll(0, &h, sizeof h, &got)) {
        *error = "worker: the first set-up's settings end after " + std::to_string(got) + " bytes";
        return false;
    }
    if (h.magic != kConfirmMagic || h.settingsSize != op.settingsSize()) {
        *error = "worker: damaged settings after its orders";
        return false;
    }
    settings->assign(op.settingsSize(), 0);
    if (!readAll(0, settings->data(), settings->size(), &got)) {
        *error = "worker: the first set-up's settings end after " + std::to_string(got) + " bytes";
        return false;
    }
    return true;
}

bool reportWorkerSetup(const Operator &op, const WorkerOrders &orders, std::string *error) {
    // Only the worker asked for its settings reports them. It has to do so before its first frame,
    // because the parent reads its first record as settings.
    if (!orders.sendSettings)
        return true;
    FrameHeader h{};
    h.magic = kSettingsMagic;
    h.payload = static_cast<uint32_t>(op.settingsSize());
    if (!writeAll(kWorkerFrameFd, &h, sizeof h) ||
        !writeAll(kWorkerFrameFd, op.settings(), op.settingsSize())) {
        *error = "worker: the parent stopped reading";
        return false;
    }
    return true;
}

bool renderWorkerFrames(Session &s, Operator &op, const WorkerOrders &orders, int positions,
                        std::string *error) {
    // Both processes count the positions for themselves; a difference means that they do not
    // describe the same run, so nothing is rendered.
    if (orders.positions != positions) {
        *error = "worker: the parent's run has " + std::to_string(orders.positions) +
                 " positions, this one " + std::to_string(positions);
        return false;
    }
    // The frame goes down the pipe on the hand-off's thread while the next
    // one renders.
    FrameHandOff handOff([](int frame, const OpImage &im, std::string *why) {
        if (sendFrame(kWorkerFrameFd, frame, im))
            return true;
        *why = "worker: the parent stopped reading";
        return false;
    });
    const std::vector<int> frames = orders.frames();
    for (size_t i = 0; i < frames.size(); ++i) {
        const int k = frames[i];
        // Announced before rendering, so that a crash or a hang is placed at this frame. The fixed
        // width keeps it at the 4 bytes readBeats counts in, and a failed write is ignored because
        // the frame itself does not depend on it.
        const int32_t started = k;
        (void)!write(kWorkerBeatFd, &started, sizeof started);
        // The next frame of this worker is passed along, -1 after the last. With interleaved
        // shares it is not k + 1 but, for 3 workers and a chunk of 1, k + 3.
        ImagePtr frame =
            renderFrame(s, op, k, positions, i + 1 < frames.size() ? frames[i + 1] : -1, error);
        if (!frame) {
            // What finish reports goes into a string of its own, so that `error` keeps the reason
            // the rendering failed.
            std::string ignored;
            handOff.finish(&ignored);
            return false;
        }
        if (!handOff.push(k, std::move(frame), error))
            return false;
    }
    // Has to come before the close below, since the hand-off's thread writes to that descriptor.
    if (!handOff.finish(error))
        return false;
    // The parent's finish waits for this end of file to know that no more records come.
    close(kWorkerFrameFd);
    return true;
}

} // namespace vlmrender
