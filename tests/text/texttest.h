// Shared fixture of the text effect tests: a host session (PAL, 25 frames
// a second) with one clip on the storyboard, a text effect loaded from the
// spy's operator directory as a long effect over it, and helpers to read
// what the spy recorded.
#ifndef VLM_TESTS_TEXT_TEXTTEST_H
#define VLM_TESTS_TEXT_TEXTTEST_H

#include "../ops/optest.h"

#include <vlmhost/hostchar.h>
#include <vlmhost/hostgfx.h>

#include <png.h>

#include <cstdio>
#include <string>

namespace texttest {

using optest::Spy;

class TextTest : public ::testing::Test {
  protected:
    explicit TextTest(const char *name, const char *clip = "pattern:color=2040C0,frames=100")
        : name_(name), clip_(clip) {}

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
        const int clip = session_->addClip(clip_, &error);
        ASSERT_GE(clip, 0) << error;
        scene_ = session_->addScene(clip, 0, 100, &error);
        ASSERT_NE(scene_, 0u) << error;
        ASSERT_EQ(session_->appendEntry(scene_), 0);
        ASSERT_TRUE(spy_.ok());
    }
    void TearDown() override {
        spy_.fail("", 0);
        op_.reset();
        session_.reset();
        setenv("KVOPS", VLM_SPY_KVOPS, 1);
    }

    // The effect over the scene, `length` positions long; then setup.
    int32_t Start(uint32_t length) {
        std::string error;
        const int frames = int((length + 1) / 2);
        if (frames > 0) {
            EXPECT_TRUE(session_->setLongFX(0, *op_, 0, frames, &error)) << error;
        }
        spy_.clear();
        return session_->setup(*op_, length);
    }

    // A settings field by its schema name.
    template <typename T> T &Field(const char *name, int element = 0) {
        return vlmtest::SettingsField<T>(*op_, name, element);
    }
    // A text field (16-bit characters) set from ASCII, zero-filled.
    void SetText(const char *name, const char *text) {
        for (const SettingsSchemaField *f = op_->schema(); f && f->name; ++f)
            if (std::strcmp(f->name, name) == 0) {
                auto *p = reinterpret_cast<char16_t *>(op_->settings() + f->offset);
                std::memset(p, 0, f->size);
                for (std::size_t i = 0; text[i] && i < f->size / 2; ++i)
                    p[i] = char16_t(text[i]);
                return;
            }
        ADD_FAILURE() << "no text field " << name;
    }
    std::size_t FieldSize(const char *name) {
        for (const SettingsSchemaField *f = op_->schema(); f && f->name; ++f)
            if (std::strcmp(f->name, name) == 0)
                return f->size;
        return 0;
    }
    // The value word of a choice or number gadget.
    int32_t &GadgetValue(int index) {
        GadgetDescriptor *g = op_->gadget(index);
        return g->header.kind == GADGET_NUMBER ? g->number.value : g->choice.value;
    }

    // Renders position t after clearing the spy's record.
    vlmhost::ImagePtr RenderAt(uint32_t t, int32_t *result = nullptr) {
        spy_.clear();
        return session_->render(*op_, t, result);
    }

    int Errors() const { return optest::ErrorsFrom(source_.c_str()); }

    std::string name_;
    std::string clip_;
    std::string source_ = vlmtest::EffectSource(name_);
    std::unique_ptr<vlmhost::Session> session_;
    std::unique_ptr<vlmhost::Operator> op_;
    Spy spy_;
    uint32_t scene_ = 0;
};

using vlmtest::Rgb;

// Share of the pixels of the rectangle that differ from `other` by more
// than `tolerance` in some channel.
inline double ChangedShare(const OpImage &a, const OpImage &b, int x0, int y0, int x1, int y1,
                           int tolerance = 12) {
    int changed = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            int p[3], q[3];
            Rgb(a, x, y, p);
            Rgb(b, x, y, q);
            bool differs = false;
            for (int c = 0; c < 3; ++c)
                differs = differs || std::abs(p[c] - q[c]) > tolerance;
            changed += differs;
            ++all;
        }
    return all ? double(changed) / all : 0.0;
}

using vlmtest::WritePng;

} // namespace texttest

#endif
