#pragma once

// The keys of the Linux input layer in the form the keyboard hook reports them: a virtual-key
// code, the set-1 scan code and the extended flag. One table serves the hook library and the
// keyboard's key states.
#include <cstdint>
#include <optional>
#include <span>

namespace duruz::platform {

struct EvdevKey {
    std::uint16_t LinuxCode = 0;  // KEY_* of <linux/input-event-codes.h>
    std::uint8_t VirtualKey = 0;
    std::uint8_t ScanCode = 0;
    bool Extended = false;
};

// Virtual-key codes the table and the key states use by name.
inline constexpr std::int32_t VK_LBUTTON = 0x01;
inline constexpr std::int32_t VK_RBUTTON = 0x02;
inline constexpr std::int32_t VK_MBUTTON = 0x04;
inline constexpr std::int32_t VK_XBUTTON1 = 0x05;
inline constexpr std::int32_t VK_XBUTTON2 = 0x06;
inline constexpr std::int32_t VK_SHIFT = 0x10;
inline constexpr std::int32_t VK_CONTROL = 0x11;
inline constexpr std::int32_t VK_MENU = 0x12;
inline constexpr std::int32_t VK_CAPITAL = 0x14;
inline constexpr std::int32_t VK_NUMLOCK = 0x90;
inline constexpr std::int32_t VK_SCROLL = 0x91;
inline constexpr std::int32_t VK_LSHIFT = 0xA0;
inline constexpr std::int32_t VK_RSHIFT = 0xA1;
inline constexpr std::int32_t VK_LCONTROL = 0xA2;
inline constexpr std::int32_t VK_RCONTROL = 0xA3;
inline constexpr std::int32_t VK_LMENU = 0xA4;
inline constexpr std::int32_t VK_RMENU = 0xA5;

// Every key the table knows, ordered by Linux code.
[[nodiscard]] std::span<const EvdevKey> EvdevKeys();

// None for a Linux key code the table does not know (the event is then not reported).
[[nodiscard]] std::optional<EvdevKey> EvdevKeyFromLinux(std::uint16_t linuxCode);

// The first key of the table with that virtual-key code (the main block's before the keypad's);
// none when no key produces it.
[[nodiscard]] std::optional<EvdevKey> EvdevKeyFromVirtualKey(std::int32_t virtualKey);

// The virtual-key codes that also read as down while this one is: the side-neutral VK_SHIFT,
// VK_CONTROL and VK_MENU for either side's key; none for any other code.
[[nodiscard]] std::optional<std::int32_t> SideNeutralVirtualKey(std::int32_t virtualKey);

}  // namespace duruz::platform
