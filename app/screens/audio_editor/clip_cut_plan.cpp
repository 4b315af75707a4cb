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
    const auto heard = clip.isReversed ? 1.0 - fraction : fraction;
    const auto cut = static_cast<std::int64_t>(std::round(static_cast<double>(trimStart) + static_cast<double>(span) * heard));
    constexpr std::int64_t minimumPartMs = 50;
    if (cut - trimStart < minimumPartMs || trimEnd - cut < minimumPartMs)
        return std::nullopt;

    // The outer trims stay the clip's own to the microsecond (a beat at
    // 128 bpm ends at 468.75 ms), and the left part's source is heard at the
    // clip's own rate of timeline per source.
    const auto first = clip.trimStartRequested;
    const auto last = clip.trimEndRequested;
    const std::chrono::microseconds at = std::chrono::milliseconds(cut);
    const auto leftSourceMs = static_cast<double>((clip.isReversed ? last - at : at - first).count()) / 1000.0;
    const auto sourceMs = rawClipDurationSec(clip) * 1000.0;
    if (! (sourceMs > 0.0))
        return std::nullopt;
    const auto rightStart = start + leftSourceMs * length / sourceMs;
    if (clip.isReversed)
        return ClipCutPlan { at, last, first, at, cut, rightStart };
    return ClipCutPlan { first, at, at, last, cut, rightStart };
}

} // namespace tramelo
