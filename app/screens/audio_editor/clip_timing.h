#pragma once

#include "app/models/audio_track.h"
#include "app/screens/audio_editor/editor_clip.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// The time arithmetic every clip operation shares: where a clip sits on the
// timeline, how long it plays there, and the stretch, pitch and gain values
// the engine gets for it. MIDI clips always follow the project tempo; audio
// clips only while the project's stretch is on and the clip asks to.
struct ClipTempoContext
{
    double projectTempo = 120.0;
    bool tempoStretchEnabled = false;
};

namespace clip_timing
{
constexpr double minTempoBpm = 20.0;
constexpr double maxTempoBpm = 999.0;
constexpr double minFollowLengthSec = 0.001;
constexpr double maxFollowLengthSec = 36000.0;
constexpr double minEngineRatio = 0.05;
constexpr double maxEngineRatio = 20.0;
constexpr double minExactStretchSec = 0.05;
constexpr double minAudioTrimSpanMs = 50.0;
constexpr double midiTrimLimitMs = 28'800'000.0;
} // namespace clip_timing

double clampTempo(double bpm) noexcept;

// Trim end minus trim start in seconds: microseconds for MIDI clips, whole
// milliseconds for audio clips, never below 0.
double rawClipDurationSec(const AudioTrack& clip) noexcept;

bool clipFollowsProjectTempo(const AudioTrack& clip, const ClipTempoContext& context) noexcept;
// The clip's own tempo when it has one; else 0 for audio and the project
// tempo for MIDI. Limited to 20..999 except the audio 0.
double resolvedClipSourceTempoBpm(const AudioTrack& clip, const ClipTempoContext& context) noexcept;
double clipTimelineDurationSec(const AudioTrack& clip, const ClipTempoContext& context) noexcept;
inline double clipTimelineDurationMs(const AudioTrack& clip, const ClipTempoContext& context) noexcept
{
    return clipTimelineDurationSec(clip, context) * 1000.0;
}
inline double clipTimelineStartMs(const AudioTrack& clip) noexcept { return clip.offset * 1000.0; }
// Start plus timeline length, rounded to whole milliseconds, never negative.
std::int64_t clipEndMs(const AudioTrack& clip, const ClipTempoContext& context) noexcept;
// The same end, not rounded.
inline double clipTimelineEndMs(const AudioTrack& clip, const ClipTempoContext& context) noexcept
{
    return clipTimelineStartMs(clip) + clipTimelineDurationMs(clip, context);
}
// A trim distance measured on the timeline, in source milliseconds (a
// stretched clip covers more or less of its source per timeline ms).
double timelineTrimDeltaToSourceMs(const AudioTrack& clip, const ClipTempoContext& context, double deltaMs) noexcept;
// The audio clip of that file on that row under the time (half a
// millisecond of slack at both ends): the one with the preferred engine id
// when given and found, else the one starting nearest the time (the lower
// index on a tie).
std::optional<std::int64_t> findAudioClipIndexAtTimelineMs(const std::vector<EditorClip>& clips,
                                                          const ClipTempoContext& context,
                                                          const std::filesystem::path& file,
                                                          std::optional<std::int64_t> preferredEngineClipId,
                                                          std::int64_t rowIndex, double timeMs);

// Raw over timeline length (above 1 plays faster than the source), else 1.
double clipTempoStretchPlaybackRatio(const AudioTrack& clip, const ClipTempoContext& context) noexcept;
double tempoPlaybackRatioForEngine(const AudioTrack& clip, const ClipTempoContext& context) noexcept;
bool clipPreserveTempoPitchInEngine(const AudioTrack& clip, const ClipTempoContext& context) noexcept;
double effectiveClipPitchSemitones(const AudioTrack& clip) noexcept;
double clipNormalizeGainLinear(const AudioTrack& clip) noexcept;
// The source tempo under which the clip, following the tempo, keeps the
// length it has on the timeline now.
double sourceTempoForCurrentClipTimeline(const AudioTrack& clip, const ClipTempoContext& context) noexcept;
double clipFullDurationMsForTrim(const AudioTrack& clip) noexcept;

struct AudioTrimBounds
{
    std::int64_t trimEndMs = 0;
    std::int64_t trimStartMs = 0;
    bool operator==(const AudioTrimBounds&) const = default;
};
// Both trims inside the source with at least 50 ms between them. A source
// shorter than 50 ms cannot hold that span and keeps the whole source.
AudioTrimBounds canonicalAudioTrimBounds(const AudioTrack& clip, double trimEndMs, double trimStartMs);

// What an exact stretch to a target length would set, or none when the
// target, the tempo it needs or the ratio it gives is out of range.
struct ExactClipStretch
{
    double sourceTempoBpm = 0.0;
    double ratio = 1.0;
};
std::optional<ExactClipStretch> exactClipStretchFor(const AudioTrack& clip, const ClipTempoContext& context,
                                                    double targetMs) noexcept;

} // namespace tramelo
