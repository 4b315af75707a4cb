#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/pitch_shift_core.h"

#include <array>
#include <utility>
#include <vector>

namespace tramelo_engine
{

// "Pitch Corrector": finds the input's pitch by autocorrelation about 25 times
// a second, works out how far it lies from the nearest note of the chosen key
// and scale, glides a correction towards that once per block and shifts the
// block by it. Detection runs on a decimated mono history, so one detection
// costs a fixed amount whatever the block size.
class PitchCorrectorAudioProcessor : public BuiltInEffectProcessor
{
public:
    static constexpr int analysisRingSize = 2048;
    static constexpr int maximumAnalysisSamples = 1536;
    static constexpr int minimumAnalysisSamples = 128;

    PitchCorrectorAudioProcessor();

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void reset() override;
    // The input passes; analysis, glide and shifter keep hearing it, unheard,
    // so leaving the bypass corrects the pitch playing then, from audio of it.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    // The distance in semitones from `frequency` to the nearest allowed note of
    // the key (0 = C … 11 = B) and scale (0 chromatic, 1 major, 2 minor), within ±2.5.
    static float correctionSemitones(double frequency, int keyIndex, int scaleIndex) noexcept;

    // The shortest and longest lag the detector tries over `samples` decimated
    // samples: periods of about 900 Hz down to 75 Hz. Empty when longest <= shortest.
    static std::pair<int, int> lagRange(double analysisRate, int samples) noexcept;

    // What the editor and the tests read of the running state.
    int getHopLength() const noexcept { return hopLength; }
    int getDecimationFactor() const noexcept { return decimationFactor; }
    double getAnalysisRate() const noexcept { return analysisRate; }
    float getCorrection() const noexcept { return correction; }
    double getLastDetectedFrequency() const noexcept { return lastDetectedFrequency; }

protected:
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void feedPitchAnalysis(const juce::AudioBuffer<float>& block) noexcept;
    // Shifts the block by the correction and fades between the shifted and
    // the plain signal as the correction crosses the shifter's threshold.
    void shiftBlock(juce::AudioBuffer<float>& block) noexcept;
    double detectPitch() noexcept;

    std::atomic<float>* key = nullptr;
    std::atomic<float>* scale = nullptr;
    std::atomic<float>* amount = nullptr;
    std::atomic<float>* speed = nullptr;
    std::atomic<float>* mix = nullptr;

    PitchShiftCore core;
    // The shifted copy of the block; sized in prepare.
    juce::AudioBuffer<float> shifted;
    // A bypassed block's copy, which the corrector hears; sized in prepare.
    juce::AudioBuffer<float> bypassCopy;
    // How much of the shifted signal is heard: 1 while the correction is at
    // least a hundredth of a semitone, else 0, reached over 10 ms.
    juce::SmoothedValue<float> shiftedShare;
    // Samples the shifter has taken in since it was last cleared (up to its
    // buffer length): until they fill its window it plays back part
    // silence, so it is not yet heard.
    int samplesSinceClear = 0;
    double sampleRate = 44100.0;
    int hopLength = 1024;
    int hopCountdown = 0;
    int decimationFactor = 4;
    double analysisRate = 12000.0;
    std::array<float, analysisRingSize> analysisRing {};
    int ringWritePosition = 0;
    int ringFill = 0;
    // Where in the next block the decimation takes its next sample.
    int decimationOffset = 0;
    std::vector<float> work;
    std::vector<double> scores; // one per lag tried
    double lastDetectedFrequency = 0.0;
    float correction = 0.0f;
};

} // namespace tramelo_engine
