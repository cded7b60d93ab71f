#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace duruz::platform {

using Milliseconds = std::chrono::milliseconds;

// A wall-clock date and time of the local time zone (month and day from 1).
struct LocalDateTime {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Every timer, sleep and time stamp of the system goes through a Clock, so tests can run on
// virtual time. Reading the time and sleeping never fail.
class Clock {
public:
    using ListenerId = std::uint64_t;

    virtual ~Clock() = default;
    // Monotonic time since an arbitrary origin.
    [[nodiscard]] virtual Milliseconds Now() const = 0;
    // Blocks the calling thread for the given time (a manual clock advances instead).
    virtual void Sleep(Milliseconds duration) = 0;
    // The local date and time now, for stamps that people read (a profile's creation).
    [[nodiscard]] virtual LocalDateTime LocalNow() const = 0;
    // True for a clock that only moves when told to (tests, the simulated world).
    [[nodiscard]] virtual bool IsManual() const { return false; }

    // A clock whose time jumps when told to (a manual one) runs the listener on the moving thread
    // after every move, so a loop sleeping towards its next timer can wake up for timers that fell
    // due. The listener must not call back into the clock's moving or listener methods. A clock
    // whose time flows by itself offers no listener: the result is none.
    [[nodiscard]] virtual std::optional<ListenerId> AddAdvanceListener(std::function<void()> /*listener*/) {
        return std::nullopt;
    }
    // Once removed, the listener neither runs nor will run again; an unknown id is ignored.
    virtual void RemoveAdvanceListener(ListenerId /*id*/) {}
};

// The real monotonic clock.
std::unique_ptr<Clock> CreateSystemClock();

}  // namespace duruz::platform
