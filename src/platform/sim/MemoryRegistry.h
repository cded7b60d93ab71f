#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

#include "platform/Registry.h"
#include "platform/RegistryNames.h"

namespace duruz::platform {

// The registry as a tree in memory, with the file registry's semantics (names without case,
// the case of the first creation kept, typed reads), for unit tests. A test can make single
// operations fail, to see how a component copes with a registry layer that raises.
class MemoryRegistry final : public Registry {
public:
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

    // Reading the value's data (ReadBinary, ReadString, ReadInteger) raises RegistryError; its
    // existence and size still show, as with a value whose read fails half-way.
    void FailReadOf(RootKey root, const std::string& keyPath, const std::string& name);
    // Writing or deleting the value raises RegistryError (a delete returns false).
    void FailWriteOf(RootKey root, const std::string& keyPath, const std::string& name);
    // The key and every key below it cannot be opened or created: OpenOrCreateKey returns false
    // and writes there raise RegistryError, as with a key the user has no access to.
    void FailOpenKey(RootKey root, const std::string& keyPath);
    void ClearFailures();

private:
    struct Value {
        ValueType Type = ValueType::Binary;
        std::vector<std::uint8_t> Data;
    };
    struct Key {
        std::map<std::string, std::unique_ptr<Key>, NoCaseLess> SubKeys;
        std::map<std::string, Value, NoCaseLess> Values;
    };
    // Root, upper-case key path and upper-case value name.
    using ValueId = std::tuple<RootKey, std::string, std::string>;
    using KeyId = std::pair<RootKey, std::string>;

    Key* RootOf(RootKey root);
    Key* Find(RootKey root, const std::string& keyPath);
    // Throws RegistryError when the key may not be opened or the root is unknown.
    Key& Create(RootKey root, const std::string& keyPath);
    [[nodiscard]] bool OpenFails(RootKey root, const std::string& keyPath) const;
    const Value& FindValue(RootKey root, const std::string& keyPath, const std::string& name);
    std::vector<std::uint8_t> ReadTyped(RootKey root, const std::string& keyPath, const std::string& name,
                                        ValueType type);
    void Write(RootKey root, const std::string& keyPath, const std::string& name, Value value);
    static ValueId MakeValueId(RootKey root, const std::string& keyPath, const std::string& name);

    std::mutex mutex_;
    Key currentUser_;
    Key localMachine_;
    std::set<ValueId> failingReads_;
    std::set<ValueId> failingWrites_;
    std::set<KeyId> failingKeys_;
};

}  // namespace duruz::platform
