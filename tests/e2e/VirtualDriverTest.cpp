// The simulated filter driver of duruz-sim serve, reached as a real client reaches it: through
// the control-device socket of the runtime folder, with duruz-sim's verbs scripting it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/WinError.h"
#include "platform/posix/SocketControlDevices.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::ChildProcess;
using test::ProgramResult;

constexpr auto kLimit = 10s;  // a bound against hanging, never a measurement
constexpr std::uint32_t kCpiUnit = 0x80008004;
constexpr std::uint32_t kCurrentCpi = 0x8000800C;
constexpr std::uint32_t kMonitorRead = 0x80008008;
const std::string kDevice = "usbhmfx00001";  // DeviceName of the installed config.ini

class VirtualDriverTest : public ::testing::Test {
protected:
    void SetUp() override { Serve(test::BinDir() / "duruz-sim"); }

    void Serve(const fs::path& program) {
        server_.emplace(ChildProcess::Spawn(program, {"serve"}));
        ASSERT_TRUE(server_->WaitForOutput("serving at")) << server_->Errors();
    }

    static ProgramResult Sim(const std::vector<std::string>& args) {
        return test::RunProgram(test::BinDir() / "duruz-sim", args);
    }

    static void Script(const std::vector<std::string>& args) {
        const ProgramResult result = Sim(args);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    static std::string Log() {
        const ProgramResult log = Sim({"log"});
        EXPECT_EQ(log.status, 0) << log.err;
        return log.out;
    }

    std::unique_ptr<ControlHandle> Open(const std::string& name = kDevice) {
        auto opened = devices_.Open(name);
        EXPECT_EQ(opened.error, ERROR_SUCCESS);
        return std::move(opened.handle);
    }

    test::IsolatedUser user_;
    std::optional<ChildProcess> server_;
    SocketControlDevices devices_;
};

TEST_F(VirtualDriverTest, TheCpiRequestsAreAnsweredAndEveryRequestIsLoggedWithItsInput) {
    const auto handle = Open();
    ASSERT_TRUE(handle);
    Bytes level = {0x03, 0x00};
    EXPECT_EQ(handle->Request(kCurrentCpi, level, level).Status, ERROR_SUCCESS);
    Bytes unit(238, 0);
    unit[0] = 0x5D;
    unit[1] = 0x3A;
    EXPECT_EQ(handle->Request(kCpiUnit, unit, unit).Status, ERROR_SUCCESS);
    Bytes shortUnit = {0x01, 0x02};
    EXPECT_EQ(handle->Request(kCpiUnit, shortUnit, shortUnit).Status, ERROR_INVALID_PARAMETER);
    Bytes other = {0xFF};
    EXPECT_EQ(handle->Request(0x00220004, other, other).Status, ERROR_SUCCESS);

    const std::string log = Log();
    EXPECT_NE(log.find(" ioctl 0x8000800c 0300\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" ioctl 0x80008004 5d3a" + std::string(236 * 2, '0') + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" ioctl 0x80008004 0102 failed 87\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" ioctl 0x00220004 ff\n"), std::string::npos) << log;
}

// Off, the driver is not there: open handles are cut off and opens fail as for a driver that is
// not installed; on, it is back.
TEST_F(VirtualDriverTest, WithTheDriverOffOpensFailUntilItIsOnAgain) {
    const auto before = Open();
    ASSERT_TRUE(before);
    Script({"driver", "off"});
    Bytes level = {0x01, 0x00};
    EXPECT_EQ(before->Request(kCurrentCpi, level, level).Status, ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(devices_.Open(kDevice).error, ERROR_FILE_NOT_FOUND);

    Script({"driver", "on"});
    const auto after = Open();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->Request(kCurrentCpi, level, level).Status, ERROR_SUCCESS);
}

TEST_F(VirtualDriverTest, FedBytesCompleteThePendingReadOrWaitForTheNextOne) {
    const auto handle = Open();
    ASSERT_TRUE(handle);
    Bytes first(16, 0);
    auto read = handle->StartRequest(kMonitorRead, {}, first);
    ASSERT_TRUE(read.pending);
    Script({"driver", "feed", "0a0b", "0c"});
    ASSERT_TRUE(read.pending->Completed().WaitFor(kLimit));
    EXPECT_EQ(read.pending->Result().Status, ERROR_SUCCESS);
    EXPECT_EQ(read.pending->Result().BytesReturned, 3U);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 4), (Bytes{0x0A, 0x0B, 0x0C, 0x00}));

    // Fed first, taken by the next read; a read too small for them gets what fits.
    Script({"driver", "feed", "01:02:03"});
    Bytes small(2, 0);
    auto next = handle->StartRequest(kMonitorRead, {}, small);
    ASSERT_TRUE(next.pending);
    ASSERT_TRUE(next.pending->Completed().WaitFor(kLimit));
    EXPECT_EQ(next.pending->Result().Status, ERROR_MORE_DATA);
    EXPECT_EQ(small, (Bytes{0x01, 0x02}));
    EXPECT_NE(Log().find(" ioctl 0x80008008\n"), std::string::npos);

    const ProgramResult bad = Sim({"driver", "feed", "0x1"});
    EXPECT_EQ(bad.status, 2) << bad.err;
}

// A read cancelled while pending is gone from the driver too: bytes fed afterwards wait for the
// next read instead of vanishing into the cancelled one.
TEST_F(VirtualDriverTest, ACancelledReadDoesNotSwallowWhatIsFedAfterIt) {
    const auto handle = Open();
    ASSERT_TRUE(handle);
    Bytes cancelled(4, 0);
    auto read = handle->StartRequest(kMonitorRead, {}, cancelled);
    ASSERT_TRUE(read.pending);
    read.pending->Cancel();
    EXPECT_EQ(read.pending->Result().Status, ERROR_OPERATION_ABORTED);
    // The driver takes a connection's frames in order: once this is answered, it had the cancel.
    Bytes level = {0x00, 0x00};
    ASSERT_EQ(handle->Request(kCurrentCpi, level, level).Status, ERROR_SUCCESS);

    Script({"driver", "feed", "77"});
    Bytes next(4, 0);
    auto second = handle->StartRequest(kMonitorRead, {}, next);
    ASSERT_TRUE(second.pending);
    ASSERT_TRUE(second.pending->Completed().WaitFor(kLimit));
    EXPECT_EQ(second.pending->Result().BytesReturned, 1U);
    EXPECT_EQ(next[0], 0x77);
    EXPECT_EQ(cancelled, Bytes(4, 0));
}

// The driver takes its name from config.ini beside the program, as the monitor does.
TEST_F(VirtualDriverTest, TheDriverServesTheDeviceNameOfItsInstallation) {
    server_->Signal(SIGTERM);
    ASSERT_EQ(server_->Wait(), 0) << server_->Errors();
    const test::TempDir install;
    fs::copy_file(test::BinDir() / "duruz-sim", install.Path() / "duruz-sim");
    std::ofstream(install.Path() / "config.ini") << "[DEVICE]\nDeviceName=otherfx\n";
    Serve(install.Path() / "duruz-sim");
    EXPECT_EQ(devices_.Open(kDevice).error, ERROR_FILE_NOT_FOUND);
    const auto handle = Open("otherfx");
    ASSERT_TRUE(handle);
    Bytes level = {0x02, 0x00};
    EXPECT_EQ(handle->Request(kCurrentCpi, level, level).Status, ERROR_SUCCESS);
}

// A second server in the same runtime folder finds the first one's driver at the socket: it says
// so in one line and serves the rest of its world without a driver of its own.
TEST_F(VirtualDriverTest, ASecondServerWhoseDriverIsTakenServesWithoutIt) {
    const test::ScopedEnv second("DURUZ_SIM", (user_.RuntimeDir() / "second.sock").string());
    auto other = ChildProcess::Spawn(test::BinDir() / "duruz-sim", {"serve"});
    ASSERT_TRUE(other.WaitForOutput("serving at")) << other.Errors();
    EXPECT_NE(other.Errors().find("a driver already answers at"), std::string::npos) << other.Errors();
    const ProgramResult unplug = Sim({"unplug"});
    EXPECT_EQ(unplug.status, 0) << unplug.err;
    EXPECT_NE(Log().find(" unplug\n"), std::string::npos);  // the second server's log

    // The first server's driver is untouched.
    const auto handle = Open();
    ASSERT_TRUE(handle);
    Bytes level = {0x01, 0x00};
    EXPECT_EQ(handle->Request(kCurrentCpi, level, level).Status, ERROR_SUCCESS);
}

}  // namespace
}  // namespace duruz::platform
