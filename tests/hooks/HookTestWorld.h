#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FakeHookLibrary.h"
#include "hooks/TzoHook.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/RecordingDialogs.h"

namespace duruz::test {

inline TKBDLLHOOKSTRUCT KeyDown(std::uint32_t vk, std::uint32_t time, std::uint32_t scan = 0, bool extended = false) {
    return {vk, scan, extended ? LLKHF_EXTENDED : 0U, time, 0};
}

inline TKBDLLHOOKSTRUCT KeyUp(std::uint32_t vk, std::uint32_t time, std::uint32_t scan = 0, bool extended = false) {
    return {vk, scan, LLKHF_UP | (extended ? LLKHF_EXTENDED : 0U), time, 0};
}

inline MSLLHOOKSTRUCT MouseAt(std::int32_t x, std::int32_t y, std::uint32_t time, std::uint32_t mouseData = 0,
                              bool injected = false) {
    return {x, y, mouseData, injected ? LLMHF_INJECTED : 0U, time, 0};
}

// The high word of mouseData: a wheel delta or an X-button number.
inline std::uint32_t HighWord(std::int16_t value) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(value)) << 16;
}

// A hook component on the real loop over a manual clock, with the in-process hook library. The
// component goes first when the world goes.
class HookTestWorld : public ::testing::Test {
protected:
    TzoHookServices Services() { return {library_, dialogs_, keyboard_, *loop_, *clock_, debug_}; }

    TzoHook& Create() {
        hook_ = std::make_unique<TzoHook>(Services());
        return *hook_;
    }

    std::optional<bool> Key(const TKBDLLHOOKSTRUCT& event) { return library_.SendKey(event); }
    std::optional<bool> Mouse(std::uint32_t message, const MSLLHOOKSTRUCT& event) {
        return library_.SendMouse(message, event);
    }

    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    std::vector<std::string> loopErrors_;
    std::unique_ptr<platform::MessageLoop> loop_ =
        platform::CreateMessageLoop(clock_, [this](std::string_view line) { loopErrors_.emplace_back(line); });
    FakeHookLibrary library_{*loop_};
    platform::RecordingDialogs dialogs_;
    FakeKeyboardState keyboard_;
    platform::CapturedDebugOutput debug_;
    std::unique_ptr<TzoHook> hook_;
};

}  // namespace duruz::test
