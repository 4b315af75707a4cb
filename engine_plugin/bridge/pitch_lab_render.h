#pragma once

// The pitch editor's render: note ranges of a source audio file re-timed and
// re-pitched into a new 48 kHz stereo 24-bit WAV file. It touches no engine
// state; every call builds its reader, buffers and shifters afresh.

#include "embedding/encodable_value.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <vector>

namespace tramelo_engine
{

// A range of the clip's timeline, in ms.
struct PitchLabRange
{
    double startMs = 0.0;
    double endMs = 0.0;
};

struct PitchLabSegment
{
    double originalStartMs = 0.0;
    double originalEndMs = 0.0;
    double targetStartMs = 0.0;
    double targetEndMs = 0.0;
    double semitones = 0.0;
};

struct PitchLabRenderRequest
{
    juce::File source;
    juce::File output;
    double trimStartMs = 0.0;
    double trimEndMs = 0.0;
    double sourceTimelineDurationMs = 0.0;
    double outputDurationMs = 0.0;
    std::vector<PitchLabRange> suppressedRanges;
    std::vector<PitchLabSegment> segments;
};

inline constexpr std::size_t maximumPitchLabSegments = 256;
inline constexpr double pitchLabSampleRate = 48000.0;
// 720 seconds at 48 kHz.
inline constexpr int maximumPitchLabFrames = 34560000;

// A double, an integer or a text holding a number; anything else, and a value
// that is not finite, reads 0.
double readPitchLabNumber(const tramelo::embedding::EncodableMap* map, const char* key);
// Start and end put in order; ranges of 1 ms or less dropped.
std::vector<PitchLabRange> normaliseSuppressedRanges(std::vector<PitchLabRange> ranges);
// Semitones limited to -48..48; segments whose ranges are 1 ms or shorter dropped.
std::vector<PitchLabSegment> normalisePitchLabSegments(std::vector<PitchLabSegment> segments);

// The full path of the written file, or empty. The file is written to a
// temporary sibling and renamed, so a failure leaves an earlier file intact.
juce::String renderPitchLabAudioFile(const PitchLabRenderRequest& request);

// Shifts a stereo buffer in passes of at most 12 semitones (at most 8).
void pitchShiftBufferInPlace(juce::AudioBuffer<float>& buffer, double sampleRate, double semitones);

} // namespace tramelo_engine
