#include "engine_plugin/engine/shared_transport.h"
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo_engine::testing
{
namespace
{
// Records the length and timeline time of every span of the render clock,
// and how many graph passes there were.
class SegmentProbe : public EngineProcessorBase
{
public:
    explicit SegmentProbe(JuceEngine& owner) : engine(owner) { segments.reserve(64); }
    const juce::String getName() const override { return "SegmentProbe"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++passes;
        passSamples = buffer.getNumSamples();
        engine.getRenderClock().forEachSpan(buffer.getNumSamples(), [this](int, int length, double start) {
            if (segments.size() < segments.capacity())
                segments.push_back({ length, start });
        });
    }
    int passes = 0;
    int passSamples = 0;

    struct Segment
    {
        int samples;
        double startSeconds;
    };
    std::vector<Segment> segments;

private:
    JuceEngine& engine;
};

// Records what the graph's play head tells a node at each pass.
class PlayHeadProbe : public EngineProcessorBase
{
public:
    PlayHeadProbe() { seen.reserve(64); }
    const juce::String getName() const override { return "PlayHeadProbe"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        auto* head = getPlayHead();
        if (head != nullptr && seen.size() < seen.capacity())
            if (const auto position = head->getPosition())
                seen.push_back({ *position, buffer.getNumSamples() });
    }

    struct Pass
    {
        juce::AudioPlayHead::PositionInfo position;
        int samples;
    };
    std::vector<Pass> seen;
};

// The engine at 48 kHz with 1024-sample blocks on the manual virtual device.
class JuceEngineTransportTest : public EngineTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 1024;

    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().configureAudioDevice(rate, block, 0, "test"));
        drainMessages();
    }

    SegmentProbe& addProbe()
    {
        auto probe = std::make_unique<SegmentProbe>(*engine);
        auto* plain = probe.get();
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(probe));
        drainMessages();
        return *plain;
    }

    // The device reopened at that rate with 512-sample blocks, and a probe
    // with room for a thousand segments; none when the device did not open.
    SegmentProbe* probeOnDeviceAt(double deviceRate)
    {
        {
            const EngineLogCapture quiet;
            if (! engine->devices().configureAudioDevice(deviceRate, 512, 0, "test"))
                return nullptr;
        }
        drainMessages();
        auto& probe = addProbe();
        probe.segments.reserve(1024);
        return &probe;
    }

    struct LoopCase
    {
        const char* name;
        double loopStart;
        double loopEnd;
        double position;
    };

    // One block from the position with the loop on; the probe keeps only its segments.
    void renderBlockIn(SegmentProbe& probe, const LoopCase& c)
    {
        engine->setLoopRegion(true, c.loopStart, c.loopEnd);
        engine->setTransportSeconds(c.position);
        probe.segments.clear();
        probe.passes = 0;
        render(1);
    }

    // Sample indices where a click starts: sound after silence.
    static std::vector<int> onsets(const juce::AudioBuffer<float>& buffer)
    {
        std::vector<int> found;
        const float* left = buffer.getReadPointer(0);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (left[i] != 0.0f && (i == 0 || left[i - 1] == 0.0f))
                found.push_back(i);
        return found;
    }
};

TEST_F(JuceEngineTransportTest, ALoopEndFallsOnItsExactSampleInsideOneGraphPass)
{
    auto& probe = addProbe();
    // 10 ms before the end is 480 samples whichever side of the sample
    // boundary the sum of the doubles lands: a hair short, or a hair past.
    const LoopCase cases[] = {
        { "end a hair short of the boundary", 2.0, 4.0, 3.99 },
        { "end a hair past the boundary", 0.0, 0.3, 0.29 },
    };
    ASSERT_TRUE(engine->play());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        renderBlockIn(probe, c);

        EXPECT_EQ(probe.passes, 1) << "the graph renders the whole block";
        EXPECT_EQ(probe.passSamples, block);
        ASSERT_EQ(probe.segments.size(), 2u);
        EXPECT_EQ(probe.segments[0].samples, 480);
        EXPECT_DOUBLE_EQ(probe.segments[0].startSeconds, c.position);
        EXPECT_EQ(probe.segments[1].samples, 544);
        EXPECT_DOUBLE_EQ(probe.segments[1].startSeconds, c.loopStart);
        EXPECT_NEAR(engine->getTransportSeconds(), c.loopStart + 544.0 / rate, 1e-12);
        EXPECT_NEAR(sharedTransportSeconds.load(), engine->getTransportSeconds(), 1e-12);
    }
}

TEST_F(JuceEngineTransportTest, EveryLapOfTheLoopLastsItsLengthInSamples)
{
    // However the sums of block and span lengths round against the loop's
    // end, each lap renders exactly the loop's samples: none at the end's
    // own time (a doubled sample, a loop one sample long), none missing.
    auto& probe = addProbe();
    ASSERT_TRUE(engine->play());
    // Loop ends in milliseconds, as the editor sends them (the first is two and a half blocks).
    for (const double endMs : { 2.5 * block * 1000.0 / rate, 20.0, 25.0, 64.0, 70.0, 110.0 })
    {
        const int length = static_cast<int>(std::lround(endMs * rate / 1000.0));
        SCOPED_TRACE(length);
        const double loopEnd = endMs / 1000.0;
        engine->setLoopRegion(true, 0.0, loopEnd);
        engine->setTransportSeconds(0.0);
        probe.segments.clear();
        render(12);
        std::vector<int> laps;
        int sinceStart = 0;
        for (const auto& segment : probe.segments)
        {
            EXPECT_LT(segment.startSeconds, loopEnd - 0.5 / rate) << "a span renders the loop end's time";
            if (segment.startSeconds < 0.5 / rate && sinceStart > 0)
            {
                laps.push_back(sinceStart);
                sinceStart = 0;
            }
            sinceStart += segment.samples;
        }
        ASSERT_GE(laps.size(), 2u);
        for (const int lap : laps)
            EXPECT_EQ(lap, length);
    }
}

TEST_F(JuceEngineTransportTest, APositionBeforeTheLoopAndATooShortLoopRenderWhole)
{
    auto& probe = addProbe();
    const LoopCase cases[] = {
        { "before the loop", 2.0, 4.0, 1.0 },
        { "loop under a microsecond", 1.0, 1.0000005, 1.0 },
    };
    ASSERT_TRUE(engine->play());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        renderBlockIn(probe, c);
        ASSERT_EQ(probe.segments.size(), 1u);
        EXPECT_EQ(probe.segments[0].samples, block);
        EXPECT_NEAR(engine->getTransportSeconds(), c.position + block / rate, 1e-12);
    }
    EXPECT_FALSE(engine->isLoopEnabled());
}

TEST_F(JuceEngineTransportTest, WrapIntoLoop)
{
    struct Case
    {
        double start;
        double end;
        double position;
        double expected;
    };
    const Case cases[] = {
        { 2.0, 4.0, 3.5, 3.5 }, { 2.0, 4.0, 4.0, 2.0 }, { 2.0, 4.0, 5.5, 3.5 },
        { 2.0, 4.0, 9.0, 3.0 }, { 2.0, 4.0, 1.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        engine->setLoopRegion(true, c.start, c.end);
        EXPECT_DOUBLE_EQ(engine->loopRegion().wrap(c.position), c.expected) << c.position;
    }
    engine->setLoopRegion(false, 2.0, 4.0);
    EXPECT_DOUBLE_EQ(engine->loopRegion().wrap(5.5), 5.5);
}

TEST_F(JuceEngineTransportTest, LoopRegionRuleTable)
{
    const LoopRegion previous { true, 10.0, 20.0 };
    struct Case
    {
        const char* name;
        bool enabled;
        double start;
        double end;
        LoopRegion expected;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { "negative start clamps to 0", true, -2.0, 4.0, { true, 0.0, 4.0 } },
        { "end before start: off", true, 5.0, 3.0, { false, 10.0, 20.0 } },
        { "half a microsecond: off", true, 1.0, 1.0000005, { false, 10.0, 20.0 } },
        { "two microseconds: on", true, 1.0, 1.000002, { true, 1.0, 1.000002 } },
        { "disabled keeps bounds", false, 1.0, 3.0, { false, 10.0, 20.0 } },
        { "NaN start reads 0", true, std::nan(""), 2.0, { true, 0.0, 2.0 } },
        { "NaN end reads start: off", true, 1.0, std::nan(""), { false, 10.0, 20.0 } },
        { "infinite end: off", true, 1.0, infinity, { false, 10.0, 20.0 } },
        { "infinite start: off", true, infinity, 2.0, { false, 10.0, 20.0 } },
        { "defaults: off", false, 0.0, 0.0, { false, 10.0, 20.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->setLoopRegion(previous.enabled, previous.startSeconds, previous.endSeconds);
        engine->setLoopRegion(c.enabled, c.start, c.end);
        EXPECT_EQ(engine->loopRegion(), c.expected);
    }
}

TEST_F(JuceEngineTransportTest, PositionsAreNeverNegativeOrNotANumber)
{
    EXPECT_EQ(engine->setTransportSeconds(-3.0), 0);
    EXPECT_EQ(engine->getTransportSeconds(), 0.0);
    engine->setTransportSeconds(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(engine->getTransportSeconds(), 0.0);
    // Two seconds at 120 bpm in 4/4 is beat 4, the start of bar 1.
    EXPECT_EQ(engine->setTransportSeconds(2.0), 1);
    render(1);
    EXPECT_EQ(sharedTransportSeconds.load(), 2.0) << "the block that takes the seek publishes it";
}

TEST_F(JuceEngineTransportTest, AShutdownStopsTheTransportSoTheNextSessionStartsStopped)
{
    // An editor that goes while playing shuts the engine down without a
    // pause: the next session's device must not run the transport (and play
    // the next project) before anyone presses Play.
    engine->setTransportSeconds(2.0);
    ASSERT_TRUE(engine->play());
    render(2);
    ASSERT_GT(engine->getTransportSeconds(), 2.0);
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine();
    }
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_FALSE(sharedTransportPlaying.load());

    initialiseQuietly();
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().configureAudioDevice(rate, block, 0, "test"));
    }
    engine->setTransportSeconds(1.0);
    render(4);
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_EQ(engine->getTransportSeconds(), 1.0);
    ASSERT_TRUE(engine->play());
    render(1);
    EXPECT_NEAR((engine->getTransportSeconds() - 1.0) * rate, block, 1e-6) << "Play starts it again";
}

TEST_F(JuceEngineTransportTest, LegacySeekIsRelativeToAnActiveClip)
{
    auto& slots = JuceEngineTestAccess::clipSlots(*engine);
    slots[1].active = true;
    slots[1].startSeconds = 10.0;
    slots[1].inFileOffsetSeconds = 1.5;
    engine->seek(1, 2.0);
    EXPECT_DOUBLE_EQ(engine->getTransportSeconds(), 10.5);
    engine->seek(1, 1.0);
    EXPECT_DOUBLE_EQ(engine->getTransportSeconds(), 10.0);
    engine->seek(0, 3.0);
    EXPECT_DOUBLE_EQ(engine->getTransportSeconds(), 3.0);
    slots.clear();
}

TEST_F(JuceEngineTransportTest, TimeSignaturesAndBeatLengths)
{
    struct Case
    {
        int numerator;
        int denominator;
        int beatsPerBar;
        int expectedDenominator;
        double beatMs;
    };
    const Case cases[] = {
        { 4, 4, 4, 4, 500.0 }, { 6, 8, 6, 8, 250.0 }, { 0, 3, 1, 4, 500.0 },
        { 13, 8, 12, 8, 250.0 }, { -2, 16, 1, 16, 125.0 }, { 3, 2, 3, 2, 1000.0 },
    };
    auto* metronome = engine->getMetronome();
    ASSERT_NE(metronome, nullptr);
    engine->setMetronomeBpm(120.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.numerator);
        engine->setMetronomeTimeSignature(c.numerator, c.denominator);
        EXPECT_EQ(metronome->getBeatsPerBar(), c.beatsPerBar);
        EXPECT_EQ(metronome->getDenominator(), c.expectedDenominator);
        EXPECT_DOUBLE_EQ(metronome->getBeatLengthMs(), c.beatMs);
    }
}

TEST_F(JuceEngineTransportTest, TempoIsSharedClampedButTheMetronomeKeepsItsOwn)
{
    engine->setMetronomeBpm(1000.0);
    EXPECT_EQ(sharedTransportBpm.load(), 400.0);
    EXPECT_EQ(engine->getMetronome()->getBpm(), 1000.0);
    engine->setMetronomeBpm(0.5);
    EXPECT_EQ(sharedTransportBpm.load(), 1.0);
    EXPECT_DOUBLE_EQ(engine->getMetronome()->getBeatLengthMs(), 60000.0);
    engine->setMetronomeBpm(120.0);
    EXPECT_EQ(sharedTransportBpm.load(), 120.0);
}

TEST_F(JuceEngineTransportTest, ClicksLandOnTheBeatsAndTheBarsFirstBeatIsAccented)
{
    engine->setMetronomeBpm(120.0);
    engine->setMetronomeTimeSignature(3, 4);
    engine->setMetronomeEnabled(true);
    ASSERT_TRUE(engine->play());
    EXPECT_TRUE(sharedTransportPlaying.load());
    const auto out = render(72);

    const auto found = onsets(out);
    ASSERT_EQ(found, (std::vector<int> { 0, 24000, 48000, 72000 }));
    // Both channels carry the click; the first beat of each bar sounds alike.
    EXPECT_EQ(out.getSample(1, 24000), out.getSample(0, 24000));
    EXPECT_EQ(out.getSample(0, 0), out.getSample(0, 72000));
    EXPECT_NE(out.getSample(0, 0), out.getSample(0, 24000));
}

TEST_F(JuceEngineTransportTest, ClicksStayAtTheirLevelAtEveryDeviceRate)
{
    // The clicks' resonators sit at 5.2 and 6.8 kHz: at a rate whose half
    // lies below them the filter would grow by the sample instead of ringing
    // down. Every rate the devices offer gives clicks no louder than at 48 kHz.
    engine->setMetronomeBpm(120.0);
    engine->setMetronomeTimeSignature(2, 4);
    engine->setMetronomeVolume(1.0f);
    engine->setMetronomeEnabled(true);
    for (const double deviceRate : { 8000.0, 16000.0, 22050.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE(deviceRate);
        ASSERT_TRUE(reopenDeviceAt(deviceRate, 1000));
        engine->setTransportSeconds(0.0);
        ASSERT_TRUE(engine->play());
        // Two beats: the accented first one and a normal one.
        const auto out = render(static_cast<int>(deviceRate / 2000.0) + 1);
        engine->pause();
        EXPECT_EQ(onsets(out).size(), 2u);
        EXPECT_LE(out.getMagnitude(0, 0, out.getNumSamples()), 1.0f);
        EXPECT_GT(out.getMagnitude(0, 0, out.getNumSamples()), 0.1f);
    }
}

TEST_F(JuceEngineTransportTest, PauseKeepsThePositionAndResumeClicksOnTheNextBeat)
{
    engine->setMetronomeEnabled(true);
    ASSERT_TRUE(engine->play());
    render(30);
    const double pausedAt = engine->getTransportSeconds();
    EXPECT_DOUBLE_EQ(pausedAt, 30.0 * block / rate);

    engine->pause();
    EXPECT_FALSE(sharedTransportPlaying.load());
    const auto paused = render(10);
    EXPECT_EQ(engine->getTransportSeconds(), pausedAt);

    ASSERT_TRUE(engine->play());
    const auto resumed = render(30);
    const auto found = onsets(resumed);
    ASSERT_FALSE(found.empty());
    // The next beat after 30720 samples is at 48000.
    EXPECT_EQ(found.front(), 48000 - 30 * block);
}

// A tempo change leaves the position in seconds where it is and moves the
// beats to the new tempo's grid from the timeline's start, where the
// timeline's content moves too: the next click may come at once after the
// last one, or a beat later than the old tempo's next.
TEST_F(JuceEngineTransportTest, ATempoChangeWhilePlayingClicksOnTheNewTemposBeatsFromTheStart)
{
    struct Case
    {
        const char* name;
        int blocksBefore;
        double newBpm;
        std::vector<int> before;
        std::vector<int> after;
    };
    const Case cases[] = {
        // After the click at 24000 (still ringing at the change): 100 bpm
        // has its beat 1 at 28800, 100 ms on.
        { "slower, just after a beat", 24, 100.0, { 0, 24000 }, { 0, 28800 - 24 * block, 57600 - 24 * block } },
        // Before the click at 24000: 150 bpm's beat 1 (19200) lies behind, beat 2 is at 38400.
        { "faster, just before a beat", 23, 150.0, { 0 }, { 38400 - 23 * block, 57600 - 23 * block } },
    };
    engine->setMetronomeEnabled(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->pause();
        engine->setMetronomeBpm(120.0);
        engine->setTransportSeconds(0.0);
        render(4); // the last case's click rings out
        ASSERT_TRUE(engine->play());
        EXPECT_EQ(onsets(render(c.blocksBefore)), c.before);
        engine->setMetronomeBpm(c.newBpm);
        EXPECT_EQ(onsets(render(60 - c.blocksBefore)), c.after);
    }
}

TEST_F(JuceEngineTransportTest, ClicksFollowTheLoop)
{
    engine->setMetronomeEnabled(true);
    engine->setLoopRegion(true, 0.0, 0.75);
    ASSERT_TRUE(engine->play());
    // 0.75 s is 36000 samples: beats at 0 and 24000, then again at 36000.
    const auto out = render(60);
    const auto found = onsets(out);
    ASSERT_GE(found.size(), 4u);
    EXPECT_EQ(std::vector<int>(found.begin(), found.begin() + 4), (std::vector<int> { 0, 24000, 36000, 60000 }));
}

// A beat the transport arrives on exactly, by a start, a seek, a loop's wrap
// or a block's edge, clicks once on that sample and counts in its bar, as a
// clip starting on that beat does: never a beat later, never twice.
TEST_F(JuceEngineTransportTest, ABeatThePositionSitsOnClicksOnceOnItsSample)
{
    struct Case
    {
        const char* name;
        double startSeconds;
        double loopStart; // no loop when not below the loop end
        double loopEnd;
        int blocksBeforeSeek;
        double seekSeconds; // sought after that many blocks of play; no seek when negative
        std::vector<int> onsets;
        std::vector<bool> accented;
    };
    const Case cases[] = {
        { "start at 0", 0.0, 0.0, 0.0, 0, -1.0, { 0, 24000, 48000, 72000 }, { true, false, false, false } },
        { "start on the second beat", 0.5, 0.0, 0.0, 0, -1.0, { 0, 24000, 48000, 72000 },
          { false, false, false, true } },
        { "seek onto the fourth bar", 0.1, 0.0, 0.0, 5, 6.0, { 0, 24000, 48000, 72000 },
          { true, false, false, false } },
        // The loop starts on a bar: every lap clicks its first beat again.
        { "loop wraps onto a bar", 2.0, 2.0, 2.75, 0, -1.0, { 0, 24000, 36000, 60000 },
          { true, false, true, false } },
        // The second block starts on beat 2 exactly.
        { "beat on a block edge", (48000.0 - block) / rate, 0.0, 0.0, 0, -1.0, { block, block + 24000, block + 48000 },
          { false, false, true } },
    };

    engine->setMetronomeBpm(120.0);
    engine->setMetronomeTimeSignature(4, 4);
    engine->setMetronomeEnabled(true);
    // The first samples of a click tell the accented beat from the others,
    // and a click started again a sample later from one that sounds on.
    engine->setTransportSeconds(0.0);
    ASSERT_TRUE(engine->play());
    const auto reference = render(24);
    constexpr int clickStart = 16;
    const auto startOf = [](const juce::AudioBuffer<float>& buffer, int onset) {
        std::vector<float> head;
        for (int i = onset; i < std::min(onset + clickStart, buffer.getNumSamples()); ++i)
            head.push_back(buffer.getSample(0, i));
        return head;
    };
    const auto accent = startOf(reference, 0);
    const auto normal = startOf(reference, 24000);
    ASSERT_NE(accent, normal);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->pause();
        engine->setLoopRegion(c.loopStart < c.loopEnd, c.loopStart, c.loopEnd);
        engine->setTransportSeconds(c.startSeconds);
        render(8); // the last case's click rings out
        ASSERT_TRUE(engine->play());
        if (c.seekSeconds >= 0.0)
        {
            render(c.blocksBeforeSeek);
            engine->setTransportSeconds(c.seekSeconds);
        }
        const auto out = render(76);
        auto found = onsets(out);
        found.resize(std::min(found.size(), c.onsets.size()));
        EXPECT_EQ(found, c.onsets);
        if (found != c.onsets)
            continue;
        for (size_t i = 0; i < c.onsets.size(); ++i)
            EXPECT_EQ(startOf(out, c.onsets[i]), c.accented[i] ? accent : normal) << "click " << i;
    }
}

// A beat that falls between two samples clicks on the first sample whose
// time reaches it, wherever the device's blocks begin and end: one falling
// after a block's last sample and before the next block's first was lost.
TEST_F(JuceEngineTransportTest, ABeatBetweenTwoBlocksClicksOnTheSampleThatReachesIt)
{
    // 137 bpm at 48 kHz: beats every 21021.9 samples, at 0, 21021.9,
    // 42043.8 and 63065.7. Blocks of 457 begin on 21022, just after the
    // second beat; blocks of one sample leave every beat between two blocks.
    const std::vector<int> expected { 0, 21022, 42044, 63066 };
    const struct
    {
        const char* name;
        std::vector<int> lengths;
    } cases[] = {
        { "the announced 4096", {} },
        { "one sample", { 1 } },
        { "457 samples", { 457 } },
        { "odd lengths in turn", { 37, 511, 1, 4096, 3 } },
    };
    constexpr int frames = 72000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        resetEngineForTest(*engine);
        auto options = standardDeviceOptions();
        options.blockLengths = c.lengths;
        VirtualAudioIODeviceType::setOptions(options);
        initialiseQuietly();
        ASSERT_TRUE(reopenDeviceAt(rate, 4096));
        engine->setMetronomeBpm(137.0);
        engine->setMetronomeEnabled(true);
        ASSERT_TRUE(engine->play());
        drainMessages();

        auto* d = device();
        d->discardCapturedOutput();
        juce::AudioBuffer<float> out(2, frames);
        juce::AudioBuffer<float> taken(2, 4096);
        int got = 0;
        while (got < frames)
        {
            d->renderBlocks(1);
            const int read = std::min(d->readCapturedOutput(taken), frames - got);
            out.copyFrom(0, got, taken, 0, 0, read);
            got += read;
        }
        EXPECT_EQ(onsets(out), expected);
    }
}

TEST_F(JuceEngineTransportTest, TheGraphsPlayHeadReportsEachPassPlaceTempoAndMetre)
{
    auto probe = std::make_unique<PlayHeadProbe>();
    auto& heard = *probe;
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(probe));
    engine->setMetronomeBpm(90.0);
    engine->setMetronomeTimeSignature(3, 4);
    engine->setTransportSeconds(1.0);
    ASSERT_TRUE(engine->play());
    render(3);

    ASSERT_EQ(heard.seen.size(), 3u);
    for (size_t i = 0; i < heard.seen.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& at = heard.seen[i].position;
        const double seconds = 1.0 + static_cast<double>(i * block) / rate;
        EXPECT_EQ(*at.getTimeInSamples(), 48000 + static_cast<juce::int64>(i * block)) << "a block further each pass";
        EXPECT_NEAR(*at.getTimeInSeconds(), seconds, 1e-12);
        EXPECT_NEAR(*at.getPpqPosition(), seconds * 1.5, 1e-9);
        EXPECT_EQ(*at.getPpqPositionOfLastBarStart(), 0.0);
        EXPECT_EQ(*at.getBpm(), 90.0);
        const auto metre = at.getTimeSignature().orFallback(juce::AudioPlayHead::TimeSignature { 0, 0 });
        EXPECT_EQ(metre.numerator, 3);
        EXPECT_EQ(metre.denominator, 4);
        EXPECT_TRUE(at.getIsPlaying());
        EXPECT_FALSE(at.getIsLooping());
        EXPECT_FALSE(at.getIsRecording());
    }

    // A bar of 6/8 lasts three quarter notes: at 2.5 s and 90 bpm, 3.75 of
    // them, the bar began at 3.
    engine->setMetronomeTimeSignature(6, 8);
    engine->setTransportSeconds(2.5);
    heard.seen.clear();
    render(1);
    ASSERT_EQ(heard.seen.size(), 1u);
    EXPECT_NEAR(*heard.seen[0].position.getPpqPosition(), 3.75, 1e-9);
    EXPECT_EQ(*heard.seen[0].position.getPpqPositionOfLastBarStart(), 3.0);
    EXPECT_EQ(heard.seen[0].position.getTimeSignature().orFallback(juce::AudioPlayHead::TimeSignature { 0, 0 }).numerator, 6);

    // The transport stands: not playing, where it stands.
    engine->pause();
    const double standing = engine->getTransportSeconds();
    heard.seen.clear();
    render(2);
    ASSERT_EQ(heard.seen.size(), 2u);
    for (const auto& pass : heard.seen)
    {
        EXPECT_FALSE(pass.position.getIsPlaying());
        EXPECT_EQ(*pass.position.getTimeInSeconds(), standing);
    }
}

TEST_F(JuceEngineTransportTest, ThePlayHeadFollowsTheLoopAndEachPassOfASplitBlock)
{
    auto probe = std::make_unique<PlayHeadProbe>();
    auto& heard = *probe;
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(probe));
    engine->setMetronomeBpm(120.0);
    ASSERT_TRUE(engine->play());

    // The block that reaches the end reports where it starts; the next one
    // plays on from the loop's start.
    engine->setLoopRegion(true, 2.0, 4.0);
    engine->setTransportSeconds(3.99);
    render(2);
    ASSERT_EQ(heard.seen.size(), 2u);
    EXPECT_NEAR(*heard.seen[0].position.getTimeInSeconds(), 3.99, 1e-12);
    EXPECT_NEAR(*heard.seen[1].position.getTimeInSeconds(), 2.0 + 544.0 / rate, 1e-12);
    for (const auto& pass : heard.seen)
    {
        EXPECT_TRUE(pass.position.getIsLooping());
        const auto loop = pass.position.getLoopPoints().orFallback(juce::AudioPlayHead::LoopPoints { -1.0, -1.0 });
        EXPECT_EQ(loop.ppqStart, 4.0);
        EXPECT_EQ(loop.ppqEnd, 8.0);
    }

    // A loop of 100 samples wraps more often in a block than one pass holds:
    // the rest of the block is another pass, told its own first sample (the
    // loop's start) rather than the block's (50 samples into the loop).
    engine->setLoopRegion(true, 100.0 / rate, 200.0 / rate);
    engine->setTransportSeconds(150.0 / rate);
    heard.seen.clear();
    render(1);
    ASSERT_EQ(heard.seen.size(), 2u);
    EXPECT_EQ(heard.seen[0].samples, 750) << "eight wraps: 50 samples and seven laps";
    EXPECT_EQ(*heard.seen[0].position.getTimeInSamples(), 150);
    EXPECT_EQ(heard.seen[1].samples, block - 750);
    EXPECT_EQ(*heard.seen[1].position.getTimeInSamples(), 100);
    ASSERT_GT(block - 750, 200);
    ASSERT_LT(block - 750, 300);
    EXPECT_NEAR(engine->getTransportSeconds(), (100 + block - 750 - 200) / rate, 1e-12);
}

TEST_F(JuceEngineTransportTest, CallbackTimingIsRecorded)
{
    ASSERT_TRUE(engine->play());
    render(4);
    const auto stats = engine->getCallbackStatistics();
    EXPECT_GE(stats.count, 4);
    EXPECT_GT(stats.tickFrequency, 0);
    EXPECT_EQ(stats.maxSamples, block);
    EXPECT_GE(stats.ticksMax, stats.ticksLast);
}

TEST_F(JuceEngineTransportTest, LoopsAsShortAsASampleOrLessKeepTheTransportInsideThem)
{
    // Many wraps in a block: each span starts inside the loop, the block's
    // samples are all rendered, and the transport ends where whole laps leave it.
    auto& probe = addProbe();
    ASSERT_TRUE(engine->play());
    struct Case
    {
        const char* name;
        double lengthSamples;
        double endsSamplesIn;
    };
    const Case cases[] = {
        { "one sample", 1.0, 0.0 },
        { "seven samples", 7.0, 4 * block % 7 },
        { "a sample short of a block", block - 1.0, 4.0 },
        { "half a sample", 0.5, 0.0 },
        { "a sample and a half", 1.5, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const double start = 1.0;
        const double end = start + c.lengthSamples / rate;
        engine->setLoopRegion(true, start, end);
        engine->setTransportSeconds(start);
        probe.segments.clear();
        probe.segments.reserve(4 * block);
        render(4);
        int rendered = 0;
        for (const auto& segment : probe.segments)
        {
            EXPECT_GE(segment.startSeconds, start);
            EXPECT_LT(segment.startSeconds, end);
            rendered += segment.samples;
        }
        EXPECT_EQ(rendered, 4 * block);
        EXPECT_NEAR((engine->getTransportSeconds() - start) * rate, c.endsSamplesIn, 1e-6);
    }
}

TEST_F(JuceEngineTransportTest, WhereTimeNoLongerTellsSamplesApartTheMetronomeStaysQuiet)
{
    // A seek far past any project: the beats cannot be placed there, and each
    // sample seemed to reach the next one, a click started on every sample.
    struct Case
    {
        const char* name;
        double seconds;
        bool looping;
    };
    const Case cases[] = {
        { "a millisecond step coarser than a sample", 1.0e13, false },
        { "a millisecond step coarser than a beat", 1.0e20, false },
        { "milliseconds past the double range", 1.0e306, false },
        { "inside a loop out there", 1.0e20, true },
    };
    engine->setMetronomeEnabled(true);
    engine->setMetronomeBpm(120.0);
    ASSERT_TRUE(engine->play());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->setLoopRegion(c.looping, c.seconds, c.seconds * 2.0);
        engine->setTransportSeconds(c.seconds);
        const auto out = render(47);
        EXPECT_EQ(out.getMagnitude(0, out.getNumSamples()), 0.0f);
    }
    // Back on the timeline it clicks on its beats again.
    engine->setLoopRegion(false, 0.0, 0.0);
    engine->setTransportSeconds(0.25);
    EXPECT_EQ(onsets(render(47)), (std::vector<int> { 12000, 36000 }));
}

TEST_F(JuceEngineTransportTest, TenHoursInAt192kHzTheTransportClicksAndLoopsOnItsSamples)
{
    // 6.9 billion samples: past any 32-bit count, and where a float second
    // would be off by milliseconds.
    constexpr double highRate = 192000.0;
    constexpr int highBlock = 512;
    const EngineLogCapture quiet;
    ASSERT_TRUE(engine->devices().configureAudioDevice(highRate, highBlock, 0, "test"));
    drainMessages();
    auto& probe = addProbe();
    engine->setMetronomeEnabled(true);
    engine->setMetronomeBpm(120.0);
    const double tenHours = 36000.0;
    engine->setTransportSeconds(tenHours - 0.25);
    ASSERT_TRUE(engine->play());
    const auto out = render(200);
    EXPECT_EQ(onsets(out), (std::vector<int> { 48000 })) << "the beat at ten hours, a quarter second in";
    EXPECT_DOUBLE_EQ(engine->getTransportSeconds(), tenHours - 0.25 + 200.0 * highBlock / highRate);

    // A loop of 0.1 s there: every lap is 19200 samples.
    engine->setLoopRegion(true, tenHours, tenHours + 0.1);
    engine->setTransportSeconds(tenHours);
    probe.segments.clear();
    probe.segments.reserve(512);
    render(200);
    std::vector<int> laps;
    int sinceStart = 0;
    for (const auto& segment : probe.segments)
    {
        if (std::abs(segment.startSeconds - tenHours) < 0.5 / highRate && sinceStart > 0)
        {
            laps.push_back(sinceStart);
            sinceStart = 0;
        }
        sinceStart += segment.samples;
    }
    ASSERT_EQ(laps.size(), 5u);
    for (const int lap : laps)
        EXPECT_EQ(lap, 19200);
}

// Far out on the timeline a loop's start and end, and the position, carry
// rounding of some millionths of a sample: counted against a fixed slack
// below that, a lap overshot the end by a sample, and the next began one
// sample into the loop, without its first sample.
TEST_F(JuceEngineTransportTest, FarOutEveryLapBeginsOnTheLoopsFirstSampleAndLastsItsLength)
{
    const struct
    {
        double rate;
        double hours;
        double loopSeconds;
    } cases[] = { { 192000.0, 20.0, 0.27 }, { 96000.0, 50.0, 0.1 }, { 48000.0, 100.0, 0.27 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.hours << " h at " << c.rate << " Hz");
        auto* probe = probeOnDeviceAt(c.rate);
        ASSERT_NE(probe, nullptr);
        const double start = c.hours * 3600.0 + 0.123;
        engine->setLoopRegion(true, start, start + c.loopSeconds);
        engine->setTransportSeconds(start);
        ASSERT_TRUE(engine->play());
        probe->segments.clear();
        const int length = static_cast<int>(std::lround(c.loopSeconds * c.rate));
        render(6 * length / 512);

        std::vector<int> laps;
        int sinceStart = 0;
        double previousStart = -1.0;
        for (const auto& segment : probe->segments)
        {
            if (segment.startSeconds < previousStart)
            {
                EXPECT_LT(std::abs(segment.startSeconds - start) * c.rate, 0.01) << "a lap begins on the loop's start";
                laps.push_back(sinceStart);
                sinceStart = 0;
            }
            previousStart = segment.startSeconds;
            sinceStart += segment.samples;
        }
        ASSERT_GE(laps.size(), 4u);
        for (const int lap : laps)
            EXPECT_EQ(lap, length);
        engine->pause();
    }
}

// Far out the clicks wrap round the loop on the sample the graph does, and
// from the loop's start itself: a fixed tolerance wrapped them a sample
// later, and a start worked out of the end in milliseconds lay a rounding
// past the beat on it. Either way that lap's first beat went unclicked.
TEST_F(JuceEngineTransportTest, FarOutEveryLapClicksOnItsFirstSample)
{
    const struct
    {
        double rate;
        double hours;
    } cases[] = { { 192000.0, 1500.0 }, { 48000.0, 2000.0 }, { 192000.0, 5000.0 }, { 96000.0, 5000.0 } };
    engine->setMetronomeEnabled(true);
    engine->setMetronomeBpm(120.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.hours << " h at " << c.rate << " Hz");
        auto* probe = probeOnDeviceAt(c.rate);
        ASSERT_NE(probe, nullptr);
        // On a beat, and a loop too short for the next one: each lap clicks once, on its first sample.
        const double start = c.hours * 3600.0;
        engine->setLoopRegion(true, start, start + 0.27);
        engine->setTransportSeconds(start);
        ASSERT_TRUE(engine->play());
        probe->segments.clear();
        const auto out = render(static_cast<int>(4.5 * 0.27 * c.rate / 512));

        std::vector<int> lapStarts { 0 };
        int sample = 0;
        double previousStart = -1.0;
        for (const auto& segment : probe->segments)
        {
            if (segment.startSeconds < previousStart)
                lapStarts.push_back(sample);
            previousStart = segment.startSeconds;
            sample += segment.samples;
        }
        ASSERT_GE(lapStarts.size(), 4u);
        EXPECT_EQ(onsets(out), lapStarts);
        engine->pause();
    }
}

} // namespace
} // namespace tramelo_engine::testing
