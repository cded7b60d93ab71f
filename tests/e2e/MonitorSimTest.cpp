// The monitor as a whole process on the simulated mouse and driver, with the configuration
// program's side played by `duruzctl msg listen`.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "MonitorProcesses.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz {
namespace {

using test::ChildProcess;
using test::Ctl;
using test::ProgramResult;
using test::SimLog;
using test::SimScript;
using test::StartMonitor;
using test::WaitForSimLogLine;

class MonitorSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.emplace(ChildProcess::Spawn(test::BinDir() / "duruz-sim", {"serve"}));
        ASSERT_TRUE(server_->WaitForOutput("serving at")) << server_->Errors();
        listener_.emplace(ChildProcess::Spawn(test::BinDir() / "duruzctl", {"msg", "listen"}));
        ASSERT_TRUE(test::WaitUntil([] {
            return Ctl({"msg", "find", "TQVCFGMAIN"}).status == 0;
        })) << listener_->Errors();
    }

    test::IsolatedUser user_;
    test::ScopedEnv platform_{"DURUZ_PLATFORM", "sim"};
    std::optional<ChildProcess> server_;
    std::optional<ChildProcess> listener_;
};

TEST_F(MonitorSimTest, TheMonitorInitialisesTheMouseRelaysItsEventsAndSwitchesTheDriverOffOnSigterm) {
    // A mark in the simulator's time just before the monitor starts (the monitor is not there to
    // decode it).
    SimScript({"report", "0800000000000000"});
    const auto mark = WaitForSimLogLine("input", "08000000");
    ASSERT_TRUE(mark);
    auto monitor = StartMonitor();

    // The initialisation: the active CPI level is read, then the CPI state goes to the driver.
    const auto unit = test::ExpectReinitialisation();
    ASSERT_TRUE(unit) << monitor.Errors();
    const auto log = SimLog();
    EXPECT_LT(log[*unit].Ms - mark->Ms, 4000) << "start-up arrival after 1500 ms, debounced 1500 ms more";

    // A second monitor ends at once with 0 and changes nothing.
    auto second = StartMonitor();
    EXPECT_TRUE(test::WaitUntil([&] { return second.TryWait().has_value(); }));
    EXPECT_EQ(second.Wait(), 0) << second.Errors();
    EXPECT_EQ(monitor.TryWait(), std::nullopt);

    SimScript({"key", "21"});
    EXPECT_TRUE(listener_->WaitForOutput("7040 0 0\n")) << listener_->Output();

    SimScript({"cpi-level", "4"});
    EXPECT_TRUE(listener_->WaitForOutput("7042 4 0\n")) << listener_->Output();
    const auto level = WaitForSimLogLine("ioctl", "0x8000800c 0400");
    ASSERT_TRUE(level);
    const auto report = WaitForSimLogLine("input", "080204");
    ASSERT_TRUE(report);
    EXPECT_GE(level->Ms - report->Ms, 100) << "the level goes to the driver 100 ms after the report";

    SimScript({"report", "0806090000000000"});
    EXPECT_TRUE(listener_->WaitForOutput("7043 9 0\n")) << listener_->Output();

    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();
    EXPECT_TRUE(listener_->WaitForOutput("7036 0 0\n")) << listener_->Output();
    const auto lastRequest = test::LastSimLogLine(SimLog(), "ioctl");
    ASSERT_TRUE(lastRequest);
    EXPECT_EQ(lastRequest->Args.rfind(test::kCpiStateOff, 0), 0U) << lastRequest->Args;
    EXPECT_EQ(listener_->Output(), "7040 0 0\n7042 4 0\n7043 9 0\n7036 0 0\n");
}

TEST_F(MonitorSimTest, AButtonCarryingTheMicrophoneFunctionTogglesTheVirtualMicrophone) {
    // Button 4 of the active game profile (2 in a fresh home) mutes the microphone.
    const test::TempDir dir;
    const std::string json = (dir.Path() / "mute.json").string();
    std::ofstream(json) << R"({"ConfigInfo": {"ButtonFuncInfo": [{}, {}, {}, {}, {"FunctionIndex": 28}]}})";
    const ProgramResult imported = Ctl({"profile", "import", "--game", "2", json});
    ASSERT_EQ(imported.status, 0) << imported.err;
    auto monitor = StartMonitor();
    ASSERT_TRUE(WaitForSimLogLine("ioctl", "0x80008004")) << monitor.Errors();
    ASSERT_TRUE(test::WaitUntilReading(*listener_)) << monitor.Errors();

    SimScript({"key", "4"});
    EXPECT_TRUE(WaitForSimLogLine("mic-mute", "1")) << monitor.Errors();
    SimScript({"key", "4"});
    EXPECT_TRUE(WaitForSimLogLine("mic-mute", "0")) << monitor.Errors();

    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();
}

TEST_F(MonitorSimTest, SigintTakesTheSamePathAsExit) {
    auto monitor = StartMonitor();
    ASSERT_TRUE(test::WaitUntil([] { return Ctl({"msg", "find", "VODUROZIZO"}).status == 0; }));
    monitor.Signal(SIGINT);
    EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();
    EXPECT_TRUE(listener_->WaitForOutput("7036 0 0\n")) << listener_->Output();
    EXPECT_EQ(Ctl({"msg", "find", "VODUROZIZO"}).status, 1);
}

}  // namespace
}  // namespace duruz
