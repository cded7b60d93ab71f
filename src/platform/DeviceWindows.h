#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceNotifier.h"
#include "platform/MessageLoop.h"

namespace duruz::platform {

// The part of a device notifier that every backend shares: the hidden windows, their message
// queue on the loop and the registrations. A backend only says where arrivals and removals come
// from: it starts listening at the first registration and calls Broadcast for each interface.
class BroadcastingDeviceNotifier : public DeviceNotifier {
public:
    explicit BroadcastingDeviceNotifier(MessageLoop& loop) : loop_(loop) {}

    [[nodiscard]] std::unique_ptr<Window> CreateWindow(WindowProcedure procedure) override;
    bool RegisterDeviceNotification(Window& window, const DeviceInterfaceFilter& filter) override;

protected:
    // Begins listening to the system; false when its notifications cannot be had (the next
    // registration tries again). Called on the loop's thread.
    virtual bool StartWatching() = 0;
    // Posts WM_DEVICECHANGE with the event code and the interface's broadcast to every window
    // registered now. Called on the loop's thread.
    void Broadcast(std::uint64_t eventCode, const std::string& interfacePath);
    // Posts the message to every window registered now.
    void BroadcastMessage(const DeviceWindowMessage& message);
    [[nodiscard]] MessageLoop& Loop() { return loop_; }

private:
    struct WindowState;
    class LoopWindow;

    MessageLoop& loop_;
    std::vector<std::weak_ptr<WindowState>> registered_;
    bool watching_ = false;
};

}  // namespace duruz::platform
