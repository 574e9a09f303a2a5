/*
 * Reports a render's progress as key=value blocks to a file or standard stream and as a line
 * redrawn on stderr. After open sets the target, rate and start time, update stores the frame
 * count and writes whichever report is due, each on its own timer. Then finish writes the last
 * block and settles the terminal line, using the count from the last update. Speeds and remaining
 * time come from the average since open.
 */
#include "progress.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace vlmrender {

namespace {

// Reports at most this often (a script's block, the terminal line).
constexpr double kBlockSeconds = 0.5;
constexpr double kLineSeconds = 0.1;

// HH:MM:SS.uuuuuu as ffmpeg's out_time.
std::string clockTime(int64_t us) {
    char text[64];
    // 3661500000 microseconds give s = 3661 and the text 01:01:01.500000.
    const int64_t s = us / 1000000;
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%06" PRId64,
                  s / 3600, (s / 60) % 60, s % 60, us % 1000000);
    return text;
}

std::string shortClock(double seconds) {
    // Rounds to the nearest second, so 4.6 shows as 00:00:05, and negative times show as zero.
    const long s = std::max(0L, static_cast<long>(seconds + 0.5));
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

} // namespace

bool progressToStandardOutput(const std::string &target) {
    return target == "-" || target == "pipe:1" || target == "pipe:";
}

// A render that stops early without calling finish still gets its closing block, and its terminal
// line is blanked.
Progress::~Progress() {
    if (!finished_)
        finish(false, 0);
    if (ownFile_ && file_)
        std::fclose(file_);
}

bool Progress::open(const ProgressOptions &options, int total, int rateNum, int rateDen,
                    const std::string &label, std::string *error) {
    options_ = options;
    total_ = total;
    // Both are held to at least 1 because the time calculations divide by rateNum_.
    rateNum_ = std::max(1, rateNum);
    rateDen_ = std::max(1, rateDen);
    label_ = label;
    // Both timers start now, so the first block comes no sooner than half a second into the
    // render.
    start_ = lastBlock_ = lastLine_ = std::chrono::steady_clock::now();
    const std::string &t = options.target;
    if (t.empty()) {
        file_ = nullptr;
    } else if (progressToStandardOutput(t)) {
        file_ = stdout;
    } else if (t == "pipe:2") {
        file_ = stderr;
    } else {
        // The prefix counts only at the very start: "file:out.txt" opens out.txt, and a plain name
        // is used as it is.
        const std::string path = t.rfind("file:", 0) == 0 ? t.substr(5) : t;
        file_ = std::fopen(path.c_str(), "w");
        if (!file_) {
            *error = "-progress " + t + ": cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        // Only a file opened here is closed later; stdout and stderr stay open for the rest of the
        // program.
        ownFile_ = true;
    }
    return true;
}

double Progress::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::update(int done, int64_t bytes) {
    done_ = done;
    const auto now = std::chrono::steady_clock::now();
    if (file_ && std::chrono::duration<double>(now - lastBlock_).count() >= kBlockSeconds) {
        lastBlock_ = now;
        writeBlock(false, bytes);
    }
    // The last frame is drawn whatever the interval, so the line does not stop short of the total.
    if (options_.stats && (std::chrono::duration<double>(now - lastLine_).count() >= kLineSeconds ||
                           done == total_)) {
        lastLine_ = now;
        writeLine(bytes);
    }
}

void Progress::finish(bool ok, int64_t bytes) {
    // Makes a second call harmless, including the destructor's after a normal finish.
    if (finished_)
        return;
    finished_ = true;
    if (file_) {
        writeBlock(true, bytes);
        if (ownFile_) {
            std::fclose(file_);
            file_ = nullptr;
            ownFile_ = false;
        }
    }
    // A width of 0 means that no line was ever drawn, so there is nothing to complete or blank.
    if (options_.stats && lineWidth_ > 0) {
        if (ok) {
            writeLine(bytes);
            std::fputc('\n', stderr);
        } else {
            std::fprintf(stderr, "\r%*s\r", static_cast<int>(lineWidth_), "");
        }
        std::fflush(stderr);
    }
}

void Progress::writeBlock(bool end, int64_t bytes) {
    const double seconds = elapsed();
    // Time in the output, not time spent: 50 frames at 25/1 give 2000000. Widening to 64 bits
    // first keeps the product from overflowing an int.
    const int64_t us = static_cast<int64_t>(done_) * rateDen_ * 1000000 / rateNum_;
    const double fps = seconds > 0 ? done_ / seconds : 0;
    std::fprintf(file_, "frame=%d\nfps=%.2f\n", done_, fps);
    // 1000000 bytes over 2 s of output give 4000.0kbits/s. Without bytes or output time there is
    // no rate to state.
    if (bytes > 0 && us > 0)
        std::fprintf(file_, "bitrate=%.1fkbits/s\n", bytes * 8.0 / (us / 1e6) / 1000.0);
    else
        std::fprintf(file_, "bitrate=N/A\n");
    std::fprintf(file_, "total_size=%" PRId64 "\n", bytes);
    // out_time_ms carries microseconds too, as it does in ffmpeg's own output.
    std::fprintf(file_, "out_time_us=%" PRId64 "\nout_time_ms=%" PRId64 "\nout_time=%s\n", us, us,
                 clockTime(us).c_str());
    std::fprintf(file_, "dup_frames=0\ndrop_frames=0\n");
    if (seconds > 0 && us > 0)
        std::fprintf(file_, "speed=%.3gx\n", us / 1e6 / seconds);
    else
        std::fprintf(file_, "speed=N/A\n");
    // This key closes each block, and the flush lets a script read the block at once.
    std::fprintf(file_, "progress=%s\n", end ? "end" : "continue");
    std::fflush(file_);
}

void Progress::writeLine(int64_t bytes) {
    const double seconds = elapsed();
    const double fps = seconds > 0 ? done_ / seconds : 0;
    const double out = static_cast<double>(done_) * rateDen_ / rateNum_;
    char text[256];
    int n = std::snprintf(text, sizeof text, "%s: frame=%5d/%d fps=%5.1f size=%6" PRId64 "kB",
                          label_.c_str(), done_, total_, fps, bytes / 1024);
    std::string line(text, static_cast<size_t>(std::max(0, n)));
    // Eleven characters keep hundredths of a second, as in 00:00:02.00.
    line += " time=" + clockTime(static_cast<int64_t>(out * 1e6)).substr(0, 11);
    if (seconds > 0) {
        std::snprintf(text, sizeof text, " speed=%.3gx", out / seconds);
        line += text;
    }
    // 100 frames left at an average of 20 fps show as 00:00:05.
    if (fps > 0 && done_ < total_)
        line += " eta=" + shortClock((total_ - done_) / fps);
    // Shorter lines blank out what is left of the longer one before.
    const size_t width = line.size();
    if (width < lineWidth_)
        line += std::string(lineWidth_ - width, ' ');
    // Keeps the widest line so far, which finish needs to blank the whole of it.
    lineWidth_ = std::max(lineWidth_, width);
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

} // namespace vlmrender
