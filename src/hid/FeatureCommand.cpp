#include "hid/FeatureCommand.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/WinError.h"

namespace duruz {
namespace {

using Header = std::array<std::uint8_t, kCommandHeaderSize>;

constexpr std::uint8_t kByteCommand = 0x0B;
constexpr std::uint8_t kReadMemoryCommand = 0x08;
constexpr std::uint8_t kHeaderFiller = 0xFA;
constexpr std::uint32_t kHeaderOnlyLength = kCommandHeaderSize;

struct ReportSize {
    std::uint32_t LargestTotal;
    CommandReportFormat Format;
};
constexpr std::array<ReportSize, 5> kReportSizes{{
    {16, {2, 16}},
    {64, {3, 64}},
    {256, {4, 256}},
    {1024, {5, 1024}},
    {2048, {6, 2048}},
}};

std::span<std::uint8_t, kCommandHeaderSize> HeaderOf(std::span<std::uint8_t> block) {
    return block.subspan(kCommandBlockHeaderOffset).first<kCommandHeaderSize>();
}

void RequireBlockBytes(std::span<const std::uint8_t> block, std::size_t needed, const char* what) {
    if (block.size() < needed) {
        throw std::out_of_range(std::string(what) + ": request block of " + std::to_string(block.size()) + " bytes, " +
                                std::to_string(needed) + " needed");
    }
}

// Header bytes 0-6 move to wire bytes 1-7 behind the report ID; header byte 7 is not sent.
void HeaderToWire(std::span<std::uint8_t, kCommandHeaderSize> header, std::uint8_t reportID) {
    std::copy_backward(header.begin(), header.end() - 1, header.end());
    header[0] = reportID;
}

void WireToHeader(std::span<std::uint8_t, kCommandHeaderSize> header) {
    std::copy(header.begin() + 1, header.end(), header.begin());
    header[kCommandHeaderSize - 1] = 0;
}

// The parameter block aimed at the component's target, or the process-wide default when the
// component has none. Heap-allocated: it is 64 KiB.
std::unique_ptr<THIDDataParam> NewTransfer(const TzoHIDData& hid, CommandReportFormat format) {
    auto param = std::make_unique<THIDDataParam>();
    const USAGE_AND_PAGE own = hid.GetUsageAndPage();
    param->UsageAndPage = own.HasUsagePage() ? own : GetDefaultUsageAndPage();
    param->DeviceID = hid.DeviceID();
    param->DeviceHandle = 0;
    param->Data.ReportID = format.ReportID;
    param->Data.DATASIZE = format.Length;
    return param;
}

// Copies the wire bytes from the block's header on into the report; only what fits the report
// matters, as only that is transferred.
void CopyWireBytes(std::span<const std::uint8_t> block, std::uint32_t totalLength, THIDDataParam& param) {
    const std::size_t count = std::min<std::size_t>(totalLength, param.Data.DATASIZE);
    std::ranges::copy(block.subspan(kCommandBlockHeaderOffset, count), param.Data.Report().begin());
}

}  // namespace

std::uint32_t CommandPayloadLength(std::span<const std::uint8_t, kCommandHeaderSize> header) {
    switch (header[0] & 0x7F) {
        case 0:
            return header[2];
        case 2:
        case 3:
        case 7:
        case 8:
            return static_cast<std::uint32_t>(header[3]) | (static_cast<std::uint32_t>(header[4]) << 8);
        default:
            return 0;
    }
}

CommandReportFormat CommandReportFormatFor(std::uint32_t totalLength) {
    for (const ReportSize& size : kReportSizes) {
        if (totalLength <= size.LargestTotal) {
            return size.Format;
        }
    }
    return kReportSizes.front().Format;
}

std::uint32_t SendFeatureCommand(TzoHIDData& hid, std::span<std::uint8_t> block) {
    RequireBlockBytes(block, kCommandBlockPayloadOffset, "SendFeatureCommand");
    const auto header = HeaderOf(block);
    const std::uint32_t total = kCommandHeaderSize + CommandPayloadLength(header);
    const CommandReportFormat format = CommandReportFormatFor(total);
    RequireBlockBytes(block, kCommandBlockHeaderOffset + std::min(total, format.Length), "SendFeatureCommand");

    HeaderToWire(header, format.ReportID);
    auto param = NewTransfer(hid, format);
    CopyWireBytes(block, total, *param);
    return hid.HidFindAndSetFeatureReport(*param);
}

std::uint32_t QueryFeatureCommand(TzoHIDData& hid, std::span<std::uint8_t> block) {
    RequireBlockBytes(block, kCommandBlockPayloadOffset, "QueryFeatureCommand");
    const auto header = HeaderOf(block);
    const Header kept = [&] {
        Header copy{};
        std::ranges::copy(header, copy.begin());
        return copy;
    }();
    const std::uint32_t total = kCommandHeaderSize + CommandPayloadLength(header);
    const CommandReportFormat answerFormat = CommandReportFormatFor(total);
    RequireBlockBytes(block, kCommandBlockHeaderOffset + answerFormat.Length, "QueryFeatureCommand");

    // The header alone goes out in the smallest report.
    const CommandReportFormat headerFormat = CommandReportFormatFor(kHeaderOnlyLength);
    HeaderToWire(header, headerFormat.ReportID);
    auto request = NewTransfer(hid, headerFormat);
    CopyWireBytes(block, kHeaderOnlyLength, *request);
    if (const std::uint32_t status = hid.HidFindAndSetFeatureReport(*request); status != platform::ERROR_SUCCESS) {
        return status;
    }

    // The answer comes in the report whose size fits the announced length.
    std::ranges::copy(kept, header.begin());
    HeaderToWire(header, answerFormat.ReportID);
    auto answer = NewTransfer(hid, answerFormat);
    CopyWireBytes(block, total, *answer);
    if (const std::uint32_t status = hid.HidFindAndGetFeatureReport(*answer); status != platform::ERROR_SUCCESS) {
        return status;
    }
    std::ranges::copy(answer->Data.Report().first(answerFormat.Length), block.begin() + kCommandBlockHeaderOffset);
    WireToHeader(header);
    return platform::ERROR_SUCCESS;
}

void SendByteCommand(TzoHIDData& hid, std::uint8_t argument) {
    std::vector<std::uint8_t> block(kCommandBlockSize, 0);
    block[kCommandBlockHeaderOffset] = kByteCommand;
    block[kCommandBlockHeaderOffset + 1] = argument;
    static_cast<void>(SendFeatureCommand(hid, block));
}

std::uint32_t ReadDeviceMemory(TzoHIDData& hid, std::span<std::uint8_t> destination, std::uint32_t length,
                               std::uint16_t address) {
    if (length > 0xFFFF) {
        throw std::out_of_range("ReadDeviceMemory: length " + std::to_string(length) + " above 65535");
    }
    if (length > kMaxDeviceMemoryRead) {
        throw std::out_of_range("ReadDeviceMemory: length " + std::to_string(length) + " does not fit one report");
    }
    if (destination.size() < length) {
        throw std::out_of_range("ReadDeviceMemory: destination of " + std::to_string(destination.size()) +
                                " bytes for " + std::to_string(length));
    }
    std::vector<std::uint8_t> block(kCommandBlockSize, 0);
    const Header header{kReadMemoryCommand,
                        static_cast<std::uint8_t>(address & 0xFF),
                        static_cast<std::uint8_t>(address >> 8),
                        static_cast<std::uint8_t>(length & 0xFF),
                        static_cast<std::uint8_t>(length >> 8),
                        kHeaderFiller,
                        kHeaderFiller,
                        kHeaderFiller};
    std::ranges::copy(header, block.begin() + kCommandBlockHeaderOffset);
    const std::uint32_t status = QueryFeatureCommand(hid, block);
    if (status == platform::ERROR_SUCCESS) {
        std::copy_n(block.begin() + kCommandBlockPayloadOffset, length, destination.begin());
    }
    return status;
}

std::uint32_t ReadDeviceCpiIndex(TzoHIDData& hid, std::int32_t n, std::int32_t& levelIndex) {
    constexpr std::uint32_t kReadLength = 44;
    const std::int64_t address = std::int64_t{kSettingsBlockBase} + std::int64_t{kSettingsBlockSize} * n;
    if (address < 0 || address > 0xFFFF) {
        throw std::out_of_range("ReadDeviceCpiIndex: settings block " + std::to_string(n) +
                                " lies outside the 16-bit address range");
    }
    std::array<std::uint8_t, kReadLength> settings{};
    const std::uint32_t status = ReadDeviceMemory(hid, settings, kReadLength, static_cast<std::uint16_t>(address));
    if (status == platform::ERROR_SUCCESS) {
        levelIndex = static_cast<std::int32_t>(settings[2] | (settings[3] << 8));
    }
    return status;
}

}  // namespace duruz
