#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"

namespace duruz::platform {

// The message loop on poll(2): one eventfd wakes it for tasks, synchronized calls, Quit and moves
// of a manual clock; timers are kept here and only shorten the poll time-out, so an idle loop
// sleeps in the kernel until something happens.
class PollMessageLoop final : public MessageLoop {
public:
    struct TimerState;
    struct WatchState;
    struct SyncCall;

    PollMessageLoop(std::shared_ptr<Clock> clock, std::function<void(std::string_view)> reportError);
    ~PollMessageLoop() override;
    PollMessageLoop(const PollMessageLoop&) = delete;
    PollMessageLoop& operator=(const PollMessageLoop&) = delete;

    [[nodiscard]] Clock& GetClock() override { return *clock_; }
    void Post(std::function<void()> task) override;
    [[nodiscard]] std::unique_ptr<Timer> CreateTimer(Milliseconds interval, std::function<void()> handler) override;
    [[nodiscard]] std::unique_ptr<Watch> WatchReadable(NativeHandle handle, std::function<void()> onReadable) override;
    [[nodiscard]] std::unique_ptr<Watch> WatchReadableUrgently(NativeHandle handle,
                                                               std::function<void()> onReadable) override;
    [[nodiscard]] std::vector<ServedHandle> UrgentHandles() override;
    void ProcessMessages() override;
    void Run() override;
    void Quit() override;
    [[nodiscard]] bool QuitRequested() const override { return quitRequested_.load(); }
    void RunFor(Milliseconds duration) override;
    bool Synchronize(std::function<void()> call, ManualResetEvent& stop) override;

    // How often the loop has waited in the kernel with a time-out other than zero; lets a test
    // see that an idle loop does not wake up by itself.
    [[nodiscard]] std::uint64_t BlockingWaits() const { return blockingWaits_.load(); }
    // Tasks and synchronized calls waiting in the queue; lets a test know a call has arrived.
    [[nodiscard]] std::size_t QueuedEntries() const;

    // Used by the timer and watch handles.
    // In builds that check thread rules: ends the process when called off the loop's thread.
    void RequireLoopThread(const char* rule) const noexcept;
    void RestartTimer(TimerState& timer);
    void RemoveTimer(TimerState& timer);
    void RemoveWatch(WatchState& watch);

private:
    struct QueueEntry {
        std::uint64_t sequence = 0;
        std::function<void()> task;
        std::shared_ptr<SyncCall> sync;
    };

    struct ReadyWatch {
        std::shared_ptr<WatchState> watch;
        std::uint64_t callsWhenPolled = 0;
    };

    // Waits up to `timeout` (none: without limit) for a handle or a wake-up, then runs what is
    // ready: queued tasks, readable handles, due timers. True when a task or call ran or
    // tasks are waiting (posted by a handle or timer handler meanwhile).
    bool Dispatch(std::optional<Milliseconds> timeout);
    std::vector<ReadyWatch> WaitForHandles(std::optional<Milliseconds> timeout);
    bool RunQueuedEntries();
    void RunReadyWatches(const std::vector<ReadyWatch>& ready);
    std::unique_ptr<Watch> AddWatch(NativeHandle handle, std::function<void()> onReadable, bool urgent);
    // Runs the watch's handler unless it is gone, running, or was served since `callsWhenPolled`.
    void RunWatch(WatchState& watch, std::uint64_t callsWhenPolled);
    void FireDueTimers();
    [[nodiscard]] std::optional<Milliseconds> NextDueTime() const;
    [[nodiscard]] std::optional<Milliseconds> IdleWaitTime() const;
    void RunForOnManualClock(Milliseconds duration);
    void RunForOnRealClock(Milliseconds duration);
    void Enqueue(QueueEntry entry);
    bool RunSynchronized(SyncCall& sync);
    void Wake() const;
    void DrainWakeUps() const;
    void BecomeLoopThread() { loopThread_.store(std::this_thread::get_id()); }
    [[nodiscard]] bool OnLoopThread() const { return loopThread_.load() == std::this_thread::get_id(); }
    // Runs a handler; anything it throws is reported and goes no further.
    void Invoke(const std::function<void()>& handler, std::string_view what) noexcept;
    void ReportException(std::string_view what, std::string_view message) noexcept;
    void Report(std::string_view line) noexcept;

    std::shared_ptr<Clock> clock_;
    std::function<void(std::string_view)> reportError_;
    int wakeFd_ = -1;
    std::optional<std::uint64_t> clockListener_;
    std::atomic<std::thread::id> loopThread_;
    std::atomic<bool> quitRequested_{false};
    std::atomic<std::uint64_t> blockingWaits_{0};

    mutable std::mutex queueMutex_;
    std::deque<QueueEntry> queue_;
    std::uint64_t lastSequence_ = 0;

    // Loop-thread only.
    std::vector<std::shared_ptr<TimerState>> timers_;
    std::vector<std::shared_ptr<WatchState>> watches_;
    std::uint64_t timerStarts_ = 0;
};

}  // namespace duruz::platform
