#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/RegistryDeviceSetup.h"

namespace duruz::platform {

// The device nodes of the HID setup class as sysfs shows the HID bus (<root>/bus/hid/devices),
// in the form device setup lists them, so that one config.ini serves both platforms. Per HID
// device (entry name e.g. "0003:F0DE:0D25.0001"), in name order:
//   - on the USB bus, the USB interface node: "<second USB ID>\<entry>", with the IDs of
//     BuildUsbInterfaceHardwareIds (the node a filter driver goes on);
//   - one node per top-level collection of its report descriptor: "<second HID ID>\<entry>", with
//     the IDs of BuildHidHardwareIds.
// The release comes from the USB device's bcdDevice, the interface number from the USB
// interface's bInterfaceNumber (only when the device has more than one interface). An entry
// whose uevent names no HID_ID is left out; one whose descriptor does not parse has no collection
// nodes.
//
// Status: DN_DRIVER_LOADED | DN_STARTED while a driver is bound, else DN_HAS_PROBLEM. A state
// change unbinds the device from its driver (Disable) or asks the bus to probe it again
// (Enable); without the rights to write there it fails quietly (false).
class SysfsDeviceNodes final : public DeviceNodeSource {
public:
    explicit SysfsDeviceNodes(std::filesystem::path sysfsRoot = "/sys") : root_(std::move(sysfsRoot)) {}

    // None when the bus folder cannot be listed.
    [[nodiscard]] std::optional<std::vector<DeviceNode>> Nodes() override;
    [[nodiscard]] std::optional<std::uint32_t> Status(const std::string& node) override;
    bool ChangeState(const std::string& node, DeviceStateChange change) override;

private:
    [[nodiscard]] std::filesystem::path BusFolder() const { return root_ / "bus" / "hid"; }
    // The device's sysfs folder; none for a node ID that names no HID device entry.
    [[nodiscard]] std::optional<std::filesystem::path> DeviceFolder(const std::string& node) const;

    std::filesystem::path root_;
};

// Where the system's driver folder is kept: /var/lib/duruz/drivers/ for root, else
// $XDG_DATA_HOME/duruz/drivers/ (default ~/.local/share), in step with the registry's
// HKEY_LOCAL_MACHINE. A relative or missing XDG_DATA_HOME or HOME is passed over: without HOME
// the account's home folder counts, "/" when the account has none. Never fails; the folder is
// not made here.
[[nodiscard]] std::string DefaultSystemDriversFolder(bool runningAsRoot);

}  // namespace duruz::platform
