#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace duruz::platform::sim {

// Identity of the virtual mouse: a USB composite device's interface 1 with two top-level
// collections, the mouse (Col01) and the vendor collection 0xFFA0/0x0001 (Col02).
struct VirtualMouseIdentity {
    static constexpr std::uint16_t kVendorId = 0xF0DE;
    static constexpr std::uint16_t kProductId = 0x0D25;
    static constexpr std::uint16_t kRelease = 0x0100;
    static constexpr int kInterfaceNumber = 1;
    static constexpr std::uint32_t kBusUsb = 0x03;  // BUS_USB
};

// The mouse's memory as its feature commands see it.
//
//   0 .. 63      device header: VID, PID, firmware release (u16 each), profile count, active profile
//   64 .. 271    block 0: the active settings, what the sensor runs with now
//   272 + 208 p  block 1 + p: the stored settings of profile p (0..4)
//
// A settings block: profile number (u8), report rate code (u8), active CPI level index (u16 at
// offset 2), level count (u16), X CPI per level (11 x u16), Y CPI per level (11 x u16), then
// button assignments. Selecting a profile loads its stored block into block 0; a CPI level change
// is written to block 0 and to the active profile's block. So "the u16 at offset 2 of block 0"
// is always the active level, which is what the host reads.
struct VirtualMouseMemory {
    static constexpr std::size_t kSize = 4096;
    static constexpr std::uint16_t kSettingsBase = 64;
    static constexpr std::uint16_t kBlockSize = 208;
    static constexpr std::uint16_t kCpiLevelOffset = 2;
    static constexpr int kProfiles = 5;
    static constexpr std::uint16_t BlockAddress(int block) {
        return static_cast<std::uint16_t>(kSettingsBase + kBlockSize * block);
    }
    static constexpr std::uint16_t ProfileBlockAddress(int profile) { return BlockAddress(1 + profile); }
};

// The mouse outside the system, as firmware would behave: it answers feature-report commands
// from its memory image, sends input reports for its keys and events, and can be unplugged.
//
// It serves the gaming mouse's report descriptor, or another one given at construction; the
// reports it takes and sends, and their lengths, are always those its descriptor declares (keys
// need input report 7, device events input report 8; without them those verbs fail with
// ERROR_NOT_SUPPORTED).
//
// Feature commands (the gaming mouse's report IDs 2..6 of 16, 64, 256, 1024, 2048 bytes; header
// in bytes 1..7; an answer goes into the shortest feature report it fits):
//   0x0B a      accepted (logged, no further effect);
//   0x08 addr len  memory read: the answer (header echoed in bytes 1..7, the bytes from byte 8)
//               waits in the response buffer for a get of the report ID whose size fits 8 + len;
//   bit 7 of the code is ignored; any other code fails (ERROR_GEN_FAILURE), as does a read
//   beyond the memory; a read whose answer fits no report fails with ERROR_INVALID_PARAMETER.
// The response buffer holds one answer until the next command replaces it; a get of another
// feature report ID returns that report zero-filled. A transfer with a report ID the device lacks,
// or a length that is not that report's, fails with ERROR_INVALID_PARAMETER; while unplugged
// every transfer fails with ERROR_DEVICE_NOT_CONNECTED.
//
// Thread-safe: the simulation server, FUSE threads and tests call it from several threads.
// Listeners run on the thread that caused the event, in event order, while the mouse is locked:
// they may call the mouse back but must not wait for another thread that uses it.
class VirtualMouse {
public:
    using InputListener = std::function<void(std::span<const std::uint8_t> report)>;
    using PlugListener = std::function<void(bool plugged)>;
    using LogListener = std::function<void(const std::string& event, const std::string& args)>;

    explicit VirtualMouse(bool plugged = true);
    // With another report descriptor; throws std::invalid_argument when it does not parse.
    VirtualMouse(std::span<const std::uint8_t> descriptor, bool plugged);
    ~VirtualMouse();
    VirtualMouse(const VirtualMouse&) = delete;
    VirtualMouse& operator=(const VirtualMouse&) = delete;

    // The whole device's report descriptor (all its collections).
    [[nodiscard]] std::span<const std::uint8_t> ReportDescriptor() const;
    // Whether its reports start with a report ID; without, every report buffer has 0 in byte 0.
    [[nodiscard]] bool UsesReportIDs() const;

    [[nodiscard]] bool Plugged() const;
    void Plug();
    void Unplug();
    // Arms an unplug that comes right after the next `count` feature transfers that reach the
    // device (whatever their outcome), as a mouse pulled out in the middle of a conversation; a
    // plug or unplug before then disarms it. ERROR_INVALID_PARAMETER for a count below 1,
    // ERROR_DEVICE_NOT_CONNECTED while unplugged; 0 when armed.
    std::uint32_t UnplugAfterFeatureTransfers(int count);
    // Changes with every plug-in: a handle opened before an unplug stays dead after the next plug.
    [[nodiscard]] std::uint32_t Generation() const;

    // Feature transfers, report[0] = report ID; 0 or a Windows error number. `handle` is the
    // Generation the caller's handle was opened in: a transfer through a handle of an earlier
    // plug-in fails as unplugged.
    std::uint32_t GetFeature(std::span<std::uint8_t> report, std::optional<std::uint32_t> handle = {});
    std::uint32_t SetFeature(std::span<const std::uint8_t> report, std::optional<std::uint32_t> handle = {});
    // Output reports: the device has none, so every write fails.
    std::uint32_t WriteOutput(std::span<const std::uint8_t> report, std::optional<std::uint32_t> handle = {});

    // Input reports; 0, ERROR_INVALID_PARAMETER for a value out of range, or
    // ERROR_DEVICE_NOT_CONNECTED while unplugged (nothing is sent then).
    std::uint32_t PressKey(int bit);           // report 7 with bit 0..23 of the key mask, then the release
    std::uint32_t SelectProfile(int profile);  // 0..4: loads its settings, then report 8 sub-code 1
    std::uint32_t SetCpiLevel(int level);      // 0..255: stored as the active level, then report 8 sub-code 2
    // Any input report of the device (byte 0 = report ID), zero-padded to the report's length;
    // a longer one, or an ID the device has no input report for, is refused.
    std::uint32_t SendReport(std::span<const std::uint8_t> report);

    int AddInputListener(InputListener listener);
    void RemoveInputListener(int id);
    int AddPlugListener(PlugListener listener);
    void RemovePlugListener(int id);
    // Every transfer, input report and plug change, as (event, args): "set-feature 0208...",
    // "get-feature 03 64 0308...", "input 0701...", "plug", "unplug"; a failed transfer ends with
    // " failed N".
    void SetLogListener(LogListener listener);

    // The bytes the 0x08 command would read; none when the range leaves the memory.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadMemory(std::uint16_t address,
                                                                      std::uint16_t length) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace duruz::platform::sim
