// VLMTiles1 end to end through the session: the pictures a user sees.
#include "testutil.h"

#include "vlmhost/host.h"
#include "vlmhost/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

using vlmhost::ImagePtr;
using vlmhost::Session;

using nlohmann::json;

namespace {

// Largest difference of Y, U and V between two packed pixels.
int difference(uint32_t a, uint32_t b) {
    int worst = 0;
    // The lowest byte is not compared. The bytes become int before the subtraction, so 0x20
    // against 0x25 gives 5 and doesn't wrap round.
    for (int shift : {24, 16, 8}) {
        const int d =
            std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        worst = std::max(worst, d);
    }
    return worst;
}

// Pixels (inside a border of 2) that differ from `colour` by more than 4.
int pixelsUnlike(const OpImage &image, uint32_t colour) {
    // A 720 x 288 field leaves 716 x 284 = 203344 pixels to look at. An image of 4 pixels or fewer
    // in either direction has none and counts 0.
    int n = 0;
    for (int y = 2; y < image.height - 2; ++y)
        for (int x = 2; x < image.width - 2; ++x)
            if (difference(pixelAt(image, x, y), colour) > 4)
                ++n;
    return n;
}

} // namespace

TEST(Tiles1, RedToBlueShowsOnlyRedFirstAndOnlyBlueLast) {
    const std::string plugin = std::string(REAL_KVOPS) + "/VLMTiles1.so";
    if (!std::filesystem::exists(plugin) ||
        !std::filesystem::exists(std::string(REAL_KVOPS) + "/transition/ks3dlib.so"))
        GTEST_SKIP() << "VLMTiles1 or the renderer is not built in " << REAL_KVOPS;
    // Set before the session exists and the plug-in is loaded, so both see the same folder as
    // setOperatorDir gets. The final 1 replaces a value that is already there.
    setenv("KVOPS", REAL_KVOPS, 1);
    Session s;
    s.setOperatorDir(REAL_KVOPS);
    std::string error;
    auto op = s.loadOperator("VLMTiles1", &error);
    ASSERT_TRUE(op) << error;
    const int red = s.addClip("pattern:color=FF0000,frames=10", &error);
    const int blue = s.addClip("pattern:color=0000FF,frames=10", &error);
    ASSERT_GT(red, 0) << error;
    ASSERT_GT(blue, 0) << error;
    ASSERT_EQ(s.appendEntry(s.addScene(red, 0, 10)), 0);
    ASSERT_EQ(s.appendEntry(s.addScene(blue, 0, 10)), 1);
    // Ten frames over two scenes of ten: the scenes overlap completely.
    ASSERT_TRUE(s.setTransition(0, *op, 10, &error)) << error;
    // Counted in fields, two for each of the 10 frames, so the last position is 19 and the middle
    // one 10.
    const uint32_t length = 20;

    ImagePtr redField = s.sourceField(*op, 0, 0), blueField = s.sourceField(*op, 1, 0);
    ASSERT_TRUE(redField && blueField);
    // The expected colours are read from converted source fields and not worked out from RGB, so
    // conversion rounding can't upset the comparison. release() gives up the field to the
    // conversion, and the temporary ImagePtr owns the result just long enough to read one pixel.
    const uint32_t redColour = pixelAt(*ImagePtr(opConvertImage(redField.release(), 1, 0)), 4, 4);
    const uint32_t blueColour = pixelAt(*ImagePtr(opConvertImage(blueField.release(), 1, 0)), 4, 4);
    // If the two colours were nearly alike, the pixel counts below would prove nothing.
    ASSERT_GT(difference(redColour, blueColour), 50);

    // Setup has to come before the renders and cleanup after them. In between, positions are asked
    // for out of order (0, 19, 10), so a picture may not depend on the one rendered before it.
    ASSERT_EQ(s.setup(*op, length, 0x1), 0);
    int32_t result = -1;
    ImagePtr first = s.render(*op, 0, &result);
    ASSERT_TRUE(first) << "result " << result;
    ImagePtr last = s.render(*op, length - 1, &result);
    ASSERT_TRUE(last) << "result " << result;
    ImagePtr middle = s.render(*op, length / 2, &result);
    ASSERT_TRUE(middle);
    // The pictures are examined after this, so they must outlive the render context.
    EXPECT_EQ(s.cleanup(*op), 0);

    EXPECT_EQ(first->width, 720);
    EXPECT_EQ(first->height, 288);
    EXPECT_EQ(pixelsUnlike(*first, redColour), 0);
    EXPECT_EQ(pixelsUnlike(*last, blueColour), 0);
    // Halfway, both colours show.
    EXPECT_GT(pixelsUnlike(*middle, redColour), 1000);
    // A picture of one colour would give 0 in one of the two counts. 1000 is under half a percent
    // of the pixels examined.
    EXPECT_GT(pixelsUnlike(*middle, blueColour), 1000);
    // Flag bit 0: the output carries input 0's field-information words.
    ImagePtr source = s.sourceField(*op, 0, length - 1);
    // Taken at the same position as `last`, because the words are compared for one and the same
    // field.
    ASSERT_TRUE(source);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(last->fieldInfo[i], source->fieldInfo[i]) << "word " << i;
}

TEST(Tiles1, ScriptedSettingsDialogThroughVlmrenderSavesAScreenshot) {
    if (!std::filesystem::exists(std::string(REAL_KVOPS) + "/VLMTiles1.so") ||
        !std::filesystem::exists(std::string(REAL_KVOPS) + "/transition/ks3dlib.so"))
        GTEST_SKIP() << "VLMTiles1 or the renderer is not built in " << REAL_KVOPS;
    const std::string dir = makeTempDir("tiles1dialog");
    { std::ofstream(dir + "/events.json") << "[{\"class\": 7}]"; }
    // The temporary stream above is already destroyed, so the events file is complete before the
    // program reads it.
    const RunResult r =
        runVlmrender({"dialog", "VLMTiles1", "--events", dir + "/events.json", "--screenshot",
                      dir + "/shot.png", "--save-settings", dir + "/s.json"},
                     REAL_KVOPS);
    ASSERT_EQ(r.status, 0) << r.err;
    // No --gadget is given, so gadget 3 is the one run by default.
    EXPECT_NE(r.out.find("VLMTiles1 gadget 3 returned 0"), std::string::npos) << r.out;
    // Closed by a class 7 message: the host is told to keep its renders.
    EXPECT_NE(r.out.find("host keeps its renders: yes"), std::string::npos) << r.out;
    int w = 0, h = 0;
    ASSERT_TRUE(readPngSize(dir + "/shot.png", &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_TRUE(std::filesystem::exists(dir + "/s.json"));
}

// A dialog that changes the light: vlmrender prints the changes, tells the
// host to render again and saves them in the settings file.
TEST(Tiles1, DialogChangesReachThePrintoutAndTheSettingsFile) {
    if (!std::filesystem::exists(std::string(REAL_KVOPS) + "/VLMTiles1.so") ||
        !std::filesystem::exists(std::string(REAL_KVOPS) + "/transition/ks3dlib.so"))
        GTEST_SKIP() << "VLMTiles1 or the renderer is not built in " << REAL_KVOPS;
    const std::string dir = makeTempDir("tiles1dialogchange");
    {
        // Gadget numbers may be plain numbers or hexadecimal strings, since JSON has no
        // hexadecimal numbers. The 200 sent to gadget 114 must come back as the first lightAmbient
        // value in the saved file.
        std::ofstream(dir + "/events.json")
            << R"([{"gadget": 108, "value": 1}, {"gadget": "0x100034", "value": 0},
                   {"gadget": 114, "value": 200}, {"gadget": "0xE011", "value": 0}])";
    }
    const RunResult r = runVlmrender({"dialog", "VLMTiles1", "--events", dir + "/events.json",
                                      "--save-settings", dir + "/s.json"},
                                     REAL_KVOPS);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("settings changed:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lightMode: \"off\" -> \"on\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("host keeps its renders: no"), std::string::npos) << r.out;
    std::ifstream in(dir + "/s.json");
    // With exceptions switched off, broken JSON gives a discarded value, which the next line turns
    // into an ordinary test failure.
    const json saved = json::parse(in, nullptr, false);
    ASSERT_FALSE(saved.is_discarded());
    EXPECT_EQ(saved["effect"], "VLMTiles1");
    EXPECT_EQ(saved["settings"]["lightMode"], "on");
    // Indexing a value that is not an array would throw, so the type is settled first.
    ASSERT_TRUE(saved["settings"]["lightAmbient"].is_array());
    EXPECT_EQ(saved["settings"]["lightAmbient"][0], 200);
}
