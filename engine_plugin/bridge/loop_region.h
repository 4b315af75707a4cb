#pragma once

namespace tramelo_engine
{

// The transport loop as the audio thread reads it: published as one value,
// so the start, end and flag always belong together.
struct LoopRegion
{
    bool enabled = false;
    double startSeconds = 0.0;
    double endSeconds = 0.0;

    bool operator==(const LoopRegion&) const = default;
};

// "setLoopRegion": start is clamped to 0 or above (NaN: 0), end to start or
// above (NaN: start); a region of one microsecond or less switches the loop
// off and keeps the previous bounds.
LoopRegion nextLoopRegion(const LoopRegion& previous, bool enabled, double startSeconds, double endSeconds) noexcept;

} // namespace tramelo_engine
