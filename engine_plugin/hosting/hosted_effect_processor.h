#pragma once

// A hosted effect plug-in as a chain node, live or in an export. It forwards
// everything to the plug-in instance and marks the plug-in as processed
// around each process call, so that a crash inside it leaves the marker
// naming it and the next start quarantines it, as after a crashed load. It
// also wakes a resting engine when the plug-in reports a change of its own,
// and keeps NaN and infinity out of what the plug-in hears.
//
// The node's processor is this wrapper: whatever reads the plug-in's
// parameters or asks what it is reads them of hostedPluginOf(processor).

#include "engine_plugin/effects/split_parameter_writes.h"
#include "engine_plugin/hosting/plugin_change_wake.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tramelo_engine
{

class EngineRest;

class HostedEffectProcessor final : public juce::AudioProcessor
{
public:
    // rest null: nothing rests (an export).
    HostedEffectProcessor(std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& pluginId,
                          EngineRest* rest);
    ~HostedEffectProcessor() override;

    juce::AudioPluginInstance& getInstance() const noexcept { return *instance; }
    // Where automation lanes change a parameter inside the coming block (audio thread).
    SplitParameterWrites& laneSplits() noexcept { return splitWrites; }

    const juce::String getName() const override { return instance->getName(); }
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override { instance->releaseResources(); }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void reset() override { instance->reset(); }
    void setNonRealtime(bool isNonRealtime) noexcept override;
    void setPlayHead(juce::AudioPlayHead* playHead) override;

    double getTailLengthSeconds() const override { return instance->getTailLengthSeconds(); }
    bool acceptsMidi() const override { return instance->acceptsMidi(); }
    bool producesMidi() const override { return instance->producesMidi(); }
    bool isMidiEffect() const override { return instance->isMidiEffect(); }
    juce::AudioProcessorParameter* getBypassParameter() const override { return instance->getBypassParameter(); }

    // The editor belongs to the instance, which is told when it goes.
    juce::AudioProcessorEditor* createEditor() override { return instance->createEditorIfNeeded(); }
    bool hasEditor() const override { return instance->hasEditor(); }

    int getNumPrograms() override { return instance->getNumPrograms(); }
    int getCurrentProgram() override { return instance->getCurrentProgram(); }
    void setCurrentProgram(int index) override { instance->setCurrentProgram(index); }
    const juce::String getProgramName(int index) override { return instance->getProgramName(index); }
    void changeProgramName(int index, const juce::String& name) override { instance->changeProgramName(index, name); }

    void getStateInformation(juce::MemoryBlock& state) override;
    void setStateInformation(const void* data, int size) override { instance->setStateInformation(data, size); }

    void processorLayoutsChanged() override;

protected:
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

private:
    static BusesProperties busesOf(const juce::AudioProcessor& processor);
    // Every NaN or infinite sample of the input channels becomes 0 (audio thread).
    void cleanInput(juce::AudioBuffer<float>& buffer) const noexcept;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    const int processWatchId;
    PluginChangeWake changeWake;
    SplitParameterWrites splitWrites;
};

// The hosted plug-in a node's processor is or wraps; null for anything else.
juce::AudioPluginInstance* hostedPluginOf(juce::AudioProcessor* processor) noexcept;
// The processor whose parameters a node's processor shows: a hosted effect's
// plug-in, else the processor itself.
juce::AudioProcessor& parameterOwnerOf(juce::AudioProcessor& processor) noexcept;

} // namespace tramelo_engine
