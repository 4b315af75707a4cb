#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramelo_engine
{

// The trivial half every engine processor shares: one stereo input bus
// "Input", one stereo output bus "Output", no editor, one unnamed program,
// no state, no MIDI and no tail.
class EngineProcessorBase : public juce::AudioProcessor
{
public:
    EngineProcessorBase();
    ~EngineProcessorBase() override = default;

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // Main input equals main output, and it is mono or stereo.
    static bool isMatchingMonoOrStereo(const BusesLayout& layouts) noexcept;

protected:
    // For a processor with other buses than stereo in, stereo out.
    explicit EngineProcessorBase(const BusesProperties& buses);
};

} // namespace tramelo_engine
