#include "platform/linux/EvdevKeyboardState.h"

#include <gtest/gtest.h>

#include <linux/input.h>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/linux/EvdevKeyCodes.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

constexpr std::int16_t kDown = static_cast<std::int16_t>(0x8000);

struct Bits {
    std::array<std::uint8_t, KEY_MAX / 8 + 1> Keys{};
    std::array<std::uint8_t, LED_MAX / 8 + 1> Lights{};
    Bits& Key(unsigned code) {
        Keys[code / 8] |= static_cast<std::uint8_t>(1U << (code % 8));
        return *this;
    }
    Bits& Light(unsigned code) {
        Lights[code / 8] |= static_cast<std::uint8_t>(1U << (code % 8));
        return *this;
    }
};

struct StateCase {
    std::string Name;
    Bits Device;
    std::int32_t VirtualKey;
    std::int16_t State;
};

TEST(EvdevKeyboardStateTest, KeysReadAsTheirVirtualKeysAndEitherSideCountsForTheNeutralOnes) {
    const StateCase cases[] = {
        {"A down", Bits().Key(KEY_A), 0x41, kDown},
        {"A up", Bits().Key(KEY_B), 0x41, 0},
        {"left Ctrl is Ctrl", Bits().Key(KEY_LEFTCTRL), VK_CONTROL, kDown},
        {"right Ctrl is Ctrl", Bits().Key(KEY_RIGHTCTRL), VK_CONTROL, kDown},
        {"right Ctrl is not left Ctrl", Bits().Key(KEY_RIGHTCTRL), VK_LCONTROL, 0},
        {"right Shift is Shift", Bits().Key(KEY_RIGHTSHIFT), VK_SHIFT, kDown},
        {"left Alt is Menu", Bits().Key(KEY_LEFTALT), VK_MENU, kDown},
        {"either Enter is Return", Bits().Key(KEY_KPENTER), 0x0D, kDown},
        {"left button", Bits().Key(BTN_LEFT), VK_LBUTTON, kDown},
        {"side button is X button 1", Bits().Key(BTN_SIDE), VK_XBUTTON1, kDown},
        {"Caps Lock light is its toggle", Bits().Light(LED_CAPSL), VK_CAPITAL, 1},
        {"Num Lock held and lit", Bits().Key(KEY_NUMLOCK).Light(LED_NUML), VK_NUMLOCK,
         static_cast<std::int16_t>(kDown | 1)},
        {"a light says nothing of other keys", Bits().Light(LED_CAPSL), 0x41, 0},
        {"an unknown virtual key is up", Bits().Key(KEY_A), 0xFF, 0},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(KeyStateFromBits(c.VirtualKey, c.Device.Keys, c.Device.Lights), c.State);
    }
}

TEST(EvdevKeyboardStateTest, AFolderWithoutReadableDevicesHasEveryKeyUp) {
    test::TempDir folder;
    EvdevKeyboardState state(folder.Path());
    EXPECT_EQ(state.GetKeyState(0x41), 0);
    std::array<std::uint8_t, 256> states;
    states.fill(0xFF);
    state.GetKeyboardState(states);
    EXPECT_TRUE(std::ranges::all_of(states, [](std::uint8_t key) { return key == 0; }));
    EvdevKeyboardState missing(folder.Path() / "none");
    EXPECT_EQ(missing.GetKeyState(VK_CONTROL), 0);
}

}  // namespace
}  // namespace duruz::platform
