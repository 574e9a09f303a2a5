// vlmrender and the files it must not lose or hang on.
#include <gtest/gtest.h>

#include "../common/shellrun.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using RunResult = vlmtest::ShellResult;
// Runs the renderer as a separate process and judges it by exit status, printed text and the bytes
// it leaves on disk. A test makes a TempDir, builds a shell command from kFault or the program
// paths, runs it and searches the output for the expected message. For outputs, TempDir::files()
// is taken before and after a run, and equal maps mean that nothing was changed, added or left
// behind. The fault effect's token setting changes the picture, while failAt and crashAt make a
// run fail on purpose.
const auto run = vlmtest::runShell;
const auto readFile = vlmtest::readWholeFile;

// The `/` operator gives paths that the tests join directly into command strings.
class TempDir : public vlmtest::TestFolder {
  public:
    explicit TempDir(const std::string &name) : TestFolder("vlm_io_safety_", name) {}
    // Every file in the folder (hidden ones too) with its bytes.
    std::map<std::string, std::string> files() const {
        // A sorted map makes two snapshots comparable with ==, whatever order the folder lists its
        // entries in.
        std::map<std::string, std::string> out;
        // The listing is not recursive: a subfolder appears as one "(folder)" entry, which is
        // enough for a leftover staging folder to make two snapshots differ.
        for (const auto &e : fs::directory_iterator(path()))
            out[e.path().filename().string()] =
                e.is_regular_file() ? readFile(e.path().string()) : "(folder)";
        return out;
    }
};

// Starting with `env` rather than a bare assignment lets another command such as `timeout 60`
// stand in front of this string.
const std::string kFault = std::string("env KVOPS=") + FAULT_KVOPS + " " + VLMRENDER;

// FaultTransition's frames: the first row shows the token as luma.
std::string faultRender(const std::string &out, const std::string &extra) {
    // The extra options come last, after the output path, so a caller can append several settings
    // at once. -y is needed because the tests render over an existing sequence.
    return kFault +
           " render FaultTransition -i pattern:bars -i pattern:framenumber --length 6 "
           "--format pal -y -o " +
           out + " " + extra;
}

// ---------------------------------------------------------------- numbered pictures

TEST(NumberedPictures, AFailedOrStoppedReRenderKeepsTheEarlierSequence) {
    TempDir dir("sequence");
    // Numbering starts at 1, so six frames become f01.png to f06.png.
    const std::string pattern = dir / "f%02d.png";
    RunResult r = run(faultRender(pattern, "--set token=50"));
    ASSERT_EQ(r.status, 0) << r.output;
    const auto before = dir.files();
    ASSERT_EQ(before.size(), 6u);
    ASSERT_TRUE(before.count("f01.png") && before.count("f06.png"));

    // A worker that crashes and a render that fails in one process.
    for (const char *extra :
         {"-j 3 --set token=200 --set crashAt=9", "-j 1 --set token=200 --set failAt=9"}) {
        // These runs use token=200 where the first used 50, so even one replaced frame would
        // change the bytes and show up in the comparison.
        SCOPED_TRACE(extra);
        r = run(faultRender(pattern, extra));
        // A crashed worker must also end as an ordinary failure with status 1, not as a crash of
        // the whole command.
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(dir.files() == before) << "the earlier sequence was changed or a folder left";
    }

    // A signal in the middle of a long render.
    std::vector<std::string> args = {"/usr/bin/env",
                                     std::string("KVOPS=") + FAULT_KVOPS,
                                     VLMRENDER,
                                     "render",
                                     "FaultTransition",
                                     "-i",
                                     "pattern:bars",
                                     "-i",
                                     "pattern:framenumber",
                                     "--length",
                                     "4000",
                                     "--format",
                                     "pal",
                                     "-j",
                                     "1",
                                     "-y",
                                     "-o",
                                     pattern};
    // No shell is named in the arguments, and env replaces itself with the renderer, so this pid
    // is the renderer's own and SIGTERM reaches it directly. The 4000 frames keep it busy long
    // enough to be interrupted.
    const pid_t pid = vlmtest::startProcess(args);
    ASSERT_GT(pid, 0);
    // Until its hidden folder holds frames.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool staged = false;
    while (!staged && std::chrono::steady_clock::now() < until) {
        // A subfolder with something in it shows that rendering is under way but the frames are
        // not yet in their final place, which is the moment the signal has to hit.
        for (const auto &e : fs::directory_iterator(dir / ""))
            if (e.is_directory() && !fs::is_empty(e.path()))
                staged = true;
        if (!staged)
            usleep(20000);
    }
    // The child is stopped and reaped before the assertion on `staged`, so a timeout leaves no
    // process running behind the test.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(staged) << "the render wrote no frames";
    // The process must still die from the signal itself. Cleaning up and then exiting with a
    // normal code would hide the interruption from its parent.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(dir.files() == before) << "the earlier sequence was changed or a folder left";

    // A render that succeeds replaces every frame and leaves nothing else.
    r = run(faultRender(pattern, "--set token=200"));
    ASSERT_EQ(r.status, 0) << r.output;
    const auto after = dir.files();
    ASSERT_EQ(after.size(), 6u);
    // at() throws for an unknown name, so together with the count of six this also proves that the
    // names are the same as before.
    for (const auto &[name, bytes] : after)
        EXPECT_NE(bytes, before.at(name)) << name << " was not replaced";
}

TEST(Outputs, AreRefusedBeforeRendering) {
    // failAt=1: a check made only after rendering would report the failing
    // position instead.
    TempDir dir("early");
    // Two real folders stand where files are expected. They are also the two entries that must
    // remain when each case is over.
    fs::create_directories(dir / "folder.mp4");
    fs::create_directories(dir / "settings");
    struct Case {
        std::string options, message;
    };
    const std::vector<Case> cases = {
        {"-o " + (dir / "folder.mp4"), "output " + (dir / "folder.mp4") + " is a folder"},
        {"-o " + (dir / "missing/out.mkv"), "cannot write " + (dir / "missing/out.mkv") +
                                                ": the folder " + (dir / "missing") +
                                                " does not exist"},
        {"-o " + (dir / "missing/f%03d.png"),
         "the folder " + (dir / "missing") + " does not exist"},
        {"-o " + (dir / "out.y4m") + " --save-settings " + (dir / "settings"),
         "output " + (dir / "settings") + " is a folder"},
        {"-o " + (dir / "out.y4m") + " --sheet " + (dir / "no/sheet.png"),
         "the folder " + (dir / "no") + " does not exist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        const RunResult r = run(kFault +
                                " render FaultTransition -i pattern:bars -i pattern:framenumber "
                                "--length 6 -j 1 --set failAt=1 " +
                                c.options);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("position 0"), std::string::npos) << "found after rendering";
        // In the last two cases the main output out.y4m is itself writable, so the count also
        // shows that it was not created before the other path was refused.
        EXPECT_EQ(dir.files().size(), 2u) << "something was written";
    }
}

// ---------------------------------------------------------------- inputs

TEST(Inputs, AFifoAsAnInputOrAScriptDoesNotHang) {
    TempDir dir("fifo");
    const std::string fifo = dir / "input.y4m";
    // Opening a FIFO for reading normally blocks until a writer appears, and no writer ever comes
    // in this test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A clip is read more than once: a FIFO is refused at once.
    RunResult r = run("timeout 60 " + kFault + " render FaultTransition -i " + fifo +
                      " -i pattern:bars --length 6 -o " + (dir / "out.y4m"));
    // `timeout` exits with 124 when it has to stop the command, so status 1 means the renderer
    // gave up by itself.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(fifo + ": is a FIFO, not a file"), std::string::npos) << r.output;
    // A script read once waits for a writer, told, and gives up in time.
    r = run(std::string("VLM_FIFO_WAIT_MS=300 timeout 60 env KVOPS=") + REAL_KVOPS + " " +
            VLMRENDER + " dialog VLMTiles1 --events " + fifo);
    // The variable stands before `timeout`, which passes it on to the renderer. The 300 ms wait is
    // reported as 1 s in the messages.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("waiting up to 1 s for a program to write into it"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("a FIFO that no program wrote into within 1 s"), std::string::npos)
        << r.output;
    // Parts to join: a Y4M stream may come through a FIFO, but is not
    // waited on for ever; a video file's part must be a file.
    r = run(std::string("VLM_FIFO_WAIT_MS=300 timeout 60 ") + VLMRENDER + " concat " + fifo +
            " -o " + (dir / "whole.y4m"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("cannot read " + fifo + ": a FIFO that no program wrote into"),
              std::string::npos)
        << r.output;
    const std::string videoFifo = dir / "part.mkv";
    ASSERT_EQ(mkfifo(videoFifo.c_str(), 0600), 0);
    r = run(std::string("timeout 60 ") + VLMRENDER + " concat " + videoFifo + " -o " +
            (dir / "whole.mkv"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("it is not a file (a FIFO or a device)"), std::string::npos)
        << r.output;
    // Neither refused join may leave an output file, not even an empty one.
    EXPECT_FALSE(fs::exists(dir / "whole.y4m") || fs::exists(dir / "whole.mkv"));
}

TEST(Inputs, AVariableRateFileIsReadByItsRealFrames) {
    // 20 frames at 25 fps, a second without pictures, 10 frames more: 2.2 s.
    TempDir dir("vfr");
    for (const char *ext : {"mkv", "mp4"}) {
        SCOPED_TRACE(ext);
        const std::string input = dir / (std::string("gap.") + ext);
        // setpts adds one second from frame 20 on: frame 19 is at 0.76 s, frame 20 at 1.8 s and
        // frame 29 at 2.16 s. With its own 0.04 s the clip ends at 2.2 s. -fps_mode vfr keeps
        // ffmpeg from filling the gap with repeated frames.
        RunResult r = run("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 30 "
                          "-vf \"setpts='(N/25+gte(N,20))/TB'\" -fps_mode vfr -c:v libx264 "
                          "-preset ultrafast " +
                          input);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string out = dir / "out.y4m";
        r = run(std::string("env KVOPS=") + REAL_KVOPS + " " + VLMRENDER + " render VLMText -i " +
                input + " --format 64x48@25p -j 1 -y -o " + out);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("ends early"), std::string::npos) << r.output;
        // Every output frame a FRAME of 64 x 48 4:2:0: 55 of them, 2.2 s.
        const std::string y4m = readFile(out);
        // The stream header is one text line. After it, a frame takes 6 bytes for "FRAME" and its
        // newline plus 64 * 48 * 3 / 2 = 4608 bytes of picture, 4614 in all.
        const size_t header = y4m.find('\n') + 1;
        EXPECT_EQ((y4m.size() - header) % (6 + 64 * 48 * 3 / 2), 0u);
        // 2.2 s at 25 fps is 55 frames; counting the 30 stored pictures as if evenly spaced would
        // give 30.
        EXPECT_EQ((y4m.size() - header) / (6 + 64 * 48 * 3 / 2), 55u);
    }
}

} // namespace
