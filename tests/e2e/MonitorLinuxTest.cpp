// The monitor as a whole process on the Linux platform: the virtual mouse of duruz-sim as FUSE
// hidraw files (DURUZ_HIDRAW_DIR), its virtual filter driver on the driver socket, and a private
// PulseAudio server's null source as the recording device.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <systemd/sd-bus.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MonitorProcesses.h"
#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/PrivatePulseAudio.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::ProgramResult;
using test::SimScript;
using test::StartMonitor;

// The notification area's watcher on a session bus, as a desktop panel runs it: it takes the
// watcher's name and keeps the items that register.
class TestWatcher {
public:
    explicit TestWatcher(const std::string& address) {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) {
            return;
        }
        bus_.reset(bus);
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0 ||
            sd_bus_add_object_vtable(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", kVtable,
                                     this) < 0 ||
            sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) < 0) {
            bus_.reset();
        }
    }
    [[nodiscard]] bool Ready() const { return bus_ != nullptr; }

    // Serves the bus until an item registered; its bus name, none after a generous limit.
    std::optional<std::string> AwaitItem() {
        test::WaitUntil([this] {
            while (sd_bus_process(bus_.get(), nullptr) > 0) {
            }
            return !items_.empty();
        });
        return items_.empty() ? std::nullopt : std::optional<std::string>(items_.front());
    }

    // The item's tool tip title; none when it cannot be read.
    std::optional<std::string> ToolTipTitle(const std::string& item) {
        sd_bus_message* reply = nullptr;
        if (sd_bus_get_property(bus_.get(), item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                "ToolTip", nullptr, &reply, "(sa(iiay)ss)") < 0) {
            return std::nullopt;
        }
        const char* icon = nullptr;
        const char* title = nullptr;
        int r = sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss");
        r = r < 0 ? r : sd_bus_message_read(reply, "s", &icon);
        r = r < 0 ? r : sd_bus_message_skip(reply, "a(iiay)");
        r = r < 0 ? r : sd_bus_message_read(reply, "s", &title);
        std::optional<std::string> result = r < 0 ? std::nullopt : std::optional<std::string>(title);
        sd_bus_message_unref(reply);
        return result;
    }

    // A single click on the item, as the panel reports it.
    bool Activate(const std::string& item) {
        return sd_bus_call_method(bus_.get(), item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                  "Activate", nullptr, nullptr, "ii", 0, 0) >= 0;
    }

private:
    static int OnRegister(sd_bus_message* call, void* self, sd_bus_error* /*error*/) {
        const char* service = nullptr;
        if (sd_bus_message_read(call, "s", &service) >= 0) {
            static_cast<TestWatcher*>(self)->items_.emplace_back(service);
        }
        return sd_bus_reply_method_return(call, nullptr);
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", OnRegister, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    struct Closer {
        void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
    };
    std::unique_ptr<sd_bus, Closer> bus_;
    std::vector<std::string> items_;
};

// The voluntary context switches of a process's main thread so far; none when it is gone.
std::optional<long long> VoluntarySwitches(pid_t pid) {
    std::istringstream status(test::ReadTextFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return std::nullopt;
}

// Idle means blocked in the kernel: a loop that polled would switch hundreds of times in 2 s.
void ExpectIdle(ChildProcess& monitor) {
    const auto before = VoluntarySwitches(monitor.Pid());
    std::this_thread::sleep_for(2s);
    const auto after = VoluntarySwitches(monitor.Pid());
    ASSERT_TRUE(before && after);
    EXPECT_LT(*after - *before, 20) << "wake-ups while waiting for the mouse";
}

// What the monitor says on its debug output (standard error) when it finds no mouse.
constexpr const char* kWaitingForMouseText = "the mouse is not present: waiting for it to arrive";

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

class MonitorLinuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/dev/fuse")) {
            GTEST_SKIP() << "/dev/fuse is missing: FUSE cannot serve the hidraw folder here";
        }
    }

    void TearDown() override {
        if (server_ && !server_->TryWait()) {
            server_->Signal(SIGTERM);
            EXPECT_EQ(server_->Wait(), 0) << server_->Errors();
        }
        // A server that was killed leaves its mount behind; the folder must go all the same.
        if (test::IsMountPoint(dir_)) {
            test::RunProgram("/usr/bin/fusermount3", {"-u", "-z", dir_.string()});
        }
    }

    // Serves the mouse in the hidraw folder; skips the test where FUSE cannot mount.
    void StartServer(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"serve", "--hidraw-dir", dir_.string()};
        args.insert(args.end(), options.begin(), options.end());
        server_.emplace(ChildProcess::Spawn(test::BinDir() / "duruz-sim", args));
        if (!server_->WaitForOutput("serving at")) {
            const std::string errors = server_->Errors();
            if (errors.find("cannot mount") != std::string::npos) {
                GTEST_SKIP() << "FUSE cannot mount here: " << errors;
            }
            FAIL() << "duruz-sim did not start: " << errors;
        }
    }

    // Ends the monitor as the session would, and checks it switched the driver's CPI off last.
    static void Stop(ChildProcess& monitor) {
        monitor.Signal(SIGTERM);
        EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();
        const auto last = test::LastSimLogLine(test::SimLog(), "ioctl");
        ASSERT_TRUE(last);
        EXPECT_EQ(last->Args.rfind(test::kCpiStateOff, 0), 0U) << last->Args;
    }

    test::IsolatedUser user_;
    test::TempDir root_;
    const std::filesystem::path dir_ = root_.Path() / "hid";
    test::ScopedEnv platform_{"DURUZ_PLATFORM", "linux"};
    test::ScopedEnv hidrawDir_{"DURUZ_HIDRAW_DIR", dir_.string()};
    // Only a server of the test's own, if any: never the desktop's.
    test::ScopedEnv pulseServer_{"PULSE_SERVER", test::PrivatePulseAudio::ServerAddress(user_.RuntimeDir())};
    // No session bus unless a test brings its own: never the desktop's notification area.
    test::ScopedEnv sessionBus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_.Path() / "no-bus").string()};
    std::optional<ChildProcess> server_;
};

TEST_F(MonitorLinuxTest, TheMonitorInitialisesTheHidrawMouseAsOnTheSimulatedPlatform) {
    StartServer();
    auto monitor = StartMonitor();
    ASSERT_TRUE(test::ExpectReinitialisation()) << monitor.Errors();
    EXPECT_EQ(CountOf(monitor.Errors(), kWaitingForMouseText), 0U);
    Stop(monitor);
}

TEST_F(MonitorLinuxTest, AButtonCarryingTheMicrophoneFunctionTogglesThePulseAudioSource) {
    StartServer();
    test::PrivatePulseAudio pulse;
    if (pulse.SkipReason()) {
        GTEST_SKIP() << *pulse.SkipReason();
    }
    // Button 4 of the active game profile (2 in a fresh home) mutes the microphone.
    const std::string json = (root_.Path() / "mute.json").string();
    std::ofstream(json) << R"({"ConfigInfo": {"ButtonFuncInfo": [{}, {}, {}, {}, {"FunctionIndex": 28}]}})";
    const ProgramResult imported = test::Ctl({"profile", "import", "--game", "2", json});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const auto muteState = [&pulse] { return pulse.Pactl({"get-source-mute", "@DEFAULT_SOURCE@"}).out; };
    ASSERT_EQ(muteState(), "Mute: no\n");

    // The configuration program's side, to see when the monitor reads.
    auto listener = ChildProcess::Spawn(test::BinDir() / "duruzctl", {"msg", "listen"});
    ASSERT_TRUE(test::WaitUntil([] {
        return test::Ctl({"msg", "find", "TQVCFGMAIN"}).status == 0;
    })) << listener.Errors();

    auto monitor = StartMonitor();
    ASSERT_TRUE(test::ExpectReinitialisation()) << monitor.Errors();
    ASSERT_TRUE(test::WaitUntilReading(listener)) << monitor.Errors();
    SimScript({"key", "4"});
    EXPECT_TRUE(test::WaitUntil([&] { return muteState() == "Mute: yes\n"; })) << monitor.Errors();
    SimScript({"key", "4"});
    EXPECT_TRUE(test::WaitUntil([&] { return muteState() == "Mute: no\n"; })) << monitor.Errors();
    Stop(monitor);
}

TEST_F(MonitorLinuxTest, TheTrayIconRegistersWithTheSessionsWatcherAndItsClickBringsTheConfigurationProgram) {
    if (!test::PrivateBus::Available()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    const test::PrivateBus bus(root_.Path());
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
    const test::ScopedEnv sessionBus("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    TestWatcher watcher(bus.Address());
    ASSERT_TRUE(watcher.Ready());
    StartServer();
    auto listener = ChildProcess::Spawn(test::BinDir() / "duruzctl", {"msg", "listen"});
    ASSERT_TRUE(test::WaitUntil([] {
        return test::Ctl({"msg", "find", "TQVCFGMAIN"}).status == 0;
    })) << listener.Errors();

    auto monitor = StartMonitor();
    const auto item = watcher.AwaitItem();
    ASSERT_TRUE(item) << monitor.Errors();
    // The icon may register before the form has set its texts.
    EXPECT_TRUE(test::WaitUntil([&] { return watcher.ToolTipTitle(*item) == "GAMING MOUSE DRIVER"; }))
        << watcher.ToolTipTitle(*item).value_or("(unreadable)");
    ASSERT_TRUE(watcher.Activate(*item));
    EXPECT_TRUE(listener.WaitForOutput("show 5\nforeground\n")) << listener.Output() << monitor.Errors();
    ASSERT_TRUE(test::ExpectReinitialisation()) << monitor.Errors();
    Stop(monitor);
}

TEST_F(MonitorLinuxTest, WithoutTheMouseItSaysSoOnceIdlesAndInitialisesTheMouseWhenItArrives) {
    StartServer({"--unplugged"});
    auto monitor = StartMonitor();
    ASSERT_TRUE(test::WaitUntil([&] { return CountOf(monitor.Errors(), kWaitingForMouseText) > 0; }))
        << monitor.Errors();

    ExpectIdle(monitor);

    SimScript({"plug"});
    const auto log = test::SimLog();
    const auto plugged = test::FindSimLogLine(log, "plug", "");
    ASSERT_TRUE(plugged);
    ASSERT_TRUE(test::ExpectReinitialisation(*plugged)) << monitor.Errors();
    EXPECT_EQ(CountOf(monitor.Errors(), kWaitingForMouseText), 1U) << monitor.Errors();
    Stop(monitor);
}

// The machine's own hidraw devices through udev (no folder): a machine without the mouse. The
// monitor sends nothing to a device it does not find, and the test stays away from a machine
// that has one.
TEST(MonitorOnThisMachineTest, WithoutTheMouseItSaysSoOnceAndSleeps) {
    const test::IsolatedUser user;
    const test::ScopedEnv platform("DURUZ_PLATFORM", "linux");
    const test::ScopedEnv udev("DURUZ_HIDRAW_DIR", "");
    const test::ScopedEnv pulse("PULSE_SERVER", test::PrivatePulseAudio::ServerAddress(user.RuntimeDir()));
    const ProgramResult present = test::Ctl({"hid", "list"});
    ASSERT_EQ(present.status, 0) << present.err;
    if (!present.out.empty()) {
        GTEST_SKIP() << "this machine has a device of the mouse's vendor collection:\n" << present.out;
    }
    auto monitor = StartMonitor();
    ASSERT_TRUE(test::WaitUntil([&] { return CountOf(monitor.Errors(), kWaitingForMouseText) > 0; }))
        << monitor.Errors();
    ExpectIdle(monitor);
    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();
    EXPECT_EQ(CountOf(monitor.Errors(), kWaitingForMouseText), 1U) << monitor.Errors();
}

}  // namespace
}  // namespace duruz
