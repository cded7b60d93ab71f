#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DeviceWindows.h"
#include "platform/MessageLoop.h"
#include "platform/sim/SimProtocol.h"

namespace duruz::platform::sim {

// Device notifications of the simulated world: each plug and unplug of the duruz-sim server's
// virtual mouse is broadcast once per interface of the mouse, as a real device's arrival is.
// The server is asked at the first registration (none there: the registration fails); when it
// goes away later, no more broadcasts come.
class SimDeviceNotifier final : public BroadcastingDeviceNotifier {
public:
    // The server at SimSocketPath().
    explicit SimDeviceNotifier(MessageLoop& loop) : BroadcastingDeviceNotifier(loop) {}
    SimDeviceNotifier(MessageLoop& loop, std::filesystem::path socketPath)
        : BroadcastingDeviceNotifier(loop), socketPath_(std::move(socketPath)) {}

protected:
    bool StartWatching() override;

private:
    [[nodiscard]] std::optional<std::filesystem::path> SocketPath() const;
    void TakeEvents();

    std::optional<std::filesystem::path> socketPath_;
    std::optional<SimConnection> connection_;
    std::vector<std::string> interfacePaths_;
    std::unique_ptr<MessageLoop::Watch> watch_;
};

}  // namespace duruz::platform::sim
