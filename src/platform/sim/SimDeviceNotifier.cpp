#include "platform/sim/SimDeviceNotifier.h"

#include <chrono>
#include <exception>

#include "platform/WinError.h"
#include "platform/sim/SimHidBus.h"

namespace duruz::platform::sim {

std::optional<std::filesystem::path> SimDeviceNotifier::SocketPath() const {
    if (socketPath_) {
        return socketPath_;
    }
    try {
        return SimSocketPath();
    } catch (const std::exception&) {
        return std::nullopt;  // a runtime folder that cannot be trusted
    }
}

bool SimDeviceNotifier::StartWatching() {
    const auto socketPath = SocketPath();
    if (!socketPath) {
        return false;
    }
    auto connection = SimConnection::Connect(*socketPath);
    if (!connection) {
        return false;
    }
    // Described before the watch begins, so no plug event can come between the two answers.
    auto paths = SimInterfacePaths(*connection);
    if (!paths) {
        return false;
    }
    const auto watching = connection->Call(SimFrame{SimVerb::MouseWatch, 0, {}}, kSimReplyTimeout);
    if (!watching || watching->Status != ERROR_SUCCESS) {
        return false;
    }
    interfacePaths_ = std::move(*paths);
    connection_ = std::move(connection);
    watch_ = Loop().WatchReadable(connection_->Handle(), [this] { TakeEvents(); });
    return true;
}

void SimDeviceNotifier::TakeEvents() {
    for (;;) {
        const SimReceived received = ReceiveSimFrame(connection_->Handle(), std::chrono::milliseconds(0));
        if (received.What == SimReceived::Kind::WouldBlock) {
            return;
        }
        if (received.What != SimReceived::Kind::Frame || received.Frame.Verb != SimVerb::MousePlugChanged) {
            // The server went (or spoke out of turn): no more notifications.
            watch_.reset();
            connection_.reset();
            return;
        }
        PayloadReader reader(received.Frame.Payload);
        const auto plugged = reader.U8();
        const std::uint64_t eventCode = plugged.value_or(0) != 0 ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
        for (const std::string& path : interfacePaths_) {
            Broadcast(eventCode, path);
        }
    }
}

}  // namespace duruz::platform::sim
