// The monitor as a whole process on the simulated platform when things go wrong around it: a
// configuration program that never answers, a mouse pulled out in the middle of its
// initialisation, and a process of another user posting to the monitor's window.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MonitorProcesses.h"
#include "platform/linux/WindowBusFrame.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::Ctl;
using test::FindSimLogLine;
using test::SimLog;
using test::SimScript;
using test::StartMonitor;
using test::WaitForSimLogLine;

constexpr std::uint32_t kDeviceKey = 7524;  // the monitor's own message for a mouse key

class MonitorFaultsTest : public ::testing::Test {
protected:
    void SetUp() override { test::StartWorldAndListener(server_, listener_); }

    void TearDown() override {
        if (listener_) {
            listener_->Signal(SIGCONT);  // a stopped listener would not go
        }
    }

    // SIGTERM, then the exit status; a monitor that does not end within a generous limit is
    // killed, which fails the test instead of hanging it.
    static int Terminate(ChildProcess& monitor) {
        monitor.Signal(SIGTERM);
        if (!test::WaitUntil([&] { return monitor.TryWait().has_value(); })) {
            monitor.Signal(SIGKILL);
            ADD_FAILURE() << "SIGTERM did not end the monitor";
        }
        return monitor.WaitAndReadAll();
    }

    static void ExpectDriverSwitchedOffLast() {
        const auto last = test::LastSimLogLine(SimLog(), "ioctl");
        ASSERT_TRUE(last);
        EXPECT_EQ(last->Args.rfind(test::kCpiStateOff, 0), 0U) << last->Args;
    }

    test::IsolatedUser user_;
    test::ScopedEnv platform_{"DURUZ_PLATFORM", "sim"};
    std::optional<ChildProcess> server_;
    std::optional<ChildProcess> listener_;
};

// The profile key sends 7040 and waits for the answer without a time-out; while it waits the
// monitor handles nothing else, yet SIGTERM still takes Exit's path.
TEST_F(MonitorFaultsTest, AConfigurationProgramThatNeverAnswersBlocksTheMonitorButNotItsEnd) {
    auto monitor = StartMonitor();
    ASSERT_TRUE(test::ExpectReinitialisation()) << monitor.Errors();
    ASSERT_TRUE(test::WaitUntilReading(*listener_)) << monitor.Errors();
    listener_->Signal(SIGSTOP);  // hangs: its socket still takes the monitor's frames

    const std::size_t before = SimLog().size();
    SimScript({"key", "21"});
    ASSERT_TRUE(WaitForSimLogLine("ioctl", test::kCpiStateOn, before)) << "the key's CPI state, before 7040";
    ASSERT_EQ(Ctl({"msg", "post", "7035"}).status, 0);
    // A loose look, no measurement: the reload asked for meanwhile waits behind the send.
    std::this_thread::sleep_for(300ms);
    const auto log = SimLog();
    const auto applied = FindSimLogLine(log, "ioctl", test::kCpiStateOn, before);
    ASSERT_TRUE(applied);
    EXPECT_FALSE(FindSimLogLine(log, "set-feature", "020b00", *applied + 1)) << "7035 was handled during the send";

    EXPECT_EQ(Terminate(monitor), 0) << monitor.Errors();
    ExpectDriverSwitchedOffLast();
    // The exit notice was posted all the same: the program finds it once it runs again.
    listener_->Signal(SIGCONT);
    EXPECT_TRUE(listener_->WaitForOutput("7036 0 0\n")) << listener_->Output();
    EXPECT_TRUE(listener_->WaitForOutput("7040 0 0\n")) << listener_->Output();
}

// Pulled out right after the first command of the CPI level reading: the rest fails quietly, the
// monitor waits for the next arrival, and initialises the mouse again when it is plugged in.
TEST_F(MonitorFaultsTest, AMouseUnpluggedDuringItsInitialisationIsInitialisedAgainOnTheNextPlug) {
    SimScript({"unplug", "--after-transfers", "1"});
    auto monitor = StartMonitor();
    // The CPI state still goes to the driver, whose requests do not need the mouse.
    ASSERT_TRUE(WaitForSimLogLine("ioctl", test::kCpiStateOn)) << monitor.Errors();
    auto log = SimLog();
    const auto unplugged = FindSimLogLine(log, "unplug", "");
    ASSERT_TRUE(unplugged);
    ASSERT_GT(*unplugged, 0U);
    EXPECT_EQ(log[*unplugged - 1].Event, "set-feature");
    EXPECT_EQ(log[*unplugged - 1].Args.rfind("020b00", 0), 0U) << log[*unplugged - 1].Args;
    EXPECT_FALSE(FindSimLogLine(log, "get-feature", "03 64 03", *unplugged)) << "nothing was read after the unplug";

    SimScript({"plug"});
    log = SimLog();
    const auto plugged = FindSimLogLine(log, "plug", "", *unplugged + 1);
    ASSERT_TRUE(plugged);
    ASSERT_TRUE(test::ExpectReinitialisation(*plugged)) << monitor.Errors();
    // Reading again: reports reach the monitor, a profile key the configuration program.
    ASSERT_TRUE(test::WaitUntilReading(*listener_)) << monitor.Errors();
    SimScript({"key", "22"});
    EXPECT_TRUE(listener_->WaitForOutput("7040 1 0\n")) << listener_->Output() << monitor.Errors();

    EXPECT_EQ(Terminate(monitor), 0) << monitor.Errors();
    ExpectDriverSwitchedOffLast();
}

// The window's socket is opened wide on purpose here, so that only the monitor's own peer check
// stands between a process of another user and its handlers.
TEST_F(MonitorFaultsTest, AMessageFromAnotherUserNeverReachesTheMonitor) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    auto monitor = StartMonitor();
    ASSERT_TRUE(test::WaitUntil([] { return Ctl({"msg", "find", "VODUROZIZO"}).status == 0; })) << monitor.Errors();
    const fs::path socket = user_.RuntimeDir() / "duruz" / "VODUROZIZO.sock";
    for (fs::path dir = socket.parent_path(); dir != dir.root_path() && dir != fs::temp_directory_path();
         dir = dir.parent_path()) {
        fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
    }
    fs::permissions(socket, fs::perms::all);

    auto stranger = ChildProcess::Fork([socket] {
        constexpr uid_t kNobody = 65534;
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) {
            return 2;
        }
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            return 3;
        }
        // The mouse's profile key 0, as the monitor posts it to itself.
        const auto frame = platform::EncodeBusFrame({platform::BusFrameKind::Post, 1, {kDeviceKey, 21, 0}});
        static_cast<void>(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL));
        // Bounded, so that a monitor that keeps the connection fails the test instead of hanging it.
        const timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        return got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 4;  // hung up on (reset while unread)
    });
    EXPECT_EQ(stranger.WaitAndReadAll(), 0) << "2: no nobody; 3: could not connect; 4: not hung up on";

    // The same message of the monitor's own user is taken; the stranger's never came through.
    ASSERT_EQ(Ctl({"msg", "post", std::to_string(kDeviceKey), "22"}).status, 0);
    EXPECT_TRUE(listener_->WaitForOutput("7040 1 0\n")) << listener_->Output();
    EXPECT_EQ(Terminate(monitor), 0) << monitor.Errors();
    EXPECT_TRUE(listener_->WaitForOutput("7036 0 0\n"));
    EXPECT_EQ(listener_->Output(), "7040 1 0\n7036 0 0\n");
}

// Peers of the same user that send the monitor's window garbage, a frame cut short, or nothing
// at all while they stay connected: the monitor drops or ignores them and goes on serving.
TEST_F(MonitorFaultsTest, PeersSendingGarbageOrNothingLeaveTheMonitorServing) {
    auto monitor = StartMonitor();
    ASSERT_TRUE(test::WaitUntil([] { return Ctl({"msg", "find", "VODUROZIZO"}).status == 0; })) << monitor.Errors();
    const fs::path socket = user_.RuntimeDir() / "duruz" / "VODUROZIZO.sock";
    const auto connectPeer = [&socket] {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << errno;
        return fd;
    };
    const auto frame = platform::EncodeBusFrame({platform::BusFrameKind::Post, 1, {kDeviceKey, 21, 0}});
    const std::vector<std::vector<std::uint8_t>> sends = {
        {0xde, 0xad, 0xbe, 0xef, 0x00, 0xff},                                             // garbage
        std::vector<std::uint8_t>(frame.begin(), frame.begin() + std::ssize(frame) / 2),  // cut short
        {},                                                                               // nothing
    };
    std::vector<int> peers;
    for (const auto& bytes : sends) {
        const int fd = connectPeer();
        if (!bytes.empty()) {
            static_cast<void>(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
        }
        peers.push_back(fd);
    }

    // With all three still connected, the monitor takes a message of its own user.
    ASSERT_EQ(Ctl({"msg", "post", std::to_string(kDeviceKey), "22"}).status, 0);
    EXPECT_TRUE(listener_->WaitForOutput("7040 1 0\n")) << listener_->Output() << monitor.Errors();
    for (const int fd : peers) {
        ::close(fd);
    }
    EXPECT_EQ(Terminate(monitor), 0) << monitor.Errors();
    EXPECT_TRUE(listener_->WaitForOutput("7036 0 0\n"));
    EXPECT_EQ(listener_->Output(), "7040 1 0\n7036 0 0\n") << "none of the peers' bytes was taken";
}

// A damaged file beside the program: the language file that overrides the built-in table, or
// config.ini itself. The monitor starts all the same, initialises the mouse and serves its keys.
struct DamagedFile {
    const char* Name;
    const char* File;
    std::string Bytes;
};

class MonitorDamagedFileTest : public MonitorFaultsTest, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(MonitorDamagedFileTest, TheMonitorStillInitialisesTheMouseAndServesItsKeys) {
    // A copy of the monitor in a folder of its own, with the damaged file beside it.
    const test::TempDir install;
    const fs::path folder = install.Path();
    for (const char* file : {"duruz", "libzoHook-sim.so", "config.ini"}) {
        fs::copy_file(test::BinDir() / file, folder / file);
    }
    std::ofstream(folder / GetParam().File, std::ios::binary | std::ios::trunc) << GetParam().Bytes;

    auto monitor = StartMonitor(folder);
    ASSERT_TRUE(test::ExpectReinitialisation()) << monitor.Errors();
    ASSERT_TRUE(test::WaitUntilReading(*listener_)) << monitor.Errors();
    SimScript({"key", "21"});
    EXPECT_TRUE(listener_->WaitForOutput("7040 0 0\n")) << listener_->Output() << monitor.Errors();
    EXPECT_EQ(Terminate(monitor), 0) << monitor.Errors();
    ExpectDriverSwitchedOffLast();
}

INSTANTIATE_TEST_SUITE_P(
    Files, MonitorDamagedFileTest,
    ::testing::Values(
        // A language table whose first text claims far more than the file holds.
        DamagedFile{"LanguageFileCut", "zo.local", std::string("\xff\xff\xff\x7f\x43\x00\x6f\x00", 8)},
        // Not a language table at all.
        DamagedFile{"LanguageFileOfText", "zo.local", "[IncludeHIDDeviceList]\nid1=nonsense\n"},
        // Binary bytes in place of config.ini: every key takes its default, and an empty device
        // list accepts the vendor collection of any device.
        DamagedFile{"ConfigIniOfBinary", "config.ini", std::string("\x00\x01\xfe\xff[\x00=\n\x80\x81", 10)}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

}  // namespace
}  // namespace duruz
