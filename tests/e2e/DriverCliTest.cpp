// duruzctl driver against duruz-sim serve: what reaches the virtual filter driver, and what the
// tool says when the driver is not there.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

using test::ChildProcess;
using test::ProgramResult;

class DriverCliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.WaitForOutput("serving at")) << server_.Errors(); }
    void TearDown() override {
        server_.Signal(SIGTERM);
        EXPECT_EQ(server_.Wait(), 0);
    }

    static ProgramResult Ctl(const std::vector<std::string>& args) {
        return test::RunProgram(test::BinDir() / "duruzctl", args);
    }
    static ProgramResult Sim(const std::vector<std::string>& args) {
        return test::RunProgram(test::BinDir() / "duruz-sim", args);
    }
    // The driver's log lines, without their time stamps.
    static std::vector<std::string> IoctlLines() {
        std::vector<std::string> lines;
        const std::string log = Sim({"log"}).out;
        for (std::size_t start = 0; start < log.size();) {
            const std::size_t end = log.find('\n', start);
            const std::string line = log.substr(start, end - start);
            if (const auto at = line.find(" ioctl "); at != std::string::npos) {
                lines.push_back(line.substr(at + 1));
            }
            start = end == std::string::npos ? log.size() : end + 1;
        }
        return lines;
    }

    test::IsolatedUser user_;
    test::ScopedEnv platform_{"DURUZ_PLATFORM", "sim"};
    ChildProcess server_ = ChildProcess::Spawn(test::BinDir() / "duruz-sim", {"serve"});
};

// The five game levels 500 .. 4000, all in use, as (Enabled, X, Y) with 32-bit values.
const std::string kGameLevels =
    "01f4010000f4010000"
    "01e8030000e8030000"
    "01d0070000d0070000"
    "01b80b0000b80b0000"
    "01a00f0000a00f0000" +
    std::string(5 * 9 * 2, '0');
const std::string kRates = "6400640064006400640064006400640064006400" + std::string(5 * 4 * 2, '0');
const std::string kHeader = "5d3a0100080002030405000000000000";

// A fresh store makes game profile 2 active, with its factory levels and level 2 selected.
TEST_F(DriverCliTest, SendCpiSendsTheActiveProfilesUnit) {
    const ProgramResult sent = Ctl({"driver", "send-cpi"});
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(IoctlLines(),
              std::vector<std::string>{"ioctl 0x80008004 " + kHeader + "0200" + kGameLevels + kGameLevels + kRates});
}

TEST_F(DriverCliTest, OptionsChooseTheProfileAndTheLevel) {
    const ProgramResult sent = Ctl({"driver", "send-cpi", "--game", "0", "--level", "4"});
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_NE(sent.out.find("game profile 0 with level 4"), std::string::npos) << sent.out;
    const auto lines = IoctlLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 17 + kHeader.size() + 4), "ioctl 0x80008004 " + kHeader + "0400");

    for (const auto& bad : {std::vector<std::string>{"--game", "5"}, {"--level", "11"}, {"extra"}}) {
        std::vector<std::string> args{"driver", "send-cpi"};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(Ctl(args).status, 2) << bad.front();
    }
}

TEST_F(DriverCliTest, LevelSendsTheIndexLittleEndian) {
    ASSERT_EQ(Ctl({"driver", "level", "3"}).status, 0);
    ASSERT_EQ(Ctl({"driver", "level", "0x102"}).status, 0);
    EXPECT_EQ(IoctlLines(), (std::vector<std::string>{"ioctl 0x8000800c 0300", "ioctl 0x8000800c 0201"}));
    EXPECT_EQ(Ctl({"driver", "level", "65536"}).status, 2);
}

TEST_F(DriverCliTest, WithoutTheDriverTheToolSaysTheDeviceCannotBeOpened) {
    ASSERT_EQ(Sim({"driver", "off"}).status, 0);
    for (const auto& verb : {std::vector<std::string>{"driver", "send-cpi"}, {"driver", "level", "1"}}) {
        const ProgramResult result = Ctl(verb);
        EXPECT_EQ(result.status, 1) << verb[1];
        EXPECT_NE(result.err.find("cannot be opened (21)"), std::string::npos) << result.err;
    }
    const ProgramResult status = Ctl({"driver", "status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_NE(status.out.find("usbhmfx00001: absent"), std::string::npos) << status.out;
    EXPECT_TRUE(IoctlLines().empty());
}

// On the virtual mouse the unsigned package goes on and off by hand, once per state.
TEST_F(DriverCliTest, InstallAndUninstallTreatTheListedNode) {
    const auto run = [](const char* verb) {
        const ProgramResult result = Ctl({"driver", verb});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    };
    EXPECT_EQ(run("install"), "USB\\VID_F0DE&PID_0D25&MI_01\\sim: by-hand-install\n");
    EXPECT_EQ(run("install"), "USB\\VID_F0DE&PID_0D25&MI_01\\sim: nothing\n");
    EXPECT_EQ(run("uninstall"), "USB\\VID_F0DE&PID_0D25&MI_01\\sim: by-hand-remove\n");
    EXPECT_EQ(run("uninstall"), "USB\\VID_F0DE&PID_0D25&MI_01\\sim: nothing\n");
}

}  // namespace
}  // namespace duruz
