#pragma once

// Sampled instruments from parsed SFZ definitions to sound for notes: which
// SFZ asset an id names, decoding samples into the shared cache (at most 64),
// the General MIDI drum fold, region choice, per-note windows and the two
// preparation paths of a MIDI clip.
//
// Region choice, the drum fold, the per-note window and its length are pure
// and allocate nothing, so the audio thread may call them at note time; they
// work on SampledNoteWindow, which carries no path text. Decoding and
// preparation run off the audio thread.

#include "engine_plugin/instruments/instrument_params.h"
#include "engine_plugin/instruments/sfz_definition.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo_engine
{

// What the audio thread needs of a region for one note: its numbers and the
// decoded sample, kept alive by the definition that holds the region.
struct SampledNoteWindow : SampledRegionFields
{
    const DecodedSamplePcm* decoded = nullptr;
};

// A note as these operations read it: pitch and velocity 0..1.
struct SampledNote
{
    int pitch = 60;
    double velocity = 0.8;
};

std::string sampledAssetPathForInstrument(std::string_view instrumentId);

std::shared_ptr<const DecodedSamplePcm> decodeSampledSample(std::string_view samplePath);

int remapGmDrumNote(bool drum, int note) noexcept;

// Null when no region sounds; velocity 0..127.
const SampledRegion* chooseSampledRegion(const SampledDefinition& definition, int note, int velocity, int noteIndex) noexcept;

std::map<int, int> mapNotesToSampledRegions(const SampledDefinition& definition, const std::vector<SampledNote>& notes, bool drum);

std::shared_ptr<const SampledDefinition> prepareSampledDefinitionForNotes(const std::shared_ptr<const SampledDefinition>& definition,
                                                                          const std::vector<SampledNote>& notes, bool drum);

bool preloadSampledInstrument(std::string_view instrumentId, std::string_view instrumentName, const std::vector<SampledNote>& notes);

SampledNoteWindow noteWindowOf(const SampledRegion& region) noexcept;

// The frames a region plays of a sample of `frames` frames: from the offset
// (kept inside the sample) to one before `stop`. An end of 0 plays to the
// sample's end; an end at or before the offset leaves a window of one frame.
struct SampledFrameWindow
{
    long long start = 0;
    long long stop = 0;
};
SampledFrameWindow sampledFrameWindow(const SampledRegionFields& region, long long frames) noexcept;
SampledNoteWindow applySamplerParamsToRegion(const SampledRegion& region, const InstrumentParams& params, int note) noexcept;
double sampledRegionPlaybackSeconds(const SampledNoteWindow& window, double note, double outputSampleRate) noexcept;

// Velocity 0..1 as the 0..127 the region choice reads.
int sampledVelocity(double velocity) noexcept;

} // namespace tramelo_engine
