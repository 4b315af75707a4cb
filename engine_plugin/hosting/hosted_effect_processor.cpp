#include "engine_plugin/hosting/hosted_effect_processor.h"

#include "engine_plugin/hosting/hosted_plugin_state.h"
#include "engine_plugin/hosting/plugin_process_watch.h"

#include "embedding/common/non_finite_samples.h"

#include <algorithm>

namespace tramelo_engine
{
// The instance's buses as they are, so the node offers the same channels.
juce::AudioProcessor::BusesProperties HostedEffectProcessor::busesOf(const juce::AudioProcessor& processor)
{
    BusesProperties buses;
    for (const bool isInput : { true, false })
        for (int i = 0; i < processor.getBusCount(isInput); ++i)
            if (const auto* bus = processor.getBus(isInput, i))
                buses.addBus(isInput, bus->getName(), bus->getLastEnabledLayout(), bus->isEnabled());
    return buses;
}

HostedEffectProcessor::HostedEffectProcessor(std::unique_ptr<juce::AudioPluginInstance> owned,
                                             const juce::String& pluginId, EngineRest* rest)
    : juce::AudioProcessor(busesOf(*owned)),
      instance(std::move(owned)),
      processWatchId(watchProcessedPlugin(pluginId, effectProcessContext)),
      changeWake(*instance, rest, this)
{
    setLatencySamples(hostedLatencySamples(*instance));
}

HostedEffectProcessor::~HostedEffectProcessor()
{
    unwatchProcessedPlugin(processWatchId);
}

void HostedEffectProcessor::prepareToPlay(double sampleRate, int blockSize)
{
    // Marked like a process call: the graph and a device's start prepare
    // under the engine mutex, where the load guard's lock may not be taken.
    whileProcessingPlugin(processWatchId, [&] {
        instance->setRateAndBufferSizeDetails(sampleRate, blockSize);
        instance->prepareToPlay(sampleRate, blockSize);
        setLatencySamples(hostedLatencySamples(*instance));
    });
}

// What reaches a hosted plug-in comes from another one, an instrument or the
// device: a NaN or infinity among it would stay in the plug-in's filter and
// feedback histories, and the row would stay silent long after the one bad
// sample. The built-in effects clean their input the same way.
void HostedEffectProcessor::cleanInput(juce::AudioBuffer<float>& buffer) const noexcept
{
    const int channels = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    for (int channel = 0; channel < channels; ++channel)
        tramelo::replaceNonFiniteSamples(buffer.getWritePointer(channel), buffer.getNumSamples());
}

void HostedEffectProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    cleanInput(buffer);
    whileProcessingPlugin(processWatchId, [&] {
        // Lane writes inside the block: one call per part between them, each
        // taking its values at its start. A block with MIDI in it, or from a
        // plug-in that gives MIDI back, stays whole (its events belong to the
        // whole block), as does one of more channels than a part's buffer holds
        // without allocating; its writes are dropped after the pass.
        if (splitWrites.empty() || buffer.getNumSamples() == 0 || ! midi.isEmpty() || instance->producesMidi()
            || buffer.getNumChannels() >= SplitParameterWrites::maximumPartChannels)
        {
            instance->processBlock(buffer, midi);
            return;
        }
        splitWrites.consume(buffer.getNumSamples(), [&](int start, int length) {
            juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            instance->processBlock(part, midi);
        });
    });
}

void HostedEffectProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A plug-in's own bypass may go on hearing its input.
    cleanInput(buffer);
    whileProcessingPlugin(processWatchId, [&] { instance->processBlockBypassed(buffer, midi); });
}

// Empty when the plug-in gave none: the effect's state text is then empty too.
void HostedEffectProcessor::getStateInformation(juce::MemoryBlock& state)
{
    readHostedPluginState(*instance, state);
}

void HostedEffectProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    instance->setNonRealtime(isNonRealtime);
}

void HostedEffectProcessor::setPlayHead(juce::AudioPlayHead* playHead)
{
    juce::AudioProcessor::setPlayHead(playHead);
    instance->setPlayHead(playHead);
}

bool HostedEffectProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return instance->checkBusesLayoutSupported(layouts);
}

void HostedEffectProcessor::processorLayoutsChanged()
{
    instance->setBusesLayout(getBusesLayout());
}

juce::AudioPluginInstance* hostedPluginOf(juce::AudioProcessor* processor) noexcept
{
    if (auto* wrapper = dynamic_cast<HostedEffectProcessor*>(processor))
        return &wrapper->getInstance();
    return dynamic_cast<juce::AudioPluginInstance*>(processor);
}

juce::AudioProcessor& parameterOwnerOf(juce::AudioProcessor& processor) noexcept
{
    if (auto* wrapper = dynamic_cast<HostedEffectProcessor*>(&processor))
        return wrapper->getInstance();
    return processor;
}

} // namespace tramelo_engine
