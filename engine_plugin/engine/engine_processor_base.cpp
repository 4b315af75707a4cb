/*
 * Supplies the constructors and the layout check that engine processors build on, with the default
 * constructor delegating to the one that takes buses.
 */
#include "engine_plugin/engine/engine_processor_base.h"

namespace tramelo_engine
{

EngineProcessorBase::EngineProcessorBase()
    : EngineProcessorBase(BusesProperties()
                              .withInput("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

EngineProcessorBase::EngineProcessorBase(const BusesProperties& buses) : juce::AudioProcessor(buses)
{
}

// Requiring equality refuses mono in with stereo out; a disabled main bus has an empty set and is
// refused too.
bool EngineProcessorBase::isMatchingMonoOrStereo(const BusesLayout& layouts) noexcept
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    return input == output
        && (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo());
}

} // namespace tramelo_engine
