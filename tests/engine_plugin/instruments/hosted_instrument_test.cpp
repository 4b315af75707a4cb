#include "engine_plugin/instruments/hosted_instrument.h"

#include "tests/engine_plugin/hosting/stand_in_plugin_instance.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/thread_page_faults.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <limits>

namespace tramelo_engine::testing
{
namespace
{
// An instrument with one output bus of the given width: every block it writes
// 0.01 × (channel + 1) into each channel it is given, and remembers the
// block's shape.
class WideTestInstrument final : public StandInPluginInstance
{
public:
    explicit WideTestInstrument(int channels)
        : StandInPluginInstance(
              BusesProperties().withOutput("Output", juce::AudioChannelSet::discreteChannels(channels), true))
    {
    }

    const juce::String getName() const override { return "Wide Test Instrument"; }
    bool acceptsMidi() const override { return true; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        lastChannels = buffer.getNumChannels();
        lastSamples = buffer.getNumSamples();
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 0.01f * static_cast<float>(channel + 1),
                                              buffer.getNumSamples());
    }
    using StandInPluginInstance::processBlock;

    int lastChannels = 0;
    int lastSamples = 0;
};

// A multi-output instrument renders every one of its channels; JUCE keeps
// room for only 31 channel pointers inside a buffer, so the wide ones are
// where a per-block allocation would show.
TEST(HostedInstrumentTest, RenderingAnyPreparedChannelCountAllocatesNothing)
{
    for (const int channels : { 2, 31, 32, 64 })
    {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        auto owned = std::make_unique<WideTestInstrument>(channels);
        auto* plugin = owned.get();
        HostedInstrument hosted(std::move(owned), {}, nullptr);
        hosted.prepare(48000.0, 512);
        ASSERT_EQ(hosted.getProcessChannels(), channels);

        // Sized by setSize, whose own measure lets the shorter blocks below reuse the memory.
        juce::AudioBuffer<float> block;
        block.setSize(2, 512);
        juce::MidiBuffer midi;
        hosted.render(block, midi); // warm-up

        int misshapen = 0;
        tramelo::testing::resetCountedAllocations();
        {
            const tramelo::testing::ScopedAllocationCount counting;
            for (int b = 0; b < 100; ++b)
            {
                // A shorter block now and then, and the full size again after it.
                const int n = b % 10 == 3 ? 200 : 512;
                block.setSize(2, n, false, false, true);
                hosted.render(block, midi);
                misshapen += plugin->lastChannels != channels || plugin->lastSamples != n ? 1 : 0;
            }
        }
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(tramelo::testing::countedFrees(), 0);
        EXPECT_EQ(misshapen, 0) << "the instance renders all its channels and the block's samples";
        EXPECT_FLOAT_EQ(block.getSample(0, 511), 0.01f);
        EXPECT_FLOAT_EQ(block.getSample(1, 0), 0.02f);
    }
}

// The buffers the instance renders into and the gains are written when
// prepared: a fresh allocation is mapped only at its first write, which would
// otherwise be the audio thread's, at the first block.
TEST(HostedInstrumentTest, FirstBlocksAfterPrepareTakeNoPageFault)
{
    if (! tramelo::testing::countsCAllocations())
        GTEST_SKIP() << "the sanitizers' allocator keeps the pages it was given";
    for (const int channels : { 2, 64 })
    {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        juce::AudioBuffer<float> block(2, 512);
        juce::MidiBuffer midi;
        const auto faultsOfFirstBlocks = [&] {
            HostedInstrument hosted(std::make_unique<WideTestInstrument>(channels), {}, nullptr);
            hosted.prepare(48000.0, 512);
            long faults = 0;
            for (int b = 0; b < 16; ++b)
            {
                const long before = tramelo::testing::pageFaultsOfThisThread();
                hosted.render(block, midi);
                faults += tramelo::testing::pageFaultsOfThisThread() - before;
            }
            return faults;
        };
        // A twin maps the code its blocks run; the heap's free pages then go
        // back to the system, so the next instrument's buffers start unmapped.
        faultsOfFirstBlocks();
        tramelo::testing::touchThisThreadsStack();
        malloc_trim(0);
        EXPECT_EQ(faultsOfFirstBlocks(), 0) << "page faults in the first blocks after prepare";
    }
}

// An instrument that writes `bad` into a few samples of a steady 0.25.
class BadSampleInstrument final : public StandInPluginInstance
{
public:
    explicit BadSampleInstrument(float badValue)
        : StandInPluginInstance(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
          bad(badValue)
    {
    }

    const juce::String getName() const override { return "Bad Sample Instrument"; }
    bool acceptsMidi() const override { return true; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 0.25f, buffer.getNumSamples());
        buffer.setSample(0, 3, bad);
        buffer.setSample(1, 7, bad);
    }
    using StandInPluginInstance::processBlock;

private:
    float bad;
};

// The instrument's output joins its row's other clips in one sum: a NaN or
// infinity left in it would silence them too where it falls. It leaves as 0,
// the instrument's good samples as they were.
TEST(HostedInstrumentTest, ANonFiniteSampleOfTheInstrumentLeavesAsSilence)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE(bad);
        HostedInstrument hosted(std::make_unique<BadSampleInstrument>(bad), {}, nullptr);
        hosted.prepare(48000.0, 64);
        juce::AudioBuffer<float> block(2, 64);
        juce::MidiBuffer midi;
        hosted.render(block, midi);
        int nonFinite = 0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 64; ++i)
                nonFinite += std::isfinite(block.getSample(channel, i)) ? 0 : 1;
        EXPECT_EQ(nonFinite, 0);
        EXPECT_EQ(block.getSample(0, 3), 0.0f);
        EXPECT_EQ(block.getSample(1, 7), 0.0f);
        EXPECT_GT(block.getSample(0, 4), 0.0f) << "the good samples sound";
        EXPECT_FLOAT_EQ(block.getSample(0, 4), block.getSample(1, 3));
    }
}

} // namespace
} // namespace tramelo_engine::testing
