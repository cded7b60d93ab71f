// The monitor after the system wakes from sleep: logind's PrepareForSleep(false) on the system
// bus (here a private bus of the test's own, which also plays logind) sets the mouse up again.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "MonitorProcesses.h"
#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz {
namespace {

using test::ChildProcess;

// logind as far as the monitor hears of it: its name on the bus and its sleep signal.
class FakeLogind {
public:
    explicit FakeLogind(const std::string& address) {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) {
            return;
        }
        bus_.reset(bus);
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0 || sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0) {
            bus_.reset();
        }
    }
    [[nodiscard]] bool Ready() const { return bus_ != nullptr; }

    bool PrepareForSleep(bool sleeping) {
        return sd_bus_emit_signal(bus_.get(), "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", "b", sleeping ? 1 : 0) >= 0 &&
               sd_bus_flush(bus_.get()) >= 0;
    }

private:
    struct Closer {
        void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
    };
    std::unique_ptr<sd_bus, Closer> bus_;
};

class MonitorSleepTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PrivateBus::Available()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not start";
        ASSERT_TRUE(logind_.Ready());
        server_.emplace(ChildProcess::Spawn(test::BinDir() / "duruz-sim", {"serve"}));
        ASSERT_TRUE(server_->WaitForOutput("serving at")) << server_->Errors();
    }

    test::IsolatedUser user_;
    test::ScopedEnv platform_{"DURUZ_PLATFORM", "sim"};
    test::TempDir busDir_;
    test::PrivateBus bus_{busDir_.Path()};
    test::ScopedEnv systemBus_{"DBUS_SYSTEM_BUS_ADDRESS", bus_.Address()};
    FakeLogind logind_{bus_.Address()};
    std::optional<ChildProcess> server_;
};

TEST_F(MonitorSleepTest, AWakeUpFromSleepSetsTheMouseUpAgainAsAnArrivalDoes) {
    auto monitor = test::StartMonitor();
    const auto first = test::ExpectReinitialisation();
    ASSERT_TRUE(first) << monitor.Errors();

    // Going to sleep changes nothing; waking up re-initialises after the arrival's pause.
    ASSERT_TRUE(logind_.PrepareForSleep(true));
    ASSERT_TRUE(logind_.PrepareForSleep(false));
    const auto again = test::ExpectReinitialisation(*first + 1);
    ASSERT_TRUE(again) << monitor.Errors();
    const auto log = test::SimLog();
    EXPECT_GE(log[*again].Ms - log[*first].Ms, 1500) << "the same pause as after an arrival";

    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();
}

TEST_F(MonitorSleepTest, WithoutASystemBusTheMonitorRunsAsBeforeAndSaysSoOnce) {
    const test::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (busDir_.Path() / "none").string());
    auto monitor = test::StartMonitor();
    ASSERT_TRUE(test::ExpectReinitialisation()) << monitor.Errors();
    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();
    const std::string errors = monitor.Errors();
    const std::string line = "no system bus: wake-ups from sleep are not noticed";
    const auto at = errors.find(line);
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << errors;
}

}  // namespace
}  // namespace duruz
