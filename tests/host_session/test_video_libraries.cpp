// libavformat, libavcodec and libswresample are loaded when a video file is
// read or written, not at start; when they cannot be, the video files fail
// with the library or function missing named, and everything else works.
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Render(const std::string &output) {
    return {"render",   "TestTransition",
            "-i",       "pattern:bars",
            "-i",       "pattern:color=FF0000",
            "--format", "pal",
            "--length", "2f",
            "-j",       "1",
            "-o",       output};
}

// The dynamic loader's account of the files it loads, on standard error.
const std::pair<std::string, std::string> kLoaderLog{"LD_DEBUG", "files"};

TEST(VideoLibraries, AreLoadedOnlyForAVideoFile) {
    const std::string dir = makeTempDir("videolibs");
    const RunResult y4m = runVlmrender(Render(dir + "/a.y4m"), TEST_KVOPS, {kLoaderLog});
    ASSERT_EQ(y4m.status, 0) << y4m.err;
    EXPECT_EQ(y4m.err.find("libavformat.so"), std::string::npos);
    EXPECT_EQ(y4m.err.find("libavcodec.so"), std::string::npos);
    const RunResult mp4 = runVlmrender(Render(dir + "/b.mp4"), TEST_KVOPS, {kLoaderLog});
    ASSERT_EQ(mp4.status, 0) << mp4.err.substr(mp4.err.size() > 2000 ? mp4.err.size() - 2000 : 0);
    EXPECT_NE(mp4.err.find("libavformat.so"), std::string::npos);
    EXPECT_NE(mp4.err.find("libavcodec.so"), std::string::npos);
}

// A libavformat of the right name without a function in it (FAKE_AVFORMAT_DIR)
// stands in for a broken installation.
TEST(VideoLibraries, ThatCannotBeLoadedFailOnlyTheVideoFilesAndSayWhy) {
    const std::string dir = makeTempDir("videolibs");
    const std::pair<std::string, std::string> fake{"LD_LIBRARY_PATH", FAKE_AVFORMAT_DIR};
    const RunResult y4m = runVlmrender(Render(dir + "/a.y4m"), TEST_KVOPS, {fake});
    EXPECT_EQ(y4m.status, 0) << y4m.err;
    const RunResult mp4 = runVlmrender(Render(dir + "/b.mp4"), TEST_KVOPS, {fake});
    EXPECT_NE(mp4.status, 0);
    EXPECT_NE(mp4.err.find("output " + dir +
                           "/b.mp4: no video file can be written "
                           "(av_filename_number_test is missing from libavformat.so."),
              std::string::npos)
        << mp4.err;
    const RunResult in =
        runVlmrender({"render", "TestTransition", "-i", dir + "/a.y4m", "-i", "pattern:bars",
                      "--format", "pal", "--length", "2f", "-j", "1", "-o", dir + "/c.y4m"},
                     TEST_KVOPS, {fake});
    EXPECT_NE(in.status, 0) << "the sound of a file input cannot be looked for";
    EXPECT_NE(in.err.find("input " + dir + "/a.y4m: its sound cannot be looked for"),
              std::string::npos)
        << in.err;
}

} // namespace
