#pragma once

// The offline instrument render: a note list through one built-in processor
// into a 48 kHz stereo 16-bit WAV file. It blocks its thread for the whole
// render and shares nothing with the audio thread, so callers run it on a
// worker. The file is written to a temporary sibling, flushed to the disk and
// renamed over the target, so an earlier file survives a failed render.

#include "embedding/encodable_value.h"
#include "engine_plugin/instruments/instrument_processor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace tramelo_engine
{

class ExportFileLayer;

struct InstrumentRenderRequest
{
    std::string outPath;
    std::string instrumentId = "tramelo.basic_synth";
    std::string instrumentName = "Basic Synth";
    double bpm = 120.0;
    std::vector<tramelo::instruments::InstrumentRenderNote> notes;
    tramelo::embedding::EncodableMap params;
};

inline constexpr double instrumentRenderSampleRate = 48000.0;
// 720 seconds: the whole render is held in memory (about 276 MB of floats).
inline constexpr double maximumInstrumentRenderSeconds = 720.0;

// The rendered, peak-limited stereo buffer; what the file would hold. Empty,
// with the refusal logged, when it would last longer than
// maximumInstrumentRenderSeconds; empty too when the pool job it runs in is
// asked to stop.
juce::AudioBuffer<float> renderInstrumentBuffer(const InstrumentRenderRequest& request);

// The written file's full path, or empty text when nothing was written. A
// render whose pool job is asked to stop leaves the earlier file in place.
std::string renderInstrumentClip(const InstrumentRenderRequest& request);
// The same through the given file steps (tests fail them one by one).
std::string renderInstrumentClip(const InstrumentRenderRequest& request, ExportFileLayer& files);

} // namespace tramelo_engine
