// Shared fixture of the VLMTiles2 and VLMTiles3 tests: a host session with a
// red and a blue clip on the storyboard, the effect loaded from the spy's
// operator directory, the spy's record of renderer calls, and the share of
// plainly red or blue pixels of a picture.
#ifndef VLM_TESTS_TILES23_TILETEST_H
#define VLM_TESTS_TILES23_TILETEST_H

#include "../ops/optest.h"

#include <vlmhost/guiscript.h>
#include <vlmhost/hostgfx.h>

namespace tiletest {

// The last arguments of `name` per sub-model (args[2]) among the calls.
inline std::map<int, SpyCall> PerTile(const std::vector<SpyCall> &calls) {
    std::map<int, SpyCall> out;
    for (const SpyCall &c : calls)
        out[int(c.args[2])] = c;
    return out;
}

class TileTest : public ::testing::Test {
  protected:
    void Load(const char *effect) {
        setenv("KVOPS", VLM_SPY_KVOPS, 1);
        vlmhostLogSetEcho(0);
        vlmhostLogClear();
        guiScriptReset();
        session_ = std::make_unique<vlmhost::Session>();
        ASSERT_TRUE(session_->setFormat("pal"));
        session_->setOperatorDir(VLM_SPY_KVOPS);
        std::string error;
        op_ = session_->loadOperator(effect, &error);
        ASSERT_TRUE(op_) << error;
        const int red = session_->addClip("pattern:color=FF0000,frames=100", &error);
        const int blue = session_->addClip("pattern:color=0000FF,frames=100", &error);
        ASSERT_GE(red, 0) << error;
        ASSERT_GE(blue, 0) << error;
        ASSERT_EQ(session_->appendEntry(session_->addScene(red, 0, 100, &error)), 0) << error;
        ASSERT_EQ(session_->appendEntry(session_->addScene(blue, 0, 100, &error)), 1) << error;
        ASSERT_TRUE(spy_.ok());
    }
    void TearDown() override {
        spy_.fail("", 0);
        op_.reset();
        session_.reset();
    }

    // The transition on the storyboard, as long as the effect.
    void Place(uint32_t length) {
        std::string error;
        ASSERT_TRUE(session_->setTransition(0, *op_, int((length + 1) / 2), &error)) << error;
    }
    // The panel's gadgets: columns, rows, and the direction choice.
    void SetGrid(int32_t columns, int32_t rows, int32_t choice) {
        op_->gadget(0)->number.value = columns;
        op_->gadget(1)->number.value = rows;
        op_->gadget(2)->choice.value = choice;
    }
    // Setup with the spy's record started afresh.
    int32_t Setup(uint32_t length) {
        Place(length);
        spy_.clear();
        return session_->setup(*op_, length);
    }
    // Renders position t with the spy's record started afresh.
    void RenderAt(uint32_t t) {
        int32_t result = 0;
        spy_.clear();
        vlmhost::ImagePtr field = session_->render(*op_, t, &result);
        EXPECT_TRUE(field) << "render of position " << t << " gave " << result;
    }
    // Opens the settings dialog and closes it at once.
    int32_t OpenAndCloseDialog(uint32_t length) {
        EXPECT_EQ(guiScriptLoadEventsText(R"([{"gadget": "0xE011", "value": 0}])"), 0)
            << guiScriptLastError();
        return session_->gadget(*op_, 3, length);
    }

    std::unique_ptr<vlmhost::Session> session_;
    std::unique_ptr<vlmhost::Operator> op_;
    optest::Spy spy_;
};

using vlmtest::Share;

} // namespace tiletest

#endif
