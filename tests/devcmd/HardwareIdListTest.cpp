#include "devcmd/HardwareIdList.h"

#include <gtest/gtest.h>

namespace duruz {
namespace {

TEST(HardwareIdListTest, AnyOfTheNodesIdsMatchesAWholeEntryWithoutLetterCase) {
    const HardwareIdList list({"USB\\VID_F0DE&PID_0D25&MI_01", "HID\\VID_F0DE&PID_0D25&MI_01&Col02"});
    const std::vector<std::string> mouse = {"usb\\vid_f0de&pid_0d25&rev_0100&mi_01", "usb\\vid_f0de&pid_0d25&mi_01"};
    EXPECT_TRUE(list.Contains(mouse));
    const std::vector<std::string> collection = {"HID\\VID_F0DE&PID_0D25&MI_01&COL02"};
    EXPECT_TRUE(list.Contains(collection));

    const std::vector<std::string> prefixOnly = {"USB\\VID_F0DE&PID_0D25", "USB\\VID_F0DE&PID_0D25&MI_01&X"};
    EXPECT_FALSE(list.Contains(prefixOnly));
    EXPECT_FALSE(list.Contains(std::vector<std::string>{}));
}

TEST(HardwareIdListTest, AnEmptyListHoldsNothingAndKeepsTheGivenOrder) {
    const std::vector<std::string> ids = {"HID_DEVICE"};
    EXPECT_FALSE(HardwareIdList().Contains(ids));
    EXPECT_FALSE(HardwareIdList({""}).Contains(ids));
    const HardwareIdList list({"b", "A", "b"});
    EXPECT_EQ(list.Ids(), (std::vector<std::string>{"b", "A", "b"}));
}

}  // namespace
}  // namespace duruz
