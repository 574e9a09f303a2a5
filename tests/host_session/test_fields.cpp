// Source fields and the messages of a run, through a small test operator.
#include "testutil.h"

#include "vlmhost/host.h"
#include "vlmhost/session.h"

#include <gtest/gtest.h>

#include <cstring>

using vlmhost::ImagePtr;
using vlmhost::Session;

namespace {

// Laid over the operator's own settings block by settings(), so order, widths and padding must
// match it byte for byte: pad fills the word after enabled, which puts title at offset 40 of 56
// bytes. StartupTagsAndFieldsOutsideARun compares only the total size, so two swapped fields of
// equal width would go unnoticed there.
struct TestSettings { // as testop.cpp lays it out
    uint32_t input;
    uint32_t setups, renders, cleanups, gadgets;
    uint32_t lastLength, lastFlags, storyboardWord;
    float gain;
    uint8_t enabled, pad[3];
    char title[16];
};

// Input A: frames of 50 + k on even rows and 100 + k on odd rows; input B:
// 150 + k and 200 + k. A has 10 frames, B 6; a transition of 4 frames.
struct Fields : ::testing::Test {
    // Declared ahead of op, so op is destroyed first and the session is still alive at that point.
    Session s;
    std::unique_ptr<vlmhost::Operator> op;
    std::string dir;

    void build(const char *format, int width, int height) {
        std::string error;
        ASSERT_TRUE(s.setFormat(format, &error)) << error;
        s.setOperatorDir(TEST_KVOPS);
        op = s.loadOperator("TestTransition", &error);
        ASSERT_TRUE(op) << error;
        dir = makeTempDir(std::string("fields_") + format);
        // The luma ranges stay apart (50-59, 100-109, 150-155, 200-205), so a field of the wrong
        // input or the wrong rows cannot pass within the tolerance of 1.
        writeY4M(dir + "/a.y4m", width, height, 10, 50, 100);
        writeY4M(dir + "/b.y4m", width, height, 6, 150, 200);
        const int a = s.addClip(dir + "/a.y4m", &error);
        ASSERT_GT(a, 0) << error;
        const int b = s.addClip(dir + "/b.y4m", &error);
        ASSERT_GT(b, 0) << error;
        ASSERT_EQ(s.appendEntry(s.addScene(a, 0, 10)), 0);
        ASSERT_EQ(s.appendEntry(s.addScene(b, 0, 6)), 1);
        // The transition joins entry 0 to entry 1, so both must be appended before it. It overlaps
        // the last 4 of A's 10 frames with the first 4 of B's: A starts at frame 10 - 4 = 6, B at
        // frame 0.
        ASSERT_TRUE(s.setTransition(0, *op, 4, &error)) << error;
    }
    // A live view into the operator's memory, valid once build() has loaded op: a write steers the
    // operator's next call, and a read after a call sees its updated counters.
    TestSettings &settings() { return *reinterpret_cast<TestSettings *>(op->settings()); }
};

} // namespace

// Two positions make a frame: position p reads frame p / 2 of the overlap, even rows when p is
// even and odd rows when it is odd. For input 0, position 7 that is frame 6 + 3 = 9, odd rows,
// luma 100 + 9 = 109.
TEST_F(Fields, InterlacedPositionsGiveTheTopAndBottomFieldOfTheRightInput) {
    build("pal", 720, 576);
    struct Case {
        int input, position, luma;
    } cases[] = {
        {0, 0, 50 + 6},  // outgoing frame 6, top field (even rows)
        {0, 1, 100 + 6}, // its bottom field
        {0, 7, 100 + 9}, // frame 9, bottom
        {1, 0, 150 + 0}, // incoming frame 0, top
        {1, 5, 200 + 2}, // frame 2, bottom
    };
    for (const Case &c : cases) {
        std::string error;
        ImagePtr f = s.sourceField(*op, c.input, static_cast<uint32_t>(c.position), &error);
        ASSERT_TRUE(f) << error;
        EXPECT_EQ(f->format, OPIMAGE_YUV420);
        EXPECT_EQ(f->width, 720);
        EXPECT_EQ(f->height, 288);
        EXPECT_EQ(f->aspect, 938);
        for (int y : {0, 143, 287})
            EXPECT_NEAR(lumaAt(*f, 360, y), c.luma, 1)
                << "input " << c.input << " position " << c.position << " row " << y;
    }
    std::string error;
    // A transition has inputs 0 and 1 only, and 4 frames give positions 0 to 7, so input 2 and
    // position 8 are the first values out of range.
    EXPECT_FALSE(s.sourceField(*op, 2, 0, &error));
    EXPECT_FALSE(s.sourceField(*op, 0, 8, &error)); // past the transition's 4 frames
    EXPECT_NE(error.find("position 8"), std::string::npos) << error;
}

TEST_F(Fields, ProgressiveOutputGivesWholeFramesAtEvenPositions) {
    build("720p50", 1280, 720);
    ImagePtr f = s.sourceField(*op, 1, 4); // frame 2 of the incoming scene
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 1280);
    EXPECT_EQ(f->height, 720);
    EXPECT_EQ(f->aspect, 500); // half the pixel aspect: the effects double it
    // Even and odd rows both appear in one image, 150 + 2 and 200 + 2, which shows that the frame
    // was not split into fields.
    EXPECT_NEAR(lumaAt(*f, 10, 0), 152, 1);
    EXPECT_NEAR(lumaAt(*f, 10, 1), 202, 1);
    EXPECT_NEAR(lumaAt(*f, 10, 718), 152, 1);
}

TEST_F(Fields, ARunSendsSetupRenderCleanupAndCollectsThePutFields) {
    build("pal", 720, 576);
    // Picks the incoming scene as the one the operator passes on, hence the 150 and 200 bases
    // expected below.
    settings().input = 1;
    ASSERT_EQ(s.setup(*op, 8, 0x1), 0);
    EXPECT_EQ(settings().setups, 1u);
    EXPECT_EQ(settings().lastLength, 8u);
    EXPECT_EQ(settings().lastFlags, 0x1u);
    EXPECT_EQ(settings().storyboardWord, 0u); // it is in the storyboard
    for (uint32_t t = 0; t < 8; ++t) {
        // Starts at a value that matches no expected result, so the 0 checked below must have been
        // written by render().
        int32_t result = -5;
        ImagePtr out = s.render(*op, t, &result);
        ASSERT_EQ(result, 0);
        ASSERT_TRUE(out);
        EXPECT_EQ(settings().lastFlags, 0x1u);
        EXPECT_EQ(settings().lastLength, 8u);
        EXPECT_EQ(out->format, OPIMAGE_YUVA);
        // At t = 5 this is 200 + 2 = 202: odd position, frame 2.
        EXPECT_NEAR(lumaAt(*out, 100, 100), (t & 1 ? 200 : 150) + static_cast<int>(t / 2), 1);
    }
    int32_t result = 0;
    EXPECT_FALSE(s.render(*op, 8, &result)); // outside the effect: no source
    EXPECT_EQ(result, -1);
    EXPECT_EQ(s.cleanup(*op), 0);
    // The failed call at position 8 reached the operator too: 8 + 1 renders.
    EXPECT_EQ(settings().renders, 9u);
    EXPECT_EQ(settings().cleanups, 1u);

    // The settings button tells the host to keep its renders.
    s.resetKeepRendersCount();
    EXPECT_EQ(s.gadget(*op, 3, 8), 0);
    EXPECT_EQ(s.keepRendersCount(), 1);
    EXPECT_EQ(s.gadget(*op, 0, 8), 0);
    EXPECT_EQ(s.keepRendersCount(), 1);
}

TEST_F(Fields, StartupTagsAndFieldsOutsideARun) {
    build("pal", 720, 576);
    uintptr_t value = 0;
    // The tag's value is the address of a descriptor, which must point at the same block that
    // op->settings() returns, not at a copy.
    ASSERT_EQ(opGetStartupTagValue(op->handle(), OPTAG_SETTINGS, &value), 0);
    const auto *d = reinterpret_cast<const SettingsDescriptor *>(value);
    EXPECT_EQ(d->settings, op->settings());
    EXPECT_EQ(d->size, op->settingsSize());
    EXPECT_EQ(opGetStartupTagValue(op->handle(), OPTAG_ID, &value), -1);
    EXPECT_EQ(opGetStartupTagValue(nullptr, OPTAG_SETTINGS, &value), -1);
    EXPECT_EQ(opGetField(0, 0), nullptr); // no message in progress
    OpImage *image = opAllocImage(8, 8, OPIMAGE_YUVA, 0);
    EXPECT_EQ(opPutField(image), -1); // taken over and freed all the same
    EXPECT_EQ(opPutField(nullptr), -1);
    EXPECT_EQ(op->settingsSize(), sizeof(TestSettings));
    EXPECT_EQ(op->stateSize(), 64u);
    EXPECT_TRUE(op->isTransition());
}

// Interlaced formats render at half the frame height, progressive ones at full height. The aspects
// match 1000 * (width / frame height) / picture shape, halved for progressive: pal gives 1000 *
// 1.25 / 1.333 = 937.5, rounded to 938.
TEST(Formats, EachFormatSetsTheDefaultImageTheEffectsRenderAt) {
    struct Case {
        const char *name;
        int width, height, aspect;
        bool wide;
    } cases[] = {
        {"pal", 720, 288, 938, false},
        {"pal169", 720, 288, 703, true},
        {"ntsc", 720, 240, 1125, false},
        {"720p50", 1280, 720, 500, true},
        {"1080i25", 1920, 540, 1000, true},
        {"1080p25", 1920, 1080, 500, true},
        // Custom formats: portrait, NTSC's 4:3 pixels.
        {"1080x1920@30p", 1080, 1920, 500, false},
        {"720x480@29.97i:4:3", 720, 240, 1125, false},
    };
    Session s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s.setFormat(c.name));
        EXPECT_EQ(s.fieldWidth(), c.width);
        EXPECT_EQ(s.fieldHeight(), c.height);
        // A size of -1 x -1 asks for the default image, which must follow the latest setFormat()
        // as the one session goes through the formats.
        ImagePtr image(opAllocImage(-1, -1, OPIMAGE_YUVA, 0));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->aspect, c.aspect);
        EXPECT_EQ(mainGetInfo()->wideScreen, c.wide ? 1u : 0u);
    }
    EXPECT_EQ(vlmhost::findOutputFormat("secam"), nullptr);
}
