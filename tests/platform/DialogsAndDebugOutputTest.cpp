#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "platform/linux/LinuxDialogs.h"
#include "platform/linux/LinuxSystemInfo.h"
#include "platform/linux/StderrDebugOutput.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/ConfigurableSystemInfo.h"
#include "platform/sim/RecordingDialogs.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

using namespace std::chrono_literals;

TEST(StderrDebugOutputTest, EachCallIsOnePrefixedLine) {
    StderrDebugOutput output;
    ::testing::internal::CaptureStderr();
    output.Write("KeyIndex = 21");
    output.Write("two\nlines\r\nbecome one");
    output.Write("");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "duruz: debug: KeyIndex = 21\n"
              "duruz: debug: two lines  become one\n"
              "duruz: debug: \n");
}

TEST(CapturedDebugOutputTest, KeepsTheLinesOfEveryThreadWhole) {
    CapturedDebugOutput output;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&output, t] {
            for (int i = 0; i < 100; ++i) {
                output.Write("thread " + std::to_string(t) + " line " + std::to_string(i));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const auto lines = output.Lines();
    ASSERT_EQ(lines.size(), 400u);
    for (int t = 0; t < 4; ++t) {
        int next = 0;  // each thread's lines keep their order
        for (const auto& line : lines) {
            if (line.rfind("thread " + std::to_string(t) + " ", 0) == 0) {
                EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(next++));
            }
        }
        EXPECT_EQ(next, 100);
    }
    output.Clear();
    EXPECT_TRUE(output.Lines().empty());
}

TEST(RecordingDialogsTest, KeepsTextAndCaption) {
    RecordingDialogs dialogs;
    dialogs.MessageBox("zoHook.dll can not be found!", "");
    dialogs.MessageBox("GetLineInfo Error", "Mixer");
    EXPECT_EQ(dialogs.Messages(), (std::vector<RecordingDialogs::Message>{{"zoHook.dll can not be found!", ""},
                                                                          {"GetLineInfo Error", "Mixer"}}));
}

TEST(SystemInfoTest, LinuxReportsTheCoreAudioPathAndTheSimulationCanChangeIt) {
    const LinuxSystemInfo linuxInfo;
    EXPECT_TRUE(linuxInfo.IsWindowsNT());
    EXPECT_GE(linuxInfo.MajorVersion(), 6);
    EXPECT_TRUE(linuxInfo.Is64BitSystem());
    EXPECT_FALSE(linuxInfo.IsWow64Process());
    EXPECT_EQ(linuxInfo.ProductType(), VER_NT_WORKSTATION);
    EXPECT_EQ(linuxInfo.ServerR2Metric(), 0);
    EXPECT_TRUE(linuxInfo.NativeProcessorArchitecture().has_value());

    ConfigurableSystemInfo sim;
    EXPECT_EQ(sim.MajorVersion(), linuxInfo.MajorVersion());
    sim.Major = 5;
    sim.Wow64Process = true;
    const SystemInfo& asInterface = sim;
    EXPECT_EQ(asInterface.MajorVersion(), 5);
    EXPECT_TRUE(asInterface.IsWow64Process());
}

TEST(SystemInfoTest, MachineNamesMapToTheirProcessorArchitectures) {
    const std::vector<std::pair<std::string, std::uint16_t>> rows = {
        {"x86_64", PROCESSOR_ARCHITECTURE_AMD64},    {"i686", PROCESSOR_ARCHITECTURE_INTEL},
        {"i386", PROCESSOR_ARCHITECTURE_INTEL},      {"ia64", PROCESSOR_ARCHITECTURE_IA64},
        {"aarch64", PROCESSOR_ARCHITECTURE_ARM64},   {"armv7l", PROCESSOR_ARCHITECTURE_ARM},
        {"riscv64", PROCESSOR_ARCHITECTURE_UNKNOWN}, {"i86", PROCESSOR_ARCHITECTURE_UNKNOWN}};
    for (const auto& [machine, architecture] : rows) {
        EXPECT_EQ(ProcessorArchitectureOfMachine(machine), architecture) << machine;
    }
}

TEST(LinuxDialogsTest, WithoutASessionBusTheMessageIsALineOnStderr) {
    test::IsolatedUser user;  // its runtime folder has no bus socket
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (user.RuntimeDir() / "no-bus").string());
    EXPECT_FALSE(SendDesktopNotification("caption", "text"));
    LinuxDialogs dialogs;
    ::testing::internal::CaptureStderr();
    dialogs.MessageBox("zoHook.dll can not be found!", "DURuz");
    dialogs.MessageBox("GetLineInfo Error", "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "duruz: message: DURuz: zoHook.dll can not be found!\n"
              "duruz: message: duruz: GetLineInfo Error\n");
}

// A private session bus with a notification server on it, run by the test itself.
class NotificationServer {
public:
    explicit NotificationServer(const std::filesystem::path& folder) : bus_daemon_(folder) {}
    ~NotificationServer() {
        if (bus_ != nullptr) {
            sd_bus_flush_close_unref(bus_);
        }
    }
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    [[nodiscard]] const std::string& Address() const { return bus_daemon_.Address(); }

    // Connects and takes the notification service's name; false on any failure.
    bool Serve() {
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, Address().c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
            return false;
        }
        if (sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0) {
            return false;
        }
        return sd_bus_add_object(bus_, nullptr, "/org/freedesktop/Notifications", &NotificationServer::OnMessage,
                                 this) >= 0;
    }

    // Handles bus traffic until a notification arrived; its app name, summary and body.
    std::optional<std::vector<std::string>> AwaitNotification() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!received_ && std::chrono::steady_clock::now() < deadline) {
            if (sd_bus_process(bus_, nullptr) > 0) {
                continue;
            }
            sd_bus_wait(bus_, 100000);
        }
        return received_;
    }

private:
    static int OnMessage(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
        if (!sd_bus_message_is_method_call(message, "org.freedesktop.Notifications", "Notify")) {
            return 0;
        }
        const char* app = nullptr;
        std::uint32_t replaces = 0;
        const char* icon = nullptr;
        const char* summary = nullptr;
        const char* body = nullptr;
        if (sd_bus_message_read(message, "susss", &app, &replaces, &icon, &summary, &body) < 0) {
            return 0;
        }
        static_cast<NotificationServer*>(self)->received_ = std::vector<std::string>{app, summary, body};
        return sd_bus_reply_method_return(message, "u", 1u);
    }

    test::PrivateBus bus_daemon_;
    sd_bus* bus_ = nullptr;
    std::optional<std::vector<std::string>> received_;
};

TEST(LinuxDialogsTest, WithASessionBusTheMessageIsAlsoADesktopNotification) {
    test::TempDir dir;
    NotificationServer server(dir.Path());
    ASSERT_FALSE(server.Address().empty()) << "dbus-daemon did not start (scripts/setup installs it)";
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", server.Address());
    ASSERT_TRUE(server.Serve());

    LinuxDialogs dialogs;
    ::testing::internal::CaptureStderr();
    dialogs.MessageBox("SetControlDetails Error", "GAMING MOUSE MONITOR");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "duruz: message: GAMING MOUSE MONITOR: SetControlDetails Error\n");
    const auto notification = server.AwaitNotification();
    ASSERT_TRUE(notification) << "no notification arrived";
    EXPECT_EQ(*notification, (std::vector<std::string>{"duruz", "GAMING MOUSE MONITOR", "SetControlDetails Error"}));
}

}  // namespace
}  // namespace duruz::platform
