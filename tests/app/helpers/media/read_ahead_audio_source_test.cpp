#include "app/helpers/media/read_ahead_audio_source.h"

#include "tests/support/allocation_counter.h"
#include "tests/support/lock_counter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tramelo::testing
{
namespace
{

// A reader of a mono file of one level whose reads can be held, as a slow
// disk holds them.
class HeldDiskReader final : public juce::AudioFormatReader
{
public:
    struct Hold
    {
        std::mutex lock;
        std::condition_variable released;
        bool held = true;
        std::atomic<bool> reading { false };

        void release()
        {
            {
                const std::lock_guard guard(lock);
                held = false;
            }
            released.notify_all();
        }
    };

    HeldDiskReader(std::shared_ptr<Hold> holdToUse, juce::int64 frames, float levelToGive)
        : juce::AudioFormatReader(nullptr, "held"), hold(std::move(holdToUse)), level(levelToGive)
    {
        sampleRate = 48000.0;
        numChannels = 1;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = frames;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64, int numSamples) override
    {
        hold->reading = true;
        {
            std::unique_lock guard(hold->lock);
            hold->released.wait(guard, [this] { return ! hold->held; });
        }
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destChannels[channel] != nullptr)
                std::fill_n(reinterpret_cast<float*>(destChannels[channel]) + startOffsetInDestBuffer, numSamples, level);
        return true;
    }

private:
    std::shared_ptr<Hold> hold;
    const float level;
};

// A reader of a mono file of one level whose reads from a frame on fail
// while the disk is bad.
class FailingDiskReader final : public juce::AudioFormatReader
{
public:
    FailingDiskReader(std::shared_ptr<std::atomic<bool>> badToUse, juce::int64 frames, juce::int64 failingFrom, float levelToGive)
        : juce::AudioFormatReader(nullptr, "failing"), bad(std::move(badToUse)), from(failingFrom), level(levelToGive)
    {
        sampleRate = 48000.0;
        numChannels = 1;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = frames;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 start, int numSamples) override
    {
        if (*bad && start + numSamples > from)
            return false;
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destChannels[channel] != nullptr)
                std::fill_n(reinterpret_cast<float*>(destChannels[channel]) + startOffsetInDestBuffer, numSamples, level);
        return true;
    }

private:
    std::shared_ptr<std::atomic<bool>> bad;
    const juce::int64 from;
    const float level;
};

// A read of the file that fails is no end of it: the play reaches it as a
// failure, gives silence there and keeps its place, until a move to that
// place reads it again. What was read before it fades out into the silence
// instead of being cut off, as a stopped play does.
TEST(ReadAheadAudioSourceTest, AFailedReadFailsThePlayWhereItGotTo)
{
    constexpr float level = 0.5f;
    const auto bad = std::make_shared<std::atomic<bool>>(true);
    // The read-ahead reads 2048 frames at a time: the second read fails.
    auto source = readFileAhead(std::make_unique<FailingDiskReader>(bad, 48000, 3000, level), true);
    source->prepareToPlay(512, 48000.0);
    juce::AudioBuffer<float> block(2, 512);
    const auto pull = [&] {
        source->getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        return block.findMinMax(0, 0, block.getNumSamples());
    };
    // The read-ahead has met the failure, as it does long before the play when it runs ahead.
    pull();
    while (! source->readAheadFilled())
        std::this_thread::yield();
    for (int i = 1; i < 3; ++i)
        ASSERT_EQ(pull(), juce::Range<float>(level, level)) << "what was read plays";
    // The fade is the device's side of the play: no lock, wait or allocation.
    resetCountedLocks();
    resetCountedAllocations();
    {
        const ScopedLockCount countingLocks;
        const ScopedAllocationCount countingAllocations;
        pull();
    }
    if (lockCountingAvailable())
    {
        EXPECT_EQ(countedLocks(), 0);
        EXPECT_EQ(countedWaits(), 0);
        EXPECT_EQ(countedAllocations() + countedFrees(), 0);
    }
    EXPECT_EQ(block.findMinMax(0, 0, 512 - playFadeFrames), juce::Range<float>(level, level)) << "the fade began early";
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE(channel);
        EXPECT_NEAR(block.getSample(channel, 512 - playFadeFrames / 2), level / 2, level / 50) << "the sound was not faded out";
        EXPECT_LT(block.getSample(channel, 511), level / 100) << "the sound was cut off at the failed read";
        EXPECT_GT(block.getSample(channel, 511), 0.0f);
    }
    EXPECT_FALSE(source->decodeFailed());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(pull(), juce::Range<float>(0.0f, 0.0f)) << "the failed read played";
        EXPECT_EQ(source->getNextReadPosition(), 2048) << "the place ran on past the failed read";
    }
    EXPECT_TRUE(source->decodeFailed()) << "the failed read ended the play as the file's end";

    *bad = false;
    source->setNextReadPosition(source->getNextReadPosition());
    EXPECT_FALSE(source->decodeFailed());
    EXPECT_EQ(pull(), juce::Range<float>(level, level)) << "the moved play did not read again";
    EXPECT_EQ(source->getNextReadPosition(), 2048 + 512);
}

// A producer that hands over twice a block's frames at once, at the level given.
class OversizedReadAhead final : public ReadAheadAudioSource
{
public:
    explicit OversizedReadAhead(float levelToGive) : ReadAheadAudioSource(1, 48000, true, 5000), level(levelToGive)
    {
        producer = std::thread([this] { produce(); });
    }
    ~OversizedReadAhead() override { stopProducer(producer); }

private:
    void produce()
    {
        const std::vector<float> samples(static_cast<std::size_t>(2 * blockFrames), level);
        bool handed = false;
        while (! stopping())
        {
            if (handed || ! demanded(requestedGeneration()))
            {
                sleepUntilWoken();
                continue;
            }
            publish(requestedGeneration(), 0, 2 * blockFrames, false, false,
                    [&](float* into) { std::copy(samples.begin(), samples.end(), into); });
            handed = true;
        }
    }

    const float level;
    std::thread producer;
};

// More frames than a block holds are never written into it: the play fails
// there instead of playing what lies past the block.
TEST(ReadAheadAudioSourceTest, AStretchLargerThanABlockFailsThePlay)
{
    OversizedReadAhead source(0.5f);
    source.prepareToPlay(512, 48000.0);
    juce::AudioBuffer<float> block(2, 512);
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
    EXPECT_EQ(block.findMinMax(0, 0, block.getNumSamples()), juce::Range<float>(0.0f, 0.0f));
    EXPECT_TRUE(source.decodeFailed()) << "the oversized stretch was taken";
    EXPECT_EQ(source.getNextReadPosition(), 0);
}

// A device's read of a file read ahead never waits on the reader's disk
// read: while the read-ahead is held in one, each block is silence at the
// same place, taken with no lock, wait or allocation; once the read goes
// on, the file plays from that place.
TEST(ReadAheadAudioSourceTest, ADevicesReadNeverWaitsOnTheDisk)
{
    if (! lockCountingAvailable())
        GTEST_SKIP() << "the sanitizers intercept the mutex functions; locks and waits are not counted";
    constexpr float level = 0.25f;
    const auto hold = std::make_shared<HeldDiskReader::Hold>();
    auto source = readFileAhead(std::make_unique<HeldDiskReader>(hold, 48000, level), false);
    // The output opens on a worker of its own, as the player's does.
    std::thread opening([&] { source->prepareToPlay(512, 48000.0); });
    juce::AudioBuffer<float> block(2, 512);
    const auto pull = [&] { source->getNextAudioBlock(juce::AudioSourceChannelInfo(block)); };
    // The output opened: the read-ahead starts.
    while (! hold->reading)
        std::this_thread::yield();

    std::atomic<bool> pulled { false };
    long locks = 0, waits = 0, allocations = 0;
    float loudest = 0.0f;
    resetCountedLocks();
    resetCountedAllocations();
    std::thread device([&] {
        {
            const ScopedLockCount countingLocks;
            const ScopedAllocationCount countingAllocations;
            for (int i = 0; i < 20; ++i)
            {
                pull();
                loudest = std::max(loudest, block.getMagnitude(0, block.getNumSamples()));
            }
        }
        pulled = true;
    });
    // A read that waits on the disk is counted as a wait: the hold goes then, or once all blocks were taken.
    while (! pulled && countedWaits() == 0)
        std::this_thread::yield();
    hold->release();
    device.join();
    opening.join();
    locks = countedLocks();
    waits = countedWaits();
    allocations = countedAllocations() + countedFrees();
    EXPECT_EQ(locks, 0);
    ASSERT_EQ(waits, 0) << "the device's read waited on the disk";
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(loudest, 0.0f) << "nothing was read yet";
    EXPECT_EQ(source->getNextReadPosition(), 0) << "a block not read yet was passed over";

    while (! source->readAheadFilled())
        std::this_thread::yield();
    pull();
    EXPECT_EQ(block.findMinMax(0, 0, block.getNumSamples()), juce::Range<float>(level, level));
    EXPECT_EQ(block.findMinMax(1, 0, block.getNumSamples()), juce::Range<float>(level, level)) << "a mono file plays on both sides";
    EXPECT_EQ(source->getNextReadPosition(), 512);
}

} // namespace
} // namespace tramelo::testing
