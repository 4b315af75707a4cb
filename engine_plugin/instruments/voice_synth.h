#pragma once

// The built-in voice generators the MIDI clip processor calls for every
// sounding note at every output sample: ten closed-formula synth models and
// the straight and granular readers of a sampled region. All three are pure
// (no state, no heap, no lock), so any sample of a note can be computed on
// its own and repeated renders give identical output. A synth voice's
// constants (what its model derives from the parameters, the key and the
// frequency) are worked out once per note and block by prepareSynthVoice, so
// the per-sample call does only what changes with time.

#include "engine_plugin/instruments/instrument_params.h"
#include "engine_plugin/instruments/sampled_instrument.h"

#include <array>
#include <cstdint>

namespace tramelo_engine
{

struct SampledFrame
{
    bool produced = false;
    float left = 0.0f;
    float right = 0.0f;
};

std::uint32_t wrappedSeedOfLargeValue(double value) noexcept;

// A number truncated toward zero and wrapped into 32 bits, as the noise and
// grain seeds count samples and beats; non-finite values give 0.
inline std::uint32_t wrappedSeed(double value) noexcept
{
    // Below 2^63 the conversion truncates, and the unsigned one wraps.
    if (value > -9.0e18 && value < 9.0e18)
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
    return wrappedSeedOfLargeValue(value);
}

// A synth voice's constants: the model and its variant, and the values its
// formulas take from the parameters, key and frequency alone.
struct SynthVoice
{
    InstrumentVoiceKind kind = InstrumentVoiceKind::basicSynth;
    // The oscillator, kit or drum instrument, as the model reads it.
    int mode = 0;
    int key = 60;
    double frequency = 440.0;
    double sampleRate = 48000.0;
    double noise = 0.0;
    // The cut-off's weight on the frequency, 0.05 .. 1.
    double cutoffWeight = 1.0;
    // The detuned partner oscillator's frequency ratio.
    double detuneRatio = 1.0;
    // The model's own constants (named where each model fills them).
    std::array<double, 14> c {};
};

// key: the MIDI note (drums choose their instrument by it); f: Hz.
SynthVoice prepareSynthVoice(const InstrumentParams& params, int key, double f, double sampleRate) noexcept;

// One sample of a prepared voice before drive, envelope, velocity and gain.
// t: seconds since the note started; p: progress through the note 0..1;
// env: the envelope level; seed: the noise seed.
float renderSynthVoiceSample(const SynthVoice& voice, double t, double p, double env, std::uint32_t seed) noexcept;

// count samples of a prepared voice at once, the fast path for a voice's run
// of a block: each sample as renderSynthVoiceSample gives it, driven into
// the tanh saturation, tanh(sample * drive).
void renderSynthVoiceSamples(const SynthVoice& voice, const double* t, const double* progress, const double* env,
                             const std::uint32_t* seeds, int count, double drive, double* out) noexcept;

// The same for a voice prepared for this one sample.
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
