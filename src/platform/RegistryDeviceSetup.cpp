#include "platform/RegistryDeviceSetup.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/WinError.h"

namespace duruz::platform {
namespace {

constexpr const char* kValueType = "Type";
constexpr const char* kValueStart = "Start";
constexpr const char* kValueErrorControl = "ErrorControl";
constexpr const char* kValueImagePath = "ImagePath";
constexpr const char* kValueDisplayName = "DisplayName";

std::string NodeKey(const std::string& node) {
    return std::string(kDeviceEnumKey) + "\\" + node;
}

std::optional<std::string> FilterValueName(DeviceProperty property) {
    switch (property) {
        case DeviceProperty::UpperFilters:
            return "UpperFilters";
        case DeviceProperty::LowerFilters:
            return "LowerFilters";
        case DeviceProperty::HardwareID:
            break;
    }
    return std::nullopt;
}

// A service name is one key name: no path, nothing a key path would split.
bool IsServiceName(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/") == std::string::npos;
}

std::string ServiceKey(const std::string& name) {
    return std::string(kServicesKey) + "\\" + name;
}

// The services as keys below HKEY_LOCAL_MACHINE. A registry that raises is a refused access.
class RegistryServiceControlManager final : public ServiceControlManager {
public:
    explicit RegistryServiceControlManager(Registry& registry) : registry_(registry) {}

    std::optional<ServiceConfig> QueryService(const std::string& name) override {
        if (!Exists(name)) {
            return std::nullopt;
        }
        try {
            const std::string key = ServiceKey(name);
            ServiceConfig config;
            config.ServiceType = registry_.ReadInteger(RootKey::LocalMachine, key, kValueType);
            config.StartType = registry_.ReadInteger(RootKey::LocalMachine, key, kValueStart);
            config.ErrorControl = registry_.ReadInteger(RootKey::LocalMachine, key, kValueErrorControl);
            config.BinaryPath = registry_.ReadString(RootKey::LocalMachine, key, kValueImagePath);
            config.DisplayName = registry_.ReadString(RootKey::LocalMachine, key, kValueDisplayName);
            return config;
        } catch (const RegistryError&) {
            return std::nullopt;  // a damaged service cannot be opened
        }
    }

    std::uint32_t ChangeService(const std::string& name, const ServiceConfig& config) override {
        if (!Exists(name)) {
            return ERROR_SERVICE_DOES_NOT_EXIST;
        }
        return Write(name, config);
    }

    std::uint32_t CreateService(const std::string& name, const ServiceConfig& config) override {
        if (!IsServiceName(name)) {
            return ERROR_INVALID_NAME;
        }
        if (Exists(name)) {
            return ERROR_SERVICE_EXISTS;
        }
        const std::uint32_t result = Write(name, config);
        if (result != ERROR_SUCCESS) {
            registry_.DeleteKey(RootKey::LocalMachine, ServiceKey(name));  // no half-made service
        }
        return result;
    }

    std::uint32_t DeleteService(const std::string& name) override {
        if (!Exists(name)) {
            return ERROR_SERVICE_DOES_NOT_EXIST;
        }
        return registry_.DeleteKey(RootKey::LocalMachine, ServiceKey(name)) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    }

private:
    bool Exists(const std::string& name) {
        return IsServiceName(name) && registry_.KeyExists(RootKey::LocalMachine, ServiceKey(name));
    }

    std::uint32_t Write(const std::string& name, const ServiceConfig& config) {
        const std::string key = ServiceKey(name);
        try {
            registry_.WriteInteger(RootKey::LocalMachine, key, kValueType, config.ServiceType);
            registry_.WriteInteger(RootKey::LocalMachine, key, kValueStart, config.StartType);
            registry_.WriteInteger(RootKey::LocalMachine, key, kValueErrorControl, config.ErrorControl);
            registry_.WriteString(RootKey::LocalMachine, key, kValueImagePath, config.BinaryPath);
            registry_.WriteString(RootKey::LocalMachine, key, kValueDisplayName, config.DisplayName);
            return ERROR_SUCCESS;
        } catch (const RegistryError&) {
            return ERROR_ACCESS_DENIED;
        }
    }

    Registry& registry_;
};

Registry& NotNull(const std::unique_ptr<Registry>& registry) {
    if (!registry) {
        throw std::invalid_argument("RegistryDeviceSetup: no registry");
    }
    return *registry;
}

}  // namespace

std::vector<std::uint8_t> EncodeMultiString(const std::vector<std::string>& values) {
    std::u16string units;
    for (const std::string& value : values) {
        units += Utf8ToUtf16(value);
        units += u'\0';
    }
    units += u'\0';
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

std::vector<std::string> DecodeMultiString(std::span<const std::uint8_t> data) {
    std::vector<std::string> values;
    std::u16string current;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit != u'\0') {
            current += unit;
            continue;
        }
        if (current.empty()) {
            return values;
        }
        values.push_back(Utf16ToUtf8(current));
        current.clear();
    }
    if (!current.empty()) {
        values.push_back(Utf16ToUtf8(current));
    }
    return values;
}

RegistryDeviceSetup::RegistryDeviceSetup(Registry& registry, std::unique_ptr<DeviceNodeSource> nodes,
                                         std::string driversFolder, ProgramRunner runner)
    : registry_(registry),
      nodes_(std::move(nodes)),
      driversFolder_(IncludeTrailingDelimiter(std::move(driversFolder))),
      runner_(std::move(runner)) {
    if (!nodes_) {
        throw std::invalid_argument("RegistryDeviceSetup: no device node source");
    }
}

RegistryDeviceSetup::RegistryDeviceSetup(std::unique_ptr<Registry> registry, std::unique_ptr<DeviceNodeSource> nodes,
                                         std::string driversFolder, ProgramRunner runner)
    : RegistryDeviceSetup(NotNull(registry), std::move(nodes), std::move(driversFolder), std::move(runner)) {
    ownRegistry_ = std::move(registry);
}

std::optional<DeviceNode> RegistryDeviceSetup::FindNode(const std::string& node) {
    auto nodes = nodes_->Nodes();
    if (!nodes) {
        return std::nullopt;
    }
    const auto found = std::find_if(nodes->begin(), nodes->end(),
                                    [&node](const DeviceNode& present) { return EqualsNoCase(present.Id, node); });
    if (found == nodes->end()) {
        return std::nullopt;
    }
    return std::move(*found);
}

std::optional<std::vector<std::string>> RegistryDeviceSetup::EnumerateNodes(const std::string& classGuid) {
    auto nodes = nodes_->Nodes();
    if (!nodes) {
        return std::nullopt;
    }
    std::vector<std::string> ids;
    if (EqualsNoCase(classGuid, kHidSetupClassGuid)) {
        for (DeviceNode& node : *nodes) {
            ids.push_back(std::move(node.Id));
        }
    }
    return ids;
}

std::optional<std::vector<std::string>> RegistryDeviceSetup::GetProperty(const std::string& node,
                                                                         DeviceProperty property) {
    auto present = FindNode(node);
    if (!present) {
        return std::nullopt;
    }
    const auto valueName = FilterValueName(property);
    if (!valueName) {
        return std::move(present->HardwareIds);
    }
    try {
        if (!registry_.GetValueInfo(RootKey::LocalMachine, NodeKey(present->Id), *valueName)) {
            return std::nullopt;
        }
        return DecodeMultiString(registry_.ReadBinary(RootKey::LocalMachine, NodeKey(present->Id), *valueName));
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

bool RegistryDeviceSetup::SetProperty(const std::string& node, DeviceProperty property,
                                      const std::vector<std::string>& values) {
    const auto valueName = FilterValueName(property);
    const auto present = FindNode(node);
    if (!valueName || !present) {
        return false;
    }
    if (std::any_of(values.begin(), values.end(), [](const std::string& value) { return value.empty(); })) {
        return false;  // it would end the multi-string early
    }
    const std::string key = NodeKey(present->Id);
    try {
        if (values.empty()) {
            return !registry_.GetValueInfo(RootKey::LocalMachine, key, *valueName) ||
                   registry_.DeleteValue(RootKey::LocalMachine, key, *valueName);
        }
        registry_.WriteBinary(RootKey::LocalMachine, key, *valueName, EncodeMultiString(values));
        return true;
    } catch (const RegistryError&) {
        return false;
    }
}

std::optional<std::uint32_t> RegistryDeviceSetup::GetStatus(const std::string& node) {
    const auto present = FindNode(node);
    return present ? nodes_->Status(present->Id) : std::nullopt;
}

bool RegistryDeviceSetup::ChangeState(const std::string& node, DeviceStateChange change) {
    // A node being enabled again may be missing from the tree while it is stopped.
    const auto present = FindNode(node);
    return nodes_->ChangeState(present ? present->Id : node, change);
}

std::unique_ptr<ServiceControlManager> RegistryDeviceSetup::OpenServiceControlManager() {
    if (!registry_.OpenOrCreateKey(RootKey::LocalMachine, kServicesKey)) {
        return nullptr;
    }
    return std::make_unique<RegistryServiceControlManager>(registry_);
}

std::string RegistryDeviceSetup::SystemDriversFolder() {
    std::error_code ignored;  // a folder that cannot be made shows when the driver is copied
    std::filesystem::create_directories(driversFolder_, ignored);
    return driversFolder_;
}

bool RegistryDeviceSetup::RunAndWait(const std::string& program, const std::string& parameters,
                                     const std::string& workingFolder) {
    return runner_ && runner_(program, parameters, workingFolder);
}

}  // namespace duruz::platform
