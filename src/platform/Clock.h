#pragma once

#include <chrono>
#include <memory>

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
// virtual time.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary origin.
    [[nodiscard]] virtual Milliseconds Now() const = 0;
    // Blocks the calling thread for the given time (a manual clock advances instead).
    virtual void Sleep(Milliseconds duration) = 0;
    // The local date and time now, for stamps that people read (a profile's creation).
    [[nodiscard]] virtual LocalDateTime LocalNow() const = 0;
    // True for a clock that only moves when told to (tests, the simulated world).
    [[nodiscard]] virtual bool IsManual() const { return false; }
};

// The real monotonic clock.
std::unique_ptr<Clock> CreateSystemClock();

}  // namespace duruz::platform
