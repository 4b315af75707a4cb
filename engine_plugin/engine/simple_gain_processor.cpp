#include "engine_plugin/engine/simple_gain_processor.h"

#include "embedding/common/gain_scale.h"
#include "engine_plugin/effects/built_in_effect_processor.h"

#include <algorithm>
#include <array>

namespace tramelo_engine
{

SimpleGainProcessor::SimpleGainProcessor()
{
    auto parameter = std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "volume", 1 }, "Volume",
                                                                 juce::NormalisableRange<float>(0.0f, 3.0f), 2.0f);
    gain = parameter.get();
    addParameter(parameter.release());
}

SimpleGainProcessor::~SimpleGainProcessor() = default;

void SimpleGainProcessor::setGainUi(float gainUi)
{
    gain->setValueNotifyingHost(tramelo::sanitiseGainUi(gainUi) / tramelo::gain_scale::uiMaximum);
}

float SimpleGainProcessor::getGainUi() const noexcept
{
    return gain->get();
}

void SimpleGainProcessor::setAutomationGain(bool overrideOn, float gainUi) noexcept
{
    const float v = tramelo::sanitiseGainUi(gainUi);
    automationRamps.set(v, v);
    automationOverride.store(overrideOn, std::memory_order_release);
}

void SimpleGainProcessor::setAutomationGainRamp(float startGainUi, float endGainUi) noexcept
{
    automationRamps.set(tramelo::sanitiseGainUi(startGainUi), tramelo::sanitiseGainUi(endGainUi));
    automationOverride.store(true, std::memory_order_release);
}

void SimpleGainProcessor::setAutomationGainRamps(const AutomationRamps::Ramp* ramps, int count,
                                                 bool fromGainInForce) noexcept
{
    automationRamps.set(ramps, count, [](float value) noexcept { return tramelo::sanitiseGainUi(value); });
    rampFromGainInForce.store(fromGainInForce, std::memory_order_relaxed);
    automationOverride.store(true, std::memory_order_release);
}

float SimpleGainProcessor::unmutedLinearGain(bool automated) const noexcept
{
    return tramelo::gainUiToLinear(automated ? automationRamps.last() : gain->get());
}

float SimpleGainProcessor::currentLinearGain() const noexcept
{
    return isMuted() ? 0.0f : unmutedLinearGain(automationOverride.load(std::memory_order_acquire));
}

void SimpleGainProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int samples = buffer.getNumSamples();
    // A bus stage under its own lane ramps per span of the pass and takes no
    // split writes; those are the Gain effect's.
    if (splitWrites.empty() || samples == 0 || automationOverride.load(std::memory_order_acquire))
    {
        processPart(buffer, 0, samples);
        return;
    }
    splitWrites.consume(samples, [&](int start, int length) {
        // A later part starts where the loop wraps: the audio jumps there,
        // and so does the gain.
        if (start > 0)
            rampFrom = noRamp;
        processPart(buffer, start, length);
    });
}

void SimpleGainProcessor::processPart(juce::AudioBuffer<float>& buffer, int start, int length) noexcept
{
    const bool automated = automationOverride.load(std::memory_order_acquire);
    const float target = unmutedLinearGain(automated);
    const float from = rampFrom == noRamp ? target : rampFrom;
    // A lane that takes over from the fader (one added while the row plays),
    // or one whose points may just have been edited while the audio runs on,
    // starts from the gain in force, as a fader move does, instead of
    // stepping to the lane's value on the block's first sample.
    const bool edited = rampFromGainInForce.exchange(false, std::memory_order_relaxed);
    const bool takingOver = automated && (! automatedBefore || edited) && rampFrom != noRamp;
    automatedBefore = automated;
    // A muted or silent block has nothing to ramp: the next one starts at the target.
    rampFrom = target;
    if (buffer.hasBeenCleared())
        return;
    if (isMuted())
    {
        if (start == 0 && length == buffer.getNumSamples())
            buffer.clear();
        else
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.clear(channel, start, length);
        return;
    }
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        replaceNonFiniteSamples(buffer.getWritePointer(channel, start), length);
    if (! automated)
    {
        buffer.applyGainRamp(start, length, from, target);
        return;
    }
    // Automated blocks are never split: the ramps cover the whole pass.
    automationRamps.forEach(length, [&](int begin, int partLength, float first, float end) {
        buffer.applyGainRamp(begin, partLength, takingOver && begin == 0 ? from : tramelo::gainUiToLinear(first),
                             tramelo::gainUiToLinear(end));
    });
}

bool SimpleGainProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    return ! input.isDisabled() && ! output.isDisabled() && input.size() == output.size() && output.size() >= 1;
}

} // namespace tramelo_engine
