#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace duruz::test {

// Waits in real time until the condition holds; false after a generous limit, so a broken
// hand-off fails the test instead of hanging it.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace duruz::test
