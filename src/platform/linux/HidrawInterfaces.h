#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HidCollections.h"

namespace duruz::platform {

// What a hidraw node and the USB device above it tell about a HID device.
struct HidrawNodeFacts {
    std::string NodePath;  // /dev/hidrawN, or a node of DURUZ_HIDRAW_DIR
    std::uint32_t Bus = 0;
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::uint16_t Release = 0;  // bcdDevice of the USB device; 0 when there is none
    std::string Phys;           // HIDIOCGRAWPHYS, e.g. "usb-0000:00:14.0-2/input1"
    // Interfaces of the USB device's active configuration; none when no USB device was found
    // (then the physical path alone decides whether there is an interface number).
    std::optional<int> UsbInterfaceCount;
    std::vector<std::uint8_t> Descriptor;
};

// One top-level collection of a node, presented as an interface of its own.
struct HidrawInterface {
    std::string Path;
    std::vector<std::string> HardwareIds;
    HidCollectionInterface Collection;
};

// An interface path taken apart: the node and, when the device has several collections, the
// collection's number ("#colNN", two hex digits, any letter case).
struct HidrawPath {
    std::string NodePath;
    std::optional<std::uint8_t> CollectionNumber;
    bool operator==(const HidrawPath&) const = default;
};

// The USB interface number the kernel puts at the end of a USB HID device's physical path
// ("/inputN"); none for another form.
[[nodiscard]] std::optional<std::uint8_t> UsbInterfaceFromPhys(std::string_view phys);

// The interface number that belongs in the hardware IDs: only a USB interface of a composite
// device has one.
[[nodiscard]] std::optional<std::uint8_t> HardwareIdInterfaceNumber(const HidrawNodeFacts& facts);

// The node's interfaces in descriptor order; none when its descriptor does not parse. What the
// descriptor's reading had to say goes to `note`.
[[nodiscard]] std::vector<HidrawInterface> InterfacesOfNode(const HidrawNodeFacts& facts,
                                                            const HidDescriptorNote& note = {});

[[nodiscard]] std::optional<HidrawPath> ParseHidrawPath(std::string_view path);

// Whether an input report as the node delivers it belongs to the collection. A device without
// report IDs delivers its report without the ID byte; its only input report counts as ID 0.
[[nodiscard]] bool CollectionOwnsInputReport(const HidCollectionInterface& collection, std::uint8_t firstByte);

}  // namespace duruz::platform
