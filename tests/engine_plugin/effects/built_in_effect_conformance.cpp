#include "tests/engine_plugin/effects/built_in_effect_conformance.h"

#include "tests/support/allocation_counter.h"
#include "tests/support/lock_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

namespace tramelo_engine::testing
{
namespace
{
constexpr double conformanceRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
constexpr int conformanceMaxBlock = 4096;
constexpr int conformanceBlockSizes[] = { 1, 7, 64, 511, 4096, 3, 1000, 2, 333 };

void prepareConformanceEffect(juce::AudioProcessor& effect, double rate, int maxBlock, int channels = 2)
{
    effect.setPlayConfigDetails(channels, channels, rate, maxBlock);
    effect.prepareToPlay(rate, maxBlock);
}

std::unique_ptr<juce::AudioProcessor> preparedConformanceEffect(const EffectMaker& make, double rate, int maxBlock)
{
    auto effect = make();
    prepareConformanceEffect(*effect, rate, maxBlock);
    return effect;
}

void fillConformanceSignal(juce::AudioBuffer<float>& buffer, int kind, int offset)
{
    const float special[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e-40f };
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float sine = 0.8f * std::sin(0.031f * static_cast<float>(offset + i) + static_cast<float>(channel));
            buffer.setSample(channel, i, kind < 4 && (i % 5) == 0 ? special[kind] : sine);
        }
}

bool allConformanceSamplesFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite(buffer.getSample(channel, i)))
                return false;
    return true;
}

// Blocks of the steady signal, to give the effect a history.
void playConformanceSignal(juce::AudioProcessor& effect, int blocks, int size)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(2, size);
    for (int i = 0; i < blocks; ++i)
    {
        fillConformanceSignal(block, 4, i * size);
        effect.processBlock(block, midi);
    }
}

// Both effects, fed the same blocks from the signal's start, answer alike.
void expectConformanceAnswersAlike(juce::AudioProcessor& used, juce::AudioProcessor& fresh, int blocks, int size)
{
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> fromUsed(2, size);
        juce::AudioBuffer<float> fromFresh(2, size);
        fillConformanceSignal(fromUsed, 4, b * size);
        fillConformanceSignal(fromFresh, 4, b * size);
        used.processBlock(fromUsed, midi);
        fresh.processBlock(fromFresh, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < size; ++i)
                ASSERT_NEAR(fromUsed.getSample(channel, i), fromFresh.getSample(channel, i), 1.0e-5f)
                    << "block " << b << ", channel " << channel << ", sample " << i;
    }
}

void setEveryConformanceParameter(juce::AudioProcessor& effect, float normalised)
{
    for (auto* parameter : effect.getParameters())
        parameter->setValueNotifyingHost(normalised);
}
} // namespace

void checkEffectOutputStaysFinite(const EffectMaker& make, const BetweenBlocks& betweenBlocks)
{
    for (const double rate : conformanceRates)
        for (const float ends : { 0.0f, 1.0f })
        {
            auto effect = preparedConformanceEffect(make, rate, conformanceMaxBlock);
            setEveryConformanceParameter(*effect, ends);
            juce::MidiBuffer midi;
            int offset = 0;
            int kind = 0;
            for (const int size : conformanceBlockSizes)
            {
                juce::AudioBuffer<float> block(2, size);
                if (betweenBlocks)
                    betweenBlocks(kind);
                fillConformanceSignal(block, kind++ % 5, offset);
                offset += size;
                effect->processBlock(block, midi);
                EXPECT_TRUE(allConformanceSamplesFinite(block))
                    << "rate " << rate << ", parameters at " << ends << ", block of " << size;
            }
        }
}

void checkEffectStateRoundTrip(const EffectMaker& make)
{
    auto source = make();
    juce::Random random(0x5eed);
    for (auto* parameter : source->getParameters())
    {
        // Away from the default, so that a restore that does nothing shows.
        float value = random.nextFloat();
        if (std::abs(value - parameter->getDefaultValue()) < 0.2f)
            value = parameter->getDefaultValue() < 0.5f ? 0.95f : 0.05f;
        // Stepped parameters save their step, not the value between steps.
        const int steps = parameter->getNumSteps();
        if (parameter->isDiscrete() && steps > 1)
            value = std::round(value * static_cast<float>(steps - 1)) / static_cast<float>(steps - 1);
        parameter->setValueNotifyingHost(value);
    }
    juce::MemoryBlock state;
    source->getStateInformation(state);

    auto restored = make();
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const auto& sourceParameters = source->getParameters();
    const auto& restoredParameters = restored->getParameters();
    ASSERT_EQ(sourceParameters.size(), restoredParameters.size());
    for (int i = 0; i < sourceParameters.size(); ++i)
        EXPECT_NEAR(restoredParameters[i]->getValue(), sourceParameters[i]->getValue(), 1.0e-4f)
            << sourceParameters[i]->getName(64);

    juce::MemoryBlock noise(256);
    random.fillBitsRandomly(noise.getData(), noise.getSize());
    juce::MemoryBlock otherTag;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("notSavedParams"), otherTag);
    for (const auto* refused : { &noise, &otherTag })
    {
        auto fresh = make();
        fresh->setStateInformation(refused->getData(), static_cast<int>(refused->getSize()));
        for (auto* parameter : fresh->getParameters())
            EXPECT_FLOAT_EQ(parameter->getValue(), parameter->getDefaultValue()) << parameter->getName(64);
    }
}

void checkEffectResetForgetsHistory(const EffectMaker& make)
{
    constexpr int size = 512;
    auto used = preparedConformanceEffect(make, 48000.0, size);
    auto fresh = preparedConformanceEffect(make, 48000.0, size);
    playConformanceSignal(*used, 8, size);
    used->reset();
    expectConformanceAnswersAlike(*used, *fresh, 1, size);
}

void checkEffectPrepareAgainStartsFresh(const EffectMaker& make)
{
    constexpr int secondBlock = 1024;
    auto used = preparedConformanceEffect(make, 44100.0, 256);
    playConformanceSignal(*used, 16, 256);
    prepareConformanceEffect(*used, 96000.0, secondBlock);
    auto fresh = preparedConformanceEffect(make, 96000.0, secondBlock);
    EXPECT_EQ(used->getLatencySamples(), fresh->getLatencySamples());
    expectConformanceAnswersAlike(*used, *fresh, 4, secondBlock);
}

void checkEffectMonoMatchesEqualStereo(const EffectMaker& make)
{
    constexpr int size = 512;
    auto mono = make();
    prepareConformanceEffect(*mono, 48000.0, size, 1);
    auto stereo = preparedConformanceEffect(make, 48000.0, size);
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
    {
        juce::AudioBuffer<float> one(1, size);
        juce::AudioBuffer<float> two(2, size);
        fillConformanceSignal(one, 4, i * size);
        fillConformanceSignal(two, 4, i * size);
        two.copyFrom(1, 0, two, 0, 0, size);
        mono->processBlock(one, midi);
        stereo->processBlock(two, midi);
        for (int s = 0; s < size; ++s)
            ASSERT_NEAR(one.getSample(0, s), two.getSample(0, s), 1.0e-6f) << "block " << i << ", sample " << s;
    }
}

void checkEffectBypassPassesInput(const EffectMaker& make)
{
    constexpr int size = 256;
    constexpr int fadeBlocks = 8;
    auto effect = preparedConformanceEffect(make, 48000.0, size);
    const int latency = effect->getLatencySamples();
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> history(2, (fadeBlocks + 1) * size);
    for (int blockIndex = 0; blockIndex <= fadeBlocks; ++blockIndex)
    {
        juce::AudioBuffer<float> block(2, size);
        fillConformanceSignal(block, 4, blockIndex * size);
        for (int channel = 0; channel < 2; ++channel)
            history.copyFrom(channel, blockIndex * size, block, channel, 0, size);
        effect->processBlockBypassed(block, midi);
        if (blockIndex < fadeBlocks)
            continue;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < size; ++i)
            {
                const int source = blockIndex * size + i - latency;
                ASSERT_GE(source, 0);
                ASSERT_NEAR(block.getSample(channel, i), history.getSample(channel, source), 1.0e-6f)
                    << "channel " << channel << " sample " << i << ", latency " << latency;
            }
    }
}

void checkEffectBlocksDoNotAllocate(const EffectMaker& make, const BetweenBlocks& betweenBlocks)
{
    // The usual setup, and the highest rate with a longer block after a
    // first prepare at a lower one, starting from every parameter at its top
    // (the longest delays): what prepare sizes must fit both.
    const struct
    {
        double rate;
        int maxBlock;
        bool fromLowerRateAtTheTop;
    } setups[] = { { 48000.0, 1024, false }, { 192000.0, 4096, true } };
    for (const auto& setup : setups)
    {
        auto effect = setup.fromLowerRateAtTheTop ? preparedConformanceEffect(make, 44100.0, 512) : make();
        if (setup.fromLowerRateAtTheTop)
            setEveryConformanceParameter(*effect, 1.0f);
        effect->setPlayConfigDetails(2, 2, setup.rate, setup.maxBlock);
        effect->prepareToPlay(setup.rate, setup.maxBlock);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block(2, setup.maxBlock);
        const auto& parameters = effect->getParameters();
        long allocations = 0;
        long frees = 0;
        long locks = 0;
        long waits = 0;
        for (int round = 0; round < 24; ++round)
        {
            if (round > 0 || ! setup.fromLowerRateAtTheTop)
                for (int p = 0; p < parameters.size(); ++p)
                    parameters[p]->setValueNotifyingHost(static_cast<float>((round * 7 + p * 3) % 11) / 10.0f);
            if (betweenBlocks)
                betweenBlocks(round);
            fillConformanceSignal(block, 4, round * setup.maxBlock);
            const int samples = 1 + (round * 97 * (setup.maxBlock / 1024)) % setup.maxBlock;
            juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, samples);
            tramelo::testing::resetCountedAllocations();
            tramelo::testing::resetCountedLocks();
            {
                const tramelo::testing::ScopedAllocationCount counting;
                const tramelo::testing::ScopedLockCount countingLocks;
                if (round % 3 == 2)
                    effect->processBlockBypassed(view, midi);
                else
                    effect->processBlock(view, midi);
            }
            allocations += tramelo::testing::countedAllocations();
            frees += tramelo::testing::countedFrees();
            locks += tramelo::testing::countedLocks();
            waits += tramelo::testing::countedWaits();
        }
        EXPECT_EQ(allocations, 0) << "at " << setup.rate << " Hz";
        EXPECT_EQ(frees, 0) << "at " << setup.rate << " Hz";
        if (tramelo::testing::lockCountingAvailable())
        {
            EXPECT_EQ(locks, 0) << "at " << setup.rate << " Hz";
            EXPECT_EQ(waits, 0) << "at " << setup.rate << " Hz";
        }
    }
}

void checkEffectRecoversFromOverflowingBlock(const EffectMaker& make, OverflowRecovery recovery)
{
    constexpr int size = 512;
    constexpr int toneBlocks = 4;
    constexpr int watchedBlocks = 4;
    constexpr float nearLimit = 3.0e38f;
    // Neighbouring samples and the two channels opposed (differences
    // overflow), and one level everywhere (sums and gains overflow).
    const std::function<float(int, int)> patterns[] = {
        [](int channel, int i) { return (i + channel) % 2 == 0 ? nearLimit : -nearLimit; },
        [](int, int) { return nearLimit; },
    };
    for (size_t p = 0; p < std::size(patterns); ++p)
    {
        SCOPED_TRACE(::testing::Message() << "pattern " << p);
        auto effect = preparedConformanceEffect(make, 48000.0, size);
        auto twin = preparedConformanceEffect(make, 48000.0, size);
        juce::MidiBuffer midi;
        const int blocks = toneBlocks + 1 + recovery.memoryBlocks + watchedBlocks;
        double heard = 0.0;
        double twinHeard = 0.0;
        float loudest = 0.0f;
        float twinLoudest = 0.0f;
        // The recovery's resets run on the audio thread too.
        long allocations = 0;
        long frees = 0;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> block(2, size);
            juce::AudioBuffer<float> twinBlock(2, size);
            fillConformanceSignal(block, 4, b * size);
            fillConformanceSignal(twinBlock, 4, b * size);
            if (b == toneBlocks)
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < size; ++i)
                        block.setSample(channel, i, patterns[p](channel, i));
            tramelo::testing::resetCountedAllocations();
            {
                const tramelo::testing::ScopedAllocationCount counting;
                effect->processBlock(block, midi);
            }
            allocations += tramelo::testing::countedAllocations();
            frees += tramelo::testing::countedFrees();
            twin->processBlock(twinBlock, midi);
            const int after = b - toneBlocks - 1;
            if (after < 0)
                continue;
            ASSERT_TRUE(allConformanceSamplesFinite(block)) << "block " << after << " after the bad one";
            if (after < recovery.memoryBlocks)
                continue;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < size; ++i)
                {
                    const float sample = block.getSample(channel, i);
                    const float twinSample = twinBlock.getSample(channel, i);
                    if (recovery.meetsTheTwin)
                        ASSERT_NEAR(sample, twinSample, 1.0e-4f)
                            << "block " << after << " after the bad one, channel " << channel << ", sample " << i;
                    heard += static_cast<double>(sample) * sample;
                    twinHeard += static_cast<double>(twinSample) * twinSample;
                    loudest = std::max(loudest, std::abs(sample));
                    twinLoudest = std::max(twinLoudest, std::abs(twinSample));
                }
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(frees, 0);
        // Not silenced, and not left ringing far above the tone either.
        EXPECT_GE(heard, 0.1 * twinHeard);
        EXPECT_LE(loudest, 2.0f * twinLoudest + 1.0e-3f);
    }
}

} // namespace tramelo_engine::testing
