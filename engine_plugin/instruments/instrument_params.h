#pragma once

// Built-in instruments as the MIDI clip processor plays them: the voice kind,
// the oscillator mode and forty numeric parameters, resolved from an id and a
// display name (registry first, then keyword classes) and overridden by the
// "params" map of the channel's MIDI clip calls. Everything here is a value or
// the read-only registry, so any thread may call it.

#include "embedding/encodable_value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tramelo_engine
{

enum class InstrumentVoiceKind : std::int32_t
{
    basicSynth = 0,
    sampled = 1,
    bass = 2,
    pad = 3,
    lead = 4,
    pluck = 5,
    keys = 6,
    brass = 7,
    wavetable = 8,
    harmonic = 9,
    drum = 10,
};

// The oscillator and the fourteen voice values both instrument families
// share, with one set of defaults and one set of map ranges.
struct InstrumentVoiceValues
{
    std::int32_t oscillator = 1;
    double cutoffHz = 3200.0;
    double attackMs = 18.0;
    double releaseMs = 180.0;
    double drive = 0.08;
    double outputGain = 0.36;
    double detune = 0.0;
    double stereoWidth = 0.12;
    double tone = 0.55;
    double transient = 0.08;
    double pitchDropSemitones = 0.0;
    double noise = 0.02;
    double padDetuneOffset = 0.008;
    double decayMs = 120.0;
    double sustainLevel = 0.86;
};

// Sets the oscillator and every voice value the map names, clamped to its
// range; outputGain's upper bound is the caller's. Values of other kinds and
// non-finite numbers leave their field alone.
void applyVoiceValueMap(InstrumentVoiceValues& values, const tramelo::embedding::EncodableMap& map, double outputGainHigh);

struct InstrumentParams : InstrumentVoiceValues
{
    InstrumentVoiceKind kind = InstrumentVoiceKind::basicSynth;
    double sampleStartNorm = 0.0;
    double sampleEndNorm = 1.0;
    double reverseSample = 0.0;
    double normalizeSample = 0.0;
    double samplePlayMode = 0.0;
    double rootNote = 60.0;
    double sampleLowKey = 0.0;
    double sampleHighKey = 127.0;
    double sliceMode = 0.0;
    double sliceCount = 8.0;
    double timeStretchMode = 0.0;
    double sampleFilterCutoffHz = 20000.0;
    double granularMode = 0.0;
    double grainAttackMs = 18.0;
    double grainHoldMs = 42.0;
    double grainSpacingPct = 100.0;
    double waveSpacingPct = 100.0;
    double grainPan = 0.34;
    double grainLfoDepthPct = 0.0;
    double grainLfoSpeedHz = 0.8;
    double grainRandomPct = 0.0;
    double grainTransientMode = 0.0;
    double grainTransientHoldMs = 80.0;
    double grainLoop = 1.0;
    double grainPositionHold = 0.0;
    double grainKeyMode = 0.0;

    // Sets every field the map names, clamped to its range; a value of the
    // wrong type, and a non-finite one, leaves the field as it is.
    void applyParamMap(const tramelo::embedding::EncodableMap& map);
};

// One row of an instrument table: the kind (or category) and the thirteen
// values both instrument tables list, in their column order.
struct InstrumentPresetRow
{
    const char* id;
    std::int32_t kind;
    std::int32_t oscillator;
    double cutoffHz, attackMs, releaseMs, drive, outputGain, detune, stereoWidth, tone, transient, pitchDropSemitones,
        noise, padDetuneOffset;
};

// Copies a row's oscillator and values; the kind or category is the caller's.
void applyPresetRowValues(const InstrumentPresetRow& row, InstrumentVoiceValues& values);

// The keyword class of a lower-cased "id name" text (first match in table
// order), or null when no keyword occurs in it. Its kind is a voice kind.
const InstrumentPresetRow* instrumentKeywordClass(std::string_view lowerCasedText);

using InstrumentRegistry = std::unordered_map<std::string, InstrumentParams>;

// The 34 synthesised instruments; built once on first use, then only read.
const InstrumentRegistry& builtInInstrumentRegistry();

// One row of the registry: the values of the registry's columns in their
// order (kind, oscillator, cutoffHz .. padDetuneOffset); the rest default.
std::pair<std::string, InstrumentParams> makeInstrumentRegistryEntry(std::string id, const InstrumentParams& params);

InstrumentParams instrumentParamsFor(std::string_view instrumentId, std::string_view instrumentName);

// Missing, void, text, list and map values give the fallback; booleans 1 or
// 0; integers and doubles their value. Non-finite numbers give the fallback.
double readNumericParam(const tramelo::embedding::EncodableMap& map, std::string_view key, double fallback);

// Whether the map names the key, whatever its value's type.
bool hasParamKey(const tramelo::embedding::EncodableMap& map, std::string_view key);

bool isDrumKitInstrument(std::string_view instrumentId);

// Trimmed of white space and lower-cased: how instrument ids are compared.
std::string instrumentIdKey(std::string_view id);

} // namespace tramelo_engine
