// Progress of a render: one line on the terminal refreshed in place
// (frames, fps, speed against real time, time left), and for scripts the
// key=value blocks of -progress, the same keys ffmpeg writes.
#ifndef VLMRENDER_PROGRESS_H
#define VLMRENDER_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vlmrender {

struct ProgressOptions {
    bool stats = false; // the line on stderr (-stats; by default when stderr is a terminal)
    std::string target; // -progress: a file, "-" or "pipe:1" (standard output), "pipe:2"
};

// Whether -progress writes to standard output.
bool progressToStandardOutput(const std::string &target);

class Progress {
  public:
    Progress() = default;
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // `total` frames at rateNum/rateDen frames a second; `label` begins the
    // line. False with *error naming the -progress target when it cannot
    // be written.
    bool open(const ProgressOptions &options, int total, int rateNum, int rateDen,
              const std::string &label, std::string *error);
    // `done` frames finished, `bytes` written so far.
    void update(int done, int64_t bytes);
    // The last report: progress=end for scripts, the final line kept on the
    // terminal (ok) or cleared.
    void finish(bool ok, int64_t bytes);

  private:
    void writeBlock(bool end, int64_t bytes);
    void writeLine(int64_t bytes);
    double elapsed() const;

    ProgressOptions options_;
    int total_ = 0, done_ = 0, rateNum_ = 25, rateDen_ = 1;
    std::string label_;
    FILE *file_ = nullptr;
    bool ownFile_ = false, finished_ = false;
    size_t lineWidth_ = 0;
    std::chrono::steady_clock::time_point start_, lastBlock_, lastLine_;
};

} // namespace vlmrender

#endif
