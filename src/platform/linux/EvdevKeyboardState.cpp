#include "platform/linux/EvdevKeyboardState.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "platform/VirtualKeys.h"
#include "platform/linux/EvdevKeyCodes.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform {
namespace {

bool BitSet(std::span<const std::uint8_t> bits, unsigned bit) {
    return bit / 8 < bits.size() && (bits[bit / 8] & (1U << (bit % 8))) != 0;
}

std::optional<unsigned> ButtonOf(std::int32_t virtualKey) {
    switch (virtualKey) {
        case VK_LBUTTON:
            return BTN_LEFT;
        case VK_RBUTTON:
            return BTN_RIGHT;
        case VK_MBUTTON:
            return BTN_MIDDLE;
        case VK_XBUTTON1:
            return BTN_SIDE;
        case VK_XBUTTON2:
            return BTN_EXTRA;
        default:
            return std::nullopt;
    }
}

std::optional<unsigned> LightOf(std::int32_t virtualKey) {
    switch (virtualKey) {
        case VK_CAPITAL:
            return LED_CAPSL;
        case VK_NUMLOCK:
            return LED_NUML;
        case VK_SCROLL:
            return LED_SCROLLL;
        default:
            return std::nullopt;
    }
}

void SetBits(std::span<std::uint8_t, 256> states, std::int32_t virtualKey, std::uint8_t bits) {
    if (virtualKey >= 0 && virtualKey < static_cast<std::int32_t>(states.size())) {
        states[static_cast<std::size_t>(virtualKey)] |= bits;
    }
}

constexpr std::int32_t kButtonKeys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
constexpr std::int32_t kLockKeys[] = {VK_CAPITAL, VK_NUMLOCK, VK_SCROLL};

}  // namespace

void AddKeyStatesFromBits(std::span<const std::uint8_t> keyBits, std::span<const std::uint8_t> ledBits,
                          std::span<std::uint8_t, 256> states) {
    for (const EvdevKey& key : EvdevKeys()) {
        if (BitSet(keyBits, key.LinuxCode)) {
            SetBits(states, key.VirtualKey, KeyboardState::kDownBit);
            if (const auto neutral = SideNeutralVirtualKey(key.VirtualKey)) {
                SetBits(states, *neutral, KeyboardState::kDownBit);
            }
        }
    }
    for (const std::int32_t button : kButtonKeys) {
        if (BitSet(keyBits, *ButtonOf(button))) {
            SetBits(states, button, KeyboardState::kDownBit);
        }
    }
    for (const std::int32_t lock : kLockKeys) {
        if (BitSet(ledBits, *LightOf(lock))) {
            SetBits(states, lock, KeyboardState::kToggledBit);
        }
    }
}

std::int16_t KeyStateFromBits(std::int32_t virtualKey, std::span<const std::uint8_t> keyBits,
                              std::span<const std::uint8_t> ledBits) {
    std::array<std::uint8_t, 256> states{};
    AddKeyStatesFromBits(keyBits, ledBits, states);
    return virtualKey >= 0 && virtualKey < 256 ? KeyStateOf(states[static_cast<std::size_t>(virtualKey)]) : 0;
}

void EvdevKeyboardState::OpenNewDevices() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        const std::string path = entry.path().string();
        if (entry.path().filename().string().rfind("event", 0) != 0 || devices_.contains(path)) {
            continue;
        }
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (fd) {
            devices_.emplace(path, std::move(fd));  // a device this user may not read is tried again later
        }
    }
}

void EvdevKeyboardState::GetKeyboardState(std::span<std::uint8_t, 256> states) {
    std::ranges::fill(states, std::uint8_t{0});
    const std::lock_guard lock(mutex_);
    OpenNewDevices();
    for (auto device = devices_.begin(); device != devices_.end();) {
        std::array<std::uint8_t, KEY_MAX / 8 + 1> keys{};
        std::array<std::uint8_t, LED_MAX / 8 + 1> lights{};
        if (::ioctl(device->second.Get(), EVIOCGKEY(keys.size()), keys.data()) < 0 && errno == ENODEV) {
            device = devices_.erase(device);  // unplugged
            continue;
        }
        if (::ioctl(device->second.Get(), EVIOCGLED(lights.size()), lights.data()) < 0) {
            lights.fill(0);
        }
        AddKeyStatesFromBits(keys, lights, states);
        ++device;
    }
}

std::int16_t EvdevKeyboardState::GetKeyState(std::int32_t virtualKey) {
    std::array<std::uint8_t, 256> states{};
    GetKeyboardState(states);
    return virtualKey >= 0 && virtualKey < 256 ? KeyStateOf(states[static_cast<std::size_t>(virtualKey)]) : 0;
}

}  // namespace duruz::platform
