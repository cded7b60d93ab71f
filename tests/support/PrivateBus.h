#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace duruz::test {

// A D-Bus session bus of the test's own (dbus-daemon listening in the given folder), ended with
// the object. The address is empty when the daemon could not be started.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] const std::string& Address() const { return address_; }

    // Whether dbus-daemon is installed at all.
    [[nodiscard]] static bool Available();

private:
    std::string address_;
    pid_t daemon_ = -1;
};

}  // namespace duruz::test
