#pragma once

// The report descriptor of the gaming mouse as the simulated device presents it, and the report
// layout it declares. The simulator serves exactly these bytes; the tests parse the same ones.
//
// Two top-level collections:
//  - the mouse: usage page 0x0001, usage 0x0002, input report 1 (5 buttons, 3 bits padding,
//    X and Y as 16-bit relative values, wheel as 8 bits);
//  - the vendor interface: usage page 0xFFA0, usage 0x0001, input reports 7 and 8 of 7 data bytes,
//    feature reports 2..6 of 16, 64, 256, 1024 and 2048 bytes (lengths include the report ID).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace duruz::platform::hid {

[[nodiscard]] std::span<const std::uint8_t> VirtualMouseReportDescriptor();

struct VirtualMouseReport {
    std::uint8_t ReportID = 0;
    std::uint16_t ByteLength = 0;  // report ID byte included
};

inline constexpr std::uint16_t kVirtualMouseUsagePage = 0x0001;
inline constexpr std::uint16_t kVirtualMouseUsage = 0x0002;
inline constexpr std::uint16_t kVirtualMouseVendorUsagePage = 0xFFA0;
inline constexpr std::uint16_t kVirtualMouseVendorUsage = 0x0001;

// Mouse input report: ID, buttons (bits 0..4), X (2 bytes), Y (2 bytes), wheel (1 byte).
inline constexpr VirtualMouseReport kVirtualMousePointerReport{1, 7};
inline constexpr std::uint8_t kVirtualMouseButtonCount = 5;

inline constexpr VirtualMouseReport kVirtualMouseKeyReport{7, 8};
inline constexpr VirtualMouseReport kVirtualMouseEventReport{8, 8};
inline constexpr std::array<VirtualMouseReport, 5> kVirtualMouseFeatureReports{{
    {2, 16},
    {3, 64},
    {4, 256},
    {5, 1024},
    {6, 2048},
}};

}  // namespace duruz::platform::hid
