#pragma once

#include "platform/HidBus.h"
#include "platform/HidCollections.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform {

// One top-level collection of a hidraw node, opened on a descriptor of its own.
//
// - Feature transfers are only for the reports of this collection, each in a buffer of its own
//   length, and writes only for its output reports (others fail with ERROR_INVALID_PARAMETER
//   before they reach the node, as the HID class driver refuses them); the device checks the rest.
// - Read waits in poll on the node and on an eventfd that the stop event's Set writes, so it never
//   wakes up by itself. Reports of the device's other collections are taken off the node and
//   skipped. A report of a device without report IDs gets a 0 in front, as readers expect byte 0
//   to be the ID. A report shorter than the collection's input length is zero-padded to it, as
//   the Windows class driver always delivers InputReportByteLength bytes.
// - The device gone (hang-up, error, or a read the node refuses as such) ends a read with
//   ERROR_DEVICE_NOT_CONNECTED.
class HidrawDevice final : public HidDevice {
public:
    // `fd` is an open descriptor of the node (any descriptor that keeps datagram boundaries will do).
    HidrawDevice(UniqueFd fd, HidAttributes attributes, HidCollectionInterface collection);

    [[nodiscard]] std::optional<HidAttributes> GetAttributes() override;
    [[nodiscard]] std::shared_ptr<const HidPreparsedData> GetPreparsedData() override;
    std::uint32_t GetFeature(std::span<std::uint8_t> report) override;
    std::uint32_t SetFeature(std::span<const std::uint8_t> report) override;
    std::uint32_t Write(std::span<const std::uint8_t> report) override;
    HidReadResult Read(std::span<std::uint8_t> buffer, ManualResetEvent& stop) override;

private:
    // Takes one report off the node: the result, or none when there was nothing for this
    // collection after all (another collection's report, or another reader was faster).
    std::optional<HidReadResult> TakeReport(std::span<std::uint8_t> buffer);
    [[nodiscard]] bool OwnsFeature(std::span<const std::uint8_t> report) const;

    const UniqueFd fd_;
    const HidAttributes attributes_;
    const HidCollectionInterface collection_;
};

}  // namespace duruz::platform
