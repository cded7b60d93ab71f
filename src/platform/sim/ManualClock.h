#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "platform/Clock.h"

namespace duruz::platform {

// Virtual time for tests and the simulated world: it stands still until told to move, and a
// Sleep moves it instead of blocking. Its local date-time is kLocalOrigin plus the time it shows.
// Safe to use from several threads.
class ManualClock final : public Clock {
public:
    static constexpr LocalDateTime kLocalOrigin{2000, 1, 1, 0, 0, 0, 0};

    explicit ManualClock(Milliseconds start = Milliseconds::zero()) : now_(start) {}

    [[nodiscard]] Milliseconds Now() const override;
    // Advances by the duration at once (nothing for a duration of zero or less).
    void Sleep(Milliseconds duration) override;
    [[nodiscard]] LocalDateTime LocalNow() const override;
    [[nodiscard]] bool IsManual() const override { return true; }

    // Throws std::invalid_argument for a negative duration: time never runs backwards.
    void Advance(Milliseconds duration);
    // Moves to the given time; a time already passed leaves the clock where it is.
    void AdvanceTo(Milliseconds time);

    // Always gives an id: every move of time is announced.
    [[nodiscard]] std::optional<ListenerId> AddAdvanceListener(std::function<void()> listener) override;
    void RemoveAdvanceListener(ListenerId id) override;

private:
    void NotifyAdvanced();

    mutable std::mutex timeMutex_;
    Milliseconds now_;
    // Held while listeners run, so that removing one waits for a notification in progress.
    std::mutex listenersMutex_;
    ListenerId nextListenerId_ = 1;
    std::map<ListenerId, std::function<void()>> listeners_;
};

}  // namespace duruz::platform
