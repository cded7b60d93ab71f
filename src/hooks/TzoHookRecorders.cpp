// The recorders of TzoHook: the callbacks that capture a single key, a key combination, a keyboard
// macro (two variants) and a mouse macro.
#include <algorithm>
#include <array>
#include <string>

#include "hooks/KeyCodeTable.h"
#include "hooks/TzoHook.h"
#include "platform/VirtualKeys.h"

namespace duruz {

namespace {

using platform::VK_LCONTROL;
using platform::VK_LMENU;
using platform::VK_LSHIFT;
using platform::VK_LWIN;
using platform::VK_RCONTROL;
using platform::VK_RMENU;
using platform::VK_RSHIFT;
using platform::VK_RWIN;

std::int32_t KeyState(const TKBDLLHOOKSTRUCT& event) {
    return (event.flags & LLKHF_UP) != 0 ? 0 : 1;
}

std::uint16_t KeyExtended(const TKBDLLHOOKSTRUCT& event) {
    return (event.flags & LLKHF_EXTENDED) != 0 ? 1 : 0;
}

const char* StateText(std::int32_t state) {
    return state == 1 ? "Down" : "Up";
}

bool IsModifierKey(std::uint32_t vkCode) {
    switch (vkCode) {
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_LMENU:
        case VK_RMENU:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_LWIN:
        case VK_RWIN:
            return true;
        default:
            return false;
    }
}

// The time from one tick stamp to a later one; the tick count's wrap-around is no gap.
std::uint32_t Elapsed(std::uint32_t from, std::uint32_t to) {
    return to - from;
}

std::string KeyDescription(std::uint32_t vkCode, std::uint16_t extended) {
    return GetKeyDescription(static_cast<int>(std::min<std::uint32_t>(vkCode, kKeyCodeTableSize)), extended);
}

}  // namespace

void TzoHook::RecordSingleKeyCallback(std::int32_t /*code*/, std::uint32_t /*message*/, const TKBDLLHOOKSTRUCT& event,
                                      bool& blocked) {
    if (!OnRecordKeyboardSingleKey) {
        return;
    }
    const std::uint16_t extended = KeyExtended(event);
    OnRecordKeyboardSingleKey(static_cast<std::int32_t>(event.vkCode), event.scanCode, KeyState(event), extended,
                              KeyDescription(event.vkCode, extended), blocked);
}

std::uint16_t TzoHook::HeldModifiers() {
    struct Modifier {
        std::uint32_t Left;
        std::uint32_t Right;
        std::uint16_t Bit;
        const char* Text;
    };
    static constexpr Modifier kModifiers[] = {
        {VK_LCONTROL, VK_RCONTROL, kModifierCtrl, "Ctrl+"},
        {VK_LMENU, VK_RMENU, kModifierAlt, "Alt+"},
        {VK_LWIN, VK_RWIN, kModifierWin, "Win+"},
        {VK_LSHIFT, VK_RSHIFT, kModifierShift, "Shift+"},
    };
    // One look at the input system per event: the callback must not wait on it eight times.
    std::array<std::uint8_t, 256> states{};
    FServices.Keyboard.GetKeyboardState(states);
    const auto down = [&](std::uint32_t key) { return (states[key] & platform::KeyboardState::kDownBit) != 0; };
    std::uint16_t held = 0;
    for (const Modifier& modifier : kModifiers) {
        if (down(modifier.Left) || down(modifier.Right)) {
            held = static_cast<std::uint16_t>(held | modifier.Bit);
            FComboKeyString += modifier.Text;
        }
    }
    return held;
}

void TzoHook::UpdateComboKeys(const TKBDLLHOOKSTRUCT& event, bool secondVariant) {
    TCOMBOKEY& combo = FComboKeyInfo;
    const auto key = static_cast<std::uint16_t>(event.vkCode);
    const std::uint16_t extended = KeyExtended(event);
    const auto setFirst = [&] {
        combo.nKeyValue1 = key;
        combo.nKeyValue1Extended = extended;
        if (secondVariant) {
            combo.nScanKey1 = event.scanCode;
        }
    };
    const auto clearSecond = [&] {
        combo.nKeyValue2 = 0;
        combo.nKeyValue2Extended = 0;
        if (secondVariant) {
            combo.nScanKey2 = 0;
        }
    };
    // The first key of a recording always starts a combination, whatever is left of the last one.
    const bool newCombination =
        FLastTimeKeyboardCombo == 0 || Elapsed(FLastTimeKeyboardCombo, event.time) > kComboKeyInterval;
    if (newCombination) {
        setFirst();
        clearSecond();
    } else if (combo.nKeyValue1 == 0) {
        setFirst();
    } else if (combo.nKeyValue2 == 0) {
        if (key == combo.nKeyValue1) {
            setFirst();  // the first key repeating
            clearSecond();
        } else {
            combo.nKeyValue2 = key;
            combo.nKeyValue2Extended = extended;
            if (secondVariant) {
                combo.nScanKey2 = event.scanCode;
            }
        }
    }
}

void TzoHook::RaiseComboKey(bool secondVariant) {
    const TCOMBOKEY& combo = FComboKeyInfo;
    if (combo.nKeyValue1 == 0) {
        return;
    }
    std::string text = KeyDescription(combo.nKeyValue1, combo.nKeyValue1Extended);
    if (combo.nKeyValue2 != 0) {
        text += "+" + KeyDescription(combo.nKeyValue2, combo.nKeyValue2Extended);
    }
    if (text.empty()) {
        return;
    }
    FComboKeyString += text;
    if (!secondVariant && OnRecordKeyboardComboKey) {
        OnRecordKeyboardComboKey(combo.nKeyValue1, combo.nKeyValue1Extended, combo.nKeyValue2, combo.nKeyValue2Extended,
                                 combo.nModifier, FComboKeyString);
    } else if (secondVariant && OnRecordKeyboardComboKey2) {
        OnRecordKeyboardComboKey2(
            combo.nKeyValue1, static_cast<std::int32_t>(combo.nScanKey1), combo.nKeyValue1Extended, combo.nKeyValue2,
            static_cast<std::int32_t>(combo.nScanKey2), combo.nKeyValue2Extended, combo.nModifier, FComboKeyString);
    }
}

void TzoHook::RecordComboKeyCallback(std::int32_t /*code*/, std::uint32_t /*message*/, const TKBDLLHOOKSTRUCT& event,
                                     bool& blocked) {
    if (!OnRecordKeyboardComboKey && !OnRecordKeyboardComboKey2) {
        return;
    }
    const bool secondVariant = !OnRecordKeyboardComboKey;
    // Releases and the modifiers themselves pass: a modifier counts only as held with a key.
    if (KeyState(event) == 0 || IsModifierKey(event.vkCode)) {
        return;
    }
    FComboKeyString.clear();
    TCOMBOKEY& combo = FComboKeyInfo;
    if (combo.nKeyValue1 != 0 && combo.nKeyValue2 != 0) {
        combo = TCOMBOKEY{};
    }
    combo.nModifier = HeldModifiers();
    UpdateComboKeys(event, secondVariant);
    FLastTimeKeyboardCombo = event.time;
    RaiseComboKey(secondVariant);
    blocked = true;
}

void TzoHook::AddMacroStep(std::uint16_t type, std::uint16_t state, std::uint16_t value, std::uint16_t extended) {
    auto step = std::make_unique<TMacroKeyObject>();
    step->FMacroKey.nKeyType = type;
    step->FMacroKey.nKeyState = state;
    step->FMacroKey.nKeyValue = value;
    step->FMacroKey.nKeyValueExtended = extended;
    FMacroKeyList.Add(std::to_string(FMacroKeyList.Count()), std::move(step));
}

void TzoHook::RecordMacroKeyCallback(std::int32_t /*code*/, std::uint32_t /*message*/, const TKBDLLHOOKSTRUCT& event,
                                     bool& blocked) {
    if (!OnRecordKeyboardMacroKey) {
        return;
    }
    const auto time = static_cast<double>(event.time);
    if (FLastTimeKeyboardMacro != 0) {
        const std::uint32_t delay = Elapsed(FLastTimeKeyboardMacro, event.time);
        if (delay > kMacroDelayAbove && delay < kMacroDelayBelow) {
            AddMacroStep(kMacroStepDelay, 0, static_cast<std::uint16_t>(delay), 0);
            if (OnRecordKeyboardMacroKey) {
                OnRecordKeyboardMacroKey(kMacroStepDelay, static_cast<std::int32_t>(delay), 0, 0, time,
                                         std::to_string(delay), "ms", FMacroKeyList);
            }
        }
    }
    FLastTimeKeyboardMacro = event.time;
    const std::int32_t state = KeyState(event);
    const std::uint16_t extended = KeyExtended(event);
    AddMacroStep(kMacroStepKey, static_cast<std::uint16_t>(state), static_cast<std::uint16_t>(event.vkCode), extended);
    if (OnRecordKeyboardMacroKey) {
        OnRecordKeyboardMacroKey(kMacroStepKey, static_cast<std::int32_t>(event.vkCode), state, extended, time,
                                 KeyDescription(event.vkCode, extended), StateText(state), FMacroKeyList);
    }
    blocked = true;
}

void TzoHook::RecordMacroKeyExCallback(std::int32_t /*code*/, std::uint32_t /*message*/, const TKBDLLHOOKSTRUCT& event,
                                       bool& blocked) {
    // A code the key states cannot hold is passed on unrecorded.
    if (!OnRecordKeyboardMacroKeyEx || FMacroKeyList.Count() > kMacroKeyExStepLimit ||
        event.vkCode >= FAllKeyState.size()) {
        return;
    }
    const std::int32_t state = KeyState(event);
    const std::uint16_t extended = KeyExtended(event);
    bool delayMayFollow = false;
    if (FLastMacroKey.vkCode == 0) {
        FLastMacroKey = event;
        FTotalMacroTime = 0;
    } else {
        constexpr std::uint32_t kSameKeyFlags = LLKHF_EXTENDED | LLKHF_UP;
        const bool sameKey = FLastMacroKey.vkCode == event.vkCode &&
                             (FLastMacroKey.flags & kSameKeyFlags) == (event.flags & kSameKeyFlags);
        FTotalMacroTime = Elapsed(FLastMacroKey.time, event.time);
        // An auto-repeat keeps the first press as the point the hold is measured from.
        if (!sameKey || state == 0) {
            FLastMacroKey = event;
            if (state == 0) {
                FAllKeyState[event.vkCode] = 0;
            }
            delayMayFollow = true;
        }
    }
    if (delayMayFollow && FTotalMacroTime > 0) {
        FTotalMacroTime = std::min(FTotalMacroTime, kStepTimeLimit);
        AddMacroStep(kMacroStepDelay, 0, static_cast<std::uint16_t>(FTotalMacroTime), 0);
    }
    if (FAllKeyState[event.vkCode] == 0) {
        if (state == 1) {
            FAllKeyState[event.vkCode] = 1;
        }
        AddMacroStep(kMacroStepKey, static_cast<std::uint16_t>(state), static_cast<std::uint16_t>(event.vkCode),
                     extended);
        if (OnRecordKeyboardMacroKeyEx) {
            OnRecordKeyboardMacroKeyEx(kMacroStepKey, static_cast<std::int32_t>(event.vkCode), state, extended,
                                       static_cast<double>(event.time), FTotalMacroTime,
                                       KeyDescription(event.vkCode, extended), StateText(state), FMacroKeyList);
        }
    }
    blocked = true;
}

void TzoHook::AddMouseMacroStep(std::uint16_t type, std::uint16_t state, TMouseButtons button, std::uint16_t x,
                                std::uint16_t y, std::uint16_t timeValue) {
    auto step = std::make_unique<TMOUSEMacroKeyObject>();
    step->FMOUSEMacroKey.nKeyType = type;
    step->FMOUSEMacroKey.nKeyState = state;
    step->FMOUSEMacroKey.MouseButton = button;
    step->FMOUSEMacroKey.X = x;
    step->FMOUSEMacroKey.Y = y;
    step->FMOUSEMacroKey.TimeValue = timeValue;
    FMouseMacroKeyList.Add(std::to_string(FMouseMacroKeyList.Count()), std::move(step));
}

void TzoHook::RecordMouseMacroCallback(std::int32_t /*code*/, std::uint32_t message, const MSLLHOOKSTRUCT& event,
                                       bool& /*blocked*/) {
    // Recorded input still reaches the system: the blocked flag is never set.
    if (!OnRecordMouseMacroKey || (event.flags & LLMHF_INJECTED) != 0) {
        return;
    }
    const TMouseButtonEvent decoded = DecodeMouseButton(message, event.mouseData);
    // Positions left of or above the primary monitor are negative: their low 16 bits are kept.
    const auto x = static_cast<std::uint16_t>(static_cast<std::uint32_t>(event.x));
    const auto y = static_cast<std::uint16_t>(static_cast<std::uint32_t>(event.y));
    const auto time = static_cast<double>(event.time);
    if (FLastTimeMouseMacro == 0) {
        FLastTimeMouseMacro = event.time;
    } else if (FLastTimeMouseMacro > event.time) {
        FLastTimeMouseMacro = event.time;  // the tick count went back: start again from here
        return;
    } else {
        const std::uint32_t elapsed = event.time - FLastTimeMouseMacro;
        FLastTimeMouseMacro = event.time;
        AddMouseMacroStep(kMacroStepDelay, 0, TMouseButtons::BUTTON_NONE, x, y,
                          static_cast<std::uint16_t>(std::min(elapsed, kStepTimeLimit)));
        OnRecordMouseMacroKey(kMacroStepDelay, TMouseButtons::BUTTON_NONE, 0, x, y, time, std::to_string(elapsed), "ms",
                              FMouseMacroKeyList);
    }
    if (decoded.Button == TMouseButtons::BUTTON_NONE || !OnRecordMouseMacroKey) {
        return;
    }
    AddMouseMacroStep(kMacroStepKey, static_cast<std::uint16_t>(decoded.State), decoded.Button, x, y, 0);
    OnRecordMouseMacroKey(kMacroStepKey, decoded.Button, decoded.State, x, y, time, ButtonDescription(decoded.Button),
                          StateText(decoded.State), FMouseMacroKeyList);
}

}  // namespace duruz
