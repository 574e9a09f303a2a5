// Throughput of vlmrender render -j N: VLMTiles1 at pal, 50 frames (100
// fields), the whole command from start to the renamed file, in fields per
// second. Arguments: jobs, llvmpipe threads per worker (0: vlmrender's
// choice, the cores shared out; -1: llvmpipe's own default, one per core),
// and the split (0: interleaved, one frame at a time; 1: contiguous chunks).
// FirstFrame: the time from the command's start to its first whole frame
// (two fields) on the output, a FIFO read here, at -j 1 and -j auto.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Runs vlmrender as a child process and reports wall times measured here, through manual timing.
// BM_RenderJobs hands a command line to the shell and waits for its end; BM_FirstFrame spawns the
// program without a shell, passing on this environment, and reads its output from a FIFO while it
// runs. Each works in a folder of its own named by the process id, and removes it after the loop,
// also when an iteration failed.
extern char **environ;

namespace {

// Pal is interlaced, two fields a frame, so the commands are given kFields / 2 = 50 frames.
const int kFields = 100;

void BM_RenderJobs(benchmark::State &state) {
    const int jobs = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const bool contiguous = state.range(2) != 0;
    if (!std::filesystem::exists(std::string(VLM_KVOPS_DIR) + "/VLMTiles1.so")) {
        state.SkipWithError("VLMTiles1 is not built");
        return;
    }
    const std::string dir = std::filesystem::temp_directory_path().string() +
                            "/bench_render_scale_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string env = "KVOPS=" VLM_KVOPS_DIR " ";
    // A positive count is passed as it is and a negative one becomes the number of online cores.
    // For 0 the variable is removed, or a value inherited from the caller would take the place of
    // vlmrender's own choice; "env -u" has to come before the assignments, hence the prefix.
    if (threads > 0)
        env += "LP_NUM_THREADS=" + std::to_string(threads) + " ";
    else if (threads < 0)
        env += "LP_NUM_THREADS=" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " ";
    else
        env = "env -u LP_NUM_THREADS " + env;
    // Rounds up, so that the jobs' chunks cover all 50 frames: 4 jobs give (50 + 3) / 4 = 13,
    // where plain division would give 12 and leave 2 frames over. 15 jobs give 64 / 15 = 4.
    if (contiguous)
        env += "VLM_RENDER_CHUNK=" + std::to_string((kFields / 2 + jobs - 1) / jobs) + " ";
    const std::string command = env + VLMRENDER +
                                " render VLMTiles1 -i pattern:bars -i pattern:framenumber"
                                " --format pal --length " +
                                std::to_string(kFields / 2) + "f -j " + std::to_string(jobs) +
                                " -y -o " + dir + "/out.y4m";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const auto end = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError(("vlmrender failed: " + command).c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    // The rate uses the manual times: 2 iterations of 4 s each give 200 / 8 = 25 fields a second.
    state.counters["fields_per_s"] =
        benchmark::Counter(kFields, benchmark::Counter::kIsIterationInvariantRate);
    std::filesystem::remove_all(dir);
}

// jobs x threads per worker x split
BENCHMARK(BM_RenderJobs)
    ->ArgNames({"jobs", "lp_threads", "contiguous"})
    ->ArgsProduct({{1, 2, 4, 8, 15}, {0, 1, -1}, {0}})
    ->Args({4, 0, 1})
    ->Args({15, 0, 1})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// jobs: 0 auto.
void BM_FirstFrame(benchmark::State &state) {
    const int jobs = static_cast<int>(state.range(0));
    if (!std::filesystem::exists(std::string(VLM_KVOPS_DIR) + "/VLMTiles1.so")) {
        state.SkipWithError("VLMTiles1 is not built");
        return;
    }
    const std::string dir = std::filesystem::temp_directory_path().string() +
                            "/bench_first_frame_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string fifo = dir + "/out.y4m";
    // One FIFO serves all iterations; each opens it anew after starting its own writer.
    mkfifo(fifo.c_str(), 0600);
    // posix_spawn does not search PATH, so the first word is a full path. env replaces itself with
    // vlmrender, so the pid waited for below is vlmrender's own.
    std::vector<std::string> args = {"/usr/bin/env",
                                     "-u",
                                     "LP_NUM_THREADS",
                                     "KVOPS=" VLM_KVOPS_DIR,
                                     VLMRENDER,
                                     "render",
                                     "VLMTiles1",
                                     "-i",
                                     "pattern:bars",
                                     "-i",
                                     "pattern:framenumber",
                                     "--format",
                                     "pal",
                                     "--length",
                                     std::to_string(kFields / 2) + "f",
                                     "-j",
                                     jobs > 0 ? std::to_string(jobs) : "auto",
                                     "-nostats",
                                     "-o",
                                     fifo};
    // These pointers lead into the strings of args, which must stay alive and unchanged until the
    // last spawn. The list has to end with a null pointer.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // 6 + 622080 = 622086 bytes.
    const size_t frameBytes = 6 + 720 * 576 * 3 / 2; // "FRAME\n" and 4:2:0 pixels
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start vlmrender");
            break;
        }
        // Opening a FIFO for reading blocks until a writer opens it, so the child has to be
        // started first.
        const int fd = open(fifo.c_str(), O_RDONLY);
        std::string head;
        size_t have = 0, headerEnd = std::string::npos;
        // Stays negative until a whole frame has arrived, which is how the check after the loop
        // tells a run that wrote too little.
        double first = -1;
        for (ssize_t n; fd >= 0 && (n = read(fd, buf.data(), buf.size())) > 0;) {
            // Reading goes on to the end of the output after the time is taken. Closing early
            // would break the writer's pipe, and not reading would block it once the pipe is full;
            // either way it could not finish with status 0.
            if (first >= 0)
                continue;
            // The stream header ends at the first newline and may arrive in pieces, so it is
            // gathered in head. Bytes after it already belong to the first frame: with the newline
            // at index 59 of 4096 bytes, have starts at 4036.
            if (headerEnd == std::string::npos) {
                head.append(buf.data(), static_cast<size_t>(n));
                headerEnd = head.find('\n');
                have = headerEnd == std::string::npos ? 0 : head.size() - headerEnd - 1;
            } else {
                have += static_cast<size_t>(n);
            }
            if (headerEnd != std::string::npos && have >= frameBytes)
                first =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        if (fd >= 0)
            close(fd);
        int status = 0;
        // Reaps the child, so that no earlier writer is still running when the next iteration
        // opens the FIFO.
        waitpid(pid, &status, 0);
        if (first < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("vlmrender failed or wrote no frame");
            break;
        }
        // Only the time to the first frame is reported, though the whole render was waited for.
        state.SetIterationTime(first);
    }
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_FirstFrame)
    ->ArgNames({"jobs"})
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
