#pragma once

// Input events of the Linux input layer, one device's stream, turned into the records of the
// low-level keyboard and mouse hooks. Pure: no device is touched, so recorded sequences test it.
#include <linux/input.h>
#include <cstdint>
#include <vector>

#include "hooklib/core/HookRegistry.h"
#include "hooks/ZoHookAbi.h"

namespace duruz::hooklib {

// Keyboard events of software (a virtual input device) carry this flag as on the original system.
inline constexpr std::uint32_t LLKHF_INJECTED = 0x10;
inline constexpr std::int32_t kWheelDelta = 120;

// The pointer's place on a screen of a fixed size, shared by every mouse (one cursor).
struct PointerPosition {
    std::int32_t Width = 1920;
    std::int32_t Height = 1080;
    std::int32_t X = Width / 2;
    std::int32_t Y = Height / 2;

    // Moves by the delta, held inside the screen.
    void MoveBy(std::int64_t dx, std::int64_t dy);
};

// One event for the hooks, with the input events it came from (what passing it re-sends).
struct HookEvent {
    HookKind Kind = HookKind::Keyboard;
    std::uint32_t Message = 0;
    TKBDLLHOOKSTRUCT Key{};  // Kind == Keyboard
    MSLLHOOKSTRUCT Mouse{};  // Kind == Mouse
    std::vector<input_event> Source;
};

// What one report (the events up to a SYN_REPORT) comes to.
struct TranslatedFrame {
    std::vector<HookEvent> Events;        // movement first, then keys and buttons in order, then wheels
    std::vector<input_event> Unreported;  // events no hook hears of (other codes and types)
};

class EvdevTranslator {
public:
    // injected: the device is software's (a virtual device), so its events carry the injected flag.
    EvdevTranslator(PointerPosition& pointer, bool injected) : pointer_(pointer), injected_(injected) {}

    // Takes one event; a SYN_REPORT returns the frame it ends, anything else an empty frame.
    // SYN_DROPPED throws the unfinished frame away (the kernel lost events of it).
    [[nodiscard]] TranslatedFrame Feed(const input_event& event);

private:
    void TakeKey(const input_event& event);
    void TakeRelative(const input_event& event);
    [[nodiscard]] TranslatedFrame Finish(const input_event& report);
    void AddWheel(TranslatedFrame& frame, std::uint32_t message, std::int64_t delta,
                  const std::vector<input_event>& source, std::uint32_t time) const;
    [[nodiscard]] HookEvent MouseEvent(std::uint32_t message, std::uint32_t mouseData, std::uint32_t time) const;

    PointerPosition& pointer_;
    const bool injected_;
    // The frame being gathered. The sums are wider than an event's value: a frame of many large
    // values must not overflow.
    struct Gathered {
        std::int64_t Dx = 0;
        std::int64_t Dy = 0;
        std::vector<input_event> Motion;
        std::int64_t WheelNotches = 0;
        std::int64_t WheelHiRes = 0;
        bool SawWheelHiRes = false;
        std::vector<input_event> Wheel;
        std::int64_t HwheelNotches = 0;
        std::int64_t HwheelHiRes = 0;
        bool SawHwheelHiRes = false;
        std::vector<input_event> Hwheel;
        std::vector<HookEvent> Pressed;
        std::vector<input_event> Unreported;
    } frame_;
};

// The event's time stamp as the hooks' millisecond tick (wrapping at 2^32).
[[nodiscard]] std::uint32_t TickOf(const input_event& event);

}  // namespace duruz::hooklib
