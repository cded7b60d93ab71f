#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duruz::ctl {

// Wrong arguments: printed with the group's usage, exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of the operation: its message is printed, exit status 1. Any other exception that
// reaches main is treated the same way.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One verb group ("msg", "profile", "hid", ...). Run gets the arguments after the group's name
// and returns the exit status.
struct VerbGroup {
    std::string_view Name;
    std::string_view Usage;  // lines shown by `duruzctl help` and on a usage error
    std::function<int(std::span<const std::string> args)> Run;
};

// Each group's source file registers itself with a static RegisterVerbGroup object.
struct RegisterVerbGroup {
    explicit RegisterVerbGroup(VerbGroup group);
};

// A verb of a group: gets the arguments after the verb's name, returns the exit status.
using Verb = std::function<int(std::vector<std::string>& args)>;
// Runs the verb named by the first argument; a missing or unknown verb is a usage error.
int DispatchVerb(std::span<const std::string> arguments,
                 std::initializer_list<std::pair<std::string_view, Verb>> verbs);

// Helpers for argument parsing shared by the groups.
long long ParseInteger(const std::string& text, std::string_view what);  // decimal or 0x hex, no octal
// Removes "--name VALUE" from args and returns VALUE; empty when absent.
std::optional<std::string> TakeOption(std::vector<std::string>& args, std::string_view name);
// Removes "--name" from args; true when it was there.
bool TakeFlag(std::vector<std::string>& args, std::string_view name);
// A usage error when arguments are left over.
void RequireNoMoreArguments(const std::vector<std::string>& args);

}  // namespace duruz::ctl
