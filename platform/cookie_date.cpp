/*
 * Parses a cookie date into seconds since 1970-01-01 UTC, or nullopt. The text is split at
 * delimiter bytes into tokens. DateParts gives each token to the first of time, day, month and
 * year that is still empty and that the token reads as. Two-digit years are then widened, ranges
 * and month lengths are checked, and the date is converted with integer arithmetic only.
 */
#include "platform/cookie_date.h"

#include <array>
#include <cstddef>

namespace tess::cookies {
namespace {

bool isDelimiter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Tab and the ASCII punctuation ranges split tokens, but ':' (0x3A) does not, so "h:m:s" stays
    // one token. Letters, digits and bytes from 0x7F up stay inside tokens.
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) ||
           (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number of `least` to `most` digits at `at` that no further digit follows (whatever
// else may); `at` moves past them.
std::optional<int> readNumber(std::string_view token, std::size_t &at, std::size_t least,
                              std::size_t most)
{
    std::size_t end = at;
    int value = 0;
    while (end < token.size() && isDigit(token[end])) {
        // A digit beyond `most` fails the read instead of truncating it: with most 2, "123" is
        // rejected.
        if (end - at == most) {
            return std::nullopt;
        }
        value = value * 10 + (token[end] - '0');
        ++end;
    }
    // Non-digits after the number are allowed: "07abc" with least 1 gives 7 and leaves `at` at 2.
    if (end - at < least) {
        return std::nullopt;
    }
    at = end;
    return value;
}

std::optional<int> readNumberToken(std::string_view token, std::size_t least, std::size_t most)
{
    // Only the leading digits count, so "12th" reads as day 12.
    std::size_t at = 0;
    return readNumber(token, at, least, most);
}

struct TimeOfDay
{
    int hour;
    int minute;
    int second;
};

// "h:m:s", each of one or two digits.
std::optional<TimeOfDay> readTime(std::string_view token)
{
    std::array<int, 3> fields{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            // Each field after the first needs a preceding ':'. "1:2:3" gives 1, 2 and 3, while
            // "12:30" fails at the third field; text after the seconds is ignored.
            if (at >= token.size() || token[at] != ':') {
                return std::nullopt;
            }
            ++at;
        }
        const auto field = readNumber(token, at, 1, 2);
        if (!field) {
            return std::nullopt;
        }
        fields[i] = *field;
    }
    return TimeOfDay{fields[0], fields[1], fields[2]};
}

// 1 to 12 for a token that begins with a month's three letters, in any case.
std::optional<int> readMonth(std::string_view token)
{
    static constexpr std::array<std::string_view, 12> Months = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3) {
        return std::nullopt;
    }
    std::array<char, 3> lowered{};
    // Only the first three characters are lowered, and only ASCII letters, so "JANUARY" and "Janx"
    // both give 1.
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        const char c = token[i];
        lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view prefix(lowered.data(), lowered.size());
    for (std::size_t i = 0; i < Months.size(); ++i) {
        if (Months[i] == prefix) {
            return static_cast<int>(i) + 1;
        }
    }
    return std::nullopt;
}

bool isLeapYear(int year)
{
    // 1900 is not a leap year, since it is divisible by 100 but not 400; 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> Days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : Days[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, counted without the
// C library, whose conversions follow the local time zone.
std::int64_t daysFromCivil(std::int64_t year, int month, int day)
{
    // Counting years from March puts the leap day at the end of the year. For 1970-01-01: year
    // 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4*146097 + 135080 - 719468 =
    // 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The four parts of a date, each taken from the first token that reads as it.
struct DateParts
{
    std::optional<TimeOfDay> time;
    std::optional<int> day;
    std::optional<int> month;
    std::optional<int> year;

    void take(std::string_view token)
    {
        // Time is tried first, then day, so a bare "12" fills day before year. A later token of 2
        // to 4 digits then becomes the year.
        if (!time && (time = readTime(token))) {
            return;
        }
        if (!day && (day = readNumberToken(token, 1, 2))) {
            return;
        }
        if (!month && (month = readMonth(token))) {
            return;
        }
        if (!year) {
            year = readNumberToken(token, 2, 4);
        }
    }
};

} // namespace

std::optional<std::int64_t> parseCookieDate(std::string_view text)
{
    DateParts parts;
    for (std::size_t at = 0; at < text.size();) {
        if (isDelimiter(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !isDelimiter(text[end])) {
            ++end;
        }
        parts.take(text.substr(at, end - at));
        at = end;
    }
    if (!parts.time || !parts.day || !parts.month || !parts.year) {
        return std::nullopt;
    }
    int year = *parts.year;
    // Two-digit values 70 to 99 become 1970 to 1999, and 0 to 69 become 2000 to 2069. Three- and
    // four-digit years are kept as they are.
    if (year >= 70 && year <= 99) {
        year += 1900;
    } else if (year <= 69) {
        year += 2000;
    }
    const TimeOfDay time = *parts.time;
    // Years before 1601 are refused, and a day is checked against its own month, so February 29
    // passes only in leap years and a second of 60 is refused.
    if (year < 1601 || *parts.day < 1 || *parts.day > daysInMonth(year, *parts.month) ||
        time.hour > 23 || time.minute > 59 || time.second > 59) {
        return std::nullopt;
    }
    // The day count is 64-bit, so the multiplication cannot overflow. Day 1 at 01:00:00 gives
    // 86400 + 3600 = 90000.
    return daysFromCivil(year, *parts.month, *parts.day) * 86400 + time.hour * 3600 +
           time.minute * 60 + time.second;
}

} // namespace tess::cookies
