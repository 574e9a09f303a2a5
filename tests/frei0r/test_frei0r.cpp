// The frei0r plug-ins as a frei0r host sees them: loaded with dlopen, their
// descriptions and parameters, transitions from red to blue, calls from
// several threads.
#include <frei0r.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "frei0r_host.h"

namespace {

using namespace frei0rtest;

struct Rgb {
    int r, g, b;
};

// Largest difference of any channel from (r, g, b) inside the frame, away from a border of
// `margin` pixels.
int worstInside(const std::vector<uint32_t> &frame, uint8_t red, uint8_t green, uint8_t blue,
                unsigned margin = 3) {
    const int r = red, g = green, b = blue;
    int worst = 0;
    for (unsigned y = margin; y < kH - margin; ++y)
        for (unsigned x = margin; x < kW - margin; ++x) {
            uint8_t px[4];
            std::memcpy(px, &frame[y * kW + x], 4);
            worst =
                std::max({worst, std::abs(px[0] - r), std::abs(px[1] - g), std::abs(px[2] - b)});
        }
    return worst;
}

std::vector<uint32_t> mix(Plugin &p, f0r_instance_t inst, double progress,
                          const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    setDouble(p, inst, 0, progress);
    std::vector<uint32_t> out(kW * kH, 0);
    p.update2(inst, 0.0, a.data(), b.data(), nullptr, out.data());
    return out;
}

struct Kind {
    const char *plugin;
    int type;
};

class Frei0rPlugins : public testing::TestWithParam<Kind> {};

TEST_P(Frei0rPlugins, DescribeThemselvesAsFrei0rEffects) {
    Plugin p = loaded(GetParam().plugin);
    ASSERT_TRUE(p.lib);
    f0r_plugin_info_t info{};
    p.info(&info);
    EXPECT_EQ(info.plugin_type, GetParam().type);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    ASSERT_GT(info.num_params, 2);
    ASSERT_TRUE(info.name && info.explanation);
    f0r_param_info_t progress{}, length{};
    p.paramInfo(&progress, 0);
    p.paramInfo(&length, 1);
    EXPECT_STREQ(progress.name, "progress");
    EXPECT_EQ(progress.type, F0R_PARAM_DOUBLE);
    EXPECT_STREQ(length.name, "length");
    EXPECT_EQ(length.type, F0R_PARAM_DOUBLE);
    // The MLT metadata names every parameter.
    const std::string kind = GetParam().type == F0R_PLUGIN_TYPE_MIXER2 ? "transition" : "filter";
    std::ifstream yml(std::string(FREI0R_DIR) + "/../share/mlt-7/frei0r/" + kind + "_frei0r." +
                      GetParam().plugin + ".yml");
    const std::string metadata((std::istreambuf_iterator<char>(yml)),
                               std::istreambuf_iterator<char>());
    EXPECT_NE(metadata.find(std::string("identifier: frei0r.") + GetParam().plugin),
              std::string::npos);
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t pi{};
        p.paramInfo(&pi, i);
        ASSERT_TRUE(pi.name && *pi.name) << i;
        EXPECT_NE(metadata.find("identifier: \"" + std::string(pi.name) + "\""), std::string::npos)
            << pi.name;
        if (i < 2)
            continue;
        EXPECT_TRUE(pi.type == F0R_PARAM_BOOL || pi.type == F0R_PARAM_DOUBLE ||
                    pi.type == F0R_PARAM_COLOR || pi.type == F0R_PARAM_STRING)
            << pi.name;
    }
}

INSTANTIATE_TEST_SUITE_P(All, Frei0rPlugins,
                         testing::Values(Kind{"vlm_tiles1", F0R_PLUGIN_TYPE_MIXER2},
                                         Kind{"vlm_tiles2", F0R_PLUGIN_TYPE_MIXER2},
                                         Kind{"vlm_tiles3", F0R_PLUGIN_TYPE_MIXER2},
                                         Kind{"vlm_videoblock1", F0R_PLUGIN_TYPE_FILTER},
                                         Kind{"vlm_videoblock2", F0R_PLUGIN_TYPE_MIXER2},
                                         Kind{"vlm_videoblock3", F0R_PLUGIN_TYPE_MIXER2},
                                         Kind{"vlm_globe", F0R_PLUGIN_TYPE_FILTER},
                                         Kind{"vlm_text", F0R_PLUGIN_TYPE_FILTER},
                                         Kind{"vlm_textflight", F0R_PLUGIN_TYPE_FILTER}),
                         [](const testing::TestParamInfo<Kind> &i) {
                             return std::string(i.param.plugin);
                         });

class Transitions : public testing::TestWithParam<const char *> {};

// Progress 0 shows the outgoing frame, 1 the incoming one.
TEST_P(Transitions, RunFromRedToBlue) {
    Plugin p = loaded(GetParam());
    ASSERT_TRUE(p.lib);
    f0r_instance_t inst = p.construct(kW, kH);
    ASSERT_TRUE(inst);
    setDouble(p, inst, 1, 10); // frames
    const auto red = flat(255, 0, 0), blue = flat(0, 0, 255);
    // The colours come back as they went in; VLMVideoBlock2's block keeps a
    // small highlight of the light at its last position (up to 14 levels).
    EXPECT_LE(worstInside(mix(p, inst, 0.0, red, blue), 255, 0, 0), 16);
    EXPECT_LE(worstInside(mix(p, inst, 1.0, red, blue), 0, 0, 255), 16);
    // Half-way neither picture alone is shown.
    const auto middle = mix(p, inst, 0.5, red, blue);
    EXPECT_GT(worstInside(middle, 255, 0, 0), 40);
    EXPECT_GT(worstInside(middle, 0, 0, 255), 40);
    p.destruct(inst);
}

INSTANTIATE_TEST_SUITE_P(All, Transitions,
                         testing::Values("vlm_tiles1", "vlm_tiles2", "vlm_tiles3",
                                         "vlm_videoblock2"));

// Two threads with an instance each render at the same time; every call
// runs on the one worker thread, which made the renderer's context.
TEST(Frei0rWorker, SerialisesCallsFromSeveralThreads) {
    Plugin p = loaded("vlm_tiles1");
    ASSERT_TRUE(p.lib && p.workerThread);
    const auto red = flat(255, 0, 0), blue = flat(0, 0, 255);
    int worst[2] = {0, 0};
    auto job = [&](int k) {
        f0r_instance_t inst = p.construct(kW, kH);
        if (!inst) {
            worst[k] = 999;
            return;
        }
        setDouble(p, inst, 1, 5);
        for (int i = 0; i < 4; ++i) {
            const auto out = mix(p, inst, k ? 1.0 : 0.0, red, blue);
            worst[k] =
                std::max(worst[k], k ? worstInside(out, 0, 0, 255) : worstInside(out, 255, 0, 0));
        }
        p.destruct(inst);
    };
    std::thread a(job, 0), b(job, 1);
    const unsigned long ta = static_cast<unsigned long>(a.native_handle());
    const unsigned long tb = static_cast<unsigned long>(b.native_handle());
    a.join();
    b.join();
    EXPECT_LE(worst[0], 12);
    EXPECT_LE(worst[1], 12);
    const unsigned long worker = p.workerThread();
    EXPECT_NE(worker, 0ul);
    EXPECT_NE(worker, ta);
    EXPECT_NE(worker, tb);
    EXPECT_NE(worker, static_cast<unsigned long>(pthread_self()));
}

// As MLT's worker threads do: each thread has an instance of its own and
// renders every fourth frame, so the core switches runs between instances
// on almost every frame. Every frame equals the one a single instance
// renders in order.
TEST(Frei0rWorker, InstancesOnSeveralThreadsRenderAsOne) {
    Plugin p = loaded("vlm_tiles1");
    ASSERT_TRUE(p.lib);
    constexpr int kFrames = 12, kThreads = 4;
    const auto red = flat(255, 0, 0), blue = flat(0, 0, 255);
    const auto progressOf = [](int frame) { return frame / double(kFrames - 1); };
    std::vector<std::vector<uint32_t>> single(kFrames), threaded(kFrames);
    f0r_instance_t one = p.construct(kW, kH);
    ASSERT_TRUE(one);
    setDouble(p, one, 1, kFrames);
    for (int f = 0; f < kFrames; ++f)
        single[f] = mix(p, one, progressOf(f), red, blue);
    p.destruct(one);
    auto job = [&](int k) {
        f0r_instance_t inst = p.construct(kW, kH);
        if (!inst)
            return;
        setDouble(p, inst, 1, kFrames);
        for (int f = k; f < kFrames; f += kThreads)
            threaded[f] = mix(p, inst, progressOf(f), red, blue);
        p.destruct(inst);
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back(job, k);
    for (auto &t : threads)
        t.join();
    for (int f = 0; f < kFrames; ++f)
        EXPECT_TRUE(threaded[f] == single[f]) << "frame " << f;
}

// Settings from the schema: values in range are kept, numbers outside are
// held to the range, lists and choices are texts.
TEST(Frei0rParams, FollowTheSettingsSchema) {
    Plugin p = loaded("vlm_tiles1");
    ASSERT_TRUE(p.lib);
    f0r_instance_t inst = p.construct(kW, kH);
    ASSERT_TRUE(inst);
    const int columns = p.paramIndex("columns"), direction = p.paramIndex("direction"),
              lit = p.paramIndex("backgroundLit"), light = p.paramIndex("lightPosition");
    ASSERT_GE(columns, 2);
    ASSERT_GE(direction, 2);
    ASSERT_GE(lit, 2);
    ASSERT_GE(light, 2);
    f0r_param_info_t pi{};
    p.paramInfo(&pi, direction);
    EXPECT_EQ(pi.type, F0R_PARAM_STRING);
    p.paramInfo(&pi, lit);
    EXPECT_EQ(pi.type, F0R_PARAM_BOOL);
    p.paramInfo(&pi, light);
    EXPECT_EQ(pi.type, F0R_PARAM_STRING);

    double v = 0;
    setDouble(p, inst, columns, 7);
    p.getParam(inst, &v, columns);
    EXPECT_EQ(v, 7);
    setDouble(p, inst, columns, 99);
    p.getParam(inst, &v, columns);
    EXPECT_EQ(v, 10); // the schema's maximum
    setDouble(p, inst, 0, 3.0);
    p.getParam(inst, &v, 0);
    EXPECT_EQ(v, 1.0);
    setDouble(p, inst, 1, 0);
    p.getParam(inst, &v, 1);
    EXPECT_EQ(v, 1.0);

    const char *up = "up";
    p.setParam(inst, &up, direction);
    char *text = nullptr;
    p.getParam(inst, &text, direction);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text, "up");
    // Rendering takes the settings; a refused value is forgotten.
    setDouble(p, inst, 1, 5);
    const auto red = flat(255, 0, 0), blue = flat(0, 0, 255);
    EXPECT_LE(worstInside(mix(p, inst, 1.0, red, blue), 0, 0, 255), 12);
    const char *bad = "sideways";
    p.setParam(inst, &bad, direction);
    EXPECT_LE(worstInside(mix(p, inst, 1.0, red, blue), 0, 0, 255), 12);
    p.getParam(inst, &text, direction);
    EXPECT_STREQ(text, "up");
    p.destruct(inst);
}

// Colours are frei0r colours, whatever word the effect keeps them in.
TEST(Frei0rParams, ColoursAreColours) {
    Plugin p = loaded("vlm_videoblock1");
    ASSERT_TRUE(p.lib);
    f0r_instance_t inst = p.construct(kW, kH);
    ASSERT_TRUE(inst);
    const int side = p.paramIndex("sideColour");
    ASSERT_GE(side, 2);
    f0r_param_info_t pi{};
    p.paramInfo(&pi, side);
    EXPECT_EQ(pi.type, F0R_PARAM_COLOR);
    f0r_param_color_t c{};
    p.getParam(inst, &c, side); // video black by default
    EXPECT_NEAR(c.r, 0.0, 0.02);
    EXPECT_NEAR(c.g, 0.0, 0.02);
    f0r_param_color_t grey{0.5f, 0.6f, 0.4f};
    p.setParam(inst, &grey, side);
    p.getParam(inst, &c, side);
    EXPECT_NEAR(c.r, 0.5, 0.03);
    EXPECT_NEAR(c.g, 0.6, 0.03);
    EXPECT_NEAR(c.b, 0.4, 0.03);
    p.destruct(inst);
}

// A changed setting or length sets the effect up again; the same ones
// render the same frame again.
TEST(Frei0rParams, ChangesSetTheEffectUpAgain) {
    Plugin p = loaded("vlm_tiles1");
    ASSERT_TRUE(p.lib);
    f0r_instance_t inst = p.construct(kW, kH);
    ASSERT_TRUE(inst);
    const int columns = p.paramIndex("columns");
    ASSERT_GE(columns, 2);
    const auto red = flat(255, 0, 0), blue = flat(0, 0, 255);
    setDouble(p, inst, 1, 20);
    const auto first = mix(p, inst, 0.1, red, blue);
    EXPECT_TRUE(mix(p, inst, 0.1, red, blue) == first);
    setDouble(p, inst, columns, 2);
    const auto twoColumns = mix(p, inst, 0.1, red, blue);
    EXPECT_TRUE(twoColumns != first);
    EXPECT_GT(worstInside(twoColumns, 255, 0, 0), 40);
    // One frame is two positions: 0.1 is nearest the first.
    setDouble(p, inst, 1, 1);
    EXPECT_LE(worstInside(mix(p, inst, 0.1, red, blue), 255, 0, 0), 12);
    EXPECT_LE(worstInside(mix(p, inst, 0.9, red, blue), 0, 0, 255), 12);
    p.destruct(inst);
}

class Filters : public testing::TestWithParam<const char *> {};

// A long effect as a filter draws over the picture of its scene.
TEST_P(Filters, DrawOverTheFrame) {
    Plugin p = loaded(GetParam());
    ASSERT_TRUE(p.lib);
    f0r_instance_t inst = p.construct(kW, kH);
    ASSERT_TRUE(inst);
    setDouble(p, inst, 1, 10);
    setDouble(p, inst, 0, 0.5);
    // The left quarter green, the rest blue: a box carrying the scene (a
    // smaller copy of it, whose edge between the colours does not line up
    // with the scene's, as a copy of two halves would) or a globe in front
    // of it moves what is seen.
    auto scene = flat(0, 160, 0);
    const auto blue = flat(0, 0, 255);
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = kW / 4; x < kW; ++x)
            scene[y * kW + x] = blue[0];
    const auto asVideo = [&](unsigned x) { return x < kW / 4 ? Rgb{0, 160, 0} : Rgb{0, 0, 255}; };
    std::vector<uint32_t> out(kW * kH, 0);
    p.update(inst, 0.0, scene.data(), out.data());
    int changed = 0;
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x) {
            uint8_t px[4];
            std::memcpy(px, &out[y * kW + x], 4);
            const Rgb v = asVideo(x);
            changed += std::abs(px[0] - v.r) + std::abs(px[1] - v.g) + std::abs(px[2] - v.b) > 60;
        }
    EXPECT_GT(changed, static_cast<int>(kW * kH / 50)); // something stands over the scene
    p.destruct(inst);
}

INSTANTIATE_TEST_SUITE_P(All, Filters,
                         testing::Values("vlm_videoblock1", "vlm_globe", "vlm_text",
                                         "vlm_textflight"));

// Noise in every channel of every pixel: detail 8-bit video words and
// half-resolution chroma cannot carry.
std::vector<uint32_t> noiseFrame(unsigned seed) {
    std::vector<uint32_t> frame(kW * kH);
    std::srand(seed);
    for (uint32_t &px : frame) {
        const uint8_t bytes[4] = {uint8_t(std::rand()), uint8_t(std::rand()), uint8_t(std::rand()),
                                  255};
        std::memcpy(&px, bytes, 4);
    }
    return frame;
}

// Two halves of colour, a frame a filter's scene shows.
std::vector<uint32_t> halves(Rgb left, Rgb right) {
    auto frame = flat(uint8_t(left.r), uint8_t(left.g), uint8_t(left.b));
    const auto other = flat(uint8_t(right.r), uint8_t(right.g), uint8_t(right.b));
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = kW / 2; x < kW; ++x)
            frame[y * kW + x] = other[0];
    return frame;
}

size_t samePixels(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += (a[i] & 0xFFFFFFu) == (b[i] & 0xFFFFFFu);
    return n;
}

// The same frame asked for again comes back as it was made; a frame of the
// same place whose input changed shows the new input.
TEST(Frei0rSameFrame, FollowsItsInputs) {
    Plugin globe = loaded("vlm_globe");
    ASSERT_TRUE(globe.lib);
    f0r_instance_t inst = globe.construct(kW, kH);
    ASSERT_TRUE(inst);
    setDouble(globe, inst, 1, 10);
    setDouble(globe, inst, 0, 0.5);
    const auto a = halves({0, 160, 0}, {0, 0, 255}), b = halves({255, 0, 0}, {255, 255, 0});
    auto frame = [&](const std::vector<uint32_t> &in) {
        std::vector<uint32_t> out(kW * kH, 0);
        globe.update(inst, 0.0, in.data(), out.data());
        return out;
    };
    const auto overA = frame(a), overAAgain = frame(a), overB = frame(b), overAAfterB = frame(a);
    EXPECT_TRUE(overAAgain == overA);
    EXPECT_TRUE(overAAfterB == overA);
    // Around the globe the scene shows: B's own colours, none of A's.
    EXPECT_GT(samePixels(overB, b), kW * kH / 20);
    EXPECT_LT(samePixels(overB, a), kW * kH / 100);
    EXPECT_GT(samePixels(overA, a), kW * kH / 20);
    globe.destruct(inst);

    // At rest a transition gives back the input it rests on, frame after
    // frame, as the input changes.
    Plugin tiles = loaded("vlm_tiles1");
    ASSERT_TRUE(tiles.lib);
    inst = tiles.construct(kW, kH);
    ASSERT_TRUE(inst);
    setDouble(tiles, inst, 1, 10);
    const auto c = noiseFrame(21), d = noiseFrame(22), e = noiseFrame(23);
    EXPECT_TRUE(mix(tiles, inst, 0.0, c, d) == c);
    EXPECT_TRUE(mix(tiles, inst, 0.0, e, d) == e);
    EXPECT_TRUE(mix(tiles, inst, 1.0, e, d) == d);
    EXPECT_TRUE(mix(tiles, inst, 1.0, e, c) == c);
    tiles.destruct(inst);
}

// At rest a transition gives back its inputs exactly, however detailed.
TEST(Frei0rAtRest, DetailedFramesComeBackExactly) {
    for (const char *name : {"vlm_tiles1", "vlm_tiles3"}) {
        Plugin p = loaded(name);
        ASSERT_TRUE(p.lib);
        f0r_instance_t inst = p.construct(kW, kH);
        ASSERT_TRUE(inst);
        setDouble(p, inst, 1, 10);
        const auto a = noiseFrame(11), b = noiseFrame(12);
        EXPECT_TRUE(mix(p, inst, 0.0, a, b) == a) << name;
        EXPECT_TRUE(mix(p, inst, 1.0, a, b) == b) << name;
        const auto middle = mix(p, inst, 0.5, a, b);
        EXPECT_TRUE(middle != a && middle != b) << name;
        p.destruct(inst);
    }
}

// ---------------------------------------------------------------- melt

// melt renders through the plug-ins, found by FREI0R_PATH, into raw RGB
// frames written by its avformat consumer.
class Melt : public testing::Test {
  protected:
    void SetUp() override {
        if (std::string(MELT).empty() || access(MELT, X_OK) != 0)
            GTEST_SKIP() << "melt is not installed (Debian package melt)";
        char name[] = "/tmp/vlm_frei0r_melt_XXXXXX";
        ASSERT_TRUE(mkdtemp(name));
        dir_ = name;
    }
    void TearDown() override {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    // Runs melt with `producers` and the consumer's options; the frames
    // written, or none when melt failed.
    std::vector<std::vector<uint8_t>> render(const std::string &producers,
                                             const std::string &realTime = "-1") {
        const std::string out = dir_ + "/out" + std::to_string(runs_++) + ".rgb";
        const std::string command =
            "FREI0R_PATH='" FREI0R_DIR "' " MELT_ENV " timeout 120 '" MELT "' -silent " +
            producers + " -consumer 'avformat:" + out +
            "' f=rawvideo vcodec=rawvideo pix_fmt=rgb24 an=1 width=" + std::to_string(kW) +
            " height=" + std::to_string(kH) +
            " progressive=1 frame_rate_num=25 frame_rate_den=1 real_time=" + realTime + " > '" +
            dir_ + "/melt.log' 2>&1";
        std::vector<std::vector<uint8_t>> frames;
        const int status = std::system(command.c_str());
        log_ = readText(dir_ + "/melt.log");
        if (status != 0) {
            ADD_FAILURE() << "melt failed (status " << status << "): " << command
                          << "\nmelt's log:\n"
                          << log_;
            return frames;
        }
        std::ifstream in(out, std::ios::binary);
        std::vector<uint8_t> frame(kW * kH * 3);
        while (in.read(reinterpret_cast<char *>(frame.data()),
                       static_cast<std::streamsize>(frame.size())))
            frames.push_back(frame);
        if (frames.empty())
            ADD_FAILURE() << "melt exited 0 but wrote no frames: " << command << "\nmelt's log:\n"
                          << log_;
        return frames;
    }

    static std::string readText(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string dir_;
    std::string log_; // melt's output of the last run
    int runs_ = 0;
};

int worstInsideRgb(const std::vector<uint8_t> &frame, uint8_t red, uint8_t green, uint8_t blue,
                   unsigned margin = 3) {
    const int r = red, g = green, b = blue;
    int worst = 0;
    for (unsigned y = margin; y < kH - margin; ++y)
        for (unsigned x = margin; x < kW - margin; ++x) {
            const uint8_t *px = &frame[(y * kW + x) * 3];
            worst =
                std::max({worst, std::abs(px[0] - r), std::abs(px[1] - g), std::abs(px[2] - b)});
        }
    return worst;
}

const char *const kTiles1Project =
    "color:red out=11 -track color:blue out=11 -transition frei0r.vlm_tiles1 in=0 out=11 "
    "a_track=0 b_track=1 progress='0=0;11=1' length=12";

TEST_F(Melt, TransitionRunsFromRedToBlue) {
    const auto frames = render(kTiles1Project);
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_LE(worstInsideRgb(frames.front(), 255, 0, 0), 12);
    EXPECT_LE(worstInsideRgb(frames.back(), 0, 0, 255), 12);
    EXPECT_GT(worstInsideRgb(frames[1], 255, 0, 0), 40); // the tiles have begun to turn
}

// Largest difference of any channel between two frames.
int worstBetween(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// At rest the frames come back as they went in, to a level, though 8-bit
// video words do not hold every RGB: the first frame is the outgoing
// colour, the last frame of the transition the next frame of the incoming
// track alone.
TEST_F(Melt, AtRestTheColoursComeBackAsTheyWentIn) {
    const auto frames = render("color:0xe0ac8cff out=15 -track color:0x2050c0ff out=15 "
                               "-transition frei0r.vlm_tiles1 in=0 out=11 a_track=0 b_track=1 "
                               "progress='0=0;11=1' length=12");
    ASSERT_EQ(frames.size(), 16u);
    EXPECT_LE(worstInsideRgb(frames[0], 0xe0, 0xac, 0x8c, 0), 1);
    EXPECT_LE(worstBetween(frames[11], frames[12]), 1);
    EXPECT_LE(worstInsideRgb(frames[12], 0x20, 0x50, 0xc0, 0), 1);
    EXPECT_GT(worstBetween(frames[5], frames[12]), 40); // between them the tiles turn
}

TEST_F(Melt, LongEffectFiltersEveryFrame) {
    const auto frames = render("color:0x00a000ff out=9 -filter frei0r.vlm_text "
                               "progress='0=0;9=1' length=10");
    ASSERT_EQ(frames.size(), 10u);
    for (const auto &f : frames) {
        EXPECT_GT(worstInsideRgb(f, 0, 160, 0), 40);   // the title
        EXPECT_NEAR(f[(2 * kW + 2) * 3 + 1], 160, 12); // the scene
    }
}

// Settings by name reach the effect: two columns of tiles turn otherwise
// than five.
TEST_F(Melt, SettingsReachTheEffect) {
    const auto five = render(kTiles1Project);
    const auto two = render(std::string(kTiles1Project) + " columns=2 direction=up");
    ASSERT_EQ(five.size(), 12u);
    ASSERT_EQ(two.size(), 12u);
    EXPECT_TRUE(five[1] != two[1]);
    EXPECT_LE(worstInsideRgb(two.back(), 0, 0, 255), 12);
}

// Every plug-in renders through melt: as many frames as asked for, the
// effect showing in some frame unlike either source.
class MeltEveryPlugin : public Melt, public testing::WithParamInterface<Kind> {};

TEST_P(MeltEveryPlugin, RendersItsFrames) {
    const std::string name = GetParam().plugin;
    const bool transition = GetParam().type == F0R_PLUGIN_TYPE_MIXER2;
    const std::string project =
        transition ? "color:red out=9 -track color:blue out=9 -transition frei0r." + name +
                         " in=0 out=9 a_track=0 b_track=1 progress='0=0;9=1' length=10"
                   : "color:red out=9 -filter frei0r." + name + " progress='0=0;9=1' length=10" +
                         // a box carrying a flat scene over it shows only when lit
                         (name == "vlm_videoblock1" ? " lightMode=on" : "");
    const auto frames = render(project);
    ASSERT_EQ(frames.size(), 10u);
    bool drawn = false;
    for (const auto &f : frames)
        drawn = drawn || (worstInsideRgb(f, 255, 0, 0) > 40 &&
                          (!transition || worstInsideRgb(f, 0, 0, 255) > 40));
    EXPECT_TRUE(drawn) << "no frame shows the effect";
}

INSTANTIATE_TEST_SUITE_P(All, MeltEveryPlugin,
                         testing::Values(Kind{"vlm_tiles1", F0R_PLUGIN_TYPE_MIXER2},
                                         Kind{"vlm_tiles2", F0R_PLUGIN_TYPE_MIXER2},
                                         Kind{"vlm_tiles3", F0R_PLUGIN_TYPE_MIXER2},
                                         Kind{"vlm_videoblock1", F0R_PLUGIN_TYPE_FILTER},
                                         Kind{"vlm_videoblock2", F0R_PLUGIN_TYPE_MIXER2},
                                         Kind{"vlm_videoblock3", F0R_PLUGIN_TYPE_MIXER2},
                                         Kind{"vlm_globe", F0R_PLUGIN_TYPE_FILTER},
                                         Kind{"vlm_text", F0R_PLUGIN_TYPE_FILTER},
                                         Kind{"vlm_textflight", F0R_PLUGIN_TYPE_FILTER}),
                         [](const testing::TestParamInfo<Kind> &i) {
                             return std::string(i.param.plugin);
                         });

TEST_F(Melt, RendersAreRepeatable) {
    const auto first = render(kTiles1Project);
    const auto second = render(kTiles1Project);
    ASSERT_EQ(first.size(), 12u);
    EXPECT_TRUE(first == second);
}

// With real_time=-4 MLT 7.12 gives each of its worker threads an instance of
// its own and calls it for that thread's frames; the core renders them in
// turn (Frei0rWorker.InstancesOnSeveralThreadsRenderAsOne shows every frame
// is the one a single instance renders). The frames are not compared with a
// single-threaded render here: under load MLT itself now and then hands a
// transition or filter a frame that is partly wrong with several threads
// (seen with melt alone: a colour clip through the brightness filter, or two
// colour tracks through the luma dissolve, rendered with real_time=-4 differ
// from real_time=-1 in a few runs of a hundred, and our adapter was seen
// receiving partly black frames of the red clip). What MLT guarantees is
// checked: every frame arrives, the plug-in neither stalls nor fails.
TEST_F(Melt, SeveralWorkerThreadsRenderEveryFrame) {
    const auto threaded = render(kTiles1Project, "-4");
    EXPECT_EQ(threaded.size(), 12u) << "melt's log:\n" << log_;
}

} // namespace
