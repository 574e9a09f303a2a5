#include "parallel.h"

#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

extern char **environ;

using vlmhost::ImagePtr;
using vlmhost::Operator;
using vlmhost::Session;

namespace vlmrender {

namespace {

// The pipe a worker sends its frames on.
const int kWorkerFrameFd = 3;
// Finished frames held in all: at most this many bytes, 2 to 8 a worker
// (more than 2 lets the others go on while one worker is slow; measured at
// pal with 8 workers, 8 were about 12 % faster than 2).
const size_t kHeldBytes = size_t(256) << 20;
size_t framesPerWorker(size_t frameBytes, int jobs) {
    const size_t fit = kHeldBytes / std::max<size_t>(1, frameBytes * static_cast<size_t>(jobs));
    return std::clamp<size_t>(fit, 2, 8);
}
const uint32_t kFrameMagic = 0x464D4C56; // "VLMF"

bool parseInt(const std::string &text, long *value) {
    if (text.empty())
        return false;
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, *value);
    return ec == std::errc() && p == end;
}

std::vector<std::string> split(const std::string &text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? at : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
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

// ---------------------------------------------------------------- worker share

// The frames of a worker: blocks of `chunk` frames from `first`, one block
// in every `step` frames, up to `end`.
struct Share {
    int first = 0, end = 0, step = 1, chunk = 1;
    long parent = 0;
    std::vector<int> frames() const {
        std::vector<int> out;
        for (int b = first; b < end; b += step)
            for (int k = b; k < std::min(end, b + chunk); ++k)
                out.push_back(k);
        return out;
    }
};

bool parseShare(const std::string &text, Share *s) {
    const auto parts = split(text, ':');
    long v[5];
    if (parts.size() != 5)
        return false;
    for (int i = 0; i < 5; ++i)
        if (!parseInt(parts[i], &v[i]) || v[i] < 0 || v[i] > INT_MAX)
            return false;
    if (v[2] < 1 || v[3] < 1)
        return false;
    *s = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
          static_cast<int>(v[3]), v[4]};
    return true;
}

// ---------------------------------------------------------------- frame records

struct FrameHeader {
    uint32_t magic;
    int32_t frame;
    uint16_t width, height, format, aspect;
    uint16_t fieldInfo[4];
    int32_t xOffset, yOffset;
    uint32_t payload;
};
static_assert(sizeof(FrameHeader) == 36);

size_t payloadSize(int width, int height, int format) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    if (format == OPIMAGE_YUVA)
        return w * h * 4;
    if (format == OPIMAGE_YUV420)
        return w * h + 2 * (w / 2) * (h / 2);
    return 0;
}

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
        const size_t c = (w / 2) * (im.height / 2);
        std::memcpy(p, im.planes[1], c);
        std::memcpy(p + c, im.planes[2], c);
    }
    return out;
}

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

std::string framePlace(int frame) {
    return "frame " + std::to_string(frame) + " (positions " + std::to_string(2 * frame) + " and " +
           std::to_string(2 * frame + 1) + ")";
}

// ---------------------------------------------------------------- workers

std::string selfPath() {
    char buf[4096];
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
        fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        close(raw[i]);
    }
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0)
            close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
        return false;
    }
    return true;
}

// The render command's arguments without the ones that only the parent
// acts on (output of the settings, jobs, range).
std::vector<std::string> workerArgs(const std::vector<std::string> &args) {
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

struct Worker {
    pid_t pid = -1;
    int fd = -1; // frames from the worker
    std::vector<int> frames;
    size_t received = 0;
    // The record being read.
    FrameHeader header{};
    size_t headerHave = 0;
    std::vector<uint8_t> pixels;
    size_t pixelsHave = 0;
    std::deque<ImagePtr> ready; // frames received and not yet written, in order
    bool ended = false;
    int status = 0;
    bool reaped = false;
};

std::string describeEnd(int status) {
    if (WIFSIGNALED(status))
        return std::string("was stopped by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

class WorkerPool {
  public:
    ~WorkerPool() {
        for (auto &w : workers_) {
            if (w.fd >= 0)
                close(w.fd);
            if (w.pid > 0 && !w.reaped) {
                kill(w.pid, SIGKILL);
                waitpid(w.pid, &w.status, 0);
            }
        }
        if (sigpipeSaved_)
            sigaction(SIGPIPE, &oldSigpipe_, nullptr);
    }

    bool start(const ScaleOptions &o, const Operator &op, FrameRange range, int jobs, int chunk,
               size_t frameBytes, std::string *error) {
        hold_ = framesPerWorker(frameBytes, jobs);
        // A worker that is gone shows as a failed write, not a signal.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &oldSigpipe_);
        sigpipeSaved_ = true;

        const std::string exe = selfPath();
        if (exe.empty()) {
            *error = "cannot find this program to start its workers";
            return false;
        }
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            env.emplace_back(*e);
        if (!std::getenv("LP_NUM_THREADS"))
            env.push_back("LP_NUM_THREADS=" + std::to_string(threadsPerWorker(jobs)));
        std::vector<char *> envp;
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        first_ = range.first;
        chunk_ = chunk;
        workers_ = std::vector<Worker>(static_cast<size_t>(jobs));
        for (int i = 0; i < jobs; ++i) {
            Worker &w = workers_[static_cast<size_t>(i)];
            Share share{range.first + i * chunk, range.end, jobs * chunk, chunk,
                        static_cast<long>(getpid())};
            w.frames = share.frames();
            std::vector<std::string> args = {exe, "render"};
            for (const auto &a : workerArgs(o.args))
                args.push_back(a);
            args.push_back("--worker");
            args.push_back(std::to_string(share.first) + ":" + std::to_string(share.end) + ":" +
                           std::to_string(share.step) + ":" + std::to_string(share.chunk) + ":" +
                           std::to_string(share.parent));
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);

            int in[2], out[2];
            if (!makePipe(in)) {
                *error = std::string("cannot start a worker: ") + std::strerror(errno);
                return false;
            }
            if (!makePipe(out)) {
                *error = std::string("cannot start a worker: ") + std::strerror(errno);
                close(in[0]);
                close(in[1]);
                return false;
            }
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
            posix_spawn_file_actions_adddup2(&actions, out[1], kWorkerFrameFd);
            // The worker gets SIGPIPE back: this process ignores it.
            posix_spawnattr_t attr;
            posix_spawnattr_init(&attr);
            sigset_t defaults;
            sigemptyset(&defaults);
            sigaddset(&defaults, SIGPIPE);
            posix_spawnattr_setsigdefault(&attr, &defaults);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
            const int rc =
                posix_spawn(&w.pid, exe.c_str(), &actions, &attr, argv.data(), envp.data());
            posix_spawnattr_destroy(&attr);
            posix_spawn_file_actions_destroy(&actions);
            close(in[0]);
            close(out[1]);
            if (rc != 0) {
                w.pid = -1;
                close(in[1]);
                close(out[0]);
                *error = "cannot start a worker (" + exe + "): " + std::strerror(rc);
                return false;
            }
            w.fd = out[0];
            // The settings as the parent's setup left them.
            const bool sent = writeAll(in[1], op.settings(), op.settingsSize());
            close(in[1]);
            if (!sent) {
                *error = "cannot hand the settings to worker " + std::to_string(i + 1) + ": " +
                         std::strerror(errno);
                return false;
            }
        }
        return true;
    }

    // Receives the frames and hands them to the sink in order, holding at
    // most hold_ finished frames per worker.
    bool run(FrameRange range, const FrameSink &sink, const ProgressFn &progress,
             std::string *error) {
        int next = range.first;
        const int jobs = static_cast<int>(workers_.size());
        while (next < range.end) {
            Worker &owner = workers_[static_cast<size_t>(((next - first_) / chunk_) % jobs)];
            if (!owner.ready.empty()) {
                ImagePtr frame = std::move(owner.ready.front());
                owner.ready.pop_front();
                if (!sink(next - range.first, *frame, error))
                    return false;
                ++next;
                progress(next - range.first);
                continue;
            }
            std::vector<pollfd> fds;
            std::vector<Worker *> polled;
            for (auto &w : workers_)
                if (!w.ended && (w.ready.size() < hold_ || &w == &owner)) {
                    fds.push_back({w.fd, POLLIN, 0});
                    polled.push_back(&w);
                }
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                *error = std::string("waiting for the workers: ") + std::strerror(errno);
                return false;
            }
            for (size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents && !receive(*polled[i], error))
                    return false;
        }
        return finish(error);
    }

  private:
    int index(const Worker &w) const { return static_cast<int>(&w - workers_.data()) + 1; }

    std::string workerName(const Worker &w) const {
        return "worker " + std::to_string(index(w)) + " of " + std::to_string(workers_.size());
    }

    void reap(Worker &w) {
        if (w.pid > 0 && !w.reaped) {
            while (waitpid(w.pid, &w.status, 0) < 0 && errno == EINTR) {
            }
            w.reaped = true;
        }
    }

    // Reads what the worker has sent; false when it failed.
    bool receive(Worker &w, std::string *error) {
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
            if (w.received == w.frames.size() && w.headerHave == 0)
                return true;
            reap(w);
            const int at = w.received < w.frames.size() ? w.frames[w.received] : -1;
            *error = workerName(w) + " " + describeEnd(w.status) +
                     (at >= 0 ? " while rendering " + framePlace(at) : " after its frames");
            return false;
        }
        if (w.headerHave < sizeof w.header) {
            w.headerHave += static_cast<size_t>(n);
            if (w.headerHave < sizeof w.header)
                return true;
            const FrameHeader &h = w.header;
            const size_t expected = payloadSize(h.width, h.height, h.format);
            if (h.magic != kFrameMagic || w.received >= w.frames.size() ||
                h.frame != w.frames[w.received] || expected == 0 || h.payload != expected) {
                *error = workerName(w) + " sent a damaged frame record";
                return false;
            }
            w.pixels.assign(expected, 0);
            w.pixelsHave = 0;
            return true;
        }
        w.pixelsHave += static_cast<size_t>(n);
        if (w.pixelsHave < w.pixels.size())
            return true;
        ImagePtr im = unpackPixels(w.header, w.pixels);
        if (!im) {
            *error = "out of memory for " + framePlace(w.header.frame);
            return false;
        }
        w.ready.push_back(std::move(im));
        ++w.received;
        w.headerHave = 0;
        w.pixelsHave = 0;
        w.pixels.clear();
        return true;
    }

    bool finish(std::string *error) {
        for (auto &w : workers_) {
            close(w.fd);
            w.fd = -1;
            reap(w);
            if (!WIFEXITED(w.status) || WEXITSTATUS(w.status) != 0) {
                *error = workerName(w) + " " + describeEnd(w.status) + " after its frames";
                return false;
            }
        }
        return true;
    }

    std::vector<Worker> workers_;
    int first_ = 0, chunk_ = 1;
    size_t hold_ = 2;
    struct sigaction oldSigpipe_ {};
    bool sigpipeSaved_ = false;
};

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

// Frames a worker gets in a row (1: interleaved).
int chunkSize() {
    const char *c = std::getenv("VLM_RENDER_CHUNK");
    long v = 0;
    if (c && parseInt(c, &v) && v >= 1 && v <= 100000)
        return static_cast<int>(v);
    return 1;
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
    Share share;
    if (!worker.empty() && !parseShare(worker, &share)) {
        *error = "--worker " + worker + " is not a worker's share";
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

// llvmpipe's threads shared out among the workers, rounded up: a worker's
// read-back, conversion and uploads leave its threads idle part of the time.
int threadsPerWorker(int jobs) {
    const int n = std::max(1, jobs);
    return std::max(1, (machineCores() + n - 1) / n);
}

bool readWorkerSettings(Operator &op, std::string *error) {
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = std::string("worker: cannot read the settings: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    if (bytes.size() != op.settingsSize()) {
        *error = "worker: " + std::to_string(bytes.size()) + " bytes of settings for " + op.name() +
                 ", which keeps " + std::to_string(op.settingsSize());
        return false;
    }
    std::memcpy(op.settings(), bytes.data(), bytes.size());
    return true;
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

ImagePtr renderFrame(Session &s, Operator &op, int k, int positions, std::string *error) {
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
    if (!s.format().interlaced)
        return renderAt(progressivePosition(k, positions));
    // The even position is the field that comes first in time.
    ImagePtr first = renderAt(2 * k);
    ImagePtr second;
    if (first && 2 * k + 1 < positions)
        second = renderAt(2 * k + 1);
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

bool renderFrames(Session &s, Operator &op, const ScaleOptions &o, int positions, FrameRange range,
                  const FrameSink &sink, const ProgressFn &progress, std::string *error) {
    if (isWorker(o)) {
        Share share;
        if (!parseShare(o.worker, &share)) {
            *error = "--worker " + o.worker + " is not a worker's share";
            return false;
        }
        // Stop with the parent, whatever ends it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != static_cast<pid_t>(share.parent)) {
            *error = "worker: its parent has stopped";
            return false;
        }
        for (int k : share.frames()) {
            ImagePtr frame = renderFrame(s, op, k, positions, error);
            if (!frame)
                return false;
            if (!sendFrame(kWorkerFrameFd, k, *frame)) {
                *error = "worker: the parent stopped reading";
                return false;
            }
        }
        close(kWorkerFrameFd);
        return true;
    }
    // Workers are started with the render command's arguments; a caller
    // without them (the demo) renders here.
    const int wanted = o.args.empty() ? 1 : o.jobs > 0 ? o.jobs : autoJobs(range.count());
    const int jobs = std::min(wanted, range.count());
    if (jobs <= 1) {
        for (int k = range.first; k < range.end; ++k) {
            ImagePtr frame = renderFrame(s, op, k, positions, error);
            if (!frame || !sink(k - range.first, *frame, error))
                return false;
            progress(k - range.first + 1);
        }
        return true;
    }
    WorkerPool pool;
    const size_t frameBytes =
        static_cast<size_t>(s.format().width) * static_cast<size_t>(s.format().height) * 4;
    return pool.start(o, op, range, jobs, chunkSize(), frameBytes, error) &&
           pool.run(range, sink, progress, error);
}

} // namespace vlmrender
