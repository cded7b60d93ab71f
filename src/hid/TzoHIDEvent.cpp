#include "hid/TzoHIDEvent.h"

namespace duruz {

using platform::DBT_DEVICEARRIVAL;
using platform::DBT_DEVICEREMOVECOMPLETE;
using platform::DBT_DEVNODES_CHANGED;
using platform::DBT_DEVTYP_DEVICEINTERFACE;
using platform::DeviceWindowMessage;
using platform::WM_DEVICECHANGE;

namespace {

// lParam of the self-posted "device nodes changed"; the handler never reads it.
constexpr std::int64_t kNoBroadcast = 0xFFFFFFFF;

bool IsDeviceInterface(const DeviceWindowMessage& message) {
    return message.Broadcast && message.Broadcast->DeviceType == DBT_DEVTYP_DEVICEINTERFACE;
}

}  // namespace

TzoHIDEvent::TzoHIDEvent(platform::DeviceNotifier& notifier, platform::MessageLoop& loop) {
    FWindowHandle = notifier.CreateWindow([this](const DeviceWindowMessage& message) { return WndProc(message); });
    if (FUsbGuid.empty()) {
        FUsbGuid = platform::kHidInterfaceClassGuid;
    }
    // A failed registration is no reason to fail: the start-up arrival still comes.
    notifier.RegisterDeviceNotification(*FWindowHandle, {DBT_DEVTYP_DEVICEINTERFACE, FUsbGuid});
    FWindowHandle->PostMessage({WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, kNoBroadcast, std::nullopt});
    FTimerToStartMonitor = loop.CreateTimer(kStartMonitorInterval, [this] { TimerToStartMonitorTimer(); });
    FTimerToStartMonitor->SetEnabled(true);
}

TzoHIDEvent::~TzoHIDEvent() = default;

void TzoHIDEvent::Raise(const TzoHIDNotifyEvent& event, TzoHIDEvent& sender) {
    if (event) {
        event(sender);
    }
}

std::int64_t TzoHIDEvent::WndProc(const DeviceWindowMessage& Message) {
    if (Message.Msg != WM_DEVICECHANGE) {
        return FWindowHandle->DefWindowProc(Message);
    }
    // A handler's exception leaves through the loop, which reports it and goes on.
    WMDeviceChange(Message);
    return 0;
}

void TzoHIDEvent::WMDeviceChange(const DeviceWindowMessage& Message) {
    switch (Message.WParam) {
        case DBT_DEVICEARRIVAL:
            if (IsDeviceInterface(Message)) {
                Raise(OnDeviceArrival, *this);
            }
            break;
        case DBT_DEVICEREMOVECOMPLETE:
            if (IsDeviceInterface(Message)) {
                Raise(OnDeviceRemove, *this);
            }
            break;
        case DBT_DEVNODES_CHANGED:
            Raise(OnDeviceChange, *this);
            break;
        default:
            break;
    }
}

void TzoHIDEvent::TimerToStartMonitorTimer() {
    FTimerToStartMonitor->SetEnabled(false);  // only once
    Raise(OnDeviceArrival, *this);
}

}  // namespace duruz
