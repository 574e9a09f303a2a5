// Shared fixture of the operator tests: a host session with two coloured
// clips on the storyboard, VLMTiles1 loaded from the spy's operator
// directory, and access to the spy's record of renderer calls.
#ifndef VLM_TESTS_OPS_OPTEST_H
#define VLM_TESTS_OPS_OPTEST_H

#include "../spy/spy.h"

#include <gtest/gtest.h>
#include <vlmhost/logger.h>
#include <vlmhost/session.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace optest {

// The spy library, opened beside the plug-in (the same loaded object).
class Spy {
  public:
    Spy() {
        const std::string path = std::string(VLM_SPY_KVOPS) + "/transition/ks3dlib.so";
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            return;
        count_ = reinterpret_cast<SpyCountFn>(dlsym(handle_, "spyCount"));
        get_ = reinterpret_cast<SpyGetFn>(dlsym(handle_, "spyGet"));
        clear_ = reinterpret_cast<SpyClearFn>(dlsym(handle_, "spyClear"));
        fail_ = reinterpret_cast<SpyFailFn>(dlsym(handle_, "spyFail"));
    }
    bool ok() const { return count_ && get_ && clear_ && fail_; }
    void clear() { clear_(); }
    void fail(const char *name, int times) { fail_(name, times); }
    std::vector<SpyCall> calls(const char *name = nullptr) const {
        std::vector<SpyCall> out;
        const int n = count_();
        for (int i = 0; i < n; ++i) {
            SpyCall c{};
            get_(i, &c);
            if (!name || std::strcmp(c.name, name) == 0)
                out.push_back(c);
        }
        return out;
    }

  private:
    void *handle_ = nullptr;
    SpyCountFn count_ = nullptr;
    SpyGetFn get_ = nullptr;
    SpyClearFn clear_ = nullptr;
    SpyFailFn fail_ = nullptr;
};

inline int ErrorsFrom(const char *source) {
    int n = 0;
    for (int i = 0; i < vlmhostLogCount(); ++i) {
        VlmLogEntry e{};
        vlmhostLogEntry(i, &e);
        if (e.level == LOG_LEVEL_ERROR && e.source && std::strcmp(e.source, source) == 0 &&
            e.module == 0x5790000)
            ++n;
    }
    return n;
}

class OperatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("KVOPS", VLM_SPY_KVOPS, 1);
        vlmhostLogSetEcho(0);
        vlmhostLogClear();
        session_ = std::make_unique<vlmhost::Session>();
        ASSERT_TRUE(session_->setFormat("pal"));
        session_->setOperatorDir(VLM_SPY_KVOPS);
        std::string error;
        op_ = session_->loadOperator("VLMTiles1", &error);
        ASSERT_TRUE(op_) << error;
        const int red = session_->addClip("pattern:color=FF0000,frames=100", &error);
        const int blue = session_->addClip("pattern:color=0000FF,frames=100", &error);
        ASSERT_GE(red, 0) << error;
        ASSERT_GE(blue, 0) << error;
        const uint32_t a = session_->addScene(red, 0, 100, &error);
        const uint32_t b = session_->addScene(blue, 0, 100, &error);
        ASSERT_NE(a, 0u) << error;
        ASSERT_NE(b, 0u) << error;
        ASSERT_EQ(session_->appendEntry(a), 0);
        ASSERT_EQ(session_->appendEntry(b), 1);
        ASSERT_TRUE(spy_.ok());
    }
    void TearDown() override {
        spy_.fail("", 0);
        op_.reset();
        session_.reset();
        setenv("KVOPS", VLM_SPY_KVOPS, 1);
    }

    // The transition on the storyboard, as long as the effect.
    void Place(uint32_t length) {
        std::string error;
        ASSERT_TRUE(session_->setTransition(0, *op_, int((length + 1) / 2), &error)) << error;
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

    void SetDirection(int direction) { op_->gadget(2)->choice.value = direction; }

    std::unique_ptr<vlmhost::Session> session_;
    std::unique_ptr<vlmhost::Operator> op_;
    Spy spy_;
};

} // namespace optest

#endif
