#include "engine_plugin/engine/stereo_pan_processor.h"

#include "embedding/common/checked_clamp.h"

#include <algorithm>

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
    const float p = tramelo::finiteClamp(value, -1.0f, 1.0f, 0.0f);
    automationPanStart.store(p, std::memory_order_relaxed);
    automationPan.store(p, std::memory_order_relaxed);
    automationOverride.store(overrideOn, std::memory_order_release);
}

void StereoPanProcessor::setAutomationPanRamp(float startPan, float endPan) noexcept
{
    automationPanStart.store(tramelo::finiteClamp(startPan, -1.0f, 1.0f, 0.0f), std::memory_order_relaxed);
    automationPan.store(tramelo::finiteClamp(endPan, -1.0f, 1.0f, 0.0f), std::memory_order_relaxed);
    automationOverride.store(true, std::memory_order_release);
}

void StereoPanProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const bool automated = automationOverride.load(std::memory_order_acquire);
    const float raw = automated ? automationPan.load(std::memory_order_relaxed) : pan->get();
    const float target = tramelo::finiteClamp(raw, -1.0f, 1.0f, 0.0f);
    const float from = automated ? automationPanStart.load(std::memory_order_relaxed)
                       : rampFrom == noRamp ? target
                                            : rampFrom;
    rampFrom = target;
    if (buffer.getNumChannels() < 2)
        return;
    const int samples = buffer.getNumSamples();
    buffer.applyGainRamp(0, 0, samples, 1.0f - std::max(from, 0.0f), 1.0f - std::max(target, 0.0f));
    buffer.applyGainRamp(1, 0, samples, 1.0f + std::min(from, 0.0f), 1.0f + std::min(target, 0.0f));
}

} // namespace tramelo_engine
