#pragma once

// The system's own HID report-descriptor parser. It turns a device's report descriptor into its
// top-level application collections, each of which the HID bus presents as one interface with the
// capabilities and button layout the usage-list functions (UsageList.h) work on.
//
// Every input is bounded: the parser never reads past the descriptor, keeps its memory in
// proportion to the descriptor (which is itself capped), and reports anything it cannot make sense
// of as a ParseError. A descriptor that does not parse leaves its device without usable interfaces.
// It is as lenient as the kernel's parser: reserved items and items of unknown tags (shipping
// devices end with a stray padding byte 0x00) are skipped and listed, and a top-level collection
// of any type is an interface, as the operating systems take it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/HidBus.h"

namespace duruz::platform::hid {

using USAGE = std::uint16_t;

enum class ReportType : std::uint8_t { Input = 0, Output = 1, Feature = 2 };
inline constexpr std::size_t kReportTypeCount = 3;

// Limits. Report lengths are 16-bit on the bus, so a report (report ID byte included) is at most
// 65535 bytes; the rest keeps a hostile descriptor from costing more than a sane one would.
inline constexpr std::size_t kMaxDescriptorBytes = 65535;
inline constexpr std::size_t kMaxReportByteLength = 65535;
inline constexpr std::size_t kMaxCollectionDepth = 32;
inline constexpr std::size_t kMaxCollections = 1024;         // all collections, nested ones included
inline constexpr std::size_t kMaxTopLevelCollections = 255;  // an interface number is two hex digits
inline constexpr std::size_t kMaxPushDepth = 16;
inline constexpr std::size_t kMaxLocalUsages = 4096;           // Usage items and ranges before one main item
inline constexpr std::size_t kMaxButtonUsagesPerType = 65535;  // button slots of one collection and report type
inline constexpr std::uint32_t kMaxArrayElementBits = 32;

// Consecutive usages First..Last of one usage page; a single Usage item has First == Last.
struct UsageRange {
    USAGE UsagePage = 0;
    USAGE First = 0;
    USAGE Last = 0;
    bool operator==(const UsageRange&) const = default;
};

// A main item whose state a usage list can show: a 1-bit variable field (one button per bit) or an
// array field (each element holds the index of a usage that is on).
struct ButtonField {
    std::uint8_t ReportID = 0;      // 0 when the device uses no report IDs
    std::uint32_t BitPosition = 0;  // first bit, counted from byte 1 of the report buffer
    std::uint32_t ReportSize = 0;   // bits per element: 1 for buttons, the index width for arrays
    std::uint32_t ReportCount = 0;  // elements
    bool IsArray = false;
    std::int64_t LogicalMinimum = 0;
    std::int64_t LogicalMaximum = 0;
    std::vector<UsageRange> Usages;  // in declaration order
    // Running total of usages after each range of Usages (filled by the parser), so that a list
    // position finds its usage by binary search.
    std::vector<std::uint32_t> UsageEnds;

    // Number of usages the ranges name together.
    [[nodiscard]] std::uint32_t UsageCount() const;
    // The usage at list position `index` (0-based); none beyond the list.
    [[nodiscard]] std::optional<platform::HidUsageAndPage> UsageAt(std::uint32_t index) const;
};

struct ReportInfo {
    std::uint8_t ReportID = 0;
    std::uint16_t ByteLength = 0;  // data bytes rounded up, plus the report ID byte
    bool operator==(const ReportInfo&) const = default;
};

// One top-level application collection: what an interface of the device is.
struct TopLevelCollection {
    USAGE UsagePage = 0;
    USAGE Usage = 0;
    // Whether the device prefixes its reports with an ID. When it does not, byte 0 of every report
    // buffer is 0 and the data starts at byte 1 all the same.
    bool UsesReportIDs = false;
    // Per report type (index = ReportType): the reports this collection owns, by ascending ID
    // (one report with ID 0 for a device without IDs; none when it has no report of that type).
    std::array<std::vector<ReportInfo>, kReportTypeCount> Reports;
    // Per report type: the longest report's ByteLength; 0 when there is none (HidP_GetCaps).
    std::array<std::uint16_t, kReportTypeCount> ReportByteLength{};
    // Per report type: the button fields, in descriptor order.
    std::array<std::vector<ButtonField>, kReportTypeCount> Buttons;

    [[nodiscard]] const std::vector<ReportInfo>& ReportsOf(ReportType type) const;
    // None when the collection has no report of this type and ID.
    [[nodiscard]] std::optional<std::uint16_t> ReportByteLengthOf(ReportType type, std::uint8_t reportID) const;
    [[nodiscard]] std::uint16_t ByteLengthOf(ReportType type) const;
    [[nodiscard]] const std::vector<ButtonField>& ButtonsOf(ReportType type) const;
    // HidP_GetCaps.
    [[nodiscard]] platform::HidCaps Caps() const;
};

// An item passed over: a reserved item type, or a main, global or local item whose tag HID leaves
// undefined.
struct SkippedItem {
    std::size_t Offset = 0;
    std::string What;  // e.g. "unknown main item 0x00"
    bool operator==(const SkippedItem&) const = default;
};

struct ReportDescriptor {
    std::vector<TopLevelCollection> Collections;  // in descriptor order
    bool UsesReportIDs = false;
    std::vector<SkippedItem> Skipped;  // in descriptor order
};

struct ParseError {
    std::size_t Offset = 0;  // of the item that could not be taken
    std::string Reason;
};

struct ParseResult {
    std::optional<ReportDescriptor> Descriptor;  // set when the descriptor parsed
    ParseError Error;                            // why not, otherwise

    [[nodiscard]] explicit operator bool() const { return Descriptor.has_value(); }
};

[[nodiscard]] ParseResult ParseReportDescriptor(std::span<const std::uint8_t> descriptor);

// The skipped items in one line of bounded length ("skipped 2 items: unknown main item 0x00 at
// 120, ..."); empty when there are none.
[[nodiscard]] std::string DescribeSkippedItems(std::span<const SkippedItem> skipped);

}  // namespace duruz::platform::hid
