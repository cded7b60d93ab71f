#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/DeviceSetup.h"
#include "platform/Registry.h"

namespace duruz::platform {

// A present device node of the HID setup class.
struct DeviceNode {
    std::string Id;                        // the device instance ID
    std::vector<std::string> HardwareIds;  // in platform order
    friend bool operator==(const DeviceNode&, const DeviceNode&) = default;
};

// Where device nodes come from: the platform's device tree, or a simulated one.
class DeviceNodeSource {
public:
    virtual ~DeviceNodeSource() = default;
    // The present nodes in a stable order; none when the device tree cannot be read.
    [[nodiscard]] virtual std::optional<std::vector<DeviceNode>> Nodes() = 0;
    // The node's status flags (DN_*); none when the node is gone or its status cannot be read.
    [[nodiscard]] virtual std::optional<std::uint32_t> Status(const std::string& node) = 0;
    // Stops (Disable) or starts (Enable) the node's driver; false when the node is gone or that
    // is refused.
    virtual bool ChangeState(const std::string& node, DeviceStateChange change) = 0;
};

// Starts a program in a working folder and waits for its end; false when it could not be started.
using ProgramRunner =
    std::function<bool(const std::string& program, const std::string& parameters, const std::string& workingFolder)>;

// Where device setup keeps what it writes, as Windows does below HKEY_LOCAL_MACHINE.
inline constexpr const char* kDeviceEnumKey = "SYSTEM\\CurrentControlSet\\Enum";
inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

// Device setup on a node source, with the nodes' filter properties and the kernel services kept
// in the registry layer below HKEY_LOCAL_MACHINE:
//   SYSTEM\CurrentControlSet\Enum\<node>: UpperFilters, LowerFilters (binary, a UTF-16LE
//     multi-string as Windows stores REG_MULTI_SZ)
//   SYSTEM\CurrentControlSet\Services\<name>: Type, Start, ErrorControl (integers), ImagePath,
//     DisplayName (strings)
// The registry must outlive the object. Only the HID setup class has nodes.
class RegistryDeviceSetup final : public DeviceSetup {
public:
    // Throws std::invalid_argument when nodes is null. An empty runner makes RunAndWait fail.
    RegistryDeviceSetup(Registry& registry, std::unique_ptr<DeviceNodeSource> nodes, std::string driversFolder,
                        ProgramRunner runner);
    // The same on a registry of its own; throws std::invalid_argument when registry or nodes is
    // null.
    RegistryDeviceSetup(std::unique_ptr<Registry> registry, std::unique_ptr<DeviceNodeSource> nodes,
                        std::string driversFolder, ProgramRunner runner);

    [[nodiscard]] std::optional<std::vector<std::string>> EnumerateNodes(const std::string& classGuid) override;
    // The hardware IDs come from the node source and cannot be written.
    [[nodiscard]] std::optional<std::vector<std::string>> GetProperty(const std::string& node,
                                                                      DeviceProperty property) override;
    // An empty list deletes the value. A list with an empty entry cannot be stored: false.
    bool SetProperty(const std::string& node, DeviceProperty property, const std::vector<std::string>& values) override;
    [[nodiscard]] std::optional<std::uint32_t> GetStatus(const std::string& node) override;
    bool ChangeState(const std::string& node, DeviceStateChange change) override;
    // None when the services key cannot be opened or created (no rights on HKEY_LOCAL_MACHINE).
    [[nodiscard]] std::unique_ptr<ServiceControlManager> OpenServiceControlManager() override;
    // The folder given at construction, created when missing.
    [[nodiscard]] std::string SystemDriversFolder() override;
    bool RunAndWait(const std::string& program, const std::string& parameters,
                    const std::string& workingFolder) override;

    [[nodiscard]] DeviceNodeSource& Nodes() { return *nodes_; }

private:
    [[nodiscard]] std::optional<DeviceNode> FindNode(const std::string& node);

    std::unique_ptr<Registry> ownRegistry_;  // none when the registry is the caller's
    Registry& registry_;
    std::unique_ptr<DeviceNodeSource> nodes_;
    std::string driversFolder_;
    ProgramRunner runner_;
};

// A multi-string as REG_MULTI_SZ holds it: each entry in UTF-16LE with a zero code unit, then
// one more zero code unit (an empty list is that one alone).
[[nodiscard]] std::vector<std::uint8_t> EncodeMultiString(const std::vector<std::string>& values);
// The entries up to the first empty one; a list without its final terminator keeps what it holds.
[[nodiscard]] std::vector<std::string> DecodeMultiString(std::span<const std::uint8_t> data);

}  // namespace duruz::platform
