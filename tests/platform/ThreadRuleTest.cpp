#include "platform/ThreadRule.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace duruz::platform {
namespace {

void OnOtherThread(const std::function<void()>& work) {
    std::thread other(work);
    other.join();
}

// The creating thread passes; another thread ends the process with the rule's name, until a
// Rebind makes that other thread the loop's.
TEST(ThreadRuleTest, LoopThreadRuleLetsOnlyTheLoopsThreadPass) {
    LoopThreadRule rule;
    rule.Require("on the creating thread");
    if (!kCheckThreadRules) {
        GTEST_SKIP() << "this build does not check thread rules";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(OnOtherThread([&] { rule.Require("off the loop"); }), "thread rule broken: off the loop");
    EXPECT_DEATH(
        {
            OnOtherThread([&] {
                rule.Rebind();
                rule.Require("on the new loop's thread");
            });
            rule.Require("the old loop's thread");
        },
        "thread rule broken: the old loop's thread");
}

}  // namespace
}  // namespace duruz::platform
