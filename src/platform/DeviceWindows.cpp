#include "platform/DeviceWindows.h"

#include <algorithm>
#include <utility>

#include "platform/Text.h"

namespace duruz::platform {

struct BroadcastingDeviceNotifier::WindowState {
    WindowProcedure Procedure;
};

class BroadcastingDeviceNotifier::LoopWindow final : public DeviceNotifier::Window {
public:
    LoopWindow(MessageLoop& loop, WindowProcedure procedure)
        : loop_(loop), state_(std::make_shared<WindowState>(WindowState{std::move(procedure)})) {}

    void PostMessage(DeviceWindowMessage message) override { Post(state_, loop_, std::move(message)); }

    [[nodiscard]] std::int64_t DefWindowProc(const DeviceWindowMessage& /*message*/) override { return 0; }

    [[nodiscard]] const std::shared_ptr<WindowState>& State() const { return state_; }

    // Queues the message on the loop; a window destroyed before the loop takes it up never sees it.
    static void Post(const std::weak_ptr<WindowState>& window, MessageLoop& loop, DeviceWindowMessage message) {
        loop.Post([window, message = std::move(message)] {
            if (const auto state = window.lock()) {
                state->Procedure(message);
            }
        });
    }

private:
    MessageLoop& loop_;
    std::shared_ptr<WindowState> state_;
};

std::unique_ptr<DeviceNotifier::Window> BroadcastingDeviceNotifier::CreateWindow(WindowProcedure procedure) {
    return std::make_unique<LoopWindow>(loop_, std::move(procedure));
}

bool BroadcastingDeviceNotifier::RegisterDeviceNotification(Window& window, const DeviceInterfaceFilter& filter) {
    if (filter.DeviceType != DBT_DEVTYP_DEVICEINTERFACE || !EqualsNoCase(filter.ClassGuid, kHidInterfaceClassGuid)) {
        return false;
    }
    auto* ours = dynamic_cast<LoopWindow*>(&window);
    if (ours == nullptr) {
        return false;
    }
    if (!watching_) {
        watching_ = StartWatching();
        if (!watching_) {
            return false;
        }
    }
    std::erase_if(registered_, [](const std::weak_ptr<WindowState>& entry) { return entry.expired(); });
    registered_.push_back(ours->State());
    return true;
}

void BroadcastingDeviceNotifier::Broadcast(std::uint64_t eventCode, const std::string& interfacePath) {
    DeviceWindowMessage message;
    message.Msg = WM_DEVICECHANGE;
    message.WParam = eventCode;
    message.Broadcast = DeviceBroadcast{DBT_DEVTYP_DEVICEINTERFACE, kHidInterfaceClassGuid, interfacePath};
    BroadcastMessage(message);
}

void BroadcastingDeviceNotifier::BroadcastMessage(const DeviceWindowMessage& message) {
    std::erase_if(registered_, [](const std::weak_ptr<WindowState>& entry) { return entry.expired(); });
    for (const auto& window : registered_) {
        LoopWindow::Post(window, loop_, message);
    }
}

}  // namespace duruz::platform
