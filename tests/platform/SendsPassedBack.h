#pragma once

// Two windows, the monitor's and the configuration program's, that send to each other from their
// handlers: each passes a send back to the other one until its WPARAM, counted down on each pass,
// is 0. An answer is the other side's answer times ten plus this side's digit, so the result
// spells the way the sends went. The configuration program posts to the monitor around each send
// it passes back: WPARAM the WPARAM of the send it handles, LPARAM 0 before passing back, 1 after.

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/WindowBus.h"

namespace duruz::test {

using MessageTuple = std::tuple<std::uint32_t, std::uint64_t, std::int64_t>;

inline constexpr std::uint32_t kPassBack = 7040;
inline constexpr std::uint32_t kPostedAround = 7042;
inline constexpr std::int64_t kMonitorDigit = 1;
inline constexpr std::int64_t kConfigDigit = 2;

inline std::int64_t PassBack(platform::WindowBus& bus, const platform::WindowHandle& other,
                             const platform::WindowMessage& m, std::int64_t digit) {
    if (m.WParam == 0) {
        return digit;
    }
    const auto answer = bus.SendMessage(other, {m.Msg, m.WParam - 1, 0});
    return answer ? *answer * 10 + digit : -1;
}

// The configuration program's handler of a send from the monitor.
inline std::int64_t ConfigPassesBack(platform::WindowBus& bus, const platform::WindowHandle& monitor,
                                     const platform::WindowMessage& m) {
    if (m.WParam == 0) {
        return kConfigDigit;
    }
    bus.PostMessage(monitor, {kPostedAround, m.WParam, 0});
    const auto answer = PassBack(bus, monitor, m, kConfigDigit);
    bus.PostMessage(monitor, {kPostedAround, m.WParam, 1});
    return answer;
}

// The monitor sends kPassBack with `passes` to the configuration program.
struct PassingBackCase {
    std::uint64_t passes;
    std::int64_t answer;
    std::vector<MessageTuple> servedDuringSend;  // the sends passed back to the monitor
    std::vector<MessageTuple> postedMeanwhile;   // what reaches the monitor after its send, in order
};

inline const std::vector<PassingBackCase> kPassingBackCases = {
    {1, 12, {{kPassBack, 0, 0}}, {{kPostedAround, 1, 0}, {kPostedAround, 1, 1}}},
    // The configuration program serves a send while its own send waits.
    {2, 212, {{kPassBack, 1, 0}}, {{kPostedAround, 2, 0}, {kPostedAround, 2, 1}}},
    // The monitor serves a send inside a send it serves while waiting.
    {3,
     1212,
     {{kPassBack, 2, 0}, {kPassBack, 0, 0}},
     {{kPostedAround, 3, 0}, {kPostedAround, 1, 0}, {kPostedAround, 1, 1}, {kPostedAround, 3, 1}}},
};

}  // namespace duruz::test
