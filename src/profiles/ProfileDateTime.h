#pragma once

#include <functional>

#include "platform/Clock.h"
#include "profiles/ProfileRecords.h"

namespace duruz {

// Where a profile's creation stamp comes from: the local date-time as days since 30 December
// 1899, the fraction being the time of day. Injected so that tests are deterministic.
using TDateTimeSource = std::function<TDateTime()>;

// The date-time of a calendar day and time of day (proleptic Gregorian calendar).
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0);

TDateTime EncodeDateTime(const platform::LocalDateTime& local);

// The clock's local date-time; the clock must outlive the source.
TDateTimeSource LocalDateTimeSource(const platform::Clock& clock);

}  // namespace duruz
