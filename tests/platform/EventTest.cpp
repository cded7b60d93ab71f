#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/Event.h"
#include "support/Wait.h"

namespace duruz::platform {
namespace {

using namespace std::chrono_literals;
using duruz::test::WaitUntil;

TEST(ManualResetEventTest, SubscriberHearsAPulseAndAnEarlierSet) {
    ManualResetEvent event;
    int heard = 0;
    auto subscription = event.OnSet([&] { ++heard; });
    event.Set();
    event.Reset();
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(event.IsSet());

    event.Set();
    EXPECT_EQ(heard, 2);
    int lateHeard = 0;
    auto late = event.OnSet([&] { ++lateHeard; });
    EXPECT_EQ(lateHeard, 1);

    subscription.Reset();
    late.Reset();
    event.Reset();
    event.Set();
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(lateHeard, 1);
}

TEST(ManualResetEventTest, MovedSubscriptionStaysSubscribed) {
    ManualResetEvent event;
    int heard = 0;
    ManualResetEvent::Subscription kept;
    {
        auto subscription = event.OnSet([&] { ++heard; });
        kept = std::move(subscription);
    }
    event.Set();
    EXPECT_EQ(heard, 1);
}

// A subscriber frees what its callback uses right after resetting the subscription, so the
// reset must wait for a callback another thread is running at that moment.
TEST(ManualResetEventTest, ResetWaitsForACallbackInProgressOnAnotherThread) {
    ManualResetEvent event;
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    auto subscription = event.OnSet([&] {
        entered = true;
        while (!release) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(20ms);
        finished = true;
    });
    std::thread setter([&] { event.Set(); });
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    release = true;
    subscription.Reset();
    EXPECT_TRUE(finished);
    setter.join();
}

TEST(ManualResetEventTest, ThrowingSubscriberDoesNotHideTheSetFromOthers) {
    ManualResetEvent event;
    auto thrower = event.OnSet([] { throw std::runtime_error("subscriber failed"); });
    int heard = 0;
    auto listener = event.OnSet([&] { ++heard; });
    EXPECT_THROW(event.Set(), std::runtime_error);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(event.IsSet());
    // The bookkeeping of the failed notification is complete: resetting does not wait.
    thrower.Reset();
    listener.Reset();
}

TEST(ManualResetEventTest, WaitForSeesASetFromAnotherThread) {
    ManualResetEvent event;
    EXPECT_FALSE(event.WaitFor(1ms));
    std::thread setter([&] { event.Set(); });
    EXPECT_TRUE(event.WaitFor(10s));
    setter.join();
}

TEST(WaitForAnyTest, AnswersTheFirstSetEventInListOrder) {
    ManualResetEvent first;
    ManualResetEvent second;
    second.Set();
    EXPECT_EQ(WaitForAny({&first, &second}), 1u);
    first.Set();
    EXPECT_EQ(WaitForAny({&first, &second}), 0u);
    EXPECT_THROW(WaitForAny({}), std::invalid_argument);
    EXPECT_THROW(WaitForAny({&first, nullptr}), std::invalid_argument);
}

// The waiter is woken by another thread's Set, and by pulses that are over before it looks
// (the setter pulses until the waiter has returned: only the pulses after the wait began count).
TEST(WaitForAnyTest, WakesForASetOrAPulseFromAnotherThread) {
    for (const bool pulse : {false, true}) {
        SCOPED_TRACE(pulse ? "pulse" : "set");
        ManualResetEvent idle;
        ManualResetEvent woken;
        std::atomic<bool> done{false};
        std::thread setter([&] {
            do {
                woken.Set();
                if (pulse) {
                    woken.Reset();
                }
                std::this_thread::yield();
            } while (pulse && !done);
        });
        EXPECT_EQ(WaitForAny({&idle, &woken}), 1u);
        done = true;
        setter.join();
        EXPECT_FALSE(idle.IsSet());
    }
}

}  // namespace
}  // namespace duruz::platform
