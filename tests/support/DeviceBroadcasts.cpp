#include "support/DeviceBroadcasts.h"

#include "support/Wait.h"

namespace duruz::test {

BroadcastRecorder::BroadcastRecorder(platform::DeviceNotifier& notifier) {
    window_ = notifier.CreateWindow([this](const platform::DeviceWindowMessage& message) {
        if (message.Msg == platform::WM_DEVICECHANGE && message.Broadcast) {
            const bool arrival = message.WParam == platform::DBT_DEVICEARRIVAL;
            lines_.push_back((arrival ? "arrival " : "removal ") + message.Broadcast->Name);
        }
        return std::int64_t{0};
    });
    registered_ = notifier.RegisterDeviceNotification(
        *window_, {platform::DBT_DEVTYP_DEVICEINTERFACE, platform::kHidInterfaceClassGuid});
}

bool BroadcastRecorder::WaitForLines(platform::MessageLoop& loop, std::size_t count, std::chrono::milliseconds limit) {
    return WaitUntil(
        [&] {
            loop.ProcessMessages();
            return lines_.size() >= count;
        },
        limit);
}

}  // namespace duruz::test
