// Shared fixture of the operator tests: a host session with two coloured
// clips on the storyboard, VLMTiles1 loaded from the spy's operator
// directory, and access to the spy's record of renderer calls.
#ifndef VLM_TESTS_OPS_OPTEST_H
#define VLM_TESTS_OPS_OPTEST_H

#include "../common/effecttest.h"

#include <map>
#include <string>
#include <vector>

namespace optest {

using vlmtest::ErrorsFrom;
using vlmtest::Spy;

class OperatorTest : public vlmtest::EffectSessionTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenSession("VLMTiles1"));
        ASSERT_NO_FATAL_FAILURE(AppendScenes(
            {"pattern:color=FF0000,frames=100", "pattern:color=0000FF,frames=100"}, 100));
        ASSERT_TRUE(spy_.ok());
    }

    // The transition on the storyboard, as long as the effect.
    void Place(uint32_t length) {
        std::string error;
        ASSERT_TRUE(session_->setTransition(0, *op_, int((length + 1) / 2), &error)) << error;
    }

    void SetDirection(int direction) { op_->gadget(2)->choice.value = direction; }
};

} // namespace optest

#endif
