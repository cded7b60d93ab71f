#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/SendsPassedBack.h"
#include "platform/sim/InProcessWindowBus.h"
#include "platform/sim/ManualClock.h"

namespace duruz::platform {
namespace {

// One simulated process: its loop on virtual time, its bus in the shared world, what its
// windows received.
struct SimProcess {
    explicit SimProcess(const std::shared_ptr<InProcessWindowWorld>& world)
        : loop(CreateMessageLoop(std::make_shared<ManualClock>())), bus(*loop, world) {}

    WindowHandlers Recorder() {
        WindowHandlers handlers;
        handlers.OnMessage = [this](const WindowMessage& m) -> std::int64_t {
            received.push_back(m.Msg);
            handlerThreads.push_back(std::this_thread::get_id());
            return static_cast<std::int64_t>(m.WParam) * 2;
        };
        handlers.OnRequest = [this](WindowRequest request, int command) { requests.emplace_back(request, command); };
        return handlers;
    }

    std::unique_ptr<MessageLoop> loop;
    InProcessWindowBus bus;
    std::vector<std::uint32_t> received;
    std::vector<std::thread::id> handlerThreads;
    std::vector<std::pair<WindowRequest, int>> requests;
};

// A simulated process whose loop runs on a thread of its own until the object goes; setUp runs on
// that thread first and gives the windows the process owns meanwhile.
class ProcessOnItsThread {
public:
    using SetUp = std::function<std::unique_ptr<WindowBus::Registration>(SimProcess&)>;

    ProcessOnItsThread(std::shared_ptr<InProcessWindowWorld> world, SetUp setUp)
        : thread_([this, world = std::move(world), setUp = std::move(setUp)] {
              SimProcess process(world);
              const auto registration = setUp(process);
              {
                  const std::lock_guard lock(mutex_);
                  loop_ = process.loop.get();
              }
              started_.notify_all();
              process.loop->Run();
          }) {
        std::unique_lock lock(mutex_);
        started_.wait(lock, [this] { return loop_ != nullptr; });
    }
    ~ProcessOnItsThread() {
        loop_->Quit();
        thread_.join();
    }
    ProcessOnItsThread(const ProcessOnItsThread&) = delete;
    ProcessOnItsThread& operator=(const ProcessOnItsThread&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable started_;
    MessageLoop* loop_ = nullptr;
    std::thread thread_;
};

// Ends the test program when the scope is not left in time: threads that wait for each other
// would hang the test rather than fail it.
class DeadlockLimit {
public:
    DeadlockLimit()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              if (!left_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) {
                  std::fputs("the threads still wait for each other after 30 s\n", stderr);
                  std::_Exit(1);
              }
          }) {}
    ~DeadlockLimit() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        left_.notify_all();
        thread_.join();
    }
    DeadlockLimit(const DeadlockLimit&) = delete;
    DeadlockLimit& operator=(const DeadlockLimit&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable left_;
    bool done_ = false;
    std::thread thread_;
};

class InProcessWindowBusTest : public ::testing::Test {
protected:
    std::shared_ptr<InProcessWindowWorld> world_ = std::make_shared<InProcessWindowWorld>();
    SimProcess config_{world_};
    SimProcess monitor_{world_};
};

TEST_F(InProcessWindowBusTest, PostsWaitForTheOwnersLoopAndArriveInOrder) {
    const auto registration = config_.bus.RegisterWindow("TQVCFGMAIN", config_.Recorder());
    const auto window = monitor_.bus.FindWindow("tqvcfgmain");
    ASSERT_TRUE(window);
    for (std::uint32_t msg : {7042u, 7043u, 7044u}) {
        ASSERT_TRUE(monitor_.bus.PostMessage(*window, {msg, 0, 0}));
    }
    monitor_.loop->ProcessMessages();
    EXPECT_TRUE(config_.received.empty()) << "the sender's loop does not deliver";
    config_.loop->ProcessMessages();
    EXPECT_EQ(config_.received, (std::vector<std::uint32_t>{7042, 7043, 7044}));
}

TEST_F(InProcessWindowBusTest, ASendIsAnsweredOnTheOwnersThread) {
    const auto registration = config_.bus.RegisterWindow("TQVCFGMAIN", config_.Recorder());
    const auto window = monitor_.bus.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    EXPECT_EQ(monitor_.bus.SendMessage(*window, {7040, 21, 0}), 42) << "same thread: a direct call";

    std::atomic<bool> done{false};
    std::optional<std::int64_t> result;
    std::thread sender([&] {
        result = monitor_.bus.SendMessage(*window, {7040, 4, 0});
        done = true;
    });
    for (int i = 0; i < 100000 && !done; ++i) {
        config_.loop->RunFor(Milliseconds(1));
        std::this_thread::yield();
    }
    sender.join();
    EXPECT_EQ(result, 8);
    ASSERT_EQ(config_.handlerThreads.size(), 2u);
    EXPECT_EQ(config_.handlerThreads[1], std::this_thread::get_id()) << "run by the owner's loop";
}

TEST_F(InProcessWindowBusTest, SendsPassedBackBetweenThreadsAreServedWhileEachWaitsAndPostsWaitForTheLoop) {
    bool waiting = false;
    std::vector<test::MessageTuple> duringSend;
    std::vector<test::MessageTuple> afterSend;
    std::optional<WindowHandle> config;
    WindowHandlers handlers;
    handlers.OnMessage = [&](const WindowMessage& m) -> std::int64_t {
        (waiting ? duringSend : afterSend).emplace_back(m.Msg, m.WParam, m.LParam);
        return m.Msg == test::kPassBack ? test::PassBack(monitor_.bus, *config, m, test::kMonitorDigit) : 0;
    };
    const auto registration = monitor_.bus.RegisterWindow("VODUROZIZO", handlers);
    const ProcessOnItsThread configProcess(world_, [](SimProcess& process) {
        WindowHandlers passBack;
        passBack.OnMessage = [&bus = process.bus](const WindowMessage& m) -> std::int64_t {
            const auto monitor = bus.FindWindow("VODUROZIZO");
            return monitor ? test::ConfigPassesBack(bus, *monitor, m) : -1;
        };
        return process.bus.RegisterWindow("TQVCFGMAIN", passBack);
    });
    config = monitor_.bus.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(config);

    const DeadlockLimit limit;
    for (const auto& c : test::kPassingBackCases) {
        SCOPED_TRACE(c.passes);
        duringSend.clear();
        afterSend.clear();
        waiting = true;
        const auto answer = monitor_.bus.SendMessage(*config, {test::kPassBack, c.passes, 0});
        waiting = false;
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(duringSend, c.servedDuringSend) << "no post is delivered while the send waits";
        monitor_.loop->ProcessMessages();
        EXPECT_EQ(afterSend, c.postedMeanwhile);
    }
}

TEST_F(InProcessWindowBusTest, OneLiveOwnerPerClassWithoutRegardToCase) {
    auto first = config_.bus.RegisterWindow("TQVCFGMAIN", config_.Recorder());
    EXPECT_THROW((void)monitor_.bus.RegisterWindow("TqvCfgMain", monitor_.Recorder()), std::runtime_error);
    EXPECT_THROW((void)config_.bus.RegisterWindow("tqvcfgmain", config_.Recorder()), std::runtime_error);
    first.reset();
    EXPECT_EQ(monitor_.bus.FindWindow("TQVCFGMAIN"), std::nullopt);
    EXPECT_NO_THROW((void)monitor_.bus.RegisterWindow("tqvcfgmain", monitor_.Recorder()));
}

TEST_F(InProcessWindowBusTest, AnExitedProcessLeavesNoWindowAndLosesWhatWasQueued) {
    const auto stale = config_.bus.RegisterWindow("TQVCFGMAIN", config_.Recorder());
    const auto window = monitor_.bus.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    ASSERT_TRUE(monitor_.bus.PostMessage(*window, {7036, 0, 0}));
    config_.bus.Exit();
    config_.loop->ProcessMessages();
    EXPECT_TRUE(config_.received.empty());
    EXPECT_EQ(monitor_.bus.FindWindow("TQVCFGMAIN"), std::nullopt);
    EXPECT_FALSE(monitor_.bus.PostMessage(*window, {7036, 0, 0}));
    EXPECT_EQ(monitor_.bus.SendMessage(*window, {7040, 1, 0}), std::nullopt);

    SimProcess restarted(world_);
    const auto registration = restarted.bus.RegisterWindow("TQVCFGMAIN", restarted.Recorder());
    EXPECT_TRUE(monitor_.bus.FindWindow("TQVCFGMAIN")) << "the class is taken over";
}

TEST_F(InProcessWindowBusTest, ADeadWindowsRegistrationDoesNotUnregisterItsSuccessor) {
    auto stale = config_.bus.RegisterWindow("TQVCFGMAIN", config_.Recorder());
    config_.bus.Exit();
    SimProcess restarted(world_);
    const auto registration = restarted.bus.RegisterWindow("TQVCFGMAIN", restarted.Recorder());
    stale.reset();
    EXPECT_EQ(monitor_.bus.FindWindow("TQVCFGMAIN"), registration->Handle());
}

TEST_F(InProcessWindowBusTest, ShowAndForegroundReachTheOwnerThroughItsLoop) {
    const auto registration = config_.bus.RegisterWindow("TQVCFGMAIN", config_.Recorder());
    const auto window = monitor_.bus.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    ASSERT_TRUE(monitor_.bus.ShowWindow(*window, SW_SHOW));
    ASSERT_TRUE(monitor_.bus.SetForegroundWindow(*window));
    EXPECT_TRUE(config_.requests.empty());
    config_.loop->ProcessMessages();
    EXPECT_EQ(config_.requests, (std::vector<std::pair<WindowRequest, int>>{{WindowRequest::Show, SW_SHOW},
                                                                            {WindowRequest::SetForeground, 0}}));
}

TEST_F(InProcessWindowBusTest, NothingReachesAMissingWindowOrABadName) {
    EXPECT_EQ(monitor_.bus.FindWindow("TQVCFGMAIN"), std::nullopt);
    EXPECT_FALSE(monitor_.bus.PostMessage({"TQVCFGMAIN"}, {7036, 0, 0}));
    EXPECT_EQ(monitor_.bus.SendMessage({"TQVCFGMAIN"}, {7040, 0, 0}), std::nullopt);
    EXPECT_FALSE(monitor_.bus.ShowWindow({"TQVCFGMAIN"}, SW_SHOW));
    EXPECT_FALSE(monitor_.bus.SetForegroundWindow({"TQVCFGMAIN"}));
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3)}) {
        EXPECT_THROW((void)monitor_.bus.RegisterWindow(name, monitor_.Recorder()), std::invalid_argument) << name;
    }
}

}  // namespace
}  // namespace duruz::platform
