// vlmrender as a user runs it.
#include "testutil.h"

#include "vlmhost/host.h"
#include "vlmhost/session.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Counts newline characters, so an unfinished last line is not counted: "a\nb" gives 1.
int countLines(const std::string &s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

} // namespace

TEST(Vlmrender, BadInputGetsOneClearMessageAndLeavesNoOutput) {
    const std::string dir = makeTempDir("bad");
    // A readable video of the wrong size, so its case must fail on the comparison with 720 x 576
    // and not on reading the file.
    writeY4M(dir + "/small.y4m", 64, 48, 60, 50, 60);
    { std::ofstream(dir + "/notes.y4m") << "this is no video\n"; }
    { std::ofstream(dir + "/bad.json") << "{\"settings\": {\"nosuch\": 1}}"; }
    // Kept apart from the folder with the input files, so that it can be required to stay empty.
    // The trailing slash lets the cases append a bare file name.
    const std::string out = dir + "/out/";
    fs::create_directories(out);
    // One row is one run: its arguments, the exact exit status, and a piece of the message.
    // Several rows sit just past a limit, such as --crf 52 where 51 is the highest, or --seed
    // 4294967296, which is one more than 32 bits can hold.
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
        // Adds the command line to any failure in this pass, since all rows share the same checks.
        SCOPED_TRACE(line);
        const RunResult r = runVlmrender(c.args, TEST_KVOPS);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Exactly one line, so a usage text or a second message after the first would fail the
        // row.
        EXPECT_EQ(countLines(r.err), 1) << r.err;
        // rfind from position 0 can match only at the start, so this asks whether the message
        // begins with the program's name.
        EXPECT_EQ(r.err.rfind("vlmrender", 0), 0u) << r.err;
        // The folder is not emptied between rows, so a file left by one row makes the later ones
        // fail too; the first failure is the one to look at. front() is evaluated only when the
        // check fails, and then the list is not empty.
        EXPECT_TRUE(listDir(out).empty()) << "left behind: " << listDir(out).front();
    }
}

TEST(Vlmrender, RendersATransitionToY4MFramesSheetAndSettings) {
    const std::string dir = makeTempDir("render");
    // No --format is given, so the size, rate and aspect checked below are the defaults.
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
    // These header fields give the frame rate (25 per second), the field order (top field first)
    // and the pixel aspect ratio.
    EXPECT_NE(header.find("F25:1"), std::string::npos) << header;
    EXPECT_NE(header.find("It"), std::string::npos) << header;
    EXPECT_NE(header.find("A16:15"), std::string::npos) << header;
    ASSERT_TRUE(readPngSize(dir + "/t.png", &w, &h));
    EXPECT_GT(w, 240);
    std::ifstream settings(dir + "/t.json");
    // The extra parentheses around the first iterator are needed: without them this line would
    // declare a function and not a string.
    std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"input\": \"incoming\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"gain\": 1.5"), std::string::npos) << text;
    EXPECT_NE(text.find("\"title\": \"Hello\""), std::string::npos) << text;
    // Not set on the command line, so the file must hold the defaults as well as the changed
    // settings.
    EXPECT_NE(text.find("\"sideColour\": \"#000000\""), std::string::npos) << text;
    // The exact list also shows that no temporary files remain beside the three outputs.
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"t.json", "t.png", "t.y4m"}));

    // The saved settings read back; PNG frames numbered from 1.
    const RunResult again = runVlmrender(
        {"render", "TestTransition", "-i", "pattern:bars", "-i", "pattern:framenumber", "-o",
         dir + "/f%d.png", "--length", "3f", "--format", "720p50", "--settings", dir + "/t.json"},
        TEST_KVOPS);
    // The settings saved by the first run, made with other inputs and another format, must be
    // accepted here.
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_TRUE(readPngSize(dir + "/f3.png", &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // A length of 3f numbers the pictures 1 to 3, so a fourth would mean one frame too many.
    EXPECT_FALSE(fs::exists(dir + "/f4.png"));
}

TEST(Vlmrender, ListAndDescribeShowKindsGadgetsAndSettings) {
    const RunResult list = runVlmrender({"list"}, TEST_KVOPS);
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("TestLong"), std::string::npos);
    EXPECT_NE(list.out.find("long effect"), std::string::npos);
    // The gap between the columns is part of the text searched for, so a change of the column
    // width has to be made here too.
    EXPECT_NE(list.out.find("TestTransition   transition"), std::string::npos) << list.out;
    const RunResult d = runVlmrender({"describe", "TestTransition"}, TEST_KVOPS);
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("gain"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("0 ... 2"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("one of outgoing, incoming"), std::string::npos) << d.out;
    // The same gadget that `dialog` runs when no --gadget is given.
    EXPECT_NE(d.out.find("dialogs (vlmrender dialog TestTransition --gadget N): 3"),
              std::string::npos)
        << d.out;
    // `describe` and `dialog` fail when their required arguments are missing, so --help has to be
    // handled before the arguments are checked.
    for (const char *cmd : {"list", "describe", "render", "dialog", "demo", "formats"}) {
        const RunResult h = runVlmrender({cmd, "--help"}, TEST_KVOPS);
        EXPECT_EQ(h.status, 0) << cmd;
        EXPECT_EQ(h.out.rfind("usage: vlmrender", 0), 0u) << cmd << ": " << h.out;
    }
}

// describe in the user's words: what each setting takes, its real default
// (arrays whole), its meaning; no resource labels, sizes or raw words; the
// same as data with --json.
TEST(Vlmrender, DescribeSpeaksTheUsersLanguage) {
    struct Case {
        const char *effect;
        const char *line;
    };
    // The strings include column padding and line breaks, so they fix the layout as well as the
    // wording. lightPosition appears with different defaults for different effects, which shows
    // that the value belongs to the effect and is not one shared by them all.
    const Case cases[] = {
        {"VLMVideoBlock1", "lightPosition      3 numbers, -10 ... 10; default (4.5, 6.3, 0)\n"
                           "      light x, y, z"},
        {"VLMVideoBlock1", "fadeIn             whole number, 0 ... 100000; default 0"},
        {"VLMVideoBlock1", "lightMode          one of off, on, shadows; default off"},
        {"VLMTiles1", "lightPosition      3 numbers, -10 ... 10; default (2, 0, 0)"},
        {"VLMTiles1", "lightAmbient       3 whole numbers, 0 ... 255; default (160, 160, 160)"},
        {"VLMTiles1", "  picture            {\"source\": \"file\""},
        {"VLMTiles2", "tableLength        whole number, 0 ... 4294967295; default 0"},
        {"VLMTiles2", "flights            table of at most 100 rows {spinX, spinY, spinZ, restZ"},
        {"VLMText", "text               text of at most 31 characters; default \"Lumenvertex\""},
        {"VLMGlobe", "lightPosition      3 numbers, -10 ... 10; default (4.5, 6.3, 0)"},
    };
    for (const Case &c : cases) {
        const RunResult d = runVlmrender({"describe", c.effect}, REAL_KVOPS);
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_NE(d.out.find(c.line), std::string::npos) << c.effect << ":\n" << d.out;
        // "e+0" catches numbers printed in scientific notation: with six significant digits the
        // limit 4294967295 would appear as 4.29497e+09.
        for (const char *internal : {"label", "bytes", "e+0", "0x", "gadget 0", "panel"})
            EXPECT_EQ(d.out.find(internal), std::string::npos) << c.effect << ": " << internal;
    }
    const RunResult j = runVlmrender({"describe", "--json", "VLMVideoBlock1"}, REAL_KVOPS);
    ASSERT_EQ(j.status, 0) << j.err;
    // Indentation and key order are part of these pieces: "type" must directly follow "name", and
    // a default of zero must stay 0.0.
    for (const char *part :
         {"\"effect\": \"VLMVideoBlock1\"", "\"kind\": \"long effect\"",
          "\"count\": 3,\n      \"default\": [\n        4.5,\n        6.3,\n        0.0\n      ],",
          "\"name\": \"lightPosition\",\n      \"type\": \"number\"",
          "\"choices\": [\n        \"off\",\n        \"on\",\n        \"shadows\"\n      ]"})
        EXPECT_NE(j.out.find(part), std::string::npos) << part << "\n" << j.out;
}

// A setup that fails says what failed, with the file and the reason: the
// renderer that cannot be loaded (the loader's words), a picture that is
// gone, a world map that is not there.
TEST(Vlmrender, SetupFailuresNameTheFileAndTheReason) {
    const std::string dir = makeTempDir("setupfailures");
    const std::string ops = dir + "/ops";
    fs::create_directories(ops);
    // The link brings in the plug-in but no transition folder, so the effect loads and its
    // renderer doesn't.
    fs::create_symlink(std::string(REAL_KVOPS) + "/VLMTiles1.so", ops + "/VLMTiles1.so");
    const std::string out = dir + "/out.y4m";
    const std::vector<std::string> pair = {
        "-i", "pattern:bars", "-i", "pattern:bars", "--length", "2", "-y", "-o", out};
    // Builds the arguments for one run: VLMGlobe gets a single input and the other effect gets
    // two, then come the extra options. `kvops` chooses the plug-in folder, and with it whether
    // the renderer can be found.
    auto render = [&](const std::string &effect, std::vector<std::string> more,
                      const std::string &kvops) {
        std::vector<std::string> args = {"render", effect};
        if (effect == "VLMGlobe")
            args.insert(args.end(), {"-i", "pattern:bars", "--length", "2", "-y", "-o", out});
        else
            args.insert(args.end(), pair.begin(), pair.end());
        args.insert(args.end(), more.begin(), more.end());
        return runVlmrender(args, kvops);
    };

    RunResult r = render("VLMTiles1", {}, ops);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("VLMTiles1 could not set up its render context: cannot load the "
                         "renderer " +
                         ops + "/transition/ks3dlib.so: "),
              std::string::npos)
        << r.err;
    // Checked apart from the path, because the words between the two come from the dynamic loader.
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;

    {
        // The raw string is split so that the folder can be inserted into the path. gone.png
        // itself is never created.
        std::ofstream(dir + "/gone.json")
            << R"({"settings": {"picture": {"source": "file", "path": ")" << dir
            << R"(/gone.png"}}})";
    }
    // The complete plug-in folder is used here, so the renderer loads and the missing picture is
    // what fails.
    r = render("VLMTiles1", {"--settings", dir + "/gone.json"}, REAL_KVOPS);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not set up its render context: " + dir +
                         "/gone.png: cannot be opened (No such file or directory)"),
              std::string::npos)
        << r.err;

    fs::create_directories(dir + "/home");
    // The value is copied into a string before setenv, because the pointer from getenv may no
    // longer be valid after the variable changes.
    const char *home = std::getenv("KVHOME");
    const std::string kept = home ? home : "";
    setenv("KVHOME", (dir + "/home").c_str(), 1);
    r = render("VLMGlobe", {}, REAL_KVOPS);
    // Put back before the checks, so later tests in this process see the old environment. A
    // variable that was not set is removed again and not left empty.
    if (home)
        setenv("KVHOME", kept.c_str(), 1);
    else
        unsetenv("KVHOME");
    EXPECT_EQ(r.status, 1);
    // The message is matched up to the folder and again from the extension on, which leaves the
    // map's file name open.
    EXPECT_NE(r.err.find("VLMGlobe could not set up its render context: world map " + dir +
                         "/home/programs/voluma/globeimages/"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(".png: No such file or directory"), std::string::npos) << r.err;
}

TEST(Vlmrender, DialogRunsTheSettingsButtonWithScriptedEvents) {
    const std::string dir = makeTempDir("dialog");
    { std::ofstream(dir + "/events.json") << "[{\"class\": 7}]"; }
    // This effect's button opens no window: the close event is never taken,
    // and a script with events left over fails unless --lenient is given.
    for (bool lenient : {false, true}) {
        // The strict run comes first in the loop, while saved.json can't exist yet; the lenient
        // run then creates it. In the other order the check for its absence would fail.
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
            // A run that fails over unused events must not save settings.
            EXPECT_FALSE(fs::exists(dir + "/saved.json"));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("gadget 3 returned 0"), std::string::npos) << r.out;
        // `enabled` was set on the command line, so it is part of the starting state and not a
        // change made in the dialog.
        EXPECT_NE(r.out.find("host keeps its renders: yes"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(dir + "/saved.json"));
    }
}

// A picture chosen in the dialog is a change the dialog tells and the saved
// settings keep; the dialog starts from the defaults render starts from, so
// the light switched on with --set has the dialog's colours, not black.
TEST(Vlmrender, DialogTellsAndKeepsAChosenPictureAndTheLightDefaults) {
    const std::string dir = makeTempDir("dialogpicture");
    // All 9216 bytes start at zero, so writing the middle byte of every three gives pure green.
    // The size is a multiple of 3, which keeps i + 1 in range.
    std::vector<uint8_t> green(64 * 48 * 3);
    for (size_t i = 0; i < green.size(); i += 3)
        green[i + 1] = 255;
    // libpng needs the structure zeroed and its version set before the call. In the write below, a
    // row stride of 0 means tightly packed rows.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 64;
    image.height = 48;
    image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(
        png_image_write_to_file(&image, (dir + "/g.png").c_str(), 0, green.data(), 0, nullptr));
    { std::ofstream(dir + "/events.json") << "[]"; }
    {
        std::ofstream(dir + "/answers.json")
            << R"([{"type": "image", "path": ")" << dir << R"(/g.png"}])";
    }
    // --gadget 1 runs the picture button in place of the default one, and the chosen file comes
    // from the answers script, not from an event.
    const RunResult r = runVlmrender({"dialog", "VLMTiles1", "--gadget", "1", "--events",
                                      dir + "/events.json", "--answers", dir + "/answers.json",
                                      "--set", "lightMode=on", "--save-settings", dir + "/s.json"},
                                     REAL_KVOPS);
    ASSERT_EQ(r.status, 0) << r.err;
    // picture must follow the heading directly, so lightMode, which came from --set, is not listed
    // ahead of it as a change.
    EXPECT_NE(r.out.find("settings changed:\n  picture: {} -> {"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"path\":\"" + dir + "/g.png\""), std::string::npos) << r.out;
    std::ifstream in(dir + "/s.json");
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The saved file has a space after the colon and the printout above has none, so the two
    // search strings differ on purpose.
    EXPECT_NE(saved.find("\"path\": \"" + dir + "/g.png\""), std::string::npos) << saved;
    // No option sets this colour, so 160 has to come from the effect's defaults.
    EXPECT_NE(saved.find("\"lightAmbient\": [\n      160,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"lightMode\": \"on\""), std::string::npos) << saved;
}

TEST(Vlmrender, DemoWithoutEffectsRendersThePatterns) {
    const std::string empty = makeTempDir("emptykvops");
    // Only the parent folder exists, so the demo has to create /sub itself.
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
    // With no plug-ins to find, the patterns' three files are all that may appear.
    EXPECT_EQ(listDir(dir),
              (std::vector<std::string>{"patterns.mp4", "patterns.png", "patterns.y4m"}));
}

// The demo folder is the demo's own: a second run replaces its files.
TEST(Vlmrender, DemoRendersEveryEffectFound) {
    const std::string dir = makeTempDir("demoeffects");
    // Both runs use the same folder and no extra option, so the second must succeed with the first
    // run's files in place.
    for (int run = 0; run < 2; ++run) {
        const RunResult r = runVlmrender({"demo", "-o", dir}, TEST_KVOPS);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Three files for each of the two effects; a second run that picked new names would lengthen
    // the list.
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"TestLong.mp4", "TestLong.png",
                                                      "TestLong.y4m", "TestTransition.mp4",
                                                      "TestTransition.png", "TestTransition.y4m"}));
    int w = 0, h = 0, frames = 0;
    std::string header;
    ASSERT_TRUE(readY4MInfo(dir + "/TestLong.y4m", &w, &h, &frames, &header));
    EXPECT_EQ(frames, 50);
}
