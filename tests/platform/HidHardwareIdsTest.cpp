#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/HidCollections.h"
#include "platform/HidHardwareIds.h"
#include "platform/WinError.h"
#include "platform/sim/VirtualMouse.h"

namespace duruz::platform {
namespace {

using Strings = std::vector<std::string>;

TEST(HidHardwareIdsTest, TheVirtualMouseCollectionsGetTheIdsConfigIniLists) {
    HidHardwareIdParts parts;
    parts.VendorID = 0xF0DE;
    parts.ProductID = 0x0D25;
    parts.Release = 0x0100;
    parts.InterfaceNumber = 1;
    parts.CollectionNumber = 2;
    parts.UsagePage = 0xFFA0;
    parts.Usage = 0x0001;
    EXPECT_EQ(BuildHidHardwareIds(parts), (Strings{
                                              "HID\\VID_F0DE&PID_0D25&REV_0100&MI_01&Col02",
                                              "HID\\VID_F0DE&PID_0D25&MI_01&Col02",
                                              "HID\\VID_F0DE&UP:FFA0_U:0001",
                                              "HID_DEVICE_UP:FFA0_U:0001",
                                              "HID_DEVICE",
                                          }));
}

TEST(HidHardwareIdsTest, InterfaceAndCollectionOnlyWhereTheyApply) {
    struct Case {
        const char* what;
        std::uint32_t bus;
        std::optional<std::uint8_t> interfaceNumber;
        std::optional<std::uint8_t> collection;
        Strings firstTwo;
    };
    const Case cases[] = {
        {"single-interface device, one collection",
         kHidBusUsb,
         std::nullopt,
         std::nullopt,
         {"HID\\VID_ABCD&PID_00EF&REV_1A2B", "HID\\VID_ABCD&PID_00EF"}},
        {"composite, one collection",
         kHidBusUsb,
         0,
         std::nullopt,
         {"HID\\VID_ABCD&PID_00EF&REV_1A2B&MI_00", "HID\\VID_ABCD&PID_00EF&MI_00"}},
        {"many collections, hex collection number",
         kHidBusUsb,
         std::nullopt,
         0x1F,
         {"HID\\VID_ABCD&PID_00EF&REV_1A2B&Col1F", "HID\\VID_ABCD&PID_00EF&Col1F"}},
        {"no interface number off USB",
         0x05,
         2,
         3,
         {"HID\\VID_ABCD&PID_00EF&REV_1A2B&Col03", "HID\\VID_ABCD&PID_00EF&Col03"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HidHardwareIdParts parts;
        parts.Bus = c.bus;
        parts.VendorID = 0xabcd;
        parts.ProductID = 0xef;
        parts.Release = 0x1a2b;
        parts.InterfaceNumber = c.interfaceNumber;
        parts.CollectionNumber = c.collection;
        parts.UsagePage = 0x000c;
        parts.Usage = 0x00ff;
        const Strings ids = BuildHidHardwareIds(parts);
        ASSERT_EQ(ids.size(), 5U);
        EXPECT_EQ(Strings(ids.begin(), ids.begin() + 2), c.firstTwo);
        EXPECT_EQ(ids[2], "HID\\VID_ABCD&UP:000C_U:00FF");
        EXPECT_EQ(ids[3], "HID_DEVICE_UP:000C_U:00FF");
    }
}

TEST(HidCollectionsTest, TheVirtualMouseDescriptorGivesTwoInterfaces) {
    const sim::VirtualMouse mouse;
    const auto collections = DescribeHidCollections(mouse.ReportDescriptor());
    ASSERT_TRUE(collections.has_value());
    ASSERT_EQ(collections->size(), 2U);

    const HidCollectionInterface& pointer = (*collections)[0];
    EXPECT_EQ(pointer.Number, 1);
    EXPECT_EQ(pointer.Caps.UsagePage, 0x0001);
    EXPECT_EQ(pointer.Caps.Usage, 0x0002);
    EXPECT_EQ(pointer.Caps.InputReportByteLength, 7);
    EXPECT_EQ(pointer.Caps.FeatureReportByteLength, 0);
    EXPECT_EQ(pointer.InputReports, (std::map<std::uint8_t, std::uint16_t>{{1, 7}}));

    const HidCollectionInterface& vendor = (*collections)[1];
    EXPECT_EQ(vendor.Number, 2);
    EXPECT_EQ(vendor.Caps.UsagePage, 0xFFA0);
    EXPECT_EQ(vendor.Caps.Usage, 0x0001);
    EXPECT_EQ(vendor.Caps.InputReportByteLength, 8);
    EXPECT_EQ(vendor.Caps.OutputReportByteLength, 0);
    EXPECT_EQ(vendor.Caps.FeatureReportByteLength, 2048);
    EXPECT_TRUE(vendor.UsesReportIDs);
    EXPECT_EQ(vendor.InputReports, (std::map<std::uint8_t, std::uint16_t>{{7, 8}, {8, 8}}));
    EXPECT_EQ(vendor.FeatureReports,
              (std::map<std::uint8_t, std::uint16_t>{{2, 16}, {3, 64}, {4, 256}, {5, 1024}, {6, 2048}}));
    EXPECT_TRUE(vendor.OutputReports.empty());
    EXPECT_EQ(vendor.PreparsedData->Caps().FeatureReportByteLength, 2048);
}

TEST(HidCollectionsTest, ThePreparsedDataReadsTheButtonsOfAnInputReport) {
    const sim::VirtualMouse mouse;
    const auto collections = DescribeHidCollections(mouse.ReportDescriptor());
    ASSERT_TRUE(collections.has_value());
    const HidPreparsedData& pointer = *(*collections)[0].PreparsedData;
    EXPECT_EQ(pointer.MaxInputUsageListLength(), 5U);

    const std::vector<std::uint8_t> report = {0x01, 0x05, 0x10, 0x00, 0x00, 0x00, 0x00};  // buttons 1 and 3
    std::vector<HidUsageAndPage> usages;
    EXPECT_EQ(pointer.GetInputUsages(report, 5, usages), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(usages, (std::vector<HidUsageAndPage>{{1, 0x0009}, {3, 0x0009}}));
}

TEST(HidCollectionsTest, ADescriptorThatDoesNotParseGivesNoInterface) {
    const std::vector<std::uint8_t> truncated = {0x05, 0x01, 0x09, 0x02, 0xA1};  // collection without its data
    EXPECT_FALSE(DescribeHidCollections(truncated).has_value());
}

}  // namespace
}  // namespace duruz::platform
