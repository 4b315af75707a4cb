#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tramelo
{

// A clip's source length from the engine's answer in seconds: what is not a
// finite positive number is 0, the rest at most ten years, rounded to the
// millisecond.
std::chrono::milliseconds clipSourceDurationFromEngineSeconds(double seconds) noexcept;

// A saved source length in whole milliseconds, under the same ten-year bound;
// none when it is not positive.
std::optional<std::chrono::milliseconds> clipSourceDurationFromSavedMilliseconds(std::int64_t milliseconds) noexcept;

} // namespace tramelo
