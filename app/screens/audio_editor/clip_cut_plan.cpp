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

    const auto leftSpan = clip.isReversed ? trimEnd - cut : cut - trimStart;
    const auto rightStart = start + static_cast<double>(leftSpan) * length / static_cast<double>(span);
    if (clip.isReversed)
        return ClipCutPlan { cut, trimEnd, trimStart, cut, cut, rightStart };
    return ClipCutPlan { trimStart, cut, cut, trimEnd, cut, rightStart };
}

} // namespace tramelo
