/*
 * Converts between UTC milliseconds since 1970 and calendar fields or ISO 8601 text. Formatting
 * splits the count into floored whole seconds and a remainder of 0 to 999, which keeps times
 * before 1970 right. Parsing matches one pattern, checks the ranges, then uses day arithmetic for
 * text with a zone and mktime for text without one.
 */
#include "app/core/iso8601.h"

#include "app/core/regex_pattern.h"

#include <cstdio>

namespace tramelo
{

namespace
{
// Rounds down, not towards zero: -1 ms gives second -1, which millisecondsOf completes with 999.
std::time_t wholeSecondsOf(std::int64_t utcMs) { return static_cast<std::time_t>(utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000); }
} // namespace

std::tm utcParts(std::int64_t utcMs)
{
    const auto seconds = wholeSecondsOf(utcMs);
    std::tm parts {};
    ::gmtime_r(&seconds, &parts);
    return parts;
}

std::tm localParts(std::int64_t utcMs)
{
    const auto seconds = wholeSecondsOf(utcMs);
    // localtime_r reads the zone only once; tzset reads it again when TZ or the
    // system's zone file changed.
    ::tzset();
    std::tm parts {};
    ::localtime_r(&seconds, &parts);
    return parts;
}

// The % of a negative number is negative or zero, so 1000 is added first: -1 becomes 999.
int millisecondsOf(std::int64_t utcMs) { return static_cast<int>(((utcMs % 1000) + 1000) % 1000); }

namespace
{
// Days since 1970-01-01 in the Gregorian calendar, negative before it. Years are counted from
// March, so a leap day falls at the end. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306
// and doe 135080; 584388 + 135080 - 719468 is 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const auto era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const auto doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const auto doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
// Expects a month of 1 to 12; parseIso8601 tests that before it calls this.
std::int64_t daysInMonth(std::int64_t year, std::int64_t month)
{
    if (month == 2)
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}
} // namespace

std::string formatIso8601Utc(std::int64_t utcMs)
{
    const auto parts = utcParts(utcMs);
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millisecondsOf(utcMs));
    return text;
}

std::optional<std::int64_t> parseIso8601(const std::string& text)
{
    // PCRE2, not std::regex: its recursive matcher can overflow the stack.
    static const RegexPattern pattern(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[Tt ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d{1,9}))?)?)?\s?([Zz]|[+-]\d\d(?::?\d\d)?)?)?$)");
    if (text.size() > 64)
        return std::nullopt;
    const auto match = pattern.find(text);
    if (! match.has_value())
        return std::nullopt;
    // A group that did not take part reads as 0, so a date alone means midnight.
    const auto number = [&match](std::size_t group) { return match->hasGroup(group) ? std::stoll(match->group(group)) : 0LL; };
    const auto year = number(1), month = number(2), day = number(3), hour = number(4), minute = number(5), second = number(6);
    // A day the month lacks, an hour past the day's end or a zone's minute
    // past 59 names no moment: read, it would be one a day or an hour away.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 24 || minute > 59 || second > 59)
        return std::nullopt;
    const bool fractionGiven = match->hasGroup(7);
    // Hour 24 is accepted only as the exact end of a day: 2024-01-31T24:00 gives 2024-02-01T00:00.
    if (hour == 24 && (minute != 0 || second != 0 || (fractionGiven && match->group(7).find_first_not_of('0') != std::string::npos)))
        return std::nullopt;
    std::int64_t fractionMs = 0;
    // Padded, then cut to three digits: "5" gives 500 and "123456" gives 123, with no rounding.
    if (fractionGiven)
        fractionMs = std::stoll((match->group(7) + "00").substr(0, 3));
    const auto days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Reads the fields as if they were UTC; an offset is taken off below.
    auto ms = ((days * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + fractionMs;
    if (! match->hasGroup(8))
    {
        // No zone: the text names local time.
        std::tm local {};
        local.tm_year = static_cast<int>(year) - 1900;
        local.tm_mon = static_cast<int>(month) - 1;
        local.tm_mday = static_cast<int>(day);
        local.tm_hour = static_cast<int>(hour);
        local.tm_min = static_cast<int>(minute);
        local.tm_sec = static_cast<int>(second);
        // Lets mktime decide whether daylight saving time applies on that date.
        local.tm_isdst = -1;
        return static_cast<std::int64_t>(std::mktime(&local)) * 1000 + fractionMs;
    }
    const auto zone = match->group(8);
    if (zone != "Z" && zone != "z")
    {
        const auto sign = zone[0] == '-' ? -1 : 1;
        const auto hours = std::stoll(zone.substr(1, 2));
        // The zone is +hh, +hhmm or +hh:mm, so any minutes are its last two characters.
        const auto minutes = zone.size() > 3 ? std::stoll(zone.substr(zone.size() - 2)) : 0LL;
        if (minutes > 59)
            return std::nullopt;
        // Zones ahead of UTC are subtracted: 12:00+02:00 loses 7,200,000 ms and becomes 10:00 UTC.
        ms -= sign * (hours * 60 + minutes) * 60'000;
    }
    return ms;
}

} // namespace tramelo
