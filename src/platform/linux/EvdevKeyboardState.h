#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/KeyboardState.h"

namespace duruz::platform {

// The key states of the input devices in a folder (/dev/input): a key is down while it is down on
// any keyboard or mouse this user may read (EVIOCGKEY), a lock key toggled while its light is on
// on any of them (EVIOCGLED). VK_SHIFT, VK_CONTROL and VK_MENU read as down for either side's key;
// the mouse buttons (VK_LBUTTON ... VK_XBUTTON2) come from the mice. Devices that cannot be opened
// are skipped; with none, every key reads as up.
class EvdevKeyboardState final : public KeyboardState {
public:
    explicit EvdevKeyboardState(std::filesystem::path folder = "/dev/input") : folder_(std::move(folder)) {}
    [[nodiscard]] std::int16_t GetKeyState(std::int32_t virtualKey) override;

private:
    std::filesystem::path folder_;
};

// One device's part: the state a key has by its key bits (EVIOCGKEY layout) and light bits
// (EVIOCGLED layout); 0 when neither says anything.
[[nodiscard]] std::int16_t KeyStateFromBits(std::int32_t virtualKey, std::span<const std::uint8_t> keyBits,
                                            std::span<const std::uint8_t> ledBits);

}  // namespace duruz::platform
