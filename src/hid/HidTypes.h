#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace duruz {

#pragma pack(push, 1)

// A HID top-level collection as one 32-bit value: UsagePage * 65536 + Usage.
struct USAGE_AND_PAGE {
    std::uint16_t Usage = 0;
    std::uint16_t UsagePage = 0;

    [[nodiscard]] constexpr std::uint32_t Value() const {
        return (static_cast<std::uint32_t>(UsagePage) << 16) | Usage;
    }
    [[nodiscard]] static constexpr USAGE_AND_PAGE FromValue(std::uint32_t value) {
        return {static_cast<std::uint16_t>(value & 0xFFFFU), static_cast<std::uint16_t>(value >> 16)};
    }
    // A value above 0xFFFF: the usage page half is set.
    [[nodiscard]] constexpr bool HasUsagePage() const { return UsagePage != 0; }

    constexpr bool operator==(const USAGE_AND_PAGE&) const = default;
};

// The report buffer of a transfer. ReportID and DATAReally form one contiguous 65536-byte report
// (byte 0 the report ID, payload from byte 1), which is what Report() hands to the device.
struct THidReallyData {
    static constexpr std::size_t kReportCapacity = 65536;

    std::uint8_t ReportID = 0;
    std::uint8_t DATAReally[kReportCapacity - 1] = {};
    std::uint32_t DATASIZE = 0;

    [[nodiscard]] std::span<std::uint8_t, kReportCapacity> Report() {
        return std::span<std::uint8_t, kReportCapacity>(reinterpret_cast<std::uint8_t*>(this), kReportCapacity);
    }
    [[nodiscard]] std::span<const std::uint8_t, kReportCapacity> Report() const {
        return std::span<const std::uint8_t, kReportCapacity>(reinterpret_cast<const std::uint8_t*>(this),
                                                              kReportCapacity);
    }
};

#pragma pack(pop)

static_assert(sizeof(USAGE_AND_PAGE) == 4);
static_assert(offsetof(USAGE_AND_PAGE, Usage) == 0);
static_assert(offsetof(USAGE_AND_PAGE, UsagePage) == 2);
static_assert(sizeof(THidReallyData) == 65540);
static_assert(offsetof(THidReallyData, ReportID) == 0);
static_assert(offsetof(THidReallyData, DATAReally) == 1);
static_assert(offsetof(THidReallyData, DATASIZE) == 65536);

// The parameter block of every report transfer. About 64 KiB: allocate it on the heap
// (std::make_unique<THIDDataParam>()), which also gives the empty block callers start from.
struct THIDDataParam {
    USAGE_AND_PAGE UsageAndPage;
    // Empty or "*": the include list decides; anything else: a hardware ID the device must report.
    std::string DeviceID;
    THidReallyData Data;
    // Set by HidFindAndSetFeatureReport to the interface it used last; read by no operation.
    std::uint32_t DeviceHandle = 0;
};

// The vendor collection of the mouse.
inline constexpr USAGE_AND_PAGE kMouseVendorCollection{0x0001, 0xFFA0};

// The process-wide default target, set by the profile manager at start (0 until then). The
// feature-command channel falls back to it when a component has no target of its own.
void SetDefaultUsageAndPage(USAGE_AND_PAGE usageAndPage);
[[nodiscard]] USAGE_AND_PAGE GetDefaultUsageAndPage();

}  // namespace duruz
