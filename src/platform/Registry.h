#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace duruz::platform {

// Root keys with their Windows handle values, as stored in components' properties.
enum class RootKey : std::uint32_t { CurrentUser = 0x80000001u, LocalMachine = 0x80000002u };

// Value types with their Windows numbers.
enum class ValueType : std::uint32_t { String = 1, Binary = 3, Integer = 4 };

struct ValueInfo {
    ValueType Type = ValueType::Binary;
    std::size_t Size = 0;
};

// A failure of the registry layer: a value of the wrong type, a damaged value file, a write that
// could not be completed.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The registry below HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. Key paths use "\" between
// names; key and value names compare without case and keep the case they were created with.
// Every write is atomic: a reader sees the old or the new value, never a mix.
class Registry {
public:
    virtual ~Registry() = default;

    // False when the key is missing or cannot be looked at; never throws.
    [[nodiscard]] virtual bool KeyExists(RootKey root, const std::string& keyPath) = 0;
    // Opens the key, creating it and its parents when missing; false when that fails.
    virtual bool OpenOrCreateKey(RootKey root, const std::string& keyPath) = 0;
    // Deletes the key with everything below it; false when it did not exist or could not be
    // deleted (a root key never can).
    virtual bool DeleteKey(RootKey root, const std::string& keyPath) = 0;
    // The names below the key; empty when the key is missing or cannot be listed.
    [[nodiscard]] virtual std::vector<std::string> SubKeyNames(RootKey root, const std::string& keyPath) = 0;
    [[nodiscard]] virtual std::vector<std::string> ValueNames(RootKey root, const std::string& keyPath) = 0;

    // Type and data size of a value; none when the key or the value does not exist; throws
    // RegistryError when the value is there but damaged or unreadable.
    [[nodiscard]] virtual std::optional<ValueInfo> GetValueInfo(RootKey root, const std::string& keyPath,
                                                                const std::string& name) = 0;
    // Reads a value of the named type; throws RegistryError when it is missing, of another type,
    // damaged or unreadable.
    [[nodiscard]] virtual std::vector<std::uint8_t> ReadBinary(RootKey root, const std::string& keyPath,
                                                               const std::string& name) = 0;
    [[nodiscard]] virtual std::string ReadString(RootKey root, const std::string& keyPath, const std::string& name) = 0;
    [[nodiscard]] virtual std::uint32_t ReadInteger(RootKey root, const std::string& keyPath,
                                                    const std::string& name) = 0;

    // Writes (creating the key when missing) or replaces a value; throws RegistryError on failure.
    virtual void WriteBinary(RootKey root, const std::string& keyPath, const std::string& name,
                             std::span<const std::uint8_t> data) = 0;
    virtual void WriteString(RootKey root, const std::string& keyPath, const std::string& name,
                             const std::string& value) = 0;
    virtual void WriteInteger(RootKey root, const std::string& keyPath, const std::string& name,
                              std::uint32_t value) = 0;
    // False when the value did not exist or could not be deleted; never throws.
    virtual bool DeleteValue(RootKey root, const std::string& keyPath, const std::string& name) = 0;
};

}  // namespace duruz::platform
