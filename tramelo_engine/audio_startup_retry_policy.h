#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tramelo
{

struct AudioStartupRetryDecision
{
    bool retry = false;
    // Zero when retry is false.
    std::chrono::milliseconds delay { 0 };

    friend bool operator==(const AudioStartupRetryDecision&, const AudioStartupRetryDecision&) = default;
};

// After the failed attempt `attempt` (1 for the first) with the playback
// start-up's diagnostic code: retry only codes that pass by waiting, at most
// three attempts in all, 250 ms after the first and 500 ms after later ones.
AudioStartupRetryDecision decideStartupRetry(int attempt, std::optional<std::string_view> diagnosticCode) noexcept;

} // namespace tramelo
