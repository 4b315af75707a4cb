#include "engine_plugin/effects/chorus_audio_processor.h"

#include "engine_plugin/effects/effect_mix_laws.h"
#include "engine_plugin/effects/feedback_tail.h"
#include "engine_plugin/engine/render_work_buffer.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
// While the centre delay glides, the stage runs in pieces this long, each
// moving the read by at most a quarter sample: a bend of about 6 % in pitch,
// never a jump.
constexpr int glidePiece = 4;
constexpr double glideSamplesPerPiece = 0.25;
} // namespace

ChorusVoiceProcessor::ChorusVoiceProcessor(juce::String displayName) : BuiltInEffectProcessor(std::move(displayName))
{
}

void ChorusVoiceProcessor::bindParameters(const VoiceSlots& slots) noexcept
{
    rateValue = slots.rate;
    depthValue = slots.depth;
    centreDelayValue = slots.centreDelay;
    feedbackValue = slots.feedback;
    mixValue = slots.mix;
}

void ChorusVoiceProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    rate = sanitiseSampleRate(sampleRate);
    capacity = scratchCapacity(maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(dry, 2, capacity, maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(wet, 2, capacity, maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(bypassCopy, 2, capacity, maximumExpectedSamplesPerBlock);
    updateParameters();
    blend.jumpTo(squaredSineBlend(mix));
    // Pushed before the stage prepares, so that it starts at these settings
    // instead of ramping from its own defaults.
    pushedRate = pushedDepth = pushedCentreDelay = -1.0f;
    pushedFeedback = -2.0f;
    pushStageSettings();
    stage.setCentreDelay(centreDelayMs);
    stageCentreDelay = centreDelayMs;
    stage.prepare({ rate, static_cast<juce::uint32>(capacity), 2 });
    writeStageBuffersAhead(stage, wet, maximumExpectedSamplesPerBlock);
}

void ChorusVoiceProcessor::reset()
{
    stage.reset();
    dry.clear();
    wet.clear();
}

void ChorusVoiceProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passBypassedBlock(buffer, bypassCopy, [this](juce::AudioBuffer<float>& copy) { processEffect(copy); });
}

double ChorusVoiceProcessor::getTailLengthSeconds() const
{
    if (mixValue->load() * 0.01f <= 0.0001f)
        return 0.0;
    // The stage's oscillator moves the read up to 10 ms times the depth past
    // the centre: a Vibrato, fully wet, plays that much after its input.
    const double longestDelayMs = static_cast<double>(centreDelayValue->load()) + 10.0 * depthValue->load();
    const double repeatGain = feedbackValue != nullptr ? std::abs(feedbackValue->load() * 0.01) : 0.0;
    return feedbackRingSeconds(longestDelayMs / 1000.0, repeatGain);
}

void ChorusVoiceProcessor::updateParameters()
{
    rateHz = rateValue->load();
    depth = depthValue->load();
    centreDelayMs = centreDelayValue->load();
    feedback = feedbackValue != nullptr ? feedbackValue->load() * 0.01f : 0.0f;
    mix = mixValue->load() * 0.01f;
}

void ChorusVoiceProcessor::pushStageSettings() noexcept
{
    // Every setter of the stage recomputes its internals: push only what moved.
    const auto moved = [](float now, float pushed) { return std::abs(now - pushed) >= 0.0001f; };
    if (! (moved(rateHz, pushedRate) || moved(depth, pushedDepth) || moved(centreDelayMs, pushedCentreDelay)
           || moved(feedback, pushedFeedback)))
        return;
    stage.setRate(rateHz);
    stage.setDepth(depth);
    stage.setFeedback(feedback);
    stage.setMix(1.0f);
    pushedRate = rateHz;
    pushedDepth = depth;
    pushedCentreDelay = centreDelayMs;
    pushedFeedback = feedback;
}

void ChorusVoiceProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    if (n < 1 || n > capacity)
        return;
    copyInputToScratch(buffer, dry);
    copyInputToScratch(buffer, wet);
    pushStageSettings();
    auto block = juce::dsp::AudioBlock<float>(wet).getSubBlock(0, static_cast<size_t>(n));
    if (stageCentreDelay == centreDelayMs)
        stage.process(juce::dsp::ProcessContextReplacing<float>(block));
    else
        glideCentreDelay(block);
    // Samples near the float limit overflow in the stage's delay line and
    // feedback, whose NaN would then circulate for good; its history is out
    // of reach, so it starts again once its output shows it.
    bool overflowed = false;
    for (int channel = 0; channel < 2; ++channel)
        overflowed |= replaceNonFiniteSamples(wet.getWritePointer(channel), n);
    if (overflowed)
        stage.reset();

    blend.write(buffer, dry, wet, squaredSineBlend(mix), n, blockLength());
}

void ChorusVoiceProcessor::glideCentreDelay(juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto most = static_cast<float>(glideSamplesPerPiece * 1000.0 / rate);
    for (size_t start = 0; start < block.getNumSamples(); start += glidePiece)
    {
        const float left = centreDelayMs - stageCentreDelay;
        // The last piece lands on the setting exactly, which ends the glide.
        stageCentreDelay = std::abs(left) <= most ? centreDelayMs : stageCentreDelay + std::clamp(left, -most, most);
        stage.setCentreDelay(stageCentreDelay);
        auto piece = block.getSubBlock(start, std::min(static_cast<size_t>(glidePiece), block.getNumSamples() - start));
        stage.process(juce::dsp::ProcessContextReplacing<float>(piece));
    }
}

ChorusAudioProcessor::ChorusAudioProcessor() : ChorusVoiceProcessor("Chorus")
{
    VoiceSlots slots;
    slots.rate = declareFloat("rate", "Rate", { 0.05f, 8.0f, 0.01f, 1.0f }, 0.8f, "Hz");
    slots.depth = declareFloat("depth", "Depth", { 0.0f, 1.0f, 0.01f, 1.0f }, 0.35f);
    slots.centreDelay = declareFloat("centreDelay", "Centre Delay", { 1.0f, 30.0f, 0.1f, 1.0f }, 7.0f, "ms");
    slots.feedback = declareFloat("feedback", "Feedback", { -95.0f, 95.0f, 0.1f, 1.0f }, 10.0f, "%");
    slots.mix = declareFloat("mix", "Mix", { 0.0f, 100.0f, 1.0f, 1.0f }, 35.0f, "%");
    finishParameterDeclarations();
    bindParameters(slots);
}


} // namespace tramelo_engine
