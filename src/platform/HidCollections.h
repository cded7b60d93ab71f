#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/HidBus.h"

namespace duruz::platform {

// One top-level collection of a device, as a HID bus presents it: an interface of its own with
// its caps, its reports and the preparsed data the usage-list functions read.
struct HidCollectionInterface {
    std::uint8_t Number = 0;  // 1-based, in descriptor order (the &Colcc of the hardware IDs)
    HidCaps Caps;
    // Whether the device puts a report ID before each report; when not, report buffers still
    // carry a 0 in byte 0.
    bool UsesReportIDs = false;
    // Report ID -> byte length (ID byte included) of the reports this collection owns.
    std::map<std::uint8_t, std::uint16_t> InputReports;
    std::map<std::uint8_t, std::uint16_t> OutputReports;
    std::map<std::uint8_t, std::uint16_t> FeatureReports;
    std::shared_ptr<const HidPreparsedData> PreparsedData;
};

// Whether the class driver passes a feature transfer (HidD_GetFeature, HidD_SetFeature) on to the
// device: a report of this collection, in a buffer of exactly that report's length (ID byte
// included). Both buses refuse anything else with ERROR_INVALID_PARAMETER before the device sees
// it, as Windows does.
[[nodiscard]] bool IsFeatureTransferOf(const HidCollectionInterface& collection, std::span<const std::uint8_t> report);

// An input report as the Windows class driver delivers it: always the collection's
// InputReportByteLength (as much of it as the buffer takes), zero-padded after the `received`
// bytes when the device sent fewer, cut when it sent more. Returns the length to deliver.
[[nodiscard]] std::size_t DeliveredInputLength(std::span<std::uint8_t> buffer, std::size_t received,
                                               const HidCollectionInterface& collection);

// Receives, in one line, what reading a descriptor had to say: the items it skipped, or why it
// was refused. Not called when there is nothing to say.
using HidDescriptorNote = std::function<void(std::string_view line)>;

// The top-level collections of a report descriptor, in descriptor order; none when it does not
// parse (the device then has no usable interface).
[[nodiscard]] std::optional<std::vector<HidCollectionInterface>> DescribeHidCollections(
    std::span<const std::uint8_t> descriptor, const HidDescriptorNote& note = {});

// Writes a device's descriptor note to the debug output once, not at every walk over the bus:
// the same note for the same device is written again only after another one came between.
// Thread-safe.
class HidDescriptorNotes {
public:
    HidDescriptorNotes() = default;  // the notes go nowhere
    explicit HidDescriptorNotes(DebugOutput& debug) : debug_(&debug) {}

    void Write(const std::string& device, std::string_view line);

private:
    DebugOutput* debug_ = nullptr;  // not owned
    std::mutex mutex_;
    std::map<std::string, std::string> lastNote_;  // per device
};

// The path of a collection's interface: the device's own path, followed by "#colNN" (hex) when
// the device has more than one collection.
[[nodiscard]] std::string HidInterfacePath(std::string_view devicePath, const HidCollectionInterface& collection,
                                           std::size_t collectionCount);

}  // namespace duruz::platform
