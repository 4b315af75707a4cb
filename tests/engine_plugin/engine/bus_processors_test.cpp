/*
 * Runs short buffers through the gain, pan, volume automation, meter, row input and combined row
 * processors and compares the samples with factors worked out by hand. Most inputs are a constant
 * 0.5, so dividing an output sample by 0.5 gives the factor applied to it. A gain or pan change
 * made between blocks is ramped in over the next block, which is why several tests run a block to
 * settle before they measure. The later tests cover the stages chained in one row, the spectrum of
 * fast sweeps, clips added at the row input and the accepted channel layouts.
 */
#include "engine_plugin/engine/meter_tap_processor.h"
#include "engine_plugin/engine/row_post_processor.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/engine/stereo_pan_processor.h"
#include "engine_plugin/engine/track_input_processor.h"
#include "engine_plugin/engine/volume_automation_processor.h"

#include "embedding/common/gain_scale.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <functional>
#include <vector>

#include <cmath>
#include <limits>

namespace tramelo_engine
{
namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The default 0.5 is a power of two, so scaling by it and dividing it out again adds no rounding
// error and exact comparisons are possible.
juce::AudioBuffer<float> filled(int channels, int samples, float value = 0.5f)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), value, samples);
    return buffer;
}

// The factor one block holds from its first sample to its last.
float blockGain(SimpleGainProcessor& gain)
{
    auto buffer = filled(2, 16);
    juce::MidiBuffer midi;
    gain.processBlock(buffer, midi);
    // Comparing the first sample of one channel with the last of the other catches a ramp still
    // running as well as a difference between the channels.
    EXPECT_EQ(buffer.getSample(0, 0), buffer.getSample(1, 15));
    return buffer.getSample(0, 0) / 0.5f;
}

// The factor a block holds once a fader move has ramped in over the block before.
float processGain(SimpleGainProcessor& gain)
{
    auto buffer = filled(2, 16);
    juce::MidiBuffer midi;
    gain.processBlock(buffer, midi);
    return blockGain(gain);
}

TEST(SimpleGainProcessor, FollowsTheGainLaw)
{
    struct Case
    {
        float ui;
        float factor;
    };
    // Fader position 2 is 0 dB, 1 is -30 dB (a factor of about 0.0316) and 3 is +6 dB (about
    // 1.995). Beyond 3 the value is limited, so 5 and infinity give the same factor as 3. At 0 and
    // just above it the output is fully silent.
    const Case cases[] = {
        { 2.0f, 1.0f },
        { 1.0f, std::pow(10.0f, -30.0f / 20.0f) },
        { 0.0f, 0.0f },
        { 3.0f, std::pow(10.0f, 6.0f / 20.0f) },
        { 5.0f, std::pow(10.0f, 6.0f / 20.0f) },
        { 0.000001f, 0.0f },
        { nan, 1.0f }, // never reaches the parameter: falls back to unity
        { inf, std::pow(10.0f, 6.0f / 20.0f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.ui);
        // A new processor for each case, so no ramp or value carries over from the one before.
        SimpleGainProcessor gain;
        gain.setGainUi(c.ui);
        EXPECT_TRUE(std::isfinite(gain.getGainUi()));
        EXPECT_NEAR(processGain(gain), c.factor, 1e-5f);
    }
}

TEST(SimpleGainProcessor, MuteAndAutomationOverride)
{
    SimpleGainProcessor gain;
    gain.setMuted(true);
    // The mute is set before the first block, which must then be silent from its first sample.
    EXPECT_EQ(blockGain(gain), 0.0f);

    gain.setMuted(false);
    gain.setGainUi(0.0f);
    gain.setAutomationGain(true, 2.0f);
    // blockGain also demands equal first and last samples, so the override holds for the whole of
    // this block, the first one after the mute.
    EXPECT_EQ(blockGain(gain), 1.0f) << "override 2.0 passes the block although the parameter is 0";

    gain.setAutomationGain(true, nan);
    // The exact factor for a NaN override is left open; the output must merely stay finite.
    EXPECT_TRUE(std::isfinite(blockGain(gain)));
    gain.setAutomationGain(false, 2.0f);
    // Ending the override gives control back to the parameter, still at 0. The block before
    // absorbs the ramp down, hence processGain.
    EXPECT_EQ(processGain(gain), 0.0f);
}

TEST(SimpleGainProcessor, ParameterShape)
{
    SimpleGainProcessor gain;
    auto* parameter = gain.getGainParameter();
    // The id and the name are texts that parameter lookups match, so a change here breaks
    // bindings. The default of 2.0 is unity gain.
    EXPECT_EQ(parameter->getParameterID(), "volume");
    EXPECT_EQ(parameter->getName(32), "Volume");
    EXPECT_EQ(parameter->get(), 2.0f);
    EXPECT_EQ(gain.getName(), "Gain");
}

TEST(StereoPanProcessor, BalanceLaw)
{
    struct Case
    {
        float panUi;
        float left;
        float right;
    };
    // Panning lowers the opposite channel and leaves the near one at full level: left is 2 * (1 -
    // panUi) and right is 2 * panUi, each at most 1. For 0.75 that gives 0.5 and 1.0. NaN reads as
    // the centre, and values outside 0..1 go to the nearest end.
    const Case cases[] = {
        { 0.5f, 1.0f, 1.0f }, { 1.0f, 0.0f, 1.0f }, { 0.0f, 1.0f, 0.0f },
        { 0.75f, 0.5f, 1.0f }, { 0.25f, 1.0f, 0.5f }, { nan, 1.0f, 1.0f },
        { 2.0f, 0.0f, 1.0f }, { -inf, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.panUi);
        StereoPanProcessor pan;
        pan.setPanUi(c.panUi);
        auto buffer = filled(2, 8);
        juce::MidiBuffer midi;
        pan.processBlock(buffer, midi);
        // The last sample of the very first block is read. A ramp from the centre would still be
        // an eighth of its way short there, so the first block has to start at the set position.
        EXPECT_NEAR(buffer.getSample(0, 7) / 0.5f, c.left, 1e-6f);
        EXPECT_NEAR(buffer.getSample(1, 7) / 0.5f, c.right, 1e-6f);
    }
}

TEST(StereoPanProcessor, MonoBlockUntouchedAndOverride)
{
    StereoPanProcessor pan;
    pan.setPanUi(1.0f);
    auto mono = filled(1, 8);
    juce::MidiBuffer midi;
    pan.processBlock(mono, midi);
    // With one channel there is nothing to balance, so even full right leaves the block as it is.
    EXPECT_EQ(mono.getSample(0, 0), 0.5f);

    // Automation positions run from -1 (left) to 1 (right), unlike the control's 0 to 1.
    pan.setAutomationPan(true, -1.0f);
    auto stereo = filled(2, 8);
    pan.processBlock(stereo, midi); // the lane takes over from the control
    stereo = filled(2, 8);
    pan.processBlock(stereo, midi);
    EXPECT_EQ(stereo.getSample(0, 0), 0.5f);
    EXPECT_EQ(stereo.getSample(1, 0), 0.0f);
}

// A lane that first appears while the row plays takes over from the fader:
// like a fader move, it ramps from the factor in force over its first block
// instead of stepping to the lane's value, which clicks.
TEST(BusProcessors, ALaneTakingOverFromTheFaderRampsFromTheFactorInForce)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::AudioProcessor>()> make;
        std::function<void(juce::AudioProcessor&)> takeOver;
        int channel;
        float before;
        float after;
        // The channel's factor where the lane's ramp for a block starts.
        float laneStart;
    };
    const float minus30 = std::pow(10.0f, -30.0f / 20.0f);
    // The gain cases fall from 0 dB to -30 dB. A single lane value is a ramp that starts and ends
    // at the same place, so laneStart equals after in those cases.
    const Case cases[] = {
        { "gain", [] { return std::make_unique<SimpleGainProcessor>(); },
          [](juce::AudioProcessor& p) { static_cast<SimpleGainProcessor&>(p).setAutomationGain(true, 1.0f); }, 0, 1.0f,
          minus30, minus30 },
        { "gain, a ramp", [] { return std::make_unique<SimpleGainProcessor>(); },
          [](juce::AudioProcessor& p) { static_cast<SimpleGainProcessor&>(p).setAutomationGainRamp(1.0f, 1.0f); }, 1,
          1.0f, minus30, minus30 },
        { "pan", [] { return std::make_unique<StereoPanProcessor>(); },
          [](juce::AudioProcessor& p) { static_cast<StereoPanProcessor&>(p).setAutomationPan(true, -1.0f); }, 1, 1.0f,
          0.0f, 0.0f },
        // From full right, where the left channel is silent, to half right.
        { "pan, a ramp", [] { return std::make_unique<StereoPanProcessor>(); },
          [](juce::AudioProcessor& p) { static_cast<StereoPanProcessor&>(p).setAutomationPanRamp(1.0f, 0.5f); }, 0,
          1.0f, 0.5f, 0.0f },
    };
    constexpr int block = 64;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto processor = c.make();
        // Preparation comes before the first block, and that block runs at the fader's default,
        // unity on both channels.
        processor->prepareToPlay(48000.0, block);
        juce::MidiBuffer midi;
        auto buffer = filled(2, block);
        processor->processBlock(buffer, midi);
        // Fatal, because the ramp checks below start from this factor.
        ASSERT_EQ(buffer.getSample(c.channel, block - 1), 0.5f * c.before) << "the fader's factor";

        c.takeOver(*processor);
        buffer = filled(2, block);
        processor->processBlock(buffer, midi);
        EXPECT_NEAR(buffer.getSample(c.channel, 0), 0.5f * c.before, 1e-6f) << "no step at the lane's first sample";
        // An even ramp moves by the whole difference divided by 64 per sample. For the pan from 1
        // to 0 on an input of 0.5 that is about 0.0078, and the small extra term covers rounding.
        for (int i = 1; i < block; ++i)
            EXPECT_LE(std::abs(buffer.getSample(c.channel, i) - buffer.getSample(c.channel, i - 1)),
                      0.5f * std::abs(c.before - c.after) / block + 1e-6f)
                << "sample " << i;
        // The ramp reaches its target on the sample after the block, so the last sample has
        // covered 63 of 64 steps. A move from 1 to 0 ends at a factor of 1/64.
        EXPECT_NEAR(buffer.getSample(c.channel, block - 1), 0.5f * (c.after + (c.before - c.after) / block), 1e-6f)
            << "to the lane's value at the block's end";

        // The lane isn't set again; its last ramp applies to this block too, now from its own
        // start. For the half-right case the left channel runs from 0 and ends at 0.5 - 0.5/64,
        // about 0.492.
        buffer = filled(2, block);
        processor->processBlock(buffer, midi);
        EXPECT_NEAR(buffer.getSample(c.channel, 0), 0.5f * c.laneStart, 1e-6f) << "then the lane's own ramp";
        EXPECT_NEAR(buffer.getSample(c.channel, block - 1), 0.5f * (c.after + (c.laneStart - c.after) / block), 1e-6f);
    }
}

TEST(VolumeAutomationProcessor, CurveTable)
{
    struct Case
    {
        std::vector<AutomationPoint> points;
        double timeMs;
        float gain;
    };
    const std::vector<AutomationPoint> ramp { { 0.0, 0.0f }, { 1000.0, 1.0f } };
    // On this curve 0.75 is unity gain, 1.0 doubles the signal, 0.375 halves it and 0 is silence.
    // With the ramp from 0 to 1 over a second, 750 ms reads 0.75 and so gives a gain of 1. Times
    // before the first or after the last point hold that point's value.
    const Case cases[] = {
        { { { 500.0, 0.75f } }, 0.0, 1.0f },
        { { { 500.0, 0.75f } }, 9000.0, 1.0f },
        { ramp, 0.0, 0.0f },
        { ramp, 750.0, 1.0f },
        { ramp, 1000.0, 2.0f },
        { ramp, 5000.0, 2.0f },
        { ramp, 375.0, 0.5f },
        { { { 1000.0, 1.0f }, { 0.0, 0.0f } }, 750.0, 1.0f },        // sorted on the way in
        { { { -50.0, nan }, { 100.0, 4.0f } }, 100.0, 2.0f },         // NaN -> 0, values limited to 1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.timeMs);
        VolumeAutomationProcessor volume;
        // The processor is handed the address of this variable, in seconds, and reads it while
        // processing, so it has to outlive the processBlock call.
        const double blockStart = c.timeMs / 1000.0;
        volume.setBlockStartSecondsSource(&blockStart);
        volume.setPoints(c.points);
        // One sample is enough: it lies exactly at the block's start, hence at timeMs.
        auto buffer = filled(2, 1);
        juce::MidiBuffer midi;
        volume.processBlock(buffer, midi);
        EXPECT_NEAR(buffer.getSample(0, 0) / 0.5f, c.gain, 1e-4f);
        EXPECT_NEAR(buffer.getSample(1, 0) / 0.5f, c.gain, 1e-4f);
    }
}

TEST(VolumeAutomationProcessor, PerSampleAtDefaultRateAndEmptyLanePasses)
{
    VolumeAutomationProcessor volume; // never prepared: 44100 Hz
    juce::MidiBuffer midi;
    auto untouched = filled(2, 4);
    // Without points the stage is transparent rather than silent.
    volume.processBlock(untouched, midi);
    EXPECT_EQ(untouched.getSample(0, 3), 0.5f);

    volume.setPoints({ { 0.0, 0.0f }, { 1000.0, 1.0f } });
    // No block start source is set, so time counts from 0 at the first sample. One sample more
    // than a second is needed for index 44100 to fall on exactly 1000 ms, and 33075 / 44100 gives
    // 0.75 s.
    auto buffer = filled(1, 44101, 1.0f);
    volume.processBlock(buffer, midi);
    EXPECT_NEAR(buffer.getSample(0, 33075), 1.0f, 1e-4f); // 750 ms
    EXPECT_NEAR(buffer.getSample(0, 44100), 2.0f, 1e-4f); // 1000 ms
}

TEST(VolumeAutomationProcessor, BlockCrossingSeveralPointsMatchesThePointwiseCurve)
{
    // 512 samples at 48 kHz cover 100 ms to about 110.6 ms, so one block meets the stretch before
    // the first point, each ramp, the jump at 102 ms and the hold after the last point.
    const std::vector<AutomationPoint> curve { { 101.0, 0.2f }, { 102.0, 0.9f }, { 102.0, 0.1f },
                                               { 104.5, 1.0f }, { 108.0, 0.75f } };
    VolumeAutomationProcessor volume;
    volume.prepareToPlay(48000.0, 512);
    const double blockStart = 0.1; // 100 ms: the block starts before the first point
    volume.setBlockStartSecondsSource(&blockStart);
    volume.setPoints(curve);
    auto buffer = filled(2, 512, 1.0f);
    juce::MidiBuffer midi;
    volume.processBlock(buffer, midi);
    for (int i = 0; i < 512; ++i)
    {
        // The reference takes each sample's time from its index, so an error that builds up across
        // the segments inside the processor would show.
        const double t = 100.0 + i * 1000.0 / 48000.0;
        const float expected = VolumeAutomationProcessor::gainForValue(VolumeAutomationProcessor::valueAt(curve, t));
        ASSERT_NEAR(buffer.getSample(0, i), expected, 1e-5f) << i;
    }
    // The last sample lies beyond 108 ms, where the held 0.75 is unity gain. It is read on the
    // right channel, which the loop doesn't look at.
    EXPECT_NEAR(buffer.getSample(1, 511), 1.0f, 1e-6f);
}

TEST(VolumeAutomationProcessor, RetiredPointListsWaitSixteenEpochs)
{
    VolumeAutomationProcessor volume;
    std::atomic<std::uint64_t> epoch { 100 };
    // Set before any points, so that every retired list is stamped from this counter.
    volume.setRetireEpochSource(&epoch);
    volume.setPoints({ { 0.0, 0.5f } });
    volume.setPoints({ { 0.0, 0.6f } });
    // The first call retires no list that counts; the second retires the 0.5 list at epoch 100.
    EXPECT_EQ(volume.retiredPointListCount(), 1u);
    // At 115 that list is 15 epochs old and has to stay, while the 0.6 list joins it.
    epoch = 115;
    volume.setPoints({ { 0.0, 0.7f } });
    EXPECT_EQ(volume.retiredPointListCount(), 2u);
    // At 116 the 0.5 list reaches age 16 and goes, and the 0.7 list comes in. Without the release
    // the count would be 3.
    epoch = 116;
    volume.setPoints({ { 0.0, 0.8f } });
    EXPECT_EQ(volume.retiredPointListCount(), 2u) << "the first list is freed at age 16, the newest retired joins";
}

TEST(MeterTapProcessor, SmoothsTowardThePeakAndFreezesWhenDisabled)
{
    auto state = std::make_shared<StereoMeterState>();
    std::atomic<bool> enabled { true };
    MeterTapProcessor meter(state, &enabled);
    juce::MidiBuffer midi;
    // Each block moves the meter 18 % of the way to the new level. Towards 1.0 that is 0.18, then
    // 0.18 + 0.18 * 0.82 = 0.3276, then 0.3276 + 0.18 * 0.6724 = 0.448632.
    const float expected[] = { 0.18f, 0.3276f, 0.448632f };
    for (const float value : expected)
    {
        // The left channel alternates between -1 and 1, so its level depends on the magnitude and
        // not on the sign; the right stays at 1. Peak and RMS are 1 for both, and one table serves
        // the two readings.
        auto square = filled(2, 64, 1.0f);
        for (int i = 0; i < 64; i += 2)
            square.setSample(0, i, -1.0f);
        meter.processBlock(square, midi);
        EXPECT_NEAR(state->peakLeft, value, 1e-5f);
        EXPECT_NEAR(state->rmsRight, value, 1e-5f);
        EXPECT_EQ(square.getSample(0, 0), -1.0f) << "audio passes through";
    }
    // The flag is read for each block through the pointer passed in. With metering off the last
    // value stays; it does not fall back to zero.
    enabled = false;
    auto loud = filled(2, 64, 1.0f);
    meter.processBlock(loud, midi);
    EXPECT_NEAR(state->peakLeft, 0.448632f, 1e-5f);

    auto monoState = std::make_shared<StereoMeterState>();
    // A null flag leaves metering on. A mono block feeds both sides of the meter.
    MeterTapProcessor mono(monoState, nullptr);
    auto monoBlock = filled(1, 32, 0.5f);
    mono.processBlock(monoBlock, midi);
    EXPECT_EQ(monoState->peakLeft, monoState->peakRight);
}

// A broken sample (a plug-in that blew up) must not stick to the meter: the
// smoothing carries every value on, so one NaN or infinity would stay for
// the rest of the session.
TEST(MeterTapProcessor, NonFiniteSamplesReadAsSilence)
{
    for (const float broken : { nan, inf, -inf })
    {
        auto state = std::make_shared<StereoMeterState>();
        MeterTapProcessor meter(state, nullptr);
        juce::MidiBuffer midi;
        auto block = filled(2, 4, 0.5f);
        // The broken samples sit at different places in the two channels, so each channel has to
        // deal with its own.
        block.setSample(0, 1, broken);
        block.setSample(1, 3, broken);
        meter.processBlock(block, midi);
        EXPECT_NEAR(state->peakLeft, 0.5f * 0.18f, 1e-6f) << broken;
        // The broken sample counts as a zero and still takes part in the average: three squares of
        // 0.25 make 0.75, divided by all 4 samples.
        EXPECT_NEAR(state->rmsRight, std::sqrt(0.75f / 4.0f) * 0.18f, 1e-6f) << broken;
        EXPECT_TRUE(std::isnan(block.getSample(0, 1)) == std::isnan(broken)) << "audio passes through";

        // A good block after the broken one shows that the smoothing recovers: the peak goes from
        // 0.09 to about 0.164 and the RMS from about 0.078 to 0.154, both above the 0.15 asked
        // for.
        auto steady = filled(2, 4, 0.5f);
        meter.processBlock(steady, midi);
        for (const float value : { state->peakLeft.load(), state->peakRight.load(), state->rmsLeft.load(),
                                   state->rmsRight.load() })
        {
            EXPECT_TRUE(std::isfinite(value)) << broken;
            EXPECT_GT(value, 0.15f) << broken;
        }
    }
}

TEST(RowPostProcessor, RunsVolumeGainPanMeterInOrder)
{
    auto state = std::make_shared<StereoMeterState>();
    // The meter state is shared with the test, which reads it after the block; the null flag keeps
    // metering on.
    RowPostProcessor post(state, nullptr);
    post.prepareToPlay(48000.0, 32);
    // The three stages are set before the first block, so their factors hold from its first sample
    // and no settling block is needed.
    post.getVolumeStage().setPoints({ { 0.0, 1.0f } }); // x2
    post.getGainStage().setGainUi(1.0f);                // -30 dB
    post.getPanStage().setPanUi(1.0f);                  // left silent
    auto buffer = filled(2, 32, 0.25f);
    juce::MidiBuffer midi;
    post.processBlock(buffer, midi);
    // Gains multiply to the same product in any order, so the audio alone can't show the sequence.
    // The meter readings below do it for the last step: the left peak is 0 because the pan came
    // first.
    const float expectedRight = 0.25f * 2.0f * std::pow(10.0f, -30.0f / 20.0f);
    EXPECT_EQ(buffer.getSample(0, 31), 0.0f);
    EXPECT_NEAR(buffer.getSample(1, 31), expectedRight, 1e-6f);
    EXPECT_NEAR(state->peakRight, expectedRight * 0.18f, 1e-6f) << "the meter sees the post-pan signal";
    EXPECT_EQ(state->peakLeft, 0.0f);
    EXPECT_EQ(post.getName(), "RowPostProcessor");
}

// A fader swept once per block so that the gain falls on a straight line from
// 0 dB to -26 dB: ramped stages reproduce the line, so above the tone's band the
// spectrum holds only the window's far side lobes; stepped ones leave sidebands.
TEST(BusProcessors, FastSweepsRampWithoutZipperNoise)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr int order = 14;
    constexpr int size = 1 << order;
    // 3 * 16384 / 256 / 2 gives 96 blocks, or 24576 samples: one and a half transform lengths,
    // which leaves a margin at both ends of the sweep.
    constexpr int blocks = 3 * size / block / 2;
    // A whole number of cycles fits the transform, so the tone peaks exactly on this bin, at about
    // 999 Hz.
    constexpr int toneBin = 341;
    const double tone = toneBin * rate / size;
    // Turns a linear factor into a fader position, so that equal steps along the sweep are equal
    // steps in gain and not in decibels.
    const auto uiForLinear = [](float linear) {
        return tramelo::decibelsToGainUi(20.0f * std::log10(linear));
    };
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::AudioProcessor>()> make;
        // Positions 0..1 along the sweep at the block's start and at its end: a
        // fader knows only the one, automation both.
        std::function<void(juce::AudioProcessor&, float, float)> set;
        int channel;
    };
    // All four settings give the measured channel the same factor, 1 - 0.95 * x. For the pan
    // control, 0.5 + 0.475 * x puts 2 * (0.5 - 0.475 * x) on the left; the automated pan goes the
    // other way and is measured on the right.
    const Case cases[] = {
        { "fader", [] { return std::make_unique<SimpleGainProcessor>(); },
          [&](juce::AudioProcessor& p, float x, float) {
              static_cast<SimpleGainProcessor&>(p).setGainUi(uiForLinear(1.0f - 0.95f * x));
          },
          0 },
        { "automation", [] { return std::make_unique<SimpleGainProcessor>(); },
          [&](juce::AudioProcessor& p, float x, float end) {
              static_cast<SimpleGainProcessor&>(p).setAutomationGainRamp(uiForLinear(1.0f - 0.95f * x),
                                                                         uiForLinear(1.0f - 0.95f * end));
          },
          1 },
        { "pan", [] { return std::make_unique<StereoPanProcessor>(); },
          [](juce::AudioProcessor& p, float x, float) { static_cast<StereoPanProcessor&>(p).setPanUi(0.5f + 0.475f * x); },
          0 },
        { "pan automation", [] { return std::make_unique<StereoPanProcessor>(); },
          [](juce::AudioProcessor& p, float x, float end) {
              static_cast<StereoPanProcessor&>(p).setAutomationPanRamp(-0.95f * x, -0.95f * end);
          },
          1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto processor = c.make();
        processor->prepareToPlay(rate, block);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                // Time runs on across the blocks, so the tone has no phase jump at a block edge
                // that would itself fill the upper spectrum.
                const double t = (b * block + i) / rate;
                const auto s = static_cast<float>(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * tone * t));
                buffer.setSample(0, i, s);
                buffer.setSample(1, i, s);
            }
            // Block b covers b/96 to (b + 1)/96 of the sweep. The end given here is the start
            // given to the next block, which makes the automation ramps join up.
            c.set(*processor, static_cast<float>(b) / blocks, static_cast<float>(b + 1) / blocks);
            processor->processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(c.channel), buffer.getReadPointer(c.channel) + block);
        }

        // The middle of the sweep, under a four-term Blackman-Harris window.
        juce::dsp::FFT fft(order);
        // performFrequencyOnlyForwardTransform works in place and needs room for twice the
        // transform size, though only the first half holds input.
        std::vector<float> data(2 * size, 0.0f);
        // (24576 - 16384) / 2 skips 4096 samples at each end, including the first block, where a
        // fader has no earlier position to ramp from.
        const int from = (blocks * block - size) / 2;
        for (int i = 0; i < size; ++i)
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * i / size;
            const double window = 0.35875 - 0.48829 * std::cos(w) + 0.14128 * std::cos(2.0 * w) - 0.01168 * std::cos(3.0 * w);
            data[static_cast<size_t>(i)] = static_cast<float>(out[static_cast<size_t>(from + i)] * window);
        }
        fft.performFrequencyOnlyForwardTransform(data.data());
        // Later levels are taken relative to the tone, so neither the transform's scale nor the
        // average gain of the sweep matters.
        const float toneLevel = data[static_cast<size_t>(toneBin)];
        float worst = 0.0f;
        int worstBin = 0;
        // Above the tone's band: from one kilohertz over the tone upwards.
        for (int bin = 2 * toneBin; bin < size / 2; ++bin)
            if (data[static_cast<size_t>(bin)] > worst)
            {
                worst = data[static_cast<size_t>(bin)];
                worstBin = bin;
            }
        // The search begins at bin 682, about 1998 Hz. The floor of -400 dB lets a very low result
        // print as its real figure instead of stopping at the default -100 dB.
        EXPECT_LT(juce::Decibels::gainToDecibels(worst / toneLevel, -400.0f), -90.0f)
            << "at " << worstBin * rate / size << " Hz";
    }
}

// Adds 1 to every sample of the rows it is asked for and notes what it got.
struct CountingClipSource final : RoutedClipSource
{
    // Adds to the output instead of overwriting it, so the test can tell clips mixed onto the
    // input (1.5) from clips that replaced it (1.0).
    void renderRoutedClips(std::int32_t rowId, juce::AudioBuffer<float>& output, juce::MidiBuffer&,
                           juce::AudioBuffer<float>& scratch, juce::MidiBuffer&) override
    {
        lastRow = rowId;
        scratchLength = scratch.getNumSamples();
        for (int c = 0; c < output.getNumChannels(); ++c)
            juce::FloatVectorOperations::add(output.getWritePointer(c), 1.0f, output.getNumSamples());
    }
    // Starts at a value that no rendering case uses as its row.
    std::int32_t lastRow = -1;
    int scratchLength = 0;
};

// The row's clips come on top of what arrived at the input; an input that
// cannot render (no source, no row, unprepared, a block beyond its scratch)
// leaves the block as it came.
TEST(TrackInputProcessor, AddsTheRowsClipsOnTopOfTheInputOrPassesItThrough)
{
    struct Case
    {
        const char* name;
        bool withSource;
        std::int32_t rowId;
        bool prepared;
        bool detached;
        int samples;
        float expected; // every sample, from an input of 0.5
    };
    // An input of 0.5 becomes 1.5 when the source ran and stays 0.5 when it did not. The two block
    // lengths around the scratch pin its limit: exactly scratchSamples still renders, while 40000
    // passes through.
    const Case cases[] = {
        { "a row's block", true, 3, true, false, 512, 1.5f },
        { "the largest block the scratch holds", true, 3, true, false, TrackInputProcessor::scratchSamples, 1.5f },
        { "a block beyond the scratch", true, 3, true, false, 40000, 0.5f },
        { "not prepared", true, 3, false, false, 512, 0.5f },
        { "no row yet", true, -1, true, false, 512, 0.5f },
        { "detached", true, 3, true, true, 512, 0.5f },
        { "the master input, without a source", false, -1, true, false, 512, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CountingClipSource source;
        TrackInputProcessor input;
        // The calls keep the order source, prepare, detach, so the detached case starts from an
        // input that could otherwise render.
        if (c.withSource)
            input.setSource(&source, c.rowId);
        if (c.prepared)
            input.prepareToPlay(48000.0, 512);
        if (c.detached)
            input.detach();
        auto buffer = filled(2, c.samples);
        juce::MidiBuffer midi;
        input.processBlock(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
        {
            // Minimum and maximum both equal to the expected value prove it for every sample, even
            // in the long blocks.
            const auto range = juce::FloatVectorOperations::findMinAndMax(buffer.getReadPointer(channel), c.samples);
            EXPECT_EQ(range.getStart(), c.expected) << "channel " << channel;
            EXPECT_EQ(range.getEnd(), c.expected) << "channel " << channel;
        }
        // Where the block passed through, there was no call to the source to look at.
        if (c.expected != 0.5f)
        {
            EXPECT_EQ(source.lastRow, c.rowId);
            EXPECT_EQ(source.scratchLength, c.samples) << "the scratch is as long as the block";
        }
    }
}

TEST(BusProcessors, LayoutSupport)
{
    using Set = juce::AudioChannelSet;
    // Builds a layout with one input bus and one output bus.
    const auto layout = [](Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    SimpleGainProcessor gain;
    StereoPanProcessor pan;
    RowPostProcessor post(std::make_shared<StereoMeterState>(), nullptr);
    // Gain works on any of the tried widths as long as input and output match, so 5.1 passes and
    // mono to stereo doesn't. Pan takes mono but refuses 5.1, and the row stage refuses to fold
    // stereo down to mono.
    EXPECT_TRUE(gain.checkBusesLayoutSupported(layout(Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE(gain.checkBusesLayoutSupported(layout(Set::mono(), Set::stereo())));
    EXPECT_TRUE(pan.checkBusesLayoutSupported(layout(Set::mono(), Set::mono())));
    EXPECT_FALSE(pan.checkBusesLayoutSupported(layout(Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE(post.checkBusesLayoutSupported(layout(Set::stereo(), Set::mono())));
}

} // namespace
} // namespace tramelo_engine
