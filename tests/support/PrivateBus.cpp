#include "support/PrivateBus.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace duruz::test {

PrivateBus::PrivateBus(const std::filesystem::path& folder) {
    const std::string command =
        "dbus-daemon --session --fork --print-address=1 --print-pid=1 --address=unix:path=" + (folder / "bus").string();
    FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr) {
        return;
    }
    char line[512];
    if (std::fgets(line, sizeof line, output) != nullptr) {
        address_ = line;
        address_.erase(address_.find_last_not_of("\r\n") + 1);
    }
    if (std::fgets(line, sizeof line, output) != nullptr) {
        daemon_ = static_cast<pid_t>(std::strtol(line, nullptr, 10));
    }
    ::pclose(output);
}

PrivateBus::~PrivateBus() {
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
    }
}

bool PrivateBus::Available() {
    return std::system("command -v dbus-daemon >/dev/null 2>&1") == 0;
}

}  // namespace duruz::test
