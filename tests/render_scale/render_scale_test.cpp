// vlmrender at scale as a user runs it: worker processes (-j), ranges of
// positions joined with concat, the farm recipe through GNU parallel on this
// machine, and an installed vlmrender run from another folder.
#include <gtest/gtest.h>

#include "../common/shellrun.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kVlmrender = VLMRENDER;

using RunResult = vlmtest::ShellResult;
const auto run = vlmtest::runShell;
const auto readFile = vlmtest::readWholeFile;

// A fresh folder for one test, removed when the test ends.
class TempDir : public vlmtest::TestFolder {
  public:
    explicit TempDir(const std::string &name) : TestFolder("vlm_render_scale_", name) {}
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Frames of a Y4M file of 4:2:0 pictures; -1 when it is not one.
int y4mFrames(const std::string &data) {
    const size_t eol = data.find('\n');
    if (data.rfind("YUV4MPEG2 ", 0) != 0 || eol == std::string::npos)
        return -1;
    long w = 0, h = 0;
    std::istringstream header(data.substr(10, eol - 10));
    std::string token;
    while (header >> token) {
        if (token[0] == 'W')
            w = std::stol(token.substr(1));
        if (token[0] == 'H')
            h = std::stol(token.substr(1));
    }
    const size_t frame = 6 + static_cast<size_t>(w * h + 2 * (w / 2) * (h / 2));
    const size_t body = data.size() - eol - 1;
    return body % frame == 0 ? static_cast<int>(body / frame) : -1;
}

// Luma of the first pixel of every frame of a Y4M file.
std::vector<int> firstLumas(const std::string &data) {
    std::vector<int> out;
    const int frames = y4mFrames(data);
    if (frames <= 0)
        return out;
    const size_t eol = data.find('\n');
    const size_t frame = (data.size() - eol - 1) / static_cast<size_t>(frames);
    for (int k = 0; k < frames; ++k)
        out.push_back(static_cast<unsigned char>(data[eol + 1 + k * frame + 6]));
    return out;
}

std::string env(const std::string &kvops) {
    return "KVOPS=" + kvops + " ";
}

// ---------------------------------------------------------------- same bytes whatever -j is

struct Recipe {
    const char *name;
    const char *effect;
    const char *format;
    int frames;
    std::vector<std::string> ranges; // --positions of the parts that join to the whole
    const char *inputs = "-i pattern:bars -i pattern:framenumber";
    const char *settings = "";
};

std::ostream &operator<<(std::ostream &o, const Recipe &r) {
    return o << r.name;
}

class SameBytes : public ::testing::TestWithParam<Recipe> {
  protected:
    void SetUp() override {
        const std::string so = std::string(REAL_KVOPS) + "/" + GetParam().effect + ".so";
        if (!fs::exists(so))
            GTEST_SKIP() << GetParam().effect << " is not in the operator directory (" << so
                         << ") yet";
    }
    std::string render(const std::string &extra, const std::string &out) const {
        const Recipe &r = GetParam();
        return env(REAL_KVOPS) + kVlmrender + " render " + r.effect + " " + r.inputs +
               " --format " + r.format + " --length " + std::to_string(r.frames) + " " +
               r.settings + " " + extra + " -o " + out;
    }
};

// Frames of the effect (--length counts frames; --positions fields, two a frame).
int framesOf(const Recipe &r) {
    return r.frames;
}

TEST_P(SameBytes, WorkersWriteTheSameVideoAsOneProcess) {
    TempDir dir(std::string("jobs_") + GetParam().name);
    // The parent's setup draws any random table; -j 3 saves it and -j 1
    // renders from it.
    const RunResult three =
        run(render("-j 3 --save-settings " + (dir / "s.json"), dir / "three.y4m"));
    ASSERT_EQ(three.status, 0) << three.output;
    const RunResult one = run(render("-j 1 --settings " + (dir / "s.json"), dir / "one.y4m"));
    ASSERT_EQ(one.status, 0) << one.output;
    const std::string a = readFile(dir / "one.y4m"), b = readFile(dir / "three.y4m");
    EXPECT_EQ(y4mFrames(a), framesOf(GetParam()));
    EXPECT_TRUE(a == b) << "the -j 3 video differs from the -j 1 video";
    // An even count of workers splits the frames another way.
    const RunResult four = run(render("-j 4 --settings " + (dir / "s.json"), dir / "four.y4m"));
    ASSERT_EQ(four.status, 0) << four.output;
    EXPECT_TRUE(readFile(dir / "four.y4m") == a) << "the -j 4 video differs from the -j 1 video";
}

TEST_P(SameBytes, JoinedRangesEqualTheWholeRender) {
    TempDir dir(std::string("ranges_") + GetParam().name);
    ASSERT_EQ(run(render("-j 1 --save-settings " + (dir / "s.json"), dir / "whole.y4m")).status, 0);
    std::string parts;
    const auto &ranges = GetParam().ranges;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const std::string part = dir / ("part" + std::to_string(i) + ".y4m");
        // Ranges render with workers too.
        const RunResult r =
            run(render("-j 2 --positions " + ranges[i] + " --settings " + (dir / "s.json"), part));
        ASSERT_EQ(r.status, 0) << ranges[i] << ": " << r.output;
        parts += " " + part;
    }
    const RunResult joined = run(kVlmrender + " concat" + parts + " -o " + (dir / "joined.y4m"));
    ASSERT_EQ(joined.status, 0) << joined.output;
    const std::string whole = readFile(dir / "whole.y4m");
    EXPECT_EQ(y4mFrames(whole), framesOf(GetParam()));
    EXPECT_TRUE(readFile(dir / "joined.y4m") == whole) << "the joined parts differ from the whole";
}

INSTANTIATE_TEST_SUITE_P(
    Effects, SameBytes,
    ::testing::Values(Recipe{"Tiles1Pal", "VLMTiles1", "pal", 10, {"0:6", "6:14", "14:20"}},
                      // Progressive, an odd count of frames: the frames sample the
                      // 22 positions from 0 to 21, one step of three among steps of two.
                      Recipe{"Tiles1Progressive", "VLMTiles1", "720p50", 11, {"0:4", "4:"}},
                      Recipe{"Tiles2Pal", "VLMTiles2", "pal", 10, {":8", "8:20"}},
                      // High definition (BT.709) with shadows: the bars and the
                      // globe's close-up, a picture of another size than the map,
                      // are converted one after another in each process.
                      Recipe{"GlobeShadowsHd",
                             "VLMGlobe",
                             "720p25",
                             12,
                             {"0:10", "10:"},
                             "-i pattern:bars",
                             "--set lightMode=shadows"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- workers and faults

std::string faultRender(const TempDir &dir, const std::string &extra) {
    return env(FAULT_KVOPS) + kVlmrender +
           " render FaultTransition -i pattern:bars -i pattern:framenumber --length 12 -o " +
           (dir / "out.y4m") + " " + extra;
}

TEST(Workers, EveryWorkerRendersWithTheSettingsOfTheParentsSetup) {
    // Setup draws a token from its process id; frames from any worker with
    // a token of their own would show it.
    TempDir dir("token");
    const RunResult r = run(faultRender(dir, "-j 4 --save-settings " + (dir / "s.json")));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<int> lumas = firstLumas(readFile(dir / "out.y4m"));
    ASSERT_EQ(lumas.size(), 12u);
    const std::string saved = readFile(dir / "s.json");
    for (int y : lumas)
        EXPECT_EQ(y, lumas[0]);
    EXPECT_NE(saved.find("\"token\": " + std::to_string(lumas[0])), std::string::npos) << saved;
}

// Process ids that pgrep lists for `args`.
std::vector<pid_t> pgrep(const std::string &args) {
    const RunResult r = run("pgrep " + args);
    std::vector<pid_t> pids;
    std::istringstream lines(r.output);
    long pid = 0;
    while (lines >> pid)
        pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// The processes that name `out` in their command line: the render and any
// worker it left ("[.]" keeps the pattern from matching the shell that
// runs pgrep).
std::vector<pid_t> processesNaming(const std::string &out) {
    const size_t dot = out.rfind('.');
    return pgrep("-f -- '" + out.substr(0, dot) + "[.]" + out.substr(dot + 1) + "'");
}

// The workers of the render `pid`: its child processes.
std::vector<pid_t> workersOf(pid_t pid) {
    return pgrep("-P " + std::to_string(pid));
}

struct Fault {
    const char *name;
    std::string extra;
    const char *message; // in the error output
};

TEST(Workers, AFailingOrCrashingWorkerFailsTheRenderAndLeavesNoFile) {
    const std::vector<Fault> faults = {
        {"fails", "-j 3 --set failAt=14", "position 13"},
        {"crashes", "-j 3 --set crashAt=14", "positions 12 and 13"},
        {"crashes", "-j 3 --set crashAt=14", "signal"},
        {"fails in one process", "-j 1 --set failAt=14", "position 13"},
        // The workers after the first set up with the settings as they
        // are, and again with the token the first one's setup drew: that
        // setup fails.
        {"fails to set up again", "-j 3 --set failSetupWithToken=1", "could not set up"},
        {"fails to set up again", "-j 3 --set failSetupWithToken=1",
         " of 3 exited with status 1 while setting up"},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        TempDir dir("fault");
        const RunResult r = run(faultRender(dir, f.extra));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(f.message), std::string::npos) << r.output;
        EXPECT_TRUE(dir.names().empty()) << "left behind: " << dir.names()[0];
        // No worker is left running.
        EXPECT_EQ(processesNaming(dir / "out.y4m"), std::vector<pid_t>{});
    }
}

// Waits up to `seconds` for a condition.
template <typename F> bool within(double seconds, F condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        usleep(20000);
    }
    return true;
}

TEST(Workers, StoppingTheRenderStopsEveryWorkerAndLeavesNoFile) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir("stop");
        const std::string out = dir / "out.y4m";
        std::vector<std::string> args = {"/usr/bin/env",
                                         "KVOPS=" FAULT_KVOPS,
                                         kVlmrender,
                                         "render",
                                         "FaultTransition",
                                         "-i",
                                         "pattern:bars",
                                         "-i",
                                         "pattern:framenumber",
                                         "--length",
                                         "10000",
                                         "-j",
                                         "3",
                                         "-o",
                                         out};
        const pid_t pid = vlmtest::startProcess(args);
        ASSERT_GT(pid, 0);
        const bool started = within(30, [&] { return workersOf(pid).size() == 3; });
        kill(pid, sig); // the render alone, not its workers
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(started) << "the workers did not start";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(within(10, [&] { return processesNaming(out).empty(); }))
            << "workers are left running";
        EXPECT_TRUE(dir.names().empty()) << "left behind: " << dir.names()[0];
    }
}

TEST(Workers, AStoppedWorkerIsEndedWithinTheBoundAndTheRenderFailsNamingIt) {
    TempDir dir("stalled");
    const std::string out = dir / "out.y4m", messages = dir / "messages.txt";
    const double bound = 1.5;
    std::vector<std::string> args = {"/bin/sh", "-c",
                                     "exec env KVOPS=" FAULT_KVOPS " VLM_WORKER_TIMEOUT=1.5 " +
                                         kVlmrender +
                                         " render FaultTransition -i pattern:bars -i "
                                         "pattern:framenumber --length 10000 -j 3 -o " +
                                         out + " 2>" + messages};
    const pid_t pid = vlmtest::startProcess(args);
    ASSERT_GT(pid, 0);
    std::vector<pid_t> workers;
    // Rendering: every worker has started its frames (the output is there).
    const bool started = within(30, [&] {
        workers = workersOf(pid);
        return workers.size() == 3 && !dir.names().empty();
    });
    if (!started) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "the workers did not start";
    }
    const pid_t stopped = workers[1];
    kill(stopped, SIGSTOP);
    const auto at = std::chrono::steady_clock::now();
    int status = 0;
    const bool ended = within(bound + 20, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        kill(stopped, SIGKILL);
    }
    ASSERT_TRUE(ended) << "the render went on with a stopped worker";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_GE(took, bound - 0.1);
    EXPECT_LT(took, bound + 10);
    const std::string text = readFile(messages);
    EXPECT_NE(text.find("(process " + std::to_string(stopped) + ") made no progress"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("VLM_WORKER_TIMEOUT"), std::string::npos) << text;
    // The stopped worker and the others are gone, and so is the output.
    EXPECT_TRUE(within(10, [&] { return processesNaming(out).empty(); })) << "workers are left";
    EXPECT_EQ(dir.names(), std::vector<std::string>{"messages.txt"});
}

TEST(Workers, AJobCountThatDoesNotFitInMemoryIsRefusedWithTheFigures) {
    // 256 workers at 3840 x 2160 need far more memory than a machine has.
    TempDir dir("memory");
    const RunResult r = run(env(FAULT_KVOPS) + kVlmrender +
                            " render FaultTransition -i pattern:bars -i pattern:framenumber "
                            "--format 2160p25 --length 300 -j 256 -o " +
                            (dir / "out.y4m"));
    EXPECT_EQ(r.status, 2) << r.output;
    for (const char *part : {"-j 256: 256 workers at 3840 x 2160 need about", "MB each",
                             "of memory is available; use -j "})
        EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
    EXPECT_TRUE(dir.names().empty());
}

TEST(Workers, BadRangesAndJobCountsAreRefusedByName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--positions 3:10", "must be even"},
        {"--positions 0:9", "must be even"},
        {"--positions 10:4", "at least one"},
        {"--positions 0:99", "positions 0 to 24"},
        {"--positions 4", "give A:B"},
        {"--positions a:b", "whole numbers"},
        {"-j 0", "-j 0"},
        {"-j many", "-j many"},
    };
    for (const auto &[extra, message] : cases) {
        SCOPED_TRACE(extra);
        TempDir dir("bad");
        const RunResult r = run(faultRender(dir, extra));
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
        EXPECT_TRUE(dir.names().empty());
    }
}

// ---------------------------------------------------------------- concat

TEST(Concat, PartsThatDoNotFitTogetherAreRefusedAndNothingIsWritten) {
    TempDir dir("concat");
    const std::string render = env(FAULT_KVOPS) + kVlmrender +
                               " render FaultTransition -i pattern:bars -i pattern:bars --length 2";
    ASSERT_EQ(run(render + " -o " + (dir / "pal.y4m")).status, 0);
    ASSERT_EQ(run(render + " --format 720p50 -o " + (dir / "hd.y4m")).status, 0);
    const std::string pal = readFile(dir / "pal.y4m");
    std::ofstream(dir / "cut.y4m", std::ios::binary) << pal.substr(0, pal.size() - 100);
    std::ofstream(dir / "text.y4m") << "not a video\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"pal.y4m hd.y4m", "does not match"},
        {"pal.y4m cut.y4m", "frame 2 is cut short"},
        {"text.y4m", "not a Y4M video"},
        {"pal.y4m missing.y4m", "cannot read"},
    };
    for (const auto &[parts, message] : cases) {
        SCOPED_TRACE(parts);
        std::string args;
        std::istringstream in(parts);
        for (std::string p; in >> p;)
            args += " " + (dir / p);
        const RunResult r = run(kVlmrender + " concat" + args + " -o " + (dir / "whole.y4m"));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "whole.y4m"));
    }
    EXPECT_EQ(dir.names().size(), 4u); // only the parts: no temporary file is left
    const RunResult twice = run(kVlmrender + " concat " + (dir / "pal.y4m") + " " +
                                (dir / "pal.y4m") + " -o " + (dir / "twice.y4m"));
    ASSERT_EQ(twice.status, 0) << twice.output;
    EXPECT_EQ(y4mFrames(readFile(dir / "twice.y4m")), 4);
}

// Ranges rendered to video files join without coding them again: the
// joined file decodes to the parts' frames one after the other (H.264 in
// MP4 and MOV), and lossless FFV1 parts in MKV to the whole render's
// frames; the container holds what the parts were rendered with.
TEST(Concat, VideoFilePartsJoinByCopyingTheirPictures) {
    TempDir dir("concat_video");
    const std::string render = env(REAL_KVOPS) + kVlmrender +
                               " render VLMTiles1 -i pattern:bars -i pattern:framenumber"
                               " --length 6 -y";
    // Every frame decoded as 8-bit 4:2:0, one after the other.
    auto decoded = [&](const std::string &file) {
        const std::string raw = file + ".raw";
        const RunResult r =
            run("ffmpeg -v error -y -i " + file + " -f rawvideo -pix_fmt yuv420p " + raw);
        EXPECT_EQ(r.status, 0) << r.output;
        return readFile(raw);
    };
    const size_t frame = 720 * 576 * 3 / 2;
    for (const char *ext : {"mp4", "mov", "mkv"}) {
        SCOPED_TRACE(ext);
        const std::string a = dir / (std::string("a.") + ext), b = dir / (std::string("b.") + ext),
                          whole = dir / (std::string("whole.") + ext),
                          joined = dir / (std::string("joined.") + ext);
        ASSERT_EQ(run(render + " --positions 0:4 -o " + a).status, 0);
        ASSERT_EQ(run(render + " --positions 4:12 -o " + b).status, 0);
        const RunResult r = run(kVlmrender + " concat " + a + " " + b + " -o " + joined);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("6 frames from 2 parts"), std::string::npos) << r.output;
        const std::string pictures = decoded(joined);
        EXPECT_EQ(pictures.size(), 6 * frame);
        EXPECT_TRUE(pictures == decoded(a) + decoded(b)) << "the joined frames are not the parts'";
        if (std::string(ext) == "mkv") {
            ASSERT_EQ(run(render + " -o " + whole).status, 0);
            EXPECT_TRUE(pictures == decoded(whole)) << "the joined parts differ from the whole";
        }
    }
    // Parts that do not fit together, and a container that cannot hold
    // the parts' codec: named, and nothing is written.
    ASSERT_EQ(run(render + " --positions 4:12 --crf 30 -o " + (dir / "coarse.mp4")).status, 0);
    ASSERT_EQ(run(render + " --positions 4:12 --format 720p50 -o " + (dir / "hd.mp4")).status, 0);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.mp4 b.mkv -o x.mkv",
         "b.mkv does not match " + (dir / "a.mp4") + ": codec ffv1 against h264"},
        {"a.mp4 hd.mp4 -o x.mp4", "size 1280x720 against 720x576"},
        {"a.mp4 coarse.mp4 -o x.mp4", "codec set-up"},
        {"a.mkv b.mkv -o x.mp4", "a .mp4 file cannot hold ffv1"},
        {"a.mp4 b.mp4 -o joined.mp4 -n", "already exists"},
        {"a.y4m b.mp4 -o x.mp4", "Y4M parts join into a .y4m output"},
    };
    for (const auto &[args, message] : cases) {
        SCOPED_TRACE(args);
        std::string line;
        std::istringstream in(args);
        for (std::string w; in >> w;)
            line += " " + (w[0] == '-' ? w : dir / w);
        const RunResult r = run(kVlmrender + " concat" + line);
        EXPECT_NE(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "x.mp4") || fs::exists(dir / "x.mkv"));
    }
}

// ---------------------------------------------------------------- the farm recipe

TEST(Farm, GnuParallelRendersTheRangesThatConcatJoins) {
    const std::string parallel = GNU_PARALLEL;
    if (parallel.empty() || parallel.find("NOTFOUND") != std::string::npos)
        GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
    // VLMTiles2 draws a table at setup: the recipe draws it once for all.
    std::string effect = "VLMTiles2";
    if (!fs::exists(std::string(REAL_KVOPS) + "/VLMTiles2.so"))
        effect = "VLMTiles1";
    if (!fs::exists(std::string(REAL_KVOPS) + "/" + effect + ".so"))
        GTEST_SKIP() << "no tile effect in the operator directory yet";
    TempDir dir("farm");
    std::ofstream(dir / "machines.txt") << ":\n"; // every job on this machine
    // The README's recipe.
    const std::string render = env(REAL_KVOPS) + kVlmrender + " render " + effect +
                               " -i pattern:bars -i pattern:framenumber --length 12";
    const RunResult farm = run(
        "cd " + dir.path() + " && " + render +
        " --positions 0:2 -o probe.y4m --save-settings settings.json && " + parallel +
        " --will-cite --sshloginfile machines.txt --basefile settings.json"
        " --return 'part{#}.y4m' --cleanup '" +
        render + " --settings settings.json --positions {} -o part{#}.y4m' ::: 0:8 8:16 16:24 && " +
        kVlmrender + " concat part1.y4m part2.y4m part3.y4m -o farm.y4m");
    ASSERT_EQ(farm.status, 0) << farm.output;
    ASSERT_EQ(run(render + " --settings " + (dir / "settings.json") + " -o " + (dir / "whole.y4m"))
                  .status,
              0);
    const std::string whole = readFile(dir / "whole.y4m");
    EXPECT_EQ(y4mFrames(whole), 12);
    EXPECT_TRUE(readFile(dir / "farm.y4m") == whole);
}

// ---------------------------------------------------------------- make install

TEST(Install, TheInstalledVlmrenderRendersFromAnyFolder) {
    if (!fs::exists(std::string(REAL_KVOPS) + "/VLMTiles1.so"))
        GTEST_SKIP() << "VLMTiles1 is not in the operator directory yet";
    TempDir dir("install");
    // Staged as a package build would (DESTDIR), under a prefix of its own.
    const RunResult installed = run("DESTDIR=" + (dir / "stage") + " " + CMAKE_COMMAND +
                                    " --install " + VLM_BUILD_DIR + " --prefix /opt/vlm3d");
    ASSERT_EQ(installed.status, 0) << installed.output;
    const std::string prefix = dir / "stage/opt/vlm3d";
    const std::string bin = prefix + "/bin/vlmrender";
    for (const std::string &file :
         {bin, prefix + "/lib/libvlmhost.so", prefix + "/lib/vlm3d/kvops/VLMTiles1.so",
          prefix + "/lib/vlm3d/kvops/transition/ks3dlib.so"})
        EXPECT_TRUE(fs::exists(file)) << file;
    // The libraries are found next to the installed program, not in the
    // build tree.
    for (const std::string &file : {bin, prefix + "/lib/vlm3d/kvops/VLMTiles1.so",
                                    prefix + "/lib/vlm3d/kvops/transition/ks3dlib.so"}) {
        const RunResult elf = run("readelf -d " + file);
        EXPECT_NE(elf.output.find("$ORIGIN"), std::string::npos) << file << elf.output;
        EXPECT_EQ(elf.output.find(VLM_BUILD_DIR), std::string::npos) << file << elf.output;
    }
    fs::create_directories(dir / "elsewhere");
    const std::string recipe = " render VLMTiles1 -i pattern:bars -i pattern:framenumber"
                               " --length 4 -j 2 -o ";
    const RunResult r =
        run("cd " + (dir / "elsewhere") + " && env -u KVOPS -u KVHOME -u LD_LIBRARY_PATH " + bin +
            recipe + "out.y4m");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(run(env(REAL_KVOPS) + kVlmrender + recipe + (dir / "build.y4m")).status, 0);
    EXPECT_TRUE(readFile(dir / "elsewhere/out.y4m") == readFile(dir / "build.y4m"));
    const RunResult list =
        run("cd " + (dir / "elsewhere") + " && env -u KVOPS -u KVHOME " + bin + " list");
    EXPECT_NE(list.output.find("VLMTiles1        transition"), std::string::npos) << list.output;
    if (fs::exists(std::string(REAL_KVOPS) + "/VLMGlobe.so")) {
        // The globe reads its world maps from the installed data folder.
        const RunResult globe = run("cd " + (dir / "elsewhere") + " && env -u KVOPS -u KVHOME " +
                                    bin + " render VLMGlobe -i pattern:bars --length 2 -o g.y4m");
        EXPECT_EQ(globe.status, 0) << globe.output;
        EXPECT_EQ(y4mFrames(readFile(dir / "elsewhere/g.y4m")), 2);
    }
}

} // namespace
