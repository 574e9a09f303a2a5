// vlmrender's side scenes (--scene), still pictures (--picture,
// --picture-colour) and text materials (--cap, --side): what it refuses and
// with which message, and what the effects then show.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *at(unsigned x, unsigned y) const {
        return &rgb[(std::size_t(y) * width + x) * 3];
    }
};

bool ReadPng(const std::string &path, Picture &out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    out.width = image.width;
    out.height = image.height;
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

// Share of the pixels in the middle half (both ways) that pass `test`.
template <typename Test> double MiddleShare(const Picture &p, Test test) {
    int hits = 0, all = 0;
    for (unsigned y = p.height / 4; y < p.height * 3 / 4; ++y)
        for (unsigned x = p.width / 4; x < p.width * 3 / 4; ++x) {
            const uint8_t *c = p.at(x, y);
            hits += test(c[0], c[1], c[2]) ? 1 : 0;
            ++all;
        }
    return all ? double(hits) / all : 0.0;
}

// Bright pure green: brighter than the 75 % green of the colour bars.
bool BrightGreen(int r, int g, int b) {
    return g > 225 && r < 60 && b < 60;
}
// Green of any brightness (lit caps are shaded).
bool Greenish(int r, int g, int b) {
    return g > 70 && g > r + 50 && g > b + 50;
}
bool NearBlack(int r, int g, int b) {
    return r < 24 && g < 24 && b < 24;
}

struct Outcome {
    int status = -1;
    std::string output; // stdout and stderr
};

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class RenderInputs : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder per test: ctest runs them side by side.
        dir_ = std::string(TEST_DIR) + "/out_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    Outcome Render(const std::string &effect, const std::string &options) {
        const std::string command = std::string("cd ") + TEST_DIR + " && KVOPS=" + REAL_KVOPS +
                                    " " + VLMRENDER + " render " + effect + " " + options + " 2>&1";
        Outcome r;
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe)
            return r;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
            r.output.append(buf, n);
        const int status = pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    // Renders one second at pal to PNG frames (replacing the last run's);
    // frame `frame` (from 1).
    bool Frame(const std::string &effect, const std::string &options, int frame, Picture &out,
               const std::string &name = "f") {
        const Outcome r =
            Render(effect, options + " --length 1s -y -o " + dir_ + "/" + name + "%d.png");
        EXPECT_EQ(r.status, 0) << r.output;
        return r.status == 0 && ReadPng(dir_ + "/" + name + std::to_string(frame) + ".png", out);
    }
    std::string dir_;
};

struct BadCase {
    const char *effect;
    const char *options; // "@" stands for the test's folder
    int status;
    const char *message;
};

const BadCase kBadCases[] = {
    {"VLMVideoBlock1", "--scene 0=pattern:bars", 2, "with N from 1 to 4"},
    {"VLMVideoBlock1", "--scene 5=pattern:bars", 2, "with N from 1 to 4"},
    {"VLMVideoBlock1", "--scene pattern:bars", 2, "with N from 1 to 4"},
    {"VLMVideoBlock1", "--scene 1=", 2, "no input after '='"},
    {"VLMVideoBlock1", "--scene 1=pattern:bars --scene 1=pattern:bars", 2, "--scene 1 given twice"},
    {"VLMVideoBlock1", "--scene 2=pattern:bars", 2, "without --scene 1"},
    {"VLMText", "--scene 1=pattern:bars", 2, "VLMText has no side scenes"},
    {"VLMVideoBlock1", "--scene 1=@/missing.y4m", 1, "cannot read input @/missing.y4m"},
    {"VLMVideoBlock1", "--scene 1=@", 1, "is a folder, not a video or picture"},
    {"VLMVideoBlock1", "--scene 1=pattern:nosuch", 1, "nosuch"},
    {"VLMVideoBlock3", "--picture @/missing.png", 1, "cannot read picture @/missing.png"},
    {"VLMText", "--set text=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 1,
     "setting 'text' holds at most 31 characters"},
    {"VLMVideoBlock3", "--picture @/notapicture.png", 1, "@/notapicture.png is not a PNG"},
    {"VLMVideoBlock3", "--picture @/a_picture_name_longer_than_the_record.png", 1,
     "a name of at most 31"},
    {"VLMVideoBlock3", "--picture-colour 00FF0", 2, "six hex digits RRGGBB"},
    {"VLMVideoBlock3", "--picture-colour 00GG00", 2, "six hex digits RRGGBB"},
    {"VLMVideoBlock3", "--picture @/green.png --picture-colour 00FF00", 2, "give one of them"},
    {"VLMVideoBlock1", "--picture-colour 00FF00", 2, "VLMVideoBlock1 has no picture of its own"},
    {"VLMTiles1", "-i pattern:bars --picture @/missing.png", 1,
     "cannot read picture @/missing.png"},
    {"VLMText", "--cap '#00FF0'", 2, "# and six hex digits"},
    {"VLMText", "--cap scene:", 2, "needs an input"},
    {"VLMText", "--side scene:pattern:bars", 2, "not a scene"},
    {"VLMTextFlight", "--side @/missing.png", 1, "cannot read picture @/missing.png"},
    {"VLMText", "--cap scene:@/missing.y4m", 1, "cannot read input @/missing.y4m"},
    {"VLMVideoBlock3", "--cap '#00FF00'", 2, "VLMVideoBlock3 has no letter caps"},
    {"VLMVideoBlock1", "--side '#00FF00'", 2, "VLMVideoBlock1 has no letter side walls"},
};

std::string Substitute(std::string s, const std::string &dir) {
    for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + dir.size()))
        s.replace(at, 1, dir);
    return s;
}

TEST_F(RenderInputs, BadOptionsAreRefusedWithOneClearMessage) {
    std::ofstream(dir_ + "/notapicture.png") << "not a picture\n";
    std::ofstream(dir_ + "/a_picture_name_longer_than_the_record.png") << "x";
    std::ofstream(dir_ + "/green.png") << "x";
    for (const BadCase &c : kBadCases) {
        const std::string options = Substitute(c.options, dir_);
        const std::string inputs = std::string(c.effect) == "VLMVideoBlock3"
                                       ? "-i pattern:bars -i pattern:framenumber"
                                       : "-i pattern:bars";
        const Outcome r =
            Render(c.effect, inputs + " --length 2 -o " + dir_ + "/out.y4m " + options);
        EXPECT_EQ(r.status, c.status) << c.effect << " " << options << ": " << r.output;
        EXPECT_NE(r.output.find(Substitute(c.message, dir_)), std::string::npos)
            << c.effect << " " << options << ": " << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/out.y4m")) << options;
    }
}

// The front face shows side scene 1 while the box passes the middle.
TEST_F(RenderInputs, ASideSceneShowsOnTheFrontFace) {
    Picture with, without;
    ASSERT_TRUE(Frame("VLMVideoBlock1", "-i pattern:bars --scene 1=pattern:color=00FF00", 14, with,
                      "with"));
    ASSERT_TRUE(Frame("VLMVideoBlock1", "-i pattern:bars", 14, without, "without"));
    EXPECT_GT(MiddleShare(with, BrightGreen), 0.10);
    EXPECT_LT(MiddleShare(without, BrightGreen), 0.005);
}

// Worker processes add the side scenes in the same order, so the unique ids
// in the settings name the same scenes there.
TEST_F(RenderInputs, WorkersShowTheSameSideScenes) {
    const std::string options =
        "-i pattern:bars --scene 1=pattern:color=00FF00 --scene 2=pattern:framenumber --length 10";
    ASSERT_EQ(Render("VLMVideoBlock1", options + " -j 1 -o " + dir_ + "/one.y4m").status, 0);
    ASSERT_EQ(Render("VLMVideoBlock1", options + " -j 3 -o " + dir_ + "/three.y4m").status, 0);
    const std::string one = ReadAll(dir_ + "/one.y4m");
    ASSERT_GT(one.size(), 720u * 576u);
    EXPECT_EQ(ReadAll(dir_ + "/three.y4m"), one);
}

// Between the two boxes VLMVideoBlock3 shows its picture over the whole
// frame: the solid colour asked for, else the default dark grey.
TEST_F(RenderInputs, APictureColourFillsTheFrameBetweenTheBoxes) {
    Picture green, grey;
    const std::string inputs = "-i pattern:bars -i pattern:framenumber ";
    ASSERT_TRUE(Frame("VLMVideoBlock3", inputs + "--picture-colour 00FF00", 14, green, "green"));
    ASSERT_TRUE(Frame("VLMVideoBlock3", inputs, 14, grey, "grey"));
    EXPECT_GT(MiddleShare(green, BrightGreen), 0.85);
    EXPECT_LT(MiddleShare(grey, BrightGreen), 0.005);
}

TEST_F(RenderInputs, APictureFileFillsTheFrameBetweenTheBoxes) {
    // A green still written by vlmrender itself.
    ASSERT_EQ(Render("VLMVideoBlock3", "-i pattern:color=00FF00 -i pattern:color=00FF00 "
                                       "--length 1 -o " +
                                           dir_ + "/g%d.png")
                  .status,
              0);
    Picture p;
    ASSERT_TRUE(Frame("VLMVideoBlock3",
                      "-i pattern:bars -i pattern:framenumber --picture " + dir_ + "/g1.png", 14,
                      p));
    EXPECT_GT(MiddleShare(p, Greenish), 0.85);
}

// The letters' caps in green from a colour or from a scene input; the
// default caps are red.
TEST_F(RenderInputs, CapsFromAColourOrAScene) {
    Picture plain;
    ASSERT_TRUE(Frame("VLMText", "-i pattern:color=808080", 13, plain, "plain"));
    EXPECT_LT(MiddleShare(plain, Greenish), 0.002);
    for (const char *cap : {"'#00FF00'", "scene:pattern:color=00FF00"}) {
        for (const char *effect : {"VLMText", "VLMTextFlight"}) {
            if (std::string(effect) == "VLMTextFlight" && std::string(cap)[0] != '\'')
                continue; // the flight's caps from a scene: same code, shown once
            Picture p;
            ASSERT_TRUE(Frame(effect, std::string("-i pattern:color=808080 --cap ") + cap, 13, p,
                              std::string(effect) + "_"));
            EXPECT_GT(MiddleShare(p, Greenish), 0.02) << effect << " --cap " << cap;
        }
    }
}

// The title and its font from the command line reach the 16-bit settings
// fields and the picture; a blank title shows only the clip.
TEST_F(RenderInputs, TitleAndFontFromTheCommandLine) {
    Picture blank, title;
    ASSERT_TRUE(Frame("VLMText", "-i pattern:color=808080 --cap '#00FF00' --set 'text= '", 13,
                      blank, "blank"));
    EXPECT_LT(MiddleShare(blank, Greenish), 0.002);
    const std::string saved = dir_ + "/title.json";
    ASSERT_TRUE(Frame("VLMText",
                      "-i pattern:color=808080 --cap '#00FF00' --set 'text=Hé' "
                      "--set 'fontName=DejaVu Serif' --set fontSize=300 --save-settings " +
                          saved,
                      13, title, "title"));
    EXPECT_GT(MiddleShare(title, Greenish), 0.02);
    const std::string json = ReadAll(saved);
    EXPECT_NE(json.find("\"text\": \"Hé\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"fontName\": \"DejaVu Serif\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"fontSize\": 300"), std::string::npos) << json;
}

// New settings get the effect's light defaults before --set changes the
// light mode: the lit scene is not black in any effect (a light group of
// zero colours showed the tiles and boxes black).
TEST_F(RenderInputs, LightOnNewSettingsIsNotBlack) {
    struct Case {
        const char *effect;
        const char *inputs;
        int frame;
    };
    const Case cases[] = {
        {"VLMTiles1", "-i pattern:bars -i pattern:bars", 5},
        {"VLMTiles2", "-i pattern:bars -i pattern:bars", 5},
        {"VLMTiles3", "-i pattern:bars -i pattern:bars", 5},
        {"VLMVideoBlock1", "-i pattern:bars", 14},
        {"VLMVideoBlock2", "-i pattern:bars -i pattern:bars", 3},
        {"VLMVideoBlock3", "-i pattern:bars -i pattern:bars", 3},
    };
    for (const Case &c : cases) {
        Picture p;
        ASSERT_TRUE(Frame(c.effect, std::string(c.inputs) + " --set lightMode=on", c.frame, p,
                          std::string(c.effect) + "_"));
        EXPECT_LT(MiddleShare(p, NearBlack), 0.01) << c.effect;
    }
}

// VLMTiles1's background picture, behind the tiles while they turn: green
// from --picture, never green without it.
TEST_F(RenderInputs, APictureBehindTheTurningTiles) {
    ASSERT_EQ(Render("VLMVideoBlock3", "-i pattern:color=00FF00 -i pattern:color=00FF00 "
                                       "--length 1 -o " +
                                           dir_ + "/g%d.png")
                  .status,
              0);
    const std::string inputs = "-i pattern:color=FF0000 -i pattern:color=0000FF ";
    Picture with, without;
    ASSERT_TRUE(Frame("VLMTiles1", inputs + "--picture " + dir_ + "/g1.png", 7, with, "with"));
    ASSERT_TRUE(Frame("VLMTiles1", inputs, 7, without, "without"));
    EXPECT_GT(MiddleShare(with, Greenish), 0.05);
    EXPECT_LT(MiddleShare(without, Greenish), 0.001);
}

} // namespace
