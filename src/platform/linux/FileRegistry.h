#pragma once

#include <filesystem>
#include <optional>

#include "platform/Registry.h"

namespace duruz::platform {

// The folders that hold the two root keys.
struct RegistryRoots {
    std::filesystem::path CurrentUser;
    std::filesystem::path LocalMachine;
};

// HKEY_CURRENT_USER under $XDG_CONFIG_HOME/duruz/registry/HKCU; HKEY_LOCAL_MACHINE under
// /etc/duruz/registry for root, else beside it in .../registry/HKLM.
RegistryRoots DefaultRegistryRoots(bool runningAsRoot);

// The registry as a tree of folders: a key is a folder, a value is a file holding a small header
// (magic, type, length) and the data. Names that are not plain file names are escaped with %XX;
// value files start with "@" (a character every key folder has escaped), so a value and a subkey
// of the same name live side by side. Names starting with "." are the layer's temporary files.
// A value holds at most kMaxFileLoadBytes; an entry that is no regular file is no value, and a
// write never replaces it.
class FileRegistry final : public Registry {
public:
    // The roots of the running user (DefaultRegistryRoots).
    FileRegistry();
    explicit FileRegistry(RegistryRoots roots);

    [[nodiscard]] bool KeyExists(RootKey root, const std::string& keyPath) override;
    bool OpenOrCreateKey(RootKey root, const std::string& keyPath) override;
    bool DeleteKey(RootKey root, const std::string& keyPath) override;
    [[nodiscard]] std::vector<std::string> SubKeyNames(RootKey root, const std::string& keyPath) override;
    [[nodiscard]] std::vector<std::string> ValueNames(RootKey root, const std::string& keyPath) override;

    [[nodiscard]] std::optional<ValueInfo> GetValueInfo(RootKey root, const std::string& keyPath,
                                                        const std::string& name) override;
    [[nodiscard]] std::vector<std::uint8_t> ReadBinary(RootKey root, const std::string& keyPath,
                                                       const std::string& name) override;
    [[nodiscard]] std::string ReadString(RootKey root, const std::string& keyPath, const std::string& name) override;
    [[nodiscard]] std::uint32_t ReadInteger(RootKey root, const std::string& keyPath, const std::string& name) override;

    void WriteBinary(RootKey root, const std::string& keyPath, const std::string& name,
                     std::span<const std::uint8_t> data) override;
    void WriteString(RootKey root, const std::string& keyPath, const std::string& name,
                     const std::string& value) override;
    void WriteInteger(RootKey root, const std::string& keyPath, const std::string& name, std::uint32_t value) override;
    bool DeleteValue(RootKey root, const std::string& keyPath, const std::string& name) override;

    // Where a key or a value is kept, when it exists: for troubleshooting tools and tests.
    [[nodiscard]] std::optional<std::filesystem::path> KeyFolder(RootKey root, const std::string& keyPath) const;
    [[nodiscard]] std::optional<std::filesystem::path> ValueFile(RootKey root, const std::string& keyPath,
                                                                 const std::string& name) const;

private:
    struct StoredValue {
        ValueType Type = ValueType::Binary;
        std::vector<std::uint8_t> Data;
    };

    [[nodiscard]] std::optional<std::filesystem::path> RootFolder(RootKey root) const;
    // The key's folder, created with its missing parents; throws RegistryError.
    std::filesystem::path CreateKeyFolder(RootKey root, const std::string& keyPath) const;
    [[nodiscard]] StoredValue ReadValue(RootKey root, const std::string& keyPath, const std::string& name) const;
    [[nodiscard]] std::vector<std::uint8_t> ReadTyped(RootKey root, const std::string& keyPath, const std::string& name,
                                                      ValueType type) const;
    void WriteValue(RootKey root, const std::string& keyPath, const std::string& name, ValueType type,
                    std::span<const std::uint8_t> data);

    RegistryRoots roots_;
};

}  // namespace duruz::platform
