// vlmrender's whole edit (--whole, --offset) and the sound it keeps: which
// source frame lands where, the sound stream's codec, rate, layout and
// length, the crossfade's tones across the cut, sync with the in-point,
// -an, outputs without sound, and workers writing the same file.
#include "vlmhost/hostclip.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/session.h"

#include <gtest/gtest.h>

#include "../common/workdir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vlmhost::ImagePtr;

namespace {

fs::path workDir() {
    static const fs::path dir = vlmtest::makeWorkDir("vlm_render_edit_");
    return dir;
}

// The files of a run go when it ends.
const testing::Environment *const kRemoveWorkDir =
    testing::AddGlobalTestEnvironment(new vlmtest::RemoveFolderAtEnd(workDir()));

struct Outcome {
    int status = -1;
    std::string out; // stdout, or stdout and stderr
};

Outcome shell(const std::string &command) {
    Outcome r;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        r.out.append(buf, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// One process unless the test asks for workers (they take longer to start
// than these effects take to render).
Outcome render(const std::string &args) {
    const std::string jobs = args.find(" -j ") == std::string::npos ? " -j 1" : "";
    return shell("KVOPS=" + std::string(TEST_KVOPS) + " " + VLMRENDER + " render " + args + jobs +
                 " 2>&1");
}

// An input made by ffmpeg: 4 s of testsrc2 at 25 fps (its hue turned by
// `hue` degrees) with the sound of the lavfi source `sound`.
std::string makeInput(const std::string &name, int hue, const std::string &sound,
                      const std::string &audioCodec = "") {
    const std::string path = (workDir() / name).string();
    if (fs::exists(path))
        return path;
    const std::string video =
        "testsrc2=size=720x576:rate=25:duration=4" + (hue ? ",hue=h=" + std::to_string(hue) : "");
    const Outcome r = shell("ffmpeg -v error -y -f lavfi -i '" + video + "' -f lavfi -i '" + sound +
                            "' -t 4 -pix_fmt yuv420p " + audioCodec + " " + path + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return path;
}

std::string inputA() { // 440 Hz, 44.1 kHz mono, AAC
    return makeInput("a.mp4", 0, "sine=frequency=440:sample_rate=44100:duration=4");
}
std::string inputB() { // 880 Hz, 48 kHz stereo, FLAC
    return makeInput("b.mkv", 180,
                     "sine=frequency=880:sample_rate=48000:duration=4,pan=stereo|c0=c0|c1=c0");
}

// The streams ffprobe finds: key=value of each, frames counted.
std::vector<std::map<std::string, std::string>> probe(const std::string &path) {
    const Outcome r = shell("ffprobe -v error -count_frames -show_entries "
                            "stream=codec_type,codec_name,sample_rate,channels,channel_layout,"
                            "nb_read_frames -of compact=p=0 " +
                            path);
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        std::string kv;
        while (std::getline(parts, kv, '|')) {
            const size_t eq = kv.find('=');
            if (eq != std::string::npos)
                fields[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        streams.push_back(fields);
    }
    return streams;
}

const std::map<std::string, std::string> *
streamOf(const std::vector<std::map<std::string, std::string>> &streams, const std::string &type) {
    for (const auto &s : streams)
        if (s.count("codec_type") && s.at("codec_type") == type)
            return &s;
    return nullptr;
}

// The sound of a file decoded to mono at its own rate.
std::vector<float> decodeSound(const std::string &path) {
    const Outcome r = shell("ffmpeg -v error -i " + path + " -map 0:a:0 -ac 1 -f f32le -");
    std::vector<float> samples(r.out.size() / sizeof(float));
    std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
    return samples;
}

// Amplitude of the tone `hz` in the 40 ms from `t` seconds (Goertzel over
// a Hann window, so that the other tone does not leak in).
double tone(const std::vector<float> &x, int rate, double t, double hz) {
    const size_t first = static_cast<size_t>(t * rate), n = static_cast<size_t>(0.04 * rate);
    if (first + n > x.size())
        return -1;
    const double c = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0, weights = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / (n - 1));
        const double s0 = w * x[first + i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        weights += w;
    }
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / weights;
}

// RMS over [t0, t1) seconds.
double rms(const std::vector<float> &x, int rate, double t0, double t1) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = static_cast<size_t>(t0 * rate);
         i < static_cast<size_t>(t1 * rate) && i < x.size(); ++i, ++n)
        sum += double(x[i]) * x[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : -1;
}

std::vector<ImagePtr> frames(const std::string &input) {
    std::string error;
    auto clip = vlmhost::openClip(input, &error);
    EXPECT_TRUE(clip) << error;
    std::vector<ImagePtr> out;
    for (int k = 0; clip && k < clip->frameCount(); ++k) {
        out.emplace_back(opAllocImage(720, 576, OPIMAGE_YUV420, 0));
        EXPECT_TRUE(clip->readFrame(k, out.back().get(), &error)) << error;
    }
    return out;
}

// The same picture: luma exactly (the frames of testsrc2 differ there),
// chroma within the rounding of the fields' conversions.
bool samePicture(const OpImage &a, const OpImage &b) {
    if (a.width != b.width || a.height != b.height)
        return false;
    const size_t luma = static_cast<size_t>(a.width) * a.height;
    if (std::memcmp(a.planes[0], b.planes[0], luma) != 0)
        return false;
    double diff = 0;
    for (int p = 1; p < 3; ++p)
        for (size_t i = 0; i < luma / 4; ++i)
            diff += std::abs(int(a.planes[p][i]) - int(b.planes[p][i]));
    return diff / (luma / 2) < 2.0;
}

std::string fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A's frames up to the transition at 2 s, the transition (1 s, showing the
// incoming input), then the rest of B: 2 + 4 s. The sound crossfades 440 Hz
// into 880 Hz (resampled from 48 kHz stereo to A's 44.1 kHz mono) over the
// transition.
TEST(WholeEdit, TransitionBetweenTwoClipsGivesTheFinishedClip) {
    const std::string a = inputA(), b = inputB();
    const std::string out = (workDir() / "whole.mkv").string();
    const Outcome r = render("TestTransition --set input=incoming -i " + a + " -i " + b +
                             " --whole --length 1s --offset 2s -o " + out);
    ASSERT_EQ(r.status, 0) << r.out;

    const auto streams = probe(out);
    const auto *video = streamOf(streams, "video");
    const auto *audio = streamOf(streams, "audio");
    ASSERT_TRUE(video && audio) << out;
    EXPECT_EQ(video->at("nb_read_frames"), "150");
    EXPECT_EQ(audio->at("codec_name"), "flac");
    EXPECT_EQ(audio->at("sample_rate"), "44100");
    EXPECT_EQ(audio->at("channel_layout"), "mono");

    const auto fa = frames(a), fb = frames(b), fo = frames(out);
    ASSERT_EQ(fo.size(), 150u);
    ASSERT_EQ(fa.size(), 100u);
    ASSERT_EQ(fb.size(), 100u);
    struct Landing {
        int output;
        char input;
        int frame;
    };
    for (const Landing &l : {Landing{0, 'A', 0}, Landing{49, 'A', 49}, Landing{50, 'B', 0},
                             Landing{74, 'B', 24}, Landing{75, 'B', 25}, Landing{149, 'B', 99}}) {
        const auto &source = l.input == 'A' ? fa : fb;
        EXPECT_TRUE(samePicture(*fo[l.output], *source[l.frame]))
            << "output frame " << l.output << " is not " << l.input << "'s frame " << l.frame;
    }

    const std::vector<float> sound = decodeSound(out);
    const int rate = 44100;
    EXPECT_NEAR(sound.size() / double(rate), 6.0, 0.03);
    const double a440 = tone(sound, rate, 1.0, 440), b880 = tone(sound, rate, 4.5, 880);
    EXPECT_GT(a440, 0.05);
    EXPECT_GT(b880, 0.05);
    for (double t : {0.1, 1.9}) { // before: A alone
        EXPECT_GT(tone(sound, rate, t, 440), 0.9 * a440) << t;
        EXPECT_LT(tone(sound, rate, t, 880), 0.02 * b880) << t;
    }
    for (double t : {3.05, 5.9}) { // after: B alone
        EXPECT_GT(tone(sound, rate, t, 880), 0.9 * b880) << t;
        EXPECT_LT(tone(sound, rate, t, 440), 0.02 * a440) << t;
    }
    // Across the transition A falls and B rises; both halfway in the middle.
    double last440 = 2 * a440, last880 = -1;
    for (double t : {2.06, 2.26, 2.48, 2.7, 2.9}) {
        const double x = tone(sound, rate, t, 440), y = tone(sound, rate, t, 880);
        EXPECT_LT(x, last440) << t;
        EXPECT_GT(y, last880) << t;
        last440 = x;
        last880 = y;
    }
    EXPECT_NEAR(tone(sound, rate, 2.48, 440) / a440, 0.5, 0.1);
    EXPECT_NEAR(tone(sound, rate, 2.48, 880) / b880, 0.5, 0.1);
}

// The frames around the effect are read as the effect reads its sources:
// a bottom-field-first input into the top-first output gives the same
// frames whether the effect or the whole edit puts them there.
TEST(WholeEdit, FramesAroundTheEffectAreReadAsItsSources) {
    const std::string bff = (workDir() / "bff.y4m").string();
    Outcome r = shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=1 "
                      "-vf setfield=bff -pix_fmt yuv420p -f yuv4mpegpipe " +
                      bff + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string effect = (workDir() / "effect.mkv").string(),
                      whole = (workDir() / "around.mkv").string();
    const std::string inputs =
        "TestTransition -i " + bff + " -i pattern:bars --length 10f --format pal ";
    r = render(inputs + "--offset 0 -o " + effect); // A's frames 0 to 9 through the effect
    ASSERT_EQ(r.status, 0) << r.out;
    r = render(inputs + "--whole --offset 5f -o " + whole); // A's frames 0 to 4 around it
    ASSERT_EQ(r.status, 0) << r.out;
    const auto byEffect = frames(effect), around = frames(whole), source = frames(bff);
    ASSERT_EQ(byEffect.size(), 10u);
    ASSERT_EQ(around.size(), 255u);
    for (int k = 0; k < 5; ++k) {
        const size_t bytes = 720 * 576 * 3 / 2;
        EXPECT_EQ(std::memcmp(around[k]->planes[0], byEffect[k]->planes[0], bytes), 0)
            << "frame " << k;
        // The fields change places: not the source's frame as it is stored.
        EXPECT_NE(std::memcmp(around[k]->planes[0], source[k]->planes[0], 720 * 576), 0)
            << "frame " << k;
    }
}

// An input without sound gives silence beside one with sound, whose rate
// and layout the output takes; AAC in an MP4.
TEST(WholeEdit, AnInputWithoutSoundIsSilent) {
    const std::string b = inputB();
    const std::string out = (workDir() / "silent_first.mp4").string();
    const Outcome r = render("TestTransition -i pattern:color=2050C0,frames=50 -i " + b +
                             " --whole --length 1s -o " + out);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto streams = probe(out);
    const auto *video = streamOf(streams, "video");
    const auto *audio = streamOf(streams, "audio");
    ASSERT_TRUE(video && audio) << out;
    EXPECT_EQ(video->at("nb_read_frames"), "125");
    EXPECT_EQ(audio->at("codec_name"), "aac");
    EXPECT_EQ(audio->at("sample_rate"), "48000");
    EXPECT_EQ(audio->at("channel_layout"), "stereo");
    const std::vector<float> sound = decodeSound(out);
    EXPECT_NEAR(sound.size() / 48000.0, 5.0, 0.03);
    EXPECT_LT(rms(sound, 48000, 0.0, 0.95), 0.002);
    EXPECT_GT(tone(sound, 48000, 3.0, 880), 0.05);
}

// A long effect without --length runs over its input from the in-point to
// the end, with --whole too; the sound keeps time with the in-point and the
// offset: a tone that starts 2 s into the input starts 2 s - 12 frames into
// the output, or 1 s earlier when the effect starts 1 s in (the reader seeks
// there).
TEST(WholeEdit, LongEffectRunsOverTheClipAndKeepsItsSoundInTime) {
    const std::string in = makeInput(
        "late.mov", 90,
        "aevalsrc=if(gte(t\\,2)\\,0.5*sin(2*PI*440*t)\\,0)|if(gte(t\\,2)\\,0.5*sin(2*PI*440*t)"
        "\\,0):sample_rate=48000:duration=4");
    struct Case {
        const char *options;
        int frames;
        double onset; // seconds into the output
    };
    const Case cases[] = {
        {"-ss 12f -i @", 88, 1.52},
        {"-ss 12f -i @ --whole --offset 1s --length 10f", 88, 1.52},
        {"-ss 12f -i @ --offset 1s", 63, 0.52},
        {"-i @ --length 10f", 10, 2.0}, // silent throughout
    };
    int run = 0;
    for (const Case &c : cases) {
        std::string options = c.options;
        options.replace(options.find('@'), 1, in);
        const std::string out = (workDir() / ("long" + std::to_string(++run) + ".mkv")).string();
        const Outcome r = render("TestLong " + options + " -o " + out);
        ASSERT_EQ(r.status, 0) << c.options << ": " << r.out;
        const auto streams = probe(out);
        const auto *video = streamOf(streams, "video");
        const auto *audio = streamOf(streams, "audio");
        ASSERT_TRUE(video && audio) << c.options;
        EXPECT_EQ(video->at("nb_read_frames"), std::to_string(c.frames)) << c.options;
        EXPECT_EQ(audio->at("sample_rate"), "48000") << c.options;
        EXPECT_EQ(audio->at("channel_layout"), "stereo") << c.options;
        const std::vector<float> sound = decodeSound(out);
        const double length = c.frames / 25.0;
        EXPECT_NEAR(sound.size() / 48000.0, length, 0.03) << c.options;
        EXPECT_LT(rms(sound, 48000, 0, c.onset - 0.02), 0.01) << c.options;
        if (c.onset + 0.1 < length) {
            EXPECT_GT(rms(sound, 48000, c.onset + 0.02, c.onset + 0.1), 0.25) << c.options;
        }
    }
}

// A gap in an input's sound (its times jump half a second at 1 s) stays a
// gap: the sound after it keeps its time.
TEST(WholeEdit, AGapInTheSoundKeepsTheTimesAfterIt) {
    const std::string in = makeInput(
        "gap.mkv", 0,
        "sine=frequency=440:sample_rate=48000:duration=3,asetpts=if(gte(T\\,1)\\,PTS+0.5/TB\\,PTS)",
        "-c:a flac");
    const std::string out = (workDir() / "gap_out.mkv").string();
    const Outcome r = render("TestLong -i " + in + " -o " + out);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<float> sound = decodeSound(out);
    EXPECT_NEAR(sound.size() / 48000.0, 4.0, 0.03);
    EXPECT_GT(rms(sound, 48000, 0.2, 0.9), 0.05);
    EXPECT_LT(rms(sound, 48000, 1.15, 1.45), 0.002);
    EXPECT_GT(rms(sound, 48000, 1.65, 3.3), 0.05);
    EXPECT_LT(rms(sound, 48000, 3.65, 3.95), 0.002);
}

// -an leaves the sound out; a Y4M file cannot hold it: a note, no failure.
TEST(WholeEdit, NoSoundWhenAskedOrWhereTheOutputHoldsNone) {
    const std::string a = inputA(), b = inputB();
    const std::string mp4 = (workDir() / "an.mp4").string();
    Outcome r = render("TestTransition -i " + a + " -i " + b + " --length 4f -an -o " + mp4);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto streams = probe(mp4);
    EXPECT_TRUE(streamOf(streams, "video"));
    EXPECT_FALSE(streamOf(streams, "audio"));
    EXPECT_EQ(r.out, "");
    const std::string y4m = (workDir() / "an.y4m").string();
    r = render("TestTransition -i " + a + " -i " + b + " --length 4f -o " + y4m);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(y4m + " holds no sound; the sound of " + a + " is left out"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(y4m));
}

// Workers render the transition only; the file is the same byte for byte.
TEST(WholeEdit, WorkersWriteTheSameFile) {
    const std::string a = inputA(), b = inputB();
    const std::string options =
        "TestTransition -i " + a + " -i " + b + " --whole --offset 3s --length 10f ";
    const std::string one = (workDir() / "one.mkv").string(),
                      three = (workDir() / "three.mkv").string();
    Outcome r = render(options + "-j 1 -o " + one);
    ASSERT_EQ(r.status, 0) << r.out;
    r = render(options + "-j 3 -o " + three);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string bytes = fileBytes(one);
    EXPECT_GT(bytes.size(), 100000u);
    EXPECT_TRUE(bytes == fileBytes(three));
}

// Placements the inputs cannot give are refused with the reason; nothing
// is written.
TEST(WholeEdit, BadPlacementsAreRefused) {
    struct Bad {
        const char *options; // %A and %B stand for the inputs
        const char *message;
    };
    const Bad bad[] = {
        {"-i %A -i %B --whole --positions 0:10", "does not combine with --whole"},
        {"-i %A -i %B --offset 3.5 --length 1s", "from --offset 3.5 (frame 88) runs past its end"},
        {"-i %A -i %B --offset soon", "--offset 'soon' is not a time"},
        {"-ss 3.5 -i %A -i %B --length 1s",
         "has 12 frames between its in- and out-points; the effect needs 25"},
    };
    const std::string out = (workDir() / "bad.mkv").string();
    for (const Bad &c : bad) {
        std::string options = c.options;
        options.replace(options.find("%A"), 2, inputA());
        options.replace(options.find("%B"), 2, inputB());
        const Outcome r = render("TestTransition " + options + " -o " + out);
        EXPECT_NE(r.status, 0) << c.options;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.options << ": " << r.out;
        EXPECT_FALSE(fs::exists(out)) << c.options;
    }
}

} // namespace
