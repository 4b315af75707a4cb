/*
 * Writes the clips as a JSON list for rendering the chosen ones from a given window start. Fades
 * are resolved first, then clipEntry turns each clip that has an engine id and a row into one
 * object. Clips that are not chosen are still listed, but as muted, not alive and with neutral
 * values. Live MIDI clips also carry their notes, instrument and source tempo, which
 * engineMidiTiming prepares as a matching pair.
 */
#include "app/screens/audio_editor/glue_export_clip_snapshot.h"

#include "app/core/text_units.h"
#include "app/screens/audio_editor/clip_fades.h"
#include "app/screens/audio_editor/clip_operation_index.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
// NaN and infinity become 0 as well, since JSON has no number for them and std::max alone would
// let infinity through.
double atLeastZero(double value) { return std::isfinite(value) ? std::max(0.0, value) : 0.0; }

// The engine reads a clip's note beats at no more than this tempo.
constexpr double engineMaxNoteTempoBpm = 400.0;

// A clip's notes with the tempo the engine reads their beats at. A faster
// clip has its tempo and beats halved together until the engine takes the
// tempo as it is: every note keeps its time (halving is exact), where a
// tempo cut down by the engine would play each note later than shown.
struct EngineMidiTiming
{
    Json notes;
    double sourceTempoBpm;
};

EngineMidiTiming engineMidiTiming(const AudioTrack& clip, double sourceTempoBpm)
{
    double beatScale = 1.0;
    // At 900 BPM two halvings give 225 and a beat scale of 0.25. A note at beat 6 moves to beat
    // 1.5 and still sounds at 0.4 s: 6 * 60 / 900 = 1.5 * 60 / 225. Exactly 400 is left as it is.
    while (sourceTempoBpm > engineMaxNoteTempoBpm)
    {
        sourceTempoBpm /= 2.0;
        beatScale /= 2.0;
    }
    auto notes = Json::array();
    for (const auto& note : clip.midiNotes)
    {
        auto payload = note.toJson();
        if (beatScale != 1.0)
        {
            payload["startBeat"] = note.startBeat * beatScale;
            payload["lengthBeats"] = note.lengthBeats * beatScale;
        }
        notes.push_back(std::move(payload));
    }
    return { std::move(notes), sourceTempoBpm };
}

Json clipEntry(const AudioTrack& clip, std::int64_t rowId, bool chosen, double windowStartSec,
               const ResolvedClipFades& fades, const GlueExportSnapshotContext& context)
{
    const bool midi = clip.isMidi();
    // A chosen MIDI clip without live playback support is written with isMidi false and no MIDI
    // fields, so only its file path, if it has one, names its sound.
    const bool liveMidi = chosen && midi && context.supportsLiveMidiClipPlayback;
    Json entry = Json::object();
    entry["alive"] = chosen;
    entry["clipId"] = clip.engineClipId;
    entry["rowId"] = rowId;
    // Times count from the window's start: a clip at 12.5 s in a window from 10 s gets 2.5.
    entry["startSec"] = chosen ? atLeastZero(clip.offset - windowStartSec) : 0.0;
    entry["lengthSec"] = chosen ? atLeastZero(clipTimelineDurationSec(clip, context.tempo)) : 0.0;
    // The integer division drops anything below a millisecond: a count of 1234567 becomes 1234,
    // then 1.234 s. A negative trim gives 0.
    entry["inFileOffsetSec"] = chosen ? static_cast<double>(std::max<std::int64_t>(0, clip.trimStartRequested.count() / 1000)) / 1000.0
                                      : 0.0;
    entry["pitchSemitones"] = chosen ? effectiveClipPitchSemitones(clip) : 0.0;
    entry["reversed"] = chosen && clip.playsReversed();
    entry["tempoRatio"] = chosen ? tempoPlaybackRatioForEngine(clip, context.tempo) : 1.0;
    entry["preservePitch"] = chosen && clipPreserveTempoPitchInEngine(clip, context.tempo);
    // A gain that is not finite falls back to 2, the same value an unchosen clip gets; the finite
    // check comes first because std::clamp would pass NaN on.
    entry["gainUi"] = chosen ? std::clamp(std::isfinite(clip.gain) ? clip.gain : 2.0, 0.0, 3.0) : 2.0;
    entry["extraGainLinear"] = chosen ? clipNormalizeGainLinear(clip) : 1.0;
    entry["panNormalized"] = 0.0;   // clips have no pan of their own
    entry["fadeInSec"] = chosen ? fades.fadeInSec : 0.0;
    entry["fadeOutSec"] = chosen ? fades.fadeOutSec : 0.0;
    entry["fadeCurve"] = chosen ? fades.fadeCurve : std::int64_t { 0 };
    entry["muted"] = ! chosen;
    entry["isMidi"] = liveMidi;
    if (! chosen)
        return entry;
    if (const auto path = clip.file.string(); ! path.empty())
        entry["sourceFilePath"] = path;
    if (liveMidi)
    {
        entry["midiInstrumentId"] = context.liveMidiEngineInstrumentId ? context.liveMidiEngineInstrumentId(clip.instrumentId)
                                                                         : clip.instrumentId;
        entry["midiInstrumentName"] = clip.instrumentName;
        // Notes and tempo must come from the same result, because the beats may have been scaled
        // to fit the lowered tempo. Moving the notes out leaves the tempo readable further down.
        auto timing = engineMidiTiming(clip, resolvedClipSourceTempoBpm(clip, context.tempo));
        entry["midiNotes"] = std::move(timing.notes);
        entry["midiParams"] = context.normalizedInstrumentParamsForPlayback
                                  ? context.normalizedInstrumentParamsForPlayback(clip.instrumentId, clip.instrumentParams)
                                  : parameterMapToJson(clip.instrumentParams);
        entry["midiSourceTempoBpm"] = timing.sourceTempoBpm;
        // A blank state leaves the key out instead of writing an empty string.
        if (auto state = trimmed(clip.hostedInstrumentStateBase64); ! state.empty())
            entry["hostedInstrumentStateB64"] = std::move(state);
    }
    return entry;
}
} // namespace

std::string buildGlueExportClipSnapshotJson(const std::vector<EditorClip>& clips, const std::set<std::int64_t>& chosen,
                                            double windowStartSec, const GlueExportSnapshotContext& context)
{
    // Fades come from overlaps among the chosen clips alone: a clip left out
    // of the render never shapes a chosen clip's fades.
    std::vector<EditorClip> chosenClips;
    // chosen holds positions in clips, not engine ids; positions outside the list are passed over.
    for (const auto index : chosen)
        if (index >= 0 && index < static_cast<std::int64_t>(clips.size()))
            chosenClips.push_back(clips[static_cast<std::size_t>(index)]);
    const auto fades = resolveClipFades(chosenClips, context.rows, context.crossfadeMode, context.tempo);

    auto list = Json::array();
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        const auto& clip = *clips[i];
        // The unplayable test is optional and asked for MIDI clips only; without it they are
        // listed like the others.
        if (clip.engineClipId < 0 || (clip.isMidi() && context.hostedInstrumentUnplayable && context.hostedInstrumentUnplayable(clip)))
            continue;
        const auto rowId = clipRowIdForFadeSync(clip, context.rows);
        if (rowId < 0)
            continue;
        const bool isChosen = chosen.contains(static_cast<std::int64_t>(i));
        // Fades are keyed by engine clip id, unlike chosen; a clip with no resolved fades gets the
        // default ones.
        const auto found = fades.find(clip.engineClipId);
        list.push_back(clipEntry(clip, rowId, isChosen, windowStartSec,
                                 found != fades.end() ? found->second : ResolvedClipFades {}, context));
    }
    return list.dump();
}

} // namespace tramelo
