/*
 * Clamps export options to ranges the render accepts, decodes the clip snapshot JSON into
 * OfflineExportClip overrides and lays them over a model's clips. The JSON path runs from
 * parseExportClipSnapshotJson through readClip and the scalar readers to applyExportClipOverrides,
 * which matches entries by clip id. Out-of-range or wrongly typed scalars are clamped or
 * defaulted, while missing required keys and duplicate ids fail the call with a text in `error`.
 * The functions share no state beyond the vectors passed in.
 */
#include "engine_plugin/engine/offline_export_model.h"

#include "embedding/common/checked_clamp.h"
#include "embedding/common/json_nesting.h"
#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/effects/effect_parameter_access.h"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace tramelo_engine
{
namespace
{
// Booleans and numeric strings do not count as numbers, so a startSec given as the text "3" takes
// the reader's fallback.
bool isNumber(const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

// Halves away from zero, then into the int32 range (NaN gives the fallback).
std::int32_t roundedInt(double value, std::int32_t fallback)
{
    // NaN leaves here because the clamp below is given a fixed 0.0, not the caller's fallback.
    if (std::isnan(value))
        return fallback;
    const double rounded = std::round(value);
    // The clamp must come before the cast, as converting a double outside the int32 range is
    // undefined behaviour. 2.5 becomes 3, -2.5 becomes -3 and 3e9 becomes 2147483647.
    return static_cast<std::int32_t>(tramelo::finiteClamp(rounded, double(std::numeric_limits<std::int32_t>::min()),
                                                          double(std::numeric_limits<std::int32_t>::max()), 0.0));
}

double atLeastZero(double value)
{
    // NaN fails this comparison and becomes 0.0 as a negative does; there is no upper bound.
    return value > 0.0 ? value : 0.0;
}

juce::Identifier key(const char* name)
{
    return juce::Identifier(name);
}

juce::String textOf(const juce::DynamicObject& object, const char* name)
{
    // An absent key reads as a void value and gives an empty string; a numeric id such as 7 comes
    // back as "7".
    const auto& value = object.getProperty(key(name));
    return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
}

OfflineExportClip readClip(const juce::DynamicObject& object)
{
    const auto* o = &object;
    OfflineExportClip clip;
    // A clipId that is not a number becomes -1, which the snapshot parser then drops.
    clip.clipId = roundedInt(readJsonDouble(o, key("clipId"), -1.0), -1);
    clip.rowId = roundedInt(readJsonDouble(o, key("rowId"), 0.0), 0);
    clip.startSec = atLeastZero(readJsonDouble(o, key("startSec"), 0.0));
    clip.lengthSec = atLeastZero(readJsonDouble(o, key("lengthSec"), 0.0));
    // An entry that leaves this key out counts as alive, the reverse of the struct's own default.
    clip.alive = readJsonBool(o, key("alive"), true);
    clip.isMidi = readJsonBool(o, key("isMidi"), false);
    clip.muted = readJsonBool(o, key("muted"), false);
    clip.inFileOffsetSec = atLeastZero(readJsonDouble(o, key("inFileOffsetSec"), 0.0));
    clip.pitchSemitones = static_cast<float>(
        tramelo::finiteClamp(readJsonDouble(o, key("pitchSemitones"), 0.0), -24.0, 24.0, 0.0));
    clip.reversed = readJsonBool(o, key("reversed"), false);
    clip.tempoRatio = tramelo::finiteClamp(readJsonDouble(o, key("tempoRatio"), 1.0), 0.05, 20.0, 1.0);
    clip.preservePitch = readJsonBool(o, key("preservePitch"), false);
    clip.gainUi = static_cast<float>(tramelo::finiteClamp(readJsonDouble(o, key("gainUi"), 2.0), 0.0, 3.0, 2.0));
    clip.extraGainLinear = static_cast<float>(
        tramelo::finiteClamp(readJsonDouble(o, key("extraGainLinear"), 1.0), 0.0, 64.0, 1.0));
    clip.panNormalized = static_cast<float>(
        tramelo::finiteClamp(readJsonDouble(o, key("panNormalized"), 0.0), -1.0, 1.0, 0.0));
    clip.fadeInSec = atLeastZero(readJsonDouble(o, key("fadeInSec"), 0.0));
    clip.fadeOutSec = atLeastZero(readJsonDouble(o, key("fadeOutSec"), 0.0));
    // Rounded first, then limited: 1.5 gives 2, and so does 7.
    clip.fadeCurve = juce::jlimit(0, 2, roundedInt(readJsonDouble(o, key("fadeCurve"), 0.0), 0));
    clip.sourceFilePath = textOf(object, "sourceFilePath");
    clip.midiInstrumentId = textOf(object, "midiInstrumentId");
    clip.midiInstrumentName = textOf(object, "midiInstrumentName");
    clip.midiSourceTempoBpm = tramelo::finiteClamp(readJsonDouble(o, key("midiSourceTempoBpm"), 120.0), 1.0, 400.0, 120.0);
    parseExportMidiNotes(object.getProperty(key("midiNotes")), clip.midiNotes);
    // JUCE hands out the properties only through a non-const object; reading them changes nothing.
    if (auto* params = object.getProperty(key("midiParams")).getDynamicObject())
        for (const auto& property : params->getProperties())
            clip.midiParams.set(property.name, property.value);
    // A malformed or oversized state text leaves the block empty.
    if (! decodeEffectStateText(textOf(object, "hostedInstrumentStateB64"), clip.hostedInstrumentState))
        clip.hostedInstrumentState.reset();
    return clip;
}
} // namespace

OfflineExportOptions normaliseExportOptions(const OfflineExportOptions& options)
{
    auto normalised = options;
    // Lower-cased before the comparison because the render tests for exactly "mp3"; "MP3" would
    // otherwise fall back to "wav".
    normalised.format = options.format.toLowerCase();
    if (normalised.format != "wav" && normalised.format != "mp3")
        normalised.format = "wav";
    normalised.sampleRate = tramelo::finiteClamp(options.sampleRate, 8000.0, 192000.0, 44100.0);
    // An unsupported depth is not moved to the nearest one: 20 becomes 16, and so does 64.
    if (options.wavBitDepth != 16 && options.wavBitDepth != 24 && options.wavBitDepth != 32)
        normalised.wavBitDepth = 16;
    normalised.mp3BitrateKbps = juce::jlimit(32, 320, options.mp3BitrateKbps);
    // An infinite start also becomes 0.0, as does NaN, which fails the first comparison.
    normalised.timelineStartSeconds = options.timelineStartSeconds > 0.0 && std::isfinite(options.timelineStartSeconds)
                                          ? options.timelineStartSeconds
                                          : 0.0;
    return normalised;
}

double readJsonDouble(const juce::DynamicObject* object, const juce::Identifier& name, double fallback)
{
    if (object == nullptr || ! object->hasProperty(name))
        return fallback;
    const auto& value = object->getProperty(name);
    return isNumber(value) ? static_cast<double>(value) : fallback;
}

bool readJsonBool(const juce::DynamicObject* object, const juce::Identifier& name, bool fallback)
{
    if (object == nullptr || ! object->hasProperty(name))
        return fallback;
    const auto& value = object->getProperty(name);
    if (value.isBool())
        return static_cast<bool>(value);
    // Any magnitude above one half is true: 1 and -1 are, 0.5 and 0 are not.
    if (isNumber(value))
        return std::abs(static_cast<double>(value)) > 0.5;
    // Text is matched without regard to case or outer spaces, so " TRUE " is true; other words,
    // such as "yes", and a JSON null give the fallback.
    const auto text = value.toString().trim().toLowerCase();
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return fallback;
}

void parseExportMidiNotes(const juce::var& value, std::vector<OfflineExportNote>& notes)
{
    // Cleared before the type check, so a value that is not an array leaves no notes from an
    // earlier call.
    notes.clear();
    const auto* array = value.getArray();
    if (array == nullptr)
        return;
    for (const auto& element : *array)
    {
        const auto* object = element.getDynamicObject();
        if (object == nullptr)
            continue;
        OfflineExportNote note;
        note.id = textOf(*object, "id");
        note.pitch = juce::jlimit(0, 127, roundedInt(readJsonDouble(object, key("pitch"), 60.0), 60));
        note.startBeat = atLeastZero(readJsonDouble(object, key("startBeat"), 0.0));
        const double length = readJsonDouble(object, key("lengthBeats"), 1.0);
        // Keeps each note longer than zero; a NaN length fails the comparison and also gets 0.001.
        note.lengthBeats = length > 0.001 ? length : 0.001;
        note.velocity = tramelo::finiteClamp(readJsonDouble(object, key("velocity"), 0.8), 0.0, 1.0, 0.8);
        notes.push_back(std::move(note));
    }
}

bool parseExportClipSnapshotJson(const juce::String& text, std::vector<OfflineExportClip>& overrides,
                                 juce::String& error)
{
    overrides.clear();
    const auto trimmed = text.trim();
    // Blank text is a success with no overrides, and applying an empty list leaves the model's
    // clips as they are.
    if (trimmed.isEmpty())
        return true;
    // A snapshot nests three deep; JUCE's parser would recurse into any depth.
    constexpr int deepestSnapshot = 64;
    // Text nested too deeply becomes a void value here, so it ends in the same error as malformed
    // JSON.
    const auto parsed = tramelo::jsonNestsAtMost(trimmed.toStdString(), deepestSnapshot) ? juce::JSON::parse(trimmed)
                                                                                          : juce::var();
    if (parsed.isVoid() || parsed.isUndefined())
    {
        error = "Export clip snapshot JSON could not be parsed.";
        return false;
    }
    const auto* array = parsed.getArray();
    if (array == nullptr)
    {
        error = "Export clip snapshot JSON must be an array.";
        return false;
    }
    for (const auto& element : *array)
    {
        const auto* object = element.getDynamicObject();
        if (object == nullptr)
            continue;
        // A missing key rejects the whole snapshot, whereas an element that is not an object is
        // merely skipped.
        if (! object->hasProperty(key("clipId")))
        {
            error = "Export clip snapshot JSON is missing clipId.";
            return false;
        }
        if (! object->hasProperty(key("rowId")) || ! object->hasProperty(key("startSec"))
            || ! object->hasProperty(key("lengthSec")))
        {
            error = "Export clip snapshot JSON is missing required clip timing or routing fields.";
            return false;
        }
        auto clip = readClip(*object);
        if (clip.clipId >= 0)
            overrides.push_back(std::move(clip));
    }
    return true;
}

bool applyExportClipOverrides(std::vector<OfflineExportClip>& clips, const std::vector<OfflineExportClip>& overrides,
                              juce::String& error)
{
    if (overrides.empty())
        return true;
    std::unordered_map<std::int32_t, std::size_t> indexById;
    // If two clips share an id, emplace keeps the first index. The indices stay valid because the
    // vector is not resized below.
    for (std::size_t i = 0; i < clips.size(); ++i)
        indexById.emplace(clips[i].clipId, i);
    std::unordered_set<std::int32_t> seen;
    for (const auto& entry : overrides)
    {
        // Checked before the lookup, so a repeated id fails even when the model lacks it. Entries
        // ahead of the repeat are already applied: with ids 3, 5, 3 both clips have changed when
        // this returns false.
        if (! seen.insert(entry.clipId).second)
        {
            error = "Export clip snapshot JSON contains duplicate clip ids.";
            return false;
        }
        const auto found = indexById.find(entry.clipId);
        if (found == indexById.end())
        {
            engineDebugLog("Ignoring stale offline export clip override that is absent from the native graph.");
            continue;
        }
        auto& target = clips[found->second];
        const auto rowId = target.rowId;
        // Moved out first, since the assignment below overwrites the lanes with the entry's own,
        // which readClip never fills.
        auto lanes = std::move(target.pluginLanes);
        // Replaces the whole clip, so a key omitted from the JSON arrives as readClip's default:
        // without gainUi, a clip at 1.2 goes to 2.0.
        target = entry;
        target.rowId = rowId;
        target.pluginLanes = std::move(lanes);
    }
    return true;
}

void resetLaneLatches(std::vector<EffectParameterLane>& lanes)
{
    // NaN compares unequal to every number, so no lane value can match the stored one.
    for (auto& lane : lanes)
        lane.lastAppliedValue = std::numeric_limits<float>::quiet_NaN();
}

} // namespace tramelo_engine
