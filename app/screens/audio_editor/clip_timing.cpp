/*
 * Works out how long a clip lasts on the timeline and derives its end, hit test, trim conversion
 * and playback ratio from that one length, so these agree with each other. The trims give a raw
 * length; when the clip follows the project tempo, it is scaled by source tempo over project tempo
 * and held within the ratios the engine can play. Nothing is stored here: results depend on the
 * clip and context passed in.
 */
#include "app/screens/audio_editor/clip_timing.h"

#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
using namespace clip_timing;

double clampTempo(double bpm) noexcept
{
    return finiteClamp(bpm, minTempoBpm, maxTempoBpm, 120.0);
}

double rawClipDurationSec(const AudioTrack& clip) noexcept
{
    if (clip.isMidi())
        return std::max(0.0, static_cast<double>((clip.trimEndRequested - clip.trimStartRequested).count()) / 1e6);
    // The difference is truncated, not each trim: 2000.5 ms - 0.6 ms is 1.999 s.
    const auto lengthMs = (clip.trimEndRequested - clip.trimStartRequested).count() / 1000;
    return std::max(0.0, static_cast<double>(lengthMs) / 1000.0);
}

bool clipFollowsProjectTempo(const AudioTrack& clip, const ClipTempoContext& context) noexcept
{
    return clip.isMidi() || (context.tempoStretchEnabled && clip.stretchToProjectTempo);
}

double resolvedClipSourceTempoBpm(const AudioTrack& clip, const ClipTempoContext& context) noexcept
{
    if (clip.sourceTempoBpm > 0.0)
        return clampTempo(clip.sourceTempoBpm);
    if (! clip.isMidi())
        return 0.0;
    return clampTempo(context.projectTempo);
}

double clipTimelineDurationSec(const AudioTrack& clip, const ClipTempoContext& context) noexcept
{
    const auto raw = rawClipDurationSec(clip);
    // Without the early return for 0, the 1 ms minimum below would give an empty clip a length.
    if (raw == 0.0 || ! clipFollowsProjectTempo(clip, context))
        return raw;
    const auto sourceTempo = resolvedClipSourceTempoBpm(clip, context);
    if (sourceTempo <= 0.0)
        return raw;
    // The engine plays the clip at raw / length within its ratio range; a
    // length outside it would show, fade and export a span that does not
    // play (the clip reading past its trim end, or stopping short of it).
    const auto shortest = std::max(minFollowLengthSec, raw / maxEngineRatio);
    // The outer max keeps the bounds in order for extreme clips: 800000 s raw gives a shortest of
    // 40000 s, above the 36000 s limit.
    const auto longest = std::max(shortest, std::min(maxFollowLengthSec, raw / minEngineRatio));
    // A 10 s clip of 120 BPM lasts 12 s in a 100 BPM project.
    return finiteClamp(raw * sourceTempo / clampTempo(context.projectTempo), shortest, longest, raw);
}

std::int64_t clipEndMs(const AudioTrack& clip, const ClipTempoContext& context) noexcept
{
    const auto end = std::round(clip.offset * 1000.0 + clipTimelineDurationMs(clip, context));
    // Written as a negation so that NaN ends here too and never reaches the integer cast.
    if (! (end > 0.0))
        return 0;
    // The cap keeps the cast within int64 and below 2^53, where a double still holds whole
    // milliseconds exactly.
    return static_cast<std::int64_t>(std::min(end, 9.0e15));
}

double timelineTrimDeltaToSourceMs(const AudioTrack& clip, const ClipTempoContext& context, double deltaMs) noexcept
{
    const auto sourceMs = rawClipDurationSec(clip) * 1000.0;
    const auto timelineMs = clipTimelineDurationMs(clip, context);
    // A 10 s source shown over 20 s turns a 100 ms drag into 50 source ms. With either length 0
    // the distance passes unchanged instead of dividing by zero.
    return sourceMs > 0.0 && timelineMs > 0.0 ? deltaMs * sourceMs / timelineMs : deltaMs;
}

std::optional<std::int64_t> findAudioClipIndexAtTimelineMs(const std::vector<EditorClip>& clips,
                                                          const ClipTempoContext& context,
                                                          const std::filesystem::path& file,
                                                          std::optional<std::int64_t> preferredEngineClipId,
                                                          std::int64_t rowIndex, double timeMs)
{
    // NaN would fail both range comparisons below and so match each audio clip of the file on the
    // row.
    if (! std::isfinite(timeMs))
        return std::nullopt;
    const auto wanted = file.lexically_normal();
    std::optional<std::int64_t> nearest;
    double nearestDistance = 0.0;
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        const auto& clip = *clips[i];
        if (clip.isMidi() || clip.rowIndex != rowIndex || clip.file.lexically_normal() != wanted)
            continue;
        const auto start = clipTimelineStartMs(clip);
        if (timeMs < start - 0.5 || timeMs > clipTimelineEndMs(clip, context) + 0.5)
            continue;
        const auto index = static_cast<std::int64_t>(i);
        if (preferredEngineClipId.has_value() && *preferredEngineClipId >= 0 && clip.engineClipId == *preferredEngineClipId)
            return index;
        // Measured from the start, not the middle: at 3500 ms, overlapping clips starting at 1000
        // and 3000 are 2500 and 500 away, so the later one is picked.
        const auto distance = std::abs(start - timeMs);
        if (! nearest.has_value() || distance < nearestDistance)
        {
            nearest = index;
            nearestDistance = distance;
        }
    }
    return nearest;
}

double clipTempoStretchPlaybackRatio(const AudioTrack& clip, const ClipTempoContext& context) noexcept
{
    const auto raw = rawClipDurationSec(clip);
    const auto length = clipTimelineDurationSec(clip, context);
    return raw > 0.0 && length > 0.0 ? raw / length : 1.0;
}

double tempoPlaybackRatioForEngine(const AudioTrack& clip, const ClipTempoContext& context) noexcept
{
    if (! clipFollowsProjectTempo(clip, context) || resolvedClipSourceTempoBpm(clip, context) <= 0.0)
        return 1.0;
    return finiteClamp(clipTempoStretchPlaybackRatio(clip, context), minEngineRatio, maxEngineRatio, 1.0);
}

bool clipPreserveTempoPitchInEngine(const AudioTrack& clip, const ClipTempoContext& context) noexcept
{
    if (! clipFollowsProjectTempo(clip, context))
        return false;
    return clip.isMidi() || clip.tempoStretchPreservePitch;
}

double effectiveClipPitchSemitones(const AudioTrack& clip) noexcept
{
    return finiteClamp(clip.pitchSemitones, -12.0, 12.0, 0.0);
}

double clipNormalizeGainLinear(const AudioTrack& clip) noexcept
{
    if (clip.isMidi() || ! clip.normalizeVolume)
        return 1.0;
    return finiteClamp(clip.normalizeGain, 0.0, 64.0, 1.0);
}

double sourceTempoForCurrentClipTimeline(const AudioTrack& clip, const ClipTempoContext& context) noexcept
{
    const auto projectTempo = clampTempo(context.projectTempo);
    const auto raw = rawClipDurationSec(clip);
    if (raw == 0.0)
        return projectTempo;
    // A 10 s clip lasting 20 s in a 60 BPM project gives 20 * 60 / 10 = 120 BPM; one at its raw
    // length gives the project tempo.
    const auto length = clip.stretchToProjectTempo ? clipTimelineDurationSec(clip, context) : raw;
    return clampTempo(length * projectTempo / raw);
}

double clipFullDurationMsForTrim(const AudioTrack& clip) noexcept
{
    if (clip.isMidi())
        return midiTrimLimitMs;
    return static_cast<double>(clip.sourceLength.count() / 1000);
}

AudioTrimBounds canonicalAudioTrimBounds(const AudioTrack& clip, double trimEndMs, double trimStartMs)
{
    const auto full = checkedClamp(clipFullDurationMsForTrim(clip), 1.0, 1.0e12);
    if (full < minAudioTrimSpanMs)
        return { static_cast<std::int64_t>(std::round(full)), 0 };
    // The start is settled first and leaves room for 50 ms, then the end is limited from that
    // start. In a 1000 ms source, start 990 and end 995 become 950 and 1000.
    const auto start = checkedClamp(trimStartMs, 0.0, full - minAudioTrimSpanMs);
    const auto end = checkedClamp(trimEndMs, start + minAudioTrimSpanMs, full);
    return { static_cast<std::int64_t>(std::round(end)), static_cast<std::int64_t>(std::round(start)) };
}

std::optional<ExactClipStretch> exactClipStretchFor(const AudioTrack& clip, const ClipTempoContext& context,
                                                    double targetMs) noexcept
{
    const auto raw = rawClipDurationSec(clip);
    if (clip.isMidi() || ! (raw > 0.0) || ! std::isfinite(targetMs))
        return std::nullopt;
    const auto target = targetMs / 1000.0;
    if (target < minExactStretchSec || target > maxFollowLengthSec)
        return std::nullopt;
    // Solves the length formula of clipTimelineDurationSec for the source tempo: 10 s raw to 8 s
    // at 120 BPM needs 96 BPM. A tempo out of range is refused, not clamped, since a clamped one
    // would give another length.
    const auto sourceTempo = clampTempo(context.projectTempo) * target / raw;
    if (sourceTempo < minTempoBpm || sourceTempo > maxTempoBpm)
        return std::nullopt;
    const auto ratio = raw / target;
    // A valid tempo can still come with too high a ratio: 25 s to 1 s at 999 BPM needs 39.96 BPM
    // but ratio 25.
    if (ratio < minEngineRatio || ratio > maxEngineRatio)
        return std::nullopt;
    return ExactClipStretch { sourceTempo, ratio };
}

} // namespace tramelo
