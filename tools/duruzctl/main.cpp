// duruzctl: the companion command line, one verb group per subsystem.
#include <cstdlib>
#include <iostream>
#include <map>
#include <vector>

#include "VerbGroup.h"
#include "platform/HexText.h"

namespace duruz::ctl {
namespace {

std::map<std::string_view, VerbGroup>& Groups() {
    static std::map<std::string_view, VerbGroup> groups;
    return groups;
}

void PrintUsage(std::ostream& out) {
    out << "usage: duruzctl GROUP VERB [ARGS...]\n";
    for (const auto& [name, group] : Groups()) {
        out << group.Usage;
    }
}

}  // namespace

RegisterVerbGroup::RegisterVerbGroup(VerbGroup group) {
    const auto name = group.Name;
    Groups().emplace(name, std::move(group));
}

int DispatchVerb(std::span<const std::string> arguments,
                 std::initializer_list<std::pair<std::string_view, Verb>> verbs) {
    if (arguments.empty()) {
        throw UsageError("a verb is needed");
    }
    std::vector<std::string> args(arguments.begin() + 1, arguments.end());
    for (const auto& [name, verb] : verbs) {
        if (name == arguments.front()) {
            return verb(args);
        }
    }
    throw UsageError("unknown verb '" + arguments.front() + "'");
}

long long ParseInteger(const std::string& text, std::string_view what) {
    if (const auto value = platform::ParseDecimalOrHex(text)) {
        return *value;
    }
    throw UsageError(std::string(what) + ": not a number: '" + text + "'");
}

std::optional<std::string> TakeOption(std::vector<std::string>& args, std::string_view name) {
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it == name) {
            if (std::next(it) == args.end()) {
                throw UsageError(std::string(name) + " needs a value");
            }
            std::string value = *std::next(it);
            args.erase(it, std::next(it, 2));
            return value;
        }
    }
    return std::nullopt;
}

bool TakeFlag(std::vector<std::string>& args, std::string_view name) {
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it == name) {
            args.erase(it);
            return true;
        }
    }
    return false;
}

void RequireNoMoreArguments(const std::vector<std::string>& args) {
    if (!args.empty()) {
        throw UsageError("unexpected argument '" + args.front() + "'");
    }
}

}  // namespace duruz::ctl

int main(int argc, char** argv) {
    using namespace duruz::ctl;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        PrintUsage(args.empty() ? std::cerr : std::cout);
        return args.empty() ? 2 : 0;
    }
    const auto found = Groups().find(args[0]);
    if (found == Groups().end()) {
        std::cerr << "duruzctl: unknown group '" << args[0] << "'\n";
        PrintUsage(std::cerr);
        return 2;
    }
    const VerbGroup& group = found->second;
    try {
        return group.Run(std::span<const std::string>(args).subspan(1));
    } catch (const UsageError& e) {
        std::cerr << "duruzctl " << group.Name << ": " << e.what() << "\n" << group.Usage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "duruzctl " << group.Name << ": " << e.what() << "\n";
        return 1;
    }
}
