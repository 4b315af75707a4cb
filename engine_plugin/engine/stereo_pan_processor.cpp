#include "engine_plugin/engine/stereo_pan_processor.h"

#include "embedding/common/checked_clamp.h"

namespace tramelo_engine
{

StereoPanProcessor::StereoPanProcessor()
{
    auto parameter = std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "pan", 1 }, "Pan",
                                                                 juce::NormalisableRange<float>(-1.0f, 1.0f), 0.0f);
    pan = parameter.get();
    addParameter(parameter.release());
}

StereoPanProcessor::~StereoPanProcessor() = default;

void StereoPanProcessor::setPanUi(float panUi)
{
    pan->setValueNotifyingHost(tramelo::finiteClamp(panUi, 0.0f, 1.0f, 0.5f));
}

float StereoPanProcessor::getPanUi() const noexcept
{
    return pan->convertTo0to1(pan->get());
}

void StereoPanProcessor::setAutomationPan(bool overrideOn, float value) noexcept
{
    automationPan.store(tramelo::finiteClamp(value, -1.0f, 1.0f, 0.0f), std::memory_order_relaxed);
    automationOverride.store(overrideOn, std::memory_order_release);
}

void StereoPanProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (buffer.getNumChannels() < 2)
        return;
    const float raw = automationOverride.load(std::memory_order_acquire) ? automationPan.load(std::memory_order_relaxed)
                                                                         : pan->get();
    const float p = tramelo::finiteClamp(raw, -1.0f, 1.0f, 0.0f);
    if (p > 0.0f)
        buffer.applyGain(0, 0, buffer.getNumSamples(), 1.0f - p);
    else if (p < 0.0f)
        buffer.applyGain(1, 0, buffer.getNumSamples(), 1.0f + p);
}

} // namespace tramelo_engine
