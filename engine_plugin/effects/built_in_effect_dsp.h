#pragma once

#include "engine_plugin/effects/effect_biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace tramelo_engine
{

// Small DSP pieces that several built-in effects share.

// Holds audio back by the whole-sample latency an effect reports, so that
// audio which skips the processing (bypass, a dry mix, an over-long block)
// leaves as late as the processed audio does and a row never shifts in time.
// Fed with every block, processed or not, so switching paths stays continuous.
// Sized in prepare (message thread); used on the audio thread without allocating.
class DryPathDelay
{
public:
    void prepare(int channels, int delaySamples)
    {
        delay = std::max(delaySamples, 0);
        lines.setSize(channels, std::max(delay, 1));
        reset();
    }

    void reset() noexcept
    {
        lines.clear();
        position = 0;
    }

    int getDelay() const noexcept { return delay; }

    // The block leaves delayed, in place.
    void process(juce::AudioBuffer<float>& block) noexcept { run(block, true); }

    // The block is remembered but left as it is (the processed path makes the output).
    void push(juce::AudioBuffer<float>& block) noexcept { run(block, false); }

private:
    void run(juce::AudioBuffer<float>& block, bool replace) noexcept
    {
        if (delay == 0)
            return;
        const int channels = std::min(block.getNumChannels(), lines.getNumChannels());
        const int samples = block.getNumSamples();
        for (int channel = 0; channel < channels; ++channel)
        {
            float* line = lines.getWritePointer(channel);
            float* audio = block.getWritePointer(channel);
            int at = position;
            for (int i = 0; i < samples; ++i)
            {
                const float held = line[at];
                line[at] = audio[i];
                if (replace)
                    audio[i] = held;
                if (++at == delay)
                    at = 0;
            }
        }
        position = static_cast<int>((static_cast<long long>(position) + samples) % delay);
    }

    juce::AudioBuffer<float> lines;
    int delay = 0;
    int position = 0;
};

} // namespace tramelo_engine
