#pragma once

#include <cstdint>

namespace duruz::platform {

// GetKeyState: whether a key (by virtual-key code) is down now, as the input system sees it.
class KeyboardState {
public:
    virtual ~KeyboardState() = default;
    // The high bit (0x8000, a negative value) is set while the key is down; the low bit is the
    // toggle state of lock keys. A key the platform cannot tell reads as up (0). Never fails.
    [[nodiscard]] virtual std::int16_t GetKeyState(std::int32_t virtualKey) = 0;
};

}  // namespace duruz::platform
