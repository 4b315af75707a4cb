#include "engine_plugin/effects/shaper_song_clock.h"
#include "engine_plugin/effects/time_shaper_audio_processor.h"
#include "engine_plugin/effects/volume_shaper_audio_processor.h"

#include "engine_plugin/effects/effect_processor_factory.h"
#include "tests/engine_plugin/effects/built_in_effect_conformance.h"
#include "tests/engine_plugin/effects/effect_signal_test_support.h"
#include "tests/engine_plugin/effects/effect_test_runs.h"

namespace tramelo_engine::testing
{
namespace
{
constexpr double shaperRate = 48000.0;

// A song clock of the test's own, advanced block by block as the engine does.
struct TestSongClock
{
    std::atomic<double> seconds { 0.0 };
    std::atomic<bool> playing { true };
    std::atomic<double> bpm { 120.0 };

    // Set by a test that hands the shapers a render pass of its own.
    const RenderClock* pass = nullptr;

    ShaperSongClock clock() const { return { &seconds, &playing, &bpm, pass }; }
};

template <typename Shaper>
std::unique_ptr<Shaper> preparedShaper(const TestSongClock& song, EffectSettings settings, int block = 512)
{
    initialiseJuceForProcess();
    auto shaper = std::make_unique<Shaper>(song.clock());
    applyEffectSettings(*shaper, settings);
    shaper->setPlayConfigDetails(2, 2, shaperRate, block);
    shaper->prepareToPlay(shaperRate, block);
    return shaper;
}

// Runs one channel of input (copied to both) from the clock's position; the
// clock moves on with the audio while it plays.
std::vector<float> runShaper(juce::AudioProcessor& shaper, TestSongClock& song, const std::vector<float>& input,
                             int block = 512, bool bypassed = false)
{
    std::vector<float> output(input.size());
    juce::MidiBuffer midi;
    for (size_t start = 0; start < input.size(); start += static_cast<size_t>(block))
    {
        const int length = static_cast<int>(std::min(static_cast<size_t>(block), input.size() - start));
        juce::AudioBuffer<float> buffer(2, length);
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom(channel, 0, input.data() + start, length);
        if (bypassed)
            shaper.processBlockBypassed(buffer, midi);
        else
            shaper.processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), length, output.data() + start);
        if (song.playing)
            song.seconds = song.seconds + length / shaperRate;
    }
    return output;
}

std::vector<float> constantSignal(int samples, float value = 1.0f)
{
    return std::vector<float>(static_cast<size_t>(samples), value);
}

// x[i] = i * 1e-5: a sample's value tells where in the input it came from.
std::vector<float> rampSignal(int samples)
{
    std::vector<float> ramp(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        ramp[static_cast<size_t>(i)] = static_cast<float>(i) * 1.0e-5f;
    return ramp;
}

// ---- shared rules ----

TEST(ShaperSongClock, SwingFollowerAndCycleRules)
{
    EXPECT_NEAR(swingSplit(swingFraction(75.0f)), 0.665, 1.0e-12);
    EXPECT_NEAR(swingWarp(0.3325, 75.0f), 0.25, 1.0e-9);
    EXPECT_NEAR(swingWarp(0.8325, 75.0f), 0.75, 1.0e-9);
    EXPECT_EQ(swingWarp(0.3, 0.0f), 0.3);
    struct FollowerCase
    {
        double timeScale;
        double milliseconds;
    };
    for (const auto& c : { FollowerCase { 0.03, 30.5 }, FollowerCase { 0.05, 50.5 } })
    {
        const double expected = 1.0 - std::exp(-1.0 / (c.milliseconds * 0.001 * shaperRate));
        EXPECT_NEAR(shaperFollowerCoefficient(100.0f, shaperRate, c.timeScale), expected, 1.0e-9);
        EXPECT_EQ(shaperFollowerCoefficient(0.0f, shaperRate, c.timeScale), 1.0f) << "smooth 0 is off";
    }
    // At 120 BPM "1 Beat" (index 3) turns every 0.5 s, "Beat Dotted" (index 7) every 0.75 s.
    EXPECT_NEAR(cyclePhase(0.25, 120.0, shaperRateBeats[3], 0.0f), 0.5, 1.0e-12);
    EXPECT_NEAR(cyclePhase(0.5, 120.0, shaperRateBeats[3], 0.0f), 0.0, 1.0e-12);
    EXPECT_NEAR(cyclePhase(0.375, 120.0, shaperRateBeats[7], 0.0f), 0.5, 1.0e-12);
    EXPECT_NEAR(cyclePhase(0.375, 120.0, shaperRateBeats[7], 90.0f), 0.75, 1.0e-12);
    EXPECT_EQ(wrapUnit(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(wrapUnit(-0.25), 0.75);
}

// A loop's end inside a block: the engine hands the render pass's spans, and
// each sample takes its time from its span, so the cycle restarts on the
// wrap's own sample, not a block later. The pass plays 0.3 s into the song
// (phase 0.6 of a "1 Beat" cycle at 120 BPM) and wraps to 0 at sample 200.
TEST(ShaperSongClock, ALoopWrapInsideABlockRestartsTheCycleOnItsSample)
{
    constexpr int block = 512;
    constexpr int wrapAt = 200;
    RenderClock pass = RenderClock::startingAt(0.3);
    pass.spans[1] = { wrapAt, 0.0 };
    pass.spanCount = 2;
    TestSongClock song;
    song.seconds = 0.3;
    song.pass = &pass;
    const auto afterTheWrap = [&](int i) { return static_cast<double>(i - wrapAt) / shaperRate; };

    // The gate is shut over the second half of the cycle and open from its start.
    auto volume = preparedShaper<VolumeShaperAudioProcessor>(
        song, { { "shape", "Gate" }, { "depth", 100 }, { "smooth", 0 }, { "rate", "1 Beat" } }, block);
    const auto gated = runShaper(*volume, song, constantSignal(block), block);
    for (int i = 0; i < block; ++i)
        ASSERT_EQ(gated[static_cast<size_t>(i)], i < wrapAt ? 0.0f : 1.0f) << "sample " << i;
    EXPECT_NEAR(volume->getPublishedPhase(), afterTheWrap(block - 1) * 2.0, 1.0e-6);

    // "1 Bar" at 120 BPM: a 2 s cycle. Processed and bypassed blocks publish the last sample's phase.
    for (const bool bypassed : { false, true })
    {
        SCOPED_TRACE(bypassed ? "Time Shaper bypassed" : "Time Shaper");
        song.seconds = 0.3;
        auto time = preparedShaper<TimeShaperAudioProcessor>(song, { { "rate", "1 Bar" } }, block);
        runShaper(*time, song, constantSignal(block), block, bypassed);
        EXPECT_NEAR(time->getPublishedPhase(), afterTheWrap(block - 1) * 0.5, 1.0e-6);
    }
}

// The common checks again with the engine's transport playing and moving on
// between blocks (the parameterised run sees it stopped).
TEST(ShaperConformance, EveryCheckWithTheTransportPlaying)
{
    initialiseJuceForProcess();
    struct RestoreTransport
    {
        ~RestoreTransport()
        {
            sharedTransportPlaying = false;
            sharedTransportSeconds = 0.0;
            sharedTransportBpm = 120.0;
        }
    } restore;
    sharedTransportPlaying = true;
    sharedTransportBpm = 174.0;
    const BetweenBlocks advance = [](int block) { sharedTransportSeconds = 0.37 + block * 0.0107; };
    for (const char* name : { "Volume Shaper", "Time Shaper" })
    {
        SCOPED_TRACE(name);
        const EffectMaker make = [name] { return createBuiltInEffect(name); };
        sharedTransportSeconds = 0.37;
        checkEffectOutputStaysFinite(make, advance);
        checkEffectStateRoundTrip(make);
        checkEffectResetForgetsHistory(make);
        checkEffectBypassPassesInput(make);
        checkEffectBlocksDoNotAllocate(make, advance);
    }
}

// ---- Volume Shaper ----

TEST(VolumeShaperAudioProcessor, ParameterTable)
{
    TestSongClock song;
    auto shaper = preparedShaper<VolumeShaperAudioProcessor>(song, {});
    EXPECT_EQ(shaper->getName(), "Volume Shaper");
    expectEffectParameterTable(*shaper, {
        floatRow("depth", "Depth", 0, 100, 1, 1, 100, "%"),
        floatRow("mix", "Mix", 0, 100, 1, 1, 100, "%"),
        floatRow("smooth", "Smooth", 0, 100, 1, 1, 18, "%"),
        floatRow("swing", "Swing", 0, 75, 1, 1, 0, "%"),
        floatRow("phase", "Phase", -180, 180, 1, 1, 0, "deg"),
        choiceRow("rate", "Rate", { "2 Bars", "1 Bar", "1/2 Bar", "1 Beat", "1/2 Beat", "1/4 Beat", "Beat Triplet",
                                    "Beat Dotted" }, 3),
        choiceRow("shape", "Shape", { "Duck", "Pump", "Gate", "Trance", "Chop", "Sine" }, 0),
    });
}

TEST(VolumeShaperAudioProcessor, GateSilencesTheSecondHalfOfEveryCycle)
{
    struct Case
    {
        const char* rate;
        int cycle;
    };
    for (const auto& c : { Case { "1 Beat", 24000 }, Case { "Beat Dotted", 36000 } })
    {
        SCOPED_TRACE(c.rate);
        TestSongClock song;
        auto shaper = preparedShaper<VolumeShaperAudioProcessor>(
            song, { { "shape", "Gate" }, { "smooth", 0 }, { "rate", c.rate } });
        const auto out = runShaper(*shaper, song, constantSignal(3 * c.cycle));
        for (int i = 0; i < 3 * c.cycle; ++i)
        {
            const int within = i % c.cycle;
            if (within == 0 || within == c.cycle / 2)
                continue; // the edges themselves may round either way
            ASSERT_EQ(out[static_cast<size_t>(i)], within < c.cycle / 2 ? 1.0f : 0.0f) << i;
        }
    }
}

TEST(VolumeShaperAudioProcessor, SmoothFollowsWithItsTimeConstantAndDepthZeroIsUnity)
{
    TestSongClock song;
    auto shaper = preparedShaper<VolumeShaperAudioProcessor>(song, { { "shape", "Gate" }, { "smooth", 100 } });
    const auto out = runShaper(*shaper, song, constantSignal(24000));
    // The gate closes at 12000; 30.5 ms (1464 samples) later the gain is down to 1/e.
    EXPECT_NEAR(out[12000 + 1464], std::exp(-1.0f), 2.0e-3f);

    TestSongClock other;
    auto flat = preparedShaper<VolumeShaperAudioProcessor>(other, { { "shape", "Chop" } });
    setEffectParameter(*flat, "depth", 0.0f);
    const auto input = sineSignal(220.0, shaperRate, 48000);
    const auto settled = runShaper(*flat, other, input);
    for (size_t i = 9600; i < input.size(); ++i)
        ASSERT_NEAR(settled[i], input[i], 1.0e-6f) << i;
}

TEST(VolumeShaperAudioProcessor, AStoppedTransportHoldsTheGainInsteadOfReplayingTheBlock)
{
    TestSongClock song;
    song.playing = false;
    // 0.245 s at 120 BPM: phase 0.49 of "1 Beat", 240 samples before the gate closes.
    song.seconds = 0.245;
    auto shaper = preparedShaper<VolumeShaperAudioProcessor>(song, { { "shape", "Gate" }, { "smooth", 0 } });
    const auto open = runShaper(*shaper, song, constantSignal(4096), 1024);
    EXPECT_EQ(*std::min_element(open.begin(), open.end()), 1.0f) << "no gate edge inside each block";
    song.seconds = 0.3;
    const auto closed = runShaper(*shaper, song, constantSignal(4096), 1024);
    EXPECT_EQ(*std::max_element(closed.begin() + 1024, closed.end()), 0.0f);
}

TEST(VolumeShaperAudioProcessor, PreviewHasItsCountAndFreezesItsPhaseWhileStopped)
{
    TestSongClock song;
    auto shaper = preparedShaper<VolumeShaperAudioProcessor>(song, { { "shape", "Gate" }, { "smooth", 0 } });
    EXPECT_EQ(shaper->getShaperPreview(10).size(), 33u);
    EXPECT_EQ(shaper->getShaperPreview(1000).size(), 513u);
    const auto curve = shaper->getShaperPreview(64);
    EXPECT_EQ(curve[0], 0.0f);
    EXPECT_EQ(curve[1], 1.0f);
    EXPECT_EQ(curve[40], 0.0f);

    runShaper(*shaper, song, constantSignal(5000));
    const float playingPhase = shaper->getShaperPreview(64)[0];
    EXPECT_NEAR(playingPhase, 4999.0 / 24000.0, 1.0e-4);
    song.playing = false;
    song.seconds = 0.4;
    runShaper(*shaper, song, constantSignal(5000));
    EXPECT_EQ(shaper->getShaperPreview(64)[0], playingPhase);
    song.playing = true;
    runShaper(*shaper, song, constantSignal(512), 512, true);
    EXPECT_NEAR(shaper->getShaperPreview(64)[0], 0.8, 1.0e-4) << "the bypassed path keeps following";
}

// A host play head that plays at a place and tempo of its own.
struct PlayingHostHead : juce::AudioPlayHead
{
    double seconds = 0.0;
    double bpm = 120.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setIsPlaying(true);
        position.setTimeInSeconds(seconds);
        position.setBpm(bpm);
        return position;
    }
};

// Processing clamps the engine's tempo to [1, 400]; the bypassed path to
// [30, 400], and it takes a playing host's tempo while the engine stands.
// "1 Beat" from 0.1 s, one block of 480 samples: the processed phase is the
// last sample's, the bypassed one the block start's.
TEST(VolumeShaperAudioProcessor, EachPathClampsTheTempoToItsOwnRange)
{
    struct Case
    {
        double engineBpm;
        bool engineStopped; // the host's play head plays instead
        double hostBpm;
        double processedBpm;
        double bypassedBpm;
    };
    const Case cases[] = {
        { 0.5, false, 0.0, 1.0, 30.0 },     { 20.0, false, 0.0, 20.0, 30.0 },  { 999.0, false, 0.0, 400.0, 400.0 },
        { 120.0, true, 999.0, 120.0, 400.0 }, { 120.0, true, 10.0, 120.0, 30.0 },
    };
    constexpr int block = 480;
    const double start = 0.1;
    const double last = start + (block - 1) / shaperRate;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.engineBpm) + (c.engineStopped ? " BPM, host at " + juce::String(c.hostBpm) : " BPM"));
        for (const bool bypassed : { false, true })
        {
            TestSongClock song;
            song.bpm = c.engineBpm;
            song.seconds = start;
            song.playing = ! c.engineStopped;
            PlayingHostHead host;
            host.seconds = start;
            host.bpm = c.hostBpm;
            auto shaper = preparedShaper<VolumeShaperAudioProcessor>(song, { { "rate", "1 Beat" } }, block);
            if (c.engineStopped)
                shaper->setPlayHead(&host);
            runShaper(*shaper, song, constantSignal(block), block, bypassed);
            const double expected = bypassed ? wrapUnit(start * c.bypassedBpm / 60.0) : wrapUnit(last * c.processedBpm / 60.0);
            EXPECT_NEAR(shaper->getPublishedPhase(), expected, 1.0e-5) << (bypassed ? "bypassed" : "processed");
        }
    }
}

struct ShaperSettingChange
{
    const char* id;
    juce::var value;
};

// The curve is drawn again only when a setting moved: after any one of them
// changes (or the count does), the preview is the one a shaper set that way
// from the start draws.
template <typename Shaper>
void expectPreviewFollowsEverySetting(EffectSettings start, std::initializer_list<ShaperSettingChange> changes)
{
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.id);
        TestSongClock song;
        auto shaper = preparedShaper<Shaper>(song, start);
        const auto before = shaper->getShaperPreview(64);
        setEffectParameterValue(*shaper, c.id, c.value);
        const auto after = shaper->getShaperPreview(64);
        auto fresh = preparedShaper<Shaper>(song, start);
        setEffectParameterValue(*fresh, c.id, c.value);
        EXPECT_EQ(after, fresh->getShaperPreview(64));
        EXPECT_NE(after, before) << "the change moves the curve";
        EXPECT_EQ(shaper->getShaperPreview(40), fresh->getShaperPreview(40)) << "another count";
        EXPECT_EQ(shaper->getShaperPreview(64), after) << "and back";
    }
}

TEST(ShaperPreviewCurve, APreviewFollowsEverySettingOfBothShapers)
{
    // The Volume Shaper's preview draws its shape unswung.
    expectPreviewFollowsEverySetting<VolumeShaperAudioProcessor>(
        { { "shape", "Gate" }, { "smooth", 0 } },
        { { "shape", "Sine" }, { "depth", 40 }, { "smooth", 70 }, { "phase", 90 } });
    expectPreviewFollowsEverySetting<TimeShaperAudioProcessor>(
        { { "pattern", "Reverse" }, { "smooth", 0 } },
        { { "pattern", "Glide" }, { "amount", 40 }, { "swing", 50 }, { "smooth", 70 }, { "phase", 90 } });
}

// ---- Time Shaper ----

TEST(TimeShaperAudioProcessor, ParameterTable)
{
    TestSongClock song;
    auto shaper = preparedShaper<TimeShaperAudioProcessor>(song, {});
    EXPECT_EQ(shaper->getName(), "Time Shaper");
    expectEffectParameterTable(*shaper, {
        floatRow("amount", "Amount", 0, 100, 1, 1, 100, "%"),
        floatRow("mix", "Mix", 0, 100, 1, 1, 100, "%"),
        floatRow("smooth", "Smooth", 0, 100, 1, 1, 18, "%"),
        floatRow("swing", "Swing", 0, 75, 1, 1, 0, "%"),
        floatRow("phase", "Phase", -180, 180, 1, 1, 0, "deg"),
        choiceRow("rate", "Rate", { "2 Bars", "1 Bar", "1/2 Bar", "1 Beat", "1/2 Beat", "1/4 Beat", "Beat Triplet" }, 1),
        choiceRow("pattern", "Pattern", timeShaperPatternNames(), 0),
    });
    EXPECT_EQ(timeShaperPatternNames(),
              juce::StringArray({ "Repeat", "Half Speed", "Reverse", "Stutter", "Tape Stop", "Glide", "Scratch" }));
}

TEST(TimeShaperAudioProcessor, StoppedPassesTheInput)
{
    TestSongClock song;
    song.playing = false;
    auto shaper = preparedShaper<TimeShaperAudioProcessor>(song, { { "pattern", "Reverse" } });
    const auto input = sineSignal(330.0, shaperRate, 9000);
    EXPECT_EQ(runShaper(*shaper, song, input), input);
}

TEST(TimeShaperAudioProcessor, ReverseLagsHalfACycleAtThreeQuarters)
{
    TestSongClock song;
    auto shaper = preparedShaper<TimeShaperAudioProcessor>(
        song, { { "pattern", "Reverse" }, { "rate", "1 Bar" }, { "smooth", 0 } });
    const int upTo = 72001; // the last sample is at phase 0.75 of the 96000-sample cycle
    const auto out = runShaper(*shaper, song, rampSignal(upTo), 500);
    const double lag = shaper->getLastLagSamples();
    EXPECT_NEAR(lag, 0.5 * (96000 - 2), 1.0e-3);
    EXPECT_NEAR(out.back(), (upTo - 1 - lag) * 1.0e-5, 1.0e-6) << "played from that far back";
}

TEST(TimeShaperAudioProcessor, HalfSpeedStartsWithoutLagAndGrowsWithTheHistory)
{
    TestSongClock song;
    auto shaper = preparedShaper<TimeShaperAudioProcessor>(song, { { "pattern", "Half Speed" }, { "smooth", 0 } });
    const auto input = rampSignal(4000);
    const auto first = runShaper(*shaper, song, { input[0] });
    EXPECT_EQ(shaper->getLastLagSamples(), 0.0f);
    const auto out = runShaper(*shaper, song, { input.begin() + 1, input.end() });
    // Half speed: at sample i the played position is about i / 2.
    EXPECT_NEAR(out.back(), 3999 * 0.5e-5f, 2.0e-6f);
}

TEST(TimeShaperAudioProcessor, SlowTempiRunAsThirtyAndAmountZeroPassesOnceSettled)
{
    const auto input = sineSignal(250.0, shaperRate, 30000);
    std::vector<std::vector<float>> outputs;
    for (const double bpm : { 20.0, 30.0 })
    {
        TestSongClock song;
        song.bpm = bpm;
        auto shaper = preparedShaper<TimeShaperAudioProcessor>(song, { { "pattern", "Glide" } });
        outputs.push_back(runShaper(*shaper, song, input));
    }
    EXPECT_EQ(outputs[0], outputs[1]);

    TestSongClock song;
    auto shaper = preparedShaper<TimeShaperAudioProcessor>(song, { { "pattern", "Reverse" } });
    runShaper(*shaper, song, input);
    setEffectParameter(*shaper, "amount", 0.0f);
    const auto out = runShaper(*shaper, song, input);
    for (size_t i = 24000; i < input.size(); ++i)
        ASSERT_NEAR(out[i], input[i], 1.0e-4f) << i;
}

TEST(TimeShaperAudioProcessor, AfterAStopOnlyNewAudioIsPlayed)
{
    TestSongClock song;
    auto shaper = preparedShaper<TimeShaperAudioProcessor>(song, { { "pattern", "Reverse" }, { "smooth", 0 } });
    runShaper(*shaper, song, constantSignal(60000, 0.9f));
    song.playing = false;
    runShaper(*shaper, song, constantSignal(512, 0.9f));
    song.playing = true;
    // Restart where the lag wants more than the new history holds.
    song.seconds = 1.5;
    const auto out = runShaper(*shaper, song, constantSignal(6000, -0.5f));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], -0.5f, 1.0e-6f) << "older audio came back at " << i;
    EXPECT_GT(shaper->getLastLagSamples(), 5000.0f);
}

TEST(TimeShaperAudioProcessor, BypassKeepsTheHistoryCurrent)
{
    TestSongClock song;
    auto shaper = preparedShaper<TimeShaperAudioProcessor>(song, { { "pattern", "Reverse" }, { "smooth", 0 } });
    const auto bypassedInput = constantSignal(40000, 0.25f);
    EXPECT_EQ(runShaper(*shaper, song, bypassedInput, 512, true), bypassedInput);
    const auto out = runShaper(*shaper, song, constantSignal(512, -1.0f));
    EXPECT_NEAR(out.back(), 0.25f, 1.0e-6f) << "played from what passed while bypassed";
}

// Whether the burst passed processed or bypassed, what comes back from the
// history is no louder than the frame lets into a processed block.
TEST(TimeShaperAudioProcessor, TheHistoryKeepsNoBurstBeyondTheInputCeiling)
{
    for (const bool bypassed : { false, true })
        for (const float burst : { 1.0e30f, -3.0e38f, std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE(juce::String(bypassed ? "bypassed " : "processed ") + juce::String(burst));
            TestSongClock song;
            auto shaper = preparedShaper<TimeShaperAudioProcessor>(song, { { "pattern", "Reverse" }, { "smooth", 0 } });
            runShaper(*shaper, song, constantSignal(40000, burst), 512, bypassed);
            const auto out = runShaper(*shaper, song, constantSignal(512, 0.5f));
            const float expected = std::isfinite(burst) ? std::copysign(effectInputCeiling, burst) : 0.0f;
            EXPECT_NEAR(out.back(), expected, 1.0e-3f) << "played from the burst";
        }
}

TEST(TimeShaperAudioProcessor, PreviewSteppingThroughTheCycle)
{
    TestSongClock song;
    auto shaper = preparedShaper<TimeShaperAudioProcessor>(song, { { "pattern", "Reverse" }, { "smooth", 0 } });
    const auto preview = shaper->getShaperPreview(33);
    ASSERT_EQ(preview.size(), 34u);
    EXPECT_EQ(preview[1], 1.0f) << "no lag at the start";
    EXPECT_NEAR(preview[25], 0.5f, 1.0e-6f) << "half a cycle behind at 0.75";
}

} // namespace
} // namespace tramelo_engine::testing
