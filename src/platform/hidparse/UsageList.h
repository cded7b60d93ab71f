#pragma once

// The usage-list functions the reader's button decoding runs on a parsed collection:
// how many button usages a report can hold, which are on in a report, and what changed between
// two lists. Results and status codes are those of the HID parser library the monitor was built
// around (HidP_MaxUsageListLength, HidP_GetUsagesEx, HidP_UsageListDifference).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/HidBus.h"
#include "platform/WinError.h"
#include "platform/hidparse/ReportDescriptor.h"

namespace duruz::platform::hid {

using platform::HIDP_STATUS_SUCCESS;
inline constexpr std::uint32_t HIDP_STATUS_INVALID_REPORT_TYPE = 0xC0110002;
inline constexpr std::uint32_t HIDP_STATUS_INVALID_REPORT_LENGTH = 0xC0110003;
inline constexpr std::uint32_t HIDP_STATUS_USAGE_NOT_FOUND = 0xC0110004;
inline constexpr std::uint32_t HIDP_STATUS_BUFFER_TOO_SMALL = 0xC0110007;
inline constexpr std::uint32_t HIDP_STATUS_INCOMPATIBLE_REPORT_ID = 0xC011000A;

// HidP_MaxUsageListLength: the most usages GetUsagesEx can return for a report of this type,
// counting the button fields of every report of the type (so an upper bound for any one report):
// one per bit of a 1-bit field, one per element of an array. usagePage 0 counts every page;
// otherwise only usages of that page count. Usage 0 means "none" and is never counted.
[[nodiscard]] std::uint32_t MaxUsageListLength(const TopLevelCollection& collection, ReportType type, USAGE usagePage);

struct UsageListResult {
    std::uint32_t Status = HIDP_STATUS_SUCCESS;
    std::vector<platform::HidUsageAndPage> Usages;  // at most the capacity asked for
    std::size_t RequiredLength = 0;                 // usages that are on (all of them)
};

// HidP_GetUsagesEx over the whole collection: the button usages that are on in `report`
// (byte 0 = report ID, 0 when the device uses no IDs; its length must be the collection's byte
// length for the type), in report order. Status:
//   HIDP_STATUS_SUCCESS;
//   HIDP_STATUS_INVALID_REPORT_TYPE for a type outside Input/Output/Feature;
//   HIDP_STATUS_INVALID_REPORT_LENGTH when report.size() is not the collection's length;
//   HIDP_STATUS_USAGE_NOT_FOUND when no report of the type has buttons;
//   HIDP_STATUS_INCOMPATIBLE_REPORT_ID when the report with this ID has none;
//   HIDP_STATUS_BUFFER_TOO_SMALL when more than `capacity` are on (Usages holds the first ones).
[[nodiscard]] UsageListResult GetUsagesEx(const TopLevelCollection& collection, ReportType type,
                                          std::span<const std::uint8_t> report, std::size_t capacity);

struct UsageListChanges {
    std::vector<USAGE> Break;  // in previous, not in current: released
    std::vector<USAGE> Make;   // in current, not in previous: newly pressed
};

// HidP_UsageListDifference: compares the first `length` entries of both lists, each list ending
// early at its first 0 (entries a span does not have count as 0). Both results have exactly
// `length` entries, the found usages first in list order and zeros after them.
[[nodiscard]] UsageListChanges UsageListDifference(std::span<const USAGE> previous, std::span<const USAGE> current,
                                                   std::size_t length);

}  // namespace duruz::platform::hid
