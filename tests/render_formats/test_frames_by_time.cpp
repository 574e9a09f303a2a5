// Source frames chosen by their times: clips whose every frame shows its
// index (as its luma) rendered through the pass-through test effect at
// other rates, and the positions the output frames show (the test effect
// stamps them).
#include "render_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Case {
    const char *name;
    std::string rate; // of the clip
    int frames;
    std::string filters; // setpts for a clip of uneven pace
    std::string format, length;
    std::function<int(int frame, int field)> expected; // field -1: the whole frame
    int outputFrames;
    const char *notice;
};

std::ostream &operator<<(std::ostream &o, const Case &c) {
    return o << c.name;
}

class FramesByTime : public testing::TestWithParam<Case> {};

TEST_P(FramesByTime, EachOutputFrameShowsTheSourceFrameOfItsTime) {
    const Case &c = GetParam();
    const std::string in =
        indexClip(std::string(c.name) + ".mkv", c.rate, c.frames, 64, 48, c.filters);
    ASSERT_EQ(in.find("ffmpeg failed"), std::string::npos) << in;
    const std::string out = workDir() + "/" + c.name + ".y4m";
    const Ran r = vlmrender("render TestLong -i " + in + " --format " + c.format + " --length " +
                            c.length + " -o " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    // Told once.
    const size_t told = r.err.find(c.notice);
    EXPECT_NE(told, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.notice, told + 1), std::string::npos) << r.err;
    Y4m v;
    ASSERT_TRUE(readY4m(out, &v));
    ASSERT_EQ(static_cast<int>(v.luma.size()), c.outputFrames);
    const bool interlaced = v.header.find(" It") != std::string::npos;
    for (int k = 0; k < c.outputFrames; ++k) {
        if (interlaced) {
            EXPECT_EQ(indexAt(v, k, 32, 24), c.expected(k, 0)) << "top field of frame " << k;
            EXPECT_EQ(indexAt(v, k, 32, 25), c.expected(k, 1)) << "bottom field of frame " << k;
        } else {
            EXPECT_EQ(indexAt(v, k, 32, 24), c.expected(k, -1)) << "frame " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FramesByTime,
    testing::Values(
        // Every other frame: the clip plays at its own speed.
        Case{"50p_in_25p", "50", 20, "", "64x48@25p", "10f", [](int k, int) { return 2 * k; }, 10,
             "runs at 50 fps, the output 25 fps"},
        // Each field its own source frame, the bottom one half a frame later.
        Case{"50p_in_25i", "50", 20, "", "64x48@25i", "10f",
             [](int k, int field) { return 2 * k + field; }, 10, "runs at 50 fps"},
        // 24 frames fill 25: the nearest in time, frame 12 twice (at 0.48 s
        // and 0.52 s), and the second still lasts one second.
        Case{"24p_in_25p", "24", 24, "", "64x48@25p", "25f",
             [](int k, int) { return k <= 12 ? k : k - 1; }, 25, "runs at 24 fps"},
        // Slower than the output: each frame twice.
        Case{"25p_in_50p", "25", 10, "", "64x48@50p", "20f", [](int k, int) { return k / 2; }, 20,
             "runs at 25 fps"},
        // 25 frames at 25 fps, then 50 at 50 fps, as a phone changes pace:
        // the second part stays in sync (frame 30 at 1.2 s shows the source
        // frame of 1.2 s, 35).
        Case{"uneven_pace", "25", 75, "settb=1/1000,setpts='if(lt(N,25),N/25,1+(N-25)/50)/TB'",
             "64x48@25p", "50f", [](int k, int) { return k < 25 ? k : 25 + 2 * (k - 25); }, 50,
             "has frames at an uneven pace"}),
    [](const auto &info) { return std::string(info.param.name); });

// The stamp the test effect puts on a field: its position.
int stampAt(const Y4m &v, size_t frame, int row) {
    return v.at(frame, 2, row) - 16;
}

TEST(FramePositions, ProgressiveFramesRunFromTheFirstPositionToTheLast) {
    const std::string out = workDir() + "/positions_p.y4m";
    const std::string render =
        "render TestLong -i pattern:framenumber --format 64x48@25p --length 10";
    const Ran one = vlmrender(render + " -j 1 -o " + out, "TESTOP_STAMP=1");
    ASSERT_EQ(one.status, 0) << one.err;
    Y4m v;
    ASSERT_TRUE(readY4m(out, &v));
    ASSERT_EQ(v.luma.size(), 10u);
    // 20 positions (two a frame), sampled evenly: 0 first, 19 last.
    const int expected[] = {0, 2, 4, 6, 8, 11, 13, 15, 17, 19};
    for (size_t k = 0; k < 10; ++k)
        EXPECT_EQ(stampAt(v, k, 2), expected[k]) << "frame " << k;

    // The same frames from workers and from ranges joined (--positions
    // counts fields, two a frame).
    const std::string three = workDir() + "/positions_p3.y4m";
    ASSERT_EQ(vlmrender(render + " -j 3 -o " + three, "TESTOP_STAMP=1").status, 0);
    const std::string a = workDir() + "/part_a.y4m", b = workDir() + "/part_b.y4m";
    ASSERT_EQ(vlmrender(render + " --positions 0:8 -o " + a, "TESTOP_STAMP=1").status, 0);
    ASSERT_EQ(vlmrender(render + " --positions 8:20 -j 2 -o " + b, "TESTOP_STAMP=1").status, 0);
    const std::string joined = workDir() + "/joined.y4m";
    ASSERT_EQ(vlmrender("concat " + a + " " + b + " -o " + joined).status, 0);
    for (const std::string &other : {three, joined}) {
        Y4m w;
        ASSERT_TRUE(readY4m(other, &w)) << other;
        EXPECT_EQ(w.luma, v.luma) << other << " differs from the -j 1 render";
    }
}

TEST(FramePositions, InterlacedFramesShowOnePositionAField) {
    const std::string out = workDir() + "/positions_i.y4m";
    const Ran r = vlmrender("render TestLong -i pattern:framenumber --format 64x48@25i --length 6 "
                            "-o " +
                                out,
                            "TESTOP_STAMP=1");
    ASSERT_EQ(r.status, 0) << r.err;
    Y4m v;
    ASSERT_TRUE(readY4m(out, &v));
    ASSERT_EQ(v.luma.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(stampAt(v, k, 2), static_cast<int>(2 * k)) << "top field of frame " << k;
        EXPECT_EQ(stampAt(v, k, 3), static_cast<int>(2 * k + 1)) << "bottom field of frame " << k;
    }
}

} // namespace

// A long effect without --length takes the clip's length once the clip is
// open; its workers start after that and show the same frames as one
// process.
TEST(FramePositions, WorkersOfALengthTakenFromTheClipShowTheSameFrames) {
    const std::string in = indexClip("length_from_clip.mkv", "25", 12, 64, 48, "");
    ASSERT_EQ(in.find("ffmpeg failed"), std::string::npos) << in;
    const std::string render = "render TestLong -i " + in + " --format 64x48@25p";
    const std::string one = workDir() + "/length_one.y4m", three = workDir() + "/length_three.y4m";
    const Ran a = vlmrender(render + " -j 1 -o " + one);
    ASSERT_EQ(a.status, 0) << a.err;
    const Ran b = vlmrender(render + " -j 3 -o " + three);
    ASSERT_EQ(b.status, 0) << b.err;
    Y4m v, w;
    ASSERT_TRUE(readY4m(one, &v));
    ASSERT_TRUE(readY4m(three, &w));
    ASSERT_EQ(v.luma.size(), 12u);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(indexAt(v, k, 32, 24), k) << "frame " << k;
    EXPECT_EQ(w.luma, v.luma) << "the -j 3 video differs from the -j 1 video";
}
