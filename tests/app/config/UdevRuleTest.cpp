#include "app/config/UdevRule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace duruz {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(UdevRuleTest, HardwareIdsGiveTheirVendorAndProductOrNothing) {
    struct Case {
        const char* Id;
        std::optional<TDeviceIds> Expected;
    };
    const std::vector<Case> cases = {
        {R"(HID\VID_F0DE&PID_0D25&MI_01&Col02)", TDeviceIds{0xF0DE, 0x0D25}},
        {R"(USB\VID_F0DE&PID_0D25&REV_0100&MI_01)", TDeviceIds{0xF0DE, 0x0D25}},
        {R"(hid\vid_046d&pid_c52b)", TDeviceIds{0x046D, 0xC52B}},
        {R"(HID\PID_0D25&VID_F0DE)", TDeviceIds{0xF0DE, 0x0D25}},
        {R"(HID_DEVICE_UP:FFA0_U:0001)", std::nullopt},
        {R"(HID_DEVICE)", std::nullopt},
        {R"(HID\VID_F0DE&UP:FFA0_U:0001)", std::nullopt},
        {R"(HID\VID_F0D&PID_0D25)", std::nullopt},
        {R"(HID\VID_F0DEE&PID_0D25)", std::nullopt},
        {R"(HID\VID_F0DG&PID_0D25)", std::nullopt},
        {R"(HID\VID_F0DE&PID_0D25&VID_1234)", std::nullopt},
        {R"(HID\XVID_F0DE&PID_0D25)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceIdsOf(c.Id), c.Expected) << c.Id;
    }
}

TEST(UdevRuleTest, TheListsNameEachDeviceOnceInTheOrderFirstNamed) {
    const IniFile config = IniFile::Parse(
        "[IncludeHIDDeviceList]\n"
        "id1=HID\\VID_F0DE&PID_0D25&MI_01&Col02\n"
        "[devicelist]\n"
        "id1=HID_DEVICE\n"
        "id2=HID\\VID_1234&PID_5678\n"
        "id3=hid\\vid_f0de&pid_0d25&mi_01&col01\n"
        "id4=\n"
        "id5=HID\\VID_AAAA&PID_BBBB\n"
        "[usbdevicelist]\n"
        "id1=USB\\VID_0001&PID_0002&MI_01\n"
        "[other]\n"
        "id1=USB\\VID_0003&PID_0004\n");
    EXPECT_THAT(ListedDevices(config),
                ElementsAre(TDeviceIds{0xF0DE, 0x0D25}, TDeviceIds{0x1234, 0x5678}, TDeviceIds{0x0001, 0x0002}))
        << "a list ends at its first empty id; other sections are not device lists";
    EXPECT_THAT(ListedDevices(IniFile::Parse("[devicelist]\nid1=HID_DEVICE\n")), IsEmpty());
}

TEST(UdevRuleTest, EachDeviceGetsOneRuleOnItsHidName) {
    const std::vector<TDeviceIds> devices = {{0xF0DE, 0x0D25}, {0x046D, 0x000A}};
    const std::string rules = UdevRulesFor(devices);
    EXPECT_THAT(rules, HasSubstr("SUBSYSTEM==\"hidraw\", KERNELS==\"*:F0DE:0D25.*\", TAG+=\"uaccess\"\n"));
    EXPECT_THAT(rules, HasSubstr("SUBSYSTEM==\"hidraw\", KERNELS==\"*:046D:000A.*\", TAG+=\"uaccess\"\n"));
    EXPECT_EQ(UdevRulesFor({}).find("SUBSYSTEM"), std::string::npos);
}

}  // namespace
}  // namespace duruz
