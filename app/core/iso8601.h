#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace tramelo
{

// The calendar fields of a UTC time in milliseconds since the epoch, and its
// millisecond within the second (times before 1970 included).
std::tm utcParts(std::int64_t utcMs);
// The same in the user's time zone as it is now: a zone changed while the program
// runs (a flight, a move) is followed, not the one read at the first call.
std::tm localParts(std::int64_t utcMs);
int millisecondsOf(std::int64_t utcMs);

// ISO-8601 in UTC with milliseconds and "Z".
std::string formatIso8601Utc(std::int64_t utcMs);
// Parses an ISO-8601 date or date-time (a time without zone is local); nullopt when unparsable.
std::optional<std::int64_t> parseIso8601(const std::string& text);

} // namespace tramelo
