#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/Clock.h"

namespace duruz::platform {
namespace {

constexpr long kNanosecondsPerMillisecond = 1'000'000;

class SystemClock final : public Clock {
public:
    [[nodiscard]] Milliseconds Now() const override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return Milliseconds(static_cast<Milliseconds::rep>(now.tv_sec) * 1000 +
                            now.tv_nsec / kNanosecondsPerMillisecond);
    }

    void Sleep(Milliseconds duration) override {
        if (duration <= Milliseconds::zero()) {
            // Like Sleep(0): give the rest of the time slice away.
            std::this_thread::yield();
            return;
        }
        // An absolute deadline, so interrupted sleeps resume without drifting.
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        const auto count = duration.count();
        deadline.tv_sec += static_cast<time_t>(count / 1000);
        deadline.tv_nsec += static_cast<long>(count % 1000) * kNanosecondsPerMillisecond;
        if (deadline.tv_nsec >= 1000 * kNanosecondsPerMillisecond) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000 * kNanosecondsPerMillisecond;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }

    [[nodiscard]] LocalDateTime LocalNow() const override {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const auto sinceEpoch = std::chrono::duration_cast<Milliseconds>(now.time_since_epoch()).count();
        std::tm local{};
        if (localtime_r(&seconds, &local) == nullptr) {
            return {};
        }
        return {local.tm_year + 1900,
                local.tm_mon + 1,
                local.tm_mday,
                local.tm_hour,
                local.tm_min,
                std::min(local.tm_sec, 59),  // a leap second counts as the last one of its minute
                static_cast<int>(((sinceEpoch % 1000) + 1000) % 1000)};
    }
};

}  // namespace

std::unique_ptr<Clock> CreateSystemClock() {
    return std::make_unique<SystemClock>();
}

}  // namespace duruz::platform
