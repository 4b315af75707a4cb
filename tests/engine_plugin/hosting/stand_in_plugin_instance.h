#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramelo_engine::testing
{

// A plug-in instance for tests: no editor, one program, no state, no tail,
// neither MIDI in nor out, and a block that leaves the buffer as it is. A
// test overrides what its case is about.
class StandInPluginInstance : public juce::AudioPluginInstance
{
public:
    StandInPluginInstance() = default;
    explicit StandInPluginInstance(const BusesProperties& buses) : juce::AudioPluginInstance(buses) {}

    void fillInPluginDescription(juce::PluginDescription& description) const override
    {
        description.name = getName();
        description.isInstrument = acceptsMidi();
    }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioPluginInstance::processBlock;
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
};

} // namespace tramelo_engine::testing
