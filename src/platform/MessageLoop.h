#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"

namespace duruz::platform {

// A timer with the semantics of the forms' timers: it fires every Interval while Enabled.
// Enabling a disabled timer, or changing the interval of an enabled one, restarts the interval;
// setting Enabled to the value it already has (or the interval to the one it has) changes nothing.
// A timer fires at most once per due time, and the next due time counts from when it fired, so a
// late loop never fires a backlog. A one-shot timer is one whose handler disables it. An interval
// of 0 never fires. No method fails.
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

// A handle that a blocking wait of the loop's thread outside the loop watches, and what serves it
// once when it is readable.
struct ServedHandle {
    NativeHandle Handle = -1;
    std::function<void()> Serve;
};

// The main thread's loop: posted tasks run in order, timers fire when due, watched handles call
// back when readable. Everything but Synchronize, Post and Quit must be called on the loop's
// thread (the thread that created it or last ran it); debug and sanitizer builds end the process
// when a timer or watch is created, changed or destroyed on another thread. An exception that
// escapes a handler of any kind is reported and the loop goes on.
class MessageLoop {
public:
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~MessageLoop() = default;

    [[nodiscard]] virtual Clock& GetClock() = 0;

    // Queues a task; safe from any thread. Never fails.
    virtual void Post(std::function<void()> task) = 0;

    // The timer starts disabled. Destroying it, also inside its own handler, stops it for good.
    // Never fails.
    [[nodiscard]] virtual std::unique_ptr<Timer> CreateTimer(Milliseconds interval, std::function<void()> handler) = 0;

    // Calls onReadable on the loop's thread whenever the handle is readable (or hung up), until
    // the returned watch is destroyed. While the handler runs, nested dispatches leave its
    // handle alone, so it is never re-entered for the same data. Throws std::invalid_argument for
    // a value that is no handle; a handle closed under its watch is reported once, then ignored.
    [[nodiscard]] virtual std::unique_ptr<Watch> WatchReadable(NativeHandle handle,
                                                               std::function<void()> onReadable) = 0;

    // The same, for what must not wait behind a handler that blocks (a termination signal): the
    // handler also runs while the loop's thread waits outside the loop in a call that serves the
    // urgent handles (a window-bus send waiting for its reply). Throws as WatchReadable.
    [[nodiscard]] virtual std::unique_ptr<Watch> WatchReadableUrgently(NativeHandle handle,
                                                                       std::function<void()> onReadable) = 0;

    // For such a wait, on the loop's thread: the urgent watches' handles, each served by a call
    // that runs its handler once as the loop would (a watch whose handler runs is left out, and
    // a watch destroyed meanwhile is not run). Never fails.
    [[nodiscard]] virtual std::vector<ServedHandle> UrgentHandles() = 0;

    // Runs everything that is ready now (tasks, due timers, ready handles) without blocking, and
    // goes on while the handlers it runs post more tasks. Never throws: handlers' exceptions are
    // reported. May be called from inside a handler;
    // the handlers it runs may call it again. Nothing runs twice.
    virtual void ProcessMessages() = 0;

    // Runs until Quit; idle means blocked in the kernel with no periodic wake-up. On a manual
    // clock the loop does not wait for virtual time: timers fire when the clock is moved.
    virtual void Run() = 0;
    // Safe from any thread. Ends Run and RunFor; the request stays (QuitRequested).
    virtual void Quit() = 0;
    [[nodiscard]] virtual bool QuitRequested() const = 0;

    // Runs the loop for a span of its clock's time, or until Quit. On a manual clock this advances
    // virtual time timer by timer, so a 1500 ms timer fires at its due time without costing wall
    // time.
    virtual void RunFor(Milliseconds duration) = 0;

    // From another thread: runs call on the loop's thread and blocks until it has run. Returns
    // false, without running it, when stop is set before the loop took the call up; a call that
    // has started is waited for. A stop pulse (set and at once reset) is enough. Called on the
    // loop's thread it runs the call directly. A call that throws counts as run (true). A loop
    // that is destroyed lets its waiting callers go (false).
    virtual bool Synchronize(std::function<void()> call, ManualResetEvent& stop) = 0;
};

// The loop on the given clock (the real clock, or a manual one for tests and the simulation).
// reportError receives one line per exception that escaped a handler (default: standard error).
std::unique_ptr<MessageLoop> CreateMessageLoop(std::shared_ptr<Clock> clock,
                                               std::function<void(std::string_view)> reportError = {});

}  // namespace duruz::platform
