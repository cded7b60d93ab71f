#include "platform/HidCollections.h"

#include <algorithm>
#include <cstdio>

// The only place the HID buses reach the report-descriptor parser.
#include "platform/hidparse/ReportDescriptor.h"
#include "platform/hidparse/UsageList.h"

namespace duruz::platform {
namespace {

class CollectionPreparsedData final : public HidPreparsedData {
public:
    explicit CollectionPreparsedData(hid::TopLevelCollection collection) : collection_(std::move(collection)) {}

    [[nodiscard]] HidCaps Caps() const override { return collection_.Caps(); }

    [[nodiscard]] std::uint32_t MaxInputUsageListLength() const override {
        return hid::MaxUsageListLength(collection_, hid::ReportType::Input, 0);
    }

    std::uint32_t GetInputUsages(std::span<const std::uint8_t> report, std::uint32_t capacity,
                                 std::vector<HidUsageAndPage>& usages) const override {
        hid::UsageListResult result = hid::GetUsagesEx(collection_, hid::ReportType::Input, report, capacity);
        usages = std::move(result.Usages);
        return result.Status;
    }

private:
    hid::TopLevelCollection collection_;
};

std::map<std::uint8_t, std::uint16_t> ReportLengths(const hid::TopLevelCollection& collection, hid::ReportType type) {
    std::map<std::uint8_t, std::uint16_t> lengths;
    for (const hid::ReportInfo& report : collection.ReportsOf(type)) {
        lengths.emplace(report.ReportID, report.ByteLength);
    }
    return lengths;
}

}  // namespace

std::optional<std::vector<HidCollectionInterface>> DescribeHidCollections(std::span<const std::uint8_t> descriptor,
                                                                          const HidDescriptorNote& note) {
    hid::ParseResult parsed = hid::ParseReportDescriptor(descriptor);
    if (!parsed) {
        if (note) {
            note("report descriptor refused: " + parsed.Error.Reason + " at " + std::to_string(parsed.Error.Offset) +
                 "; the device shows no interface");
        }
        return std::nullopt;
    }
    if (note && !parsed.Descriptor->Skipped.empty()) {
        note("report descriptor: " + hid::DescribeSkippedItems(parsed.Descriptor->Skipped));
    }
    std::vector<HidCollectionInterface> interfaces;
    std::uint8_t number = 0;
    for (hid::TopLevelCollection& collection : parsed.Descriptor->Collections) {
        HidCollectionInterface iface;
        iface.Number = ++number;  // at most 255 top-level collections parse
        iface.Caps = collection.Caps();
        iface.UsesReportIDs = collection.UsesReportIDs;
        iface.InputReports = ReportLengths(collection, hid::ReportType::Input);
        iface.OutputReports = ReportLengths(collection, hid::ReportType::Output);
        iface.FeatureReports = ReportLengths(collection, hid::ReportType::Feature);
        iface.PreparsedData = std::make_shared<CollectionPreparsedData>(std::move(collection));
        interfaces.push_back(std::move(iface));
    }
    return interfaces;
}

bool IsFeatureTransferOf(const HidCollectionInterface& collection, std::span<const std::uint8_t> report) {
    if (report.empty()) {
        return false;
    }
    const auto found = collection.FeatureReports.find(report[0]);
    return found != collection.FeatureReports.end() && found->second == report.size();
}

std::size_t DeliveredInputLength(std::span<std::uint8_t> buffer, std::size_t received,
                                 const HidCollectionInterface& collection) {
    const std::size_t length = std::min<std::size_t>(collection.Caps.InputReportByteLength, buffer.size());
    if (received < length) {
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(received),
                  buffer.begin() + static_cast<std::ptrdiff_t>(length), std::uint8_t{0});
    }
    return length;
}

void HidDescriptorNotes::Write(const std::string& device, std::string_view line) {
    std::lock_guard lock(mutex_);
    std::string& last = lastNote_[device];
    if (debug_ == nullptr || last == line) {
        return;
    }
    last = line;
    debug_->Write(device + ": " + std::string(line));
}

std::string HidInterfacePath(std::string_view devicePath, const HidCollectionInterface& collection,
                             std::size_t collectionCount) {
    std::string path(devicePath);
    if (collectionCount > 1) {
        char suffix[8];
        std::snprintf(suffix, sizeof(suffix), "#col%02x", static_cast<unsigned>(collection.Number));
        path += suffix;
    }
    return path;
}

}  // namespace duruz::platform
