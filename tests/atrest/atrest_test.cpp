// Pictures at rest, through the real plug-ins and renderer: where an effect
// shows a picture face-on and filling the frame (the ends of the
// transitions, the background of the long effects, VLMVideoBlock3's
// still), the field it puts is that picture: Y, U and V within +-1 on at
// least 99.9 % of the pixels and a luma PSNR of at least 48 dB, on a
// detailed test card, for an interlaced, a progressive HD and an
// odd-height output.
#include "../common/testcard.h"

#include <gtest/gtest.h>
#include <png.h>
#include <vlmhost/hostclip.h>
#include <vlmhost/hostclip_mem.h>
#include <vlmhost/hostopcommon.h>
#include <vlmhost/hosttx.h>
#include <vlmhost/logger.h>
#include <vlmhost/session.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using testcard::Closeness;

// Clips (bit 0: A, bit 1: B) whose cards are shown inverted: a second
// render of a position with the sources changed tells which pixels show
// which picture.
unsigned g_inverted = 0;

// A clip of the test card, moving `speed` pixels a frame, made straight
// into the images the store reads into (they have the clip's frame or
// field size: nothing is scaled).
class CardClip final : public vlmhost::Clip {
  public:
    CardClip(std::string name, unsigned bit, int frames, int width, int height, int speed)
        : name_(std::move(name)), bit_(bit), frames_(frames), width_(width), height_(height),
          speed_(speed) {}
    const std::string &name() const override { return name_; }
    int frameCount() const override { return frames_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int fpsNum() const override { return 25; }
    int fpsDen() const override { return 1; }
    bool interlaced() const override { return false; }
    bool topFieldFirst() const override { return true; }
    bool readFrame(int n, OpImage *image, std::string *error) override {
        return readField(n, -1, image, error);
    }
    bool readField(int n, int field, OpImage *image, std::string *error) override {
        const int first = field < 0 ? 0 : field & 1, step = field < 0 ? 1 : 2;
        if (!image || image->format != OPIMAGE_YUVA || image->width != width_ ||
            image->height != (height_ - first + step - 1) / step || n < 0 || n >= frames_) {
            *error = name_ + ": only whole frames or fields of the card's own size";
            return false;
        }
        for (int row = 0; row < image->height; ++row) {
            auto *out = reinterpret_cast<uint32_t *>(image->planes[0] +
                                                     std::size_t(row) * image->bytesPerRow);
            for (int x = 0; x < width_; ++x) {
                testcard::Rgb c =
                    testcard::CardRgb(x, first + row * step, width_, height_, n * speed_);
                if (g_inverted & bit_)
                    c = {255 - c.r, 255 - c.g, 255 - c.b};
                out[x] = testcard::YuvaOfRgb(c.r, c.g, c.b);
            }
        }
        return true;
    }

  private:
    std::string name_;
    unsigned bit_;
    int frames_, width_, height_, speed_;
};

// An output format: a named one, or a free progressive frame size.
struct Format {
    const char *name;
    int width = 0, height = 0;
};
const Format kFormats[] = {{"pal"}, {"720p50"}, {"odd", 640, 361}};

enum class Shows { A, B, Still };
// How the pixels that show the picture are found: all of them; those that
// change when the picture changes (the effect's own objects stay); those
// that stay when the other clips change (the other clip's box fades out).
enum class Where { Everywhere, PictureMoves, OthersStay };

struct Rest {
    const char *effect;
    bool transition;
    enum { First, Middle, Last } position;
    Shows shows;
    Where where;
    double least; // the least share of the frame that shows the picture
};

const Rest kRests[] = {
    {"VLMTiles1", true, Rest::First, Shows::A, Where::Everywhere, 1.0},
    {"VLMTiles1", true, Rest::Last, Shows::B, Where::Everywhere, 1.0},
    {"VLMTiles2", true, Rest::First, Shows::A, Where::Everywhere, 1.0},
    {"VLMTiles2", true, Rest::Last, Shows::B, Where::Everywhere, 1.0},
    {"VLMTiles3", true, Rest::First, Shows::A, Where::Everywhere, 1.0},
    {"VLMTiles3", true, Rest::Last, Shows::B, Where::Everywhere, 1.0},
    {"VLMVideoBlock2", true, Rest::First, Shows::A, Where::Everywhere, 1.0},
    // The box fades out until one step after the last position.
    {"VLMVideoBlock2", true, Rest::Last, Shows::B, Where::OthersStay, 0.9},
    {"VLMVideoBlock3", true, Rest::First, Shows::A, Where::Everywhere, 1.0},
    {"VLMVideoBlock3", true, Rest::Middle, Shows::Still, Where::OthersStay, 0.9},
    // The box starts outside the frame.
    {"VLMVideoBlock1", false, Rest::First, Shows::A, Where::PictureMoves, 0.9},
    {"VLMGlobe", false, Rest::First, Shows::A, Where::PictureMoves, 0.3},
    {"VLMGlobe", false, Rest::Middle, Shows::A, Where::PictureMoves, 0.15},
    {"VLMText", false, Rest::First, Shows::A, Where::PictureMoves, 0.5},
    {"VLMText", false, Rest::Middle, Shows::A, Where::PictureMoves, 0.5},
    {"VLMTextFlight", false, Rest::First, Shows::A, Where::PictureMoves, 0.5},
    {"VLMTextFlight", false, Rest::Middle, Shows::A, Where::PictureMoves, 0.5},
};

// Writes the card (full-range RGB) as a PNG of w x h; false on failure.
bool WriteCardPng(const std::string &path, int w, int h) {
    std::vector<uint8_t> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const testcard::Rgb c = testcard::CardRgb(x, y, w, h, 11);
            uint8_t *p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = uint8_t(c.r);
            p[1] = uint8_t(c.g);
            p[2] = uint8_t(c.b);
        }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(w);
    png.height = png_uint_32(h);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

class AtRest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        g_inverted = 0;
        setenv("KVOPS", REAL_KVOPS, 1);
        setenv("KVHOME", REAL_KVHOME, 1); // the globe's world maps
        vlmhostLogSetEcho(0);
        vlmhostLogClear();
        still_ = ::testing::TempDir() + "atrest_still_" + std::to_string(getpid()) + ".png";
    }
    void TearDown() override {
        g_inverted = 0;
        op_.reset();
        session_.reset();
        std::remove(still_.c_str());
    }

    // A session in the format with two card clips on the storyboard (the
    // second one moving the other way, so that A and B differ everywhere)
    // and the effect loaded.
    void Open(const Format &format, const char *effect) {
        session_ = std::make_unique<vlmhost::Session>();
        std::string error;
        int width = format.width, height = format.height;
        if (width == 0) {
            ASSERT_TRUE(session_->setFormat(format.name, &error)) << error;
            width = session_->format().width;
            height = session_->format().height;
            fieldHeight_ = session_->fieldHeight();
        } else {
            ASSERT_TRUE(vlmhost::setFreeOutputFormat(width, height, 1000, &error)) << error;
            fieldHeight_ = height; // progressive
        }
        fieldWidth_ = width;
        session_->setOperatorDir(REAL_KVOPS);
        op_ = session_->loadOperator(effect, &error);
        ASSERT_TRUE(op_) << error;
        for (unsigned k = 0; k < 2; ++k) {
            const int id = vlmhost::clipStoreAddClip(std::make_unique<CardClip>(
                k == 0 ? "card A" : "card B", 1u << k, kFrames, width, height, k == 0 ? 3 : -5));
            const uint32_t scene = session_->addScene(id, 0, kFrames, &error);
            ASSERT_NE(scene, 0u) << error;
            ASSERT_EQ(session_->appendEntry(scene), int(k));
        }
    }

    // Which pixels of `first`, rendered at t, show the picture: those that
    // change when `changed` clips change (the shown picture's) or that stay
    // (the other clips'), leaving out 2 pixels around the rest, whose edges
    // blend both.
    std::vector<uint8_t> Showing(const OpImage &first, uint32_t t, unsigned changed, bool moves) {
        g_inverted = changed;
        int32_t result = 0;
        vlmhost::ImagePtr second = session_->render(*op_, t, &result);
        g_inverted = 0;
        const int w = first.width, h = first.height;
        std::vector<uint8_t> showing(std::size_t(w) * h, 0);
        if (!second)
            return showing; // nothing shows the picture: the share fails
        std::vector<uint8_t> other(showing.size(), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t a = testcard::PackedAt(first, x, y);
                const uint32_t b = testcard::PackedAt(*second, x, y);
                bool same = true;
                for (int k = 0; k < 3; ++k) {
                    const int d = int(a >> (24 - 8 * k) & 0xFF) - int(b >> (24 - 8 * k) & 0xFF);
                    same = same && d >= -1 && d <= 1;
                }
                other[std::size_t(y) * w + x] = same == moves;
            }
        std::fill(showing.begin(), showing.end(), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (other[std::size_t(y) * w + x])
                    for (int yy = std::max(y - 2, 0); yy <= std::min(y + 2, h - 1); ++yy)
                        for (int xx = std::max(x - 2, 0); xx <= std::min(x + 2, w - 1); ++xx)
                            showing[std::size_t(yy) * w + xx] = 0;
        return showing;
    }

    static constexpr int kFrames = 20;
    std::unique_ptr<vlmhost::Session> session_;
    std::unique_ptr<vlmhost::Operator> op_;
    std::string still_;
    int fieldWidth_ = 0, fieldHeight_ = 0;
};

TEST_P(AtRest, EveryEffectShowsItsPictureExactlyWhereItRests) {
    constexpr uint32_t kLength = 8; // positions: 4 frames
    const Format &format = kFormats[GetParam()];
    for (const Rest &rest : kRests) {
        const uint32_t t = rest.position == Rest::First  ? 0
                           : rest.position == Rest::Last ? kLength - 1
                                                         : kLength / 2;
        SCOPED_TRACE(std::string(format.name) + " " + rest.effect + " at " + std::to_string(t));
        ASSERT_NO_FATAL_FAILURE(Open(format, rest.effect));
        std::string error;
        if (rest.shows == Shows::Still) {
            ASSERT_TRUE(WriteCardPng(still_, fieldWidth_, fieldHeight_));
            ASSERT_EQ(txPrefsSetFile(op_->settings(), still_.c_str()), 0); // at offset 0
        }
        if (rest.transition)
            ASSERT_TRUE(session_->setTransition(0, *op_, int(kLength / 2), &error)) << error;
        else
            ASSERT_TRUE(session_->setLongFX(0, *op_, 0, int(kLength / 2), &error)) << error;
        ASSERT_EQ(session_->setup(*op_, kLength), 0);
        int32_t result = 0;
        vlmhost::ImagePtr got = session_->render(*op_, t, &result);
        ASSERT_TRUE(got) << "render gave " << result;
        vlmhost::ImagePtr want(
            rest.shows == Shows::Still
                ? txGetOpImage(op_->settings(), OPIMAGE_YUVA, 0)
                : session_->sourceField(*op_, rest.shows == Shows::A ? 0 : 1, t, &error).release());
        ASSERT_TRUE(want) << error;
        std::vector<uint8_t> showing;
        if (rest.where == Where::PictureMoves)
            showing = Showing(*got, t, 1u, true);
        else if (rest.where == Where::OthersStay)
            showing = Showing(*got, t, rest.shows == Shows::B ? 1u : 3u, false);
        const Closeness c = testcard::Compare(*got, *want, [&](int x, int y) {
            return showing.empty() || showing[std::size_t(y) * got->width + x] != 0;
        });
        const double share = double(c.pixels) / (double(got->width) * got->height);
        std::printf("%-7s %-15s %u: %s on %.3f of the frame\n", format.name, rest.effect, t,
                    c.text().c_str(), share);
        EXPECT_GE(share, rest.least);
        EXPECT_GE(c.psnr, 48.0) << c.text();
        EXPECT_GE(c.worstWithin(), 0.999) << c.text();
        session_->cleanup(*op_);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AtRest, ::testing::Range(0, int(std::size(kFormats))),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(kFormats[info.param].name);
                         });

} // namespace
