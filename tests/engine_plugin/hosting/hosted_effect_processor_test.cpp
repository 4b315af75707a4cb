#include "engine_plugin/hosting/hosted_effect_processor.h"

#include "tests/engine_plugin/hosting/stand_in_plugin_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace tramelo_engine
{
namespace
{
// A plug-in with a history, as most are: a one-pole smoother per channel. Its
// own bypass keeps the smoother following the input, the dry signal passing.
class SmootherPlugin final : public testing::StandInPluginInstance
{
public:
    SmootherPlugin()
        : StandInPluginInstance(BusesProperties()
                                    .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Smoother"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { follow(buffer, true); }
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { follow(buffer, false); }
    using StandInPluginInstance::processBlock;
    using StandInPluginInstance::processBlockBypassed;

private:
    void follow(juce::AudioBuffer<float>& buffer, bool heard)
    {
        for (int channel = 0; channel < std::min(buffer.getNumChannels(), 2); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                auto& state = held[static_cast<std::size_t>(channel)];
                state += 0.1f * (buffer.getSample(channel, i) - state);
                if (heard)
                    buffer.setSample(channel, i, state);
            }
    }

    std::array<float, 2> held {};
};

constexpr int blockSize = 64;

std::unique_ptr<HostedEffectProcessor> preparedSmoother()
{
    // A blank identifier: no crash marker is watched for the test's plug-in.
    auto processor = std::make_unique<HostedEffectProcessor>(std::make_unique<SmootherPlugin>(), "", nullptr);
    processor->setPlayConfigDetails(2, 2, 48000.0, blockSize);
    processor->prepareToPlay(48000.0, blockSize);
    return processor;
}

juce::AudioBuffer<float> toneBlock(int block, float bad = 0.0f)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(channel, i, 0.5f * std::sin(0.07f * static_cast<float>(block * blockSize + i)));
    buffer.setSample(0, 10, bad);
    buffer.setSample(1, 20, bad);
    return buffer;
}

// A NaN or infinity reaching the plug-in, processed or under its own bypass,
// stays out of its history: the blocks after it sound as for a twin that
// heard a 0 in its place, instead of NaN for as long as the history lasts.
TEST(HostedEffectProcessorTest, ANonFiniteInputSampleNeverReachesThePluginsHistory)
{
    const struct
    {
        const char* name;
        float bad;
        bool bypassed;
    } cases[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), false },
        { "+infinity", std::numeric_limits<float>::infinity(), false },
        { "-infinity", -std::numeric_limits<float>::infinity(), false },
        { "NaN while bypassed", std::numeric_limits<float>::quiet_NaN(), true },
        { "infinity while bypassed", std::numeric_limits<float>::infinity(), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto hearing = preparedSmoother();
        auto twin = preparedSmoother();
        juce::MidiBuffer midi;
        int differing = 0;
        for (int block = 0; block < 4; ++block)
        {
            auto heard = toneBlock(block, block == 1 ? c.bad : 0.0f);
            auto clean = toneBlock(block);
            if (block == 1 && c.bypassed)
            {
                hearing->processBlockBypassed(heard, midi);
                twin->processBlockBypassed(clean, midi);
            }
            else
            {
                hearing->processBlock(heard, midi);
                twin->processBlock(clean, midi);
            }
            if (block < 2)
                continue;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! (std::abs(heard.getSample(channel, i) - clean.getSample(channel, i)) <= 1.0e-6f))
                        ++differing;
        }
        EXPECT_EQ(differing, 0) << "samples after the bad one that differ from the twin's";
    }
}

} // namespace
} // namespace tramelo_engine
