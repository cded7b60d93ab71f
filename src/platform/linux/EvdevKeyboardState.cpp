#include "platform/linux/EvdevKeyboardState.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <array>
#include <optional>
#include <vector>

#include "platform/linux/EvdevKeyCodes.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform {
namespace {

constexpr std::int16_t kDown = static_cast<std::int16_t>(0x8000);
constexpr std::int16_t kToggled = 0x0001;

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

// The Linux codes whose key makes this virtual key read as down.
std::vector<unsigned> CodesOf(std::int32_t virtualKey) {
    if (const auto button = ButtonOf(virtualKey)) {
        return {*button};
    }
    std::vector<unsigned> codes;
    for (const EvdevKey& key : EvdevKeys()) {
        if (key.VirtualKey == virtualKey || SideNeutralVirtualKey(key.VirtualKey) == virtualKey) {
            codes.push_back(key.LinuxCode);
        }
    }
    return codes;
}

}  // namespace

std::int16_t KeyStateFromBits(std::int32_t virtualKey, std::span<const std::uint8_t> keyBits,
                              std::span<const std::uint8_t> ledBits) {
    std::int16_t state = 0;
    for (const unsigned code : CodesOf(virtualKey)) {
        if (BitSet(keyBits, code)) {
            state = kDown;
        }
    }
    if (const auto light = LightOf(virtualKey); light && BitSet(ledBits, *light)) {
        state = static_cast<std::int16_t>(state | kToggled);
    }
    return state;
}

std::int16_t EvdevKeyboardState::GetKeyState(std::int32_t virtualKey) {
    std::int16_t state = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (entry.path().filename().string().rfind("event", 0) != 0) {
            continue;
        }
        const UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            continue;  // a device this user may not read
        }
        std::array<std::uint8_t, KEY_MAX / 8 + 1> keys{};
        std::array<std::uint8_t, LED_MAX / 8 + 1> lights{};
        if (::ioctl(fd.Get(), EVIOCGKEY(keys.size()), keys.data()) < 0) {
            keys.fill(0);
        }
        if (::ioctl(fd.Get(), EVIOCGLED(lights.size()), lights.data()) < 0) {
            lights.fill(0);
        }
        state = static_cast<std::int16_t>(state | KeyStateFromBits(virtualKey, keys, lights));
    }
    return state;
}

}  // namespace duruz::platform
