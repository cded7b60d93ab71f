#pragma once

// The wire between the simulated world's server (duruz-sim serve) and its clients: the simulated
// platform services in every process, and the duruz-sim client verbs.
//
// One Unix SOCK_SEQPACKET connection per client; every packet is one frame:
//
//   offset 0  u32  magic "DZSM"
//          4  u16  version (1)
//          6  u16  verb
//          8  u32  status: 0 in requests; 0 or a Windows error number in replies
//         12  u32  payload length; the packet is exactly 16 + that many bytes
//         16  ...  payload (at most kSimMaxPayloadBytes)
//
// A request is answered by one frame of the same verb, except where a verb below says otherwise.
// A peer that sends anything else (wrong magic or version, a length that does not match, an
// unknown verb, a payload its verb cannot take) is dropped by the server. Integers are
// little-endian.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/UniqueFd.h"

namespace duruz::platform::sim {

inline constexpr std::uint32_t kSimMagic = 0x4D535A44;  // "DZSM" as bytes
inline constexpr std::uint16_t kSimProtocolVersion = 1;
inline constexpr std::size_t kSimHeaderBytes = 16;
inline constexpr std::size_t kSimMaxFrameBytes = 65536;
inline constexpr std::size_t kSimMaxPayloadBytes = kSimMaxFrameBytes - kSimHeaderBytes;

// Verb numbers: one block of 256 per part of the world, so later parts add theirs without
// touching the others.
enum class SimVerb : std::uint16_t {
    // The world.
    // in: u32 first line; out: u32 lines in the log, u32 first line, then the lines from there
    // (each ending in '\n') as far as they fit.
    Log = 0x0001,

    // The virtual mouse (0x01xx).
    // out: u8 plugged, u32 generation, u32 bus, u16 vendor, u16 product, u16 release,
    //      u8 has-interface-number, u8 interface number, then the report descriptor.
    MouseDescribe = 0x0101,
    // in: u32 generation, the report (byte 0 = report ID, full length); out: the report.
    MouseGetFeature = 0x0102,
    // in: u32 generation, the report; out: nothing.
    MouseSetFeature = 0x0103,
    MouseWrite = 0x0104,
    // in: u32 generation, the input report IDs wanted. Answered at once; from then on the server
    // pushes MouseInput (payload: the report) for each of those reports and one MouseGone when
    // the device is unplugged, after which the subscription is over.
    MouseSubscribe = 0x0105,
    MouseInput = 0x0106,
    MouseGone = 0x0107,
    // in: nothing. Answered at once (payload: u8 plugged); from then on the server pushes
    // MousePlugChanged (payload: u8 plugged) on every plug and unplug.
    MouseWatch = 0x0108,
    MousePlugChanged = 0x0109,
    // Scripting the mouse. in: nothing / u8 key bit / the report / u8 profile / u8 level;
    // MouseUnplug also takes u16 N: the mouse goes right after its next N feature transfers.
    MousePlug = 0x0110,
    MouseUnplug = 0x0111,
    MouseKey = 0x0112,
    MouseReport = 0x0113,
    MouseProfile = 0x0114,
    MouseCpiLevel = 0x0115,

    // The virtual filter driver (0x02xx), scripted. in: u8 1 = on, 0 = off / the bytes to feed
    // to the oldest pending monitoring read; out: nothing.
    DriverSwitch = 0x0201,
    DriverFeed = 0x0202,

    // The virtual hook library (0x03xx). Kinds: 0 keyboard, 1 mouse; kind masks: bit 0 keyboard,
    // bit 1 mouse. Outcomes: 0 passed, 1 swallowed, 2 no hook of that kind.
    // From the library: in: u8 kind mask it hooks now; out: nothing. Events of a kind go to the
    // newest library that hooks it.
    HookRegister = 0x0301,
    // Pushed to the library: u32 event id, u8 kind, u32 message, then the record
    // (TKBDLLHOOKSTRUCT, 20 bytes, or MSLLHOOKSTRUCT, 24 bytes, as little-endian u32 fields).
    HookEvent = 0x0302,
    // The library's verdict on an event, not answered: u32 event id, u8 blocked (0 or 1).
    HookVerdict = 0x0303,
    // Scripting: in: u32 message, u8 time given, then the record as in HookEvent (the server
    // stamps the time unless given); out: u8 outcome, once the library answered or the server
    // gave up waiting (then passed).
    HookKey = 0x0310,
    HookMouse = 0x0311,
    // in: u32 virtual-key code; out: u16 the key's state as GetKeyState gives it (0x8000 down,
    // 0x0001 toggled), from the keys hook-key left pressed and passed.
    HookKeyState = 0x0312,
    // in: nothing; out: 256 bytes, every key's state as GetKeyboardState gives it (0x80 down,
    // 0x01 toggled), indexed by virtual-key code.
    HookKeyboardState = 0x0313,

    // The virtual microphone (0x04xx). Each microphone that comes has a generation of its own
    // (from 1); a request for another generation than the present one's, or while none is there,
    // is refused with ERROR_DEVICE_NOT_CONNECTED.
    // in: nothing; out: u8 present, u8 muted, u32 generation.
    MicDescribe = 0x0401,
    // in: u32 generation; out: u8 muted.
    MicGetMute = 0x0402,
    // in: u32 generation, u8 mute (0 or 1); out: nothing. Logged as `mic-mute 0|1`.
    MicSetMute = 0x0403,
    // in: u32 generation. Answered at once; from then on the server pushes MicChanged (payload:
    // u8 muted) on every mute change of that microphone and one MicGone when it goes, after which
    // the watch is over.
    MicWatch = 0x0404,
    MicChanged = 0x0405,
    MicGone = 0x0406,
    // Scripting: in: u8 action (0 unmute, 1 mute, 2 take the microphone away, 3 bring one);
    // out: as MicDescribe, after the action.
    MicScript = 0x0410,
    // The virtual tray (0x05xx).
    // From a process's tray icon, not answered: its whole state (SimTrayState) whenever it
    // changes. The scripting verbs talk to the newest tray that reported; a tray goes with its peer.
    TrayState = 0x0501,
    // Pushed to that tray: u8 what (0 a click on the icon, 1 a menu item chosen), u32 the item's Id.
    TrayClick = 0x0502,
    // Scripting. in: nothing; out: the tray's state (SimTrayState).
    TrayDescribe = 0x0510,
    // in: "icon", or the caption of a shown and enabled menu item; out: nothing.
    TrayScriptClick = 0x0511,
};

struct SimFrame {
    SimVerb Verb = SimVerb::Log;
    std::uint32_t Status = 0;
    std::vector<std::uint8_t> Payload;
};

[[nodiscard]] std::vector<std::uint8_t> EncodeSimFrame(const SimFrame& frame);
// None for a packet that is not a well-formed frame (the verb is not checked here).
[[nodiscard]] std::optional<SimFrame> DecodeSimFrame(std::span<const std::uint8_t> packet);

// Builds a payload.
class PayloadWriter {
public:
    PayloadWriter& U8(std::uint8_t value);
    PayloadWriter& U16(std::uint16_t value);
    PayloadWriter& U32(std::uint32_t value);
    PayloadWriter& Bytes(std::span<const std::uint8_t> bytes);
    PayloadWriter& Text(std::string_view text);
    [[nodiscard]] std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Reads a payload; every read past its end yields none.
class PayloadReader {
public:
    explicit PayloadReader(std::span<const std::uint8_t> payload) : rest_(payload) {}
    std::optional<std::uint8_t> U8();
    std::optional<std::uint16_t> U16();
    std::optional<std::uint32_t> U32();
    [[nodiscard]] std::span<const std::uint8_t> Rest() const { return rest_; }
    [[nodiscard]] bool AtEnd() const { return rest_.empty(); }

private:
    std::optional<std::span<const std::uint8_t>> Take(std::size_t count);
    std::span<const std::uint8_t> rest_;
};

// The server's socket: DURUZ_SIM when set and not empty, else sim.sock in the runtime folder.
[[nodiscard]] std::filesystem::path SimSocketPath();

enum class SimSendOutcome { Sent, WouldBlock, Failed };
// Sends one frame; with nonBlocking a full socket gives WouldBlock instead of waiting.
SimSendOutcome SendSimFrame(int fd, const SimFrame& frame, bool nonBlocking);

struct SimReceived {
    enum class Kind { Frame, Closed, Malformed, WouldBlock, TimedOut };
    Kind What = Kind::Closed;
    SimFrame Frame;
};
// Receives one frame. With a time-out the call waits at most that long (zero: does not wait);
// without one it waits for a frame or the end of the connection.
SimReceived ReceiveSimFrame(int fd, std::optional<std::chrono::milliseconds> timeout);

// A client's connection to the server.
class SimConnection {
public:
    // None when no server listens at the path.
    static std::optional<SimConnection> Connect(const std::filesystem::path& socketPath);

    [[nodiscard]] int Handle() const { return fd_.Get(); }
    bool Send(const SimFrame& frame);
    // Sends the request and waits at most `timeout` for the reply of the same verb; none when the
    // connection ends, a frame of another verb or a malformed one comes, or time runs out. The
    // connection is of no further use after a none.
    std::optional<SimFrame> Call(const SimFrame& request, std::chrono::milliseconds timeout);

private:
    explicit SimConnection(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// How long a client waits for the server's reply before it gives the connection up.
inline constexpr std::chrono::milliseconds kSimReplyTimeout{10000};

}  // namespace duruz::platform::sim
