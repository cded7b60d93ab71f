#pragma once

// The wire between a control-device client and a userspace driver that serves the device on a
// Unix socket, `$XDG_RUNTIME_DIR/duruz/<name>.ctl` (the runtime folder of RuntimeDir).
//
// One SOCK_SEQPACKET connection per open handle; every packet is one frame. Integers are
// little-endian. Each frame starts with a 12-byte header:
//
//   offset 0  u32  magic "DZCT"
//          4  u16  version (1)
//          6  u16  kind: 1 request, 2 reply, 3 cancel
//          8  u32  request id, chosen by the client
//
//   request (client -> driver), exactly 24 + input length bytes:
//         12  u32  control code
//         16  u32  output capacity: the most bytes the reply may return
//         20  u32  input length
//         24  ...  input bytes
//   reply (driver -> client), exactly 20 + returned length bytes:
//         12  u32  status: 0, or a Windows error number (never 996 or 997: a reply is a completion)
//         16  u32  returned length, at most the request's output capacity
//         20  ...  returned bytes
//   cancel (client -> driver), exactly 12 bytes: asks the driver to end the request early.
//
// Every request gets exactly one reply with its id, in any order; a cancelled request too (status
// 995 when the cancel came first). Ids are not reused while their request waits for its reply.
// The client completes a cancelled request itself at once and drops the late reply.
//
// Input, output capacity and returned bytes are each at most kControlMaxBufferBytes. A packet that
// breaks any rule above (size, magic, version, kind, a length that does not match, a reply to no
// request or with more bytes than asked for) is a protocol error: the receiving side closes the
// connection, and the client fails every request on it with ERROR_GEN_FAILURE.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace duruz::platform {

inline constexpr std::uint32_t kControlMagic = 0x54435A44;  // "DZCT" as bytes
inline constexpr std::uint16_t kControlProtocolVersion = 1;
// The largest buffer either way: the monitoring requests' 10241-byte buffers.
inline constexpr std::size_t kControlMaxBufferBytes = 10241;
inline constexpr std::size_t kControlHeaderBytes = 12;
inline constexpr std::size_t kControlRequestHeaderBytes = 24;
inline constexpr std::size_t kControlReplyHeaderBytes = 20;
inline constexpr std::size_t kControlMaxFrameBytes = kControlRequestHeaderBytes + kControlMaxBufferBytes;

enum class ControlFrameKind : std::uint16_t { Request = 1, Reply = 2, Cancel = 3 };

struct ControlRequestFrame {
    std::uint32_t Id = 0;
    std::uint32_t Code = 0;
    std::uint32_t OutputCapacity = 0;
    std::vector<std::uint8_t> Input;
    bool operator==(const ControlRequestFrame&) const = default;
};

struct ControlReplyFrame {
    std::uint32_t Id = 0;
    std::uint32_t Status = 0;
    std::vector<std::uint8_t> Output;
    bool operator==(const ControlReplyFrame&) const = default;
};

struct ControlCancelFrame {
    std::uint32_t Id = 0;
    bool operator==(const ControlCancelFrame&) const = default;
};

using ControlFrame = std::variant<ControlRequestFrame, ControlReplyFrame, ControlCancelFrame>;

// The packet of a frame; none when it breaks a bound (a buffer over kControlMaxBufferBytes, a
// reply status of 996 or 997), so nothing out of protocol is ever sent.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> EncodeControlFrame(const ControlFrame& frame);
// The frame in a packet; none for anything out of protocol. Reads only within the packet.
[[nodiscard]] std::optional<ControlFrame> DecodeControlFrame(std::span<const std::uint8_t> packet);

// A name that stays a single entry of its folder: not empty, not "." or "..", no '/' or NUL.
[[nodiscard]] bool IsControlDeviceName(std::string_view name);
// Where a userspace driver serves the device `name` in the folder: "<folder>/<name>.ctl".
[[nodiscard]] std::filesystem::path ControlSocketPath(const std::filesystem::path& folder, std::string_view name);

enum class ControlReceiveKind { Packet, Closed, WouldBlock, TooLarge, Failed };
struct ControlReceived {
    ControlReceiveKind What = ControlReceiveKind::Failed;
    std::vector<std::uint8_t> Packet;
    int Errno = 0;  // for Failed
};
// Takes one packet from a SOCK_SEQPACKET socket without waiting. A packet longer than
// kControlMaxFrameBytes is consumed and reported as TooLarge. EINTR is retried.
[[nodiscard]] ControlReceived ReceiveControlPacket(int fd);

// Sends one packet (never raising SIGPIPE). 0, or the errno of the failure (EAGAIN included when
// nonBlocking and the socket is full).
int SendControlPacket(int fd, std::span<const std::uint8_t> packet, bool nonBlocking);

}  // namespace duruz::platform
