#include "platform/linux/SysfsDeviceNodes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/hidparse/VirtualMouseDescriptor.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

namespace fs = std::filesystem;
using hid::VirtualMouseReportDescriptor;

// A sysfs tree as the kernel lays it out for HID devices: the device folder below its USB
// interface and device, and the HID bus's view of it.
class FakeSysfs {
public:
    // A USB HID device; `interfaces` is the USB device's bNumInterfaces.
    fs::path AddUsbDevice(const std::string& entry, const std::string& hidId, int interfaces, const std::string& bcd,
                          const std::string& interfaceNumber, std::span<const std::uint8_t> descriptor,
                          const std::optional<std::string>& driver) {
        const fs::path usbDevice = Root() / "devices" / "usb1" / ("1-" + entry.substr(entry.size() - 1));
        const fs::path usbInterface = usbDevice / "1-1:1.1";
        Write(usbDevice / "bcdDevice", bcd + "\n");
        Write(usbDevice / "bNumInterfaces", " " + std::to_string(interfaces) + "\n");
        Write(usbInterface / "bInterfaceNumber", interfaceNumber + "\n");
        return AddDevice(usbInterface / entry, entry, hidId, descriptor, driver);
    }

    fs::path AddDevice(const fs::path& folder, const std::string& entry, const std::string& hidId,
                       std::span<const std::uint8_t> descriptor, const std::optional<std::string>& driver) {
        Write(folder / "uevent", "DRIVER=x\nHID_ID=" + hidId + "\nHID_NAME=mouse\n");
        fs::create_directories(folder);
        std::ofstream(folder / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor.data()), static_cast<std::streamsize>(descriptor.size()));
        fs::create_directories(Bus() / "devices");
        fs::create_directory_symlink(folder, Bus() / "devices" / entry);
        if (driver) {
            Write(Bus() / "drivers" / *driver / "unbind", "");
            fs::create_directory_symlink(Bus() / "drivers" / *driver, folder / "driver");
        }
        Write(Bus() / "drivers_probe", "");
        return folder;
    }

    [[nodiscard]] fs::path Root() const { return temp_.Path(); }
    [[nodiscard]] fs::path Bus() const { return Root() / "bus" / "hid"; }

    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static std::string Read(const fs::path& path) { return test::ReadTextFile(path); }

private:
    test::TempDir temp_;
};

const std::string kMouseEntry = "0003:F0DE:0D25.0001";

TEST(SysfsDeviceNodesTest, AUsbMouseGivesItsInterfaceNodeAndOneNodePerCollection) {
    FakeSysfs sysfs;
    sysfs.AddUsbDevice(kMouseEntry, "0003:0000F0DE:00000D25", 2, "0100", "01", VirtualMouseReportDescriptor(),
                       "hid-generic");
    SysfsDeviceNodes source(sysfs.Root());
    const auto nodes = source.Nodes();
    ASSERT_TRUE(nodes);
    const std::vector<DeviceNode> expected = {
        {"USB\\VID_F0DE&PID_0D25&MI_01\\" + kMouseEntry,
         {"USB\\VID_F0DE&PID_0D25&REV_0100&MI_01", "USB\\VID_F0DE&PID_0D25&MI_01"}},
        {"HID\\VID_F0DE&PID_0D25&MI_01&Col01\\" + kMouseEntry,
         {"HID\\VID_F0DE&PID_0D25&REV_0100&MI_01&Col01", "HID\\VID_F0DE&PID_0D25&MI_01&Col01",
          "HID\\VID_F0DE&UP:0001_U:0002", "HID_DEVICE_UP:0001_U:0002", "HID_DEVICE"}},
        {"HID\\VID_F0DE&PID_0D25&MI_01&Col02\\" + kMouseEntry,
         {"HID\\VID_F0DE&PID_0D25&REV_0100&MI_01&Col02", "HID\\VID_F0DE&PID_0D25&MI_01&Col02",
          "HID\\VID_F0DE&UP:FFA0_U:0001", "HID_DEVICE_UP:FFA0_U:0001", "HID_DEVICE"}},
    };
    EXPECT_EQ(*nodes, expected);
}

TEST(SysfsDeviceNodesTest, ASingleInterfaceDeviceNamesNoInterfaceAndOtherBusesHaveNoUsbNode) {
    FakeSysfs sysfs;
    // A plain one-collection descriptor: usage page 1, usage 2, one input report.
    const std::vector<std::uint8_t> mouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75,
                                             0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};
    sysfs.AddUsbDevice("0003:046D:C077.0002", "0003:0000046D:0000C077", 1, "7200", "00", mouse, "hid-generic");
    sysfs.AddDevice(sysfs.Root() / "devices" / "bt" / "0005:05AC:0265.0003", "0005:05AC:0265.0003",
                    "0005:000005AC:00000265", mouse, std::nullopt);
    sysfs.Write(sysfs.Bus() / "devices" / "not-a-hid-device" / "uevent", "DRIVER=x\n");
    const auto nodes = SysfsDeviceNodes(sysfs.Root()).Nodes();
    ASSERT_TRUE(nodes);
    ASSERT_EQ(nodes->size(), 3u);
    EXPECT_EQ((*nodes)[0].Id, "USB\\VID_046D&PID_C077\\0003:046D:C077.0002");
    EXPECT_EQ((*nodes)[0].HardwareIds[0], "USB\\VID_046D&PID_C077&REV_7200");
    EXPECT_EQ((*nodes)[1].Id, "HID\\VID_046D&PID_C077\\0003:046D:C077.0002");
    EXPECT_EQ((*nodes)[2].Id, "HID\\VID_05AC&PID_0265\\0005:05AC:0265.0003");
    EXPECT_EQ((*nodes)[2].HardwareIds[0], "HID\\VID_05AC&PID_0265&REV_0000");
}

TEST(SysfsDeviceNodesTest, WithoutTheBusThereIsNoEnumeration) {
    FakeSysfs sysfs;
    EXPECT_EQ(SysfsDeviceNodes(sysfs.Root()).Nodes(), std::nullopt);
}

TEST(SysfsDeviceNodesTest, AnUnboundDeviceHasAProblemAndARestartUnbindsThenProbes) {
    FakeSysfs sysfs;
    const fs::path folder = sysfs.AddUsbDevice(kMouseEntry, "0003:0000F0DE:00000D25", 2, "0100", "01",
                                               VirtualMouseReportDescriptor(), "hid-generic");
    SysfsDeviceNodes source(sysfs.Root());
    const std::string node = "USB\\VID_F0DE&PID_0D25&MI_01\\" + kMouseEntry;
    EXPECT_EQ(source.Status(node), DN_DRIVER_LOADED | DN_STARTED);

    EXPECT_TRUE(source.ChangeState(node, DeviceStateChange::Disable));
    EXPECT_EQ(FakeSysfs::Read(sysfs.Bus() / "drivers" / "hid-generic" / "unbind"), kMouseEntry);
    fs::remove(folder / "driver");  // what the kernel does on unbind
    EXPECT_EQ(source.Status(node), DN_HAS_PROBLEM);
    EXPECT_TRUE(source.ChangeState(node, DeviceStateChange::Disable)) << "already stopped";

    EXPECT_TRUE(source.ChangeState(node, DeviceStateChange::Enable));
    EXPECT_EQ(FakeSysfs::Read(sysfs.Bus() / "drivers_probe"), kMouseEntry);
}

TEST(SysfsDeviceNodesTest, NodesThatNameNoDeviceEntryAreRefused) {
    FakeSysfs sysfs;
    sysfs.AddUsbDevice(kMouseEntry, "0003:0000F0DE:00000D25", 2, "0100", "01", VirtualMouseReportDescriptor(),
                       "hid-generic");
    SysfsDeviceNodes source(sysfs.Root());
    for (const std::string node : {"USB\\X\\0003:F0DE:0D25.0009", "USB\\X\\..", "USB\\X\\../../bus", "", "USB\\X\\"}) {
        EXPECT_EQ(source.Status(node), std::nullopt) << node;
        EXPECT_FALSE(source.ChangeState(node, DeviceStateChange::Enable)) << node;
    }
}

TEST(SysfsDeviceNodesTest, WithoutRightsOnTheBusARestartFailsQuietly) {
    FakeSysfs sysfs;
    sysfs.AddUsbDevice(kMouseEntry, "0003:0000F0DE:00000D25", 2, "0100", "01", VirtualMouseReportDescriptor(),
                       "hid-generic");
    fs::remove(sysfs.Bus() / "drivers_probe");
    fs::remove(sysfs.Bus() / "drivers" / "hid-generic" / "unbind");
    fs::create_directory(sysfs.Bus() / "drivers_probe");  // cannot be opened for writing, even by root
    SysfsDeviceNodes source(sysfs.Root());
    const std::string node = "USB\\VID_F0DE&PID_0D25&MI_01\\" + kMouseEntry;
    EXPECT_FALSE(source.ChangeState(node, DeviceStateChange::Enable));
}

TEST(SystemDriversFolderTest, RootUsesTheSystemsFolderAndAUserTheirDataHome) {
    EXPECT_EQ(DefaultSystemDriversFolder(true), "/var/lib/duruz/drivers/");
    test::ScopedEnv data("XDG_DATA_HOME", "/home/u/.data");
    EXPECT_EQ(DefaultSystemDriversFolder(false), "/home/u/.data/duruz/drivers/");
    test::ScopedEnv relative("XDG_DATA_HOME", "relative");
    test::ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(DefaultSystemDriversFolder(false), "/home/u/.local/share/duruz/drivers/");
}

}  // namespace
}  // namespace duruz::platform
