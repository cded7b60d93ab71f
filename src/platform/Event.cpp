#include "platform/Event.h"

#include <utility>
#include <vector>

namespace duruz::platform {

ManualResetEvent::Subscription& ManualResetEvent::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        Reset();
        owner_ = std::exchange(other.owner_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ManualResetEvent::Subscription::Reset() {
    if (owner_ != nullptr) {
        owner_->Unsubscribe(id_);
        owner_ = nullptr;
    }
}

void ManualResetEvent::Set() {
    std::vector<std::function<void()>> toNotify;
    {
        std::lock_guard lock(mutex_);
        set_ = true;
        for (auto& [id, callback] : subscribers_) {
            toNotify.push_back(callback);
        }
        changed_.notify_all();
    }
    for (auto& callback : toNotify) {
        callback();
    }
}

void ManualResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return set_; });
}

ManualResetEvent::Subscription ManualResetEvent::OnSet(std::function<void()> callback) {
    bool alreadySet = false;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        subscribers_.emplace(id, callback);
        alreadySet = set_;
    }
    if (alreadySet) {
        callback();
    }
    return Subscription(this, id);
}

void ManualResetEvent::Unsubscribe(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    subscribers_.erase(id);
}

}  // namespace duruz::platform
