// Where vlmrender's frames go: standard output, FIFOs, numbered pictures,
// and existing files kept unless -y.
#include "testutil.h"

#include <gtest/gtest.h>

#include <regex.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Runs a shell command with stdin from /dev/null; its status.
int shell(const std::string &command) {
    const int status = std::system(("( " + command + " ) </dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string vlmrender() {
    return std::string("env KVOPS=") + TEST_KVOPS + " " + VLMRENDER;
}

std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Luma at the picture's centre of every frame of a 4:2:0 Y4M stream; empty
// when it is not one.
std::vector<int> centreLumas(const std::string &bytes) {
    std::vector<int> out;
    const size_t eol = bytes.find('\n');
    if (bytes.rfind("YUV4MPEG2 ", 0) != 0 || eol == std::string::npos)
        return out;
    int w = 0, h = 0;
    std::istringstream words(bytes.substr(0, eol));
    std::string word;
    while (words >> word) {
        if (word[0] == 'W')
            w = std::stoi(word.substr(1));
        if (word[0] == 'H')
            h = std::stoi(word.substr(1));
    }
    const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
    for (size_t at = eol + 1; at < bytes.size();) {
        if (bytes.compare(at, 6, "FRAME\n") != 0 || at + 6 + frame > bytes.size())
            return {};
        at += 6;
        out.push_back(
            static_cast<unsigned char>(bytes[at + static_cast<size_t>(h / 2) * w + w / 2]));
        at += frame;
    }
    return out;
}

// A pal Y4M input whose frame k has luma 60 + 10 k.
std::string numberedSource(const std::string &dir, int frames) {
    const std::string path = dir + "/source.y4m";
    std::ofstream f(path, std::ios::binary);
    f << "YUV4MPEG2 W720 H576 F25:1 It A16:15 C420jpeg\n";
    std::string y(720 * 576, 0), c(360 * 288, static_cast<char>(128));
    for (int k = 0; k < frames; ++k) {
        y.assign(y.size(), static_cast<char>(60 + 10 * k));
        f << "FRAME\n" << y << c << c;
    }
    return path;
}

const std::vector<int> kFiveFrames = {60, 70, 80, 90, 100};

} // namespace

// -o - writes the stream to standard output and nothing else: ffprobe
// counts its frames, and the bytes are the frames in order even with the
// host's log lines on (-v), which go to stderr.
TEST(VlmrenderOutputs, StandardOutputCarriesTheStreamAlone) {
    const std::string dir = makeTempDir("stdout");
    const std::string source = numberedSource(dir, 5);
    const std::string render =
        vlmrender() + " -v render TestLong -i " + source + " --length 5f -o - 2>" + dir + "/err";
    ASSERT_EQ(shell(render + " >" + dir + "/out.y4m"), 0) << readFile(dir + "/err");
    EXPECT_EQ(centreLumas(readFile(dir + "/out.y4m")), kFiveFrames);
    ASSERT_EQ(shell(render +
                    " | ffprobe -v error -count_frames -show_entries "
                    "stream=nb_read_frames -of csv=p=0 -f yuv4mpegpipe - >" +
                    dir + "/count"),
              0);
    EXPECT_EQ(readFile(dir + "/count"), "5\n");
    // A reader that stops early makes a failed write, reported as such.
    EXPECT_EQ(shell("bash -c '" + render + " | head -c 1000 >/dev/null; exit ${PIPESTATUS[0]}'"),
              1);
    EXPECT_NE(readFile(dir + "/err").find("cannot write standard output"), std::string::npos)
        << readFile(dir + "/err");
}

// A FIFO given as the output is written in place: the reader gets the
// whole video, the FIFO stays a FIFO and nothing is left beside it.
TEST(VlmrenderOutputs, FifoOutputIsWrittenInPlace) {
    struct Case {
        const char *name;
        std::string reader; // reads FIFO into "got"
    } cases[] = {
        {"fifo.y4m", "cat FIFO > got"},
        {"fifo.mkv",
         "ffprobe -v error -count_frames -show_entries stream=nb_read_frames,codec_name "
         "-of csv=p=0 FIFO > got"},
        {"fifo.mp4",
         "ffprobe -v error -count_frames -show_entries stream=nb_read_frames,codec_name "
         "-of csv=p=0 FIFO > got"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir("fifo");
        const std::string source = numberedSource(dir, 5);
        const std::string fifo = dir + "/" + c.name;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string reader = c.reader;
        reader.replace(reader.find("FIFO"), 4, fifo);
        reader.replace(reader.find("got"), 3, dir + "/got");
        const int status = shell("cd " + dir + " && { timeout 60 " + reader + " & r=$!; }; " +
                                 "timeout 60 " + vlmrender() + " render TestLong -i " + source +
                                 " --length 5f -o " + fifo + " 2>err; s=$?; wait $r; exit $s");
        ASSERT_EQ(status, 0) << readFile(dir + "/err");
        const std::string got = readFile(dir + "/got");
        const std::string name = c.name;
        if (name.find(".y4m") != std::string::npos) {
            EXPECT_EQ(centreLumas(got), kFiveFrames);
        } else {
            EXPECT_EQ(got, name.find(".mkv") != std::string::npos ? "ffv1,5\n" : "h264,5\n");
        }
        struct stat st {};
        ASSERT_EQ(stat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(listDir(dir), (std::vector<std::string>{"err", c.name, "got", "source.y4m"}));
    }
}

// An existing output is kept with -n and without a terminal to ask on,
// and replaced with -y; numbered pictures count one by one.
TEST(VlmrenderOutputs, ExistingOutputIsKeptUnlessYesIsGiven) {
    const std::string dir = makeTempDir("overwrite");
    const std::string source = numberedSource(dir, 5);
    struct Case {
        std::string output, options;
        int status;
        std::string message; // on stderr
    } cases[] = {
        {"a.y4m", "-n", 1, "File '" + dir + "/a.y4m' already exists. Exiting."},
        {"a.y4m", "", 1, "output " + dir + "/a.y4m already exists; give -y to replace it"},
        {"a.y4m", "-y", 0, ""},
        {"f%02d.png", "", 1, "output " + dir + "/f03.png already exists"},
        {"f%02d.png", "-y", 0, ""},
        {"a.y4m", "-y -n", 2, "exclude each other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output + " " + c.options);
        const std::string kept = "kept";
        { std::ofstream(dir + "/a.y4m") << kept; }
        { std::ofstream(dir + "/f03.png") << kept; }
        fs::remove(dir + "/f01.png");
        const int status = shell(vlmrender() + " render TestLong -i " + source + " --length 5f " +
                                 c.options + " -o " + dir + "/" + c.output + " 2>" + dir + "/err");
        const std::string err = readFile(dir + "/err");
        EXPECT_EQ(status, c.status) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        const bool y4m = c.output == "a.y4m", replaced = c.status == 0;
        EXPECT_EQ(readFile(dir + "/a.y4m") == kept, !(y4m && replaced));
        EXPECT_EQ(readFile(dir + "/f03.png") == kept, !(!y4m && replaced));
        // Nothing is written when the run is refused.
        EXPECT_EQ(fs::exists(dir + "/f01.png"), !y4m && replaced);
    }
}

// frame%04d.png as output numbers the frames from -start_number; as input
// the sequence is found from its first number and read in order.
TEST(VlmrenderOutputs, NumberedPicturesOutAndIn) {
    const std::string dir = makeTempDir("numbered");
    const std::string source = numberedSource(dir, 5);
    ASSERT_EQ(shell(vlmrender() + " render TestLong -i " + source +
                    " --length 5f -start_number 0 " + "-o " + dir + "/frame%04d.png 2>" + dir +
                    "/err"),
              0)
        << readFile(dir + "/err");
    EXPECT_EQ(listDir(dir),
              (std::vector<std::string>{"err", "frame0000.png", "frame0001.png", "frame0002.png",
                                        "frame0003.png", "frame0004.png", "source.y4m"}));
    ASSERT_EQ(shell(vlmrender() + " render TestLong -i " + dir + "/frame%04d.png --length 5f -o " +
                    dir + "/back.y4m 2>" + dir + "/err"),
              0)
        << readFile(dir + "/err");
    const std::vector<int> back = centreLumas(readFile(dir + "/back.y4m"));
    ASSERT_EQ(back.size(), kFiveFrames.size());
    for (size_t k = 0; k < back.size(); ++k) // through RGB and back
        EXPECT_NEAR(back[k], kFiveFrames[k], 2) << "frame " << k;
    // No picture of the sequence: the names looked for.
    EXPECT_EQ(shell(vlmrender() + " render TestLong -i " + dir + "/none%03d.png -o " + dir +
                    "/x.y4m 2>" + dir + "/err"),
              1);
    EXPECT_NE(readFile(dir + "/err")
                  .find("looked for " + dir + "/none000.png to " + dir + "/none004.png"),
              std::string::npos)
        << readFile(dir + "/err");
}

// -progress writes ffmpeg's key=value blocks for scripts: the last one
// ends the run with progress=end, the frame count and the time of the
// video; -stats puts the line for people on stderr even without a terminal.
TEST(VlmrenderOutputs, ProgressBlocksForScriptsAndTheLineForPeople) {
    const std::string dir = makeTempDir("progress");
    const std::string source = numberedSource(dir, 5);
    struct Case {
        std::string options, report; // the blocks are read from `report`
    } cases[] = {
        {"-progress " + dir + "/blocks -o " + dir + "/a.y4m", dir + "/blocks"},
        {"-progress - -o " + dir + "/b.mkv", dir + "/out"},
        {"-progress pipe:1 -stats -o " + dir + "/c.mp4", dir + "/out"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(shell(vlmrender() + " render TestLong -i " + source + " --length 5f " +
                        c.options + " >" + dir + "/out 2>" + dir + "/err"),
                  0)
            << readFile(dir + "/err");
        const std::string blocks = readFile(c.report);
        const size_t last = blocks.rfind("frame=");
        ASSERT_NE(last, std::string::npos) << blocks;
        const std::string end = blocks.substr(last);
        for (const char *key :
             {"frame=5\n", "out_time_us=200000\n", "out_time=00:00:00.200000\n", "progress=end\n"})
            EXPECT_NE(end.find(key), std::string::npos) << key << " in\n" << end;
        EXPECT_EQ(end.substr(end.size() - 13), "progress=end\n");
        EXPECT_EQ(blocks.find("progress=end"), blocks.rfind("progress=end"));
        for (const char *key : {"fps=", "speed=", "total_size="})
            EXPECT_NE(end.find(key), std::string::npos) << key;
        const std::string err = readFile(dir + "/err");
        if (c.options.find("-stats") != std::string::npos) {
            EXPECT_NE(err.find("frame=    5/5"), std::string::npos) << err;
            EXPECT_NE(err.find("speed="), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, ""); // no terminal: no line
        }
    }
    EXPECT_EQ(shell(vlmrender() + " render TestLong -i " + source + " --length 5f -progress - " +
                    "-o - >/dev/null 2>" + dir + "/err"),
              2);
    EXPECT_NE(readFile(dir + "/err").find("standard output carries the video"), std::string::npos);
}

// Whether the extended regular expression occurs in text (POSIX regex:
// GCC 12 warns inside std::regex when built with the sanitizers). A line
// anchor ^ matches at the start of the text only.
static bool containsRegex(const std::string &text, const char *pattern) {
    regex_t re;
    if (regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB) != 0)
        return false;
    const bool found = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return found;
}

// --version names the project's version, the libraries and the renderer's
// OpenGL; 'codecs' lists every codec with its encoder, here on this machine;
// render's help comes in sections, as ffmpeg's does.
TEST(VlmrenderOutputs, VersionCodecsAndHelp) {
    const RunResult version = runVlmrender({"--version"}, TEST_KVOPS);
    ASSERT_EQ(version.status, 0) << version.err;
    EXPECT_TRUE(containsRegex(version.out, "^vlmrender [0-9]+\\.[0-9]+\\.[0-9]+ ")) << version.out;
    for (const char *line : {"\nlibavcodec     [0-9]+\\.", "\nlibavformat    [0-9]+\\.",
                             "\nOpenGL         [0-9]\\.[0-9].*Mesa", "\nrenderer       llvmpipe"})
        EXPECT_TRUE(containsRegex(version.out, line)) << line << "\n" << version.out;
    const RunResult codecs = runVlmrender({"codecs"}, TEST_KVOPS);
    ASSERT_EQ(codecs.status, 0) << codecs.err;
    for (const char *line :
         {"\nh264     libx264     yes   .mp4 .mov .mkv ",
          "\nh265     libx265     yes   .mp4 .mov .mkv ", "\nprores   prores_ks   yes   .mov .mkv ",
          "\nffv1     ffv1        yes "})
        EXPECT_NE(codecs.out.find(line), std::string::npos) << line << "\n" << codecs.out;
    const RunResult help = runVlmrender({"render", "--help"}, TEST_KVOPS);
    ASSERT_EQ(help.status, 0) << help.err;
    size_t at = 0;
    for (const char *section : {"\nMain options:\n  -o OUTPUT ", "\nInput options:\n  -i INPUT ",
                                "\nOutput and codec options", "\n  -c:v NAME, --codec NAME ",
                                "\nEffect options:\n  --set NAME=VALUE ", "\n  --seed N ",
                                "\nProgress:\n  -stats, -nostats ", "\n  -progress FILE "}) {
        const size_t next = help.out.find(section, at);
        EXPECT_NE(next, std::string::npos) << section << " after " << at << "\n" << help.out;
        at = next == std::string::npos ? at : next;
    }
}
