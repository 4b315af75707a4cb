/*
 * Writes a clip to its JSON object and reads one back, filling gaps from the row and project
 * values in the read context. Reading keeps a fixed order because later fields rest on earlier
 * ones: the clip kind decides how trims, tempo and instrument are read, the gains come before the
 * normalisation, and the instrument name comes before the label. Both writers end in the overload
 * that takes the instrument fields, so the keys and their order live in one place. The reader
 * leaves the file reference unresolved and the source length at zero.
 */
#include "app/models/audio_track_serialization.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/models/gain_ui_scale.h"
#include "embedding/common/gain_scale.h"
#include "app/models/plugin_origin.h"
#include "app/models/record_list.h"
#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

namespace
{

// 2^30 ms is about 12.4 days, or roughly 1.07e12 µs, far inside a 64-bit count.
constexpr double maxTrimMilliseconds = 1073741824.0;

// Audio trims are whole milliseconds, MIDI trims keep their fraction; the
// clamp keeps hostile values from overflowing the microsecond count.
std::chrono::microseconds readTrim(const Json& object, std::string_view key, bool isMidi)
{
    double milliseconds = numberField(object, key).value_or(0.0);
    // Audio 12.6 becomes 13 ms and then 13000 µs; MIDI 12.6 keeps its fraction and becomes 12600
    // µs. A missing key reads as 0.
    if (! isMidi)
        milliseconds = std::round(milliseconds);
    return clipTrimFromMilliseconds(checkedClamp(milliseconds, 0.0, maxTrimMilliseconds), isMidi);
}

// Needs normalizeVolume, gain and preNormalizeGain already set on the track. A finite stored
// normalizeGain wins even when normalisation is off; without one, the factor is worked out for a
// normalised clip and is 1 otherwise.
void applySavedNormalization(const Json& object, AudioTrack& track)
{
    if (const auto stored = numberField(object, "normalizeGain"); stored.has_value() && std::isfinite(*stored))
    {
        track.normalizeGain = checkedClamp(*stored, 0.0, 64.0);
    }
    else if (track.normalizeVolume)
    {
        // Older documents kept the normalised level in "gain" itself.
        const double divisor = std::max(gainUiToLinear(track.preNormalizeGain), 0.000001);
        // Splits the old level into a gain and a factor: linear levels of 0.5 for gain and 0.25
        // for preNormalizeGain give 2. The factor has to be taken before gain is overwritten on
        // the next line, or the old level would be lost. The floor on the divisor avoids dividing
        // by zero.
        track.normalizeGain = checkedClamp(gainUiToLinear(track.gain) / divisor, 0.0, 64.0);
        track.gain = track.preNormalizeGain;
    }
    else
    {
        track.normalizeGain = 1.0;
    }
}

// The row lends values only when it is an instrument lane. Its id and parameters go to MIDI clips
// alone, while its name and hosted state also reach an audio clip that has none of its own.
void applyInstrumentFields(const Json& object, const ClipReadContext& context, AudioTrack& track)
{
    const auto* row = context.row != nullptr && context.row->isInstrumentLane() ? context.row : nullptr;

    track.instrumentId = trimmed(stringField(object, "instrumentId").value_or(""));
    if (track.isMidi() && track.instrumentId.empty() && row != nullptr)
        track.instrumentId = row->instrumentId;

    track.instrumentName = trimmed(stringField(object, "instrumentName").value_or(""));
    if (track.instrumentName.empty() && row != nullptr)
        track.instrumentName = trimmed(row->instrumentName);

    track.instrumentParams = parameterMapField(object, "instrumentParams");
    if (track.isMidi() && track.instrumentParams.empty() && row != nullptr)
        track.instrumentParams = row->instrumentParams;

    auto hostedState
        = stringField(object, firstPresentKey(object, { "hostedInstrumentStateB64", "hostedInstrumentStateBase64" }));
    // Tests for a missing value, not an empty one: a clip saved with an empty hosted state keeps
    // it and does not take the row's.
    if (! hostedState.has_value() && row != nullptr)
        hostedState = row->hostedInstrumentStateBase64;
    track.hostedInstrumentStateBase64 = trimmed(hostedState.value_or(""));
}

} // namespace

Json AudioTrackSerialization::toJson(const AudioTrack& track, std::string_view storedFileReference)
{
    // The instrument fields hold views and a reference, so the origin sits in a named local that
    // lives until the inner call returns. The hosted state is passed as a present value, so its
    // key is written even when the text is empty.
    const auto origin = pluginOriginForId(track.instrumentId);
    return toJson(track, storedFileReference,
                  { track.instrumentId, origin, track.instrumentName, track.instrumentParams,
                    std::string_view(track.hostedInstrumentStateBase64) });
}

Json AudioTrackSerialization::toJson(const AudioTrack& track, std::string_view storedFileReference,
                                     const ClipInstrumentFields& instrument)
{
    const bool midi = track.isMidi();
    Json object = Json::object();
    object["fileName"] = std::string(storedFileReference);
    object["label"] = track.label;
    object["clipType"] = midi ? "midi" : "audio";
    object["trimStartMs"] = clipTrimMilliseconds(track.trimStartRequested, midi);
    object["trimEndMs"] = clipTrimMilliseconds(track.trimEndRequested, midi);
    object["offset"] = track.offset;
    object["crossfade"] = track.crossfade;
    object["gain"] = track.gain;
    object["normalizeVolume"] = track.normalizeVolume;
    object["normalizeGain"] = track.normalizeGain;
    object["preNormalizeGain"] = track.preNormalizeGain;
    object["pitchSemitones"] = track.pitchSemitones;
    object["isReversed"] = track.isReversed;
    object["sourceTempoBpm"] = track.sourceTempoBpm;
    object["stretchToProjectTempo"] = track.stretchToProjectTempo;
    object["tempoStretchPreservePitch"] = track.tempoStretchPreservePitch;
    // The field is public and can change after create, so it is normalised again on the way out.
    object["tempoWarpMode"] = normalizeTempoWarpMode(track.tempoWarpMode);
    object["recordingLatencyMs"] = track.recordingLatencyMs;
    object["alignmentOffsetMs"] = track.alignmentOffsetMs;
    if (! isBlank(track.audioEnhancementPreset))
        object["audioEnhancementPreset"] = trimmed(track.audioEnhancementPreset);
    object["rowIndex"] = track.rowIndex;
    object["rowId"] = track.rowId;
    object["clipId"] = track.clipId;
    if (track.commentSource.has_value())
        object["commentSource"] = *track.commentSource;
    object["automation"] = automationPointsToJson(track.volumeAutomation);
    object["instrumentId"] = std::string(instrument.id);
    if (! instrument.origin.empty())
        object["instrumentOrigin"] = std::string(instrument.origin);
    object["instrumentName"] = std::string(instrument.name);
    object["instrumentParams"] = parameterMapToJson(instrument.params);
    object["midiNotes"] = recordListToJson(track.midiNotes);
    if (instrument.hostedState.has_value())
        object["hostedInstrumentStateB64"] = std::string(*instrument.hostedState);
    return object;
}

SavedClip AudioTrackSerialization::fromJson(const Json& object, const ClipReadContext& context,
                                            PersistedClipIdNormalizer& ids)
{
    requireObject(object, "A clip");
    SavedClip saved;
    auto& track = saved.track;

    saved.fileName = trimmed(stringField(object, "fileName").value_or(""));
    track.label = stringField(object, "label").value_or("");
    track.clipKind = clipKindFromWire(stringField(object, "clipType").value_or(""));
    const bool midi = track.isMidi();

    track.trimStartRequested = readTrim(object, "trimStartMs", midi);
    const auto trimEnd = readTrim(object, "trimEndMs", midi);
    // An end of 500 ms with a start of 500 ms sets the flag, as do two missing trims (0 and 0).
    // The source length is still zero at this point, so the end trim becomes zero too and only the
    // flag tells that the clip runs to the end of its source.
    saved.playsToSourceEnd = trimEnd <= track.trimStartRequested;
    track.trimEndRequested = saved.playsToSourceEnd ? track.sourceLength : trimEnd;

    track.offset = numberField(object, "offset").value_or(0.0);
    // A missing crossfade reads as 0, not as the 1 a default-built AudioTrack starts with.
    track.crossfade = numberField(object, "crossfade").value_or(0.0);
    track.gain = normalizeLoadedGainUi(numberField(object, "gain"), context.documentVersion);
    track.normalizeVolume = boolField(object, "normalizeVolume").value_or(false);
    track.preNormalizeGain = normalizeLoadedGainUi(numberField(object, "preNormalizeGain"), context.documentVersion);
    applySavedNormalization(object, track);

    track.pitchSemitones = numberField(object, "pitchSemitones").value_or(0.0);
    track.isReversed = boolField(object, "isReversed").value_or(false);
    track.sourceTempoBpm = numberField(object, "sourceTempoBpm").value_or(0.0);
    // The negated comparison also catches NaN, which, like a zero or negative tempo, gives way to
    // the project tempo.
    if (midi && ! (track.sourceTempoBpm > 0.0))
        track.sourceTempoBpm = context.projectTempoBpm;
    // For MIDI both stretch flags are set whatever the document holds; the context's default for
    // preserving pitch matters only to audio clips.
    track.stretchToProjectTempo = midi || boolField(object, "stretchToProjectTempo").value_or(false);
    track.tempoStretchPreservePitch
        = midi || boolField(object, "tempoStretchPreservePitch").value_or(context.tempoStretchPreservePitchDefault);
    track.tempoWarpMode = normalizeTempoWarpMode(textField(object, "tempoWarpMode").value_or(""));
    track.recordingLatencyMs = numberField(object, "recordingLatencyMs").value_or(0.0);
    track.alignmentOffsetMs = numberField(object, "alignmentOffsetMs").value_or(0.0);
    track.audioEnhancementPreset = trimmed(stringField(object, "audioEnhancementPreset").value_or(""));
    track.rowIndex = integerField(object, "rowIndex").value_or(0);
    track.rowId = integerField(object, "rowId").value_or(-1);

    const auto* clipId = presentField(object, "clipId");
    // A missing id still goes through the caller's normalizer, as a null.
    track.clipId = ids.normalize(clipId != nullptr ? *clipId : Json(nullptr));

    // Validating the comment anchor belongs to the comments code; anything
    // but an object can never be one.
    if (const auto* source = presentField(object, "commentSource"); source != nullptr && source->is_object())
        track.commentSource = *source;

    track.volumeAutomation = automationPointsField(object, "automation");
    // Without points the clip gets a flat curve at 1.0, so the list is not left empty.
    if (track.volumeAutomation.empty())
        track.volumeAutomation = { { 0.0, 1.0 }, { 1.0, 1.0 } };

    applyInstrumentFields(object, context, track);
    // Has to follow the instrument fields, since the name may have come from the row.
    if (midi && track.label.empty())
        track.label = track.instrumentName;

    track.midiNotes = objectRecordListField<MidiNote>(object, "midiNotes");
    return saved;
}

} // namespace tramelo
