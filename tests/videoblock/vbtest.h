// Shared fixture of the video block tests: a host session with a red and a
// blue scene on the storyboard, one video block effect loaded from the spy's
// operator directory, and helpers to read what the spy recorded.
#ifndef VLM_TESTS_VIDEOBLOCK_VBTEST_H
#define VLM_TESTS_VIDEOBLOCK_VBTEST_H

#include "../ops/optest.h"

#include <vlmhost/hostgfx.h>

namespace vbtest {

using optest::Spy;

class EffectTest : public ::testing::Test {
  protected:
    explicit EffectTest(const char *name) : name_(name) {}

    void SetUp() override {
        setenv("KVOPS", VLM_SPY_KVOPS, 1);
        vlmhostLogSetEcho(0);
        vlmhostLogClear();
        session_ = std::make_unique<vlmhost::Session>();
        ASSERT_TRUE(session_->setFormat("pal"));
        session_->setOperatorDir(VLM_SPY_KVOPS);
        std::string error;
        op_ = session_->loadOperator(name_, &error);
        ASSERT_TRUE(op_) << error;
        red_ = session_->addClip("pattern:color=FF0000,frames=100", &error);
        blue_ = session_->addClip("pattern:color=0000FF,frames=100", &error);
        ASSERT_GE(red_, 0) << error;
        ASSERT_GE(blue_, 0) << error;
        redScene_ = session_->addScene(red_, 0, 100, &error);
        blueScene_ = session_->addScene(blue_, 0, 100, &error);
        ASSERT_NE(redScene_, 0u) << error;
        ASSERT_NE(blueScene_, 0u) << error;
        ASSERT_EQ(session_->appendEntry(redScene_), 0);
        ASSERT_EQ(session_->appendEntry(blueScene_), 1);
        ASSERT_TRUE(spy_.ok());
    }
    void TearDown() override {
        spy_.fail("", 0);
        op_.reset();
        session_.reset();
        setenv("KVOPS", VLM_SPY_KVOPS, 1);
    }

    // The effect on the storyboard, as long as `length` positions.
    void Place(uint32_t length) {
        std::string error;
        const int frames = int((length + 1) / 2);
        if (op_->isLongFX())
            ASSERT_TRUE(session_->setLongFX(0, *op_, 0, frames, &error)) << error;
        else
            ASSERT_TRUE(session_->setTransition(0, *op_, frames, &error)) << error;
    }

    // A settings field by its schema name.
    template <typename T> T &Field(const char *name, int element = 0) {
        for (const SettingsSchemaField *f = op_->schema(); f && f->name; ++f)
            if (std::strcmp(f->name, name) == 0 && f->place == SCHEMA_SETTINGS)
                return *reinterpret_cast<T *>(op_->settings() + f->offset +
                                              std::size_t(element) * f->size);
        ADD_FAILURE() << "no settings field " << name;
        static T dummy{};
        return dummy;
    }

    // Renders position t after clearing the spy's record; the field or null.
    vlmhost::ImagePtr RenderAt(uint32_t t, int32_t *result = nullptr) {
        spy_.clear();
        return session_->render(*op_, t, result);
    }

    // The last call of `name` since the spy was cleared; fails when none.
    SpyCall Last(const char *name) {
        const auto calls = spy_.calls(name);
        EXPECT_FALSE(calls.empty()) << "no call of " << name;
        return calls.empty() ? SpyCall{} : calls.back();
    }

    int Errors() const { return optest::ErrorsFrom(source_.c_str()); }

    std::string name_;
    std::string source_ = "src\\" + [](std::string n) {
        for (char &c : n)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return n;
    }(name_);
    std::unique_ptr<vlmhost::Session> session_;
    std::unique_ptr<vlmhost::Operator> op_;
    Spy spy_;
    int red_ = -1, blue_ = -1;
    uint32_t redScene_ = 0, blueScene_ = 0;
};

// The RGB of a pixel of a packed output field.
inline void Rgb(const OpImage &image, int x, int y, int rgb[3]) {
    const auto *px = reinterpret_cast<const uint32_t *>(image.planes[0]);
    const uint32_t word = hgYUV2RGB(px[y * (image.bytesPerRow / 4) + x]);
    rgb[0] = int(word >> 24);
    rgb[1] = int((word >> 16) & 0xFF);
    rgb[2] = int((word >> 8) & 0xFF);
}

// Share of pixels (leaving out a border) that are mostly red (or blue).
inline double Share(const OpImage &image, bool red) {
    int hits = 0, all = 0;
    for (int y = 4; y < image.height - 4; ++y)
        for (int x = 4; x < image.width - 4; ++x) {
            int c[3];
            Rgb(image, x, y, c);
            hits += red ? (c[0] > 150 && c[2] < 60) : (c[2] > 150 && c[0] < 60);
            ++all;
        }
    return double(hits) / all;
}

} // namespace vbtest

#endif
