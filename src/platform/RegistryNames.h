#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace duruz::platform {

// The names of a key path between its "\" separators; empty names (leading, trailing or doubled
// separators) are dropped, as the registry does.
std::vector<std::string> SplitKeyPath(std::string_view keyPath);

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE" (or the number for anything else).
std::string RootKeyName(RootKey root);
// "HKEY_CURRENT_USER\software\x", for messages.
std::string FullKeyName(RootKey root, std::string_view keyPath);
// "registry value 'name' of key 'HKEY_CURRENT_USER\software\x'", for messages.
std::string ValuePlace(RootKey root, std::string_view keyPath, std::string_view name);
// "string", "binary", "integer".
std::string ValueTypeName(ValueType type);

// Orders names without case, the way the registry compares them.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// The error of reading a value as a type it does not have.
RegistryError WrongTypeError(RootKey root, std::string_view keyPath, std::string_view name, ValueType stored,
                             ValueType requested);
// The error of reading a value (or a key) that does not exist.
RegistryError MissingValueError(RootKey root, std::string_view keyPath, std::string_view name);

}  // namespace duruz::platform
