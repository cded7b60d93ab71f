#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace duruz::platform {

// The HID device setup class ({745a17a0-74d3-11d0-b6fe-00a0c90f57da}), whose device nodes carry
// the mouse's filter driver.
inline constexpr const char* kHidSetupClassGuid = "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}";

// Device registry properties (SPDRP_*) the components read and write; all are multi-strings.
enum class DeviceProperty : std::uint32_t { HardwareID = 1, UpperFilters = 17, LowerFilters = 18 };

// CM_Get_DevNode_Status flags.
inline constexpr std::uint32_t DN_DRIVER_LOADED = 0x002;
inline constexpr std::uint32_t DN_STARTED = 0x008;
inline constexpr std::uint32_t DN_HAS_PROBLEM = 0x400;

// State changes sent through a node's class installer (DIF_PROPERTYCHANGE, scope global).
enum class DeviceStateChange : std::uint32_t { Enable = 1, Disable = 2 };

// A kernel-driver service's configuration (CreateServiceW / ChangeServiceConfigW).
struct ServiceConfig {
    std::uint32_t ServiceType = 1;   // SERVICE_KERNEL_DRIVER
    std::uint32_t StartType = 3;     // SERVICE_DEMAND_START
    std::uint32_t ErrorControl = 1;  // SERVICE_ERROR_NORMAL
    std::string BinaryPath;
    std::string DisplayName;
    friend bool operator==(const ServiceConfig&, const ServiceConfig&) = default;
};

// The service control manager, opened with full access. Each call that changes something answers
// 0 or a Windows error number; none throws.
class ServiceControlManager {
public:
    virtual ~ServiceControlManager() = default;
    // The service's configuration; none when there is no such service (or its entry cannot be
    // read).
    [[nodiscard]] virtual std::optional<ServiceConfig> QueryService(const std::string& name) = 0;
    // ChangeServiceConfigW of an existing service; ERROR_SERVICE_DOES_NOT_EXIST when there is none.
    virtual std::uint32_t ChangeService(const std::string& name, const ServiceConfig& config) = 0;
    // CreateServiceW; ERROR_SERVICE_EXISTS when the name is taken.
    virtual std::uint32_t CreateService(const std::string& name, const ServiceConfig& config) = 0;
    // DeleteService; ERROR_SERVICE_DOES_NOT_EXIST when there is none.
    virtual std::uint32_t DeleteService(const std::string& name) = 0;
};

// SetupAPI's device nodes, the configuration manager's status, the service control manager and
// the driver-package installer. Node IDs are device instance IDs as EnumerateNodes lists them.
// Everything runs on the caller's thread; without administrative rights the writing calls fail
// (false or an error number), never throw.
class DeviceSetup {
public:
    virtual ~DeviceSetup() = default;
    // SetupDiGetClassDevs (present only) and SetupDiEnumDeviceInfo: the present nodes of the setup
    // class (text GUID, any letter case), in a stable order; none when the enumeration failed.
    [[nodiscard]] virtual std::optional<std::vector<std::string>> EnumerateNodes(const std::string& classGuid) = 0;
    // SetupDiGetDeviceRegistryPropertyW: none when the node is gone or has no such property.
    [[nodiscard]] virtual std::optional<std::vector<std::string>> GetProperty(const std::string& node,
                                                                              DeviceProperty property) = 0;
    // SetupDiSetDeviceRegistryPropertyW: replaces the whole list (an empty list clears it);
    // false when the node is gone or the write is refused.
    virtual bool SetProperty(const std::string& node, DeviceProperty property,
                             const std::vector<std::string>& values) = 0;
    // CM_Get_DevNode_Status: the node's status flags; none when they cannot be read.
    [[nodiscard]] virtual std::optional<std::uint32_t> GetStatus(const std::string& node) = 0;
    // SetupDiCallClassInstaller(DIF_PROPERTYCHANGE); false when the node is gone or it is refused.
    virtual bool ChangeState(const std::string& node, DeviceStateChange change) = 0;

    // OpenSCManagerW with full access; none when that is refused.
    [[nodiscard]] virtual std::unique_ptr<ServiceControlManager> OpenServiceControlManager() = 0;
    // The system's driver folder (the Windows directory + "System32/Drivers/"), ending in the
    // path delimiter. Never fails; a folder that cannot be made shows when a file is copied there.
    [[nodiscard]] virtual std::string SystemDriversFolder() = 0;
    // ShellExecuteExW "open" of a program, hidden, in the given working folder, then a wait for
    // its end without time-out. False when it could not be started (for instance it is missing);
    // its exit code is not reported.
    virtual bool RunAndWait(const std::string& program, const std::string& parameters,
                            const std::string& workingFolder) = 0;
};

}  // namespace duruz::platform
