// The one time syntax of --length, -ss, -t and --offset: every form it takes
// in frames at the rates that round differently, and what it refuses.
#include "timesyntax.h"

#include <gtest/gtest.h>

using vlmrender::BareNumber;
using vlmrender::parseTime;

// Times become frames as seconds * num / den, rounded to nearest with halves going up: 1500000us
// at 25 fps is 37.5, so 38, and 3600.5 s is 90012.5, so 90013. A count with "f" is taken as it
// stands, whatever the rate.
TEST(TimeSyntax, EveryFormInWholeFrames) {
    struct Case {
        const char *text;
        int num, den;
        // What a number without a unit or colon counts; texts with either ignore it.
        BareNumber bare;
        long frames;
    } cases[] = {
        {"50f", 25, 1, BareNumber::Seconds, 50},
        {"0f", 25, 1, BareNumber::Seconds, 0},
        {"2", 25, 1, BareNumber::Seconds, 50}, // a bare number: seconds for -ss/-t
        {"2", 25, 1, BareNumber::Frames, 2},   // ... and frames for --length
        {"50", 25, 1, BareNumber::Frames, 50},
        {"2.5", 25, 1, BareNumber::Seconds, 63}, // 62.5 rounds up
        {"2.5s", 25, 1, BareNumber::Frames, 63}, // seconds whatever counts bare
        {"500ms", 50, 1, BareNumber::Frames, 25},
        {"1500000us", 25, 1, BareNumber::Seconds, 38},
        {"1:30", 25, 1, BareNumber::Seconds, 2250},             // MM:SS
        {"01:00:00.5", 25, 1, BareNumber::Frames, 90013},       // HH:MM:SS.m
        {"00:00:01.001", 30000, 1001, BareNumber::Seconds, 30}, // exactly 30 NTSC frames
        {"1", 30000, 1001, BareNumber::Seconds, 30},            // 29.97
        {"10", 24000, 1001, BareNumber::Seconds, 240},          // 239.76
        {"1", 60000, 1001, BareNumber::Seconds, 60},
        {"0:0.02", 50, 1, BareNumber::Seconds, 1},
    };
    for (const Case &c : cases) {
        // No row expects -1, so a parse that returns true without writing its result is caught.
        long frames = -1;
        std::string error;
        EXPECT_TRUE(parseTime(c.text, c.num, c.den, &frames, &error, "t", {c.bare}))
            << c.text << ": " << error;
        EXPECT_EQ(frames, c.frames) << c.text << " at " << c.num << "/" << c.den;
    }
}

// Without the negative option a minus sign is refused with a message naming the option and the
// text. With it, both forms keep the sign: -2 seconds at 25 fps is -50 frames, and -10f is -10.
TEST(TimeSyntax, NegativeTimesOnlyWhereAskedFor) {
    long frames = 0;
    std::string error;
    EXPECT_FALSE(parseTime("-2", 25, 1, &frames, &error, "-ss"));
    EXPECT_EQ(error, "-ss '-2' is negative; give a time from 0 on");
    ASSERT_TRUE(parseTime("-2", 25, 1, &frames, &error, "--offset",
                          {BareNumber::Seconds, /*negative=*/true}));
    EXPECT_EQ(frames, -50);
    ASSERT_TRUE(parseTime("-10f", 25, 1, &frames, &error, "--offset", {BareNumber::Seconds, true}));
    EXPECT_EQ(frames, -10);
}

// The two kinds of oversize differ: 99999999999 is refused while reading the digits, whereas
// 99999999 reads well but comes to 2499999975 frames at 25 fps and is too long. A fraction is
// refused where a bare number counts frames, with a hint to add "s".
TEST(TimeSyntax, RefusesWhatIsNoTimeAndSaysWhatItTakes) {
    struct Case {
        const char *text;
        BareNumber bare;
        const char *says;
    } cases[] = {
        {"", BareNumber::Seconds, "is not a time"},
        {"abc", BareNumber::Seconds, "is not a time"},
        {"2x", BareNumber::Seconds, "is not a time"},
        {" 2", BareNumber::Seconds, "is not a time"},
        {"+2", BareNumber::Seconds, "is not a time"},
        {"2-", BareNumber::Seconds, "is not a time"},
        {"1:60", BareNumber::Seconds, "is not a time"}, // seconds past 59
        {"1:2:3:4", BareNumber::Seconds, "is not a time"},
        {"2.5f", BareNumber::Seconds, "is not a whole number of frames"},
        {"f", BareNumber::Seconds, "is not a whole number of frames"},
        {"2.5", BareNumber::Frames, "a bare number counts frames; write 2.5s for seconds"},
        {"99999999999", BareNumber::Seconds, "is not a time"}, // would overflow
        {"2000000000f", BareNumber::Seconds, "is too long"},
        {"99999999", BareNumber::Seconds, "is too long"},
    };
    for (const Case &c : cases) {
        // 77 is a marker: a refused text must leave the caller's value as it was.
        long frames = 77;
        std::string error;
        EXPECT_FALSE(parseTime(c.text, 25, 1, &frames, &error, "--length", {c.bare})) << c.text;
        // The message must also quote the option's name and the text as typed, even when that text
        // is empty.
        EXPECT_NE(error.find(std::string("--length '") + c.text + "'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
        EXPECT_EQ(frames, 77) << c.text;
    }
    long frames = 0;
    std::string error;
    // "2" is a good time in the first test, so the refusal comes from the zero rate: seconds
    // cannot be turned into frames without one.
    EXPECT_FALSE(parseTime("2", 0, 1, &frames, &error, "-t"));
    EXPECT_NE(error.find("frame rate is unknown"), std::string::npos) << error;
}
