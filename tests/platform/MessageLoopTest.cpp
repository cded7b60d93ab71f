#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/ThreadRule.h"
#include "platform/linux/PollMessageLoop.h"
#include "platform/sim/ManualClock.h"
#include "support/Wait.h"

namespace duruz::platform {
namespace {

using namespace std::chrono_literals;
using duruz::test::WaitUntil;

int Ms(Milliseconds time) {
    return static_cast<int>(time.count());
}

// A pipe whose read end the loop can watch.
class Pipe {
public:
    Pipe() {
        int fds[2] = {-1, -1};
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        readFd_ = fds[0];
        writeFd_ = fds[1];
    }
    ~Pipe() {
        CloseWriteEnd();
        close(readFd_);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    [[nodiscard]] int ReadFd() const { return readFd_; }
    void Send(const std::string& text) const {
        ASSERT_EQ(write(writeFd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::string Receive() const {
        char buffer[64];
        const auto count = read(readFd_, buffer, sizeof buffer);
        return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
    }
    void CloseWriteEnd() {
        if (writeFd_ >= 0) {
            close(writeFd_);
            writeFd_ = -1;
        }
    }

private:
    int readFd_ = -1;
    int writeFd_ = -1;
};

// Ends a Run that is still going after a generous limit, so that a missed wake-up fails the
// test instead of hanging it.
class QuitIfStuck {
public:
    explicit QuitIfStuck(MessageLoop& loop)
        : thread_([this, &loop] {
              if (!WaitUntil([&] { return done_.load(); })) {
                  stuck_ = true;
                  loop.Quit();
              }
          }) {}
    ~QuitIfStuck() {
        done_ = true;
        thread_.join();
    }
    QuitIfStuck(const QuitIfStuck&) = delete;
    QuitIfStuck& operator=(const QuitIfStuck&) = delete;

    [[nodiscard]] bool Stuck() const { return stuck_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> stuck_{false};
    std::thread thread_;
};

// A loop on virtual time that keeps the errors it reports.
class ManualLoopTest : public ::testing::Test {
protected:
    PollMessageLoop& Poll() { return dynamic_cast<PollMessageLoop&>(*loop_); }
    [[nodiscard]] int Now() const { return Ms(clock_->Now()); }
    bool WaitForQueued(std::size_t count) {
        return WaitUntil([&] { return Poll().QueuedEntries() == count; });
    }

    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::vector<std::string> errors_;
    std::unique_ptr<MessageLoop> loop_ =
        CreateMessageLoop(clock_, [this](std::string_view line) { errors_.emplace_back(line); });
};

// ---- tasks

TEST_F(ManualLoopTest, TasksRunInPostedOrderAndTasksTheyPostFollow) {
    std::vector<std::string> log;
    loop_->Post([&] {
        log.emplace_back("a");
        loop_->Post([&] { log.emplace_back("c"); });
    });
    loop_->Post([&] { log.emplace_back("b"); });
    loop_->ProcessMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

// A message that a timer or a watched handle posts is in the queue before ProcessMessages ends,
// so the same call runs it, as for a task posted by a task.
TEST_F(ManualLoopTest, TasksPostedByTimersAndWatchesRunInTheSameProcessMessages) {
    std::vector<std::string> log;
    auto timer = loop_->CreateTimer(100ms, [&] {
        log.emplace_back("timer");
        loop_->Post([&] { log.emplace_back("after timer"); });
    });
    timer->SetEnabled(true);
    Pipe pipe;
    auto watch = loop_->WatchReadable(pipe.ReadFd(), [&] {
        log.emplace_back("watch " + pipe.Receive());
        loop_->Post([&] { log.emplace_back("after watch"); });
    });

    clock_->Advance(100ms);
    loop_->ProcessMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"timer", "after timer"}));

    loop_->ProcessMessages();
    log.clear();
    pipe.Send("x");
    loop_->ProcessMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"watch x", "after watch"}));
}

TEST_F(ManualLoopTest, NestedProcessMessagesRunsTheRestOnce) {
    std::vector<std::string> log;
    loop_->Post([&] {
        log.emplace_back("a<");
        loop_->ProcessMessages();
        log.emplace_back("a>");
    });
    loop_->Post([&] { log.emplace_back("b"); });
    loop_->Post([&] { log.emplace_back("c"); });
    loop_->ProcessMessages();
    loop_->ProcessMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"a<", "b", "c", "a>"}));
}

// ---- timers

struct RestartCase {
    const char* name;
    std::function<void(Timer&)> at60ms;
    std::vector<int> fireTimes;
};

TEST(TimerRestartTest, ChangeAt60msToAn100msTimer) {
    const std::vector<RestartCase> cases{
        {"no change", [](Timer&) {}, {100, 200, 300}},
        {"enable while enabled", [](Timer& t) { t.SetEnabled(true); }, {100, 200, 300}},
        {"disable, enable",
         [](Timer& t) {
             t.SetEnabled(false);
             t.SetEnabled(true);
         },
         {160, 260}},
        {"same interval", [](Timer& t) { t.SetInterval(100ms); }, {100, 200, 300}},
        {"new interval", [](Timer& t) { t.SetInterval(150ms); }, {210}},
        {"disable", [](Timer& t) { t.SetEnabled(false); }, {}},
        {"disable, new interval, enable",
         [](Timer& t) {
             t.SetEnabled(false);
             t.SetInterval(50ms);
             t.SetEnabled(true);
         },
         {110, 160, 210, 260, 310}},
        {"interval 0", [](Timer& t) { t.SetInterval(0ms); }, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto clock = std::make_shared<ManualClock>();
        const auto loop = CreateMessageLoop(clock);
        std::vector<int> fired;
        const auto timer = loop->CreateTimer(100ms, [&] { fired.push_back(Ms(clock->Now())); });
        timer->SetEnabled(true);
        loop->RunFor(60ms);
        testCase.at60ms(*timer);
        loop->RunFor(290ms);
        EXPECT_EQ(fired, testCase.fireTimes);
    }
}

TEST_F(ManualLoopTest, TimerStartsDisabled) {
    int fired = 0;
    const auto timer = loop_->CreateTimer(100ms, [&] { ++fired; });
    loop_->RunFor(1000ms);
    EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(fired, 0);
}

// The arrival debounce: every arrival disables and enables a one-shot timer.
TEST_F(ManualLoopTest, OneShotTimerRestartedByEachArrivalFiresOnceAfterTheLast) {
    std::vector<int> fired;
    std::unique_ptr<Timer> timer;
    timer = loop_->CreateTimer(1500ms, [&] {
        timer->SetEnabled(false);
        fired.push_back(Now());
    });
    const auto arrival = [&] {
        timer->SetEnabled(false);
        timer->SetEnabled(true);
    };
    arrival();
    loop_->RunFor(1000ms);
    arrival();
    loop_->RunFor(10000ms);
    EXPECT_EQ(fired, std::vector<int>{2500});
}

TEST_F(ManualLoopTest, RunForReachesATimerDueAtItsEndButNotBeyond) {
    int fired = 0;
    const auto timer = loop_->CreateTimer(1500ms, [&] { ++fired; });
    timer->SetEnabled(true);
    loop_->RunFor(1499ms);
    EXPECT_EQ(fired, 0);
    loop_->RunFor(1ms);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(Now(), 1500);
}

TEST_F(ManualLoopTest, TimersFireInDueOrder) {
    std::vector<std::string> log;
    const auto make = [&](const char* name, Milliseconds interval) {
        auto timer = loop_->CreateTimer(
            interval, [&log, this, name] { log.push_back(std::string(name) + "@" + std::to_string(Now())); });
        timer->SetEnabled(true);
        return timer;
    };
    const auto a = make("a", 300ms);
    const auto b = make("b", 100ms);
    const auto c = make("c", 200ms);
    loop_->RunFor(300ms);
    // Equal due times go in the order the timers were (re)started.
    EXPECT_EQ(log, (std::vector<std::string>{"b@100", "c@200", "b@200", "a@300", "b@300"}));
}

TEST_F(ManualLoopTest, LateHandlerDoesNotPileUpFirings) {
    std::vector<int> fired;
    const auto timer = loop_->CreateTimer(100ms, [&] {
        fired.push_back(Now());
        if (fired.size() == 1) {
            clock_->Sleep(250ms);  // misses the due times 200 and 300
        }
    });
    timer->SetEnabled(true);
    loop_->RunFor(500ms);
    EXPECT_EQ(fired, (std::vector<int>{100, 350, 450}));
}

// A handler that waits the way ProcessMessageAndSleep50ms does lets the timer fire inside it,
// but only when the clock has reached its next due time.
TEST_F(ManualLoopTest, TimerInsideItsOwnSleepingHandlerFiresOnlyWhenDue) {
    std::vector<int> fired;
    int depth = 0;
    int deepest = 0;
    const auto timer = loop_->CreateTimer(100ms, [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        fired.push_back(Now());
        if (fired.size() == 1) {
            for (int i = 0; i < 5; ++i) {
                clock_->Sleep(50ms);
                loop_->ProcessMessages();
            }
        }
        --depth;
    });
    timer->SetEnabled(true);
    loop_->RunFor(100ms);
    EXPECT_EQ(fired, (std::vector<int>{100, 200, 300}));
    EXPECT_EQ(deepest, 2);
    EXPECT_EQ(Now(), 350);
}

TEST_F(ManualLoopTest, TimerDestroyedInItsOwnHandlerNeverFiresAgain) {
    int fired = 0;
    std::unique_ptr<Timer> timer;
    timer = loop_->CreateTimer(100ms, [&] {
        ++fired;
        timer.reset();
        ++fired;  // the handler still runs to its end
    });
    timer->SetEnabled(true);
    loop_->RunFor(1000ms);
    EXPECT_EQ(fired, 2);
}

TEST_F(ManualLoopTest, TimerDestroyedInsideANestedProcessMessages) {
    std::vector<std::string> log;
    std::unique_ptr<Timer> second;
    const auto first = loop_->CreateTimer(100ms, [&] {
        log.emplace_back("first");
        loop_->Post([&] { second.reset(); });
        loop_->ProcessMessages();
    });
    second = loop_->CreateTimer(100ms, [&] { log.emplace_back("second"); });
    first->SetEnabled(true);
    second->SetEnabled(true);
    loop_->RunFor(100ms);  // both due at once; the first one's handler destroys the second
    loop_->RunFor(100ms);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "first"}));
    EXPECT_EQ(second, nullptr);
}

TEST_F(ManualLoopTest, TimerThatDestroysItselfInANestedTask) {
    int fired = 0;
    std::unique_ptr<Timer> timer;
    timer = loop_->CreateTimer(100ms, [&] {
        ++fired;
        loop_->Post([&] { timer.reset(); });
        loop_->ProcessMessages();
        clock_->Sleep(150ms);
        loop_->ProcessMessages();
    });
    timer->SetEnabled(true);
    loop_->RunFor(1000ms);
    EXPECT_EQ(fired, 1);
}

TEST_F(ManualLoopTest, RunForStopsAtQuit) {
    const auto timer = loop_->CreateTimer(100ms, [&] { loop_->Quit(); });
    timer->SetEnabled(true);
    loop_->RunFor(1000ms);
    EXPECT_TRUE(loop_->QuitRequested());
    EXPECT_EQ(Now(), 100);
}

TEST(RealClockLoopTest, RunForFiresTimersAndLastsItsTime) {
    const std::shared_ptr<Clock> clock = CreateSystemClock();
    const auto loop = CreateMessageLoop(clock);
    int fired = 0;
    const auto timer = loop->CreateTimer(5ms, [&] { ++fired; });
    timer->SetEnabled(true);
    const auto start = clock->Now();
    loop->RunFor(30ms);
    EXPECT_GE(clock->Now() - start, 30ms);
    EXPECT_GE(fired, 1);
}

// ---- errors

TEST_F(ManualLoopTest, ExceptionsFromEveryKindOfHandlerAreReportedAndTheLoopGoesOn) {
    Pipe pipe;
    int watchCalls = 0;
    const auto watch = loop_->WatchReadable(pipe.ReadFd(), [&] {
        ++watchCalls;
        pipe.Receive();
        throw std::runtime_error("watch failed");
    });
    int timerCalls = 0;
    const auto timer = loop_->CreateTimer(100ms, [&] {
        ++timerCalls;
        throw std::runtime_error("timer failed");
    });
    timer->SetEnabled(true);
    loop_->Post([] { throw std::runtime_error("task failed"); });
    loop_->Post([] { throw 42; });
    bool laterTaskRan = false;
    loop_->Post([&] { laterTaskRan = true; });

    pipe.Send("x");
    loop_->RunFor(100ms);
    pipe.Send("y");
    loop_->RunFor(100ms);

    EXPECT_TRUE(laterTaskRan);
    EXPECT_EQ(watchCalls, 2);
    EXPECT_EQ(timerCalls, 2);
    const auto count = [&](const std::string& text) {
        return std::count_if(errors_.begin(), errors_.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("task failed"), 1);
    EXPECT_EQ(count("watch failed"), 2);
    EXPECT_EQ(count("timer failed"), 2);
    EXPECT_EQ(errors_.size(), 6U);  // the int too
}

TEST_F(ManualLoopTest, ThrowingSynchronizedCallStillReleasesTheCaller) {
    ManualResetEvent stop;
    std::optional<bool> result;
    std::thread reader([&] { result = loop_->Synchronize([] { throw std::runtime_error("call failed"); }, stop); });
    ASSERT_TRUE(WaitForQueued(1));
    loop_->ProcessMessages();
    reader.join();
    EXPECT_EQ(result, true);
    ASSERT_EQ(errors_.size(), 1U);
    EXPECT_NE(errors_[0].find("call failed"), std::string::npos);
}

TEST(MessageLoopErrorsTest, RunGoesOnAfterAThrowingTask) {
    const auto loop = CreateMessageLoop(std::make_shared<ManualClock>(), [](std::string_view) {});
    loop->Post([] { throw std::logic_error("first task failed"); });
    loop->Post([&] { loop->Quit(); });
    QuitIfStuck guard(*loop);
    loop->Run();
    EXPECT_FALSE(guard.Stuck());
}

// ---- synchronize

TEST_F(ManualLoopTest, SynchronizeRunsOnTheLoopThreadWhileTheCallerWaits) {
    ManualResetEvent stop;
    std::atomic<bool> returned{false};
    bool returnedBeforeCall = true;
    std::thread::id ranOn;
    std::optional<bool> result;
    std::thread reader([&] {
        result = loop_->Synchronize(
            [&] {
                ranOn = std::this_thread::get_id();
                returnedBeforeCall = returned;
            },
            stop);
        returned = true;
    });
    ASSERT_TRUE(WaitForQueued(1));
    EXPECT_FALSE(returned);
    loop_->ProcessMessages();
    reader.join();
    EXPECT_EQ(result, true);
    EXPECT_FALSE(returnedBeforeCall);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(ManualLoopTest, SynchronizeOnTheLoopThreadRunsAtOnce) {
    ManualResetEvent stop;
    bool ran = false;
    EXPECT_TRUE(loop_->Synchronize([&] { ran = true; }, stop));
    EXPECT_TRUE(ran);
}

// HidStopRead on a manual clock: the stop event is set and reset at once, while the loop is
// busy in the handler that stops the readers.
TEST_F(ManualLoopTest, StopPulseWhileTheLoopIsBusyCancelsAQueuedCall) {
    ManualResetEvent stop;
    std::atomic<bool> callRan{false};
    std::atomic<bool> returned{false};
    std::thread reader;
    std::optional<bool> result;
    loop_->Post([&] {
        // The reader's call arrives while the loop is in here.
        reader = std::thread([&] {
            result = loop_->Synchronize([&] { callRan = true; }, stop);
            returned = true;
        });
        ASSERT_TRUE(WaitForQueued(1));
        stop.Set();
        stop.Reset();
        EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
        loop_->ProcessMessages();
    });
    loop_->ProcessMessages();
    loop_->ProcessMessages();
    stop.Set();  // lets the reader go should the pulse have been missed
    reader.join();
    EXPECT_EQ(result, false);
    EXPECT_FALSE(callRan);
    EXPECT_EQ(Poll().QueuedEntries(), 0U);
}

TEST_F(ManualLoopTest, StopAlreadySetRefusesTheCallAtOnce) {
    ManualResetEvent stop;
    stop.Set();
    bool ran = false;
    std::optional<bool> result;
    std::thread reader([&] { result = loop_->Synchronize([&] { ran = true; }, stop); });
    reader.join();
    loop_->ProcessMessages();
    EXPECT_EQ(result, false);
    EXPECT_FALSE(ran);
}

// One reader's delivery stops all readers: its own call has started and completes, the other
// reader's queued call is dropped.
TEST_F(ManualLoopTest, CallThatPulsesStopCompletesAndCancelsTheOthers) {
    ManualResetEvent stop;
    std::optional<bool> firstResult;
    std::optional<bool> secondResult;
    bool firstCompleted = false;
    bool secondRan = false;
    std::thread first([&] {
        firstResult = loop_->Synchronize(
            [&] {
                stop.Set();
                stop.Reset();
                firstCompleted = true;
            },
            stop);
    });
    ASSERT_TRUE(WaitForQueued(1));
    std::thread second([&] { secondResult = loop_->Synchronize([&] { secondRan = true; }, stop); });
    ASSERT_TRUE(WaitForQueued(2));
    loop_->ProcessMessages();
    first.join();
    second.join();
    EXPECT_EQ(firstResult, true);
    EXPECT_TRUE(firstCompleted);
    EXPECT_EQ(secondResult, false);
    EXPECT_FALSE(secondRan);
}

TEST_F(ManualLoopTest, DestroyedLoopLetsWaitingCallersGo) {
    ManualResetEvent stop;
    bool ran = false;
    std::optional<bool> result;
    std::thread reader([&] { result = loop_->Synchronize([&] { ran = true; }, stop); });
    ASSERT_TRUE(WaitForQueued(1));
    loop_.reset();
    reader.join();
    EXPECT_EQ(result, false);
    EXPECT_FALSE(ran);
}

TEST(SynchronizeStressTest, ManyCallersAndPostersAllGetThrough) {
    const auto loop = CreateMessageLoop(CreateSystemClock());
    constexpr int kThreads = 4;
    constexpr int kCallsEach = 200;
    ManualResetEvent stop;
    int counter = 0;  // touched on the loop thread only
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsEach; ++i) {
                if (t % 2 == 0) {
                    if (!loop->Synchronize([&] { ++counter; }, stop)) {
                        ++refused;
                    }
                } else {
                    loop->Post([&] { ++counter; });
                }
            }
        });
    }
    std::thread quitter([&] {
        for (auto& thread : threads) {
            thread.join();
        }
        loop->Post([&] { loop->Quit(); });
    });
    QuitIfStuck guard(*loop);
    loop->Run();
    quitter.join();
    EXPECT_FALSE(guard.Stuck());
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(counter, kThreads * kCallsEach);
}

// ---- handle watches

TEST_F(ManualLoopTest, WatchCallsBackWhenReadableAndOnHangUpUntilDestroyed) {
    Pipe pipe;
    int calls = 0;
    std::string received;
    auto watch = loop_->WatchReadable(pipe.ReadFd(), [&] {
        ++calls;
        received += pipe.Receive();
    });
    loop_->ProcessMessages();
    EXPECT_EQ(calls, 0);

    pipe.Send("hi");
    loop_->ProcessMessages();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(received, "hi");
    loop_->ProcessMessages();
    EXPECT_EQ(calls, 1);

    pipe.CloseWriteEnd();
    loop_->ProcessMessages();
    EXPECT_EQ(calls, 2);

    watch.reset();
    loop_->ProcessMessages();
    EXPECT_EQ(calls, 2);
}

TEST_F(ManualLoopTest, WatchDestroyedInItsOwnHandler) {
    Pipe pipe;
    int calls = 0;
    std::unique_ptr<MessageLoop::Watch> watch;
    watch = loop_->WatchReadable(pipe.ReadFd(), [&] {
        ++calls;
        watch.reset();
        ++calls;
    });
    pipe.Send("x");
    loop_->ProcessMessages();
    loop_->ProcessMessages();
    EXPECT_EQ(calls, 2);
}

// A handle closed while still watched would make every poll return at once: the loop reports it
// once, ends that watch, and keeps serving the other handles.
TEST_F(ManualLoopTest, AHandleClosedUnderItsWatchIsReportedOnceAndNoLongerPolled) {
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    int closedCalls = 0;
    const auto closedWatch = loop_->WatchReadable(fds[0], [&] { ++closedCalls; });
    Pipe other;
    int otherCalls = 0;
    const auto otherWatch = loop_->WatchReadable(other.ReadFd(), [&] {
        ++otherCalls;
        other.Receive();
    });

    ::close(fds[0]);
    ::close(fds[1]);
    other.Send("x");
    loop_->ProcessMessages();
    loop_->ProcessMessages();
    other.Send("y");
    loop_->ProcessMessages();

    EXPECT_EQ(closedCalls, 0);
    EXPECT_EQ(otherCalls, 2);
    ASSERT_EQ(errors_.size(), 1U);
    EXPECT_NE(errors_[0].find("closed before its watch was removed"), std::string::npos) << errors_[0];
}

// A timer's handler may hand the timer a new handler, also from inside itself: the running one
// finishes on what it captured, and the next firing runs the new one.
TEST_F(ManualLoopTest, AHandlerReplacedFromInsideItselfFinishesAndTheNewOneFiresNext) {
    std::vector<std::string> log;
    std::unique_ptr<Timer> timer;
    const std::string first = "first";
    timer = loop_->CreateTimer(100ms, [&log, &timer, this, name = first] {
        timer->SetOnTimer([&log, this] { log.push_back("second@" + std::to_string(Now())); });
        log.push_back(name + "@" + std::to_string(Now()));  // its captures are still there
    });
    timer->SetEnabled(true);
    loop_->RunFor(300ms);
    EXPECT_EQ(log, (std::vector<std::string>{"first@100", "second@200", "second@300"}));
    EXPECT_EQ(timer->Interval(), 100ms);
    EXPECT_TRUE(errors_.empty());
}

// Timers and watches may outlive the loop that made them (members destroyed in another order):
// using and destroying them afterwards is harmless and fires nothing.
TEST(LoopLifetimeTest, TimersAndWatchesOutlivingTheirLoopCanStillBeUsedAndDestroyed) {
    auto clock = std::make_shared<ManualClock>();
    auto loop = CreateMessageLoop(clock, [](std::string_view) {});
    int fired = 0;
    auto timer = loop->CreateTimer(10ms, [&] { ++fired; });
    timer->SetEnabled(true);
    Pipe pipe;
    auto watch = loop->WatchReadable(pipe.ReadFd(), [&] { ++fired; });

    loop.reset();

    clock->Advance(100ms);
    timer->SetInterval(20ms);
    timer->SetEnabled(false);
    timer->SetEnabled(true);
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 20ms);
    timer->SetOnTimer([&] { ++fired; });
    pipe.Send("x");
    timer.reset();
    watch.reset();
    EXPECT_EQ(fired, 0);
}

// A handler that processes messages before it reads must not be re-entered for the same data,
// and a handle a nested dispatch has served is not served again by the outer one.
TEST_F(ManualLoopTest, NestedDispatchNeverServesAHandleTwice) {
    Pipe first;
    Pipe second;
    int firstCalls = 0;
    int secondCalls = 0;
    const auto firstWatch = loop_->WatchReadable(first.ReadFd(), [&] {
        ++firstCalls;
        loop_->ProcessMessages();
        first.Receive();
    });
    const auto secondWatch = loop_->WatchReadable(second.ReadFd(), [&] {
        ++secondCalls;
        second.Receive();
    });
    first.Send("1");
    second.Send("2");
    loop_->ProcessMessages();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);
}

// A wait outside the loop serves only the urgent watches, each once per wait, never one whose
// handler is on the stack, and the loop still serves them as any other watch.
TEST_F(ManualLoopTest, UrgentHandlesAreTheUrgentWatchesServedAsTheLoopWould) {
    Pipe urgent;
    Pipe plain;
    int urgentCalls = 0;
    std::size_t handlesInsideHandler = 0;
    const auto urgentWatch = loop_->WatchReadableUrgently(urgent.ReadFd(), [&] {
        ++urgentCalls;
        handlesInsideHandler = loop_->UrgentHandles().size();
        urgent.Receive();
    });
    const auto plainWatch = loop_->WatchReadable(plain.ReadFd(), [&] { plain.Receive(); });

    auto handles = loop_->UrgentHandles();
    ASSERT_EQ(handles.size(), 1U);
    EXPECT_EQ(handles[0].Handle, urgent.ReadFd());
    urgent.Send("x");
    handles[0].Serve();
    handles[0].Serve();  // served once for what the wait saw
    EXPECT_EQ(urgentCalls, 1);
    EXPECT_EQ(handlesInsideHandler, 0U) << "its own handler is running";

    urgent.Send("y");
    loop_->ProcessMessages();
    EXPECT_EQ(urgentCalls, 2);
    EXPECT_TRUE(errors_.empty());
}

// ---- the loop-thread rule

// Builds that check thread rules stop at once when a timer or watch is used off the loop's thread.
TEST(LoopThreadRuleTest, TimersAndWatchesOffTheLoopThreadEndTheProcess) {
    if (!kCheckThreadRules) {
        GTEST_SKIP() << "this build does not check thread rules";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(MessageLoop&, Timer&)> offThread;
        const char* rule;
    };
    const Case cases[] = {
        {"create a timer", [](MessageLoop& loop, Timer&) { (void)loop.CreateTimer(10ms, [] {}); }, "CreateTimer"},
        {"enable a timer", [](MessageLoop&, Timer& timer) { timer.SetEnabled(true); }, "Timer::SetEnabled"},
        {"watch a handle", [](MessageLoop& loop, Timer&) { (void)loop.WatchReadable(0, [] {}); }, "WatchReadable"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_DEATH(
            {
                const auto loop = CreateMessageLoop(std::make_shared<ManualClock>());
                const auto timer = loop->CreateTimer(10ms, [] {});
                std::thread other([&] { testCase.offThread(*loop, *timer); });
                other.join();
            },
            std::string("thread rule broken: .*") + testCase.rule);
    }
}

// ---- Run, Quit and waking up

TEST(RunTest, QuitFromAnotherThreadEndsRun) {
    const auto loop = std::make_unique<PollMessageLoop>(CreateSystemClock(), nullptr);
    std::thread quitter([&] {
        WaitUntil([&] { return loop->BlockingWaits() >= 1; });
        loop->Quit();
    });
    QuitIfStuck guard(*loop);
    loop->Run();
    quitter.join();
    EXPECT_FALSE(guard.Stuck());
    EXPECT_TRUE(loop->QuitRequested());
}

TEST(RunTest, PostFromAnotherThreadWakesAnIdleRun) {
    const auto loop = std::make_unique<PollMessageLoop>(CreateSystemClock(), nullptr);
    std::thread poster([&] {
        WaitUntil([&] { return loop->BlockingWaits() >= 1; });
        loop->Post([&] { loop->Quit(); });
    });
    QuitIfStuck guard(*loop);
    loop->Run();
    poster.join();
    EXPECT_FALSE(guard.Stuck());
}

TEST(RunTest, ReadableHandleWakesAnIdleRun) {
    const auto loop = std::make_unique<PollMessageLoop>(CreateSystemClock(), nullptr);
    Pipe pipe;
    const auto watch = loop->WatchReadable(pipe.ReadFd(), [&] {
        pipe.Receive();
        loop->Quit();
    });
    std::thread writer([&] {
        WaitUntil([&] { return loop->BlockingWaits() >= 1; });
        pipe.Send("x");
    });
    QuitIfStuck guard(*loop);
    loop->Run();
    writer.join();
    EXPECT_FALSE(guard.Stuck());
}

TEST(RunTest, ManualClockMovedByAnotherThreadWakesRunForTheDueTimer) {
    const auto clock = std::make_shared<ManualClock>();
    const auto loop = std::make_unique<PollMessageLoop>(clock, nullptr);
    const auto timer = loop->CreateTimer(1000ms, [&] { loop->Quit(); });
    timer->SetEnabled(true);
    std::thread mover([&] {
        WaitUntil([&] { return loop->BlockingWaits() >= 1; });
        clock->Advance(1000ms);
    });
    QuitIfStuck guard(*loop);
    loop->Run();
    mover.join();
    EXPECT_FALSE(guard.Stuck());
}

struct IdleCase {
    const char* name;
    bool manualClock;
    bool inertTimers;              // a disabled timer and an enabled one of interval 0
    Milliseconds enabledInterval;  // zero: no enabled timer that can fire
    std::uint64_t minWaits;
    std::uint64_t maxWaits;
};

// An idle loop sleeps in the kernel until something happens: over 200 ms it waits once (a
// signal could add one more), unless a timer can fire.
TEST(RunTest, IdleRunDoesNotWakeUpByItself) {
    const IdleCase cases[] = {
        {"real clock, no timer", false, false, 0ms, 1, 2},
        {"real clock, only a disabled and a zero-interval timer", false, true, 0ms, 1, 2},
        {"manual clock, enabled timer", true, true, 10ms, 1, 2},
        {"real clock, enabled 10 ms timer (the counter does count)", false, true, 10ms, 5, UINT64_MAX},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::shared_ptr<Clock> clock;
        if (testCase.manualClock) {
            clock = std::make_shared<ManualClock>();
        } else {
            clock = CreateSystemClock();
        }
        const auto loop = std::make_unique<PollMessageLoop>(clock, nullptr);
        std::vector<std::unique_ptr<Timer>> timers;
        if (testCase.inertTimers) {
            timers.push_back(loop->CreateTimer(10ms, [] {}));
            timers.push_back(loop->CreateTimer(0ms, [] {}));
            timers.back()->SetEnabled(true);
        }
        if (testCase.enabledInterval > 0ms) {
            timers.push_back(loop->CreateTimer(testCase.enabledInterval, [] {}));
            timers.back()->SetEnabled(true);
        }
        std::thread quitter([&] {
            if (testCase.maxWaits == UINT64_MAX) {
                // The counting case waits for its wake-ups rather than a time, so a slow machine
                // cannot fail it.
                WaitUntil([&] { return loop->BlockingWaits() >= testCase.minWaits; });
            } else {
                std::this_thread::sleep_for(200ms);
            }
            loop->Quit();
        });
        loop->Run();
        quitter.join();
        EXPECT_GE(loop->BlockingWaits(), testCase.minWaits);
        EXPECT_LE(loop->BlockingWaits(), testCase.maxWaits);
    }
}

}  // namespace
}  // namespace duruz::platform
