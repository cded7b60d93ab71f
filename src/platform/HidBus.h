#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Event.h"

namespace duruz::platform {

// A present HID interface (one top-level collection of a device) as device setup lists it.
struct HidInterfaceInfo {
    std::string Path;                      // what Open takes
    std::vector<std::string> HardwareIds;  // the device node's hardware IDs, in platform order
};

// HidD_GetAttributes.
struct HidAttributes {
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::uint16_t VersionNumber = 0;
};

// HidP_GetCaps: the interface's top-level collection and its longest reports, report ID byte
// included.
struct HidCaps {
    std::uint16_t Usage = 0;
    std::uint16_t UsagePage = 0;
    std::uint16_t InputReportByteLength = 0;
    std::uint16_t OutputReportByteLength = 0;
    std::uint16_t FeatureReportByteLength = 0;
};

// A (usage page, usage) pair as HidP_GetUsagesEx returns it.
struct HidUsageAndPage {
    std::uint16_t Usage = 0;
    std::uint16_t UsagePage = 0;
    bool operator==(const HidUsageAndPage&) const = default;
};

// The interface's parsed report descriptor (the preparsed data): what the usage-list functions
// need to read the buttons of an input report.
class HidPreparsedData {
public:
    virtual ~HidPreparsedData() = default;
    [[nodiscard]] virtual HidCaps Caps() const = 0;
    // HidP_MaxUsageListLength for input reports, all usage pages.
    [[nodiscard]] virtual std::uint32_t MaxInputUsageListLength() const = 0;
    // HidP_GetUsagesEx on an input report (byte 0 = report ID): the button usages that are on,
    // at most `capacity`. Returns a HIDP_STATUS value (HIDP_STATUS_SUCCESS = 0x00110000).
    virtual std::uint32_t GetInputUsages(std::span<const std::uint8_t> report, std::uint32_t capacity,
                                         std::vector<HidUsageAndPage>& usages) const = 0;
};

// Outcome of a read: Status 0 with the bytes read, or a Windows error number
// (ERROR_DEVICE_NOT_CONNECTED when the device went away, ERROR_OPERATION_ABORTED when stopped).
struct HidReadResult {
    std::uint32_t Status = 0;
    std::size_t BytesRead = 0;
};

// An opened HID interface. Closed when destroyed. Every transfer returns 0 or a Windows error
// number (the Linux implementation maps errno in one place).
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // None when the device did not tell them when it was opened.
    [[nodiscard]] virtual std::optional<HidAttributes> GetAttributes() = 0;
    // None when the descriptor cannot be had or parsed (the interface is then unusable).
    [[nodiscard]] virtual std::shared_ptr<const HidPreparsedData> GetPreparsedData() = 0;
    // HidD_GetFeature: report[0] holds the report ID on entry; the whole span is the length.
    // These three return 0 on success, else the Windows error code (87 for a length that is not
    // the report's). None throws.
    virtual std::uint32_t GetFeature(std::span<std::uint8_t> report) = 0;
    // HidD_SetFeature: report[0] is the report ID.
    virtual std::uint32_t SetFeature(std::span<const std::uint8_t> report) = 0;
    // WriteFile of an output report: report[0] is the report ID.
    virtual std::uint32_t Write(std::span<const std::uint8_t> report) = 0;
    // Waits for the next input report of this interface's collection (byte 0 = report ID) and
    // copies at most buffer.size() bytes. Ends with ERROR_OPERATION_ABORTED as soon as `stop` is
    // set (a pulse is enough), without waking up periodically. A failure is the result's error
    // code (a device that went is ERROR_DEVICE_NOT_CONNECTED); it never throws.
    virtual HidReadResult Read(std::span<std::uint8_t> buffer, ManualResetEvent& stop) = 0;
};

// SetupAPI and hid.dll: the present HID interfaces and opening them.
class HidBus {
public:
    virtual ~HidBus() = default;
    // The present interfaces; none when the enumeration itself failed.
    [[nodiscard]] virtual std::optional<std::vector<HidInterfaceInfo>> EnumerateInterfaces() = 0;
    // Opens an interface shared for reading and writing; none when that fails (gone, no access).
    [[nodiscard]] virtual std::unique_ptr<HidDevice> Open(const std::string& path) = 0;
};

}  // namespace duruz::platform
