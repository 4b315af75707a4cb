#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{

// The 4 ms linear cross-fade the stereo effects make when their bypass
// switches, so the image does not jump. The processed path runs through
// `processed`, the bypassed path through `bypassed`; both take the effect's
// core processing as a callable on a buffer. Blocks longer than the dry
// copy end the fade at once. Sized in prepare; never allocates after it.
class StereoBypassFade
{
public:
    static constexpr int maximumFadeBlock = 8192;

    // `followCapacity`: the longest bypassed block a core that holds history
    // hears once the fade is over, the core's own capacity, so a device that
    // delivers longer blocks than the fade can use leaves no stale history.
    void prepare(double sampleRate, int channels, int followCapacity = maximumFadeBlock)
    {
        length = std::max(1, static_cast<int>(std::lround(0.004 * sampleRate)));
        dry.setSize(std::max(channels, 1), maximumFadeBlock, false, false, true);
        processing.setSize(std::max(channels, 1), std::max(maximumFadeBlock, followCapacity), false, false, true);
        reset();
    }

    void reset() noexcept
    {
        dry.clear();
        processing.clear();
        direction = Direction::none;
        remaining = 0;
        wasBypassed = false;
    }

    int getLength() const noexcept { return length; }

    template <typename Core>
    void processed(juce::AudioBuffer<float>& buffer, Core&& core) noexcept
    {
        if (wasBypassed)
            start(Direction::toProcessed);
        const int samples = buffer.getNumSamples();
        if (direction == Direction::toProcessed)
        {
            if (samples <= maximumFadeBlock)
                copyInto(dry, buffer);
            else
                stop();
        }
        core(buffer);
        if (direction == Direction::toProcessed)
            mix(buffer, buffer, true);
        wasBypassed = false;
    }

    // While the fade runs, `core` gives what fades out. Once it is over, a
    // core that holds history (`followPastFade`) keeps hearing every bypassed
    // block that fits, on a copy whose output is never heard: its delay lines
    // and filters then hold the present audio when the bypass ends, so the
    // fade back meets no stale history.
    template <typename Core>
    void bypassed(juce::AudioBuffer<float>& buffer, Core&& core, bool followPastFade) noexcept
    {
        if (! wasBypassed)
            start(Direction::toDry);
        const int samples = buffer.getNumSamples();
        // Too long for the dry copy: the block passes dry and the fade is over.
        if (direction == Direction::toDry && samples > maximumFadeBlock)
            stop();
        const bool fading = direction == Direction::toDry;
        if (fading || (followPastFade && samples <= processing.getNumSamples()))
        {
            if (fading)
                copyInto(dry, buffer);
            copyInto(processing, buffer);
            const int channels = std::min(buffer.getNumChannels(), processing.getNumChannels());
            juce::AudioBuffer<float> view(processing.getArrayOfWritePointers(), channels, samples);
            core(view);
            if (fading)
                mix(buffer, view, false);
        }
        wasBypassed = true;
    }

private:
    enum class Direction
    {
        none,
        toDry,
        toProcessed
    };

    void start(Direction towards) noexcept
    {
        direction = towards;
        remaining = length;
    }

    void stop() noexcept
    {
        direction = Direction::none;
        remaining = 0;
    }

    static void copyInto(juce::AudioBuffer<float>& copy, const juce::AudioBuffer<float>& buffer) noexcept
    {
        const int channels = std::min(buffer.getNumChannels(), copy.getNumChannels());
        for (int channel = 0; channel < channels; ++channel)
            copy.copyFrom(channel, 0, buffer, channel, 0, buffer.getNumSamples());
    }

    // output = dry + (processed - dry) * w, w rising towards the processed
    // signal or falling towards the dry one over the rest of the fade.
    void mix(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& wet, bool towardsProcessed) noexcept
    {
        const int samples = output.getNumSamples();
        const int ramped = std::min(remaining, samples);
        const int first = std::max(1, length - remaining + 1);
        const auto span = static_cast<float>(std::max(length, 1));
        const int channels = std::min({ output.getNumChannels(), wet.getNumChannels(), dry.getNumChannels() });
        for (int channel = 0; channel < channels; ++channel)
        {
            float* out = output.getWritePointer(channel);
            const float* in = wet.getReadPointer(channel);
            const float* original = dry.getReadPointer(channel);
            for (int j = 0; j < samples; ++j)
            {
                const float rise = j < ramped ? static_cast<float>(first + j) / span : 1.0f;
                const float w = towardsProcessed ? rise : 1.0f - rise;
                out[j] = original[j] + (in[j] - original[j]) * w;
            }
        }
        remaining -= ramped;
        if (remaining < 1)
            stop();
    }

    juce::AudioBuffer<float> dry;
    juce::AudioBuffer<float> processing;
    int length = 1;
    int remaining = 0;
    Direction direction = Direction::none;
    bool wasBypassed = false;
};

// The frame of the stereo effects: their core runs through the cross-fade
// when processing and, unheard once the fade is over, while bypassed.
class CrossFadedStereoEffect : public BuiltInEffectProcessor
{
public:
    using BuiltInEffectProcessor::BuiltInEffectProcessor;

    // Fades to the dry signal; a core that holds history keeps hearing the input.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const juce::ScopedNoDenormals noDenormals;
        clearExtraOutputChannels(buffer);
        const int channels = std::min(buffer.getNumChannels(), 2);
        juce::AudioBuffer<float> firstTwo(buffer.getArrayOfWritePointers(), channels, buffer.getNumSamples());
        fade.bypassed(firstTwo, [this](juce::AudioBuffer<float>& block) { hearBypassed(block); }, coreHoldsHistory());
    }
    using juce::AudioProcessor::processBlockBypassed;

protected:
    // Sizes the fade in prepare, after the core's capacity is known.
    void prepareFade(double sampleRate, int coreCapacity)
    {
        fade.prepare(sampleRate, std::max(getTotalNumOutputChannels(), 2),
                     coreHoldsHistory() ? coreCapacity : StereoBypassFade::maximumFadeBlock);
    }

    void processEffect(juce::AudioBuffer<float>& buffer) override
    {
        fade.processed(buffer, [this](juce::AudioBuffer<float>& block) { processCore(block); });
    }

    // The effect's processing of one or two channels, in place.
    virtual void processCore(juce::AudioBuffer<float>& buffer) noexcept = 0;

    // Whether the core keeps what it heard (delay lines, filters): only such
    // a core hears bypassed blocks once the fade to dry is over.
    virtual bool coreHoldsHistory() const noexcept { return true; }

    // The core on a bypassed block, as it would process it.
    void hearBypassed(juce::AudioBuffer<float>& block) noexcept
    {
        // The frame cleans only what it processes; the core's filters
        // would keep a non-finite sample of the bypassed input for good.
        cleanInput(block);
        limitInputLevel(block);
        // What fades out is what the effect would play: a lane's value
        // after a loop wrap takes over at the wrap's sample here too.
        forEachPart(block.getNumSamples(), [&](int start, int length) {
            juce::AudioBuffer<float> part(block.getArrayOfWritePointers(), block.getNumChannels(), start, length);
            processCore(part);
        });
    }

    StereoBypassFade fade;
};

} // namespace tramelo_engine
