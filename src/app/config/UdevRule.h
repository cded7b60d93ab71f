#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/IniFile.h"

namespace duruz {

// A device's vendor and product numbers, as its hardware IDs name them.
struct TDeviceIds {
    std::uint16_t Vendor = 0;
    std::uint16_t Product = 0;
    bool operator==(const TDeviceIds&) const = default;
};

// The vendor and product of a hardware ID such as "HID\VID_F0DE&PID_0D25&MI_01&Col02": the parts
// "VID_" and "PID_" with four hex digits each, between '\' and '&', in any letter case. None when
// the ID lacks either (the generic "HID_DEVICE..." forms) or names one twice.
[[nodiscard]] std::optional<TDeviceIds> DeviceIdsOf(std::string_view hardwareId);

// Every device of config.ini's device lists (the include list of HID interfaces, the package's
// HID devices and its USB interfaces), in the order first named, each once. IDs without vendor and
// product are left out; empty when none names both.
[[nodiscard]] std::vector<TDeviceIds> ListedDevices(const IniFile& config);

// The udev rules that give the user at the seat read and write access to the hidraw nodes of the
// devices: one rule per device, matched on the HID device's name ("BUS:VVVV:PPPP.N", so any bus).
// Never fails; without devices the text holds only its heading comment.
[[nodiscard]] std::string UdevRulesFor(std::span<const TDeviceIds> devices);

}  // namespace duruz
