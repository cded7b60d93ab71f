#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/InProcessInstanceLock.h"

namespace duruz::platform {
namespace {

TEST(InProcessInstanceLock, HeldForEveryProcessOfTheWorldUntilReleased) {
    InProcessInstanceLock first;
    InProcessInstanceLock second(first.World());
    InProcessInstanceLock elsewhere;
    EXPECT_FALSE(second.Exists("VODUROZIZO"));

    auto held = first.Create("VODUROZIZO");
    ASSERT_TRUE(held);
    EXPECT_TRUE(second.Exists("VODUROZIZO"));
    EXPECT_TRUE(first.Exists("VODUROZIZO"));
    EXPECT_FALSE(second.Create("VODUROZIZO"));
    EXPECT_FALSE(second.Exists("vodurozizo")) << "names are case-sensitive";
    EXPECT_FALSE(elsewhere.Exists("VODUROZIZO")) << "another world";

    held.reset();
    EXPECT_FALSE(second.Exists("VODUROZIZO"));
    EXPECT_TRUE(second.Create("VODUROZIZO"));
}

TEST(InProcessInstanceLock, RefusesTheNamesTheFileLocksRefuse) {
    InProcessInstanceLock locks;
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", std::string(201, 'x')}) {
        EXPECT_THROW((void)locks.Exists(name), std::invalid_argument) << name;
        EXPECT_THROW((void)locks.Create(name), std::invalid_argument) << name;
    }
}

}  // namespace
}  // namespace duruz::platform
