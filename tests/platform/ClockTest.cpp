#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/sim/ManualClock.h"

namespace duruz::platform {
namespace {

using namespace std::chrono_literals;

TEST(ManualClockTest, MovesOnlyWhenToldAndNeverBackwards) {
    ManualClock clock(100ms);
    EXPECT_TRUE(clock.IsManual());
    EXPECT_EQ(clock.Now(), 100ms);

    clock.Sleep(50ms);
    EXPECT_EQ(clock.Now(), 150ms);
    clock.Sleep(-10ms);
    EXPECT_EQ(clock.Now(), 150ms);
    clock.Advance(0ms);
    EXPECT_EQ(clock.Now(), 150ms);
    clock.AdvanceTo(400ms);
    EXPECT_EQ(clock.Now(), 400ms);
    clock.AdvanceTo(200ms);
    EXPECT_EQ(clock.Now(), 400ms);
    EXPECT_THROW(clock.Advance(-1ms), std::invalid_argument);
    EXPECT_EQ(clock.Now(), 400ms);
}

TEST(ManualClockTest, ConcurrentAdvancesAllCount) {
    ManualClock clock;
    constexpr int kThreads = 4;
    constexpr int kSteps = 1000;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int step = 0; step < kSteps; ++step) {
                clock.Sleep(1ms);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(clock.Now(), Milliseconds(kThreads * kSteps));
}

TEST(ManualClockTest, ListenersHearEveryMoveUntilRemoved) {
    ManualClock clock;
    int heard = 0;
    const auto id = clock.AddAdvanceListener([&] { ++heard; });
    clock.Advance(10ms);
    clock.Sleep(5ms);
    clock.AdvanceTo(100ms);
    EXPECT_EQ(heard, 3);

    clock.AdvanceTo(50ms);  // no move, nothing to hear
    EXPECT_EQ(heard, 3);

    clock.RemoveAdvanceListener(id);
    clock.Advance(10ms);
    EXPECT_EQ(heard, 3);
}

TEST(SystemClockTest, IsMonotonicAndSleepsAtLeastTheTime) {
    const auto clock = CreateSystemClock();
    EXPECT_FALSE(clock->IsManual());
    const auto before = clock->Now();
    clock->Sleep(20ms);
    const auto after = clock->Now();
    EXPECT_GE(after - before, 20ms);
    clock->Sleep(0ms);
    EXPECT_GE(clock->Now(), after);
}

}  // namespace
}  // namespace duruz::platform
