// VLMTiles1 as a user runs it: vlmrender from two coloured patterns to PNG
// frames.
#include "../common/effecttest.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vlmtest::Picture;
using vlmtest::ReadPng;

using vlmtest::Share;

TEST(VlmrenderTiles1, FirstFieldShowsTheOutgoingColourAndTheLastTheIncoming) {
    const std::string dir = std::string(VLM_BINARY_DIR) + "/tests/ops/vlmrender_tiles1";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string command = std::string(VLM_BINARY_DIR) +
                                "/bin/vlmrender render VLMTiles1 -i pattern:color=FF0000"
                                " -i pattern:color=0000FF --length 10 --format pal -o " +
                                dir + "/f%d.png";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Picture first, last;
    ASSERT_TRUE(ReadPng(dir + "/f1.png", first));
    ASSERT_TRUE(ReadPng(dir + "/f10.png", last));
    EXPECT_FALSE(std::filesystem::exists(dir + "/f11.png"));
    EXPECT_EQ(first.width, 720u);
    EXPECT_EQ(first.height, 576u);
    // Position 0 is the first frame's top field, position 19 the last
    // frame's bottom field.
    EXPECT_GT(Share(first, 0, true), 0.99);
    EXPECT_EQ(Share(first, 0, false), 0.0);
    EXPECT_GT(Share(last, 1, false), 0.99);
    EXPECT_EQ(Share(last, 1, true), 0.0);
}

} // namespace

TEST(VlmrenderTiles1, ProgressiveFramesShowTheFirstPositionAndTheLast) {
    const std::string dir = std::string(VLM_BINARY_DIR) + "/tests/ops/vlmrender_tiles1_p";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string command = std::string(VLM_BINARY_DIR) +
                                "/bin/vlmrender render VLMTiles1 -i pattern:color=FF0000"
                                " -i pattern:color=0000FF --length 10 --format 320x180@25p -o " +
                                dir + "/f%d.png";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Picture first, before, last;
    ASSERT_TRUE(ReadPng(dir + "/f1.png", first));
    ASSERT_TRUE(ReadPng(dir + "/f9.png", before));
    ASSERT_TRUE(ReadPng(dir + "/f10.png", last));
    // Position 0 is all A; the last frame shows position 19, every tile
    // turned to B; the frame before it is still on the way.
    for (unsigned rows : {0u, 1u}) {
        EXPECT_GT(Share(first, rows, true), 0.99);
        EXPECT_GT(Share(last, rows, false), 0.99);
        EXPECT_LT(Share(before, rows, false), 0.95);
    }
}
