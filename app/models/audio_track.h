#pragma once

#include "app/models/automation_point.h"
#include "app/models/midi_note.h"
#include "app/models/parameter_map.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

enum class ClipKind
{
    audio,
    midi,
};

// "midi" in any letter case; anything else is an audio clip.
ClipKind clipKindFromWire(std::string_view text);

// "beats" and "repitch" (trimmed, any case) stay; anything else is "complex".
std::string normalizeTempoWarpMode(std::string_view text);

// One clip of the arrangement. Fields are plain values; the editor owns the
// list. Only the fields the project document stores, and the ones the save
// needs to find the clip's file and row, live here; display and engine state
// belong to the code that fills it.
struct AudioTrack
{
    std::filesystem::path file;          // for a MIDI clip its rendered audio, if any
    std::chrono::microseconds sourceLength { 0 };
    std::chrono::microseconds trimStartRequested { 0 };
    std::chrono::microseconds trimEndRequested { 0 };
    double offset = 0.0;                 // start on the timeline, seconds
    double crossfade = 1.0;
    AutomationPoints volumeAutomation { { 0.0, 1.0 }, { 1.0, 1.0 } };
    double gain = 2.0;
    bool normalizeVolume = false;
    double normalizeGain = 1.0;
    double preNormalizeGain = 2.0;
    double pitchSemitones = 0.0;
    bool isReversed = false;
    double sourceTempoBpm = 0.0;
    bool stretchToProjectTempo = false;
    bool tempoStretchPreservePitch = false;
    std::string tempoWarpMode = "complex";
    double recordingLatencyMs = 0.0;
    double alignmentOffsetMs = 0.0;
    std::string audioEnhancementPreset;
    std::int64_t rowIndex = 0;
    std::int64_t rowId = -1;
    std::int64_t engineClipId = -1;
    std::string clipId;
    std::optional<Json> commentSource;
    std::string label;
    ClipKind clipKind = ClipKind::audio;
    std::string instrumentId;
    std::string instrumentName;
    ParameterMap instrumentParams;
    std::vector<MidiNote> midiNotes;
    std::string hostedInstrumentStateBase64;

    bool isMidi() const noexcept { return clipKind == ClipKind::midi; }
    // Only audio plays backwards: a MIDI clip may carry the flag from a
    // project file, and the engine plays it forwards.
    bool playsReversed() const noexcept { return isReversed && ! isMidi(); }

    // A new clip: its id normalised (a blank one made fresh) and its warp
    // mode normalised.
    static AudioTrack create(AudioTrack fields);

    bool operator==(const AudioTrack&) const = default;
};

// A trim as stored: MIDI trims that are not whole milliseconds are reals,
// everything else is whole milliseconds as an integer.
Json clipTrimMilliseconds(std::chrono::microseconds trim, bool isMidi);

// The inverse: MIDI keeps microseconds, audio whole milliseconds.
std::chrono::microseconds clipTrimFromMilliseconds(double milliseconds, bool isMidi);

} // namespace tramelo
