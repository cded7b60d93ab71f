#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Clock.h"
#include "platform/Event.h"

namespace duruz::platform {

// A timer with the semantics of the forms' timers: it fires every Interval while Enabled.
// Enabling a disabled timer, or changing the interval of an enabled one, restarts the interval;
// setting Enabled to the value it already has changes nothing. A one-shot timer is one whose
// handler disables it. An interval of 0 never fires.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void SetEnabled(bool enabled) = 0;
    [[nodiscard]] virtual bool Enabled() const = 0;
    virtual void SetInterval(Milliseconds interval) = 0;
    [[nodiscard]] virtual Milliseconds Interval() const = 0;
    virtual void SetOnTimer(std::function<void()> handler) = 0;
};

// An opaque operating-system handle the loop can wait on (a file descriptor on Linux).
using NativeHandle = std::intptr_t;

// The main thread's loop: posted tasks run in order, timers fire when due, watched handles call
// back when readable. Everything but Synchronize and Post must be called on the loop's thread.
class MessageLoop {
public:
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~MessageLoop() = default;

    [[nodiscard]] virtual Clock& GetClock() = 0;

    // Queues a task; safe from any thread.
    virtual void Post(std::function<void()> task) = 0;

    [[nodiscard]] virtual std::unique_ptr<Timer> CreateTimer(Milliseconds interval,
                                                             std::function<void()> handler) = 0;

    // Calls onReadable on the loop's thread whenever the handle is readable (or hung up), until
    // the returned watch is destroyed.
    [[nodiscard]] virtual std::unique_ptr<Watch> WatchReadable(NativeHandle handle,
                                                               std::function<void()> onReadable) = 0;

    // Runs everything that is ready now (tasks, due timers, ready handles) without blocking.
    // May be called from inside a handler; the handlers it runs may call it again.
    virtual void ProcessMessages() = 0;

    // Runs until Quit; idle means blocked in the kernel with no periodic wake-up.
    virtual void Run() = 0;
    virtual void Quit() = 0;
    [[nodiscard]] virtual bool QuitRequested() const = 0;

    // Runs the loop for a span of its clock's time. On a manual clock this advances virtual time
    // timer by timer, so a 1500 ms timer fires without costing wall time.
    virtual void RunFor(Milliseconds duration) = 0;

    // From another thread: runs call on the loop's thread and blocks until it has run. Returns
    // false, without running it, when stop is set before the loop took the call up; a call that
    // has started is waited for.
    virtual bool Synchronize(std::function<void()> call, ManualResetEvent& stop) = 0;
};

// The loop on the given clock (the real clock, or a manual one for tests and the simulation).
std::unique_ptr<MessageLoop> CreateMessageLoop(std::shared_ptr<Clock> clock);

}  // namespace duruz::platform
