#pragma once

// The keys of the Linux input layer in the form the keyboard hook reports them: a virtual-key
// code, the set-1 scan code and the extended flag. One table serves the hook library and the
// keyboard's key states.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/VirtualKeys.h"

namespace duruz::platform {

struct EvdevKey {
    std::uint16_t LinuxCode = 0;  // KEY_* of <linux/input-event-codes.h>
    std::uint8_t VirtualKey = 0;
    std::uint8_t ScanCode = 0;
    bool Extended = false;
};

// Every key the table knows, ordered by Linux code.
[[nodiscard]] std::span<const EvdevKey> EvdevKeys();

// None for a Linux key code the table does not know (the event is then not reported).
[[nodiscard]] std::optional<EvdevKey> EvdevKeyFromLinux(std::uint16_t linuxCode);

// The first key of the table with that virtual-key code (the main block's before the keypad's);
// none when no key produces it.
[[nodiscard]] std::optional<EvdevKey> EvdevKeyFromVirtualKey(std::int32_t virtualKey);

}  // namespace duruz::platform
