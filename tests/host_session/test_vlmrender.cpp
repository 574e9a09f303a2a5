// vlmrender as a user runs it.
#include "testutil.h"

#include "vlmhost/host.h"
#include "vlmhost/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

int countLines(const std::string &s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

} // namespace

TEST(Vlmrender, BadInputGetsOneClearMessageAndLeavesNoOutput) {
    const std::string dir = makeTempDir("bad");
    writeY4M(dir + "/small.y4m", 64, 48, 60, 50, 60);
    { std::ofstream(dir + "/notes.y4m") << "this is no video\n"; }
    { std::ofstream(dir + "/bad.json") << "{\"settings\": {\"nosuch\": 1}}"; }
    const std::string out = dir + "/out/";
    fs::create_directories(out);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"render", "NoSuch", "-i", "pattern:bars", "-i", "pattern:bars", "-o", out + "a.y4m"},
         1,
         "unknown effect 'NoSuch'"},
        {{"render", "../TestTransition", "-i", "pattern:bars", "-o", out + "a.y4m"},
         1,
         "is not an effect name"},
        {{"render", "TestTransition", "-i", "pattern:bars", "-o", out + "a.y4m"},
         1,
         "takes two inputs"},
        {{"render", "TestLong", "-i", "pattern:bars", "-i", "pattern:bars", "-o", out + "a.y4m"},
         1,
         "takes one input"},
        {{"render", "TestLong", "-i", dir + "/missing.y4m", "-o", out + "a.y4m"},
         1,
         "cannot read input " + dir + "/missing.y4m"},
        {{"render", "TestLong", "-i", dir + "/notes.y4m", "-o", out + "a.y4m"}, 1, "notes.y4m"},
        {{"render", "TestLong", "-i", dir + "/small.y4m", "-o", out + "a.y4m", "--format", "pal"},
         1,
         "is 64 x 48 but the output format pal is 720 x 576"},
        {{"render", "TestLong", "-i", "pattern:nosuch", "-o", out + "a.y4m"}, 1, "pattern:nosuch"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.y4m", "--format", "pal99"},
         2,
         "unknown output format 'pal99'"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.y4m", "--frobnicate", "1"},
         2,
         "unknown option '--frobnicate'"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.y4m", "--set", "nosuch=1"},
         1,
         "unknown setting 'nosuch'"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.y4m", "--set", "gain=3"},
         1,
         "setting 'gain' = 3 is out of range 0 ... 2"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.y4m", "--set",
          "input=sideways"},
         1,
         "has no choice 'sideways'"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.y4m", "--settings",
          dir + "/bad.json"},
         1,
         "unknown setting 'nosuch'"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.y4m", "--length", "2x"},
         2,
         "--length '2x'"},
        {{"render", "TestLong", "-i", "pattern:bars,frames=10", "-o", out + "a.y4m", "--length",
          "20f"},
         1,
         "has 10 frames; the effect needs 20"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.avi"}, 1, "use a .y4m file"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.mp4", "--codec", "vp9"},
         2,
         "--codec vp9: use h264, h265, prores, ffv1"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.mp4", "--codec", "ffv1"},
         2,
         "cannot hold FFV1"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.mp4", "--crf", "52"},
         2,
         "--crf 52: use a whole number 0 (best) ... 51"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.mkv", "--crf", "20"},
         2,
         "FFV1 is lossless"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "f%s%d.png"},
         1,
         "may only be the frame number"},
        {{"render", "TestLong", "-i", "pattern:bars"}, 1, "no output"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", out + "a.y4m", "--seed", "4294967296"},
         2,
         "--seed 4294967296: use a whole number 0 ... 4294967295"},
        {{"render", "TestLong", "-i", "pattern:bars", "-o", dir + "/nofolder/a.y4m"},
         1,
         "cannot write " + dir + "/nofolder/a.y4m"},
        {{"dialog", "TestLong"}, 2, "dialog needs --events FILE"},
        {{"describe"}, 2, "describe takes one EFFECT"},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const auto &a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const RunResult r = runVlmrender(c.args, TEST_KVOPS);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(countLines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("vlmrender", 0), 0u) << r.err;
        EXPECT_TRUE(listDir(out).empty()) << "left behind: " << listDir(out).front();
    }
}

TEST(Vlmrender, RendersATransitionToY4MFramesSheetAndSettings) {
    const std::string dir = makeTempDir("render");
    const RunResult r = runVlmrender({"render",
                                      "TestTransition",
                                      "-i",
                                      "pattern:color=FF0000",
                                      "-i",
                                      "pattern:color=0000FF",
                                      "-o",
                                      dir + "/t.y4m",
                                      "--sheet",
                                      dir + "/t.png",
                                      "--length",
                                      "10f",
                                      "--set",
                                      "input=incoming",
                                      "--set",
                                      "gain=1.5",
                                      "--set",
                                      "title=Hello",
                                      "--save-settings",
                                      dir + "/t.json"},
                                     TEST_KVOPS);
    ASSERT_EQ(r.status, 0) << r.err;
    int w = 0, h = 0, frames = 0;
    std::string header;
    ASSERT_TRUE(readY4MInfo(dir + "/t.y4m", &w, &h, &frames, &header));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
    EXPECT_EQ(frames, 10);
    EXPECT_NE(header.find("F25:1"), std::string::npos) << header;
    EXPECT_NE(header.find("It"), std::string::npos) << header;
    EXPECT_NE(header.find("A16:15"), std::string::npos) << header;
    ASSERT_TRUE(readPngSize(dir + "/t.png", &w, &h));
    EXPECT_GT(w, 240);
    std::ifstream settings(dir + "/t.json");
    std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"input\": \"incoming\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"gain\": 1.5"), std::string::npos) << text;
    EXPECT_NE(text.find("\"title\": \"Hello\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"sideColour\": \"#000000\""), std::string::npos) << text;
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"t.json", "t.png", "t.y4m"}));

    // The saved settings read back; PNG frames numbered from 1.
    const RunResult again = runVlmrender(
        {"render", "TestTransition", "-i", "pattern:bars", "-i", "pattern:framenumber", "-o",
         dir + "/f%d.png", "--length", "3f", "--format", "720p50", "--settings", dir + "/t.json"},
        TEST_KVOPS);
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_TRUE(readPngSize(dir + "/f3.png", &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_FALSE(fs::exists(dir + "/f4.png"));
}

TEST(Vlmrender, ListAndDescribeShowKindsGadgetsAndSettings) {
    const RunResult list = runVlmrender({"list"}, TEST_KVOPS);
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("TestLong"), std::string::npos);
    EXPECT_NE(list.out.find("long effect"), std::string::npos);
    EXPECT_NE(list.out.find("TestTransition   transition"), std::string::npos) << list.out;
    const RunResult d = runVlmrender({"describe", "TestTransition"}, TEST_KVOPS);
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("gain"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("0 ... 2"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("{outgoing, incoming}"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("3: button, label 263"), std::string::npos) << d.out;
    for (const char *cmd : {"list", "describe", "render", "dialog", "demo", "formats"}) {
        const RunResult h = runVlmrender({cmd, "--help"}, TEST_KVOPS);
        EXPECT_EQ(h.status, 0) << cmd;
        EXPECT_EQ(h.out.rfind("usage: vlmrender", 0), 0u) << cmd << ": " << h.out;
    }
}

TEST(Vlmrender, DialogRunsTheSettingsButtonWithScriptedEvents) {
    const std::string dir = makeTempDir("dialog");
    { std::ofstream(dir + "/events.json") << "[{\"class\": 7}]"; }
    // This effect's button opens no window: the close event is never taken,
    // and a script with events left over fails unless --lenient is given.
    for (bool lenient : {false, true}) {
        std::vector<std::string> args = {
            "dialog", "TestTransition", "--events",        dir + "/events.json",
            "--set",  "enabled=on",     "--save-settings", dir + "/saved.json"};
        if (lenient)
            args.push_back("--lenient");
        const RunResult r = runVlmrender(args, TEST_KVOPS);
        if (!lenient) {
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.err.find("events.json: 1 event was left when the dialog closed (from "
                                 "event 1 on)"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(dir + "/saved.json"));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("gadget 3 returned 0"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("host keeps its renders: yes"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(dir + "/saved.json"));
    }
}

TEST(Vlmrender, DemoWithoutEffectsRendersThePatterns) {
    const std::string empty = makeTempDir("emptykvops");
    const std::string dir = makeTempDir("demo") + "/sub";
    const RunResult r = runVlmrender({"demo", "-o", dir}, empty);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(dir + "/patterns.y4m"), std::string::npos) << r.out;
    int w = 0, h = 0, frames = 0;
    std::string header;
    ASSERT_TRUE(readY4MInfo(dir + "/patterns.y4m", &w, &h, &frames, &header));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
    EXPECT_EQ(frames, 125);
    ASSERT_TRUE(readPngSize(dir + "/patterns.png", &w, &h));
    EXPECT_GT(w, 0);
    EXPECT_EQ(listDir(dir),
              (std::vector<std::string>{"patterns.mp4", "patterns.png", "patterns.y4m"}));
}

// The demo folder is the demo's own: a second run replaces its files.
TEST(Vlmrender, DemoRendersEveryEffectFound) {
    const std::string dir = makeTempDir("demoeffects");
    for (int run = 0; run < 2; ++run) {
        const RunResult r = runVlmrender({"demo", "-o", dir}, TEST_KVOPS);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"TestLong.mp4", "TestLong.png",
                                                      "TestLong.y4m", "TestTransition.mp4",
                                                      "TestTransition.png", "TestTransition.y4m"}));
    int w = 0, h = 0, frames = 0;
    std::string header;
    ASSERT_TRUE(readY4MInfo(dir + "/TestLong.y4m", &w, &h, &frames, &header));
    EXPECT_EQ(frames, 50);
}
