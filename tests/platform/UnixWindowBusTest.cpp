#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/SendsPassedBack.h"
#include "platform/linux/UnixWindowBus.h"
#include "platform/linux/WindowBusFrame.h"
#include "platform/posix/UniqueFd.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kDieBeforeAnswering = 666;

using test::kConfigDigit;
using test::kMonitorDigit;
using test::kPassBack;
using test::MessageTuple;

MessageTuple Tie(const WindowMessage& m) {
    return {m.Msg, m.WParam, m.LParam};
}

std::vector<MessageTuple> Tie(const std::vector<WindowMessage>& messages) {
    std::vector<MessageTuple> tuples;
    for (const auto& m : messages) {
        tuples.push_back(Tie(m));
    }
    return tuples;
}

// Another process that owns the class: prints "ready", then every message as "MSG WPARAM
// LPARAM"; answers a send with WPARAM * 2, and dies on kDieBeforeAnswering instead.
test::ChildProcess OwnerProcess(const std::string& className, std::optional<fs::path> dir = std::nullopt) {
    return test::ChildProcess::Fork([className, dir] {
        const auto loop = CreateMessageLoop(CreateSystemClock());
        UnixWindowBus bus = dir ? UnixWindowBus(*loop, *dir) : UnixWindowBus(*loop);
        WindowHandlers handlers;
        handlers.OnMessage = [](const WindowMessage& m) -> std::int64_t {
            if (m.Msg == kDieBeforeAnswering) {
                std::raise(SIGKILL);
            }
            std::printf("%u %llu %lld\n", m.Msg, static_cast<unsigned long long>(m.WParam),
                        static_cast<long long>(m.LParam));
            std::fflush(stdout);
            return static_cast<std::int64_t>(m.WParam * 2);
        };
        const auto registration = bus.RegisterWindow(className, handlers);
        std::printf("ready\n");
        std::fflush(stdout);
        loop->Run();
        return 0;
    });
}

// Another process that owns TQVCFGMAIN and passes sends back to VODUROZIZO (SendsPassedBack.h);
// dies on kDieBeforeAnswering. It ends itself after a generous limit, so that two processes
// waiting for each other fail the test instead of hanging it.
test::ChildProcess PassingBackProcess() {
    return test::ChildProcess::Fork([] {
        ::alarm(30);
        const auto loop = CreateMessageLoop(CreateSystemClock());
        UnixWindowBus bus(*loop);
        WindowHandlers handlers;
        handlers.OnMessage = [&bus](const WindowMessage& m) -> std::int64_t {
            if (m.Msg == kDieBeforeAnswering) {
                std::raise(SIGKILL);
            }
            const auto monitor = bus.FindWindow("VODUROZIZO");
            return monitor ? test::ConfigPassesBack(bus, *monitor, m) : -1;
        };
        const auto registration = bus.RegisterWindow("TQVCFGMAIN", handlers);
        std::printf("ready\n");
        std::fflush(stdout);
        loop->Run();
        return 0;
    });
}

// A raw same-user peer that speaks whatever bytes a test gives it.
class RawPeer {
public:
    explicit RawPeer(const fs::path& socketPath) : fd_(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawPeer() { Close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    [[nodiscard]] bool Connected() const { return connected_; }
    bool Send(const std::vector<std::uint8_t>& bytes) const {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // True once the other side has closed this connection.
    [[nodiscard]] bool HungUp() const {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, 0) <= 0) {
            return false;
        }
        std::array<std::uint8_t, 64> buffer{};
        return ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT) <= 0;
    }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
    bool connected_ = false;
};

std::vector<std::uint8_t> FrameBytes(BusFrameKind kind, std::uint32_t msg) {
    const auto bytes = EncodeBusFrame({kind, 1, {msg, 0, 0}});
    return {bytes.begin(), bytes.end()};
}

class UnixWindowBusTest : public ::testing::Test {
protected:
    test::IsolatedUser user_;
    std::vector<std::string> loopErrors_;
    std::unique_ptr<MessageLoop> loop_ =
        CreateMessageLoop(CreateSystemClock(), [this](std::string_view line) { loopErrors_.emplace_back(line); });
    UnixWindowBus bus_{*loop_};
    std::vector<WindowMessage> received_;
    std::vector<std::pair<WindowRequest, int>> requests_;

    WindowHandlers Recorder(std::function<std::int64_t(const WindowMessage&)> answer = {}) {
        WindowHandlers handlers;
        handlers.OnMessage = [this, answer](const WindowMessage& m) -> std::int64_t {
            received_.push_back(m);
            return answer ? answer(m) : 0;
        };
        handlers.OnRequest = [this](WindowRequest request, int command) { requests_.emplace_back(request, command); };
        return handlers;
    }

    // Runs the loop until the condition holds; false after a generous limit.
    bool PumpUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            loop_->RunFor(2ms);
        }
        return true;
    }

    static fs::path Ctl() { return test::BinDir() / "duruzctl"; }
    [[nodiscard]] fs::path SocketOf(const std::string& className) const { return *bus_.SocketPath(className); }
};

TEST_F(UnixWindowBusTest, PostsOfAnotherProcessArriveInTheirOrder) {
    constexpr int kCount = 300;
    // Forked before the window exists, so the child holds none of our sockets.
    auto sender = test::ChildProcess::Fork([] {
        const auto loop = CreateMessageLoop(CreateSystemClock());
        UnixWindowBus bus(*loop);
        std::optional<WindowHandle> window;
        for (int i = 0; i < 10000 && !(window = bus.FindWindow("TQVCFGMAIN")); ++i) {
            ::usleep(1000);
        }
        if (!window) {
            return 1;
        }
        for (int i = 0; i < kCount; ++i) {
            // A full socket buffer fails a post, like a full queue: try again a little later.
            for (int attempt = 0; !bus.PostMessage(*window, {7000, static_cast<std::uint64_t>(i), -i}); ++attempt) {
                if (attempt == 10000) {
                    return 2;
                }
                ::usleep(1000);
            }
        }
        return 0;
    });
    const auto registration = bus_.RegisterWindow("TQVCFGMAIN", Recorder());
    ASSERT_TRUE(PumpUntil([&] { return received_.size() >= kCount; })) << received_.size();
    EXPECT_EQ(sender.Wait(), 0);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(Tie(received_[i]), MessageTuple(7000, i, -i)) << i;
    }
}

TEST_F(UnixWindowBusTest, APostByTheCommandLineArrivesWhateverTheCaseOfTheClass) {
    const auto registration = bus_.RegisterWindow("TQVCFGMAIN", Recorder());
    const auto result = test::RunProgram(Ctl(), {"msg", "post", "7040", "2", "-3", "--to", "tqvcfgmain"});
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(PumpUntil([&] { return !received_.empty(); }));
    EXPECT_EQ(Tie(received_), std::vector<MessageTuple>{MessageTuple(7040, 2, -3)});
}

TEST_F(UnixWindowBusTest, ASendOfAnotherProcessWaitsForTheHandlersResult) {
    std::optional<test::ChildProcess> sender;
    std::optional<int> senderStatusDuringHandler = -1;
    const auto registration = bus_.RegisterWindow("TQVCFGMAIN", Recorder([&](const WindowMessage& m) {
                                                      senderStatusDuringHandler = sender->TryWait();
                                                      return static_cast<std::int64_t>(m.WParam * 10 + 1);
                                                  }));
    sender = test::ChildProcess::Spawn(Ctl(), {"msg", "send", "7040", "4", "0", "--to", "TQVCFGMAIN"});
    ASSERT_TRUE(PumpUntil([&] { return sender->TryWait().has_value(); }));
    EXPECT_EQ(sender->Wait(), 0) << sender->Errors();
    EXPECT_EQ(sender->Output(), "41\n");
    EXPECT_EQ(senderStatusDuringHandler, std::nullopt) << "the sender was still waiting for the answer";
    EXPECT_EQ(Tie(received_), std::vector<MessageTuple>{MessageTuple(7040, 4, 0)});
}

TEST_F(UnixWindowBusTest, ASendToAnotherProcessReturnsItsAnswer) {
    auto owner = OwnerProcess("TQVCFGMAIN");
    ASSERT_TRUE(owner.WaitForOutput("ready\n")) << owner.Errors();
    const auto window = bus_.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    EXPECT_EQ(bus_.SendMessage(*window, {7040, 21, 0}), 42);
    EXPECT_EQ(bus_.SendMessage(*window, {7040, 5, 0}), 10) << "a second send on a fresh connection";
    EXPECT_TRUE(owner.WaitForOutput("7040 21 0\n7040 5 0\n"));
}

TEST_F(UnixWindowBusTest, ASendGivesNothingWhenTheOwnerDiesBeforeAnswering) {
    auto owner = OwnerProcess("TQVCFGMAIN");
    ASSERT_TRUE(owner.WaitForOutput("ready\n")) << owner.Errors();
    const auto window = bus_.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    EXPECT_EQ(bus_.SendMessage(*window, {kDieBeforeAnswering, 0, 0}), std::nullopt);
    EXPECT_EQ(owner.Wait(), 128 + SIGKILL);
}

TEST_F(UnixWindowBusTest, SendsPassedBackAreServedWhileEachSideWaitsAndPostsWaitForTheLoop) {
    auto config = PassingBackProcess();
    ASSERT_TRUE(config.WaitForOutput("ready\n")) << config.Errors();
    const auto window = bus_.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    bool waiting = false;
    std::vector<WindowMessage> duringSend;
    std::vector<WindowMessage> afterSend;
    WindowHandlers handlers;
    handlers.OnMessage = [&](const WindowMessage& m) -> std::int64_t {
        (waiting ? duringSend : afterSend).push_back(m);
        return m.Msg == kPassBack ? test::PassBack(bus_, *window, m, kMonitorDigit) : 0;
    };
    const auto registration = bus_.RegisterWindow("VODUROZIZO", handlers);

    for (const auto& c : test::kPassingBackCases) {
        SCOPED_TRACE(c.passes);
        duringSend.clear();
        afterSend.clear();
        waiting = true;
        const auto answer = bus_.SendMessage(*window, {kPassBack, c.passes, 0});
        waiting = false;
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(Tie(duringSend), c.servedDuringSend) << "no post is delivered while the send waits";
        ASSERT_TRUE(PumpUntil([&] { return afterSend.size() >= c.postedMeanwhile.size(); }));
        EXPECT_EQ(Tie(afterSend), c.postedMeanwhile);
    }
}

TEST_F(UnixWindowBusTest, AnOwnerThatDiesWhileServingASendBackEndsBothSendsWithNothing) {
    auto config = PassingBackProcess();
    ASSERT_TRUE(config.WaitForOutput("ready\n")) << config.Errors();
    const auto window = bus_.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    std::vector<std::optional<std::int64_t>> nestedAnswers;
    WindowHandlers handlers;
    handlers.OnMessage = [&](const WindowMessage& m) -> std::int64_t {
        if (m.Msg == kPassBack) {
            nestedAnswers.push_back(bus_.SendMessage(*window, {kDieBeforeAnswering, 0, 0}));
        }
        return 5;
    };
    const auto registration = bus_.RegisterWindow("VODUROZIZO", handlers);
    EXPECT_EQ(bus_.SendMessage(*window, {kPassBack, 1, 0}), std::nullopt);
    EXPECT_EQ(nestedAnswers, std::vector<std::optional<std::int64_t>>{std::nullopt});
    EXPECT_EQ(config.Wait(), 128 + SIGKILL);
}

TEST_F(UnixWindowBusTest, AHandlerThatThrowsWhileASendWaitsAnswersZeroAndTheLoopReportsIt) {
    auto config = PassingBackProcess();
    ASSERT_TRUE(config.WaitForOutput("ready\n")) << config.Errors();
    const auto window = bus_.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    WindowHandlers handlers;
    handlers.OnMessage = [](const WindowMessage& m) -> std::int64_t {
        if (m.Msg == kPassBack) {
            throw std::runtime_error("handler failed");
        }
        return 0;
    };
    const auto registration = bus_.RegisterWindow("VODUROZIZO", handlers);
    EXPECT_EQ(bus_.SendMessage(*window, {kPassBack, 1, 0}), 0 * 10 + kConfigDigit) << "the waiting send went on";
    loop_->ProcessMessages();
    EXPECT_EQ(loopErrors_.size(), 1u);
}

TEST_F(UnixWindowBusTest, AKilledOwnerIsNoWindowAndItsClassCanBeRegisteredAgain) {
    auto owner = OwnerProcess("TQVCFGMAIN");
    ASSERT_TRUE(owner.WaitForOutput("ready\n")) << owner.Errors();
    const auto window = bus_.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    EXPECT_TRUE(bus_.PostMessage(*window, {7036, 0, 0}));
    ASSERT_TRUE(owner.WaitForOutput("7036 0 0\n"));

    owner.Signal(SIGKILL);
    owner.Wait();
    EXPECT_TRUE(fs::exists(SocketOf("TQVCFGMAIN"))) << "the dead owner left its socket behind";
    EXPECT_EQ(bus_.FindWindow("TQVCFGMAIN"), std::nullopt);
    EXPECT_FALSE(bus_.PostMessage(*window, {7036, 0, 0}));
    EXPECT_EQ(bus_.SendMessage(*window, {7040, 1, 0}), std::nullopt);

    const auto registration = bus_.RegisterWindow("TQVCFGMAIN", Recorder());
    const auto result = test::RunProgram(Ctl(), {"msg", "post", "7035", "--to", "TQVCFGMAIN"});
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(PumpUntil([&] { return !received_.empty(); }));
    EXPECT_EQ(Tie(received_), std::vector<MessageTuple>{MessageTuple(7035, 0, 0)});
}

TEST_F(UnixWindowBusTest, AClassWithALiveOwnerCannotBeTakenAndTheOwnerIsUndisturbed) {
    auto owner = OwnerProcess("TQVCFGMAIN");
    ASSERT_TRUE(owner.WaitForOutput("ready\n")) << owner.Errors();
    EXPECT_THROW((void)bus_.RegisterWindow("TqvCfgMain", Recorder()), std::runtime_error);
    const auto window = bus_.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    EXPECT_EQ(bus_.SendMessage(*window, {7040, 3, 0}), 6);
}

TEST_F(UnixWindowBusTest, AClassOwnedInThisProcessCannotBeTakenTwice) {
    auto first = bus_.RegisterWindow("LOCAL", Recorder());
    EXPECT_THROW((void)bus_.RegisterWindow("local", Recorder()), std::runtime_error);
    auto other = std::make_unique<UnixWindowBus>(*loop_);
    EXPECT_THROW((void)other->RegisterWindow("Local", Recorder()), std::runtime_error) << "another bus of this process";
    first.reset();
    EXPECT_FALSE(fs::exists(SocketOf("LOCAL"))) << "unregistering removes the socket";
    EXPECT_EQ(other->FindWindow("LOCAL"), std::nullopt);
    EXPECT_NO_THROW((void)bus_.RegisterWindow("local", Recorder()));
}

TEST_F(UnixWindowBusTest, AGarbledPeerIsDroppedWhileAnotherPeerGoesOn) {
    const auto registration = bus_.RegisterWindow("TQVCFGMAIN", Recorder());
    const auto senderLoop = CreateMessageLoop(CreateSystemClock());
    UnixWindowBus sender(*senderLoop);
    const auto window = sender.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);

    constexpr std::uint32_t kBad = 999;
    const auto valid = EncodeBusFrame({BusFrameKind::Post, 1, {kBad, 0, 0}});
    const auto bytes = [&](std::size_t size, std::size_t patchAt = 0, std::uint8_t patch = 'D') {
        std::vector<std::uint8_t> out(size, 0);
        std::copy_n(valid.begin(), std::min(size, valid.size()), out.begin());
        out.at(patchAt) = patch;
        return out;
    };
    struct Case {
        const char* what;
        std::optional<std::vector<std::uint8_t>> bytes;  // none: connect and hang up
    };
    const std::vector<Case> cases = {
        {"short", bytes(10)},
        {"long", bytes(40)},
        {"wrong magic", bytes(kBusFrameSize, 0, 'X')},
        {"unknown kind", bytes(kBusFrameSize, 4, 9)},
        {"a reply sent to an owner", FrameBytes(BusFrameKind::Reply, kBad)},
        {"empty packet", std::vector<std::uint8_t>{}},
        {"hang-up", std::nullopt},
    };
    std::uint64_t round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        ASSERT_TRUE(sender.PostMessage(*window, {1, round, 0}));
        RawPeer bad(SocketOf("TQVCFGMAIN"));
        ASSERT_TRUE(bad.Connected());
        if (c.bytes) {
            ASSERT_TRUE(bad.Send(*c.bytes));
            EXPECT_TRUE(PumpUntil([&] { return bad.HungUp(); })) << "the owner keeps a garbled peer";
        } else {
            bad.Close();
        }
        ASSERT_TRUE(sender.PostMessage(*window, {2, round, 0}));
        ASSERT_TRUE(PumpUntil([&] { return received_.size() == 2 * round; }));
    }
    for (const auto& m : received_) {
        EXPECT_NE(m.Msg, kBad);
    }
    EXPECT_TRUE(sender.FindWindow("TQVCFGMAIN")) << "the good peer's connection still stands";
    EXPECT_TRUE(loopErrors_.empty()) << loopErrors_.front();
}

TEST_F(UnixWindowBusTest, PostingToAStuckOwnerFailsInsteadOfBlocking) {
    auto owner = OwnerProcess("TQVCFGMAIN");
    ASSERT_TRUE(owner.WaitForOutput("ready\n")) << owner.Errors();
    const auto window = bus_.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    owner.Signal(SIGSTOP);
    int accepted = 0;
    while (accepted < 1'000'000 && bus_.PostMessage(*window, {7042, 1, 0})) {
        ++accepted;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 1'000'000) << "the posts never failed";
    owner.Signal(SIGKILL);
}

// An owner that never answers holds a send for as long as it likes, but not the sender's end: an
// urgent watch (a termination signal) is served while the send waits, and once it has asked the
// loop to quit the send gives up, as does any send after.
TEST_F(UnixWindowBusTest, ASendToAnOwnerThatNeverAnswersGivesUpWhenAnUrgentHandlerQuitsTheLoop) {
    auto owner = OwnerProcess("TQVCFGMAIN");
    ASSERT_TRUE(owner.WaitForOutput("ready\n")) << owner.Errors();
    const auto window = bus_.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    owner.Signal(SIGSTOP);

    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    const UniqueFd signalRead(fds[0]);
    const UniqueFd signalWrite(fds[1]);
    int urgentCalls = 0;
    int plainCalls = 0;
    const auto urgent = loop_->WatchReadableUrgently(fds[0], [&] {
        ++urgentCalls;
        loop_->Quit();
    });
    int plainFds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(plainFds, O_CLOEXEC | O_NONBLOCK), 0);
    const UniqueFd plainRead(plainFds[0]);
    const UniqueFd plainWrite(plainFds[1]);
    const auto plain = loop_->WatchReadable(plainFds[0], [&] { ++plainCalls; });
    ASSERT_EQ(::write(plainFds[1], "p", 1), 1);
    // The signal comes while the send waits; a send that does not give up is ended by killing the
    // owner after a generous limit, so that the test fails instead of hanging.
    std::atomic<bool> returned{false};
    std::thread signal([&] {
        ::usleep(50'000);
        static_cast<void>(::write(fds[1], "s", 1));
        if (!test::WaitUntil([&] { return returned.load(); })) {
            owner.Signal(SIGKILL);
        }
    });
    EXPECT_EQ(bus_.SendMessage(*window, {7040, 2, 0}), std::nullopt);
    returned = true;
    signal.join();
    EXPECT_EQ(urgentCalls, 1);
    EXPECT_EQ(plainCalls, 0) << "other handles wait for the loop";
    EXPECT_EQ(bus_.SendMessage(*window, {7040, 3, 0}), std::nullopt);
    EXPECT_EQ(urgentCalls, 1);

    owner.Signal(SIGCONT);
    EXPECT_TRUE(owner.WaitForOutput("7040 2 0\n")) << "the message went before the send gave up";
    owner.Signal(SIGKILL);
}

TEST_F(UnixWindowBusTest, WindowsOfThisBusAreReachedThroughTheLoopOrByACall) {
    std::vector<std::thread::id> handlerThreads;
    const auto registration = bus_.RegisterWindow("SELF", Recorder([&](const WindowMessage& m) {
                                                      handlerThreads.push_back(std::this_thread::get_id());
                                                      return static_cast<std::int64_t>(m.WParam + 100);
                                                  }));
    const auto window = bus_.FindWindow("self");
    ASSERT_TRUE(window);
    EXPECT_EQ(*window, registration->Handle());

    ASSERT_TRUE(bus_.PostMessage(*window, {7035, 1, 0}));
    EXPECT_TRUE(received_.empty()) << "a post waits for the loop";
    loop_->ProcessMessages();
    EXPECT_EQ(received_.size(), 1u);

    EXPECT_EQ(bus_.SendMessage(*window, {7040, 2, 0}), 102) << "a send is a direct call";
    EXPECT_EQ(received_.size(), 2u);

    std::atomic<bool> done{false};
    std::optional<std::int64_t> fromThread;
    std::thread caller([&] {
        fromThread = bus_.SendMessage(*window, {7040, 3, 0});
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    caller.join();
    EXPECT_EQ(fromThread, 103);
    for (const auto id : handlerThreads) {
        EXPECT_EQ(id, std::this_thread::get_id()) << "handlers run on the loop's thread";
    }

    ASSERT_TRUE(bus_.ShowWindow(*window, SW_SHOW));
    ASSERT_TRUE(bus_.SetForegroundWindow(*window));
    loop_->ProcessMessages();
    EXPECT_EQ(requests_, (std::vector<std::pair<WindowRequest, int>>{{WindowRequest::Show, SW_SHOW},
                                                                     {WindowRequest::SetForeground, 0}}));
}

TEST_F(UnixWindowBusTest, ShowAndForegroundRequestsCrossTheSocketInOrder) {
    const auto registration = bus_.RegisterWindow("TQVCFGMAIN", Recorder());
    const auto senderLoop = CreateMessageLoop(CreateSystemClock());
    UnixWindowBus sender(*senderLoop);
    const auto window = sender.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    ASSERT_TRUE(sender.ShowWindow(*window, SW_SHOW));
    ASSERT_TRUE(sender.SetForegroundWindow(*window));
    ASSERT_TRUE(sender.ShowWindow(*window, SW_HIDE));
    ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 3; }));
    EXPECT_EQ(requests_,
              (std::vector<std::pair<WindowRequest, int>>{
                  {WindowRequest::Show, SW_SHOW}, {WindowRequest::SetForeground, 0}, {WindowRequest::Show, SW_HIDE}}));
    EXPECT_TRUE(received_.empty());
}

// A send from another bus runs on a thread of its own while the loop here serves it.
class RemoteSend {
public:
    RemoteSend(UnixWindowBus& sender, WindowHandle window, WindowMessage message)
        : thread_([this, &sender, window, message] {
              result_ = sender.SendMessage(window, message);
              done_ = true;
          }) {}
    ~RemoteSend() { thread_.join(); }
    RemoteSend(const RemoteSend&) = delete;
    RemoteSend& operator=(const RemoteSend&) = delete;
    [[nodiscard]] bool Done() const { return done_.load(); }
    [[nodiscard]] std::optional<std::int64_t> Result() const { return result_; }

private:
    std::optional<std::int64_t> result_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(UnixWindowBusTest, AHandlerThatThrowsStillAnswersTheSenderAndTheWindowGoesOn) {
    const auto registration = bus_.RegisterWindow("TQVCFGMAIN", Recorder([](const WindowMessage& m) -> std::int64_t {
                                                      if (m.Msg == 13) {
                                                          throw std::runtime_error("handler failed");
                                                      }
                                                      return 7;
                                                  }));
    const auto senderLoop = CreateMessageLoop(CreateSystemClock());
    UnixWindowBus sender(*senderLoop);
    const auto window = sender.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    {
        const RemoteSend send(sender, *window, {13, 0, 0});
        ASSERT_TRUE(PumpUntil([&] { return send.Done(); }));
        EXPECT_EQ(send.Result(), 0);
    }
    EXPECT_EQ(loopErrors_.size(), 1u) << "the loop reports what the handler threw";
    const RemoteSend next(sender, *window, {14, 0, 0});
    ASSERT_TRUE(PumpUntil([&] { return next.Done(); }));
    EXPECT_EQ(next.Result(), 7);
}

TEST_F(UnixWindowBusTest, AWindowDestroyedByItsOwnHandlerStillAnswersTheSend) {
    std::unique_ptr<WindowBus::Registration> registration;
    registration = bus_.RegisterWindow("TQVCFGMAIN", Recorder([&](const WindowMessage&) -> std::int64_t {
                                           registration.reset();
                                           return 77;
                                       }));
    const auto senderLoop = CreateMessageLoop(CreateSystemClock());
    UnixWindowBus sender(*senderLoop);
    const auto window = sender.FindWindow("TQVCFGMAIN");
    ASSERT_TRUE(window);
    {
        const RemoteSend send(sender, *window, {7040, 0, 0});
        ASSERT_TRUE(PumpUntil([&] { return send.Done(); }));
        EXPECT_EQ(send.Result(), 77);
    }
    EXPECT_FALSE(registration);
    EXPECT_EQ(sender.FindWindow("TQVCFGMAIN"), std::nullopt);
    EXPECT_FALSE(fs::exists(SocketOf("TQVCFGMAIN")));
    loop_->ProcessMessages();
    EXPECT_TRUE(loopErrors_.empty()) << loopErrors_.front();
}

TEST_F(UnixWindowBusTest, NamesThatCannotBeASocketAreRefused) {
    const WindowMessage message{1, 0, 0};
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3), std::string(120, 'X')}) {
        SCOPED_TRACE(name);
        EXPECT_THROW((void)bus_.RegisterWindow(name, Recorder()), std::invalid_argument);
        EXPECT_EQ(bus_.FindWindow(name), std::nullopt);
        EXPECT_FALSE(bus_.PostMessage({name}, message));
        EXPECT_EQ(bus_.SendMessage({name}, message), std::nullopt);
    }
}

// The peer checks need a second user, so these run as root only.
class UnixWindowBusOtherUserTest : public UnixWindowBusTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as another user";
        }
        // A folder another user can reach, unlike the runtime folder.
        fs::permissions(shared_.Path(), fs::perms::all);
        fs::create_directory(dir_);
        fs::permissions(dir_, fs::perms::all);
    }

    static constexpr uid_t kNobody = 65534;
    static bool BecomeNobody() {
        return ::setresgid(kNobody, kNobody, kNobody) == 0 && ::setresuid(kNobody, kNobody, kNobody) == 0;
    }

    test::TempDir shared_;
    const fs::path dir_ = shared_.Path() / "bus";
};

TEST_F(UnixWindowBusOtherUserTest, AnOwnerTurnsAwayAPeerOfAnotherUser) {
    UnixWindowBus owner(*loop_, dir_);
    const auto registration = owner.RegisterWindow("TQVCFGMAIN", Recorder());
    const fs::path socket = *owner.SocketPath("TQVCFGMAIN");
    fs::permissions(socket, fs::perms::all);  // let the stranger get as far as the peer check
    auto stranger = test::ChildProcess::Fork([socket] {
        if (!BecomeNobody()) {
            return 2;
        }
        RawPeer peer(socket);
        if (!peer.Connected()) {
            return 3;
        }
        peer.Send(FrameBytes(BusFrameKind::Post, 4242));
        for (int i = 0; i < 10000; ++i) {
            if (peer.HungUp()) {
                return 0;
            }
            ::usleep(1000);
        }
        return 4;
    });
    ASSERT_TRUE(PumpUntil([&] { return stranger.TryWait().has_value(); }));
    EXPECT_EQ(stranger.Wait(), 0) << "0: hung up on; 3: could not connect; 4: still served";
    loop_->ProcessMessages();
    EXPECT_TRUE(received_.empty());
}

TEST_F(UnixWindowBusOtherUserTest, ASenderIgnoresAnOwnerOfAnotherUser) {
    const fs::path socket = dir_ / "TQVCFGMAIN.sock";
    auto stranger = test::ChildProcess::Fork([socket] {
        if (!BecomeNobody()) {
            return 2;
        }
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) {
            return 3;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) {
            ::pause();
        }
    });
    ASSERT_TRUE(stranger.WaitForOutput("ready\n")) << stranger.Wait();
    UnixWindowBus bus(*loop_, dir_);
    EXPECT_EQ(bus.FindWindow("TQVCFGMAIN"), std::nullopt);
    EXPECT_FALSE(bus.PostMessage({"TQVCFGMAIN"}, {7036, 0, 0}));
    EXPECT_EQ(bus.SendMessage({"TQVCFGMAIN"}, {7040, 0, 0}), std::nullopt);
}

}  // namespace
}  // namespace duruz::platform
