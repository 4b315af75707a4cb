#pragma once

#include "app/screens/audio_editor/clip_timing.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace tramelo
{

// Where cutting a clip at a timeline time splits its source. Each part keeps
// what was heard on its side of the cut: for a reversed clip, which plays its
// source backwards, the left part keeps the later source range.
// The cut lies on a whole millisecond of source; the outer trims are the
// clip's own, to the microsecond (an audio trim start to the whole
// millisecond the clip plays from), so neither part loses or shifts material.
struct ClipCutPlan
{
    std::chrono::microseconds leftTrimStart {};
    std::chrono::microseconds leftTrimEnd {};
    std::chrono::microseconds rightTrimStart {};
    std::chrono::microseconds rightTrimEnd {};
    std::int64_t cutSourceMs = 0;   // the source position at the cut
    // Where the right part starts: where the left part stops playing (an
    // audio clip plays whole milliseconds of source), so that the two meet
    // without a gap or an overlap.
    double rightStartMs = 0.0;
    bool operator==(const ClipCutPlan&) const = default;
};

// None when the cut lies within 1 ms of a clip edge on the timeline or would
// leave either part less than 50 ms of source.
std::optional<ClipCutPlan> planClipCut(const AudioTrack& clip, const ClipTempoContext& context, double timeMs);

} // namespace tramelo
