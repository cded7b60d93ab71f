#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace duruz::platform {

// A manual-reset event shared between threads. Besides waiting, a thread may subscribe to be
// told of every Set: the notification runs on the setting thread inside Set, so even a pulse
// (Set, then Reset at once, as on a manual clock) is never missed by a subscriber.
class ManualResetEvent {
public:
    class Subscription {
    public:
        Subscription() = default;
        Subscription(ManualResetEvent* owner, std::uint64_t id) : owner_(owner), id_(id) {}
        Subscription(Subscription&& other) noexcept { *this = std::move(other); }
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { Reset(); }
        void Reset();

    private:
        ManualResetEvent* owner_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // None of these fail.
    void Set();
    void Reset();
    [[nodiscard]] bool IsSet() const;
    // Waits in real time; true when the event was set, false when the time ran out.
    bool WaitFor(std::chrono::milliseconds timeout);
    // The callback runs on the thread that calls Set; when the event is already set it also
    // runs once at once. It must not call back into this event. Once the subscription is reset
    // the callback neither runs nor will run again: resetting waits for a notification that
    // another thread is delivering at that moment.
    [[nodiscard]] Subscription OnSet(std::function<void()> callback);

private:
    struct Subscriber {
        std::function<void()> callback;
        // The threads inside this subscriber's callback just now (several may call Set at once).
        std::vector<std::thread::id> notifying;
    };

    void Unsubscribe(std::uint64_t id);
    void FinishNotifying(const std::vector<std::shared_ptr<Subscriber>>& notified);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable notificationDone_;
    bool set_ = false;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::shared_ptr<Subscriber>> subscribers_;
};

// Blocks without time-out until one of the events is set (WaitForMultipleObjects, wait-any) and
// answers its position in the list; when several were set during the wait, the first of them in
// list order. An event set and reset at once while it waits counts as set. Nothing polls: the wait
// is woken by the events' notifications. Throws std::invalid_argument for an empty list or a null
// event; nothing else fails.
std::size_t WaitForAny(std::initializer_list<ManualResetEvent*> events);

}  // namespace duruz::platform
