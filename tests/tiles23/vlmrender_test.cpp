// VLMTiles2 as a user runs it: vlmrender saves the settings with the flight
// table, and a render from the saved file uses that table as it stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class VlmrenderTiles2 : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::string(VLM_BINARY_DIR) + "/tests/tiles23/vlmrender_tiles2";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    // Renders 20 fields from red to blue; 0 when vlmrender succeeded.
    int Render(const std::string &out, const std::string &options) {
        const std::string command = std::string(VLM_BINARY_DIR) +
                                    "/bin/vlmrender render VLMTiles2 -i pattern:color=FF0000"
                                    " -i pattern:color=0000FF --length 20 --format pal -o " +
                                    dir_ + "/" + out + " " + options;
        return std::system(command.c_str());
    }
    std::string dir_;
};

TEST_F(VlmrenderTiles2, ASavedSettingsFileBringsItsFlightTableBack) {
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

} // namespace
