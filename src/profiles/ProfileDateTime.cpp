#include "profiles/ProfileDateTime.h"

#include <chrono>

namespace duruz {
namespace {

constexpr double kMillisecondsPerDay = 86'400'000.0;

// Day zero of the stored date-time.
constexpr std::chrono::sys_days kDateTimeEpoch = std::chrono::year{1899} / std::chrono::December / std::chrono::day{30};

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    const std::chrono::sys_days date = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                                       std::chrono::day{static_cast<unsigned>(day)};
    const double days = static_cast<double>((date - kDateTimeEpoch).count());
    const double milliseconds = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
    return days + milliseconds / kMillisecondsPerDay;
}

TDateTime EncodeDateTime(const platform::LocalDateTime& local) {
    return EncodeDateTime(local.Year, local.Month, local.Day, local.Hour, local.Minute, local.Second,
                          local.Millisecond);
}

TDateTimeSource LocalDateTimeSource(const platform::Clock& clock) {
    return [&clock] { return EncodeDateTime(clock.LocalNow()); };
}

}  // namespace duruz
