#include "hooklib/evdev/EvdevTranslator.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/linux/EvdevKeyCodes.h"

namespace duruz::hooklib {
namespace {

struct ButtonMessages {
    std::uint32_t Down = 0;
    std::uint32_t Up = 0;
    std::uint32_t XButton = 0;  // 1 or 2 for the X buttons
};

std::optional<ButtonMessages> ButtonOf(std::uint16_t code) {
    switch (code) {
        case BTN_LEFT:
            return ButtonMessages{WM_LBUTTONDOWN, WM_LBUTTONUP, 0};
        case BTN_RIGHT:
            return ButtonMessages{WM_RBUTTONDOWN, WM_RBUTTONUP, 0};
        case BTN_MIDDLE:
            return ButtonMessages{WM_MBUTTONDOWN, WM_MBUTTONUP, 0};
        case BTN_SIDE:
        case BTN_BACK:
            return ButtonMessages{WM_XBUTTONDOWN, WM_XBUTTONUP, 1};
        case BTN_EXTRA:
        case BTN_FORWARD:
            return ButtonMessages{WM_XBUTTONDOWN, WM_XBUTTONUP, 2};
        default:
            return std::nullopt;
    }
}

std::uint32_t HighWord(std::int32_t value) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))) << 16U;
}

// A wheel's delta as the record's signed 16-bit word: a turn beyond it is the largest one of its
// direction, never a cut that could read as no turn or the other way.
std::uint32_t WheelWord(std::int64_t delta) {
    return HighWord(static_cast<std::int32_t>(std::clamp<std::int64_t>(delta, std::numeric_limits<std::int16_t>::min(),
                                                                       std::numeric_limits<std::int16_t>::max())));
}

}  // namespace

void PointerPosition::MoveBy(std::int64_t dx, std::int64_t dy) {
    // A frame's sum of 32-bit values stays far inside 64 bits.
    X = static_cast<std::int32_t>(std::clamp<std::int64_t>(X + dx, 0, Width - 1));
    Y = static_cast<std::int32_t>(std::clamp<std::int64_t>(Y + dy, 0, Height - 1));
}

std::uint32_t TickOf(const input_event& event) {
    const auto ms = static_cast<std::uint64_t>(event.input_event_sec) * 1000U +
                    static_cast<std::uint64_t>(event.input_event_usec) / 1000U;
    return static_cast<std::uint32_t>(ms);
}

TranslatedFrame EvdevTranslator::Feed(const input_event& event) {
    if (event.type == EV_SYN && event.code == SYN_REPORT) {
        return Finish(event);
    }
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
        frame_ = {};
        return {};
    }
    if (event.type == EV_KEY) {
        TakeKey(event);
    } else if (event.type == EV_REL) {
        TakeRelative(event);
    } else {
        frame_.Unreported.push_back(event);
    }
    return {};
}

void EvdevTranslator::TakeKey(const input_event& event) {
    if (const auto button = ButtonOf(event.code)) {
        if (event.value == 0 || event.value == 1) {
            HookEvent hook = MouseEvent(event.value == 1 ? button->Down : button->Up,
                                        HighWord(static_cast<std::int32_t>(button->XButton)), TickOf(event));
            hook.Source.push_back(event);
            frame_.Pressed.push_back(std::move(hook));
        }
        return;  // a button's repeat means nothing
    }
    const auto key = platform::EvdevKeyFromLinux(event.code);
    if (!key || event.value < 0 || event.value > 2) {
        frame_.Unreported.push_back(event);
        return;
    }
    HookEvent hook;
    hook.Kind = HookKind::Keyboard;
    const bool released = event.value == 0;  // 2 is the key's repeat: pressed again
    hook.Message = released ? WM_KEYUP : WM_KEYDOWN;
    hook.Key.vkCode = key->VirtualKey;
    hook.Key.scanCode = key->ScanCode;
    hook.Key.flags =
        (key->Extended ? LLKHF_EXTENDED : 0U) | (released ? LLKHF_UP : 0U) | (injected_ ? LLKHF_INJECTED : 0U);
    hook.Key.time = TickOf(event);
    hook.Source.push_back(event);
    frame_.Pressed.push_back(std::move(hook));
}

void EvdevTranslator::TakeRelative(const input_event& event) {
    switch (event.code) {
        case REL_X:
            frame_.Dx += event.value;
            frame_.Motion.push_back(event);
            break;
        case REL_Y:
            frame_.Dy += event.value;
            frame_.Motion.push_back(event);
            break;
        case REL_WHEEL:
            frame_.WheelNotches += event.value;
            frame_.Wheel.push_back(event);
            break;
        case REL_WHEEL_HI_RES:
            frame_.WheelHiRes += event.value;
            frame_.SawWheelHiRes = true;
            frame_.Wheel.push_back(event);
            break;
        case REL_HWHEEL:
            frame_.HwheelNotches += event.value;
            frame_.Hwheel.push_back(event);
            break;
        case REL_HWHEEL_HI_RES:
            frame_.HwheelHiRes += event.value;
            frame_.SawHwheelHiRes = true;
            frame_.Hwheel.push_back(event);
            break;
        default:
            frame_.Unreported.push_back(event);
            break;
    }
}

HookEvent EvdevTranslator::MouseEvent(std::uint32_t message, std::uint32_t mouseData, std::uint32_t time) const {
    HookEvent hook;
    hook.Kind = HookKind::Mouse;
    hook.Message = message;
    hook.Mouse.x = pointer_.X;
    hook.Mouse.y = pointer_.Y;
    hook.Mouse.mouseData = mouseData;
    hook.Mouse.flags = injected_ ? LLMHF_INJECTED : 0U;
    hook.Mouse.time = time;
    return hook;
}

void EvdevTranslator::AddWheel(TranslatedFrame& frame, std::uint32_t message, std::int64_t delta,
                               const std::vector<input_event>& source, std::uint32_t time) const {
    if (source.empty()) {
        return;
    }
    if (delta == 0) {
        // High-resolution steps that add up to nothing still go on when passed.
        frame.Unreported.insert(frame.Unreported.end(), source.begin(), source.end());
        return;
    }
    HookEvent hook = MouseEvent(message, WheelWord(delta), time);
    hook.Source = source;
    frame.Events.push_back(std::move(hook));
}

TranslatedFrame EvdevTranslator::Finish(const input_event& report) {
    TranslatedFrame frame;
    const std::uint32_t time = TickOf(report);
    if (frame_.Dx != 0 || frame_.Dy != 0) {
        pointer_.MoveBy(frame_.Dx, frame_.Dy);
        HookEvent move = MouseEvent(WM_MOUSEMOVE, 0, time);
        move.Source = frame_.Motion;
        frame.Events.push_back(std::move(move));
    } else {
        frame.Unreported.insert(frame.Unreported.end(), frame_.Motion.begin(), frame_.Motion.end());
    }
    // Presses and buttons keep the pointer's place after this report's movement.
    for (HookEvent& hook : frame_.Pressed) {
        if (hook.Kind == HookKind::Mouse) {
            hook.Mouse.x = pointer_.X;
            hook.Mouse.y = pointer_.Y;
        }
        frame.Events.push_back(std::move(hook));
    }
    // A device with high-resolution wheels sends both kinds; its fine steps (already in 1/120 of a
    // notch) count, the notches would count the same turn twice.
    AddWheel(frame, WM_MOUSEWHEEL, frame_.SawWheelHiRes ? frame_.WheelHiRes : frame_.WheelNotches * kWheelDelta,
             frame_.Wheel, time);
    AddWheel(frame, WM_MOUSEHWHEEL, frame_.SawHwheelHiRes ? frame_.HwheelHiRes : frame_.HwheelNotches * kWheelDelta,
             frame_.Hwheel, time);
    frame.Unreported.insert(frame.Unreported.end(), frame_.Unreported.begin(), frame_.Unreported.end());
    frame_ = {};
    return frame;
}

}  // namespace duruz::hooklib
