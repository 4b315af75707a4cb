#include "app/screens/audio_editor/clip_cut_plan.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

std::optional<ClipCutPlan> planClipCut(const AudioTrack& clip, const ClipTempoContext& context, double timeMs)
{
    const auto start = clipTimelineStartMs(clip);
    const auto length = clipTimelineDurationMs(clip, context);
    if (! std::isfinite(timeMs) || ! (length > 1.0) || ! (start + 1.0 < timeMs && timeMs < start + length - 1.0))
        return std::nullopt;

    const auto trimStart = clip.trimStartRequested.count() / 1000;
    const auto trimEnd = clip.trimEndRequested.count() / 1000;
    const auto span = trimEnd - trimStart;
    if (span <= 1)
        return std::nullopt;

    const auto fraction = std::clamp((timeMs - start) / length, 0.0, 1.0);
    const bool reversed = clip.playsReversed();
    const auto heard = reversed ? 1.0 - fraction : fraction;
    const auto cut = static_cast<std::int64_t>(std::round(static_cast<double>(trimStart) + static_cast<double>(span) * heard));
    constexpr std::int64_t minimumPartMs = 50;
    if (cut - trimStart < minimumPartMs || trimEnd - cut < minimumPartMs)
        return std::nullopt;

    // The outer trims stay the clip's own to the microsecond (a beat at
    // 128 bpm ends at 468.75 ms). An audio clip plays, and is saved, from the
    // whole millisecond its trim start lies in: the part keeping that start
    // keeps that millisecond, else it would stop playing a millisecond short
    // of the cut.
    const auto first = clip.isMidi() ? clip.trimStartRequested : std::chrono::milliseconds(trimStart);
    const auto last = clip.trimEndRequested;
    const std::chrono::microseconds at = std::chrono::milliseconds(cut);
    auto plan = reversed ? ClipCutPlan { at, last, first, at, cut, 0.0 } : ClipCutPlan { first, at, at, last, cut, 0.0 };
    // The right part starts where the left part stops playing: its length as
    // the engine plays it, whole milliseconds of source for audio.
    auto left = clip;
    left.trimStartRequested = plan.leftTrimStart;
    left.trimEndRequested = plan.leftTrimEnd;
    const auto leftLength = clipTimelineDurationMs(left, context);
    if (! (leftLength > 0.0))
        return std::nullopt;
    plan.rightStartMs = start + leftLength;
    return plan;
}

} // namespace tramelo
