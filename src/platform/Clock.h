#pragma once

#include <chrono>
#include <memory>

namespace duruz::platform {

using Milliseconds = std::chrono::milliseconds;

// Every timer, sleep and time stamp of the system goes through a Clock, so tests can run on
// virtual time.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary origin.
    [[nodiscard]] virtual Milliseconds Now() const = 0;
    // Blocks the calling thread for the given time (a manual clock advances instead).
    virtual void Sleep(Milliseconds duration) = 0;
    // True for a clock that only moves when told to (tests, the simulated world).
    [[nodiscard]] virtual bool IsManual() const { return false; }
};

// The real monotonic clock.
std::unique_ptr<Clock> CreateSystemClock();

}  // namespace duruz::platform
