/*
 * Renders timeline audio clips block by block and compares the samples with values worked out from
 * the clip's settings. Sources are constants, ramps or sines, chosen so that a sample tells
 * whether the clip sounds, which source position it read or what pitch it has. The clips read
 * time, rate and the playing flag from the TestClipLinks they were made with, so setting its clock
 * places the next block, and blocks rendered at adjoining times count as continuous playback. That
 * matters for gain ramps and pitch shifters, which carry state from one block to the next.
 */
#include "tests/engine_plugin/clips/clip_test_support.h"
#include "tests/engine_plugin/engine/engine_test_support.h"

#include "engine_plugin/clips/clip_mix.h"
#include "engine_plugin/clips/offline_static_audio_clip_processor.h"
#include "engine_plugin/effects/pitch_shift_audio_processor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace tramelo_engine::testing
{
namespace
{
constexpr double rate = 48000.0;

// A clip processor holds a Pitch Shift with a parameter tree, whose timer
// must come after JUCE's set-up: made first in a process, it would leave the
// process's timers stopped for every later test.
class TimelineClipProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { initialiseJuceForProcess(); }
};

// The value gives away the source index it was read from: sample 2400 is 0.24, and an error of one
// source sample shows as 0.0001.
float ramp(int i)
{
    return static_cast<float>(i) * 0.0001f;
}

TEST_F(TimelineClipProcessorTest, AClipStartsAndEndsOnTheCeilingOfItsTimes)
{
    struct Case
    {
        const char* name;
        double t0;
        double start;
        double length;
        int first;
        // One past the last sounding sample: an end 200.5 samples into the block gives 201, so
        // sample 200 still plays and 201 is silent.
        int last;
    };
    // (start - t0) * rate: 100.4 -> 101, 100.0 -> 100; the end likewise.
    const Case cases[] = {
        { "starts mid-block", 1.0, 1.0 + 100.4 / rate, 1.0, 101, 512 },
        { "starts with the block", 1.0, 1.0, 1.0, 0, 512 },
        { "ends mid-block", 2.0, 1.0, 1.0 + 200.5 / rate, 0, 201 },
        { "inside the block", 0.0, 10.0 / rate, 20.0 / rate, 10, 30 },
        // 12 ms is sample 576 and 20 ms sample 960, though binary puts both a
        // hair past their samples as seen from this block's start.
        { "starts and ends on a whole millisecond", 512 / rate, 0.012, 0.008, 64, 448 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestClipLinks engine;
        auto clip = engine.makeClip(makeTestAsset(480000, rate, [](int) { return 0.5f; }), c.start, c.length);
        const auto block = engine.render(*clip, c.t0, 512);
        for (int i = 0; i < 512; ++i)
        {
            // The source is a non-zero constant, so a zero in the block can only mean that the
            // clip is not sounding there.
            const bool inside = i >= c.first && i < c.last;
            ASSERT_EQ(block.getSample(0, i) != 0.0f, inside) << "sample " << i;
        }
    }
}

TEST_F(TimelineClipProcessorTest, ReadsARampExactlyForwardsReversedAndAtOtherRates)
{
    struct Case
    {
        const char* name;
        double sourceRate;
        double offset;
        bool reversed;
        double speed;
    };
    const Case cases[] = {
        { "forwards", rate, 0.0, false, 1.0 },
        { "offset", rate, 0.25, false, 1.0 },
        { "source at 44.1 kHz: fractional positions", 44100.0, 0.1, false, 1.0 },
        { "twice as fast", rate, 0.0, false, 2.0 },
        { "reversed", rate, 0.5, true, 1.0 },
        { "reversed, faster", 44100.0, 0.5, true, 1.5 },
    };
    const double start = 0.5;
    const double length = 0.2;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestClipLinks engine;
        auto clip = engine.makeClip(makeTestAsset(200000, c.sourceRate, ramp), start, length, c.offset);
        clip->setReversed(c.reversed);
        clip->setStretch(c.speed, false);
        // Starting 50 ms into a 200 ms clip keeps all 256 samples, about 5.3 ms, away from both
        // edges.
        const double t0 = start + 0.05;
        const auto block = engine.render(*clip, t0, 256);
        for (int j = 0; j < 256; ++j)
        {
            const double t = t0 + j / rate;
            // Catmull-Rom reproduces a straight line wherever it reads.
            const double position = c.reversed ? ((start + length - t) * c.speed + c.offset) * c.sourceRate - 1.0
                                               : ((t - start) * c.speed + c.offset) * c.sourceRate;
            // Worked for the first sample: forwards reads 0.05 * 48000 = 2400, or 0.24; twice as
            // fast reads 4800, or 0.48; reversed with offset 0.5 reads (0.15 + 0.5) * 48000 - 1 =
            // 31199, or 3.1199.
            ASSERT_NEAR(block.getSample(0, j), position * 0.0001, 2.0e-3) << "sample " << j;
        }
    }
}

TEST_F(TimelineClipProcessorTest, ReversedClipStartsAtTheEndOfItsSourceSpan)
{
    TestClipLinks engine;
    const double offset = 0.25;
    const double length = 0.5;
    const double speed = 2.0;
    auto clip = engine.makeClip(makeTestAsset(200000, rate, ramp), 1.0, length, offset);
    clip->setReversed(true);
    clip->setStretch(speed, false);
    const auto block = engine.render(*clip, 1.0, 16);
    // Speed 2 uses up one second of source in half a second, so the span ends at 1.25 s and the
    // first sample read is 60000 - 1 = 59999. The clip's last frame, one sample before its end,
    // reads 12000 + 2 - 1 = 12001.
    EXPECT_NEAR(block.getSample(0, 0), ((length * speed + offset) * rate - 1.0) * 0.0001, 1.0e-3);
    const auto tail = engine.render(*clip, 1.0 + length - 1.0 / rate, 1);
    EXPECT_NEAR(tail.getSample(0, 0), ((1.0 / rate * speed + offset) * rate - 1.0) * 0.0001, 1.0e-3)
        << "falls towards offset x rate - 1 at the end";
}

TEST_F(TimelineClipProcessorTest, ASourceShorterThanTheClipGoesSilentAndOneSampleRepeats)
{
    TestClipLinks engine;
    auto shortClip = engine.makeClip(makeTestAsset(100, rate, [](int) { return 0.5f; }), 0.0, 1.0);
    const auto block = engine.render(*shortClip, 0.0, 256);
    // Index 99 is the source's last sample and still sounds, though the clip itself runs on for a
    // second.
    EXPECT_NE(block.getSample(0, 99), 0.0f);
    EXPECT_EQ(block.getSample(0, 101), 0.0f);

    auto single = engine.makeClip(makeTestAsset(1, rate, [](int) { return 0.25f; }), 0.0, 1.0);
    const auto repeated = engine.render(*single, 0.0, 256);
    // A source of a single sample is the exception to going silent: it is held for as long as the
    // clip lasts, here still at frame 255.
    EXPECT_FLOAT_EQ(repeated.getSample(1, 255), 0.25f);
}

// One second at 44.1 kHz lasts 48,000 frames at 48 kHz; the last of them reads
// between the source's last two positions and must not fall silent.
TEST_F(TimelineClipProcessorTest, A44k1SourcePlaysUpToItsLastFrameAt48k)
{
    TestClipLinks engine;
    const auto asset = makeTestAsset(44100, 44100.0, [](int) { return 0.5f; });
    auto live = engine.makeClip(asset, 0.0, 1.0);
    // The export processor is built by hand on the same links, so both kinds of clip are placed by
    // the one engine clock and can be run through the same loop.
    OfflineStaticAudioClipProcessor exported(asset, "test.wav", engine.links());
    exported.setTimeline(0.0, 1.0, 0.0);
    exported.prepareToPlay(rate, 512);
    const std::pair<const char*, juce::AudioProcessor*> clips[] = { { "live", live.get() }, { "export", &exported } };
    for (const auto& [name, clip] : clips)
    {
        SCOPED_TRACE(name);
        // The block begins 16 frames before the end, so frame 15 is the clip's last and frame 16
        // the first after it. That last frame, 47999 of the clip, reads position 47999 * 44100 /
        // 48000 = 44099.08, a little past the last index, 44099.
        engine.clock = RenderClock::startingAt(1.0 - 16.0 / rate);
        juce::AudioBuffer<float> block(2, 32);
        block.clear();
        juce::MidiBuffer midi;
        clip->processBlock(block, midi);
        EXPECT_NEAR(block.getSample(0, 15), 0.5f, 1.0e-6f) << "the clip's last frame";
        EXPECT_EQ(block.getSample(0, 16), 0.0f) << "the clip has ended";
    }
}

// An offset past any sample count (a damaged or hostile snapshot) reads
// silence in an export, as a clip past its source's end does. Unchecked, the
// place's cast to an index is undefined, which only the sanitizer build
// reports: on this processor it happens to read silence too.
TEST_F(TimelineClipProcessorTest, AnExportedClipOffsetFarPastItsSourceIsSilent)
{
    TestClipLinks engine;
    const auto asset = makeTestAsset(4800, rate, [](int) { return 0.5f; });
    // One second is 48000 samples into a source of 4800. At 1.0e15 s the place is 4.8e19 samples,
    // more than a signed 64-bit index can hold, and 1.0e300 is still finite as a double.
    for (const double offset : { 1.0, 1.0e15, 1.0e300 })
    {
        SCOPED_TRACE(offset);
        OfflineStaticAudioClipProcessor exported(asset, "test.wav", engine.links());
        exported.setTimeline(0.0, 1.0, offset);
        exported.prepareToPlay(rate, 512);
        engine.clock = RenderClock::startingAt(0.0);
        juce::AudioBuffer<float> block(2, 256);
        block.clear();
        juce::MidiBuffer midi;
        exported.processBlock(block, midi);
        EXPECT_EQ(block.getMagnitude(0, 0, 256), 0.0f);
    }
}

TEST_F(TimelineClipProcessorTest, ShiftPassesFollowPitchAndPreservedTempo)
{
    struct Case
    {
        const char* name;
        float pitch;
        double ratio;
        bool preserve;
        float shift;
        int passes;
    };
    // The shift is the pitch, limited to 24 either way, minus 12 * log2(ratio) when pitch is
    // preserved. Each pass covers up to an octave: 24 + 51.863 = 75.863 semitones, divided by 12,
    // is 6.3 and takes seven passes. No shift still counts as one pass.
    const Case cases[] = {
        { "ratio 2 without preserve: no shift", 0.0f, 2.0, false, 0.0f, 1 },
        { "ratio 2 preserved: -12 in one pass", 0.0f, 2.0, true, -12.0f, 1 },
        { "ratio 0.25 preserved: +24 in two", 0.0f, 0.25, true, 24.0f, 2 },
        { "pitch 30 clamps to 24: two passes", 30.0f, 1.0, false, 24.0f, 2 },
        { "24 at ratio 0.05 preserved: seven", 24.0f, 0.05, true, 75.863f, 7 },
    };
    TestClipLinks engine;
    auto clip = engine.makeClip(makeTestAsset(10, rate, ramp), 0.0, 1.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        clip->setPitchSemitones(c.pitch);
        clip->setStretch(c.ratio, c.preserve);
        EXPECT_NEAR(clip->effectiveShiftSemitones(), c.shift, 1.0e-3);
        EXPECT_EQ(TimelineClipProcessor::shiftPassesFor(clip->effectiveShiftSemitones()), c.passes);
    }
}

TEST_F(TimelineClipProcessorTest, AClipMakesAPassShifterOnlyWhenItsSettingsFirstNeedIt)
{
    // Each shifter holds a parameter tree and a message-thread timer: a large
    // project's clips, nearly all unshifted, must not each hold eight.
    struct Step
    {
        const char* name;
        float pitch;
        double ratio;
        bool preserve;
        // This is a high-water mark, not the number of passes in use: it stays at 2 when the clip
        // goes back to unshifted.
        int ready;
    };
    const Step steps[] = {
        { "unshifted: the one shifter", 0.0f, 1.0, false, 1 },
        { "within an octave: still one", 7.0f, 1.0, false, 1 },
        { "ratio 0.5 kept: +19, a second", 7.0f, 0.5, true, 2 },
        { "back to unshifted: kept", 0.0f, 1.0, false, 2 },
        { "24 at ratio 0.05 kept: seven", 24.0f, 0.05, true, 7 },
        { "at the other limit: seven", -24.0f, 20.0, true, 7 },
    };
    TestClipLinks engine;
    auto clip = engine.makeClip(makeTestAsset(10, rate, ramp), 0.0, 1.0);
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        // The two setters act one after the other, so a count needed only between them would stay.
        // These steps pass through no higher count: on the way to seven, ratio 0.05 with pitch 0
        // asks for 51.9 semitones, which is five passes.
        clip->setStretch(step.ratio, step.preserve);
        clip->setPitchSemitones(step.pitch);
        EXPECT_EQ(clip->getShiftPassesReady(), step.ready);
    }
}

TEST_F(TimelineClipProcessorTest, PassShiftersMadeAsTheyAreNeededRenderAsShiftersMadeUpFront)
{
    // The reference: the unshifted source (a twin clip at the same speed,
    // pitch not kept), run through one shifter per pass made and prepared
    // with the clip. Shifting that resumes after unshifted blocks starts
    // from cleared shifters.
    struct Setting
    {
        float pitch;
        double ratio;
        bool preserve;
    };
    // The passes go up and down: 5 takes one, -17 two, 24 at ratio 0.25 makes 48 and takes four,
    // -7 at ratio 1.3 makes about -11.5 and takes one, and 13 takes two. Unshifted settings in
    // between make shifting stop and resume.
    const Setting settings[] = {
        { 0.0f, 1.0, false }, { 5.0f, 1.0, false },   { -17.0f, 1.0, false }, { 0.0f, 1.0, false },
        { 24.0f, 0.25, true }, { -7.0f, 1.3, true }, { 0.0f, 1.0, false },   { 13.0f, 1.0, false },
    };
    struct Case
    {
        const char* name;
        bool pitchedBeforePrepare; // as the clip loader sets a clip up before preparing it
    };
    const Case cases[] = { { "pitched while playing", false }, { "pitched before it is prepared", true } };
    constexpr int blockSize = 300;
    constexpr int blocksPerSetting = 12;
    const auto sine = [](int i) { return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 330.0 * i / rate)); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestClipLinks engine;
        const auto asset = makeTestAsset(480000, rate, sine);
        auto clip = std::make_unique<TimelineClipProcessor>(asset, "test.wav", engine.links());
        clip->setTimeline(0.0, 10.0, 0.0);
        clip->setStretch(1.0, false);
        // At -17 the clip already needs two passes when it is prepared. The pitch goes back to 0
        // before the first block, so both cases render the same settings.
        if (c.pitchedBeforePrepare)
            clip->setPitchSemitones(-17.0f);
        clip->prepareToPlay(rate, blockSize);
        clip->setPitchSemitones(0.0f);
        auto twin = engine.makeClip(asset, 0.0, 10.0, 0.0, blockSize);

        // Every shifter that any shift could need exists and is prepared from the start, which is
        // what the clip's later-made ones have to match sample for sample.
        std::array<std::unique_ptr<PitchShiftAudioProcessor>, TimelineClipProcessor::maximumShiftPasses> reference;
        for (auto& shifter : reference)
        {
            shifter = std::make_unique<PitchShiftAudioProcessor>();
            shifter->prepareToPlay(rate, blockSize);
            // Fully wet, so none of the unshifted signal is mixed into the reference.
            shifter->rawParameter("mix")->store(100.0f);
        }
        juce::MidiBuffer midi;
        bool shiftedLastBlock = false;
        // The count runs on across the settings, so time never jumps when a setting changes: 8
        // settings of 12 blocks of 300 samples play 0.6 s without a gap.
        int block = 0;
        int firstDifference = -1;
        for (const auto& setting : settings)
        {
            clip->setStretch(setting.ratio, setting.preserve);
            clip->setPitchSemitones(setting.pitch);
            // The twin follows the same speed but does not keep the pitch, so its output is what
            // the clip has before shifting. With preserve set here, the shift would be applied
            // twice.
            twin->setStretch(setting.ratio, false);
            const float shift = clip->effectiveShiftSemitones();
            const bool shifting = std::abs(shift) >= 0.01f;
            const int passes = TimelineClipProcessor::shiftPassesFor(shift);
            for (int k = 0; k < blocksPerSetting; ++k, ++block)
            {
                const double t0 = block * blockSize / rate;
                auto expected = engine.render(*twin, t0, blockSize);
                if (shifting)
                {
                    // All the shifters are cleared, not just those about to be used, and only when
                    // the block before was unshifted. Going straight from 5 to -17 semitones
                    // clears nothing, and the second shifter joins as the last reset left it.
                    if (! shiftedLastBlock)
                        for (auto& shifter : reference)
                            shifter->reset();
                    for (int pass = 0; pass < passes; ++pass)
                    {
                        auto& shifter = *reference[static_cast<size_t>(pass)];
                        // The total is split evenly over the passes: -17 in two passes is -8.5
                        // each, which stays within the octave a single shifter is given.
                        shifter.rawParameter("semitones")->store(juce::jlimit(-12.0f, 12.0f, shift / passes));
                        shifter.processBlock(expected, midi);
                    }
                }
                shiftedLastBlock = shifting;
                const auto actual = engine.render(*clip, t0, blockSize);
                // The comparison is exact, with no tolerance. Only the first differing sample is
                // kept, counted from the start of playback, which tells the setting and block
                // where the two part.
                for (int i = 0; i < blockSize && firstDifference < 0; ++i)
                    for (int channel = 0; channel < 2; ++channel)
                        if (actual.getSample(channel, i) != expected.getSample(channel, i))
                            firstDifference = block * blockSize + i;
            }
        }
        EXPECT_EQ(firstDifference, -1);
    }
}

TEST_F(TimelineClipProcessorTest, ASineShiftedTwoOctavesUpSoundsFourTimesHigher)
{
    TestClipLinks engine;
    const auto sine = [](int i) { return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / rate)); };
    auto clip = engine.makeClip(makeTestAsset(96000, rate, sine), 0.0, 2.0, 0.0, 1024);
    // Two octaves are two passes of +12 each, so 440 Hz becomes 880 and then 1760.
    clip->setPitchSemitones(24.0f);
    juce::AudioBuffer<float> out(2, 48000);
    for (int block = 0; block < 48000 / 1000; ++block)
    {
        const auto part = engine.render(*clip, block * 1000 / rate, 1000);
        out.copyFrom(0, block * 1000, part, 0, 0, 1000);
    }
    // Closer to 1760 than to the semitones either side (1661 and 1865 Hz).
    EXPECT_NEAR(measuredFrequency(out, rate), 1760.0, 80.0);
    // Unshifted, the same sine measures 440 Hz.
    clip->setPitchSemitones(0.0f);
    // The same second of source is rendered again from time 0 over the earlier result, by the same
    // clip, so this also shows that the shift can be taken off again.
    for (int block = 0; block < 48; ++block)
        out.copyFrom(0, block * 1000, engine.render(*clip, block * 1000 / rate, 1000), 0, 0, 1000);
    EXPECT_NEAR(measuredFrequency(out, rate), 440.0, 5.0);
}

TEST_F(TimelineClipProcessorTest, GainAndPanScaleTheClip)
{
    struct Case
    {
        const char* name;
        float gain;
        float pan;
        float extra;
        // The expected channel levels are factors on the source's 0.25. Pan only lowers the side
        // it moves away from: at 0.5 the left is halved and the right stays at 1.
        float left;
        float right;
    };
    const float plus6 = std::pow(10.0f, 6.0f / 20.0f);
    const Case cases[] = {
        { "gain 2 is unity", 2.0f, 0.0f, 1.0f, 1.0f, 1.0f },
        { "gain 0 clears", 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },
        { "gain 3 is +6 dB", 3.0f, 0.0f, 1.0f, plus6, plus6 },
        { "pan 0.5 halves the left", 2.0f, 0.5f, 1.0f, 0.5f, 1.0f },
        { "pan -1 silences the right", 2.0f, -1.0f, 1.0f, 1.0f, 0.0f },
        { "extra gain doubles", 2.0f, 0.0f, 2.0f, 2.0f, 2.0f },
        { "a pan beyond 1 is clamped", 2.0f, 3.0f, 1.0f, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestClipLinks engine;
        // Each case has a new clip whose settings are in place before its first block, so they
        // hold from the first sample and no ramp from earlier settings gets into the reading.
        auto clip = engine.makeClip(makeTestAsset(48000, rate, [](int) { return 0.25f; }), 0.0, 1.0);
        clip->setGain(c.gain);
        clip->setPan(c.pan);
        clip->setExtraGainLinear(c.extra);
        const auto block = engine.render(*clip, 0.1, 64);
        EXPECT_NEAR(block.getSample(0, 10), 0.25f * c.left, 1.0e-5f);
        EXPECT_NEAR(block.getSample(1, 10), 0.25f * c.right, 1.0e-5f);
    }
    EXPECT_EQ(gainUiToLinear(0.00003f), 0.0f) << "-59.999 dB and below is silence";
}

// A gain or pan moved while the clip plays is reached across the next block,
// as a fader move is: a step between two blocks of a held tone is a click.
// Where the clip's audio starts afresh (its start, a jump) it plays the new
// setting from its first sample.
TEST_F(TimelineClipProcessorTest, AGainOrPanMovedWhileTheClipPlaysRampsAcrossTheNextBlockOnly)
{
    struct Case
    {
        const char* name;
        float gain;
        float pan;
        float left;
        float right;
    };
    const float lowered = gainUiToLinear(1.0f);
    const Case cases[] = {
        { "gain down", 1.0f, 0.0f, lowered, lowered },
        { "gain to silence", 0.0f, 0.0f, 0.0f, 0.0f },
        { "pan hard right", 2.0f, 1.0f, 0.0f, 1.0f },
        { "gain up and pan left", 3.0f, -0.5f, gainUiToLinear(3.0f), 0.5f * gainUiToLinear(3.0f) },
    };
    constexpr int n = 512;
    constexpr float level = 0.5f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestClipLinks engine;
        auto clip = engine.makeClip(makeTestAsset(96000, rate, [](int) { return level; }), 0.0, 2.0);
        const auto before = engine.render(*clip, 0.0, n);
        clip->setGain(c.gain);
        clip->setPan(c.pan);
        // This block begins exactly where the last one ended, which is what makes it a
        // continuation and earns the ramp; the block after it must already sit at the target
        // throughout.
        const auto next = engine.render(*clip, n / rate, n);
        const auto after = engine.render(*clip, 2 * n / rate, n);
        const float targets[] = { level * c.left, level * c.right };
        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE(channel);
            // The change spread evenly over the block is the largest step allowed between
            // neighbouring samples: going from 0.5 to silence in 512 samples allows about 0.00098.
            const float step = std::abs(targets[channel] - level) / n;
            EXPECT_FLOAT_EQ(before.getSample(channel, n - 1), level);
            EXPECT_NEAR(next.getSample(channel, 0), level, step + 1.0e-6f) << "carries on from the last block";
            for (int i = 1; i < n; ++i)
                ASSERT_LE(std::abs(next.getSample(channel, i) - next.getSample(channel, i - 1)), step + 1.0e-6f)
                    << "sample " << i;
            // The ramp's last sample lies a step short of it, as a fader's does.
            EXPECT_NEAR(next.getSample(channel, n - 1), targets[channel], 2.0f * step + 1.0e-5f);
            EXPECT_NEAR(after.getSample(channel, 0), targets[channel], 1.0e-6f);
            EXPECT_NEAR(after.getSample(channel, n - 1), targets[channel], 1.0e-6f);
        }
    }

    const auto afresh = [&](const char* name, double clipStart, double jumpTo, int firstSample) {
        SCOPED_TRACE(name);
        TestClipLinks engine;
        auto clip = engine.makeClip(makeTestAsset(96000, rate, [](int) { return level; }), clipStart, 1.0);
        // This block is rendered with the old gain, so the clip has something it could wrongly
        // ramp from. In the first case the clip has not begun yet and the block is silent.
        engine.render(*clip, 0.0, n);
        clip->setGain(1.0f);
        const auto block = engine.render(*clip, jumpTo, n);
        EXPECT_NEAR(block.getSample(0, firstSample), level * lowered, 1.0e-6f);
        EXPECT_NEAR(block.getSample(1, n - 1), level * lowered, 1.0e-6f);
    };
    // The clip begins 612 samples in, which is sample 100 of the second block. That block adjoins
    // the first, so it is the clip's start, not a jump in time, that calls for the new gain at
    // once.
    afresh("the clip starts inside the next block", (n + 100) / rate, n / rate, 100);
    // Playback would have gone on at 512 samples, about 10.7 ms, but the clock says 0.5 s. Both
    // times lie inside the clip, so only the jump breaks the continuity.
    afresh("the playhead jumped inside the clip", 0.0, 0.5, 0);
}

// A block that wraps a loop inside the clip renders it in two spans: the
// span that carries on from the last block ramps to a moved gain, the one
// after the wrap plays it from its first sample, and the next block carries
// on from the second span.
TEST_F(TimelineClipProcessorTest, AGainMovedInABlockThatWrapsALoopRampsOnlyBeforeTheWrap)
{
    constexpr int n = 512;
    constexpr int wrapAt = 256;
    constexpr float level = 0.5f;
    const float target = level * gainUiToLinear(1.0f);
    TestClipLinks engine;
    auto clip = engine.makeClip(makeTestAsset(96000, rate, [](int) { return level; }), 0.0, 2.0);
    engine.render(*clip, 0.0, n);
    clip->setGain(1.0f);
    const double loopStart = 0.1;
    engine.clock = RenderClock::startingAt(n / rate);
    // A span pairs the block sample where it begins with the timeline time there: from sample 256
    // on, the block plays from 0.1 s.
    engine.clock.spans[1] = { wrapAt, loopStart };
    engine.clock.spanCount = 2;
    juce::AudioBuffer<float> wrapped(2, n);
    juce::MidiBuffer midi;
    clip->processBlock(wrapped, midi);
    // The second span played 256 samples from the loop's start, so this time adjoins it and the
    // block has to continue at the target without another ramp.
    const auto after = engine.render(*clip, loopStart + (n - wrapAt) / rate, n);
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE(channel);
        // The ramp has the 256 samples of the first span to finish in, not the whole block, so
        // each step is twice what an unbroken block of 512 would take.
        const float step = (level - target) / wrapAt;
        EXPECT_NEAR(wrapped.getSample(channel, 0), level, step + 1.0e-6f) << "carries on from the last block";
        EXPECT_NEAR(wrapped.getSample(channel, wrapAt - 1), target, 2.0f * step + 1.0e-5f);
        for (const int i : { wrapAt, n - 1 })
            EXPECT_NEAR(wrapped.getSample(channel, i), target, 1.0e-6f) << "sample " << i << " after the wrap";
        EXPECT_NEAR(after.getSample(channel, 0), target, 1.0e-6f);
    }
}

TEST_F(TimelineClipProcessorTest, FadesLongerThanTheClipAreCutAndTheSmallerGainWins)
{
    TestClipLinks engine;
    const double length = 1000.0 / rate;
    auto clip = engine.makeClip(makeTestAsset(48000, rate, [](int) { return 1.0f; }), 0.0, length);
    // Both fades ask for 5 s in a clip of 1000 samples, so each is cut to the clip's length and
    // they overlap throughout. At sample 100 the fade-in gives 0.1 and the fade-out 0.9, and 0.1
    // is heard; at 700 the fade-out's 0.3 is.
    clip->setFades(5.0, 5.0, 0);
    const auto block = engine.render(*clip, 0.0, 1000);
    for (const int k : { 0, 100, 400, 500, 700, 999 })
    {
        const double x = k / 1000.0;
        EXPECT_NEAR(block.getSample(0, k), std::min(x, 1.0 - x), 1.0e-4) << "sample " << k;
    }

    // Sample 250 of 1000 is a quarter into the fade. Curve 1 is a quarter sine, sin(0.25 * pi / 2)
    // = 0.383. Curve 2 first bends x to x * x * (3 - 2x) = 0.15625 and then takes the sine, 0.243.
    for (const auto& [curve, expected] : { std::pair { 1, std::sin(0.25 * M_PI / 2.0) },
                                           std::pair { 2, std::sin((3.0 - 0.5) * 0.0625 * M_PI / 2.0) } })
    {
        SCOPED_TRACE(curve);
        clip->setFades(length, 0.0, curve);
        EXPECT_NEAR(engine.render(*clip, 0.0, 1000).getSample(0, 250), expected, 1.0e-4);
    }
}

TEST_F(TimelineClipProcessorTest, MutedStoppedAndRateZeroAreSilent)
{
    TestClipLinks engine;
    auto clip = engine.makeClip(makeTestAsset(48000, rate, [](int) { return 0.5f; }), 0.0, 1.0);
    // Every call renders the same stretch again. The check that it sounds comes first, and each
    // switch is put back before the next is tried, so a silence has a single cause.
    const auto silent = [&] { return engine.render(*clip, 0.1, 256).getMagnitude(0, 256) == 0.0f; };
    ASSERT_FALSE(silent());

    clip->setMuted(true);
    EXPECT_TRUE(silent()) << "muted";
    clip->setMuted(false);

    engine.playing = false;
    EXPECT_TRUE(silent()) << "stopped";
    engine.playing = true;

    engine.rate = 0.0;
    EXPECT_TRUE(silent()) << "rate 0";
}

TEST_F(TimelineClipProcessorTest, PreparingWritesTheEngineRateAndSizesTheWorkBuffer)
{
    TestClipLinks engine;
    auto clip = engine.makeClip(makeTestAsset(10, rate, ramp), 0.0, 1.0, 0.0, 40000);
    EXPECT_EQ(clip->getCapacitySamples(), 40000);
    clip->prepareToPlay(44100.0, 256);
    // The work buffer follows a large block, 40000 above, but a block of 256 does not take it
    // below 32768.
    EXPECT_EQ(clip->getCapacitySamples(), 32768);
    // Preparing a clip writes through its link to the engine's rate, which other clips on the same
    // links read too.
    EXPECT_EQ(engine.rate.load(), 44100.0);
}

TEST_F(TimelineClipProcessorTest, PreparingAgainForTheSameRateAndBlockLeavesAPlayingClipUntouched)
{
    // A device change that is not the audio's (a MIDI input enabled) prepares
    // every clip again while the clip renders.
    struct Case
    {
        const char* name;
        float pitch;
        double tempoRatio;
        bool preservePitch;
    };
    const Case cases[] = {
        { "shifted a fourth up", 5.0f, 1.0, false },
        { "stretched, pitch preserved", 0.0f, 1.25, true },
        { "shifted past an octave: two passes", -17.0f, 1.0, false },
    };
    const auto sine = [](int i) { return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / rate)); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestClipLinks engine;
        const auto asset = makeTestAsset(96000, rate, sine);
        auto reference = engine.makeClip(asset, 0.0, 2.0);
        auto prepared = engine.makeClip(asset, 0.0, 2.0);
        for (auto* clip : { reference.get(), prepared.get() })
        {
            clip->setPitchSemitones(c.pitch);
            clip->setStretch(c.tempoRatio, c.preservePitch);
        }
        int firstDifference = -1;
        for (int block = 0; block < 40 && firstDifference < 0; ++block)
        {
            // Only one of two identical clips is prepared again, halfway through. Had that cleared
            // its shifters or its place, the samples from block 20 on would differ from the clip
            // left alone.
            if (block == 20)
                prepared->prepareToPlay(rate, 512);
            const double t0 = block * 512 / rate;
            const auto expected = engine.render(*reference, t0, 512);
            const auto actual = engine.render(*prepared, t0, 512);
            for (int i = 0; i < 512 && firstDifference < 0; ++i)
                for (int channel = 0; channel < 2; ++channel)
                    if (actual.getSample(channel, i) != expected.getSample(channel, i))
                        firstDifference = block * 512 + i;
        }
        EXPECT_EQ(firstDifference, -1);
    }
}

TEST_F(TimelineClipProcessorTest, AWrapInsideTheBlockRestartsTheClipOnItsExactSample)
{
    TestClipLinks engine;
    auto clip = engine.makeClip(makeTestAsset(200000, rate, ramp), 0.0, 4.0);
    engine.clock.spanCount = 2;
    engine.clock.spans[0] = { 0, 1.0 };
    engine.clock.spans[1] = { 300, 0.5 };
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    clip->processBlock(block, midi);
    // Sample 299 is the last before the wrap and reads index 48000 + 299, or 4.8299. Sample 300
    // reads 24000, or 2.4, so a wrap one sample early or late would miss by more than 2.
    EXPECT_NEAR(block.getSample(0, 299), (rate + 299) * 0.0001, 1.0e-3);
    EXPECT_NEAR(block.getSample(0, 300), 0.5 * rate * 0.0001, 1.0e-3);
    // The second span counts from its own first sample: 511 - 300 = 211 samples past 0.5 s.
    EXPECT_NEAR(block.getSample(0, 511), (0.5 * rate + 211) * 0.0001, 1.0e-3);
}

} // namespace
} // namespace tramelo_engine::testing
