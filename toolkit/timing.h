// Waiting that keeps the window alive, the text of a date-time and the millisecond
// timestamp that query strings carry.
#pragma once

#include "platform/text.h"

#include <cstdint>

namespace tess {

// Days since 1899-12-30 local time; the fraction is the time of day.
using DateTime = double;

// Waits the given number of microseconds (through the program's clock), dispatching the
// calling thread's events meanwhile when it runs an event loop; elsewhere a plain sleep.
// 0 or less dispatches what is pending and returns.
void WaitMicroseconds(std::int32_t microseconds);

// year-month-day hour:minute:second, minute and second in two digits, the rest without
// leading zeros: "2013-6-21 9:05:07". Rounded to the nearest second. A value outside the
// years 100 to 9999 (or not a number) gives the empty text.
Text FormatDateTime(DateTime dateTime);

// year-month-day with the month and the day in two digits: "2013-06-21". Rounded to the
// nearest second as FormatDateTime is; outside the years 100 to 9999 the empty text.
Text FormatDateYmd(DateTime dateTime);

// Whole seconds from the base moment to `dateTime`, truncated toward zero; the base is
// 1970-01-01 08:00:00 with `utcPlus8`, else 1970-01-01 00:00:00, both read in the
// date-time's own clock. Without `inSeconds` the whole seconds are given x 1000.
std::int64_t UnixTimestamp(DateTime dateTime, bool inSeconds = true, bool utcPlus8 = true);

// The current local date-time.
DateTime CurrentDateTime();

// Milliseconds since 1970-01-01 00:00:00 UTC as decimal digits.
Text JsTimestampMillis();

} // namespace tess
