#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/WindowBus.h"

namespace duruz::platform {

// What a frame on a window socket asks for. Requests travel from a sender to the window's owner;
// only a reply travels back.
enum class BusFrameKind : std::uint32_t {
    Post = 1,
    Send = 2,
    Reply = 3,
    Show = 4,        // ShowWindow; the show command travels in WParam
    Foreground = 5,  // SetForegroundWindow
};

// One fixed-size frame, little-endian:
//   0 magic and version (u32)   4 kind (u32)   8 sequence (u32)   12 message (u32)
//   16 wParam (u64)            24 lParam (i64; a reply's result)
// A send carries a sequence number that its reply repeats.
struct BusFrame {
    BusFrameKind Kind = BusFrameKind::Post;
    std::uint32_t Sequence = 0;
    WindowMessage Message;
};

inline constexpr std::size_t kBusFrameSize = 32;
// "DZB" and the protocol version 1.
inline constexpr std::uint32_t kBusFrameMagic = 0x01425A44;

using BusFrameBytes = std::array<std::uint8_t, kBusFrameSize>;

BusFrameBytes EncodeBusFrame(const BusFrame& frame);
// None unless the bytes are exactly one frame of this version with a known kind.
std::optional<BusFrame> DecodeBusFrame(std::span<const std::uint8_t> bytes);

// True for the kinds an owner accepts from a sender.
bool IsBusRequest(BusFrameKind kind);

}  // namespace duruz::platform
