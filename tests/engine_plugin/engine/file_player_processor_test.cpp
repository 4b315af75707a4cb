/*
 * Feeds a player a ramp whose sample values reveal which source position was read. Each test
 * builds its own player over an asset; those that render call prepareToPlay first, then pull
 * 64-sample blocks through processBlock. The player carries its position from block to block, so a
 * block's last sample tells where seeks, reset and rate conversion have taken it.
 */
#include "engine_plugin/engine/file_player_processor.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo_engine::testing
{
namespace
{
// One second at 1 kHz whose sample i reads i / 1000 on the left and -i / 1000 on the right.
std::shared_ptr<DecodedClipAudioAsset> rampAsset(int frames = 1000, double rate = 1000.0)
{
    auto asset = std::make_shared<DecodedClipAudioAsset>();
    asset->sampleRate = rate;
    asset->samples.setSize(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        // Dividing by 1000 whatever the rate ties the value to the source index: 0.5 means sample
        // 500, also at 500 Hz.
        asset->samples.setSample(0, i, static_cast<float>(i) / 1000.0f);
        asset->samples.setSample(1, i, -static_cast<float>(i) / 1000.0f);
    }
    return asset;
}

class FilePlayerProcessorTest : public ::testing::Test
{
protected:
    static constexpr int block = 64;

    // Renders one block at the source's own rate (a resampling ratio of 1).
    juce::AudioBuffer<float> renderBlock(FilePlayerProcessor& player)
    {
        juce::AudioBuffer<float> buffer(2, block);
        buffer.clear();
        juce::MidiBuffer midi;
        player.processBlock(buffer, midi);
        return buffer;
    }
};

TEST_F(FilePlayerProcessorTest, HasOneStereoOutputAndNoInput)
{
    FilePlayerProcessor player(rampAsset(), "/clips/a.wav");
    EXPECT_EQ(player.getName(), "FilePlayerProcessor");
    EXPECT_EQ(player.getTotalNumInputChannels(), 0);
    EXPECT_EQ(player.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(player.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(player.getLengthInSamples(), 1000);
    EXPECT_EQ(player.getSourcePath(), "/clips/a.wav");
}

TEST_F(FilePlayerProcessorTest, PlaysFromTheStartAndSeeksBySourceSamples)
{
    FilePlayerProcessor player(rampAsset(), "a.wav");
    player.prepareToPlay(1000.0, block);

    // The resampler's interpolator starts a few samples late; compare where it has settled.
    auto first = renderBlock(player);
    auto second = renderBlock(player);
    const float lastOfSecond = second.getSample(0, block - 1);
    EXPECT_GT(lastOfSecond, first.getSample(0, block - 1));
    EXPECT_NEAR(second.getSample(1, block - 1), -lastOfSecond, 1e-6);

    struct Case
    {
        const char* what;
        double seconds;
        double expectedNearEnd; // the left sample at the end of the block after the seek
    };
    // The cases share one player, so their order matters: NaN follows the seek past the end and
    // expects the silence there, while a jump to the start would read about 0.063. The 0.01
    // tolerance is ten source samples, room for the interpolator's lateness.
    const Case cases[] = {
        { "seek to 0.5 s", 0.5, (500.0 + block - 1) / 1000.0 },
        { "negative seeks read from the start", -3.0, (block - 1) / 1000.0 },
        { "seeks past the end play silence", 1.0e12, 0.0 },
        { "NaN keeps the position where it would be", std::numeric_limits<double>::quiet_NaN(), 0.0 },
    };
    for (const auto& c : cases)
    {
        player.seekToSeconds(c.seconds);
        const auto after = renderBlock(player);
        EXPECT_NEAR(after.getSample(0, block - 1), c.expectedNearEnd, 0.01) << c.what;
    }

    // The player still stands past the end, so a reset that did nothing would give 0 here.
    player.reset();
    EXPECT_NEAR(renderBlock(player).getSample(0, block - 1), (block - 1) / 1000.0, 0.01) << "reset reads from 0";
}

TEST_F(FilePlayerProcessorTest, ResamplesToTheDeviceRate)
{
    FilePlayerProcessor player(rampAsset(1000, 500.0), "slow.wav");
    player.prepareToPlay(1000.0, block);
    // Only moves the player on, by about 32 source samples; without conversion the next block
    // would end near 0.127.
    renderBlock(player);
    // Two output samples per source sample: after 128 output samples about 64 source samples went by.
    EXPECT_NEAR(renderBlock(player).getSample(0, block - 1), 64.0 / 1000.0, 0.005);
}

TEST_F(FilePlayerProcessorTest, WithoutSamplesItIsSilent)
{
    // A null asset and one without samples must behave alike.
    for (auto asset : { std::shared_ptr<DecodedClipAudioAsset>(), std::make_shared<DecodedClipAudioAsset>() })
    {
        FilePlayerProcessor player(asset, "empty.wav");
        player.prepareToPlay(48000.0, block);
        player.seekToSeconds(1.0);
        juce::AudioBuffer<float> buffer(2, block);
        // Starting from 0.7 shows that the player itself silences the block; a cleared buffer
        // would pass even if processBlock did nothing.
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 0.7f, block);
        juce::MidiBuffer midi;
        player.processBlock(buffer, midi);
        EXPECT_EQ(buffer.getMagnitude(0, block), 0.0f);
        // The player was prepared at 48000, so this rate does not come from the device.
        EXPECT_EQ(player.getSourceSampleRate(), 44100.0);
    }
}

} // namespace
} // namespace tramelo_engine::testing
