#include "platform/RegistryNames.h"

#include <algorithm>
#include <cctype>

namespace duruz::platform {

std::vector<std::string> SplitKeyPath(std::string_view keyPath) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= keyPath.size()) {
        std::size_t end = keyPath.find('\\', start);
        if (end == std::string_view::npos) {
            end = keyPath.size();
        }
        if (end > start) {
            names.emplace_back(keyPath.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

std::string RootKeyName(RootKey root) {
    switch (root) {
        case RootKey::CurrentUser:
            return "HKEY_CURRENT_USER";
        case RootKey::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
    }
    return "root key " + std::to_string(static_cast<std::uint32_t>(root));
}

std::string FullKeyName(RootKey root, std::string_view keyPath) {
    std::string name = RootKeyName(root);
    for (const std::string& part : SplitKeyPath(keyPath)) {
        name += '\\';
        name += part;
    }
    return name;
}

std::string ValuePlace(RootKey root, std::string_view keyPath, std::string_view name) {
    return "registry value '" + std::string(name) + "' of key '" + FullKeyName(root, keyPath) + "'";
}

std::string ValueTypeName(ValueType type) {
    switch (type) {
        case ValueType::String:
            return "string";
        case ValueType::Binary:
            return "binary";
        case ValueType::Integer:
            return "integer";
    }
    return "type " + std::to_string(static_cast<std::uint32_t>(type));
}

bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
    });
}

RegistryError WrongTypeError(RootKey root, std::string_view keyPath, std::string_view name, ValueType stored,
                             ValueType requested) {
    return RegistryError(ValuePlace(root, keyPath, name) + " is of " + ValueTypeName(stored) + " type, not " +
                         ValueTypeName(requested));
}

RegistryError MissingValueError(RootKey root, std::string_view keyPath, std::string_view name) {
    return RegistryError(ValuePlace(root, keyPath, name) + " does not exist");
}

}  // namespace duruz::platform
