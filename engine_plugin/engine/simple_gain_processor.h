#pragma once

#include "engine_plugin/effects/split_parameter_writes.h"
#include "engine_plugin/engine/automation_ramps.h"
#include "engine_plugin/engine/engine_processor_base.h"

#include <atomic>

namespace tramelo_engine
{

// Gain and mute on the gain UI scale (2 = 0 dB). A fader move is reached by a
// linear ramp across the block from the factor the last block ended on, since
// when it happened is unknown; automation ramps from the lane's value at the
// block's start to its value at the block's end, one ramp per span of the
// render clock, except that a lane taking over from the fader, or a new
// snapshot of the lanes on a block carrying on from the last (its points may
// have been edited), ramps from the gain in force. Neither clicks;
// mute cuts at
// once. Row, group and master buses use it; so does the built-in
// "Gain" effect.
class SimpleGainProcessor : public EngineProcessorBase
{
public:
    SimpleGainProcessor();
    ~SimpleGainProcessor() override;

    const juce::String getName() const override { return "Gain"; }
    void prepareToPlay(double, int) override { rampFrom = noRamp; }
    void releaseResources() override {}
    void reset() override { rampFrom = noRamp; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Message thread. NaN or infinite gains never reach the parameter.
    void setGainUi(float gainUi);
    float getGainUi() const noexcept;
    void setMuted(bool shouldBeMuted) noexcept { muted.store(shouldBeMuted, std::memory_order_relaxed); }
    bool isMuted() const noexcept { return muted.load(std::memory_order_relaxed); }
    // Automation holds one gain for the whole block...
    void setAutomationGain(bool overrideOn, float gainUi) noexcept;
    // ...or ramps from the block's first sample to the one after its last...
    void setAutomationGainRamp(float startGainUi, float endGainUi) noexcept;
    // ...or once per span of the pass (gains on the UI scale); fromGainInForce:
    // the lane may have been edited and the pass carries on from the last, so
    // its first ramp starts from the gain the last block ended on instead of
    // stepping to the lane's value.
    void setAutomationGainRamps(const AutomationRamps::Ramp* ramps, int count, bool fromGainInForce) noexcept;
    void switchOffAutomation() noexcept { automationOverride.store(false, std::memory_order_release); }
    bool isAutomationOn() const noexcept { return automationOverride.load(std::memory_order_acquire); }
    juce::AudioParameterFloat* getGainParameter() const noexcept { return gain; }

    // The linear factor the next block ends on.
    float currentLinearGain() const noexcept;

    // As the built-in "Gain" effect: where a lane on its parameter changes
    // inside the coming block (a loop wrap), the part from there plays the
    // new gain from its first sample, as a bus stage's lane does at a wrap
    // (audio thread).
    SplitParameterWrites& laneSplits() noexcept { return splitWrites; }

private:
    static constexpr float noRamp = -1.0f;

    float unmutedLinearGain(bool automated) const noexcept;
    void processPart(juce::AudioBuffer<float>& buffer, int start, int length) noexcept;

    juce::AudioParameterFloat* gain = nullptr;
    std::atomic<bool> muted { false };
    std::atomic<bool> automationOverride { false };
    AutomationRamps automationRamps; // UI scale
    // Audio thread: the factor the last block ended on; noRamp before the first.
    float rampFrom = noRamp;
    // Audio thread: the last block played a lane's gain.
    bool automatedBefore = false;
    // The next block ramps from the gain in force (written before the pass).
    std::atomic<bool> rampFromGainInForce { false };
    SplitParameterWrites splitWrites;
};

} // namespace tramelo_engine
