#include "tests/engine_plugin/effects/built_in_effect_conformance.h"

#include "tests/support/allocation_counter.h"
#include "tests/support/lock_counter.h"
#include "tests/support/thread_page_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <malloc.h>
#include <optional>
#include <string>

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
                ASSERT_NEAR(fromUsed.getSample(channel, i), fromFresh.getSample(channel, i),
                            1.0e-5f * std::max(1.0f, std::abs(fromFresh.getSample(channel, i))))
                    << "block " << b << ", channel " << channel << ", sample " << i;
    }
}

// What an effect and its untouched twin let be heard over the same span.
struct TwinComparison
{
    double heard = 0.0;
    double twinHeard = 0.0;
    float loudest = 0.0f;
    float twinLoudest = 0.0f;

    void add(float sample, float twinSample) noexcept
    {
        heard += static_cast<double>(sample) * sample;
        twinHeard += static_cast<double>(twinSample) * twinSample;
        loudest = std::max(loudest, std::abs(sample));
        twinLoudest = std::max(twinLoudest, std::abs(twinSample));
    }
};

void setEveryConformanceParameter(juce::AudioProcessor& effect, float normalised)
{
    for (auto* parameter : effect.getParameters())
        parameter->setValueNotifyingHost(normalised);
}

// Longer than the longest line a built-in effect keeps (the Delay's 2 s at
// its top, with its width and modulation): history played this long fills
// every line, and a line left full shows within this long after.
constexpr double conformanceMemorySeconds = 2.5;

int conformanceMemoryBlocks(double rate, int size)
{
    return static_cast<int>(std::ceil(conformanceMemorySeconds * rate / size));
}

// The defaults, and every parameter at its top, where the lines are longest.
const struct
{
    const char* name;
    std::optional<float> ends;
} conformanceHistorySettings[] = { { "parameters at their defaults", std::nullopt },
                                   { "every parameter at its top", 1.0f } };

// Set before it is prepared, so that nothing is still gliding to the settings.
std::unique_ptr<juce::AudioProcessor> settledConformanceEffect(const EffectMaker& make, std::optional<float> ends,
                                                               double rate, int maxBlock)
{
    auto effect = make();
    if (ends.has_value())
        setEveryConformanceParameter(*effect, *ends);
    prepareConformanceEffect(*effect, rate, maxBlock);
    return effect;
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
    constexpr double rate = 48000.0;
    constexpr int size = 512;
    for (const auto& settings : conformanceHistorySettings)
    {
        SCOPED_TRACE(settings.name);
        auto used = settledConformanceEffect(make, settings.ends, rate, size);
        auto fresh = settledConformanceEffect(make, settings.ends, rate, size);
        playConformanceSignal(*used, conformanceMemoryBlocks(rate, size), size);
        used->reset();
        expectConformanceAnswersAlike(*used, *fresh, conformanceMemoryBlocks(rate, size), size);
    }
}

void checkEffectPrepareAgainStartsFresh(const EffectMaker& make)
{
    // Another rate and block size; then the same ones, and the same rate with
    // a longer block, where the buffers keep their size and only a clear empties them.
    const struct
    {
        double firstRate;
        int firstBlock;
        double rate;
        int block;
    } preparations[] = { { 44100.0, 256, 96000.0, 1024 }, { 48000.0, 512, 48000.0, 512 }, { 48000.0, 512, 48000.0, 1024 } };
    for (const auto& settings : conformanceHistorySettings)
        for (const auto& again : preparations)
        {
            SCOPED_TRACE(::testing::Message() << settings.name << ", prepared at " << again.firstRate << " Hz for "
                                              << again.firstBlock << " samples, then at " << again.rate << " Hz for "
                                              << again.block);
            auto used = settledConformanceEffect(make, settings.ends, again.firstRate, again.firstBlock);
            playConformanceSignal(*used, conformanceMemoryBlocks(again.firstRate, again.firstBlock), again.firstBlock);
            prepareConformanceEffect(*used, again.rate, again.block);
            auto fresh = settledConformanceEffect(make, settings.ends, again.rate, again.block);
            EXPECT_EQ(used->getLatencySamples(), fresh->getLatencySamples());
            expectConformanceAnswersAlike(*used, *fresh, conformanceMemoryBlocks(again.rate, again.block), again.block);
        }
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

void checkEffectFirstBlocksTakeNoPageFault(const EffectMaker& make)
{
    constexpr double rate = 48000.0;
    juce::MidiBuffer midi;
    const tramelo::testing::NoTransparentHugePages smallPages;
    tramelo::testing::OwnedPages owned;
    ASSERT_TRUE(owned.readable());
    // The usual block, one that does not divide the 8192-sample scratch
    // capacity, and a long one.
    for (const int blockSize : { 512, 441, 4096 })
    {
        juce::AudioBuffer<float> block(2, blockSize);
        // The defaults, then every parameter at each end: paths the defaults
        // leave idle use buffers of their own.
        for (const std::optional<float> ends : { std::optional<float> {}, std::optional(0.0f), std::optional(1.0f) })
        {
            // Blocks enough to go once round a ring of the scratch capacity.
            const int blocks = std::max(16, (8192 + blockSize - 1) / blockSize);
            const auto faultsOfFirstBlocks = [&] {
                auto effect = preparedConformanceEffect(make, rate, blockSize);
                if (ends.has_value())
                    setEveryConformanceParameter(*effect, *ends);
                long faults = 0;
                owned.take();
                for (int b = 0; b < blocks; ++b)
                {
                    fillConformanceSignal(block, 4, b * blockSize);
                    const long before = tramelo::testing::pageFaultsOfThisThread();
                    effect->processBlock(block, midi);
                    // Only a fault that took memory the process had not written is a first
                    // touch: on a busy machine the kernel also faults on pages it moves.
                    if (const long taken = tramelo::testing::pageFaultsOfThisThread() - before; taken > 0)
                    {
                        faults += std::min(taken, static_cast<long>(owned.newSinceTake()));
                        owned.take();
                    }
                }
                return faults;
            };
            // A twin runs first, so that the code and shared tables the blocks read
            // are mapped and only the effect's own memory counts; the heap's free
            // pages then go back to the system, so the next effect's buffers start
            // unmapped, as a fresh allocation's do.
            faultsOfFirstBlocks();
            tramelo::testing::touchThisThreadsStack();
            malloc_trim(0);
            EXPECT_EQ(faultsOfFirstBlocks(), 0)
                << "page faults in the first blocks of " << blockSize << " samples after prepare, parameters "
                << (ends.has_value() ? "all at " + juce::String(*ends) : juce::String("at their defaults"));
        }
    }
}

void checkEffectBlocksDoNotAllocate(const EffectMaker& make, const BetweenBlocks& betweenBlocks)
{
    // The usual setup, the highest rate with a longer block after a first
    // prepare at a lower one, starting from every parameter at its top (the
    // longest delays), and blocks longer than the engine ever asks for (a
    // device that delivers more): what prepare sizes must fit all three.
    const struct
    {
        double rate;
        int maxBlock;
        bool fromLowerRateAtTheTop;
    } setups[] = { { 48000.0, 1024, false }, { 192000.0, 4096, true }, { 48000.0, 16384, false } };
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

namespace
{
// The longest block the engine asks for.
constexpr int hostileLongestBlock = 8192;
// Single samples, odd lengths and the longest block, in turn.
constexpr int hostileBlockSizes[] = { 1, hostileLongestBlock, 7, 4097, 333, 1, hostileLongestBlock, 1023, 2 };
// The bad block's own length, taken in turn from rate to rate.
constexpr int hostileBadBlockSizes[] = { 4097, 1, hostileLongestBlock, 333, 64, 1023 };
constexpr double hostileWarmSeconds = 0.05;
// Beyond the effect's own tail: envelopes, smoothing and modulation coming
// back; the slowest, a one-second release, from the loudest input taken.
constexpr double hostileSettlingSeconds = 8.0;
// Once the tail is over, the settling ends at the first span of this length
// in which the effect answers as its twin does.
constexpr double hostileProbeSeconds = 0.05;
constexpr double hostileHeardSeconds = 0.25;
// Long enough for filter and envelope decays to reach the subnormal range.
constexpr double hostileSilenceSeconds = 3.0;
// Noise of ±0.5 never comes out this loud (+80 dBFS) at any setting: beyond
// it, the effect runs away, its twin with it.
constexpr float hostileRunawayLevel = 1.0e4f;

// Deterministic white noise of ±0.5, by sample index and channel.
float hostileNoise(std::int64_t index, int channel) noexcept
{
    auto x = static_cast<std::uint32_t>(index) * 2654435761u ^ (channel == 0 ? 0x7f4a7c15u : 0x9e3779b9u);
    x ^= x >> 16;
    x *= 0x85ebca6bu;
    x ^= x >> 13;
    x *= 0xc2b2ae35u;
    x ^= x >> 16;
    return static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
}

struct HostileInput
{
    const char* name;
    // The bad block's samples; none for the impulse and its silence.
    std::function<float(int channel, int i)> sample;
    bool bypassed = false;
};

const HostileInput hostileInputs[] = {
    { "NaN", [](int, int) { return std::numeric_limits<float>::quiet_NaN(); } },
    { "+infinity", [](int, int) { return std::numeric_limits<float>::infinity(); } },
    { "-infinity", [](int, int) { return -std::numeric_limits<float>::infinity(); } },
    { "full-scale DC", [](int, int) { return 1.0f; } },
    { "1e30", [](int, int) { return 1.0e30f; } },
    { "1e30 alternating", [](int channel, int i) { return (i + channel) % 2 == 0 ? 1.0e30f : -1.0e30f; } },
    { "NaN while bypassed", [](int, int) { return std::numeric_limits<float>::quiet_NaN(); }, true },
    { "1e30 while bypassed", [](int, int) { return 1.0e30f; }, true },
    { "impulse, then silence", {} },
};

// Every parameter's normalised value for a block, by the parameter's index.
struct HostileEnds
{
    const char* name;
    std::function<float(int block, int parameter)> value;
    bool jumps = false;
};

const HostileEnds hostileEnds[] = {
    { "every parameter at its minimum", [](int, int) { return 0.0f; } },
    { "every parameter at its maximum", [](int, int) { return 1.0f; } },
    { "even parameters at the minimum, odd at the maximum", [](int, int p) { return p % 2 == 0 ? 0.0f : 1.0f; } },
    { "even parameters at the maximum, odd at the minimum", [](int, int p) { return p % 2 == 0 ? 1.0f : 0.0f; } },
    { "every parameter jumping between its ends", [](int b, int) { return b % 2 == 0 ? 0.0f : 1.0f; }, true },
};

void setHostileEnds(juce::AudioProcessor& effect, const HostileEnds& ends, int block)
{
    const auto& parameters = effect.getParameters();
    for (int p = 0; p < parameters.size(); ++p)
    {
        const float value = ends.value(block, p);
        if (parameters[p]->getValue() != value)
            parameters[p]->setValueNotifyingHost(value);
    }
}

bool isZeroOrNormal(float sample) noexcept
{
    return sample == 0.0f || std::abs(sample) >= std::numeric_limits<float>::min();
}

std::string hostileSampleText(float sample)
{
    return juce::String(sample, 10, true).toStdString();
}

// Heard (unless the twin is silent too) and no louder than the twin.
bool answersLikeTheTwin(const TwinComparison& compared, std::int64_t frames) noexcept
{
    const bool twinSilent = compared.twinHeard <= 1.0e-10 * static_cast<double>(2 * frames);
    return (twinSilent || compared.heard >= 0.1 * compared.twinHeard)
           && compared.loudest <= 2.0f * compared.twinLoudest + 1.0e-3f;
}

// One effect and its twin through warm noise, the hostile input, the
// settling noise and the heard noise.
void runHostileCase(const EffectMaker& make, const BetweenBlocks& betweenBlocks, double rate, int badBlock,
                    const HostileEnds& ends, const HostileInput& input)
{
    auto effect = make();
    auto twin = make();
    for (auto* one : { effect.get(), twin.get() })
    {
        setHostileEnds(*one, ends, 0);
        one->setPlayConfigDetails(2, 2, rate, hostileLongestBlock);
        one->prepareToPlay(rate, hostileLongestBlock);
    }
    // The tail at either end of a jump, read from the effect itself.
    double tail = effect->getTailLengthSeconds();
    if (ends.jumps)
    {
        setHostileEnds(*twin, ends, 1);
        tail = std::max(tail, twin->getTailLengthSeconds());
        setHostileEnds(*twin, ends, 0);
    }
    const auto samplesOf = [rate](double seconds) { return static_cast<std::int64_t>(std::ceil(seconds * rate)); };
    const bool impulse = ! input.sample;
    const std::int64_t warmEnd = samplesOf(hostileWarmSeconds);
    const std::int64_t badEnd = warmEnd + (impulse ? samplesOf(hostileSilenceSeconds) : badBlock);
    // Until the tail is over the twin's memory differs, however sound the effect.
    const std::int64_t probedFrom = badEnd + samplesOf(tail);
    const std::int64_t settleLimit = probedFrom + samplesOf(hostileSettlingSeconds);
    const std::int64_t heardFrames = samplesOf(hostileHeardSeconds);
    const std::int64_t probeFrames = samplesOf(hostileProbeSeconds);
    // Known once the effect has settled, or its time is up.
    std::int64_t settledAt = -1;
    std::int64_t end = settleLimit + heardFrames;

    juce::AudioBuffer<float> block(2, hostileLongestBlock);
    juce::AudioBuffer<float> twinBlock(2, hostileLongestBlock);
    juce::MidiBuffer midi;
    TwinComparison compared;
    TwinComparison probe;
    std::int64_t probed = 0;
    long allocations = 0;
    long frees = 0;
    int blockIndex = 0;
    for (std::int64_t at = 0; at < end; ++blockIndex)
    {
        const bool bad = at == warmEnd;
        const std::int64_t phaseEnd = at < warmEnd ? warmEnd : at < badEnd ? badEnd : settledAt < 0 ? settleLimit : end;
        int size = bad && ! impulse ? badBlock : hostileBlockSizes[blockIndex % std::size(hostileBlockSizes)];
        size = static_cast<int>(std::min<std::int64_t>(size, phaseEnd - at));
        if (ends.jumps)
            for (auto* one : { effect.get(), twin.get() })
                setHostileEnds(*one, ends, blockIndex);
        if (betweenBlocks)
            betweenBlocks(blockIndex);
        const bool inHostile = at >= warmEnd && at < badEnd;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < size; ++i)
            {
                const float noise = hostileNoise(at + i, channel);
                float sample = noise;
                if (inHostile)
                    sample = impulse ? (at + i == warmEnd ? 1.0f : 0.0f) : input.sample(channel, i);
                block.setSample(channel, i, sample);
                twinBlock.setSample(channel, i, noise);
            }
        juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, size);
        juce::AudioBuffer<float> twinView(twinBlock.getArrayOfWritePointers(), 2, size);
        tramelo::testing::resetCountedAllocations();
        {
            const tramelo::testing::ScopedAllocationCount counting;
            if (bad && input.bypassed)
                effect->processBlockBypassed(view, midi);
            else
                effect->processBlock(view, midi);
        }
        allocations += tramelo::testing::countedAllocations();
        frees += tramelo::testing::countedFrees();
        // The twin is bypassed for the same block, so only the input differs.
        if (bad && input.bypassed)
            twin->processBlockBypassed(twinView, midi);
        else
            twin->processBlock(twinView, midi);
        const bool passedThrough = bad && input.bypassed;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < size; ++i)
            {
                const std::int64_t index = at + i;
                const float sample = view.getSample(channel, i);
                const float twinSample = twinView.getSample(channel, i);
                // A bypass hands its input on as it came.
                if (! passedThrough)
                    ASSERT_TRUE(std::isfinite(sample))
                        << "sample " << index << " (" << (index - warmEnd) << " after the input began), channel "
                        << channel << ", in a block of " << size;
                if (impulse && inHostile)
                    ASSERT_TRUE(isZeroOrNormal(sample))
                        << "subnormal " << hostileSampleText(sample) << " at " << (index - warmEnd)
                        << " samples after the impulse, channel " << channel;
                if (settledAt >= 0)
                    compared.add(sample, twinSample);
                else if (index >= probedFrom)
                    probe.add(sample, twinSample);
            }
        at += size;
        if (settledAt >= 0 || at <= probedFrom)
            continue;
        probed += std::min<std::int64_t>(size, at - probedFrom);
        if (probed >= probeFrames || at >= settleLimit)
        {
            if (answersLikeTheTwin(probe, probed) || at >= settleLimit)
            {
                settledAt = at;
                end = at + heardFrames;
            }
            probe = {};
            probed = 0;
        }
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    // A twin that is itself silent at these settings asks only for silence.
    EXPECT_TRUE(answersLikeTheTwin(compared, end - settledAt))
        << "after " << static_cast<double>(settledAt - badEnd) / rate << " s of settling (at most "
        << tail + hostileSettlingSeconds << "): heard " << compared.heard << " against the twin's "
        << compared.twinHeard << ", peak " << compared.loudest << " against " << compared.twinLoudest;
    EXPECT_LE(std::max(compared.loudest, compared.twinLoudest), hostileRunawayLevel) << "noise ran away";
}
} // namespace

const std::vector<double>& hostileInputRates()
{
    static const std::vector<double> rates { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    return rates;
}

void checkEffectSurvivesHostileInput(const EffectMaker& make, double sampleRate, bool withJumpingEnds,
                                     const BetweenBlocks& betweenBlocks)
{
    const auto& rates = hostileInputRates();
    const auto rateIndex = static_cast<size_t>(std::find(rates.begin(), rates.end(), sampleRate) - rates.begin());
    const int badBlock = hostileBadBlockSizes[rateIndex % std::size(hostileBadBlockSizes)];
    for (const auto& ends : hostileEnds)
        for (const auto& input : hostileInputs)
        {
            if (ends.jumps && ! withJumpingEnds)
                continue;
            SCOPED_TRACE(::testing::Message() << input.name << " at " << sampleRate << " Hz, " << ends.name);
            runHostileCase(make, betweenBlocks, sampleRate, badBlock, ends, input);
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
        TwinComparison compared;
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
                    compared.add(sample, twinSample);
                }
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(frees, 0);
        // Not silenced, and not left ringing far above the tone either.
        EXPECT_GE(compared.heard, 0.1 * compared.twinHeard);
        EXPECT_LE(compared.loudest, 2.0f * compared.twinLoudest + 1.0e-3f);
    }
}

} // namespace tramelo_engine::testing
