// Arbitrary bytes as a stream of input events (struct input_event after struct input_event) from
// one device: the translation must never crash, every event of a finished report ends up exactly
// once in a hook event's source or among the unreported ones (so passing re-sends what came), the
// pointer stays on the screen, and each record says what its events said (flags, wheel direction).

#include <linux/input.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hooklib/evdev/EvdevTranslator.h"

namespace {

using namespace duruz::hooklib;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool SameEvent(const input_event& a, const input_event& b) {
    return std::memcmp(&a, &b, sizeof(input_event)) == 0;
}

bool EventLess(const input_event& a, const input_event& b) {
    return std::memcmp(&a, &b, sizeof(input_event)) < 0;
}

bool IsButton(std::uint16_t code) {
    return code == BTN_LEFT || code == BTN_RIGHT || code == BTN_MIDDLE || code == BTN_SIDE || code == BTN_BACK ||
           code == BTN_EXTRA || code == BTN_FORWARD;
}

// A button's repeat (or any value but press and release) means nothing and goes nowhere.
bool IsIgnored(const input_event& event) {
    return event.type == EV_KEY && IsButton(event.code) && event.value != 0 && event.value != 1;
}

// The wheel's turn its source events describe: fine steps where there are any, else notches.
std::int64_t WheelTurn(const HookEvent& hook) {
    const std::uint16_t fine = hook.Message == WM_MOUSEWHEEL ? REL_WHEEL_HI_RES : REL_HWHEEL_HI_RES;
    std::int64_t notches = 0;
    std::int64_t steps = 0;
    bool sawSteps = false;
    for (const input_event& event : hook.Source) {
        if (event.code == fine) {
            steps += event.value;
            sawSteps = true;
        } else {
            notches += event.value;
        }
    }
    return sawSteps ? steps : notches * kWheelDelta;
}

void CheckMouse(const HookEvent& hook, const PointerPosition& pointer, bool injected) {
    Check(hook.Mouse.x >= 0 && hook.Mouse.x < pointer.Width && hook.Mouse.y >= 0 && hook.Mouse.y < pointer.Height);
    Check(((hook.Mouse.flags & LLMHF_INJECTED) != 0) == injected);
    if (hook.Message == WM_MOUSEWHEEL || hook.Message == WM_MOUSEHWHEEL) {
        const auto delta = static_cast<std::int16_t>(hook.Mouse.mouseData >> 16U);
        const std::int64_t turn = WheelTurn(hook);
        Check(turn != 0 && delta != 0 && (delta > 0) == (turn > 0));
    }
}

void CheckKey(const HookEvent& hook, bool injected) {
    Check(hook.Message == WM_KEYDOWN || hook.Message == WM_KEYUP);
    Check(((hook.Key.flags & LLKHF_UP) != 0) == (hook.Message == WM_KEYUP));
    Check(((hook.Key.flags & LLKHF_INJECTED) != 0) == injected);
    Check(hook.Source.size() == 1);
}

// What a report came to holds exactly the events gathered since the last report or drop.
void CheckFrame(const TranslatedFrame& frame, std::vector<input_event> gathered, const PointerPosition& pointer,
                bool injected) {
    std::vector<input_event> out = frame.Unreported;
    for (const HookEvent& hook : frame.Events) {
        Check(!hook.Source.empty());
        out.insert(out.end(), hook.Source.begin(), hook.Source.end());
        if (hook.Kind == HookKind::Mouse) {
            CheckMouse(hook, pointer, injected);
        } else {
            CheckKey(hook, injected);
        }
    }
    std::sort(out.begin(), out.end(), EventLess);
    std::sort(gathered.begin(), gathered.end(), EventLess);
    Check(std::equal(out.begin(), out.end(), gathered.begin(), gathered.end(), SameEvent));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t count = size / sizeof(input_event);
    // Bytes past the last whole event choose a virtual device.
    const bool injected = size % sizeof(input_event) != 0;
    PointerPosition pointer{800, 600, 400, 300};
    EvdevTranslator translator(pointer, injected);
    std::vector<input_event> gathered;
    for (std::size_t i = 0; i < count; ++i) {
        input_event event{};
        std::memcpy(&event, data + i * sizeof(input_event), sizeof(input_event));
        const TranslatedFrame frame = translator.Feed(event);
        if (event.type == EV_SYN && event.code == SYN_REPORT) {
            CheckFrame(frame, gathered, pointer, injected);
            gathered.clear();
        } else {
            Check(frame.Events.empty() && frame.Unreported.empty());
            if (event.type == EV_SYN && event.code == SYN_DROPPED) {
                gathered.clear();
            } else if (!IsIgnored(event)) {
                gathered.push_back(event);
            }
        }
        Check(pointer.X >= 0 && pointer.X < pointer.Width && pointer.Y >= 0 && pointer.Y < pointer.Height);
    }
    return 0;
}
