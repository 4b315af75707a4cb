#pragma once

#include "engine_plugin/clips/timeline_clip_processor.h"

#include <cmath>
#include <functional>
#include <memory>

namespace tramelo_engine::testing
{

// A decoded source made in memory: sample i of each channel is f(i).
inline std::shared_ptr<DecodedClipAudioAsset> makeTestAsset(int length, double rate,
                                                            const std::function<float(int)>& f)
{
    auto asset = std::make_shared<DecodedClipAudioAsset>();
    asset->sampleRate = rate;
    asset->samples.setSize(2, length);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            asset->samples.setSample(channel, i, f(i));
    return asset;
}

// The engine's side of a clip processor, owned by the test.
struct TestClipLinks
{
    RenderClock clock = RenderClock::startingAt(0.0);
    std::atomic<double> rate { 48000.0 };
    std::atomic<bool> playing { true };

    ClipEngineLinks links() { return { &clock, &rate, &playing, nullptr }; }

    std::unique_ptr<TimelineClipProcessor> makeClip(std::shared_ptr<DecodedClipAudioAsset> asset, double start,
                                                    double length, double offset = 0.0, int block = 512)
    {
        auto clip = std::make_unique<TimelineClipProcessor>(std::move(asset), "test.wav", links());
        clip->setTimeline(start, length, offset);
        clip->setStretch(1.0, false);
        clip->prepareToPlay(rate.load(), block);
        return clip;
    }

    // One block of n samples whose first sample plays at t0.
    juce::AudioBuffer<float> render(TimelineClipProcessor& clip, double t0, int n)
    {
        clock = RenderClock::startingAt(t0);
        juce::AudioBuffer<float> block(2, n);
        block.clear();
        juce::MidiBuffer midi;
        clip.processBlock(block, midi);
        return block;
    }
};

// The power-weighted mean frequency between 100 Hz and 4 kHz over the second
// half of a buffer (single-frequency correlations 5 Hz apart). The shifter's
// window crossfades put sidebands around the shifted tone; their centre is
// the tone.
inline double measuredFrequency(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int from = buffer.getNumSamples() / 2;
    const float* data = buffer.getReadPointer(0);
    double weighted = 0.0;
    double total = 0.0;
    for (double f = 100.0; f <= 4000.0; f += 5.0)
    {
        double re = 0.0;
        double im = 0.0;
        for (int i = from; i < buffer.getNumSamples(); ++i)
        {
            re += data[i] * std::cos(2.0 * M_PI * f * i / sampleRate);
            im += data[i] * std::sin(2.0 * M_PI * f * i / sampleRate);
        }
        weighted += f * (re * re + im * im);
        total += re * re + im * im;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

} // namespace tramelo_engine::testing
