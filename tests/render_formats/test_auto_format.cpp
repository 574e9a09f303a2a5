// --format auto and custom formats as ffprobe reads the files written: size,
// rate, field order, aspect, length and the frames' times.
#include "render_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One input and what ffprobe should report for the file rendered from it. The expected strings are
// compared literally, so they use ffprobe's own spelling.
struct Case {
    // Also part of the file names and of the test's name, so it must be unique and hold only
    // letters, digits and underscores.
    const char *name;
    std::string input;  // ffmpeg arguments making the input, or a pattern
    std::string format; // --format; empty: the default (auto)
    int width, height;
    // The rate must be a fraction such as 30000/1001, because the test splits it at the slash.
    std::string rate, fieldOrder, aspect;
    // Part of the expected text; when empty, stderr must be empty too.
    const char *notice = ""; // on stderr
};

// Lets GoogleTest print a case by its name; it has to be in the namespace of Case to be found.
std::ostream &operator<<(std::ostream &o, const Case &c) {
    return o << c.name;
}

// `more` follows the input, so it holds output options. Twenty-four frames are enough for the ten
// rendered: at 25 fps those last 0.4 s, which is 20 frames of a 50 fps input.
std::string lavfi(const std::string &size, const std::string &rate, const std::string &more = "") {
    return "-f lavfi -i testsrc2=s=" + size + ":r=" + rate + " -frames:v 24 " + more;
}

const std::string kH264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p";

class AutoFormat : public testing::TestWithParam<Case> {};

// Makes the input unless it is a pattern, renders ten frames of it with TestLong, then checks
// stderr, the stream's entries and the packet times.
TEST_P(AutoFormat, TheOutputTakesTheFormatOfTheFirstInput) {
    const Case &c = GetParam();
    std::string in = c.input;
    if (in.rfind("pattern:", 0) != 0) {
        // The container follows from the arguments: a single image goes to PNG, FFV1 to Matroska
        // and the H.264 clips to MP4.
        const std::string ext = in.find("-update 1") != std::string::npos ? ".png"
                                : in.find("ffv1") != std::string::npos    ? ".mkv"
                                                                          : ".mp4";
        in = workDir() + "/in_" + c.name + ext;
        const Ran made = shell("ffmpeg -v error -y " + c.input + " " + in);
        // Stops here if ffmpeg failed, so that a missing input is not taken for a fault of the
        // render.
        ASSERT_EQ(made.status, 0) << made.err;
    }
    const std::string out = workDir() + "/out_" + c.name + ".mp4";
    // An empty format leaves the option out altogether, so these cases test the default and not
    // the word auto.
    const Ran r = vlmrender("render TestLong -i " + in + " --length 10f -o " + out +
                            (c.format.empty() ? "" : " --format " + c.format));
    ASSERT_EQ(r.status, 0) << r.err;
    if (*c.notice) {
        EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
    } else {
        // Any unexpected warning fails the case.
        EXPECT_EQ(r.err, "");
    }
    // Not const, because operator[] inserts: an entry ffprobe did not report reads as an empty
    // string and fails its comparison.
    auto p = probe(out);
    EXPECT_EQ(p["width"], std::to_string(c.width));
    EXPECT_EQ(p["height"], std::to_string(c.height));
    EXPECT_EQ(p["r_frame_rate"], c.rate);
    EXPECT_EQ(p["field_order"], c.fieldOrder);
    EXPECT_EQ(p["display_aspect_ratio"], c.aspect);
    // Ten frames, evenly timed at the output's rate.
    const size_t slash = c.rate.find('/');
    // 30000/1001 gives about 29.97.
    const double rate = std::stod(c.rate.substr(0, slash)) / std::stod(c.rate.substr(slash + 1));
    const std::vector<double> times = packetTimes(out);
    // Must stop the test on failure, as the loop below reads times[0].
    ASSERT_EQ(times.size(), 10u);
    // Times count from the first packet, so a start offset does not matter. At 25 fps frame 9 is
    // due at 0.36 s. The tolerance cannot tell 29.97 from 30 fps over ten frames (0.3003 s against
    // 0.3 s); the r_frame_rate check does that.
    for (size_t k = 0; k < times.size(); ++k)
        EXPECT_NEAR(times[k] - times[0], k / rate, 0.002) << "frame " << k;
    EXPECT_NEAR(std::stod(p["duration"]), 10 / rate, 0.05);
}

// The aspects follow from size times pixel shape: 720x576 with 64/45 pixels is 16:9, and with
// 16/15 pixels 4:3. The odd input keeps 641:361 at 640x360, so its pixels are no longer quite
// square. An empty format tests the default; the last three cases name one and expect a notice,
// since their rate differs from the input's. The lambda names each test after its case instead of
// its number.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AutoFormat,
    testing::Values(
        Case{"hd25", lavfi("1920x1080", "25", kH264), "", 1920, 1080, "25/1", "progressive",
             "16:9"},
        Case{"hd50", lavfi("1280x720", "50", kH264), "", 1280, 720, "50/1", "progressive", "16:9"},
        Case{"film24", lavfi("1920x1080", "24", kH264), "", 1920, 1080, "24/1", "progressive",
             "16:9"},
        Case{"ntsc_rate", lavfi("1280x720", "30000/1001", kH264), "", 1280, 720, "30000/1001",
             "progressive", "16:9"},
        Case{"portrait", lavfi("1080x1920", "30", kH264), "", 1080, 1920, "30/1", "progressive",
             "9:16"},
        // Pixels wider than high: the display aspect is kept.
        Case{"anamorphic", lavfi("720x576", "25", kH264 + " -vf setsar=64/45"), "", 720, 576,
             "25/1", "progressive", "16:9"},
        Case{"interlaced", lavfi("1920x1080", "25", kH264 + " -vf setfield=tff -flags +ildct+ilme"),
             "", 1920, 1080, "25/1", "tt", "16:9"},
        Case{"bottom_first",
             lavfi("720x576", "25", kH264 + " -vf setfield=bff,setsar=16/15 -flags +ildct+ilme"),
             "", 720, 576, "25/1", "bb", "4:3"},
        // Odd sides are scaled to even ones (the picture keeps its shape), and
        // the user is told.
        Case{"odd", "-f lavfi -i color=red:s=641x361:r=25,format=yuv444p -frames:v 24 -c:v ffv1",
             "", 640, 360, "25/1", "progressive", "641:361",
             "its 641x361 picture is scaled to 640x360"},
        Case{"still", "-f lavfi -i testsrc2=s=800x600 -frames:v 1 -update 1", "", 800, 600, "25/1",
             "progressive", "4:3"},
        Case{"pattern", "pattern:bars", "", 720, 576, "25/1", "tt", "4:3"},
        // Custom formats over a 1080p25 input.
        Case{"custom_ntsc", lavfi("1920x1080", "25", kH264), "720x480@29.97i:4:3", 720, 480,
             "30000/1001", "tt", "4:3", "runs at 25 fps, the output 29.97 fps"},
        Case{"custom_portrait", lavfi("1920x1080", "25", kH264), "1080x1920@30p", 1080, 1920,
             "30/1", "progressive", "9:16", "runs at 25 fps, the output 30 fps"},
        Case{"named_uhd", lavfi("1280x720", "50", kH264), "2160p25", 3840, 2160, "25/1",
             "progressive", "16:9", "runs at 50 fps, the output 25 fps"}),
    [](const auto &info) { return std::string(info.param.name); });

// The four full lines include their padding and line end, so a change of column widths fails here.
// Each text is searched for on its own, leaving the order and any further formats free.
TEST(FormatsCommand, ListsTheNamesAndHowToWriteACustomFormat) {
    const Ran listed = shell(VLMRENDER " formats");
    ASSERT_EQ(listed.status, 0) << listed.err;
    for (const char *line : {"pal          720 x 576 interlaced 25 fps 4:3\n",
                             "1080p23.976  1920 x 1080 progressive 23.976 fps 16:9\n",
                             "2160p59.94   3840 x 2160 progressive 59.94 fps 16:9\n",
                             "1080i29.97   1920 x 1080 interlaced 29.97 fps 16:9\n", "auto ",
                             "WxH@RATE[p|i|b][:AN:AD]"})
        EXPECT_NE(listed.out.find(line), std::string::npos) << line << listed.out;
}

} // namespace
