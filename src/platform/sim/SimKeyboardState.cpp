#include "platform/sim/SimKeyboardState.h"

#include <exception>

#include "platform/WinError.h"
#include "platform/sim/SimProtocol.h"

namespace duruz::platform::sim {
namespace {

// A key state is asked from inside hook callbacks: a server that hangs must not hold them long.
constexpr std::chrono::milliseconds kStateReplyTimeout{2000};

}  // namespace

std::int16_t SimKeyboardState::GetKeyState(std::int32_t virtualKey) {
    std::filesystem::path path;
    try {
        path = socketPath_ ? *socketPath_ : SimSocketPath();
    } catch (const std::exception&) {
        return 0;  // a runtime folder that cannot be trusted: no server to ask
    }
    auto connection = SimConnection::Connect(path);
    if (!connection) {
        return 0;
    }
    const auto reply = connection->Call(
        SimFrame{SimVerb::HookKeyState, 0, PayloadWriter().U32(static_cast<std::uint32_t>(virtualKey)).Take()},
        kStateReplyTimeout);
    if (!reply || reply->Status != ERROR_SUCCESS) {
        return 0;
    }
    PayloadReader reader(reply->Payload);
    const auto state = reader.U16();
    return state ? static_cast<std::int16_t>(*state) : static_cast<std::int16_t>(0);
}

}  // namespace duruz::platform::sim
