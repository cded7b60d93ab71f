#include "platform/Event.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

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
    const auto self = std::this_thread::get_id();
    std::vector<std::shared_ptr<Subscriber>> toNotify;
    {
        std::lock_guard lock(mutex_);
        set_ = true;
        toNotify.reserve(subscribers_.size());
        for (auto& [id, subscriber] : subscribers_) {
            subscriber->notifying.push_back(self);
            toNotify.push_back(subscriber);
        }
        changed_.notify_all();
    }
    // Every subscriber hears of the Set even when an earlier one throws; the first error is passed on.
    std::exception_ptr failure;
    for (const auto& subscriber : toNotify) {
        try {
            subscriber->callback();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    FinishNotifying(toNotify);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void ManualResetEvent::FinishNotifying(const std::vector<std::shared_ptr<Subscriber>>& notified) {
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard lock(mutex_);
        for (const auto& subscriber : notified) {
            auto& threads = subscriber->notifying;
            threads.erase(std::find(threads.begin(), threads.end(), self));
        }
    }
    notificationDone_.notify_all();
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
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->callback = std::move(callback);
    bool alreadySet = false;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        subscribers_.emplace(id, subscriber);
        alreadySet = set_;
    }
    Subscription subscription(this, id);
    if (alreadySet) {
        subscriber->callback();
    }
    return subscription;
}

void ManualResetEvent::Unsubscribe(std::uint64_t id) {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    const auto found = subscribers_.find(id);
    if (found == subscribers_.end()) {
        return;
    }
    const auto subscriber = found->second;
    subscribers_.erase(found);
    // A Set on another thread may be inside the callback now: the caller may free what the
    // callback uses as soon as this returns. A callback resetting its own subscription is not
    // waited for (it would wait for itself).
    notificationDone_.wait(lock, [&] {
        return std::all_of(subscriber->notifying.begin(), subscriber->notifying.end(),
                           [&](std::thread::id thread) { return thread == self; });
    });
}

std::size_t WaitForAny(std::initializer_list<ManualResetEvent*> events) {
    if (events.size() == 0 || std::find(events.begin(), events.end(), nullptr) != events.end()) {
        throw std::invalid_argument("WaitForAny needs at least one event and no null one");
    }
    // Declared before the subscriptions, so they outlive every callback still running.
    std::mutex mutex;
    std::condition_variable anySet;
    std::vector<bool> fired(events.size(), false);
    std::vector<ManualResetEvent::Subscription> subscriptions;
    subscriptions.reserve(events.size());
    std::size_t position = 0;
    for (ManualResetEvent* event : events) {
        subscriptions.push_back(event->OnSet([&, position] {
            {
                std::lock_guard lock(mutex);
                fired[position] = true;
            }
            anySet.notify_one();
        }));
        ++position;
    }
    std::unique_lock lock(mutex);
    anySet.wait(lock, [&] { return std::find(fired.begin(), fired.end(), true) != fired.end(); });
    return static_cast<std::size_t>(std::find(fired.begin(), fired.end(), true) - fired.begin());
}

}  // namespace duruz::platform
