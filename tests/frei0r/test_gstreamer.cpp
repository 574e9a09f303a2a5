// The plug-ins in GStreamer pipelines: its frei0r elements (frei0r-filter-*,
// frei0r-mixer-*) load them from FREI0R_PATH; the frames are written raw.
#include "frei0r_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace frei0rtest;

class GStreamer : public testing::Test {
  protected:
    void SetUp() override {
        if (std::string(GST_LAUNCH).empty() || access(GST_LAUNCH, X_OK) != 0)
            GTEST_SKIP() << "gst-launch-1.0 is not installed (gstreamer1.0-tools)";
        char name[] = "/tmp/vlm_frei0r_gst_XXXXXX";
        ASSERT_TRUE(mkdtemp(name));
        dir_ = name;
    }
    void TearDown() override {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    // Runs `pipeline`, whose sink writes OUT; the RGBA frames written.
    std::vector<std::vector<uint32_t>> run(std::string pipeline) {
        const std::string out = dir_ + "/out" + std::to_string(runs_++) + ".rgba";
        pipeline.replace(pipeline.find("OUT"), 3, out);
        // A registry of its own: the plug-ins are found afresh.
        const std::string command = "FREI0R_PATH='" FREI0R_DIR "' GST_REGISTRY='" + dir_ +
                                    "/registry.bin' " MELT_ENV " timeout 120 '" GST_LAUNCH "' -q " +
                                    pipeline + " > '" + dir_ + "/gst.log' 2>&1";
        std::vector<std::vector<uint32_t>> frames;
        const int status = std::system(command.c_str());
        std::ifstream log(dir_ + "/gst.log");
        const std::string text((std::istreambuf_iterator<char>(log)),
                               std::istreambuf_iterator<char>());
        if (status != 0) {
            ADD_FAILURE() << "gst-launch-1.0 failed (status " << status << "): " << command << "\n"
                          << text;
            return frames;
        }
        std::ifstream in(out, std::ios::binary);
        std::vector<uint32_t> frame(kW * kH);
        while (in.read(reinterpret_cast<char *>(frame.data()),
                       static_cast<std::streamsize>(frame.size() * 4)))
            frames.push_back(frame);
        return frames;
    }

    std::string dir_;
    int runs_ = 0;
};

const std::string kCaps = "video/x-raw,format=RGBA,width=" + std::to_string(kW) +
                          ",height=" + std::to_string(kH) + ",framerate=25/1";

int worstAgainst(const std::vector<uint32_t> &frame, uint8_t r, uint8_t g, uint8_t b) {
    int worst = 0;
    for (uint32_t px : frame) {
        uint8_t c[4];
        std::memcpy(c, &px, 4);
        worst = std::max({worst, std::abs(c[0] - r), std::abs(c[1] - g), std::abs(c[2] - b)});
    }
    return worst;
}

// A title over the test card, following the buffers' time: every frame
// shows it, and the card is there around it.
TEST_F(GStreamer, FilterDrawsATitle) {
    const std::string source = "videotestsrc num-buffers=6 ! " + kCaps + " ! ";
    const auto plain = run(source + "filesink location=OUT");
    const auto titled = run(source + "frei0r-filter-vlmtext text=Gst ! filesink location=OUT");
    ASSERT_EQ(plain.size(), 6u);
    ASSERT_EQ(titled.size(), 6u);
    for (size_t f = 0; f < titled.size(); ++f) {
        int changed = 0;
        for (size_t i = 0; i < kW * kH; ++i)
            changed += titled[f][i] != plain[f][i];
        EXPECT_GT(changed, int(kW * kH / 50)) << "frame " << f << ": no title";
        EXPECT_LT(changed, int(kW * kH / 2)) << "frame " << f << ": no card";
    }
}

// A transition from red to blue over its 25 frames (the default length at
// the default rate): red first, both half-way, blue at the end.
TEST_F(GStreamer, MixerRunsFromRedToBlue) {
    const auto frames = run("frei0r-mixer-vlmtiles1 name=mix ! filesink location=OUT "
                            "videotestsrc num-buffers=26 pattern=red ! " +
                            kCaps + " ! mix.sink_0 videotestsrc num-buffers=26 pattern=blue ! " +
                            kCaps + " ! mix.sink_1");
    ASSERT_EQ(frames.size(), 26u);
    EXPECT_LE(worstAgainst(frames.front(), 255, 0, 0), 2);
    EXPECT_LE(worstAgainst(frames.back(), 0, 0, 255), 2);
    EXPECT_GT(worstAgainst(frames[12], 255, 0, 0), 40);
    EXPECT_GT(worstAgainst(frames[12], 0, 0, 255), 40);
}

} // namespace
