#include "profiles/ProfileDateTime.h"

#include <chrono>
#include <ctime>

namespace duruz {
namespace {

constexpr double kMillisecondsPerDay = 86'400'000.0;

// Day zero of the stored date-time.
constexpr std::chrono::sys_days kDateTimeEpoch =
    std::chrono::year{1899} / std::chrono::December / std::chrono::day{30};

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    const std::chrono::sys_days date = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                                       std::chrono::day{static_cast<unsigned>(day)};
    const double days = static_cast<double>((date - kDateTimeEpoch).count());
    const double milliseconds = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
    return days + milliseconds / kMillisecondsPerDay;
}

TDateTime CurrentLocalDateTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millisecond = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    // Only the main thread asks for the time, so the shared result of localtime is safe here.
    const std::tm* local = std::localtime(&seconds);
    if (local == nullptr) {
        return 0.0;
    }
    return EncodeDateTime(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min,
                          local->tm_sec, millisecond < 0 ? 0 : millisecond);
}

}  // namespace duruz
