#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "hooks/ZoHookAbi.h"

namespace duruz::test {

// A hook library's host whose posted calls wait until the test runs them on its own thread, so a
// test decides when the "loop" takes each event up.
class PostedCalls {
public:
    [[nodiscard]] ZoHookHost Host() { return ZoHookHost{this, &PostedCalls::Post}; }

    // Runs the oldest posted call on this thread, waiting for one; false when none came in time.
    bool RunNext(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        Call call{};
        {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_for(lock, limit, [this] { return !calls_.empty(); })) {
                return false;
            }
            call = calls_.front();
            calls_.pop_front();
        }
        call.Run(call.Argument);
        return true;
    }

    // Waits until a call is queued, without running it.
    bool WaitForCall(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, limit, [this] { return !calls_.empty(); });
    }

private:
    struct Call {
        void (*Run)(void*) = nullptr;
        void* Argument = nullptr;
    };

    static void Post(void* self, void (*run)(void*), void* argument) {
        auto& calls = *static_cast<PostedCalls*>(self);
        {
            const std::lock_guard lock(calls.mutex_);
            calls.calls_.push_back({run, argument});
        }
        calls.posted_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Call> calls_;
};

}  // namespace duruz::test
