#pragma once

// The offline instrument render's processor family: a parameter block, ten
// sample-by-sample voice processors and the preset registry they are chosen
// from. Used only by renderInstrumentClip; live MIDI clips play through the
// engine's own voice synth. A processor and its voice states belong to one
// render on one thread; the registry is built once and then only read.

#include "embedding/encodable_value.h"
#include "engine_plugin/instruments/instrument_params.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tramelo::instruments
{

enum InstrumentProcessorCategory : std::int32_t
{
    BasicSynth = 0,
    Bass = 1,
    Pad = 2,
    Lead = 3,
    Pluck = 4,
    Keys = 5,
    Brass = 6,
    Wavetable = 7,
    Harmonic = 8,
    Drum = 9,
};

struct InstrumentProcessorParams : tramelo_engine::InstrumentVoiceValues
{
    std::int32_t category = BasicSynth;
};

// One note of a render request, already normalised by the render.
struct InstrumentRenderNote
{
    std::int32_t pitch = 60;
    double startBeat = 0.0;
    double lengthBeats = 1.0;
    double velocity = 0.8;
};

struct InstrumentVoiceState
{
    double phase1 = 0.0;
    double phase2 = 0.0;
    double filterState1 = 0.0;
    double filterState2 = 0.0;
    std::int32_t seed = 0;
};

class InstrumentProcessor
{
public:
    virtual ~InstrumentProcessor() = default;

    // Copies the block; rates below 8000 Hz (and NaN) run at 8000.
    void init(const InstrumentProcessorParams& params, double rate);

    // One mono sample of a voice before drive, envelope, velocity and gain.
    virtual float render(InstrumentVoiceState& voice, const InstrumentRenderNote& note, int sampleIndex,
                         int totalSamples, double frequency, double progress, double envelope) = 0;

    const InstrumentProcessorParams& parameters() const noexcept { return params; }
    double getSampleRate() const noexcept { return sampleRate; }

protected:
    double lowpass(double input, double cutoffHz, double& state) const noexcept;
    void advance(double& phase, double hz) const noexcept;

    InstrumentProcessorParams params;
    double sampleRate = 48000.0;
};

// Bass 1 .. Drum 9; every other value renders as BasicSynth.
std::unique_ptr<InstrumentProcessor> createInstrumentProcessor(std::int32_t category);

InstrumentProcessorParams resolveInstrumentParams(std::string_view instrumentId, std::string_view instrumentName);

// Names match exactly; booleans count 1 or 0, integers and doubles their
// value; other kinds and non-finite numbers leave the field alone.
void applyInstrumentParamMap(InstrumentProcessorParams& params, const tramelo::embedding::EncodableMap& map);

// DSP primitives shared by the processors.
double oscillatorShape(int type, double phase) noexcept;
double processorNoise(std::int32_t seed, int sampleIndex, std::int32_t offset) noexcept;

} // namespace tramelo::instruments
