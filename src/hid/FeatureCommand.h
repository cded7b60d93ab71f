#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hid/TzoHIDData.h"

namespace duruz {

// Commands travel as feature reports of the vendor collection: an 8-byte header (code, arguments)
// and a payload, packed into the smallest of five report sizes, each with its own report ID.
//
// Request block layout: bytes 0-2 are the caller's (never transmitted), bytes 3-10 the command
// header, payload (or answer) from byte 11.
inline constexpr std::size_t kCommandBlockHeaderOffset = 3;
inline constexpr std::size_t kCommandHeaderSize = 8;
inline constexpr std::size_t kCommandBlockPayloadOffset = kCommandBlockHeaderOffset + kCommandHeaderSize;
inline constexpr std::size_t kLargestCommandReport = 2048;
// The block the monitor's callers use: room for the largest report after the three leading bytes.
inline constexpr std::size_t kCommandBlockSize = kCommandBlockHeaderOffset + kLargestCommandReport + kCommandHeaderSize;

// Longest memory read whose answer fits one report.
inline constexpr std::uint32_t kMaxDeviceMemoryRead = kLargestCommandReport - kCommandHeaderSize;
// Settings blocks of the device: 208 bytes each from this address; CPI level index at offset 2.
inline constexpr std::uint32_t kSettingsBlockBase = 64;
inline constexpr std::uint32_t kSettingsBlockSize = 208;

// Report ID and report length (ID included) of a command report.
struct CommandReportFormat {
    std::uint8_t ReportID;
    std::uint32_t Length;
};

// Payload length L the header announces (bit 7 of the code is ignored).
[[nodiscard]] std::uint32_t CommandPayloadLength(std::span<const std::uint8_t, kCommandHeaderSize> header);
// The report that carries T = 8 + L bytes; above 2048 the smallest one.
[[nodiscard]] CommandReportFormat CommandReportFormatFor(std::uint32_t totalLength);

// Sends header and payload of the block. Leaves the block's header in wire form. Returns the status
// of the set-feature transfer (0 = success). Throws std::out_of_range when the block is shorter
// than what has to be sent.
std::uint32_t SendFeatureCommand(TzoHIDData& hid, std::span<std::uint8_t> block);

// Sends the header alone, then fetches the answer in the report that fits the announced length;
// on 0 the block holds the returned header and the answer from byte 11. Returns the first non-zero
// status. Throws std::out_of_range when the block cannot take the answer report.
std::uint32_t QueryFeatureCommand(TzoHIDData& hid, std::span<std::uint8_t> block);

// Command 0x0B with one argument byte; the status is dropped.
void SendByteCommand(TzoHIDData& hid, std::uint8_t argument);

// Reads `length` bytes of device memory at `address` into the destination. Throws std::out_of_range
// for a length above 65535, above what one report carries (2040), or beyond the destination.
std::uint32_t ReadDeviceMemory(TzoHIDData& hid, std::span<std::uint8_t> destination, std::uint32_t length,
                               std::uint16_t address);

// Reads the active CPI level index of settings block n; levelIndex is written only on success.
// Throws std::out_of_range when the block's address does not fit 16 bits.
std::uint32_t ReadDeviceCpiIndex(TzoHIDData& hid, std::int32_t n, std::int32_t& levelIndex);

}  // namespace duruz
