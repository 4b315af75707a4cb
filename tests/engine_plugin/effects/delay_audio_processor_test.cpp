#include "engine_plugin/effects/delay_audio_processor.h"

#include "engine_plugin/effects/effect_processor_factory.h"
#include "tests/engine_plugin/effects/built_in_effect_conformance.h"
#include "tests/engine_plugin/effects/effect_parameter_table.h"
#include "tests/engine_plugin/effects/effect_signal_test_support.h"
#include "tests/engine_plugin/effects/effect_test_runs.h"
#include "tests/engine_plugin/engine/engine_test_access.h"
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace tramelo_engine::testing
{
namespace
{
constexpr double delayTestRate = 48000.0;

// A delay prepared at a rate and block size, following its own tempo.
struct DelayFixture
{
    explicit DelayFixture(double rate = delayTestRate, int maxBlock = 512)
    {
        initialiseJuceForProcess();
        effect = std::make_unique<DelayAudioProcessor>(tempo);
        effect->setPlayConfigDetails(2, 2, rate, maxBlock);
        blockSize = maxBlock;
        preparedRate = rate;
    }

    // Sets parameters in their own units, then prepares.
    DelayFixture& with(EffectSettings settings)
    {
        applyEffectSettings(*effect, settings);
        return *this;
    }

    DelayFixture& prepared()
    {
        effect->prepareToPlay(preparedRate, blockSize);
        return *this;
    }

    juce::AudioBuffer<float> run(const juce::AudioBuffer<float>& input, int block)
    {
        return runEffectInBlocks(*effect, input, block);
    }

    std::atomic<double> tempo { 120.0 };
    std::unique_ptr<DelayAudioProcessor> effect;
    int blockSize = 512;
    double preparedRate = delayTestRate;
};

juce::AudioBuffer<float> delayTestImpulse(int channels, int length, float level, int at = 0)
{
    juce::AudioBuffer<float> buffer(channels, length);
    buffer.clear();
    for (int channel = 0; channel < channels; ++channel)
        buffer.setSample(channel, at, level);
    return buffer;
}

// The index of the largest magnitude in [from, to).
int delayPeakIndex(const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs(buffer.getSample(channel, i)) > std::abs(buffer.getSample(channel, best)))
            best = i;
    return best;
}

float delaySaturation(float y)
{
    return 2.0f / juce::MathConstants<float>::pi * std::atan(y * juce::MathConstants<float>::halfPi);
}

TEST(DelayAudioProcessor, ParameterTableInDeclarationOrder)
{
    DelayFixture delay;
    using Kind = ExpectedEffectParameter::Kind;
    const juce::StringArray subdivisions { "16th",           "16th Triplet",   "16th Dotted", "8th",
                                           "8th Triplet",    "8th Dotted",     "Quarter",     "Quarter Triplet",
                                           "Quarter Dotted", "Half",           "Half Triplet", "Half Dotted",
                                           "Whole" };
    expectEffectParameterTable(*delay.effect,
                               {
                                   { "delayTime", "Delay Time", Kind::floating, 1, 2000, 1, 1, 100, "ms" },
                                   { "feedback", "Feedback", Kind::floating, 0, 100, 1, 1, 15, "" },
                                   { "width", "Width", Kind::floating, 0, 10, 1, 1, 0, "ms" },
                                   { "mix", "Mix", Kind::floating, 0, 100, 1, 1, 13, "%" },
                                   { "modRate", "Mod Rate", Kind::floating, 0, 10, 0.1f, 1, 1, "Hz" },
                                   { "modDepth", "Mod Depth", Kind::floating, 0, 100, 1, 1, 0, "" },
                                   { "hpfFreq", "HPF Frequency", Kind::floating, 20, 2000, 1, 0.35f, 20, "Hz" },
                                   { "lpfFreq", "LPF Frequency", Kind::floating, 500, 20000, 1, 0.35f, 20000, "Hz" },
                                   { "drive", "Drive", Kind::floating, 0, 100, 1, 1, 0, "" },
                                   { "bpmSync", "BPM Sync", Kind::boolean, 0, 0, 0, 1, 0 },
                                   { "subdivisionIndex", "Subdivision", Kind::choice, 0, 0, 0, 1, 6, "", subdivisions },
                               });
    EXPECT_EQ(delay.effect->getName(), "Delay");
    EXPECT_EQ(delay.effect->getSubdivisionChoices(), subdivisions);

    const float beats[] = { 0.25f, 0.16666667f, 0.375f, 0.5f, 0.33333334f, 0.75f, 1.0f,
                            0.6666667f, 1.5f, 2.0f, 1.3333334f, 3.0f, 4.0f };
    for (size_t i = 0; i < DelayAudioProcessor::subdivisionBeats.size(); ++i)
        EXPECT_EQ(DelayAudioProcessor::subdivisionBeats[i], beats[i]) << subdivisions[static_cast<int>(i)];
}

TEST(DelayAudioProcessor, RepeatsLandAtTheSetTimeAndFeedbackHalvesEach)
{
    // A small impulse stays in the saturation's linear range.
    constexpr float level = 0.01f;
    DelayFixture delay;
    delay.with({ { "delayTime", 100 }, { "feedback", 50 }, { "mix", 100 } }).prepared();
    const auto out = delay.run(delayTestImpulse(2, 15000, level), 512);

    for (int channel = 0; channel < 2; ++channel)
    {
        // Within one sample of filter smear.
        EXPECT_NEAR(delayPeakIndex(out, channel, 1, 7200), 4800, 1) << "channel " << channel;
        EXPECT_NEAR(delayPeakIndex(out, channel, 7200, 12000), 9600, 1) << "channel " << channel;
    }
    // Each repeat is the one before, halved and passed once more through the
    // filters and the saturation (fresh filters on the first repeat's span).
    juce::dsp::IIR::Filter<float> high(juce::dsp::IIR::Coefficients<float>::makeHighPass(delayTestRate, 20.0f));
    juce::dsp::IIR::Filter<float> low(juce::dsp::IIR::Coefficients<float>::makeLowPass(delayTestRate, 20000.0f));
    for (int i = 4700; i < 9500; ++i)
    {
        const float again = delaySaturation(low.processSample(high.processSample(0.5f * out.getSample(0, i))));
        ASSERT_NEAR(out.getSample(0, i + 4800), again, 2.0e-6f) << "sample " << i + 4800;
    }
}

// The index of the first sample louder than a trace: the filters are causal,
// so a repeat starts exactly where it lands.
int delayOnsetIndex(const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (std::abs(buffer.getSample(channel, i)) > 1.0e-7f)
            return i;
    return -1;
}

TEST(DelayAudioProcessor, TheFirstRepeatStartsExactlyAtTheSetTime)
{
    struct Case
    {
        double rate;
        float milliseconds;
        float modulationDepth;
        int firstRepeat;
    };
    for (const Case c : { Case { 48000.0, 1.0f, 0.0f, 48 }, Case { 48000.0, 1.0f, 40.0f, 48 },
                          Case { 48000.0, 2.0f, 0.0f, 96 }, Case { 48000.0, 100.0f, 0.0f, 4800 },
                          Case { 44100.0, 1.0f, 0.0f, 44 }, Case { 44100.0, 10.0f, 0.0f, 441 } })
    {
        DelayFixture delay(c.rate);
        delay.with({ { "delayTime", c.milliseconds }, { "feedback", 50 }, { "mix", 100 },
                     { "modDepth", c.modulationDepth } })
            .prepared();
        const auto out = delay.run(delayTestImpulse(2, 3 * c.firstRepeat + 64, 0.01f), 512);
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ(delayOnsetIndex(out, channel, 1, 3 * c.firstRepeat), c.firstRepeat)
                << c.milliseconds << " ms at " << c.rate << " Hz, channel " << channel;
            // Unmodulated, the feedback repeat peaks one delay later (within the filters' smear).
            if (c.modulationDepth == 0.0f)
                EXPECT_NEAR(delayPeakIndex(out, channel, c.firstRepeat + c.firstRepeat / 2, 3 * c.firstRepeat),
                            2 * c.firstRepeat, 1)
                    << c.milliseconds << " ms at " << c.rate << " Hz, channel " << channel;
        }
    }
}

TEST(DelayAudioProcessor, WidthSpreadsTheChannelsAroundTheDelay)
{
    struct Case
    {
        float widthMs;
        int left;
        int right;
    };
    const Case cases[] = { { 0, 4800, 4800 }, { 10, 5280, 4320 }, { 4, 4992, 4608 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.widthMs);
        DelayFixture delay;
        delay.with({ { "delayTime", 100 }, { "feedback", 0 }, { "mix", 100 }, { "width", c.widthMs } }).prepared();
        const auto out = delay.run(delayTestImpulse(2, 7000, 0.01f), 512);
        EXPECT_NEAR(delayPeakIndex(out, 0, 1, 7000), c.left, 1);
        EXPECT_NEAR(delayPeakIndex(out, 1, 1, 7000), c.right, 1);
    }
}

TEST(DelayAudioProcessor, WidthIsLimitedToTheDelay)
{
    // 2 ms of delay with 10 ms of width: the right read stays behind the
    // write position instead of wrapping to audio almost a line old.
    DelayFixture delay;
    delay.with({ { "delayTime", 2 }, { "feedback", 0 }, { "mix", 100 }, { "width", 10 } }).prepared();
    juce::AudioBuffer<float> input(2, 4000);
    input.clear();
    input.setSample(0, 3000, 0.01f);
    input.setSample(1, 3000, 0.01f);
    const auto out = delay.run(input, 512);
    const int right = delayPeakIndex(out, 1, 0, 4000);
    EXPECT_GT(right, 3000);
    EXPECT_LE(right, 3000 + 96);
    EXPECT_NEAR(out.getSample(1, 2999), 0.0f, 1.0e-9f);
}

TEST(DelayAudioProcessor, OutputDoesNotDependOnTheBlockSize)
{
    // A 1 ms delay with strong feedback and modulation: a repeat comes back
    // many times within one block of 1024.
    juce::AudioBuffer<float> input(2, 6000);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample(channel, i, i < 300 ? 0.3f * std::sin(0.07f * static_cast<float>(i + 5 * channel)) : 0.0f);
    std::vector<juce::AudioBuffer<float>> outputs;
    for (const int block : { 1, 64, 1024 })
    {
        DelayFixture delay(delayTestRate, 1024);
        delay.with({ { "delayTime", 1 }, { "feedback", 80 }, { "mix", 50 }, { "modDepth", 40 }, { "width", 0 } })
            .prepared();
        outputs.push_back(delay.run(input, block));
    }
    for (size_t k = 1; k < outputs.size(); ++k)
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                // The filters flush denormal-sized histories at the end of each
                // piece they run, and pieces follow the blocks: far below hearing.
                ASSERT_NEAR(outputs[k].getSample(channel, i), outputs[0].getSample(channel, i), 2.0e-6f)
                    << "run " << k << " channel " << channel << " sample " << i;
    // The repeats really came back: energy long after the input ended.
    EXPECT_GT(outputs[0].getMagnitude(0, 800, 200), 1.0e-2f);
}

// Moving the time (a drag of Delay Time, Width, or a tempo change while
// synced) jumps the read position; the repeats cross-fade from the old read
// to the new over the next block, and 10 ms at least, instead of cutting a
// click into them (a fade of a 32-sample block stepped 2.5 times the sine's).
TEST(DelayAudioProcessor, AMovedTimeCrossFadesTheRepeats)
{
    const struct
    {
        const char* id;
        float to;
    } moves[] = { { "delayTime", 130.0f }, { "width", 7.0f } };
    for (const auto& move : moves)
    {
        SCOPED_TRACE(move.id);
        for (const bool modulated : { false, true })
            for (const int block : { 512, 64, 32 })
            {
                SCOPED_TRACE(::testing::Message() << (modulated ? "modulated" : "plain") << ", blocks of " << block);
                DelayFixture delay(delayTestRate, block);
                delay.with({ { "delayTime", 100 }, { "feedback", 40 }, { "mix", 100 }, { "modDepth", modulated ? 20 : 0 } })
                    .prepared();
                const auto steps = stepsAroundAMove(
                    *delay.effect, delayTestRate, [&] { delay.with({ { move.id, move.to } }); }, {}, block);
                EXPECT_LT(steps.moved, steps.settled * 1.5f) << "settled " << steps.settled;
            }
    }
}

TEST(DelayAudioProcessor, SyncFollowsTheTempoAndTheMessageThreadShowsIt)
{
    DelayFixture delay;
    delay.with({ { "bpmSync", true }, { "subdivisionIndex", "Quarter" }, { "feedback", 0 }, { "mix", 100 } }).prepared();
    auto out = delay.run(delayTestImpulse(2, 26000, 0.01f), 512);
    EXPECT_NEAR(delayPeakIndex(out, 0, 1, 26000), 24000, 1);
    EXPECT_FLOAT_EQ(delay.effect->getSyncedDelayMilliseconds(), 500.0f);

    // The audio thread only published the time; the control moves on the message thread.
    auto* shown = delay.effect->getParameterTree().getRawParameterValue("delayTime");
    EXPECT_EQ(shown->load(), 100.0f);
    EXPECT_TRUE(tramelo::testing::pumpMessageLoopUntil([shown] { return shown->load() == 500.0f; }));

    // A tempo move between blocks moves the next repeats.
    delay.tempo = 240.0;
    out = delay.run(delayTestImpulse(2, 14000, 0.01f), 512);
    EXPECT_NEAR(delayPeakIndex(out, 0, 1, 14000), 12000, 1);
    EXPECT_TRUE(tramelo::testing::pumpMessageLoopUntil([shown] { return shown->load() == 250.0f; }));
}

// Without BPM Sync nothing wakes the message thread for the delay; switched
// on, by a parameter or by a restored state, the synced time is written back.
TEST(DelayAudioProcessor, OnlyASyncedDelayWritesItsTimeBack)
{
    DelayFixture delay;
    EXPECT_FALSE(delay.effect->writesSyncedTimeBack()) << "a new delay is not synced";
    delay.with({ { "bpmSync", true } });
    EXPECT_TRUE(delay.effect->writesSyncedTimeBack());
    juce::MemoryBlock synced;
    delay.effect->getStateInformation(synced);
    delay.with({ { "bpmSync", false } });
    EXPECT_FALSE(delay.effect->writesSyncedTimeBack());

    DelayFixture restored;
    restored.effect->setStateInformation(synced.getData(), static_cast<int>(synced.getSize()));
    EXPECT_TRUE(restored.effect->writesSyncedTimeBack()) << "a restored synced delay";
    restored.with({ { "subdivisionIndex", "Quarter" }, { "feedback", 0 } }).prepared();
    restored.run(delayTestImpulse(2, 2048, 0.01f), 512);
    auto* shown = restored.effect->getParameterTree().getRawParameterValue("delayTime");
    EXPECT_TRUE(tramelo::testing::pumpMessageLoopUntil([shown] { return shown->load() == 500.0f; }));
}

// A Delay the resting engine runs no blocks of, synced after its last block
// (a paste or an undo restores it after the engine prepared it), still shows
// the synced time, and follows a later subdivision or tempo.
TEST(DelayAudioProcessor, ASyncedDelayThatRunsNoBlockShowsItsSyncedTime)
{
    DelayFixture delay;
    delay.prepared().with({ { "bpmSync", true }, { "subdivisionIndex", "16th Triplet" }, { "delayTime", 1576 } });
    auto* shown = delay.effect->getParameterTree().getRawParameterValue("delayTime");
    EXPECT_TRUE(tramelo::testing::pumpMessageLoopUntil([shown] { return shown->load() == 83.0f; })) << shown->load();
    delay.with({ { "subdivisionIndex", "Half" } });
    EXPECT_TRUE(tramelo::testing::pumpMessageLoopUntil([shown] { return shown->load() == 1000.0f; })) << shown->load();
    delay.tempo = 240.0;
    EXPECT_TRUE(tramelo::testing::pumpMessageLoopUntil([shown] { return shown->load() == 500.0f; })) << shown->load();
}

// A lane switches the sync on and off again by writing the value slot: the
// repeats then keep the last synced time, as the written-back control shows
// it, whether or not the message thread got to write it back meanwhile (an
// export renders without waiting for it). A Delay Time set with the switch,
// as a restored state sets it, or afterwards is followed. The tail is that of
// the time the repeats use, from the switch on.
TEST(DelayAudioProcessor, SyncSwitchedOffByALaneKeepsTheLastSyncedTime)
{
    struct Case
    {
        const char* name;
        bool writeBackWhileSynced;
        std::optional<float> timeSetWithTheSwitch;
        int repeatAt;
        float shownAfter;
    };
    const Case cases[] = {
        { "message thread idle while synced", false, std::nullopt, 24000, 500.0f },
        { "written back while synced", true, std::nullopt, 24000, 500.0f },
        { "a time set with the switch", false, 250.0f, 12000, 250.0f },
    };
    // With no feedback and no width the tail is one repeat.
    const auto tailOf = [](int repeatAt) { return repeatAt / delayTestRate; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DelayFixture delay;
        delay.with({ { "subdivisionIndex", "Quarter" }, { "feedback", 0 }, { "mix", 100 } }).prepared();
        auto watch = delay.effect->watchDirectWrites("bpmSync");
        auto& tree = delay.effect->getParameterTree();
        auto* sync = tree.getRawParameterValue("bpmSync");
        auto* shown = tree.getRawParameterValue("delayTime");

        sync->store(1.0f);
        delay.run(delayTestImpulse(2, 2048, 0.0f), 512);
        if (c.writeBackWhileSynced)
            ASSERT_TRUE(tramelo::testing::pumpMessageLoopUntil([shown] { return shown->load() == 500.0f; }));
        sync->store(0.0f);
        if (c.timeSetWithTheSwitch)
            delay.with({ { "delayTime", *c.timeSetWithTheSwitch } });
        EXPECT_NEAR(delay.effect->getTailLengthSeconds(), tailOf(c.repeatAt), 1.0e-6) << "before the next block";
        auto out = delay.run(delayTestImpulse(2, 26000, 0.01f), 512);
        EXPECT_NEAR(delayPeakIndex(out, 0, 1, 26000), c.repeatAt, 1);
        EXPECT_NEAR(delay.effect->getTailLengthSeconds(), tailOf(c.repeatAt), 1.0e-6);
        watch.reset();
        EXPECT_TRUE(tramelo::testing::pumpMessageLoopUntil([&delay] { return ! delay.effect->writesSyncedTimeBack(); }));
        EXPECT_EQ(shown->load(), c.shownAfter) << "the control shows the time the repeats use";

        delay.with({ { "delayTime", 300 } });
        EXPECT_NEAR(delay.effect->getTailLengthSeconds(), 0.3, 1.0e-6);
        out = delay.run(delayTestImpulse(2, 16000, 0.01f), 512);
        EXPECT_NEAR(delayPeakIndex(out, 0, 1, 16000), 14400, 1) << "a time set afterwards is followed";
    }
}

TEST(DelayAudioProcessor, SyncedDelayIsLimitedToTheLine)
{
    DelayFixture delay;
    delay.with({ { "bpmSync", true }, { "subdivisionIndex", "Whole" } }).prepared();
    delay.tempo = 1.0;
    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    juce::MidiBuffer midi;
    delay.effect->processBlock(block, midi);
    const int line = delay.effect->getDelayLineLength();
    EXPECT_FLOAT_EQ(delay.effect->getSyncedDelayMilliseconds(),
                    static_cast<float>((line - 8192) / delayTestRate * 1000.0));
    auto* shown = delay.effect->getParameterTree().getRawParameterValue("delayTime");
    EXPECT_TRUE(tramelo::testing::pumpMessageLoopUntil([shown] { return shown->load() == 2000.0f; }));
}

TEST(DelayAudioProcessor, DriveSaturatesTheRepeats)
{
    struct Case
    {
        float drive;
        float peak;
    };
    // (2/pi) atan(0.5 (1 + drive/30) pi/2) 10^(-drive/240)
    const Case cases[] = { { 0, 0.42384f }, { 30, 0.47925f }, { 100, 0.31342f } };
    juce::AudioBuffer<float> sine(2, 12000);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample(channel, i, 0.5f * std::sin(juce::MathConstants<float>::twoPi * 1000.0f * static_cast<float>(i)
                                                      / static_cast<float>(delayTestRate)));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.drive);
        DelayFixture delay;
        delay.with({ { "delayTime", 100 }, { "feedback", 0 }, { "mix", 100 }, { "drive", c.drive } }).prepared();
        const auto out = delay.run(sine, 512);
        EXPECT_NEAR(out.getMagnitude(0, 8000, 4000), c.peak, 0.003f);
    }
}

TEST(DelayAudioProcessor, TailFromTheFormula)
{
    struct Case
    {
        const char* what;
        EffectSettings values;
        double tempo;
        double seconds;
    };
    const Case cases[] = {
        { "mix 0", { { "mix", 0 }, { "delayTime", 500 }, { "feedback", 50 } }, 120, 0.0 },
        { "500 ms, feedback 50", { { "mix", 50 }, { "delayTime", 500 }, { "feedback", 50 }, { "width", 0 } }, 120, 5.5 },
        { "feedback 100 capped, 2 s", { { "mix", 50 }, { "delayTime", 2000 }, { "feedback", 100 } }, 120, 20.0 },
        { "no feedback: one repeat", { { "mix", 50 }, { "delayTime", 300 }, { "feedback", 0 }, { "width", 10 } }, 120, 0.31 },
        { "synced quarter at 60 BPM", { { "mix", 50 }, { "bpmSync", true }, { "feedback", 0 } }, 60, 1.0 },
        { "synced, engine tempo clamped to 400", { { "mix", 50 }, { "bpmSync", true }, { "feedback", 0 } }, 1000, 0.15 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DelayFixture delay;
        delay.with(c.values);
        delay.tempo = c.tempo;
        EXPECT_NEAR(delay.effect->getTailLengthSeconds(), c.seconds, 1.0e-9);
    }
}

// An export and the graph's rest after a stop run on for the reported tail.
// The modulation lengthens each read by up to 5 ms, so a tail of the set
// time alone cut the last repeat off: the LFO is at its peak when the repeat
// comes (0.5 Hz, half a second in).
TEST(DelayAudioProcessor, TailCoversTheLastAudibleRepeat)
{
    struct Case
    {
        const char* what;
        EffectSettings values;
    };
    const Case cases[] = {
        { "unmodulated, spread", { { "delayTime", 400 }, { "width", 10 }, { "feedback", 0 } } },
        { "deepest modulation", { { "delayTime", 495 }, { "modDepth", 100 }, { "modRate", 0.5 }, { "feedback", 0 } } },
        { "deepest modulation, spread", { { "delayTime", 490 }, { "width", 5 }, { "modDepth", 100 }, { "modRate", 0.5 },
                                            { "feedback", 0 } } },
    };
    // The repeat itself, not the faint ring the 20 Hz high-pass gives a full-scale click.
    constexpr float audible = 0.01f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DelayFixture delay;
        delay.with({ { "mix", 100 }, { "lpfFreq", 20000 } }).with(c.values).prepared();
        const int length = static_cast<int>(delayTestRate * 4.0);
        const auto out = delay.run(delayTestImpulse(2, length, 1.0f), 512);
        const int lastAudible = lastSampleReaching(out, audible);
        ASSERT_LT(lastAudible, length - 1) << "the repeats outlast the run";
        // Less than a millisecond of the tone filters' ring of a click aside.
        EXPECT_GE(delay.effect->getTailLengthSeconds() * delayTestRate + delayTestRate * 0.001, lastAudible);
    }
}

TEST(DelayAudioProcessor, LineAndCapacityFromPrepare)
{
    DelayFixture delay(44100.0, 512);
    delay.prepared();
    EXPECT_EQ(delay.effect->getDelayLineLength(), 104584);

    // A block longer than the capacity has only its first 8192 samples processed.
    delay.with({ { "mix", 100 }, { "delayTime", 10 } });
    juce::AudioBuffer<float> block(2, 10000);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(block.getWritePointer(channel), 0.25f, 10000);
    juce::MidiBuffer midi;
    delay.effect->processBlock(block, midi);
    EXPECT_EQ(block.getSample(0, 9000), 0.25f);
    EXPECT_NE(block.getSample(0, 100), 0.25f);
}

TEST(DelayAudioProcessor, MonoBlockGetsTheLeftRepeats)
{
    DelayFixture delay;
    delay.effect->setPlayConfigDetails(1, 1, delayTestRate, 512);
    delay.with({ { "delayTime", 100 }, { "feedback", 0 }, { "mix", 100 }, { "width", 10 } }).prepared();
    const auto out = delay.run(delayTestImpulse(1, 7000, 0.01f), 512);
    EXPECT_NEAR(delayPeakIndex(out, 0, 1, 7000), 5280, 1);
}

TEST(DelayAudioProcessor, ConformsWhileTheTempoMovesBetweenSyncedBlocks)
{
    initialiseJuceForProcess();
    std::atomic<double> tempo { 120.0 };
    const EffectMaker synced = [&tempo] {
        auto delay = std::make_unique<DelayAudioProcessor>(tempo);
        setEffectParameterValue(*delay, "bpmSync", true);
        return delay;
    };
    const BetweenBlocks moveTempo = [&tempo](int block) { tempo = 1.0 + (block * 97) % 420; };
    checkEffectOutputStaysFinite(synced, moveTempo);
    checkEffectBlocksDoNotAllocate(synced, moveTempo);
    checkEffectResetForgetsHistory(synced);
}

// ---- through a real row chain on the virtual device ----

// Adds one impulse at the start of the next block after it is armed.
class ImpulseSourceProcessor : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "Impulse"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (! armed.exchange(false) || buffer.getNumSamples() == 0)
            return;
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.addSample(channel, 0, 0.05f);
    }
    std::atomic<bool> armed { false };
};

class DelayRowChainTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
        engine->addRow("Row", 0);
        auto source = std::make_unique<ImpulseSourceProcessor>();
        impulseSource = source.get();
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(source));
        ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Delay", false));
        engine->effectChains().setTrackEffect(0, 1, "mix", 50, false);
        engine->effectChains().setTrackEffect(0, 1, "feedback", 0, false);
        drainMessages();
        rate = device()->getCurrentSampleRate();
    }

    void TearDown() override
    {
        engine->setMetronomeBpm(120.0);
        EngineTest::TearDown();
    }

    // Samples from the impulse (the dry copy) to the repeat's peak.
    int measuredRepeat(int seconds)
    {
        render(2);
        impulseSource->armed = true;
        const int blocks = static_cast<int>(seconds * rate) / device()->getCurrentBufferSizeSamples() + 1;
        const auto out = render(blocks);
        int dryAt = -1;
        for (int i = 0; i < out.getNumSamples() && dryAt < 0; ++i)
            if (std::abs(out.getSample(0, i)) > 1.0e-3f)
                dryAt = i;
        if (dryAt < 0)
            return -1;
        return delayPeakIndex(out, 0, dryAt + 16, out.getNumSamples()) - dryAt;
    }

    ImpulseSourceProcessor* impulseSource = nullptr;
    double rate = 48000.0;
};

TEST_F(DelayRowChainTest, RepeatsAtTheSetTime)
{
    engine->effectChains().setTrackEffect(0, 1, "delayTime", 250, false);
    EXPECT_NEAR(measuredRepeat(1), static_cast<int>(0.25 * rate), 1);
}

// The device reopened at one rate after another under the chain: the delay
// is prepared again each time and keeps its time in seconds, not samples.
TEST_F(DelayRowChainTest, RepeatsAtTheSetTimeAfterEachRateChange)
{
    engine->effectChains().setTrackEffect(0, 1, "delayTime", 250, false);
    for (const auto setting : deviceRateChanges)
    {
        SCOPED_TRACE(setting.rate);
        ASSERT_TRUE(reopenDeviceAt(setting.rate, setting.block));
        rate = setting.rate;
        EXPECT_NEAR(measuredRepeat(1), static_cast<int>(0.25 * rate), 1);
    }
}

TEST_F(DelayRowChainTest, MetronomeTempoMovesSyncedRepeats)
{
    engine->effectChains().setTrackEffect(0, 1, "bpmSync", true, false);
    engine->effectChains().setTrackEffect(0, 1, "subdivisionIndex", "Quarter", false);
    engine->setMetronomeBpm(120.0);
    EXPECT_NEAR(measuredRepeat(1), static_cast<int>(0.5 * rate), 1);
    engine->setMetronomeBpm(200.0);
    EXPECT_NEAR(measuredRepeat(1), static_cast<int>(0.3 * rate), 1);
}

// An automation lane writes BPM Sync straight into the delay's value slot,
// which the delay's listener never hears: the shown Delay Time follows the
// synced time all the same, and once the lanes are gone a delay whose sync is
// off stops waking the message thread.
TEST_F(DelayRowChainTest, SyncSwitchedOnByAutomationShowsTheSyncedTime)
{
    auto& rows = JuceEngineTestAccess::rows(*engine);
    auto* node = JuceEngineTestAccess::graph(*engine).getNodeForId(rows[0].chainNodeIds[1]);
    ASSERT_NE(node, nullptr);
    auto* delay = dynamic_cast<DelayAudioProcessor*>(node->getProcessor());
    ASSERT_NE(delay, nullptr);
    auto* shown = delay->getParameterTree().getRawParameterValue("delayTime");
    engine->effectChains().setTrackEffect(0, 1, "subdivisionIndex", "Quarter", false);
    engine->setMetronomeBpm(120.0);
    ASSERT_EQ(shown->load(), 100.0f);

    engine->automation().setTrackEffectAutomationPoints(0, 1, "bpmSync", 0.0f, 1.0f, { { 0.0, 1.0f } });
    ASSERT_TRUE(engine->play());
    render(2);
    EXPECT_FLOAT_EQ(delay->getSyncedDelayMilliseconds(), 500.0f) << "the repeats follow the tempo";
    EXPECT_TRUE(pumpUntil([shown] { return shown->load() == 500.0f; })) << "and the control shows it";

    // A lane that holds the sync off, then no lane at all.
    engine->automation().setTrackEffectAutomationPoints(0, 1, "bpmSync", 0.0f, 1.0f, { { 0.0, 0.0f } });
    render(2);
    EXPECT_TRUE(delay->writesSyncedTimeBack()) << "while a lane may switch the sync on again";
    engine->automation().clearTrackEffectAutomationForRow(0);
    // Retired lanes are let go once the audio thread has moved on past them.
    render(static_cast<int>(JuceEngine::snapshotRetireEpochs) + 1);
    EXPECT_TRUE(pumpUntil([delay] { return ! delay->writesSyncedTimeBack(); }));
}

} // namespace
} // namespace tramelo_engine::testing
