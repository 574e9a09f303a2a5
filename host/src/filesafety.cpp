// Durable renames and inputs that do not hang on FIFOs.
#include "vlmhost/filesafety.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace vlmhost {

namespace {

// Opens the path itself, so it works for files and folders alike, and returns true only when
// nothing is left to flush. `*what` gets just the system's reason; the callers put the sentence
// around it.
bool syncPath(const std::string &path, int flags, std::string *what) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        *what = std::strerror(errno);
        return false;
    }
    // A pipe or a device has nothing to flush.
    struct stat st {};
    const bool plain = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    // EINVAL counts as success because it is how a file system says that this object cannot be
    // synced, which is no write error.
    const bool ok = !plain || fsync(fd) == 0 || errno == EINVAL;
    if (!ok)
        *what = std::strerror(errno);
    close(fd);
    return ok;
}

} // namespace

// State shared between the writer's thread and one background thread. `lock` guards `wanted`,
// `stopping` and `error`; `fd` is set before the thread exists and closed only after it has been
// joined.
struct GrowingFileFlush::Impl {
    int fd = -1; // a copy of the writer's; -1 for what has nothing to flush
    std::mutex lock;
    std::condition_variable wake;
    bool wanted = false, stopping = false;
    int error = 0;
    std::thread thread;

    void run() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            // The flags are tested under the lock, so a request made while a flush was running is
            // seen here at once. Several requests during one flush collapse into a single further
            // flush.
            wake.wait(held, [this] { return wanted || stopping; });
            if (stopping)
                return; // the flush before the rename takes the rest
            wanted = false;
            // The lock is released for the slow disk call; otherwise `more()` would stall the
            // writer for as long as the flush takes.
            held.unlock();
            const int rc = fdatasync(fd);
            // Saved before the lock is taken again, since later calls may change errno. Only the
            // first failure is kept.
            const int why = errno;
            held.lock();
            if (rc != 0 && error == 0)
                error = why;
        }
    }
};

// The descriptor is duplicated so that the writer may close its own at any time. For anything but
// a regular file, or when the copy fails, `fd` stays -1 and `more()` does nothing.
GrowingFileFlush::GrowingFileFlush(int fd) : impl_(new (std::nothrow) Impl) {
    struct stat st {};
    if (impl_ && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        impl_->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

GrowingFileFlush::~GrowingFileFlush() {
    if (!impl_)
        return;
    finish();
    if (impl_->fd >= 0)
        close(impl_->fd);
}

// Asks for a flush of what has been written so far and returns without waiting for it. The thread
// is started by the first request, so a file that never asks costs none.
void GrowingFileFlush::more() {
    if (!impl_ || impl_->fd < 0)
        return;
    std::lock_guard<std::mutex> held(impl_->lock);
    if (impl_->stopping)
        return;
    impl_->wanted = true;
    if (!impl_->thread.joinable()) {
        try {
            impl_->thread = std::thread([this] { impl_->run(); });
        } catch (const std::exception &) {
            impl_->wanted = false; // no thread: the flush before the rename does it all
            return;
        }
    }
    impl_->wake.notify_one();
}

// Stops the thread, waits for a flush in progress and returns the first errno seen, or 0. A
// repeated call finds no thread to join and returns the same value, which lets the destructor call
// it again.
int GrowingFileFlush::finish() {
    if (!impl_)
        return 0;
    {
        std::lock_guard<std::mutex> held(impl_->lock);
        impl_->stopping = true;
    }
    impl_->wake.notify_one();
    if (impl_->thread.joinable())
        impl_->thread.join();
    std::lock_guard<std::mutex> held(impl_->lock);
    return impl_->error;
}

// Purely textual: "out/a.mp4" gives "out", "/a.mp4" gives "/", and "a.mp4" gives ".", so the
// result can always be opened as a folder.
std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool syncFolder(const std::string &folder, std::string *error) {
    std::string what;
    if (!syncPath(folder, O_RDONLY | O_DIRECTORY, &what)) {
        if (error)
            *error = "cannot flush the folder " + folder + " to the disk: " + what;
        return false;
    }
    return true;
}

// The order matters: the data must reach the disk before the new name points to it, or a crash
// could leave `to` with incomplete contents. The folder is flushed last because the rename is a
// change to the folder. When only that last step fails, the result is false although the file
// already bears its new name.
bool renameIntoPlaceDurably(const std::string &from, const std::string &to, std::string *error) {
    std::string what;
    if (!syncPath(from, O_RDONLY, &what)) {
        if (error)
            *error = "cannot write " + to + ": " + what;
        return false;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        if (error)
            *error = "cannot write " + to + ": " + std::strerror(errno);
        return false;
    }
    return syncFolder(folderOf(to), error);
}

int fifoWaitMilliseconds() {
    const char *text = std::getenv("VLM_FIFO_WAIT_MS");
    if (!text || !*text)
        return 10000;
    char *end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    // The whole text must be a number from 0 to 86400000: "2500" gives 2500, while "2500ms", "-1"
    // and values too large for a long give the default of 10000.
    return *end == 0 && ms >= 0 && ms <= 86400000 ? static_cast<int>(ms) : 10000;
}

namespace {

// Waits until `fd` (a FIFO opened without blocking) has data or its end;
// false with *why when no writer came in time.
bool waitForWriter(int fd, const std::string &path, std::string *why) {
    const int limit = fifoWaitMilliseconds();
    pollfd p{fd, POLLIN, 0};
    // A first look without waiting, so that the message appears only when there is something to
    // wait for.
    if (poll(&p, 1, 0) > 0)
        return true;
    std::fprintf(stderr, "%s: a FIFO; waiting up to %d s for a program to write into it\n",
                 path.c_str(), (limit + 999) / 1000);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    for (;;) {
        // The remaining time is worked out afresh in each round, so a signal that interrupts
        // poll() does not extend the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR) {
            *why = std::string("cannot wait for the FIFO (") + std::strerror(errno) + ")";
            return false;
        }
    }
    *why = "a FIFO that no program wrote into within " + std::to_string((limit + 999) / 1000) +
           " s (VLM_FIFO_WAIT_MS sets the wait)";
    return false;
}

// Opens without blocking; -1 with *why.
int openQuietly(const std::string &path, bool regularOnly, std::string *why, bool *fifo) {
    // Without O_NONBLOCK, open() itself would hang on a FIFO until a writer came, with no time
    // limit.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *why = std::string("cannot be opened (") + std::strerror(errno) + ")";
        close(fd);
        return -1;
    }
    *fifo = S_ISFIFO(st.st_mode);
    // A folder opens for reading without an error, so it has to be refused here.
    if (S_ISDIR(st.st_mode) || (regularOnly && !S_ISREG(st.st_mode))) {
        *why = S_ISDIR(st.st_mode) ? "is a folder, not a file"
               : *fifo             ? "is a FIFO, not a file (this input is read more than once)"
                                   : "is not a file";
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// On success the caller owns the FILE and closes it; on failure the result is null, `*why` holds a
// phrase to follow the file's name, and the descriptor is closed.
FILE *openInputFile(const std::string &path, bool regularOnly, std::string *why) {
    bool fifo = false;
    const int fd = openQuietly(path, regularOnly, why, &fifo);
    if (fd < 0)
        return nullptr;
    if (fifo && !waitForWriter(fd, path, why)) {
        close(fd);
        return nullptr;
    }
    // Back to blocking reads once a writer is there: otherwise a read that overtakes the writer
    // would fail with EAGAIN instead of waiting for more.
    const int flags = fcntl(fd, F_GETFL);
    FILE *f =
        flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        *why = std::string("cannot be opened (") + std::strerror(errno) + ")";
        close(fd);
    }
    return f;
}

// Reads to the end, FIFOs included, since their size is not known beforehand. `*text` is replaced
// only after a complete read.
bool readInputText(const std::string &path, std::string *text, std::string *why) {
    FILE *f = openInputFile(path, false, why);
    if (!f)
        return false;
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    const bool ok = !std::ferror(f);
    if (!ok)
        *why = std::string("cannot be read (") + std::strerror(errno) + ")";
    std::fclose(f);
    if (ok)
        *text = std::move(s);
    return ok;
}

} // namespace vlmhost
