#include "platform/sim/SimDeviceNodes.h"

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

namespace duruz::platform::sim {
namespace {

TEST(SimDeviceNodesTest, TheUsbInterfaceIdsComeFromTheCollectionsFirstTwo) {
    EXPECT_EQ(UsbIdsOfCollection({"HID\\VID_F0DE&PID_0D25&REV_0100&MI_01&Col02", "hid\\vid_f0de&pid_0d25&mi_01&col02",
                                  "HID\\VID_F0DE&UP:FFA0_U:0001"}),
              (std::vector<std::string>{"USB\\VID_F0DE&PID_0D25&REV_0100&MI_01", "USB\\vid_f0de&pid_0d25&mi_01"}));
    EXPECT_EQ(UsbIdsOfCollection({"HID\\VID_F0DE&PID_0D25&REV_0100", "HID\\VID_F0DE&PID_0D25"}),
              (std::vector<std::string>{"USB\\VID_F0DE&PID_0D25&REV_0100", "USB\\VID_F0DE&PID_0D25"}));
    EXPECT_EQ(UsbIdsOfCollection({"HID_DEVICE_UP:0001_U:0002", "HID_DEVICE"}), std::vector<std::string>{});
    EXPECT_EQ(UsbIdsOfCollection({"HID\\VID_F0DE&PID_0D25"}), std::vector<std::string>{});
}

TEST(SimDeviceNodesTest, WithoutAServerThereAreNoNodesAndNoStateChanges) {
    test::IsolatedUser user;
    SimDeviceNodes nodes(user.RuntimeDir() / "no-server.sock");
    EXPECT_EQ(nodes.Nodes(), std::vector<DeviceNode>{});
    EXPECT_FALSE(nodes.ChangeState("USB\\VID_F0DE&PID_0D25&MI_01\\sim", DeviceStateChange::Enable));
    EXPECT_FALSE(nodes.ChangeState("USB\\VID_F0DE&PID_0D25&MI_01\\other", DeviceStateChange::Enable));
}

}  // namespace
}  // namespace duruz::platform::sim
