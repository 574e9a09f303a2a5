// Shared fixture of the video block tests: a host session with a red and a
// blue scene on the storyboard, one video block effect loaded from the spy's
// operator directory, and helpers to read what the spy recorded.
#ifndef VLM_TESTS_VIDEOBLOCK_VBTEST_H
#define VLM_TESTS_VIDEOBLOCK_VBTEST_H

#include "../ops/optest.h"

#include <vlmhost/hostgfx.h>

namespace vbtest {

using optest::Spy;

class EffectTest : public vlmtest::EffectSessionTest {
  protected:
    explicit EffectTest(const char *name) : name_(name) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenSession(name_));
        std::vector<int> clips;
        std::vector<uint32_t> scenes;
        ASSERT_NO_FATAL_FAILURE(
            AppendScenes({"pattern:color=FF0000,frames=100", "pattern:color=0000FF,frames=100"},
                         100, &clips, &scenes));
        red_ = clips[0];
        blue_ = clips[1];
        redScene_ = scenes[0];
        blueScene_ = scenes[1];
        ASSERT_TRUE(spy_.ok());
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

    // Setup of a 10-position effect with `failing` failing once: it fails,
    // logs one error and ends its instance.
    void ExpectSetupFailure(const char *failing) {
        Place(10);
        const int before = Errors();
        spy_.clear();
        spy_.fail(failing, 1);
        EXPECT_EQ(session_->setup(*op_, 10), -1) << failing;
        EXPECT_EQ(Errors(), before + 1) << failing;
        EXPECT_EQ(spy_.calls("ks3dExit").size(), 1u) << failing;
    }

    std::string name_;
    std::string source_ = vlmtest::EffectSource(name_);
    int red_ = -1, blue_ = -1;
    uint32_t redScene_ = 0, blueScene_ = 0;
};

using vlmtest::Rgb;

using vlmtest::Share;

} // namespace vbtest

#endif
