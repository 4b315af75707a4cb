#pragma once

// The built-in voice generators the MIDI clip processor calls for every
// sounding note at every output sample: ten closed-formula synth models and
// the straight and granular readers of a sampled region. All three are pure
// (no state, no heap, no lock), so any sample of a note can be computed on
// its own and repeated renders give identical output.

#include "engine_plugin/instruments/instrument_params.h"
#include "engine_plugin/instruments/sampled_instrument.h"

#include <cstdint>

namespace tramelo_engine
{

struct SampledFrame
{
    bool produced = false;
    float left = 0.0f;
    float right = 0.0f;
};

// A number truncated toward zero and wrapped into 32 bits, as the noise and
// grain seeds count samples and beats; non-finite values give 0.
std::uint32_t wrappedSeed(double value) noexcept;

// One sample of a synthesised voice before drive, envelope, velocity and
// gain. key: the MIDI note (drums choose their instrument by it); f: Hz;
// t: seconds since the note started; p: progress through the note 0..1;
// env: the envelope level; seed: the noise seed.
float renderSynthVoiceSample(const InstrumentParams& params, int key, double f, double t, double p, double env,
                             double sampleRate, std::uint32_t seed) noexcept;

// One stereo frame of the region played straight, resampled by pitch (the
// played note including transpositions); nothing once the sample ran out.
SampledFrame renderSampledFrame(const SampledNoteWindow& region, const InstrumentParams& params, double pitch,
                                double t, double sampleRate) noexcept;

// One stereo frame of the region as a stream of grains.
SampledFrame renderGranularFrame(const SampledNoteWindow& region, const InstrumentParams& params, double pitch,
                                 double t, double sampleRate, std::uint32_t seed) noexcept;

} // namespace tramelo_engine
