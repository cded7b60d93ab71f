#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/HidBus.h"
#include "platform/HidCollections.h"
#include "platform/sim/SimProtocol.h"

namespace duruz::platform::sim {

// The HID bus of the simulated world: the virtual mouse of the duruz-sim server, one interface
// per top-level collection of its report descriptor, with the hardware IDs device setup would
// list ("sim:hid#col01", "sim:hid#col02", ...).
//
// - No server, or the mouse unplugged: the enumeration succeeds with no interface (no device is
//   present) and Open fails. Only a runtime folder that cannot be trusted fails the enumeration.
// - A handle lives in the plug-in it was opened in: once the mouse is unplugged every transfer
//   and read on it fails with ERROR_DEVICE_NOT_CONNECTED, also after the mouse is plugged again.
//   The same holds when the server goes away.
// - Feature transfers are only for the reports of the handle's own collection, each in a buffer of
//   its own length, and writes only for its output reports (others fail with
//   ERROR_INVALID_PARAMETER before they reach the server, as the HID class driver refuses them);
//   the device checks the rest.
// - A handle is subscribed to its collection's input reports from the moment it is opened; they
//   queue for it until read (a reader that falls far behind loses reports, as a full device
//   buffer would). Read waits in poll on the connection and on an eventfd that the stop event's
//   Set writes, so it never wakes up by itself. A report comes with the collection's input
//   length, zero-padded, as the Windows class driver delivers it.
// - A report descriptor that had items skipped or was refused says so on the debug output once,
//   when one is given.
class SimHidBus final : public HidBus {
public:
    // The server at SimSocketPath(), looked up at every call.
    SimHidBus() = default;
    explicit SimHidBus(DebugOutput& debug) : notes_(debug) {}
    explicit SimHidBus(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) {}

    [[nodiscard]] std::optional<std::vector<HidInterfaceInfo>> EnumerateInterfaces() override;
    [[nodiscard]] std::unique_ptr<HidDevice> Open(const std::string& path) override;

private:
    [[nodiscard]] std::optional<std::filesystem::path> SocketPath() const;

    std::optional<std::filesystem::path> socketPath_;
    HidDescriptorNotes notes_;
};

// The paths of the virtual mouse's interfaces, plugged in or not (its descriptor stays the same
// while the server runs); none when the server does not answer sensibly on the connection.
[[nodiscard]] std::optional<std::vector<std::string>> SimInterfacePaths(SimConnection& connection);

}  // namespace duruz::platform::sim
