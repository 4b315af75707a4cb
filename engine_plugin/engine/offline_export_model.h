#pragma once

// Offline export: what an export renders and how it is asked for.
//
// An export never renders the live playback graph. The request copies the
// live mix into an OfflineExportModel under the engine locks (plain values,
// owned by the request), releases them, shapes the copy with the request's
// options and the clip snapshot JSON, and hands it to the render, which builds
// a private graph from it (offline_export_graph.h) on the message thread and
// processes that graph on the export worker thread.

#include "engine_plugin/effects/effect_parameter_lane.h"
#include "engine_plugin/engine/automation_point.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tramelo_engine
{

struct OfflineExportOptions
{
    juce::String format { "wav" };
    double sampleRate = 44100.0;
    std::int32_t wavBitDepth = 16;
    bool wavDithering = true;
    std::int32_t mp3BitrateKbps = 192;
    juce::String clipSnapshotJson;
    juce::Array<std::int32_t> audibleClipIds;
    bool hasAudibleClipIds = false;
    bool dryClipRender = false;
    bool bypassMasterProcessing = false;
    bool bypassGroupProcessing = false;
    bool preserveRealtimePlayback = false;
    double timelineStartSeconds = 0.0;
};

// Format "wav" unless "mp3"; rate 8000..192000; 16, 24 or 32 bits (else 16);
// MP3 rate 32..320; a negative timeline start becomes 0.
OfflineExportOptions normaliseExportOptions(const OfflineExportOptions& options);

// One effect of a chain as the live chain holds it.
struct OfflineExportEffect
{
    juce::String name;
    juce::MemoryBlock state;
    std::vector<std::pair<juce::String, float>> parameters;
    bool bypassed = false;
};

struct OfflineExportNote
{
    juce::String id;
    std::int32_t pitch = 60;
    double startBeat = 0.0;
    double lengthBeats = 1.0;
    double velocity = 0.8;
};

struct OfflineExportClip
{
    bool alive = false;
    bool isMidi = false;
    bool muted = false;
    std::int32_t clipId = -1;
    std::int32_t rowId = 0;
    double startSec = 0.0;
    double lengthSec = 0.0;
    double inFileOffsetSec = 0.0;
    float pitchSemitones = 0.0f;
    bool reversed = false;
    double tempoRatio = 1.0;
    bool preservePitch = false;
    float gainUi = 2.0f;
    float extraGainLinear = 1.0f;
    float panNormalized = 0.0f;
    double fadeInSec = 0.0;
    double fadeOutSec = 0.0;
    std::int32_t fadeCurve = 0;
    juce::String sourceFilePath;
    juce::String midiInstrumentId;
    juce::String midiInstrumentName;
    std::vector<OfflineExportNote> midiNotes;
    juce::NamedValueSet midiParams;
    double midiSourceTempoBpm = 120.0;
    juce::MemoryBlock hostedInstrumentState;
    // effectIndex holds the clip id and is not read.
    std::vector<EffectParameterLane> pluginLanes;
};

struct OfflineExportRow
{
    std::int32_t rowId = 0;
    float gain = 2.0f;
    float pan = 0.5f;
    bool muted = false;
    std::vector<AutomationPoint> volumeAutomation;
    std::vector<AutomationPoint> gainAutomation;
    std::vector<AutomationPoint> panAutomation;
    std::vector<EffectParameterLane> effectLanes;
    std::vector<OfflineExportEffect> effects;
};

struct OfflineExportGroup
{
    juce::String groupId;
    juce::Array<std::int32_t> rowIds;
    float gain = 2.0f;
    float pan = 0.5f;
    bool muted = false;
    std::vector<OfflineExportEffect> effects;
};

struct OfflineExportModel
{
    std::vector<OfflineExportClip> clips;
    std::vector<OfflineExportRow> rows;
    std::vector<OfflineExportGroup> groups;
    std::vector<OfflineExportEffect> masterEffects;
    std::vector<EffectParameterLane> masterEffectLanes;
    std::vector<AutomationPoint> masterGainAutomation;
    std::vector<AutomationPoint> masterPanAutomation;
    float masterGain = 2.0f;
    float masterPan = 0.5f;
    bool masterMuted = false;
    double tempoBpm = 120.0;
    // The metre the live play head reports, so that a bar-synced plug-in
    // places its bars in the export where it does in playback.
    int timeSignatureNumerator = 4;
    int timeSignatureDenominator = 4;
};

// The export clip snapshot JSON: an array of clip overrides. False with one
// of the fixed error texts; the list then holds what was read so far.
bool parseExportClipSnapshotJson(const juce::String& text, std::vector<OfflineExportClip>& overrides,
                                 juce::String& error);
// Overrides replace every field of the model clip of the same id except its
// row and plug-in lanes; an id unknown to the model is logged and ignored.
bool applyExportClipOverrides(std::vector<OfflineExportClip>& clips, const std::vector<OfflineExportClip>& overrides,
                              juce::String& error);

// Scalar readers of the JSON: a null object or absent key gives the default.
bool readJsonBool(const juce::DynamicObject* object, const juce::Identifier& key, bool fallback);
double readJsonDouble(const juce::DynamicObject* object, const juce::Identifier& key, double fallback);
void parseExportMidiNotes(const juce::var& value, std::vector<OfflineExportNote>& notes);

// Sets every lane's last pushed value to NaN, so a render pushes each lane once.
void resetLaneLatches(std::vector<EffectParameterLane>& lanes);

} // namespace tramelo_engine
