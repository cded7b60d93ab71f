#pragma once

#include <filesystem>
#include <optional>

#include "platform/KeyboardState.h"

namespace duruz::platform::sim {

// The key states of the simulated world: the keys duruz-sim's hook-key left pressed and that the
// hooks let pass, as the server keeps them (VK_SHIFT, VK_CONTROL and VK_MENU for either side,
// the lock keys' toggles). Asked of the server at every call; without a server every key is up.
class SimKeyboardState final : public KeyboardState {
public:
    // The server at SimSocketPath(), looked up at every call.
    SimKeyboardState() = default;
    explicit SimKeyboardState(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) {}

    [[nodiscard]] std::int16_t GetKeyState(std::int32_t virtualKey) override;

private:
    std::optional<std::filesystem::path> socketPath_;
};

}  // namespace duruz::platform::sim
