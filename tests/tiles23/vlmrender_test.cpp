// VLMTiles2 and VLMTiles3 as a user runs them: vlmrender saves the
// settings with the flight table, a render from the saved file uses that
// table as it stands, and the pictures go from one solid colour to the other.
#include "../common/effecttest.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vlmtest::Picture;
using vlmtest::ReadPng;
using vlmtest::Share;

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class VlmrenderTiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder per test: ctest runs them side by side.
        dir_ = std::string(VLM_BINARY_DIR) + "/tests/tiles23/vlmrender_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    // Renders 10 frames (20 fields) from red to blue; 0 when vlmrender succeeded.
    int Render(const std::string &out, const std::string &options,
               const char *effect = "VLMTiles2") {
        const std::string command = std::string(VLM_BINARY_DIR) + "/bin/vlmrender render " +
                                    effect +
                                    " -i pattern:color=FF0000"
                                    " -i pattern:color=0000FF --length 10 --format pal -o " +
                                    dir_ + "/" + out + " " + options;
        return std::system(command.c_str());
    }
    std::string dir_;
};

TEST_F(VlmrenderTiles, ASavedSettingsFileBringsTheFlightTableBack) {
    ASSERT_EQ(Render("first.y4m", "--save-settings " + dir_ + "/saved.json"), 0);
    const std::string saved = ReadAll(dir_ + "/saved.json");
    ASSERT_NE(saved.find("\"tableValid\": 1"), std::string::npos) << saved.substr(0, 400);

    // Tile 1 turns 45 degrees a position about x: no table maker draws that.
    const std::size_t list = saved.find("\"flights\": [");
    ASSERT_NE(list, std::string::npos);
    const std::size_t first = saved.find_first_of("0123456789", list + 12);
    const std::size_t end = saved.find_first_of(",]", first);
    std::string edited = saved;
    edited.replace(first, end - first, "1110704128"); // the bits of 45.0f
    std::ofstream(dir_ + "/edited.json") << edited;

    ASSERT_EQ(Render("again.y4m", "--settings " + dir_ + "/saved.json"), 0);
    ASSERT_EQ(Render("edited1.y4m", "--settings " + dir_ + "/edited.json"), 0);
    ASSERT_EQ(Render("edited2.y4m", "--settings " + dir_ + "/edited.json"), 0);
    const std::string a = ReadAll(dir_ + "/first.y4m");
    ASSERT_GT(a.size(), 720u * 576u);
    EXPECT_EQ(ReadAll(dir_ + "/again.y4m"), a);
    const std::string edited1 = ReadAll(dir_ + "/edited1.y4m");
    EXPECT_NE(edited1, a) << "the edited table was not used";
    EXPECT_EQ(ReadAll(dir_ + "/edited2.y4m"), edited1);
}

// --seed draws the flight table the same way every time, whatever the
// number of workers; another seed draws another. A run without --seed
// shows its seed with -v and saves it beside the settings, and that seed
// draws its table again.
TEST_F(VlmrenderTiles, ASeedDrawsTheSameFlightTableAgain) {
    ASSERT_EQ(Render("seven.y4m", "--seed 7 -j 1"), 0);
    ASSERT_EQ(Render("seven4.y4m", "--seed 7 -j 4"), 0);
    ASSERT_EQ(Render("eight.y4m", "--seed 8"), 0);
    const std::string seven = ReadAll(dir_ + "/seven.y4m");
    ASSERT_GT(seven.size(), 720u * 576u);
    EXPECT_EQ(ReadAll(dir_ + "/seven4.y4m"), seven);
    EXPECT_NE(ReadAll(dir_ + "/eight.y4m"), seven);

    const std::string command = std::string(VLM_BINARY_DIR) +
                                "/bin/vlmrender -v render VLMTiles2 -i pattern:color=FF0000"
                                " -i pattern:color=0000FF --length 10 --format pal -o " +
                                dir_ + "/free.y4m --save-settings " + dir_ + "/free.json 2>" +
                                dir_ + "/free.log";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string log = ReadAll(dir_ + "/free.log");
    const std::size_t at = log.find("seed ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string seed = log.substr(at + 5, log.find(' ', at + 5) - at - 5);
    EXPECT_NE(ReadAll(dir_ + "/free.json").find("\"seed\": " + seed + ","), std::string::npos)
        << ReadAll(dir_ + "/free.json").substr(0, 200);
    ASSERT_EQ(Render("again.y4m", "--seed " + seed), 0);
    EXPECT_EQ(ReadAll(dir_ + "/again.y4m"), ReadAll(dir_ + "/free.y4m"));
    // The file's seed alone: with the table marked stale it is drawn anew,
    // from that seed, the same way.
    std::string stale = ReadAll(dir_ + "/free.json");
    const std::size_t valid = stale.find("\"tableValid\": 1");
    ASSERT_NE(valid, std::string::npos);
    stale.replace(valid, 15, "\"tableValid\": 0");
    std::ofstream(dir_ + "/stale.json") << stale;
    ASSERT_EQ(Render("stale.y4m", "--settings " + dir_ + "/stale.json"), 0);
    EXPECT_EQ(ReadAll(dir_ + "/stale.y4m"), ReadAll(dir_ + "/free.y4m"));
}

// Position 0 is the first frame's top field, position 19 the last frame's
// bottom field: VLMTiles3 has faded every tile by then, and no tile of
// VLMTiles2 has left the grid at position 0.
TEST_F(VlmrenderTiles, FromTheOutgoingColourToTheIncoming) {
    for (const char *effect : {"VLMTiles2", "VLMTiles3"}) {
        const std::string frames = std::string(effect) + "_f%d.png";
        ASSERT_EQ(Render(frames, "", effect), 0) << effect;
        Picture first, last;
        ASSERT_TRUE(ReadPng(dir_ + "/" + effect + "_f1.png", first)) << effect;
        ASSERT_TRUE(ReadPng(dir_ + "/" + effect + "_f10.png", last)) << effect;
        EXPECT_GT(Share(first, 0, true), 0.99) << effect;
        EXPECT_EQ(Share(first, 0, false), 0.0) << effect;
        if (std::string(effect) == "VLMTiles3") {
            EXPECT_GT(Share(last, 1, false), 0.999) << effect;
            EXPECT_EQ(Share(last, 1, true), 0.0) << effect;
        }
    }
}

} // namespace
