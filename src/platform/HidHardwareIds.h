#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace duruz::platform {

inline constexpr std::uint32_t kHidBusUsb = 0x03;  // the bus number of a USB HID device

// What a HID interface's hardware IDs are made of.
struct HidHardwareIdParts {
    std::uint32_t Bus = kHidBusUsb;
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::uint16_t Release = 0;
    // The USB interface number; only a USB interface of a composite device has one.
    std::optional<std::uint8_t> InterfaceNumber;
    // 1-based number of the top-level collection; only when the device has several.
    std::optional<std::uint8_t> CollectionNumber;
    std::uint16_t UsagePage = 0;
    std::uint16_t Usage = 0;
};

// The interface's hardware IDs in the form and order device setup lists them, so that one
// config.ini matches on every platform:
//   HID\VID_vvvv&PID_pppp&REV_rrrr[&MI_ii][&Colcc]
//   HID\VID_vvvv&PID_pppp[&MI_ii][&Colcc]
//   HID\VID_vvvv&UP:uuuu_U:nnnn
//   HID_DEVICE_UP:uuuu_U:nnnn
//   HID_DEVICE
// Hex digits upper-case; &MI_ii only for a USB bus.
[[nodiscard]] std::vector<std::string> BuildHidHardwareIds(const HidHardwareIdParts& parts);

// The hardware IDs of the USB interface (device setup's "USB Input Device" node) above a USB HID
// device's collections, the node a filter driver is put on:
//   USB\VID_vvvv&PID_pppp&REV_rrrr[&MI_ii]
//   USB\VID_vvvv&PID_pppp[&MI_ii]
// Collection, usage page and usage are not part of them. Empty for a device on another bus.
[[nodiscard]] std::vector<std::string> BuildUsbInterfaceHardwareIds(const HidHardwareIdParts& parts);

}  // namespace duruz::platform
