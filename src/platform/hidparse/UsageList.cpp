#include "platform/hidparse/UsageList.h"

#include <algorithm>

namespace duruz::platform::hid {
namespace {

bool PageMatches(USAGE page, USAGE wanted) {
    return wanted == 0 || page == wanted;
}

// Bits of a 1-bit field that name a usage of the page: bit i takes usage i of the list, and the
// bits beyond the list take its last usage.
std::uint64_t VariableSlots(const ButtonField& field, USAGE usagePage) {
    std::uint64_t count = 0;
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < field.Usages.size() && start < field.ReportCount; ++i) {
        const UsageRange& range = field.Usages[i];
        const std::uint32_t end = std::min(field.UsageEnds[i], field.ReportCount);
        if (PageMatches(range.UsagePage, usagePage)) {
            count += end - start;
            if (range.First == 0) {
                --count;  // the bit that names usage 0 reports nothing
            }
        }
        start = field.UsageEnds[i];
    }
    const std::uint32_t listed = field.UsageCount();
    if (field.ReportCount > listed && !field.Usages.empty()) {
        const UsageRange& last = field.Usages.back();
        if (PageMatches(last.UsagePage, usagePage) && last.Last != 0) {
            count += field.ReportCount - listed;
        }
    }
    return count;
}

// An array element can hold any of its usages, so each counts fully when one usage is of the page.
std::uint64_t ArraySlots(const ButtonField& field, USAGE usagePage) {
    const bool any = std::any_of(field.Usages.begin(), field.Usages.end(), [&](const UsageRange& range) {
        return PageMatches(range.UsagePage, usagePage) && range.Last != 0;
    });
    return any ? field.ReportCount : 0;
}

bool BitAt(std::span<const std::uint8_t> data, std::uint64_t bit) {
    const std::uint64_t byte = bit / 8;
    return byte < data.size() && ((data[byte] >> (bit % 8)) & 1U) != 0;
}

// `width` (at most 32) bits from `bit` on, least significant first.
std::uint32_t BitsAt(std::span<const std::uint8_t> data, std::uint64_t bit, std::uint32_t width) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < width; ++i) {
        if (BitAt(data, bit + i)) {
            value |= 1U << i;
        }
    }
    return value;
}

std::int64_t ArrayElementValue(const ButtonField& field, std::uint32_t raw) {
    if (field.LogicalMinimum >= 0 || field.ReportSize == 0) {
        return raw;
    }
    const std::uint64_t signBit = std::uint64_t{1} << (field.ReportSize - 1);
    return (raw & signBit) != 0 ? static_cast<std::int64_t>(raw) - static_cast<std::int64_t>(signBit << 1)
                                : static_cast<std::int64_t>(raw);
}

class UsageCollector {
public:
    UsageCollector(UsageListResult& result, std::size_t capacity) : result_(result), capacity_(capacity) {}

    void Add(std::optional<platform::HidUsageAndPage> usage) {
        if (!usage || usage->Usage == 0) {
            return;
        }
        ++result_.RequiredLength;
        if (result_.Usages.size() < capacity_) {
            result_.Usages.push_back(*usage);
        }
    }

private:
    UsageListResult& result_;
    std::size_t capacity_;
};

void CollectVariable(const ButtonField& field, std::span<const std::uint8_t> data, UsageCollector& collector) {
    const std::uint32_t listed = field.UsageCount();
    for (std::uint32_t bit = 0; bit < field.ReportCount; ++bit) {
        if (BitAt(data, std::uint64_t{field.BitPosition} + bit)) {
            collector.Add(field.UsageAt(std::min(bit, listed - 1)));
        }
    }
}

void CollectArray(const ButtonField& field, std::span<const std::uint8_t> data, UsageCollector& collector) {
    for (std::uint32_t element = 0; element < field.ReportCount; ++element) {
        const std::uint64_t bit = field.BitPosition + std::uint64_t{element} * field.ReportSize;
        const std::int64_t value = ArrayElementValue(field, BitsAt(data, bit, field.ReportSize));
        // A value outside the logical range is the "no usage" entry of the element.
        if (value < field.LogicalMinimum || value > field.LogicalMaximum) {
            continue;
        }
        const std::int64_t index = value - field.LogicalMinimum;
        if (index < field.UsageCount()) {
            collector.Add(field.UsageAt(static_cast<std::uint32_t>(index)));
        }
    }
}

std::vector<USAGE> ListedUsages(std::span<const USAGE> list, std::size_t length) {
    std::vector<USAGE> usages;
    for (std::size_t i = 0; i < std::min(length, list.size()) && list[i] != 0; ++i) {
        usages.push_back(list[i]);
    }
    return usages;
}

// Entries of `from` that `other` lacks, in the order of `from`, zero-padded to `length`.
std::vector<USAGE> Missing(const std::vector<USAGE>& from, std::vector<USAGE> other, std::size_t length) {
    std::sort(other.begin(), other.end());
    std::vector<USAGE> missing;
    missing.reserve(length);
    for (const USAGE usage : from) {
        if (!std::binary_search(other.begin(), other.end(), usage)) {
            missing.push_back(usage);
        }
    }
    missing.resize(length, 0);
    return missing;
}

}  // namespace

std::uint32_t MaxUsageListLength(const TopLevelCollection& collection, ReportType type, USAGE usagePage) {
    if (static_cast<std::size_t>(type) >= kReportTypeCount) {
        return 0;
    }
    std::uint64_t total = 0;
    for (const ButtonField& field : collection.ButtonsOf(type)) {
        total += field.IsArray ? ArraySlots(field, usagePage) : VariableSlots(field, usagePage);
    }
    // The parser caps button slots per collection and type well below this.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
}

UsageListResult GetUsagesEx(const TopLevelCollection& collection, ReportType type, std::span<const std::uint8_t> report,
                            std::size_t capacity) {
    UsageListResult result;
    if (static_cast<std::size_t>(type) >= kReportTypeCount) {
        result.Status = HIDP_STATUS_INVALID_REPORT_TYPE;
        return result;
    }
    if (report.size() != collection.ByteLengthOf(type)) {
        result.Status = HIDP_STATUS_INVALID_REPORT_LENGTH;
        return result;
    }
    const std::vector<ButtonField>& buttons = collection.ButtonsOf(type);
    if (buttons.empty()) {
        result.Status = HIDP_STATUS_USAGE_NOT_FOUND;
        return result;
    }
    const std::uint8_t reportID = report[0];
    const std::span<const std::uint8_t> data = report.subspan(1);
    UsageCollector collector(result, capacity);
    bool reportHasButtons = false;
    for (const ButtonField& field : buttons) {
        if (field.ReportID != reportID) {
            continue;
        }
        reportHasButtons = true;
        if (field.IsArray) {
            CollectArray(field, data, collector);
        } else {
            CollectVariable(field, data, collector);
        }
    }
    if (!reportHasButtons) {
        result.Status = HIDP_STATUS_INCOMPATIBLE_REPORT_ID;
    } else if (result.RequiredLength > capacity) {
        result.Status = HIDP_STATUS_BUFFER_TOO_SMALL;
    }
    return result;
}

UsageListChanges UsageListDifference(std::span<const USAGE> previous, std::span<const USAGE> current,
                                     std::size_t length) {
    const std::vector<USAGE> before = ListedUsages(previous, length);
    const std::vector<USAGE> now = ListedUsages(current, length);
    return {Missing(before, now, length), Missing(now, before, length)};
}

}  // namespace duruz::platform::hid
