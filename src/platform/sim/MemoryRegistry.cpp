#include "platform/sim/MemoryRegistry.h"

#include "platform/Text.h"

namespace duruz::platform {
namespace {

// The key path as one upper-case string without empty names, for comparisons.
std::string NormalizedKeyPath(const std::string& keyPath) {
    std::string normalized;
    for (const std::string& name : SplitKeyPath(keyPath)) {
        if (!normalized.empty()) {
            normalized += '\\';
        }
        normalized += ToUpperAscii(name);
    }
    return normalized;
}

bool IsSameOrBelow(const std::string& path, const std::string& ancestor) {
    return ancestor.empty() || path == ancestor ||
           (path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
            path[ancestor.size()] == '\\');
}

RegistryError InjectedError(const std::string& what, RootKey root, const std::string& keyPath) {
    return RegistryError("injected failure: cannot " + what + " in registry key '" + FullKeyName(root, keyPath) + "'");
}

std::vector<std::uint8_t> BytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

MemoryRegistry::ValueId MemoryRegistry::MakeValueId(RootKey root, const std::string& keyPath, const std::string& name) {
    return {root, NormalizedKeyPath(keyPath), ToUpperAscii(name)};
}

MemoryRegistry::Key* MemoryRegistry::RootOf(RootKey root) {
    switch (root) {
        case RootKey::CurrentUser:
            return &currentUser_;
        case RootKey::LocalMachine:
            return &localMachine_;
    }
    return nullptr;
}

MemoryRegistry::Key* MemoryRegistry::Find(RootKey root, const std::string& keyPath) {
    Key* key = RootOf(root);
    for (const std::string& name : SplitKeyPath(keyPath)) {
        if (key == nullptr) {
            break;
        }
        const auto found = key->SubKeys.find(name);
        key = found == key->SubKeys.end() ? nullptr : found->second.get();
    }
    return key;
}

bool MemoryRegistry::OpenFails(RootKey root, const std::string& keyPath) const {
    const std::string path = NormalizedKeyPath(keyPath);
    for (const auto& [failingRoot, failingPath] : failingKeys_) {
        if (failingRoot == root && IsSameOrBelow(path, failingPath)) {
            return true;
        }
    }
    return false;
}

MemoryRegistry::Key& MemoryRegistry::Create(RootKey root, const std::string& keyPath) {
    Key* key = RootOf(root);
    if (key == nullptr || OpenFails(root, keyPath)) {
        throw InjectedError("open or create the key", root, keyPath);
    }
    for (const std::string& name : SplitKeyPath(keyPath)) {
        auto& child = key->SubKeys[name];  // a new entry keeps this spelling
        if (!child) {
            child = std::make_unique<Key>();
        }
        key = child.get();
    }
    return *key;
}

bool MemoryRegistry::KeyExists(RootKey root, const std::string& keyPath) {
    const std::lock_guard lock(mutex_);
    return Find(root, keyPath) != nullptr;
}

bool MemoryRegistry::OpenOrCreateKey(RootKey root, const std::string& keyPath) {
    const std::lock_guard lock(mutex_);
    try {
        (void)Create(root, keyPath);
        return true;
    } catch (const RegistryError&) {
        return false;
    }
}

bool MemoryRegistry::DeleteKey(RootKey root, const std::string& keyPath) {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> names = SplitKeyPath(keyPath);
    if (names.empty()) {
        return false;  // a root key cannot be deleted
    }
    const std::string last = names.back();
    names.pop_back();
    std::string parentPath;
    for (const std::string& name : names) {
        parentPath += name + '\\';
    }
    Key* parent = Find(root, parentPath);
    return parent != nullptr && parent->SubKeys.erase(last) == 1;
}

std::vector<std::string> MemoryRegistry::SubKeyNames(RootKey root, const std::string& keyPath) {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    if (const Key* key = Find(root, keyPath)) {
        for (const auto& entry : key->SubKeys) {
            names.push_back(entry.first);
        }
    }
    return names;
}

std::vector<std::string> MemoryRegistry::ValueNames(RootKey root, const std::string& keyPath) {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    if (const Key* key = Find(root, keyPath)) {
        for (const auto& entry : key->Values) {
            names.push_back(entry.first);
        }
    }
    return names;
}

std::optional<ValueInfo> MemoryRegistry::GetValueInfo(RootKey root, const std::string& keyPath,
                                                      const std::string& name) {
    const std::lock_guard lock(mutex_);
    const Key* key = Find(root, keyPath);
    if (key == nullptr) {
        return std::nullopt;
    }
    const auto found = key->Values.find(name);
    if (found == key->Values.end()) {
        return std::nullopt;
    }
    return ValueInfo{found->second.Type, found->second.Data.size()};
}

const MemoryRegistry::Value& MemoryRegistry::FindValue(RootKey root, const std::string& keyPath,
                                                       const std::string& name) {
    const Key* key = Find(root, keyPath);
    if (key != nullptr) {
        const auto found = key->Values.find(name);
        if (found != key->Values.end()) {
            return found->second;
        }
    }
    throw MissingValueError(root, keyPath, name);
}

std::vector<std::uint8_t> MemoryRegistry::ReadTyped(RootKey root, const std::string& keyPath, const std::string& name,
                                                    ValueType type) {
    const std::lock_guard lock(mutex_);
    const Value& value = FindValue(root, keyPath, name);
    if (failingReads_.contains(MakeValueId(root, keyPath, name))) {
        throw InjectedError("read value '" + name + "'", root, keyPath);
    }
    if (value.Type != type) {
        throw WrongTypeError(root, keyPath, name, value.Type, type);
    }
    return value.Data;
}

std::vector<std::uint8_t> MemoryRegistry::ReadBinary(RootKey root, const std::string& keyPath,
                                                     const std::string& name) {
    return ReadTyped(root, keyPath, name, ValueType::Binary);
}

std::string MemoryRegistry::ReadString(RootKey root, const std::string& keyPath, const std::string& name) {
    const std::vector<std::uint8_t> data = ReadTyped(root, keyPath, name, ValueType::String);
    return std::string(data.begin(), data.end());
}

std::uint32_t MemoryRegistry::ReadInteger(RootKey root, const std::string& keyPath, const std::string& name) {
    const std::vector<std::uint8_t> data = ReadTyped(root, keyPath, name, ValueType::Integer);
    return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
           static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

void MemoryRegistry::Write(RootKey root, const std::string& keyPath, const std::string& name, Value value) {
    const std::lock_guard lock(mutex_);
    if (failingWrites_.contains(MakeValueId(root, keyPath, name))) {
        throw InjectedError("write value '" + name + "'", root, keyPath);
    }
    Key& key = Create(root, keyPath);
    // A value written again in another case keeps the name it has.
    const auto found = key.Values.find(name);
    if (found != key.Values.end()) {
        found->second = std::move(value);
    } else {
        key.Values.emplace(name, std::move(value));
    }
}

void MemoryRegistry::WriteBinary(RootKey root, const std::string& keyPath, const std::string& name,
                                 std::span<const std::uint8_t> data) {
    Write(root, keyPath, name, Value{ValueType::Binary, {data.begin(), data.end()}});
}

void MemoryRegistry::WriteString(RootKey root, const std::string& keyPath, const std::string& name,
                                 const std::string& value) {
    Write(root, keyPath, name, Value{ValueType::String, BytesOf(value)});
}

void MemoryRegistry::WriteInteger(RootKey root, const std::string& keyPath, const std::string& name,
                                  std::uint32_t value) {
    std::vector<std::uint8_t> bytes(4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    Write(root, keyPath, name, Value{ValueType::Integer, std::move(bytes)});
}

bool MemoryRegistry::DeleteValue(RootKey root, const std::string& keyPath, const std::string& name) {
    const std::lock_guard lock(mutex_);
    if (failingWrites_.contains(MakeValueId(root, keyPath, name))) {
        return false;
    }
    Key* key = Find(root, keyPath);
    return key != nullptr && key->Values.erase(name) == 1;
}

void MemoryRegistry::FailReadOf(RootKey root, const std::string& keyPath, const std::string& name) {
    const std::lock_guard lock(mutex_);
    failingReads_.insert(MakeValueId(root, keyPath, name));
}

void MemoryRegistry::FailWriteOf(RootKey root, const std::string& keyPath, const std::string& name) {
    const std::lock_guard lock(mutex_);
    failingWrites_.insert(MakeValueId(root, keyPath, name));
}

void MemoryRegistry::FailOpenKey(RootKey root, const std::string& keyPath) {
    const std::lock_guard lock(mutex_);
    failingKeys_.emplace(root, NormalizedKeyPath(keyPath));
}

void MemoryRegistry::ClearFailures() {
    const std::lock_guard lock(mutex_);
    failingReads_.clear();
    failingWrites_.clear();
    failingKeys_.clear();
}

}  // namespace duruz::platform
