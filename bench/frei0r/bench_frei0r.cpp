// The frei0r plug-ins' costs, in seconds a frame.
// - Frei0rInstances: two vlm_text instances of 320 x 180, 20 frames each,
//   rendered one after the other (0) or in turn, a switch every frame (1).
// - MeltAgainstVlmrender: VLMGlobe over the same 720 x 576 25p clip (a
//   testsrc2 Y4M), 25 frames, written as Y4M: by melt through vlm_globe
//   (0) and by vlmrender render -j 1 (1), each command from start to end,
//   with LP_NUM_THREADS=4 for both.
#include <frei0r.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Loads a frei0r plug-in by hand to time two of its instances, and times two whole programs over
// one clip. The first benchmark reaches the plug-in through the function pointers in Text, which
// may be called only after load() has returned true. The second takes its clip and profile from
// workDir(), runs a shell command and reports the wall time itself. Both turn their time into
// s_per_frame with an inverted rate counter, so the frame count given there has to match the
// frames each iteration renders.
struct Text {
    void *lib = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t *, uint32_t *) = nullptr;

    bool load() {
        lib = dlopen(FREI0R_DIR "/vlm_text.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        auto init = reinterpret_cast<int (*)()>(dlsym(lib, "f0r_init"));
        construct = reinterpret_cast<decltype(construct)>(dlsym(lib, "f0r_construct"));
        destruct = reinterpret_cast<decltype(destruct)>(dlsym(lib, "f0r_destruct"));
        setParam = reinterpret_cast<decltype(setParam)>(dlsym(lib, "f0r_set_param_value"));
        update = reinterpret_cast<decltype(update)>(dlsym(lib, "f0r_update"));
        // init() stands last so that the && chain reaches it only when each symbol was found; a
        // missing one is null and ends the chain first. A result other than 1 counts as a failed
        // load.
        return init && construct && destruct && setParam && update && init() == 1;
    }
};

constexpr unsigned kW = 320, kH = 180;
constexpr int kFrames = 20;

void BM_Frei0rInstances(benchmark::State &state) {
    const bool inTurn = state.range(0) != 0;
    Text text;
    if (!text.load()) {
        state.SkipWithError("vlm_text.so cannot be loaded");
        return;
    }
    std::vector<uint32_t> in(kW * kH, 0xFF804020u), out(kW * kH);
    for (auto _ : state) {
        // The pair is built and destroyed inside the timed loop, so s_per_frame also carries the
        // cost of two constructions spread over 40 frames.
        f0r_instance_t inst[2] = {text.construct(kW, kH), text.construct(kW, kH)};
        if (!inst[0] || !inst[1]) {
            state.SkipWithError("no instance");
            break;
        }
        for (f0r_instance_t i : inst) {
            double length = kFrames;
            text.setParam(i, &length, 1);
        }
        // Progress runs from 0/19 = 0 to 19/19 = 1, so the last frame lands exactly on the end;
        // dividing by kFrames would stop at 0.95. Without the cast to double, integer division
        // would give 0 for every frame but the last.
        auto frame = [&](int k, int f) {
            double progress = f / double(kFrames - 1);
            text.setParam(inst[k], &progress, 0);
            text.update(inst[k], 0.0, in.data(), out.data());
        };
        // Both orders render the same 40 frames, so a difference between the two rows comes from
        // the order alone.
        if (inTurn) {
            for (int f = 0; f < kFrames; ++f)
                for (int k = 0; k < 2; ++k)
                    frame(k, f);
        } else {
            for (int k = 0; k < 2; ++k)
                for (int f = 0; f < kFrames; ++f)
                    frame(k, f);
        }
        text.destruct(inst[0]);
        text.destruct(inst[1]);
    }
    // The rate is 40 frames times the iterations over the total time, and kInvert turns it into
    // seconds a frame: 2 s an iteration gives 0.05.
    state.counters["s_per_frame"] = benchmark::Counter(
        2 * kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Frei0rInstances)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A folder with the clip and melt's profile, made once.
const std::string &workDir() {
    // The static runs the lambda on the first call only. A failure is kept as an empty string, so
    // later calls report it again without another try. The process id keeps programs running side
    // by side out of each other's folder.
    static const std::string dir = [] {
        const std::string d = std::filesystem::temp_directory_path().string() + "/bench_frei0r_" +
                              std::to_string(getpid());
        std::filesystem::create_directories(d);
        // The stream is a temporary, closed and flushed at the end of this statement, before melt
        // can read the profile. Square pixels at 720 x 576 give the 5:4 display aspect.
        std::ofstream(d + "/p576") << "description=720x576 25p\nframe_rate_num=25\n"
                                      "frame_rate_den=1\nwidth=720\nheight=576\nprogressive=1\n"
                                      "sample_aspect_num=1\nsample_aspect_den=1\n"
                                      "display_aspect_num=5\ndisplay_aspect_den=4\n"
                                      "colorspace=601\n";
        // One second at 25 frames a second makes the 25 frames that both commands and the counter
        // below count on.
        const std::string make = std::string("'") + FFMPEG +
                                 "' -loglevel error -y -f lavfi -i "
                                 "testsrc2=size=720x576:rate=25:duration=1 -pix_fmt yuv420p '" +
                                 d + "/in.y4m'";
        if (std::system(make.c_str()) != 0)
            return std::string();
        return d;
    }();
    return dir;
}

void BM_MeltAgainstVlmrender(benchmark::State &state) {
    const bool melt = state.range(0) == 0;
    // This comes before workDir(), which would otherwise run a command with no ffmpeg name in it.
    if (std::string(MELT).empty() || std::string(FFMPEG).empty()) {
        state.SkipWithError("melt or ffmpeg is not installed");
        return;
    }
    const std::string &dir = workDir();
    if (dir.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const std::string env = "LP_NUM_THREADS=4 KVOPS=" VLM_KVOPS_DIR " FREI0R_PATH=" FREI0R_DIR " ";
    // Melt counts positions from 0, so out=24 is the 25th frame and progress reaches 1 there, the
    // same span as --length 25f in the other command. real_time=-1 keeps melt from dropping frames
    // to hold the clip's speed.
    const std::string command =
        melt ? env + "'" MELT "' -silent -profile '" + dir + "/p576' '" + dir +
                   "/in.y4m' out=24 -filter frei0r.vlm_globe length=25 progress='0=0;24=1' "
                   "-consumer 'avformat:" +
                   dir + "/melt.y4m' f=yuv4mpegpipe pix_fmt=yuv420p real_time=-1 >/dev/null 2>&1"
             : env + VLMRENDER " render VLMGlobe -i '" + dir +
                   "/in.y4m' --format 720x576@25p --length 25f -j 1 -y -o '" + dir +
                   "/vlmrender.y4m' >/dev/null 2>&1";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const auto end = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    // Has to stay equal to the clip's length: a 5 s command gives 0.2 s a frame.
    state.counters["s_per_frame"] = benchmark::Counter(
        25, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MeltAgainstVlmrender)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
