#pragma once

#include <cstdint>
#include <span>

namespace duruz::platform {

// The key states of the input system, by virtual-key code.
class KeyboardState {
public:
    // The bits of a key's byte in GetKeyboardState.
    static constexpr std::uint8_t kDownBit = 0x80;
    static constexpr std::uint8_t kToggledBit = 0x01;

    virtual ~KeyboardState() = default;

    // GetKeyboardState: every key's state at once, states[virtual-key code]: kDownBit while the
    // key is down, kToggledBit for a lock key that is on. One look at the input system, so a hook
    // callback asks it once per event. A key the platform cannot tell reads as up; when the states
    // cannot be read at all (no device, no server, no answer in time) every key reads as up. Never
    // fails otherwise.
    virtual void GetKeyboardState(std::span<std::uint8_t, 256> states) = 0;

    // GetKeyState: one key. The high bit (0x8000, a negative value) is set while the key is down;
    // the low bit is the toggle state of lock keys. A key the platform cannot tell, or states that
    // cannot be read, read as up (0). Never fails.
    [[nodiscard]] virtual std::int16_t GetKeyState(std::int32_t virtualKey) = 0;
};

// A key's byte of GetKeyboardState as GetKeyState gives it.
[[nodiscard]] constexpr std::int16_t KeyStateOf(std::uint8_t state) {
    return static_cast<std::int16_t>(((state & KeyboardState::kDownBit) != 0 ? 0x8000U : 0U) |
                                     ((state & KeyboardState::kToggledBit) != 0 ? 1U : 0U));
}

}  // namespace duruz::platform
