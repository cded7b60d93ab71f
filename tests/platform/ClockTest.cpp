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

// Local time on the manual clock is its origin plus the time it shows, across months, a leap
// day and a year.
TEST(ManualClockTest, LocalTimeIsTheOriginPlusTheTimeShown) {
    struct Case {
        Milliseconds now;
        LocalDateTime local;
    };
    constexpr Milliseconds kDay = 24h;
    const Case cases[] = {
        {0ms, {2000, 1, 1, 0, 0, 0, 0}},
        {1h + 2min + 3s + 4ms, {2000, 1, 1, 1, 2, 3, 4}},
        {kDay - 1ms, {2000, 1, 1, 23, 59, 59, 999}},
        {31 * kDay, {2000, 2, 1, 0, 0, 0, 0}},
        {59 * kDay + 12h, {2000, 2, 29, 12, 0, 0, 0}},  // 2000 is a leap year
        {366 * kDay, {2001, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const ManualClock clock(c.now);
        const LocalDateTime local = clock.LocalNow();
        EXPECT_EQ(local, c.local) << c.now.count() << " ms: " << local.Year << '-' << local.Month << '-' << local.Day
                                  << ' ' << local.Hour << ':' << local.Minute << ':' << local.Second << '.'
                                  << local.Millisecond;
    }
}

TEST(SystemClockTest, LocalTimeIsAPlausibleDateAndTime) {
    const LocalDateTime local = CreateSystemClock()->LocalNow();
    EXPECT_GE(local.Year, 2024);
    EXPECT_TRUE(local.Month >= 1 && local.Month <= 12);
    EXPECT_TRUE(local.Day >= 1 && local.Day <= 31);
    EXPECT_TRUE(local.Hour >= 0 && local.Hour <= 23);
    EXPECT_TRUE(local.Minute >= 0 && local.Minute <= 59);
    EXPECT_TRUE(local.Second >= 0 && local.Second <= 59);
    EXPECT_TRUE(local.Millisecond >= 0 && local.Millisecond <= 999);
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
    ASSERT_TRUE(id.has_value());
    clock.Advance(10ms);
    clock.Sleep(5ms);
    clock.AdvanceTo(100ms);
    EXPECT_EQ(heard, 3);

    clock.AdvanceTo(50ms);  // no move, nothing to hear
    EXPECT_EQ(heard, 3);

    clock.RemoveAdvanceListener(*id);
    clock.Advance(10ms);
    EXPECT_EQ(heard, 3);
}

TEST(SystemClockTest, IsMonotonicAndSleepsAtLeastTheTime) {
    const auto clock = CreateSystemClock();
    EXPECT_FALSE(clock->IsManual());
    EXPECT_FALSE(clock->AddAdvanceListener([] {}).has_value());  // its time flows by itself
    const auto before = clock->Now();
    clock->Sleep(20ms);
    const auto after = clock->Now();
    EXPECT_GE(after - before, 20ms);
    clock->Sleep(0ms);
    EXPECT_GE(clock->Now(), after);
}

}  // namespace
}  // namespace duruz::platform
