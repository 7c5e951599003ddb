#include "toolkit/timing.h"

#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace tess {
namespace {

using namespace std::chrono;

constexpr sys_days DateTimeEpoch = sys_days{1899y / December / 30};
constexpr double SecondsPerDay = 86400.0;
// 100-01-01 and the day after 9999-12-31, as day counts.
constexpr double FirstDay = -657434.0;
constexpr double EndDay = 2958466.0;

Text twoDigits(long long value)
{
    const Text digits = "0" + text::fromInteger(value);
    return text::right(digits, 2);
}

} // namespace

void WaitMicroseconds(std::int32_t microseconds)
{
    clock::waitDispatching(std::chrono::microseconds(microseconds));
}

Text FormatDateTime(DateTime dateTime)
{
    // The fraction is the time of day also before the epoch: -1.25 is 1899-12-29 06:00.
    if (!std::isfinite(dateTime) || dateTime <= FirstDay - 1.0 || dateTime >= EndDay) {
        return {};
    }
    const double dayPart = std::trunc(dateTime);
    auto dayCount = static_cast<long long>(dayPart);
    auto secondOfDay = std::llround(std::fabs(dateTime - dayPart) * SecondsPerDay);
    if (secondOfDay >= static_cast<long long>(SecondsPerDay)) {
        secondOfDay -= static_cast<long long>(SecondsPerDay);
        ++dayCount;
    }
    const year_month_day date{DateTimeEpoch + days{dayCount}};
    Text out = text::fromInteger(static_cast<int>(date.year()));
    out += "-" + text::fromInteger(static_cast<unsigned>(date.month()));
    out += "-" + text::fromInteger(static_cast<unsigned>(date.day()));
    out += " " + text::fromInteger(secondOfDay / 3600);
    out += ":" + twoDigits(secondOfDay / 60 % 60);
    out += ":" + twoDigits(secondOfDay % 60);
    return out;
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
