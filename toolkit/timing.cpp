#include "toolkit/timing.h"

#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <utility>

namespace tess {
namespace {

using namespace std::chrono;

constexpr sys_days DateTimeEpoch = sys_days{1899y / December / 30};
constexpr double SecondsPerDay = 86400.0;
// 100-01-01 and the day after 9999-12-31, as day counts.
constexpr double FirstDay = -657434.0;
constexpr double EndDay = 2958466.0;
// 1970-01-01 as a day count.
constexpr double UnixEpochDay = 25569.0;

Text twoDigits(long long value)
{
    const Text digits = "0" + text::fromInteger(value);
    return text::right(digits, 2);
}

// The calendar day and the second of the day, rounded to the nearest second; nothing
// outside the years 100 to 9999 or for a value that is not a number.
std::optional<std::pair<year_month_day, long long>> splitDateTime(DateTime dateTime)
{
    // The fraction is the time of day also before the epoch: -1.25 is 1899-12-29 06:00.
    if (!std::isfinite(dateTime) || dateTime <= FirstDay - 1.0 || dateTime >= EndDay) {
        return std::nullopt;
    }
    const double dayPart = std::trunc(dateTime);
    auto dayCount = static_cast<long long>(dayPart);
    auto secondOfDay = std::llround(std::fabs(dateTime - dayPart) * SecondsPerDay);
    if (secondOfDay >= static_cast<long long>(SecondsPerDay)) {
        secondOfDay -= static_cast<long long>(SecondsPerDay);
        ++dayCount;
    }
    return std::pair{year_month_day{DateTimeEpoch + days{dayCount}}, secondOfDay};
}

} // namespace

void WaitMicroseconds(std::int32_t microseconds)
{
    clock::waitDispatching(std::chrono::microseconds(microseconds));
}

Text FormatDateTime(DateTime dateTime)
{
    const auto parts = splitDateTime(dateTime);
    if (!parts) {
        return {};
    }
    const auto [date, secondOfDay] = *parts;
    Text out = text::fromInteger(static_cast<int>(date.year()));
    out += "-" + text::fromInteger(static_cast<unsigned>(date.month()));
    out += "-" + text::fromInteger(static_cast<unsigned>(date.day()));
    out += " " + text::fromInteger(secondOfDay / 3600);
    out += ":" + twoDigits(secondOfDay / 60 % 60);
    out += ":" + twoDigits(secondOfDay % 60);
    return out;
}

Text FormatDateYmd(DateTime dateTime)
{
    const auto parts = splitDateTime(dateTime);
    if (!parts) {
        return {};
    }
    const year_month_day date = parts->first;
    Text out = text::fromInteger(static_cast<int>(date.year()));
    out += "-" + twoDigits(static_cast<unsigned>(date.month()));
    out += "-" + twoDigits(static_cast<unsigned>(date.day()));
    return out;
}

std::int64_t UnixTimestamp(DateTime dateTime, bool inSeconds, bool utcPlus8)
{
    if (!std::isfinite(dateTime)) {
        return 0;
    }
    // Before the 1899-12-30 epoch the fraction still counts forward from its day's start.
    const double dayPart = std::trunc(dateTime);
    const double linearDays = dayPart + std::fabs(dateTime - dayPart);
    const double baseDays = UnixEpochDay + (utcPlus8 ? 8.0 / 24.0 : 0.0);
    // Whole milliseconds first, so a time stored as 08:59:59.9999999 still reads 09:00:00.
    const double millis = std::round((linearDays - baseDays) * SecondsPerDay * 1000.0);
    const double limit = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 1000);
    const auto wholeMillis = static_cast<std::int64_t>(std::clamp(millis, -limit, limit));
    const std::int64_t seconds = wholeMillis / 1000; // truncates toward zero
    return inSeconds ? seconds : seconds * 1000;
}

DateTime CurrentDateTime()
{
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const sys_days date{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
    const double dayCount = static_cast<double>((date - DateTimeEpoch).count());
    const auto fraction = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const double secondOfDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                               static_cast<double>(fraction) / 1000.0;
    return dayCount + secondOfDay / SecondsPerDay;
}

Text JsTimestampMillis()
{
    const auto now = system_clock::now().time_since_epoch();
    return text::fromInteger(duration_cast<milliseconds>(now).count());
}

} // namespace tess
