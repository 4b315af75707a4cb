#pragma once

#include <cstdint>

namespace tramelo
{

// The loop region as the timeline shows it, copied from the view.
struct TimelineLoopStrip
{
    bool enabled = false;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    bool interacting = false;

    void takeFrom(bool loopEnabled, std::int64_t loopStartMs, std::int64_t loopEndMs) noexcept
    {
        enabled = loopEnabled;
        startMs = loopStartMs;
        endMs = loopEndMs;
    }
};

} // namespace tramelo
