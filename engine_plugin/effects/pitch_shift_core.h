#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace tramelo_engine
{

// A two-tap delay-line pitch shifter. Each tap's delay sweeps through a short
// window at (1 - ratio) samples per sample and wraps; a raised-cosine weight
// is zero where a tap wraps, and the taps sit half a window apart, so one
// carries the sound while the other jumps. Sized in prepare only.
class PitchShiftCore
{
public:
    static constexpr int minimumWindow = 512;
    static constexpr int maximumWindow = 1024;

    // The rate the core runs at: 44100 for one not above 0 or not finite.
    static double usableSampleRate(double sampleRate) noexcept;
    // 0.02 s of samples, limited to 512..1024.
    static int windowFor(double sampleRate) noexcept;

    void prepare(double sampleRate);
    void clear() noexcept;
    // In place on the first two channels; an unprepared core leaves the block alone.
    void process(juce::AudioBuffer<float>& block) noexcept;

    void setSemitones(float value) noexcept { semitones = value; }
    void setMix(float value) noexcept { mix = value; }
    int getBufferLength() const noexcept { return bufferLength; }

    // Linear read `distance` samples behind `index`, wrapping around the buffer.
    static float readTap(const std::vector<float>& buffer, int index, double distance) noexcept;

private:
    float semitones = 0.0f;
    float mix = 1.0f;
    double sampleRate = 44100.0;
    int bufferLength = 0;
    std::array<std::vector<float>, 2> buffers;
    std::array<int, 2> writeIndex {};
    std::array<float, 2> phase {};
    // The dry and wet gains the last block ended with: a moved mix glides
    // from them across the next block. Unknown after clearing.
    float lastDry = 0.0f;
    float lastWet = 1.0f;
    bool gainsKnown = false;
};

} // namespace tramelo_engine
