#include <gtest/gtest.h>

#include <csignal>

#include "platform/RegistryDeviceSetup.h"
#include "platform/sim/MemoryRegistry.h"
#include "platform/sim/SimDeviceNodes.h"
#include "platform/sim/SimHidBus.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

namespace duruz::platform::sim {
namespace {

using test::ChildProcess;

const std::string kUsbNode = "USB\\VID_F0DE&PID_0D25&MI_01\\sim";

// Device setup over the nodes of a running duruz-sim.
class SimDeviceSetupTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.WaitForOutput("serving at")) << server_.Errors(); }
    void TearDown() override {
        server_.Signal(SIGTERM);
        EXPECT_EQ(server_.Wait(), 0);
    }

    test::IsolatedUser user_;
    ChildProcess server_ = ChildProcess::Spawn(test::BinDir() / "duruz-sim", {"serve"});
    MemoryRegistry registry_;
    RegistryDeviceSetup setup_{registry_, std::make_unique<SimDeviceNodes>(), user_.Home().string(), {}};
};

TEST_F(SimDeviceSetupTest, TheVirtualMouseIsItsUsbInterfaceAndItsTwoCollections) {
    const auto nodes = setup_.EnumerateNodes(kHidSetupClassGuid);
    ASSERT_TRUE(nodes);
    EXPECT_EQ(*nodes, (std::vector<std::string>{kUsbNode, "HID\\VID_F0DE&PID_0D25&MI_01&Col01\\sim",
                                                "HID\\VID_F0DE&PID_0D25&MI_01&Col02\\sim"}));
    EXPECT_EQ(setup_.GetProperty(kUsbNode, DeviceProperty::HardwareID),
              (std::vector<std::string>{"USB\\VID_F0DE&PID_0D25&REV_0100&MI_01", "USB\\VID_F0DE&PID_0D25&MI_01"}));
    EXPECT_EQ(setup_.GetStatus(kUsbNode), DN_DRIVER_LOADED | DN_STARTED);
}

TEST_F(SimDeviceSetupTest, ARestartUnplugsAndPlugsTheMouse) {
    ASSERT_TRUE(setup_.ChangeState(kUsbNode, DeviceStateChange::Disable));
    EXPECT_EQ(SimHidBus().EnumerateInterfaces()->size(), 0U);
    EXPECT_EQ(setup_.GetStatus(kUsbNode), std::nullopt);
    ASSERT_TRUE(setup_.ChangeState(kUsbNode, DeviceStateChange::Enable));
    EXPECT_EQ(SimHidBus().EnumerateInterfaces()->size(), 2U);
    EXPECT_EQ(setup_.GetStatus(kUsbNode), DN_DRIVER_LOADED | DN_STARTED);
}

}  // namespace
}  // namespace duruz::platform::sim
