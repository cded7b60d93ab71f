#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/RegistryDeviceSetup.h"
#include "platform/sim/SimHidBus.h"

namespace duruz::platform::sim {

// The device nodes of the simulated world: for the virtual mouse's interfaces as the simulated
// HID bus lists them, one node per interface ("<second hardware ID>\sim", the interface's IDs)
// and, before them, the USB interface node above them ("USB\VID_vvvv&PID_pppp&MI_ii\sim", with
// the USB forms of the IDs). No mouse plugged in or no server: no nodes.
//
// Every node reports DN_DRIVER_LOADED | DN_STARTED. Disabling a node unplugs the mouse and
// enabling it plugs the mouse in again, so a restart shows as a removal and an arrival; false
// when the server does not answer.
class SimDeviceNodes final : public DeviceNodeSource {
public:
    // The server at SimSocketPath(), looked up at every call.
    SimDeviceNodes() = default;
    explicit SimDeviceNodes(std::filesystem::path socketPath) : socketPath_(socketPath), bus_(std::move(socketPath)) {}

    [[nodiscard]] std::optional<std::vector<DeviceNode>> Nodes() override;
    [[nodiscard]] std::optional<std::uint32_t> Status(const std::string& node) override;
    bool ChangeState(const std::string& node, DeviceStateChange change) override;

private:
    std::optional<std::filesystem::path> socketPath_;
    SimHidBus bus_;
};

// The IDs of the USB interface above a HID collection, from the collection's IDs: the first two
// ("HID\VID_..&PID_..&REV_..[&MI_..][&Colcc]", "HID\VID_..&PID_..[&MI_..][&Colcc]") as "USB\..."
// without the collection; empty when the IDs are not of that form.
[[nodiscard]] std::vector<std::string> UsbIdsOfCollection(const std::vector<std::string>& hidIds);

}  // namespace duruz::platform::sim
