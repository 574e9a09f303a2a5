// Rendered pictures of both text effects over colour bars: "Hello" stands
// in the middle, a title of blanks leaves the video as it is, a fading
// title is invisible at the start, a flying title is outside the picture at
// the start and centred during its pause.
#include "texttest.h"

namespace {

class TextPicture : public texttest::TextTest {
  protected:
    explicit TextPicture(const char *name = "VLMText")
        : TextTest(name, "pattern:bars,frames=100") {}

    // One position of a run of `length` with the settings as they are.
    vlmhost::ImagePtr Picture(uint32_t length, uint32_t t) {
        EXPECT_EQ(Start(length), 0);
        int32_t result = 0;
        vlmhost::ImagePtr field = RenderAt(t, &result);
        EXPECT_TRUE(field) << "render gave " << result;
        session_->cleanup(*op_);
        return field;
    }
    // The same position with a title of blanks: the video alone.
    vlmhost::ImagePtr Video(uint32_t length, uint32_t t) {
        SetText("text", " ");
        return Picture(length, t);
    }
};

TEST_F(TextPicture, HelloStandsInTheMiddleOfTheVideo) {
    ASSERT_EQ(Start(20), 0); // new settings take their defaults
    session_->cleanup(*op_);
    SetText("text", "Hello");
    SetText("fontName", "DejaVu Serif");
    auto hello = Picture(20, 10);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(texttest::WritePng(*hello, std::string(VLM_BINARY_DIR) + "/text_hello.png"));
    auto video = Video(20, 10);
    ASSERT_TRUE(video);
    const int w = hello->width, h = hello->height;
    // The title covers much of the middle band and leaves the top and the
    // bottom of the picture alone.
    EXPECT_GT(texttest::ChangedShare(*hello, *video, w / 4, h * 2 / 5, w * 3 / 4, h * 3 / 5), 0.3);
    EXPECT_LT(texttest::ChangedShare(*hello, *video, 0, 0, w, h / 5), 0.01);
    EXPECT_LT(texttest::ChangedShare(*hello, *video, 0, h * 4 / 5, w, h), 0.01);
    // The caps are red (the default picture): somewhere in the middle red
    // dominates where the video shows no red bar.
    int reddish = 0;
    for (int x = w / 4; x < w * 3 / 4; ++x) {
        int c[3];
        texttest::Rgb(*hello, x, h / 2, c);
        reddish += c[0] > c[1] + 40 && c[0] > c[2] + 40;
    }
    EXPECT_GT(reddish, 10);
}

TEST_F(TextPicture, FadingTitleIsInvisibleAtTheStartAndWholeInTheMiddle) {
    ASSERT_EQ(Start(20), 0);
    session_->cleanup(*op_);
    SetText("text", "Hello");
    GadgetValue(2) = 10; // FI = 20 over 100 positions
    auto start = Picture(100, 0);
    auto middle = Picture(100, 50);
    auto videoStart = Video(100, 0);
    auto videoMiddle = Video(100, 50);
    ASSERT_TRUE(start && middle && videoStart && videoMiddle);
    const int w = start->width, h = start->height;
    EXPECT_LT(texttest::ChangedShare(*start, *videoStart, 0, 0, w, h), 0.002);
    EXPECT_GT(texttest::ChangedShare(*middle, *videoMiddle, w / 4, h * 2 / 5, w * 3 / 4, h * 3 / 5),
              0.3);
}

class FlightPicture : public TextPicture {
  protected:
    FlightPicture() : TextPicture("VLMTextFlight") {}
};

TEST_F(FlightPicture, OutsideAtTheStartCentredDuringThePause) {
    ASSERT_EQ(Start(20), 0);
    session_->cleanup(*op_);
    SetText("text", "Hi");
    GadgetValue(1) = 1; // in through the right edge
    auto start = Picture(100, 0);
    auto pause = Picture(100, 50);
    auto videoStart = Video(100, 0);
    auto videoPause = Video(100, 50);
    ASSERT_TRUE(start && pause && videoStart && videoPause);
    EXPECT_TRUE(texttest::WritePng(*pause, std::string(VLM_BINARY_DIR) + "/textflight_pause.png"));
    const int w = start->width, h = start->height;
    EXPECT_LT(texttest::ChangedShare(*start, *videoStart, 0, 0, w, h), 0.002);
    // Centred: the middle changes, the left and right quarters do not.
    EXPECT_GT(
        texttest::ChangedShare(*pause, *videoPause, w * 2 / 5, h * 2 / 5, w * 3 / 5, h * 3 / 5),
        0.2);
    EXPECT_LT(texttest::ChangedShare(*pause, *videoPause, 0, 0, w / 4, h), 0.01);
    EXPECT_LT(texttest::ChangedShare(*pause, *videoPause, w * 3 / 4, 0, w, h), 0.01);
}

// A vertical flight takes the same path through the picture whether the
// format is interlaced or progressive: a quarter of the way in, the title
// already shows at the bottom of a 1080p25 and a 720p50 picture just as it
// does in 1080i25, and the top half is still clear.
TEST_F(FlightPicture, VerticalFlightsTakeTheSamePathInEveryScan) {
    struct Case {
        const char *format;
        double bottomShare; // of the bottom fifth changed by the title
    };
    std::vector<Case> cases = {{"1080i25", 0}, {"1080p25", 0}, {"720p50", 0}};
    constexpr uint32_t kLength = 40; // pause 10, flights in and out of 15
    for (Case &c : cases) {
        ASSERT_TRUE(session_->setFormat(c.format)) << c.format;
        ASSERT_EQ(Start(kLength), 0) << c.format;
        session_->cleanup(*op_);
        SetText("text", "Hi");
        GadgetValue(1) = 3; // in through the bottom edge
        const uint32_t t = 4;
        auto title = Picture(kLength, t);
        auto video = Video(kLength, t);
        ASSERT_TRUE(title && video) << c.format;
        SetText("text", "Hi");
        const int w = title->width, h = title->height;
        c.bottomShare = texttest::ChangedShare(*title, *video, 0, h * 4 / 5, w, h);
        EXPECT_GT(c.bottomShare, 0.01) << c.format;
        EXPECT_LT(texttest::ChangedShare(*title, *video, 0, 0, w, h / 2), 0.002) << c.format;
    }
    // The same picture, the same share of it: 1080p25 against 1080i25.
    EXPECT_NEAR(cases[1].bottomShare, cases[0].bottomShare, 0.25 * cases[0].bottomShare);
}

} // namespace
