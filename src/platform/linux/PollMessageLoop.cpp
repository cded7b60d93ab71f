#include "platform/linux/PollMessageLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "platform/ThreadRule.h"

namespace duruz::platform {

struct PollMessageLoop::TimerState {
    PollMessageLoop* loop = nullptr;  // none once the timer or the loop is gone
    Milliseconds interval{0};
    bool enabled = false;
    Milliseconds due{0};
    std::uint64_t startOrder = 0;  // orders timers that fall due at the same time
    std::shared_ptr<const std::function<void()>> handler;

    [[nodiscard]] bool Armed() const { return enabled && interval > Milliseconds::zero(); }
    [[nodiscard]] bool DueAt(Milliseconds now) const { return Armed() && due <= now; }
};

struct PollMessageLoop::WatchState {
    PollMessageLoop* loop = nullptr;  // none once the watch or the loop is gone
    int fd = -1;
    std::shared_ptr<const std::function<void()>> handler;
    bool running = false;     // its handler is on the stack: nested dispatches leave it alone
    bool urgent = false;      // also served by waits of the loop's thread outside the loop
    std::uint64_t calls = 0;  // tells an outer dispatch that a nested one has served it already
};

struct PollMessageLoop::SyncCall {
    enum class State { Queued, Running, Finished, Cancelled };

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Queued;
    std::function<void()> call;

    void CancelIfQueued() {
        {
            std::lock_guard lock(mutex);
            if (state != State::Queued) {
                return;
            }
            state = State::Cancelled;
        }
        changed.notify_all();
    }

    [[nodiscard]] bool Cancelled() {
        std::lock_guard lock(mutex);
        return state == State::Cancelled;
    }

    // The loop takes the call up unless a stop came first; from then on it can no longer be cancelled.
    [[nodiscard]] bool TakeUp() {
        std::lock_guard lock(mutex);
        if (state != State::Queued) {
            return false;
        }
        state = State::Running;
        return true;
    }

    void Finish() {
        {
            std::lock_guard lock(mutex);
            state = State::Finished;
        }
        changed.notify_all();
    }

    // True when the call ran, false when it was cancelled.
    [[nodiscard]] bool WaitForOutcome() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return state == State::Finished || state == State::Cancelled; });
        return state == State::Finished;
    }

    void DropCall() {
        std::function<void()> dropped;
        std::lock_guard lock(mutex);
        dropped = std::exchange(call, nullptr);
    }
};

namespace {

void WriteLineToStandardError(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

class LoopTimer final : public Timer {
public:
    explicit LoopTimer(std::shared_ptr<PollMessageLoop::TimerState> state) : state_(std::move(state)) {}
    ~LoopTimer() override {
        if (state_->loop != nullptr) {
            state_->loop->RemoveTimer(*state_);
        }
    }
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

    void SetEnabled(bool enabled) override {
        RequireLoopThread("Timer::SetEnabled on the loop's thread");
        if (enabled == state_->enabled) {
            return;
        }
        state_->enabled = enabled;
        if (enabled) {
            Restart();
        }
    }

    [[nodiscard]] bool Enabled() const override { return state_->enabled; }

    void SetInterval(Milliseconds interval) override {
        RequireLoopThread("Timer::SetInterval on the loop's thread");
        if (interval == state_->interval) {
            return;
        }
        state_->interval = interval;
        if (state_->enabled) {
            Restart();
        }
    }

    [[nodiscard]] Milliseconds Interval() const override { return state_->interval; }

    void SetOnTimer(std::function<void()> handler) override {
        RequireLoopThread("Timer::SetOnTimer on the loop's thread");
        // A new object: a handler that replaces itself keeps running on the old one.
        state_->handler = std::make_shared<const std::function<void()>>(std::move(handler));
    }

private:
    void RequireLoopThread(const char* rule) const noexcept {
        if (state_->loop != nullptr) {
            state_->loop->RequireLoopThread(rule);
        }
    }

    void Restart() {
        if (state_->loop != nullptr) {
            state_->loop->RestartTimer(*state_);
        }
    }

    std::shared_ptr<PollMessageLoop::TimerState> state_;
};

class LoopWatch final : public MessageLoop::Watch {
public:
    explicit LoopWatch(std::shared_ptr<PollMessageLoop::WatchState> state) : state_(std::move(state)) {}
    ~LoopWatch() override {
        if (state_->loop != nullptr) {
            state_->loop->RemoveWatch(*state_);
        }
    }
    LoopWatch(const LoopWatch&) = delete;
    LoopWatch& operator=(const LoopWatch&) = delete;

private:
    std::shared_ptr<PollMessageLoop::WatchState> state_;
};

int PollTimeout(std::optional<Milliseconds> timeout) {
    if (!timeout) {
        return -1;
    }
    return static_cast<int>(std::clamp<Milliseconds::rep>(timeout->count(), 0, INT_MAX));
}

}  // namespace

PollMessageLoop::PollMessageLoop(std::shared_ptr<Clock> clock, std::function<void(std::string_view)> reportError)
    : clock_(std::move(clock)),
      reportError_(reportError ? std::move(reportError) : WriteLineToStandardError),
      loopThread_(std::this_thread::get_id()) {
    if (!clock_) {
        throw std::invalid_argument("message loop without a clock");
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    // Another thread moving virtual time must wake the loop for the timers that fell due.
    clockListener_ = clock_->AddAdvanceListener([this] { Wake(); });
}

PollMessageLoop::~PollMessageLoop() {
    if (clockListener_) {
        clock_->RemoveAdvanceListener(*clockListener_);
    }
    for (const auto& timer : timers_) {
        timer->loop = nullptr;
    }
    for (const auto& watch : watches_) {
        watch->loop = nullptr;
    }
    // Callers blocked in Synchronize are let go: their calls will never run.
    std::deque<QueueEntry> abandoned;
    {
        std::lock_guard lock(queueMutex_);
        abandoned.swap(queue_);
    }
    for (const auto& entry : abandoned) {
        if (entry.sync) {
            entry.sync->CancelIfQueued();
        }
    }
    abandoned.clear();
    close(wakeFd_);
}

void PollMessageLoop::Post(std::function<void()> task) {
    Enqueue(QueueEntry{0, std::move(task), nullptr});
}

std::size_t PollMessageLoop::QueuedEntries() const {
    std::lock_guard lock(queueMutex_);
    return queue_.size();
}

void PollMessageLoop::Enqueue(QueueEntry entry) {
    {
        std::lock_guard lock(queueMutex_);
        entry.sequence = ++lastSequence_;
        queue_.push_back(std::move(entry));
    }
    Wake();
}

void PollMessageLoop::Wake() const {
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) still wakes the loop; nothing else can fail here.
    if (write(wakeFd_, &one, sizeof one) < 0) {
    }
}

void PollMessageLoop::DrainWakeUps() const {
    std::uint64_t count = 0;
    if (read(wakeFd_, &count, sizeof count) < 0) {
    }
}

void PollMessageLoop::RequireLoopThread(const char* rule) const noexcept {
    if constexpr (kCheckThreadRules) {
        if (!OnLoopThread()) {
            ThreadRuleBroken(rule);
        }
    }
}

std::unique_ptr<Timer> PollMessageLoop::CreateTimer(Milliseconds interval, std::function<void()> handler) {
    RequireLoopThread("MessageLoop::CreateTimer on the loop's thread");
    auto state = std::make_shared<TimerState>();
    state->loop = this;
    state->interval = interval;
    state->handler = std::make_shared<const std::function<void()>>(std::move(handler));
    timers_.push_back(state);
    return std::make_unique<LoopTimer>(std::move(state));
}

void PollMessageLoop::RestartTimer(TimerState& timer) {
    timer.due = clock_->Now() + timer.interval;
    timer.startOrder = ++timerStarts_;
}

void PollMessageLoop::RemoveTimer(TimerState& timer) {
    RequireLoopThread("a timer destroyed on the loop's thread");
    std::erase_if(timers_, [&](const auto& entry) { return entry.get() == &timer; });
    timer.loop = nullptr;
}

std::unique_ptr<MessageLoop::Watch> PollMessageLoop::WatchReadable(NativeHandle handle,
                                                                   std::function<void()> onReadable) {
    return AddWatch(handle, std::move(onReadable), false);
}

std::unique_ptr<MessageLoop::Watch> PollMessageLoop::WatchReadableUrgently(NativeHandle handle,
                                                                           std::function<void()> onReadable) {
    return AddWatch(handle, std::move(onReadable), true);
}

std::unique_ptr<MessageLoop::Watch> PollMessageLoop::AddWatch(NativeHandle handle, std::function<void()> onReadable,
                                                              bool urgent) {
    RequireLoopThread("MessageLoop::WatchReadable on the loop's thread");
    if (handle < 0 || handle > INT_MAX) {
        throw std::invalid_argument("WatchReadable: not a file descriptor");
    }
    auto state = std::make_shared<WatchState>();
    state->loop = this;
    state->fd = static_cast<int>(handle);
    state->urgent = urgent;
    state->handler = std::make_shared<const std::function<void()>>(std::move(onReadable));
    watches_.push_back(state);
    return std::make_unique<LoopWatch>(std::move(state));
}

std::vector<ServedHandle> PollMessageLoop::UrgentHandles() {
    RequireLoopThread("MessageLoop::UrgentHandles on the loop's thread");
    std::vector<ServedHandle> handles;
    for (const auto& watch : watches_) {
        if (watch->urgent && !watch->running) {
            handles.push_back({watch->fd, [this, weak = std::weak_ptr<WatchState>(watch), calls = watch->calls] {
                                   if (const auto state = weak.lock()) {
                                       RunWatch(*state, calls);
                                   }
                               }});
        }
    }
    return handles;
}

void PollMessageLoop::RemoveWatch(WatchState& watch) {
    RequireLoopThread("a watch destroyed on the loop's thread");
    std::erase_if(watches_, [&](const auto& entry) { return entry.get() == &watch; });
    watch.loop = nullptr;
}

void PollMessageLoop::ProcessMessages() {
    BecomeLoopThread();
    // Tasks that handlers post meanwhile run too, as long as there are any.
    while (Dispatch(Milliseconds::zero())) {
    }
}

void PollMessageLoop::Run() {
    BecomeLoopThread();
    while (!quitRequested_.load()) {
        Dispatch(IdleWaitTime());
    }
}

void PollMessageLoop::Quit() {
    quitRequested_.store(true);
    Wake();
}

void PollMessageLoop::RunFor(Milliseconds duration) {
    BecomeLoopThread();
    if (clock_->IsManual()) {
        RunForOnManualClock(duration);
    } else {
        RunForOnRealClock(duration);
    }
}

void PollMessageLoop::RunForOnManualClock(Milliseconds duration) {
    const auto target = clock_->Now() + duration;
    ProcessMessages();
    // Time jumps from one due timer to the next, so they fire in order and at their due times.
    while (!quitRequested_.load()) {
        const auto next = NextDueTime();
        if (!next || *next > target) {
            break;
        }
        const auto now = clock_->Now();
        if (*next > now) {
            clock_->Sleep(*next - now);
        }
        ProcessMessages();
    }
    if (quitRequested_.load()) {
        return;
    }
    const auto now = clock_->Now();
    if (target > now) {
        clock_->Sleep(target - now);
    }
    ProcessMessages();
}

void PollMessageLoop::RunForOnRealClock(Milliseconds duration) {
    const auto end = clock_->Now() + duration;
    while (!quitRequested_.load()) {
        const auto now = clock_->Now();
        if (now >= end) {
            break;
        }
        auto wait = end - now;
        if (const auto idle = IdleWaitTime()) {
            wait = std::min(wait, *idle);
        }
        Dispatch(wait);
    }
    if (!quitRequested_.load()) {
        ProcessMessages();
    }
}

bool PollMessageLoop::Synchronize(std::function<void()> call, ManualResetEvent& stop) {
    if (OnLoopThread()) {
        Invoke(call, "a synchronized call");
        return true;
    }
    auto sync = std::make_shared<SyncCall>();
    sync->call = std::move(call);
    // The subscription hears even a stop pulse that is over before this thread could look.
    auto subscription = stop.OnSet([sync] { sync->CancelIfQueued(); });
    if (!sync->Cancelled()) {
        Enqueue(QueueEntry{0, nullptr, sync});
    }
    const bool ran = sync->WaitForOutcome();
    subscription.Reset();
    if (!ran) {
        sync->DropCall();
    }
    return ran;
}

bool PollMessageLoop::Dispatch(std::optional<Milliseconds> timeout) {
    const auto ready = WaitForHandles(timeout);
    const bool ranEntries = RunQueuedEntries();
    RunReadyWatches(ready);
    FireDueTimers();
    // A watch or a timer that posted a task wants it run by the same ProcessMessages too.
    return ranEntries || QueuedEntries() > 0;
}

std::vector<PollMessageLoop::ReadyWatch> PollMessageLoop::WaitForHandles(std::optional<Milliseconds> timeout) {
    std::vector<std::shared_ptr<WatchState>> polled;
    std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
    for (const auto& watch : watches_) {
        if (!watch->running) {
            polled.push_back(watch);
            fds.push_back({watch->fd, POLLIN, 0});
        }
    }
    const int timeoutMs = PollTimeout(timeout);
    if (timeoutMs != 0) {
        blockingWaits_.fetch_add(1);
    }
    if (poll(fds.data(), fds.size(), timeoutMs) < 0) {
        if (errno == EINTR) {
            return {};
        }
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (fds[0].revents != 0) {
        DrainWakeUps();
    }
    std::vector<ReadyWatch> ready;
    for (std::size_t i = 0; i < polled.size(); ++i) {
        const auto events = fds[i + 1].revents;
        if ((events & POLLNVAL) != 0) {
            // Closed under its watch: polling it would spin, so the watch ends here.
            Report("a watched handle was closed before its watch was removed");
            RemoveWatch(*polled[i]);
        } else if (events != 0) {
            ready.push_back({polled[i], polled[i]->calls});
        }
    }
    return ready;
}

bool PollMessageLoop::RunQueuedEntries() {
    std::uint64_t last = 0;
    {
        std::lock_guard lock(queueMutex_);
        last = lastSequence_;
    }
    bool ran = false;
    for (;;) {
        QueueEntry entry;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty() || queue_.front().sequence > last) {
                break;
            }
            entry = std::move(queue_.front());
            queue_.pop_front();
        }
        if (entry.sync) {
            ran = RunSynchronized(*entry.sync) || ran;
        } else {
            Invoke(entry.task, "a posted task");
            ran = true;
        }
    }
    return ran;
}

bool PollMessageLoop::RunSynchronized(SyncCall& sync) {
    if (!sync.TakeUp()) {
        return false;
    }
    // Running: nobody else touches the call now. Its captures go before the caller is let go.
    auto call = std::exchange(sync.call, nullptr);
    Invoke(call, "a synchronized call");
    call = nullptr;
    sync.Finish();
    return true;
}

void PollMessageLoop::RunReadyWatches(const std::vector<ReadyWatch>& ready) {
    for (const auto& [watch, callsWhenPolled] : ready) {
        RunWatch(*watch, callsWhenPolled);
    }
}

void PollMessageLoop::RunWatch(WatchState& watch, std::uint64_t callsWhenPolled) {
    if (watch.loop != this || watch.running || watch.calls != callsWhenPolled) {
        return;
    }
    ++watch.calls;
    watch.running = true;
    const auto handler = watch.handler;
    Invoke(*handler, "a handle watch");
    watch.running = false;
}

void PollMessageLoop::FireDueTimers() {
    const auto now = clock_->Now();
    std::vector<std::shared_ptr<TimerState>> due;
    for (const auto& timer : timers_) {
        if (timer->DueAt(now)) {
            due.push_back(timer);
        }
    }
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return std::pair(a->due, a->startOrder) < std::pair(b->due, b->startOrder);
    });
    for (const auto& timer : due) {
        // An earlier handler may have stopped, restarted or destroyed it.
        if (timer->loop != this || !timer->DueAt(now)) {
            continue;
        }
        // Counted from now, not from the due time: a late loop does not fire a backlog.
        timer->due = clock_->Now() + timer->interval;
        timer->startOrder = ++timerStarts_;
        const auto handler = timer->handler;
        Invoke(*handler, "a timer");
    }
}

std::optional<Milliseconds> PollMessageLoop::NextDueTime() const {
    std::optional<Milliseconds> next;
    for (const auto& timer : timers_) {
        if (timer->Armed() && (!next || timer->due < *next)) {
            next = timer->due;
        }
    }
    return next;
}

std::optional<Milliseconds> PollMessageLoop::IdleWaitTime() const {
    const auto next = NextDueTime();
    if (!next) {
        return std::nullopt;
    }
    const auto now = clock_->Now();
    if (*next <= now) {
        return Milliseconds::zero();
    }
    if (clock_->IsManual()) {
        // Virtual time moves only when told; whoever moves it wakes the loop.
        return std::nullopt;
    }
    return *next - now;
}

void PollMessageLoop::Invoke(const std::function<void()>& handler, std::string_view what) noexcept {
    try {
        if (handler) {
            handler();
        }
    } catch (const std::exception& error) {
        ReportException(what, error.what());
    } catch (...) {
        ReportException(what, "not a standard exception");
    }
}

void PollMessageLoop::ReportException(std::string_view what, std::string_view message) noexcept {
    try {
        std::string line = "unhandled exception in ";
        line += what;
        line += ": ";
        line += message;
        Report(line);
    } catch (...) {
        Report("unhandled exception in a handler");
    }
}

void PollMessageLoop::Report(std::string_view line) noexcept {
    try {
        reportError_(line);
    } catch (...) {
        // Reporting must not end the loop either.
    }
}

std::unique_ptr<MessageLoop> CreateMessageLoop(std::shared_ptr<Clock> clock,
                                               std::function<void(std::string_view)> reportError) {
    return std::make_unique<PollMessageLoop>(std::move(clock), std::move(reportError));
}

}  // namespace duruz::platform
