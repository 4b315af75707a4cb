#pragma once

#include <cmath>

namespace tramelo_engine
{

// The transport's loop as one immutable value: the audio thread reads start,
// end and flag from the same snapshot, never a new start with an old end.
struct LoopRegion
{
    // A loop shorter than this is no loop.
    static constexpr double minimumSeconds = 0.000001;

    bool enabled = false;
    double startSeconds = 0.0;
    double endSeconds = 0.0;

    bool operator==(const LoopRegion&) const = default;

    bool isActive() const noexcept { return enabled && endSeconds > startSeconds + minimumSeconds; }

    // A position at or past the end folds back into the loop; others stay.
    double wrap(double seconds) const noexcept
    {
        if (! isActive() || seconds < endSeconds)
            return seconds;
        const double length = endSeconds - startSeconds;
        if (length <= 1.0e-9)
            return startSeconds;
        double r = std::fmod(seconds - startSeconds, length);
        if (r < 0.0)
            r += length;
        return startSeconds + r;
    }
};

} // namespace tramelo_engine
