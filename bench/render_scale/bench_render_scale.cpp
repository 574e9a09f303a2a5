// Throughput of vlmrender render -j N: VLMTiles1 at pal, 50 frames (100
// fields), the whole command from start to the renamed file, in fields per
// second. Arguments: jobs, llvmpipe threads per worker (0: vlmrender's
// choice, the cores shared out; -1: llvmpipe's own default, one per core),
// and the split (0: interleaved, one frame at a time; 1: contiguous chunks).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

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
    if (threads > 0)
        env += "LP_NUM_THREADS=" + std::to_string(threads) + " ";
    else if (threads < 0)
        env += "LP_NUM_THREADS=" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " ";
    else
        env = "env -u LP_NUM_THREADS " + env;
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

} // namespace

BENCHMARK_MAIN();
