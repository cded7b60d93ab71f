#pragma once

// Virtual-key codes the platform and the components use by name.
#include <cstdint>
#include <optional>

namespace duruz::platform {

inline constexpr std::int32_t VK_LBUTTON = 0x01;
inline constexpr std::int32_t VK_RBUTTON = 0x02;
inline constexpr std::int32_t VK_MBUTTON = 0x04;
inline constexpr std::int32_t VK_XBUTTON1 = 0x05;
inline constexpr std::int32_t VK_XBUTTON2 = 0x06;
inline constexpr std::int32_t VK_SHIFT = 0x10;
inline constexpr std::int32_t VK_CONTROL = 0x11;
inline constexpr std::int32_t VK_MENU = 0x12;
inline constexpr std::int32_t VK_CAPITAL = 0x14;
inline constexpr std::int32_t VK_LWIN = 0x5B;
inline constexpr std::int32_t VK_RWIN = 0x5C;
inline constexpr std::int32_t VK_NUMLOCK = 0x90;
inline constexpr std::int32_t VK_SCROLL = 0x91;
inline constexpr std::int32_t VK_LSHIFT = 0xA0;
inline constexpr std::int32_t VK_RSHIFT = 0xA1;
inline constexpr std::int32_t VK_LCONTROL = 0xA2;
inline constexpr std::int32_t VK_RCONTROL = 0xA3;
inline constexpr std::int32_t VK_LMENU = 0xA4;
inline constexpr std::int32_t VK_RMENU = 0xA5;

// The virtual-key code that also reads as down while this one is: the side-neutral VK_SHIFT,
// VK_CONTROL and VK_MENU for either side's key; none for any other code.
[[nodiscard]] constexpr std::optional<std::int32_t> SideNeutralVirtualKey(std::int32_t virtualKey) {
    switch (virtualKey) {
        case VK_LSHIFT:
        case VK_RSHIFT:
            return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL:
            return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU:
            return VK_MENU;
        default:
            return std::nullopt;
    }
}

// Lock keys: their key state has a toggle.
[[nodiscard]] constexpr bool IsLockKey(std::int32_t virtualKey) {
    return virtualKey == VK_CAPITAL || virtualKey == VK_NUMLOCK || virtualKey == VK_SCROLL;
}

}  // namespace duruz::platform
