/*
 * Runs the built-in dynamics effects, created by name through the factory, and checks how they
 * deal with block sizes, sample rates, channel counts and parameter writes inside a block. Three
 * of the tests give the same busy signal to two instances that differ in one respect and compare
 * the outputs sample by sample; the oversized-block test compares with the input, and the last one
 * compares meters. Processing is in place and effects carry state from block to block, so each
 * side of a comparison has its own instance and its own buffer.
 */
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/engine/effect_visual_sources.h"
#include "tests/engine_plugin/effects/dynamics_test_support.h"

#include <gtest/gtest.h>

#include <tuple>

namespace tramelo_engine::testing
{
namespace
{
// A busy signal: a sine with bursts of noise, different on each channel.
juce::AudioBuffer<float> dynamicsBusySignal(int samples, int seed)
{
    juce::AudioBuffer<float> signal(2, samples);
    juce::Random random(seed);
    // One generator runs on through both channels, so the second gets different noise; its sine is
    // also shifted by one radian.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
        {
            // The first 700 of each 2100 samples carry noise between -0.8 and 0.8: samples 0 to
            // 699, then 2100 to 2799. With the sine the peaks can reach 1.2, above full scale, and
            // the stretches between let an effect recover.
            const float burst = (i / 700) % 3 == 0 ? random.nextFloat() * 1.6f - 0.8f : 0.0f;
            signal.setSample(channel, i, 0.4f * std::sin(0.021f * static_cast<float>(i) + static_cast<float>(channel)) + burst);
        }
    return signal;
}

// Builds a stereo effect ready to play. The factory's result is used at once, so the name must be
// one it knows. maxBlock is the largest block the effect is told to expect.
std::unique_ptr<juce::AudioProcessor> preparedByName(const juce::String& name, double rate, int maxBlock)
{
    initialiseJuceForProcess();
    auto effect = createBuiltInEffect(name);
    effect->setPlayConfigDetails(2, 2, rate, maxBlock);
    effect->prepareToPlay(rate, maxBlock);
    return effect;
}

// Everything but the softener works sample by sample between parameter reads,
// so how the stream is cut into blocks must not show in the output.
TEST(DynamicsEffectBlocks, PerSampleEffectsIgnoreHowTheStreamIsCut)
{
    const char* perSample[] = { "Compressor", "Limiter", "Clipper", "De-Esser", "Transient Shaper" };
    for (const char* name : perSample)
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE(::testing::Message() << name << " at " << rate);
            constexpr int maxBlock = 1024;
            const auto input = dynamicsBusySignal(20000, 11);
            auto steady = input;
            auto ragged = input;
            auto steadyEffect = preparedByName(name, rate, maxBlock);
            auto raggedEffect = preparedByName(name, rate, maxBlock);
            for (auto* effect : { steadyEffect.get(), raggedEffect.get() })
            {
                // The Transient Shaper has no threshold and its attack defaults to 0, so it needs
                // a setting of its own to change the signal. Both instances are set alike.
                if (juce::String(name) == "Transient Shaper")
                    setDynamicsParameter(*effect, "attack", 60.0f);
                else
                    setDynamicsParameter(*effect, "threshold", -18.0f);
            }
            processDynamicsInBlocks(*steadyEffect, steady, maxBlock);

            // Block lengths are drawn from 1 to 1024 with a fixed seed, so a failure repeats; the
            // last one is shortened to what remains of the 20000 samples.
            juce::Random sizes(5);
            juce::MidiBuffer midi;
            for (int start = 0; start < ragged.getNumSamples();)
            {
                const int length = std::min(1 + sizes.nextInt(maxBlock), ragged.getNumSamples() - start);
                // Refers to the samples of ragged from start onwards and owns none, so
                // processBlock writes its result straight into ragged.
                juce::AudioBuffer<float> view(ragged.getArrayOfWritePointers(), 2, start, length);
                raggedEffect->processBlock(view, midi);
                start += length;
            }
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_NEAR(ragged.getSample(channel, i), steady.getSample(channel, i), 1.0e-6f)
                        << "channel " << channel << " sample " << i;
        }
}

// Effects prepared for 512 samples get a single block of 10000. They must leave it exactly as it
// was rather than process a part of it.
TEST(DynamicsEffectBlocks, BlocksBeyondTheScratchCapacityPassUntouched)
{
    for (const char* name : { "Compressor", "Limiter", "De-Esser", "Dynamic Softener" })
    {
        SCOPED_TRACE(name);
        auto effect = preparedByName(name, 48000.0, 512);
        // Processing would plainly show at -12 dB: the softener would scale the samples to about a
        // quarter, and for the others it is a threshold far below the bursts.
        setDynamicsParameter(*effect, juce::String(name) == "Dynamic Softener" ? "outGain" : "threshold", -12.0f);
        const auto input = dynamicsBusySignal(10000, 3);
        auto output = input;
        juce::MidiBuffer midi;
        // Called directly, because going through processDynamicsInBlocks would cut the buffer to
        // size.
        effect->processBlock(output, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ(output.getSample(channel, i), input.getSample(channel, i)) << "sample " << i;
    }
}

TEST(DynamicsEffectBlocks, UnusableSampleRatesAreReplaced)
{
    // A NaN rate works as 44.1 kHz and 4 kHz as 8 kHz: the same output as those rates.
    const std::pair<double, double> cases[] = { { std::numeric_limits<double>::quiet_NaN(), 44100.0 },
                                                { 4000.0, 8000.0 } };
    for (const char* name : { "Compressor", "Limiter", "De-Esser", "Dynamic Softener", "Transient Shaper" })
        for (const auto& [given, usedAs] : cases)
        {
            SCOPED_TRACE(::testing::Message() << name << " at " << given);
            // Parameters stay at their defaults, so the rate is the only difference between the
            // two runs and the outputs must match exactly.
            const auto input = dynamicsBusySignal(4096, 9);
            auto fromGiven = input;
            auto fromUsed = input;
            // The temporary effect lives until the end of the full statement, so it outlasts the
            // call that uses it.
            processDynamicsInBlocks(*preparedByName(name, given, 512), fromGiven, 512);
            processDynamicsInBlocks(*preparedByName(name, usedAs, 512), fromUsed, 512);
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ(fromGiven.getSample(0, i), fromUsed.getSample(0, i)) << "sample " << i;
        }
}

TEST(DynamicsEffectBlocks, AMonoBufferIsProcessedAsTwoEqualChannels)
{
    // Each effect set to work hard on the signal.
    const std::tuple<const char*, const char*, float> cases[] = {
        { "Compressor", "threshold", -18.0f }, { "Limiter", "threshold", -18.0f },
        { "Clipper", "threshold", -18.0f },    { "De-Esser", "threshold", -18.0f },
        { "Dynamic Softener", "depth", 100.0f }, { "Transient Shaper", "attack", 80.0f },
    };
    for (const auto& [name, id, value] : cases)
    {
        SCOPED_TRACE(name);
        auto stereo = dynamicsBusySignal(6000, 17);
        // Both channels have to be equal here, or an effect that links its channels would react to
        // something the mono instance does not hear.
        stereo.copyFrom(1, 0, stereo, 0, 0, stereo.getNumSamples());
        juce::AudioBuffer<float> mono(1, stereo.getNumSamples());
        mono.copyFrom(0, 0, stereo, 0, 0, stereo.getNumSamples());

        auto stereoEffect = preparedByName(name, 48000.0, 512);
        initialiseJuceForProcess();
        // Built by hand, as preparedByName fixes two channels in and two out.
        auto monoEffect = createBuiltInEffect(name);
        monoEffect->setPlayConfigDetails(1, 1, 48000.0, 512);
        monoEffect->prepareToPlay(48000.0, 512);
        for (auto* effect : { stereoEffect.get(), monoEffect.get() })
            setDynamicsParameter(*effect, id, value);
        processDynamicsInBlocks(*stereoEffect, stereo, 512);
        processDynamicsInBlocks(*monoEffect, mono, 512);
        for (int i = 0; i < mono.getNumSamples(); ++i)
            ASSERT_NEAR(mono.getSample(0, i), stereo.getSample(0, i), 1.0e-6f) << "sample " << i;
    }
}


// A lane write inside a block splits it: the meters still take the block's
// largest reduction or overshoot, not the last part's. A steady level, with
// the threshold moved from hard work to none at the block's middle, against
// the same effect doing the hard work for the whole block.
TEST(DynamicsEffectBlocks, AMeterOfASplitBlockTakesTheWholeBlocksPeak)
{
    // The steady 0.25 played below is about -12 dBFS: 38 dB over the compressor's threshold, 8 dB
    // over the other two, and under the 0 dB used to settle.
    const std::tuple<const char*, float> cases[] = { { "Compressor", -50.0f }, { "Limiter", -20.0f },
                                                     { "Clipper", -20.0f } };
    constexpr int block = 512;
    for (const auto& [name, hard] : cases)
    {
        SCOPED_TRACE(name);
        auto whole = preparedByName(name, 48000.0, block);
        auto split = preparedByName(name, 48000.0, block);
        const auto run = [&](juce::AudioProcessor& effect, int blocks) {
            juce::AudioBuffer<float> level(2, blocks * block);
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill(level.getWritePointer(channel), 0.25f, level.getNumSamples());
            processDynamicsInBlocks(effect, level, block);
        };
        for (auto* effect : { whole.get(), split.get() })
        {
            setDynamicsParameter(*effect, "threshold", 0.0f);
            run(*effect, 40); // settled detectors and oversampler, nothing reduced
            // Changed only after the 40 settling blocks, 0.43 s, so both instances enter the
            // measured block in the same state.
            setDynamicsParameter(*effect, "threshold", hard);
        }
        auto& builtIn = dynamic_cast<BuiltInEffectProcessor&>(*split);
        // Sets the threshold to 0 dB at sample 256: the first half of the block works hard and the
        // second reduces nothing.
        ASSERT_TRUE(builtIn.laneSplits().add({ block / 2, builtIn.rawParameter("threshold"), nullptr, 0.0f }));
        run(*whole, 1);
        run(*split, 1);
        EXPECT_EQ(builtIn.rawParameter("threshold")->load(), 0.0f) << "the write took effect";
        // With a steady level and settled detectors, half a block of hard work should reach the
        // same peak as a whole one, so the unsplit instance supplies the expected value.
        const float expected = dynamic_cast<CompressorMeterSource&>(*whole).getCompressorMeter()[2];
        ASSERT_GT(expected, 1.0f) << "the hard half reduced";
        // The tolerance is relative: for a reading of 8 it is 0.0008.
        EXPECT_NEAR(dynamic_cast<CompressorMeterSource&>(*split).getCompressorMeter()[2], expected, expected * 1e-4f);
    }
}

} // namespace
} // namespace tramelo_engine::testing
