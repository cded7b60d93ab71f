// Report descriptors come from devices, so the parser and the usage functions must survive any
// bytes: parse the input, and when it parses, read usages from report buffers made of the same
// bytes and check what the results promise.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/hidparse/ReportDescriptor.h"
#include "platform/hidparse/UsageList.h"

namespace {

using namespace duruz::platform::hid;

// Enough reports per type to cover the report-ID routing without letting one input cost seconds.
constexpr std::size_t kReportsPerType = 4;
constexpr std::size_t kMaxCompareLength = 4096;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

std::vector<std::uint8_t> ReportFrom(std::span<const std::uint8_t> data, std::size_t length, std::uint8_t reportID,
                                     std::size_t salt) {
    std::vector<std::uint8_t> report(length, 0);
    for (std::size_t i = 1; i < length && !data.empty(); ++i) {
        report[i] = static_cast<std::uint8_t>(data[(i + salt) % data.size()] ^ salt);
    }
    if (!report.empty()) {
        report[0] = reportID;
    }
    return report;
}

std::vector<USAGE> UsageIds(const UsageListResult& result, std::size_t length) {
    std::vector<USAGE> ids(length, 0);
    for (std::size_t i = 0; i < std::min(length, result.Usages.size()); ++i) {
        ids[i] = result.Usages[i].Usage;
    }
    return ids;
}

bool Contains(std::span<const USAGE> list, USAGE usage) {
    return std::find(list.begin(), list.end(), usage) != list.end();
}

void CheckDifference(const std::vector<USAGE>& previous, const std::vector<USAGE>& current, std::size_t length) {
    const UsageListChanges changes = UsageListDifference(previous, current, length);
    Require(changes.Break.size() == length && changes.Make.size() == length);
    for (const USAGE released : changes.Break) {
        Require(released == 0 || (Contains(previous, released) && !Contains(current, released)));
    }
    for (const USAGE pressed : changes.Make) {
        Require(pressed == 0 || (Contains(current, pressed) && !Contains(previous, pressed)));
    }
}

void CheckUsages(const TopLevelCollection& collection, ReportType type, std::span<const std::uint8_t> report,
                 std::uint32_t maxUsages) {
    const UsageListResult all = GetUsagesEx(collection, type, report, maxUsages);
    Require(all.RequiredLength <= maxUsages);
    Require(all.Usages.size() <= maxUsages);
    if (all.Status == HIDP_STATUS_SUCCESS) {
        Require(all.Usages.size() == all.RequiredLength);
        for (const auto& usage : all.Usages) {
            Require(usage.Usage != 0);
        }
    }
    const std::size_t half = all.RequiredLength / 2;
    const UsageListResult some = GetUsagesEx(collection, type, report, half);
    Require(some.Usages.size() <= half);
    if (all.Status == HIDP_STATUS_SUCCESS) {
        Require((some.Status == HIDP_STATUS_BUFFER_TOO_SMALL) == (all.RequiredLength > half));
    }
}

void Exercise(const TopLevelCollection& collection, std::span<const std::uint8_t> data) {
    for (std::size_t typeIndex = 0; typeIndex < kReportTypeCount; ++typeIndex) {
        const auto type = static_cast<ReportType>(typeIndex);
        const std::uint16_t length = collection.ByteLengthOf(type);
        const std::vector<ReportInfo>& reports = collection.ReportsOf(type);
        Require((length == 0) == reports.empty());
        const std::uint32_t maxUsages = MaxUsageListLength(collection, type, 0);
        Require(maxUsages <= kMaxButtonUsagesPerType);
        for (const ButtonField& field : collection.ButtonsOf(type)) {
            Require(MaxUsageListLength(collection, type, field.Usages.front().UsagePage) <= maxUsages);
        }

        std::vector<USAGE> previous(std::min<std::size_t>(maxUsages, kMaxCompareLength), 0);
        for (std::size_t i = 0; i < std::min(reports.size(), kReportsPerType); ++i) {
            Require(reports[i].ByteLength >= 1 && reports[i].ByteLength <= length);
            const std::vector<std::uint8_t> report = ReportFrom(data, length, reports[i].ReportID, i);
            CheckUsages(collection, type, report, maxUsages);
            const std::vector<USAGE> current =
                UsageIds(GetUsagesEx(collection, type, report, maxUsages), previous.size());
            CheckDifference(previous, current, previous.size());
            previous = current;
        }
        // A report ID the collection may not own, and a buffer of the wrong length.
        CheckUsages(collection, type, ReportFrom(data, length, data.empty() ? 0 : data[0], 7), maxUsages);
        const std::vector<std::uint8_t> tooLong = ReportFrom(data, std::size_t{length} + 1, 0, 3);
        Require(GetUsagesEx(collection, type, tooLong, maxUsages).Status == HIDP_STATUS_INVALID_REPORT_LENGTH);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const ParseResult result = ParseReportDescriptor(input);
    if (!result) {
        Require(result.Error.Offset <= size);
        Require(!result.Error.Reason.empty());
        return 0;
    }
    Require(!result.Descriptor->Collections.empty());
    for (const TopLevelCollection& collection : result.Descriptor->Collections) {
        Exercise(collection, input);
    }
    return 0;
}
