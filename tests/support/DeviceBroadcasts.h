#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceNotifier.h"
#include "platform/MessageLoop.h"

namespace duruz::test {

// A window of a device notifier, registered for the HID interface class, that writes down each
// broadcast it receives as duruzctl hid watch prints it: "arrival PATH" or "removal PATH".
class BroadcastRecorder {
public:
    explicit BroadcastRecorder(platform::DeviceNotifier& notifier);

    [[nodiscard]] bool Registered() const { return registered_; }
    [[nodiscard]] const std::vector<std::string>& Lines() const { return lines_; }
    // Runs the loop until at least `count` lines are there; false after the (generous) limit.
    bool WaitForLines(platform::MessageLoop& loop, std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    std::vector<std::string> lines_;
    std::unique_ptr<platform::DeviceNotifier::Window> window_;
    bool registered_ = false;
};

}  // namespace duruz::test
