#include "platform/sim/SimKeyboardState.h"

#include <algorithm>
#include <exception>

#include "platform/WinError.h"

namespace duruz::platform::sim {

bool SimKeyboardState::Connect() {
    std::filesystem::path path;
    try {
        path = socketPath_ ? *socketPath_ : SimSocketPath();
    } catch (const std::exception&) {
        return false;  // a runtime folder that cannot be trusted: no server to ask
    }
    connection_ = SimConnection::Connect(path);
    return connection_.has_value();
}

std::optional<SimFrame> SimKeyboardState::Ask(const SimFrame& request) {
    const std::lock_guard lock(mutex_);
    // A kept connection may have lost its server since; then one new connection is tried.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool kept = connection_.has_value();
        if (!kept && !Connect()) {
            return std::nullopt;
        }
        auto reply = connection_->Call(request, kStateReplyTimeout);
        if (reply && reply->Status == ERROR_SUCCESS) {
            return reply;
        }
        connection_.reset();  // of no further use
        if (!kept) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void SimKeyboardState::GetKeyboardState(std::span<std::uint8_t, 256> states) {
    std::ranges::fill(states, std::uint8_t{0});
    const auto reply = Ask(SimFrame{SimVerb::HookKeyboardState, 0, {}});
    if (reply && reply->Payload.size() == states.size()) {
        std::ranges::copy(reply->Payload, states.begin());
    }
}

std::int16_t SimKeyboardState::GetKeyState(std::int32_t virtualKey) {
    const auto reply =
        Ask(SimFrame{SimVerb::HookKeyState, 0, PayloadWriter().U32(static_cast<std::uint32_t>(virtualKey)).Take()});
    if (!reply) {
        return 0;
    }
    PayloadReader reader(reply->Payload);
    const auto state = reader.U16();
    return state ? static_cast<std::int16_t>(*state) : static_cast<std::int16_t>(0);
}

}  // namespace duruz::platform::sim
