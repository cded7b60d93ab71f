#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/DeviceNotifier.h"
#include "platform/MessageLoop.h"

namespace duruz {

class TzoHIDEvent;

// A plain notification: the component itself is the sender.
using TzoHIDNotifyEvent = std::function<void(TzoHIDEvent& Sender)>;

// Tells its owner when HID interfaces come and go, whatever device they belong to: its hidden
// window receives the device-change broadcasts of the HID interface class. So that a device
// already plugged in at start is set up too, it raises one OnDeviceArrival 1500 ms after its
// creation. Everything, the destructor included, belongs to the loop's thread.
class TzoHIDEvent {
public:
    static constexpr platform::Milliseconds kStartMonitorInterval{1500};

    // Creates the window, registers it (a failed registration leaves only the start-up arrival and
    // the posted OnDeviceChange), posts "device nodes changed" to it and starts the start-up timer.
    TzoHIDEvent(platform::DeviceNotifier& notifier, platform::MessageLoop& loop);
    // The window goes, and with it the registration and any message still queued for it.
    ~TzoHIDEvent();
    TzoHIDEvent(const TzoHIDEvent&) = delete;
    TzoHIDEvent& operator=(const TzoHIDEvent&) = delete;

    // Raised on the loop's thread. An exception a handler throws goes to the loop's report.
    TzoHIDNotifyEvent OnDeviceArrival;
    TzoHIDNotifyEvent OnDeviceRemove;
    TzoHIDNotifyEvent OnDeviceChange;

    [[nodiscard]] const std::string& UsbGuid() const { return FUsbGuid; }

private:
    std::int64_t WndProc(const platform::DeviceWindowMessage& Message);
    void WMDeviceChange(const platform::DeviceWindowMessage& Message);
    void TimerToStartMonitorTimer();
    static void Raise(const TzoHIDNotifyEvent& event, TzoHIDEvent& sender);

    std::unique_ptr<platform::DeviceNotifier::Window> FWindowHandle;
    std::unique_ptr<platform::Timer> FTimerToStartMonitor;
    std::string FUsbGuid;
};

}  // namespace duruz
