#include <gtest/gtest.h>

#include <sys/socket.h>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "hid/fixtures/Descriptors.h"
#include "platform/HidCollections.h"
#include "platform/HidHardwareIds.h"
#include "platform/WinError.h"
#include "platform/linux/HidrawBus.h"
#include "platform/linux/HidrawDevice.h"
#include "platform/linux/HidrawInterfaces.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/VirtualMouse.h"
#include "support/HidReads.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
using test::ReadOne;

Bytes MouseDescriptor() {
    const sim::VirtualMouse mouse;
    const auto descriptor = mouse.ReportDescriptor();
    return Bytes(descriptor.begin(), descriptor.end());
}

// One vendor collection without report IDs: a 4-byte input and a 4-byte output report.
const Bytes kNoIdDescriptor = {
    0x06, 0x00, 0xFF,  // Usage Page (0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x04,        //   Report Count (4)
    0x09, 0x02,        //   Usage (2)
    0x81, 0x02,        //   Input (Data, Var, Abs)
    0x09, 0x03,        //   Usage (3)
    0x91, 0x02,        //   Output (Data, Var, Abs)
    0xC0,              // End Collection
};

HidrawNodeFacts MouseFacts() {
    HidrawNodeFacts facts;
    facts.NodePath = "/dev/hidraw3";
    facts.Bus = kHidBusUsb;
    facts.VendorID = 0xF0DE;
    facts.ProductID = 0x0D25;
    facts.Release = 0x0100;
    facts.Phys = "usb-0000:00:14.0-2/input1";
    facts.UsbInterfaceCount = 2;
    facts.Descriptor = MouseDescriptor();
    return facts;
}

HidCollectionInterface CollectionOf(const Bytes& descriptor, std::size_t index) {
    auto collections = DescribeHidCollections(descriptor);
    EXPECT_TRUE(collections.has_value());
    return std::move(collections->at(index));
}

TEST(HidrawInterfacesTest, EachCollectionOfTheMouseIsAnInterfaceWithItsOwnPathAndHardwareIds) {
    const auto interfaces = InterfacesOfNode(MouseFacts());
    ASSERT_EQ(interfaces.size(), 2U);
    EXPECT_EQ(interfaces[0].Path, "/dev/hidraw3#col01");
    EXPECT_EQ(interfaces[0].HardwareIds, (Strings{
                                             "HID\\VID_F0DE&PID_0D25&REV_0100&MI_01&Col01",
                                             "HID\\VID_F0DE&PID_0D25&MI_01&Col01",
                                             "HID\\VID_F0DE&UP:0001_U:0002",
                                             "HID_DEVICE_UP:0001_U:0002",
                                             "HID_DEVICE",
                                         }));
    EXPECT_EQ(interfaces[1].Path, "/dev/hidraw3#col02");
    EXPECT_EQ(interfaces[1].HardwareIds[0], "HID\\VID_F0DE&PID_0D25&REV_0100&MI_01&Col02");
    EXPECT_EQ(interfaces[1].HardwareIds[2], "HID\\VID_F0DE&UP:FFA0_U:0001");

    // Each collection owns its own input reports: the pointer's 1, the vendor's 7 and 8.
    const HidCollectionInterface& pointer = interfaces[0].Collection;
    const HidCollectionInterface& vendor = interfaces[1].Collection;
    for (const std::uint8_t id : {1, 7, 8, 2, 0}) {
        SCOPED_TRACE(static_cast<int>(id));
        EXPECT_EQ(CollectionOwnsInputReport(pointer, id), id == 1);
        EXPECT_EQ(CollectionOwnsInputReport(vendor, id), id == 7 || id == 8);
    }
    EXPECT_EQ(vendor.Caps.FeatureReportByteLength, 2048);
    EXPECT_TRUE(vendor.FeatureReports.contains(3));
    EXPECT_FALSE(pointer.FeatureReports.contains(3));
}

TEST(HidrawInterfacesTest, TheInterfaceNumberIsOnlyThereForAUsbInterfaceOfACompositeDevice) {
    struct Case {
        const char* what;
        std::uint32_t bus;
        std::string phys;
        std::optional<int> usbInterfaces;
        std::string firstId;
    };
    const Case cases[] = {
        {"composite USB device", kHidBusUsb, "usb-0000:00:14.0-2/input1", 2,
         "HID\\VID_F0DE&PID_0D25&REV_0100&MI_01&Col01"},
        {"USB device with one interface", kHidBusUsb, "usb-0000:00:14.0-2/input0", 1,
         "HID\\VID_F0DE&PID_0D25&REV_0100&Col01"},
        {"no USB device found: the path decides", kHidBusUsb, "usb-duruz-sim/input3", std::nullopt,
         "HID\\VID_F0DE&PID_0D25&REV_0100&MI_03&Col01"},
        {"a path without an interface", kHidBusUsb, "usb-0000:00:14.0-2", 2, "HID\\VID_F0DE&PID_0D25&REV_0100&Col01"},
        {"Bluetooth", 0x05, "aa:bb:cc:dd:ee:ff/input1", std::nullopt, "HID\\VID_F0DE&PID_0D25&REV_0100&Col01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HidrawNodeFacts facts = MouseFacts();
        facts.Bus = c.bus;
        facts.Phys = c.phys;
        facts.UsbInterfaceCount = c.usbInterfaces;
        const auto interfaces = InterfacesOfNode(facts);
        ASSERT_EQ(interfaces.size(), 2U);
        EXPECT_EQ(interfaces[0].HardwareIds[0], c.firstId);
    }
}

TEST(HidrawInterfacesTest, ADeviceWithOneCollectionKeepsThePlainNodePathAndNoCollectionInItsIds) {
    HidrawNodeFacts facts = MouseFacts();
    facts.Descriptor = kNoIdDescriptor;
    facts.UsbInterfaceCount = 1;
    const auto interfaces = InterfacesOfNode(facts);
    ASSERT_EQ(interfaces.size(), 1U);
    EXPECT_EQ(interfaces[0].Path, "/dev/hidraw3");
    EXPECT_EQ(interfaces[0].HardwareIds, (Strings{
                                             "HID\\VID_F0DE&PID_0D25&REV_0100",
                                             "HID\\VID_F0DE&PID_0D25",
                                             "HID\\VID_F0DE&UP:FF00_U:0001",
                                             "HID_DEVICE_UP:FF00_U:0001",
                                             "HID_DEVICE",
                                         }));
    EXPECT_EQ(interfaces[0].Collection.Caps.InputReportByteLength, 5);
    // Without report IDs every input report is the collection's, whatever its first byte.
    EXPECT_TRUE(CollectionOwnsInputReport(interfaces[0].Collection, 0x42));
}

TEST(HidrawInterfacesTest, ANodeWhoseDescriptorDoesNotParseHasNoInterface) {
    HidrawNodeFacts facts = MouseFacts();
    for (const Bytes& descriptor : {Bytes{}, Bytes{0xA1, 0x01}, Bytes{0x06, 0x00}}) {
        facts.Descriptor = descriptor;
        EXPECT_TRUE(InterfacesOfNode(facts).empty()) << descriptor.size();
    }
}

TEST(HidrawInterfacesTest, AQuirkyDescriptorKeepsItsInterfacesAndTheNoteSaysWhatWasSkippedOrRefused) {
    HidrawNodeFacts facts = MouseFacts();
    facts.Descriptor = test::descriptors::GamingMouseWithTrailingPad();
    std::vector<std::string> notes;
    const auto collect = [&notes](std::string_view line) { notes.emplace_back(line); };
    const auto interfaces = InterfacesOfNode(facts, collect);
    ASSERT_EQ(interfaces.size(), 2U);
    EXPECT_EQ(interfaces[1].Collection.Caps.UsagePage, 0xFFA0);
    EXPECT_EQ(notes, Strings{"report descriptor: skipped 1 item: unknown main item 0x00 at 140"});

    notes.clear();
    facts.Descriptor = MouseDescriptor();
    EXPECT_EQ(InterfacesOfNode(facts, collect).size(), 2U);
    EXPECT_TRUE(notes.empty());  // nothing to say

    facts.Descriptor = {0x05, 0x01, 0xA1, 0x01};
    EXPECT_TRUE(InterfacesOfNode(facts, collect).empty());
    EXPECT_EQ(notes, Strings{"report descriptor refused: collection not closed at 4; the device shows no interface"});
}

TEST(HidDescriptorNotesTest, EachDeviceSaysANoteOnceUntilItsNoteChanges) {
    CapturedDebugOutput debug;
    HidDescriptorNotes notes(debug);
    for (int walk = 0; walk < 3; ++walk) {
        notes.Write("/dev/hidraw1", "skipped A");
        notes.Write("/dev/hidraw2", "skipped A");
    }
    notes.Write("/dev/hidraw1", "refused B");
    notes.Write("/dev/hidraw1", "refused B");
    EXPECT_EQ(debug.Lines(),
              (Strings{"/dev/hidraw1: skipped A", "/dev/hidraw2: skipped A", "/dev/hidraw1: refused B"}));
    HidDescriptorNotes().Write("/dev/hidraw1", "nowhere");  // without a debug output, nothing happens
}

TEST(HidrawInterfacesTest, PhysicalPathsAndInterfacePathsAreTakenApartStrictly) {
    const struct {
        const char* phys;
        std::optional<std::uint8_t> number;
    } physCases[] = {
        {"usb-0000:00:14.0-2/input1", 1},
        {"usb-0000:00:14.0-2.3/input12", 12},
        {"usb-x/input255", 255},
        {"usb-x/input256", std::nullopt},
        {"usb-x/input", std::nullopt},
        {"usb-x/input1a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : physCases) {
        EXPECT_EQ(UsbInterfaceFromPhys(c.phys), c.number) << c.phys;
    }

    const struct {
        const char* path;
        std::optional<HidrawPath> parsed;
    } pathCases[] = {
        {"/dev/hidraw3", HidrawPath{"/dev/hidraw3", std::nullopt}},
        {"/dev/hidraw3#col02", HidrawPath{"/dev/hidraw3", 2}},
        {"/dev/hidraw3#COL1f", HidrawPath{"/dev/hidraw3", 0x1F}},
        {"/dev/hidraw3#col00", std::nullopt},
        {"/dev/hidraw3#col2", std::nullopt},
        {"/dev/hidraw3#col123", std::nullopt},
        {"/dev/hidraw3#coll2", std::nullopt},
        {"/dev/hidraw3#colxx", std::nullopt},
        {"#col01", std::nullopt},
        {"", std::nullopt},
        {"/tmp/a#b/hidraw0", HidrawPath{"/tmp/a#b/hidraw0", std::nullopt}},
        {"/tmp/x#col01/hidraw0#col02", HidrawPath{"/tmp/x#col01/hidraw0", 2}},
    };
    for (const auto& c : pathCases) {
        EXPECT_EQ(ParseHidrawPath(c.path), c.parsed) << c.path;
    }
}

// A HidrawDevice on one end of a datagram socket pair: the test writes "reports" into the other
// end as the node would deliver them.
class HidrawDeviceTest : public ::testing::Test {
protected:
    std::unique_ptr<HidrawDevice> Open(const Bytes& descriptor, std::size_t collection) {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        node_ = UniqueFd(ends[1]);
        return std::make_unique<HidrawDevice>(UniqueFd(ends[0]), HidAttributes{1, 2, 3},
                                              CollectionOf(descriptor, collection));
    }

    void Deliver(const Bytes& report) {
        ASSERT_EQ(::send(node_.Get(), report.data(), report.size(), MSG_NOSIGNAL), static_cast<ssize_t>(report.size()));
    }

    UniqueFd node_;
};

TEST_F(HidrawDeviceTest, AReaderGetsOnlyItsCollectionsReportsInOrderAndAShortBufferTakesWhatFits) {
    const auto vendor = Open(MouseDescriptor(), 1);
    Deliver({0x01, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00});  // the pointer's
    Deliver({0x07, 0x08, 0, 0, 0, 0, 0, 0});
    Deliver({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // the pointer's
    Deliver({0x08, 0x02, 0x04, 0, 0, 0, 0, 0});
    Deliver({0x07, 0x00, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ReadOne(*vendor).Report, (Bytes{0x07, 0x08, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadOne(*vendor, 3).Report, (Bytes{0x08, 0x02, 0x04}));
    const test::ReadOutcome empty = ReadOne(*vendor, 0);  // takes the report without a byte of it
    EXPECT_EQ(empty.Status, ERROR_SUCCESS);
    EXPECT_TRUE(empty.Report.empty());

    const auto pointer = Open(MouseDescriptor(), 0);
    Deliver({0x07, 0x01, 0, 0, 0, 0, 0, 0});
    Deliver({0x01, 0x02, 0x03, 0x00, 0x04, 0x00, 0x05});
    EXPECT_EQ(ReadOne(*pointer).Report, (Bytes{0x01, 0x02, 0x03, 0x00, 0x04, 0x00, 0x05}));
}

TEST_F(HidrawDeviceTest, AReportOfADeviceWithoutIdsComesAfterAZero) {
    const auto device = Open(kNoIdDescriptor, 0);
    Deliver({0x11, 0x22, 0x33, 0x44});
    Deliver({0x55, 0x66, 0x77, 0x88});
    Deliver({0x99, 0xAA, 0xBB, 0xCC});
    EXPECT_EQ(ReadOne(*device).Report, (Bytes{0x00, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(ReadOne(*device, 3).Report, (Bytes{0x00, 0x55, 0x66}));
    EXPECT_EQ(ReadOne(*device, 1).Report, (Bytes{0x00}));
}

// As the Windows class driver: every report comes with the collection's input length, so a
// short one is zero-padded and one longer than declared is cut.
TEST_F(HidrawDeviceTest, AReportComesWithTheCollectionsInputLengthWhateverTheDeviceSent) {
    const Bytes twoLengths(std::begin(test::descriptors::kVendorReportsOfTwoLengths),
                           std::end(test::descriptors::kVendorReportsOfTwoLengths));
    const auto vendor = Open(twoLengths, 0);
    Deliver({0x07, 0x11, 0x22});                    // report 7 is 3 bytes, the collection's input 5
    Deliver({0x09, 0x11});                          // a device sending its report short
    Deliver({0x09, 0x11, 0x22, 0x33, 0x44, 0x55});  // or long
    Deliver({0x07, 0x33, 0x44});
    EXPECT_EQ(ReadOne(*vendor).Report, (Bytes{0x07, 0x11, 0x22, 0x00, 0x00}));
    EXPECT_EQ(ReadOne(*vendor).Report, (Bytes{0x09, 0x11, 0x00, 0x00, 0x00}));
    EXPECT_EQ(ReadOne(*vendor).Report, (Bytes{0x09, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(ReadOne(*vendor, 4).Report, (Bytes{0x07, 0x33, 0x44, 0x00}));  // a short buffer takes what fits

    const auto noIds = Open(kNoIdDescriptor, 0);
    Deliver({0x11, 0x22});
    EXPECT_EQ(ReadOne(*noIds).Report, (Bytes{0x00, 0x11, 0x22, 0x00, 0x00}));
}

TEST_F(HidrawDeviceTest, AStopEndsAWaitingReadAndASetStopEndsItBeforeAWaitingReport) {
    const auto vendor = Open(MouseDescriptor(), 1);
    {
        test::PendingRead waiting(*vendor);
        waiting.PulseStopUntilEnded();
        EXPECT_EQ(waiting.Get().Status, ERROR_OPERATION_ABORTED);
    }
    Deliver({0x07, 0x01, 0, 0, 0, 0, 0, 0});
    ManualResetEvent stop;
    stop.Set();
    Bytes buffer(8, 0);
    EXPECT_EQ(vendor->Read(buffer, stop).Status, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(ReadOne(*vendor).Report, (Bytes{0x07, 0x01, 0, 0, 0, 0, 0, 0}));
}

TEST_F(HidrawDeviceTest, TheNodeHangingUpEndsReadsAsDeviceNotConnectedAfterTheQueuedReports) {
    const auto vendor = Open(MouseDescriptor(), 1);
    Deliver({0x07, 0x02, 0, 0, 0, 0, 0, 0});
    node_.Reset();
    EXPECT_EQ(ReadOne(*vendor).Report, (Bytes{0x07, 0x02, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadOne(*vendor).Status, ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(ReadOne(*vendor).Status, ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(HidrawDeviceTest, TransfersOfAnotherCollectionsReportsAreRefusedBeforeTheyReachTheNode) {
    const auto pointer = Open(MouseDescriptor(), 0);
    Bytes feature(64, 0);
    feature[0] = 3;  // the vendor collection's feature report
    EXPECT_EQ(pointer->GetFeature(feature), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(pointer->SetFeature(feature), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(pointer->GetFeature(std::span<std::uint8_t>()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(pointer->Write(Bytes{0x01, 0x00}), ERROR_INVALID_PARAMETER);  // no output report
    // The vendor's own report goes to the node, which (a socket here) knows no such request; in a
    // buffer of another length than its own it does not even get there.
    const auto vendor = Open(MouseDescriptor(), 1);
    EXPECT_EQ(vendor->GetFeature(feature), ERROR_NOT_SUPPORTED);
    for (const std::size_t length : {1, 16, 63, 65, 2048}) {
        SCOPED_TRACE(length);
        Bytes wrongLength(length, 0);
        wrongLength[0] = 3;
        EXPECT_EQ(vendor->GetFeature(wrongLength), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(vendor->SetFeature(wrongLength), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(vendor->GetAttributes()->VersionNumber, 3);
    EXPECT_EQ(vendor->GetPreparsedData()->Caps().UsagePage, 0xFFA0);
}

TEST(HidrawBusFolderTest, AFolderOfFilesThatAreNoHidrawNodesShowsNoInterfaceAndAMissingFolderFails) {
    test::TempDir dir;
    for (const char* name : {"hidraw0", "hidraw12", "hidrawx", "other"}) {
        std::ofstream(dir.Path() / name) << "not a device";
    }
    HidrawBus bus(dir.Path());
    const auto interfaces = bus.EnumerateInterfaces();
    ASSERT_TRUE(interfaces.has_value());
    EXPECT_TRUE(interfaces->empty());
    EXPECT_EQ(bus.Open((dir.Path() / "hidraw0").string()), nullptr);
    EXPECT_EQ(bus.Open((dir.Path() / "hidraw0#col01").string()), nullptr);
    EXPECT_EQ(bus.Open((dir.Path() / "hidraw9").string()), nullptr);

    EXPECT_FALSE(HidrawBus(dir.Path() / "missing").EnumerateInterfaces().has_value());

    test::ScopedEnv folder("DURUZ_HIDRAW_DIR", (dir.Path() / "missing").string());
    EXPECT_FALSE(HidrawBus().EnumerateInterfaces().has_value());
}

}  // namespace
}  // namespace duruz::platform
