#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <string>

#include "platform/KeyboardState.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform {

// The key states of the input devices in a folder (/dev/input): a key is down while it is down on
// any keyboard or mouse this user may read (EVIOCGKEY), a lock key toggled while its light is on
// on any of them (EVIOCGLED). VK_SHIFT, VK_CONTROL and VK_MENU read as down for either side's key;
// the mouse buttons (VK_LBUTTON ... VK_XBUTTON2) come from the mice. The devices stay open between
// calls (each call lists the folder for new ones and forgets unplugged ones); devices that cannot
// be opened are skipped, and with none every key reads as up. Thread-safe.
class EvdevKeyboardState final : public KeyboardState {
public:
    explicit EvdevKeyboardState(std::filesystem::path folder = "/dev/input") : folder_(std::move(folder)) {}
    void GetKeyboardState(std::span<std::uint8_t, 256> states) override;
    [[nodiscard]] std::int16_t GetKeyState(std::int32_t virtualKey) override;

private:
    void OpenNewDevices();

    const std::filesystem::path folder_;
    std::mutex mutex_;
    std::map<std::string, UniqueFd> devices_;
};

// One device's part: ORs the states its key bits (EVIOCGKEY layout) and light bits (EVIOCGLED
// layout) say into states. Never fails.
void AddKeyStatesFromBits(std::span<const std::uint8_t> keyBits, std::span<const std::uint8_t> ledBits,
                          std::span<std::uint8_t, 256> states);
// The same for one key, as GetKeyState gives it; 0 when neither says anything.
[[nodiscard]] std::int16_t KeyStateFromBits(std::int32_t virtualKey, std::span<const std::uint8_t> keyBits,
                                            std::span<const std::uint8_t> ledBits);

}  // namespace duruz::platform
