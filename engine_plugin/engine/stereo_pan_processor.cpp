/*
 * Scales the left and right channels by a pan position that moves linearly across the block. The
 * setters write the position to the parameter or to the automation ramps; the automation ones
 * store the override flag last with release order, and processBlock loads it with acquire, so a
 * block that sees the flag also sees the ramps behind it. rampFrom carries one block's end
 * position into the next.
 */
#include "engine_plugin/engine/stereo_pan_processor.h"

#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <array>

namespace tramelo_engine
{

StereoPanProcessor::StereoPanProcessor()
{
    auto parameter = std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "pan", 1 }, "Pan",
                                                                 juce::NormalisableRange<float>(-1.0f, 1.0f), 0.0f);
    // The raw pointer is taken before release() hands ownership to the processor, which keeps the
    // parameter alive as long as itself.
    pan = parameter.get();
    addParameter(parameter.release());
}

StereoPanProcessor::~StereoPanProcessor() = default;

void StereoPanProcessor::setPanUi(float panUi)
{
    // The UI value already is the normalised value: 0.75 becomes pan 0.5.
    pan->setValueNotifyingHost(tramelo::finiteClamp(panUi, 0.0f, 1.0f, 0.5f));
}

float StereoPanProcessor::getPanUi() const noexcept
{
    return pan->convertTo0to1(pan->get());
}

void StereoPanProcessor::setAutomationPan(bool overrideOn, float value) noexcept
{
    const float p = tramelo::finiteClamp(value, -1.0f, 1.0f, 0.0f);
    automationRamps.set(p, p);
    automationOverride.store(overrideOn, std::memory_order_release);
}

void StereoPanProcessor::setAutomationPanRamp(float startPan, float endPan) noexcept
{
    automationRamps.set(tramelo::finiteClamp(startPan, -1.0f, 1.0f, 0.0f), tramelo::finiteClamp(endPan, -1.0f, 1.0f, 0.0f));
    automationOverride.store(true, std::memory_order_release);
}

void StereoPanProcessor::setAutomationPanRamps(const AutomationRamps::Ramp* ramps, int count,
                                               bool fromPanInForce) noexcept
{
    automationRamps.set(ramps, count, [](float value) noexcept { return tramelo::finiteClamp(value, -1.0f, 1.0f, 0.0f); });
    // Relaxed is enough here, as the release store below publishes it too.
    rampFromPanInForce.store(fromPanInForce, std::memory_order_relaxed);
    automationOverride.store(true, std::memory_order_release);
}

void StereoPanProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const bool automated = automationOverride.load(std::memory_order_acquire);
    const float raw = automated ? automationRamps.last() : pan->get();
    const float target = tramelo::finiteClamp(raw, -1.0f, 1.0f, 0.0f);
    const float from = rampFrom == noRamp ? target : rampFrom;
    // A lane that takes over from the pan control, or one that may just have
    // been edited while the audio runs on, starts from the position in force,
    // as a move of the control does.
    const bool edited = rampFromPanInForce.exchange(false, std::memory_order_relaxed);
    const bool takingOver = automated && (! automatedBefore || edited) && rampFrom != noRamp;
    automatedBefore = automated;
    // Stored before the mono return, so the position stays current even when no gain is applied.
    rampFrom = target;
    if (buffer.getNumChannels() < 2)
        return;
    const auto balance = [&buffer](int begin, int length, float start, float end) {
        // Pan 0.5 gives left 1 - 0.5 = 0.5 and right 1; pan -0.25 gives left 1 and right 0.75.
        buffer.applyGainRamp(0, begin, length, 1.0f - std::max(start, 0.0f), 1.0f - std::max(end, 0.0f));
        buffer.applyGainRamp(1, begin, length, 1.0f + std::min(start, 0.0f), 1.0f + std::min(end, 0.0f));
    };
    if (automated)
        automationRamps.forEach(buffer.getNumSamples(), [&](int begin, int length, float start, float end) {
            // Later spans keep their own start value, so a jump between spans is played as a jump.
            balance(begin, length, takingOver && begin == 0 ? from : start, end);
        });
    else
        balance(0, buffer.getNumSamples(), from, target);
}

} // namespace tramelo_engine
