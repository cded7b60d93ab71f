#include "platform/sim/ManualClock.h"

#include <stdexcept>
#include <utility>

namespace duruz::platform {

Milliseconds ManualClock::Now() const {
    std::lock_guard lock(timeMutex_);
    return now_;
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

ManualClock::ListenerId ManualClock::AddAdvanceListener(std::function<void()> listener) {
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
