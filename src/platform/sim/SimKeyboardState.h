#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/KeyboardState.h"
#include "platform/sim/SimProtocol.h"

namespace duruz::platform::sim {

// The key states of the simulated world: the keys duruz-sim's hook-key left pressed and that the
// hooks let pass, as the server keeps them (VK_SHIFT, VK_CONTROL and VK_MENU for either side,
// the lock keys' toggles). One request per call over a connection kept between calls (made
// again when the server went); without a server, or without its answer within kStateReplyTimeout,
// every key reads as up. Thread-safe.
class SimKeyboardState final : public KeyboardState {
public:
    // Asked from inside hook callbacks: a server that hangs must not hold them long.
    static constexpr std::chrono::milliseconds kStateReplyTimeout{500};

    // The server at SimSocketPath(), looked up whenever a connection is made.
    SimKeyboardState() = default;
    explicit SimKeyboardState(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) {}

    void GetKeyboardState(std::span<std::uint8_t, 256> states) override;
    [[nodiscard]] std::int16_t GetKeyState(std::int32_t virtualKey) override;

private:
    // The reply, over the kept connection or a new one; none when no server answered.
    std::optional<SimFrame> Ask(const SimFrame& request);
    bool Connect();

    const std::optional<std::filesystem::path> socketPath_;
    std::mutex mutex_;
    std::optional<SimConnection> connection_;
};

}  // namespace duruz::platform::sim
