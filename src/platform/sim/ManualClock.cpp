#include "platform/sim/ManualClock.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace duruz::platform {

Milliseconds ManualClock::Now() const {
    std::lock_guard lock(timeMutex_);
    return now_;
}

LocalDateTime ManualClock::LocalNow() const {
    using namespace std::chrono;
    const sys_days origin = year{kLocalOrigin.Year} / kLocalOrigin.Month / kLocalOrigin.Day;
    const sys_time<Milliseconds> now = origin + Now();
    const sys_days day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count()),
            static_cast<int>(time.subseconds().count())};
}

void ManualClock::Sleep(Milliseconds duration) {
    if (duration > Milliseconds::zero()) {
        Advance(duration);
    }
}

void ManualClock::Advance(Milliseconds duration) {
    if (duration < Milliseconds::zero()) {
        throw std::invalid_argument("ManualClock::Advance: negative duration");
    }
    {
        std::lock_guard lock(timeMutex_);
        now_ += duration;
    }
    NotifyAdvanced();
}

void ManualClock::AdvanceTo(Milliseconds time) {
    {
        std::lock_guard lock(timeMutex_);
        if (time <= now_) {
            return;
        }
        now_ = time;
    }
    NotifyAdvanced();
}

std::optional<ManualClock::ListenerId> ManualClock::AddAdvanceListener(std::function<void()> listener) {
    std::lock_guard lock(listenersMutex_);
    const auto id = nextListenerId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void ManualClock::RemoveAdvanceListener(ListenerId id) {
    std::lock_guard lock(listenersMutex_);
    listeners_.erase(id);
}

void ManualClock::NotifyAdvanced() {
    std::lock_guard lock(listenersMutex_);
    for (auto& [id, listener] : listeners_) {
        listener();
    }
}

}  // namespace duruz::platform
