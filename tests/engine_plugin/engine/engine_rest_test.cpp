#include "engine_plugin/hosting/hosted_effect_processor.h"
#include "tests/engine_plugin/engine/midi_clip_engine_test.h"
#include "tests/engine_plugin/hosting/stand_in_plugin_instance.h"
#include "tests/engine_plugin/instruments/instrument_test_support.h"
#include "tests/support/temporary_folder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace tramelo_engine::testing
{
namespace
{
// Leaves its input alone and counts the blocks the graph renders through it.
class RenderCounter : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "RenderCounter"; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override { renders.fetch_add(1); }
    std::atomic<int> renders { 0 };
};

// A hosted echo: its input, and once more at half level after the time its
// one parameter gives, which is also the tail it reports. It counts the times
// it is asked for its tail and notes an ask off the message thread.
class EchoPlugin final : public StandInPluginInstance
{
public:
    static constexpr float longestSeconds = 3.0f;

    EchoPlugin()
        : StandInPluginInstance(BusesProperties()
                                    .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        auto parameter = std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "time", 1 }, "Time", 0.0f,
                                                                     longestSeconds, 0.2f);
        time = parameter.get();
        addHostedParameter(std::move(parameter));
    }

    const juce::String getName() const override { return "Echo"; }
    void prepareToPlay(double sampleRate, int) override
    {
        rate = sampleRate;
        line.setSize(2, static_cast<int>(std::ceil(longestSeconds * sampleRate)) + 1);
        line.clear();
        writeAt = 0;
    }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const int length = line.getNumSamples();
        const int delay = std::clamp(static_cast<int>(std::lround(time->get() * rate)), 1, length - 1);
        const int channels = std::min(buffer.getNumChannels(), line.getNumChannels());
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const int readAt = (writeAt + length - delay) % length;
            for (int channel = 0; channel < channels; ++channel)
            {
                const float dry = buffer.getSample(channel, i);
                buffer.setSample(channel, i, dry + 0.5f * line.getSample(channel, readAt));
                line.setSample(channel, writeAt, dry);
            }
            writeAt = (writeAt + 1) % length;
        }
    }
    using StandInPluginInstance::processBlock;
    double getTailLengthSeconds() const override
    {
        tailAsks.fetch_add(1);
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            askedOffMessageThread.store(true);
        return time->get();
    }

    juce::AudioParameterFloat* time = nullptr;
    mutable std::atomic<int> tailAsks { 0 };
    mutable std::atomic<bool> askedOffMessageThread { false };

private:
    double rate = 48000.0;
    juce::AudioBuffer<float> line;
    int writeAt = 0;
};

float peakOf(const juce::AudioBuffer<float>& buffer, int start, int count)
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = std::max(peak, buffer.getMagnitude(channel, start, count));
    return peak;
}

// One row playing a sampled instrument clip (a constant-level sample on keys
// 48..72) whose only note starts at zero; the clip is the live target and a
// counter sits on the row's chain.
class EngineRestTest : public MidiClipEngineTest
{
protected:
    void SetUp() override
    {
        MidiClipEngineTest::SetUp();
        writeLevelWav(folder / "assets/instruments/Kit/Samples/tone.wav", 4800, 0.4f);
        writeTextFile(folder / "assets/instruments/Kit/kit.sfz", "<region> sample=Samples/tone.wav lokey=48 hikey=72\n");
    }

    void TearDown() override
    {
        engine->liveMidi().setPreviewReleaseScheduler(nullptr);
        releases.clear();
        engine->setMetronomeBpm(120.0);
        MidiClipEngineTest::TearDown();
    }

    void buildScene()
    {
        releases.clear();
        resetEngineForTest(*engine);
        initialiseQuietly();
        engine->liveMidi().setPreviewReleaseScheduler(
            [this](int, std::function<void()> release) { releases.push_back(std::move(release)); });
        firstRow = rows().front().rowId;
        ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(
            request(0, firstRow, "sfz_asset:assets/instruments/Kit/kit.sfz", 0, 0.0, { clipNote(60, 0.0, 1.0) })));
        ASSERT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(0));
        auto owned = std::make_unique<RenderCounter>();
        counter = owned.get();
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(owned));
        drainMessages();
    }

    // The first row in group G, made with the silent setting (a new group
    // rebuilds the graph, which wakes it on its own).
    void setGroupMix(JuceEngine& e, bool makeGroup, float gain, bool muted)
    {
        if (makeGroup)
            e.configureTrackGroups({ groupVar("G", { firstRow }) });
        e.setTrackGroupMixState("G", gain, 0.5f, muted, false);
    }

    int blockSize() const { return device()->getCurrentBufferSizeSamples(); }
    int blocksFor(double seconds) const
    {
        return static_cast<int>(std::ceil(seconds * device()->getCurrentSampleRate() / blockSize()));
    }

    // Renders block by block; per block, its peak and whether the graph rendered it.
    struct Block
    {
        float peak;
        bool rendered;
    };
    std::vector<Block> renderTracked(int blocks)
    {
        std::vector<Block> tracked;
        juce::AudioBuffer<float> out(2, blockSize());
        for (int i = 0; i < blocks; ++i)
        {
            const int before = counter->renders.load();
            device()->discardCapturedOutput();
            device()->renderBlocks(1);
            out.clear();
            device()->readCapturedOutput(out);
            tracked.push_back({ peakOf(out, 0, out.getNumSamples()), counter->renders.load() != before });
        }
        return tracked;
    }

    // Renders until the graph has rested for a few blocks; false if it never does.
    bool restsWithin(double seconds)
    {
        drainMessages();
        const auto blocks = renderTracked(blocksFor(seconds));
        int resting = 0;
        for (auto it = blocks.rbegin(); it != blocks.rend() && ! it->rendered; ++it)
            ++resting;
        return resting >= 4;
    }

    // A short live note from the first block of the returned run.
    std::vector<Block> renderAfterANote(double seconds)
    {
        EXPECT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 0.8));
        drainMessages();
        auto blocks = renderTracked(1);
        EXPECT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(false, 1, 60, 0.0));
        const auto rest = renderTracked(blocksFor(seconds));
        blocks.insert(blocks.end(), rest.begin(), rest.end());
        return blocks;
    }

    void expectEchoAt(const std::vector<Block>& blocks, double seconds)
    {
        const int echo = blocksFor(seconds);
        float echoPeak = 0.0f;
        for (int i = echo - 2; i < echo + 4; ++i)
            echoPeak = std::max(echoPeak, blocks[static_cast<size_t>(i)].peak);
        EXPECT_GT(echoPeak, 0.05f) << "the echo after the gap was rendered";
    }

    // The graph rests only after a silent run that follows the last sound, and
    // stays resting; returns the blocks from the last sound to the rest.
    int expectRenderedOutThenResting(const std::vector<Block>& blocks)
    {
        int lastSound = -1;
        int firstResting = -1;
        for (int i = 0; i < static_cast<int>(blocks.size()); ++i)
        {
            if (blocks[static_cast<size_t>(i)].peak > EngineRest::silenceLevel)
                lastSound = i;
            if (firstResting < 0 && ! blocks[static_cast<size_t>(i)].rendered)
                firstResting = i;
        }
        EXPECT_GE(lastSound, 0);
        EXPECT_GE(firstResting, 0) << "the graph rests once the tail is out";
        if (lastSound < 0 || firstResting < 0)
            return -1;
        EXPECT_GT(firstResting, lastSound);
        EXPECT_GE(firstResting - lastSound, blocksFor(EngineRest::shortestSilenceSeconds))
            << "a silent run follows the last sound";
        int renderedAgain = -1;
        for (int i = firstResting; i < static_cast<int>(blocks.size()) && renderedAgain < 0; ++i)
            if (blocks[static_cast<size_t>(i)].rendered)
                renderedAgain = i;
        EXPECT_EQ(renderedAgain, -1) << "the graph stays resting";
        return firstResting - lastSound;
    }

    tramelo::testing::TemporaryFolder folder;
    const ScopedInstrumentAssetRoot root { folder.path() };
    RenderCounter* counter = nullptr;
    std::vector<std::function<void()>> releases;
};

TEST_F(EngineRestTest, AStoppedSilentGraphStopsRenderingAfterItsSilentRunAndAChangeWakesIt)
{
    buildScene();
    const auto first = renderTracked(blocksFor(3.0));
    int rendered = 0;
    for (const auto& block : first)
    {
        EXPECT_EQ(block.peak, 0.0f);
        rendered += block.rendered ? 1 : 0;
    }
    EXPECT_GE(rendered, blocksFor(EngineRest::shortestSilenceSeconds)) << "the silent run is measured, not skipped";
    EXPECT_FALSE(first.back().rendered) << "stopped and silent, the graph rests";
    EXPECT_TRUE(JuceEngineTestAccess::rest(*engine).isResting());

    // An effect inserted while resting renders from the next block on, then rests again.
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Gain", true));
    const int before = counter->renders.load();
    device()->renderBlocks(1);
    EXPECT_EQ(counter->renders.load(), before + 1) << "woken in the same block";
    EXPECT_TRUE(restsWithin(3.0));
    EXPECT_TRUE(restsWithin(0.5)) << "and stays at rest";
}

// Each way to start a sound after rest sounds from its first block exactly
// as on a graph that never rested.
TEST_F(EngineRestTest, ANoteAPlayOrAPreviewAfterRestSoundsFromItsFirstBlockAsWithoutRest)
{
    struct Case
    {
        const char* name;
        std::function<void(JuceEngine&)> start;
    };
    const std::vector<Case> cases {
        { "live note", [](JuceEngine& e) { ASSERT_TRUE(e.liveMidi().sendLiveMidiInputEvent(true, 1, 60, 0.8)); } },
        { "play", [](JuceEngine& e) { ASSERT_TRUE(e.play()); } },
        { "preview", [](JuceEngine& e) { ASSERT_TRUE(e.liveMidi().playPreviewMidiNote(0, 62, 0.8, 100)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        buildScene();
        c.start(*engine);
        const auto awake = render(blocksFor(0.3));

        buildScene();
        ASSERT_TRUE(restsWithin(3.0));
        const auto silentBefore = render(2);
        EXPECT_EQ(peakOf(silentBefore, 0, silentBefore.getNumSamples()), 0.0f);
        c.start(*engine);
        const auto rested = render(blocksFor(0.3));

        ASSERT_EQ(rested.getNumSamples(), awake.getNumSamples());
        EXPECT_GT(peakOf(rested, 0, blockSize()), 0.1f) << "the first block sounds";
        int differing = 0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < rested.getNumSamples(); ++i)
                differing += rested.getSample(channel, i) != awake.getSample(channel, i) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "sample for sample as a graph that never rested";
    }
}

// A key held on a live target that then goes (the row voice withdrawn, its
// row deleted, the target clip removed) never gets its release through to
// the instrument: the held note must not keep the graph awake for good.
TEST_F(EngineRestTest, AKeyHeldWhenItsLiveTargetGoesLetsTheGraphRest)
{
    const std::string kit = "sfz_asset:assets/instruments/Kit/kit.sfz";
    struct Case
    {
        const char* name;
        bool armRow; // the row voice plays the key, else the target clip
        std::function<void(JuceEngine&, int row)> withdraw;
    };
    const std::vector<Case> cases {
        { "row voice disarmed", true, [](JuceEngine& e, int) { ASSERT_TRUE(e.liveMidi().disarmLiveMidiInstrumentRow()); } },
        { "row voice's row deleted", true, [](JuceEngine& e, int row) { ASSERT_TRUE(e.deleteRow(row)); } },
        { "target clip removed", false, [](JuceEngine& e, int) { ASSERT_TRUE(e.clipSlots().unloadClip(0)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        buildScene();
        const int voiceRow = engine->addRow("Voice", 0);
        ASSERT_GE(voiceRow, 0);
        if (c.armRow)
            ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(voiceRow, kit, "Kit", {}, ""));
        ASSERT_TRUE(restsWithin(3.0));
        ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 0.8));
        const auto sounding = renderTracked(2);
        ASSERT_TRUE(sounding.back().rendered);

        c.withdraw(*engine, voiceRow);
        // The release comes after the target went: nothing takes it.
        EXPECT_FALSE(engine->liveMidi().sendLiveMidiInputEvent(false, 1, 60, 0.0));
        EXPECT_TRUE(restsWithin(3.0));
    }
}

// A delay whose echo comes after a silent gap longer than the shortest run,
// and a reverb decaying: the graph renders both out and rests only after the
// output has stayed silent for the tail the effect reports.
TEST_F(EngineRestTest, DelayAndReverbTailsAreRenderedOutBeforeTheGraphRests)
{
    struct Case
    {
        const char* effect;
        std::vector<std::pair<const char*, double>> settings;
        double echoSeconds; // where sound must come back after a silent gap (0: none)
    };
    const std::vector<Case> cases {
        { "Delay", { { "delayTime", 1800.0 }, { "feedback", 0.0 }, { "mix", 50.0 } }, 1.8 },
        { "Reverb", { { "roomSize", 60.0 }, { "damping", 50.0 }, { "mix", 50.0 } }, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.effect);
        buildScene();
        ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, c.effect, true));
        for (const auto& [parameter, value] : c.settings)
            engine->effectChains().setTrackEffect(0, 1, parameter, value, true);
        ASSERT_TRUE(restsWithin(15.0)) << "before the note, after the silent run as long as the tail";

        const auto blocks = renderAfterANote(60.0);

        if (c.echoSeconds > 0.0)
            expectEchoAt(blocks, c.echoSeconds);
        expectRenderedOutThenResting(blocks);
    }
}

// A hosted echo given a longer time in its own editor (a knob, a program
// chosen there, or a change it reports from its processing thread) never
// tells the engine otherwise: its report has the tail measured again on the
// message thread, so the graph renders the new echo after a note and only
// then rests.
TEST_F(EngineRestTest, AHostedEffectsOwnChangeOfItsTailIsRenderedOutBeforeTheGraphRests)
{
    const auto longer = [](EchoPlugin& echo) { return echo.time->convertTo0to1(1.8f); };
    const struct
    {
        const char* name;
        std::function<void(EchoPlugin&)> choose;
    } changes[] = {
        { "a knob", [&](EchoPlugin& echo) { echo.time->setValueNotifyingHost(longer(echo)); } },
        { "a program",
          [&](EchoPlugin& echo) {
              static_cast<juce::AudioProcessorParameter*>(echo.time)->setValue(longer(echo));
              echo.updateHostDisplay(juce::AudioProcessor::ChangeDetails {}.withProgramChanged(true));
          } },
        { "from its processing thread",
          [&](EchoPlugin& echo) { std::thread([&] { echo.time->setValueNotifyingHost(longer(echo)); }).join(); } },
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.name);
        buildScene();
        auto owned = std::make_unique<EchoPlugin>();
        auto* echo = owned.get();
        JuceEngineTestAccess::addRowChainNode(
            *engine, 0,
            std::make_unique<HostedEffectProcessor>(std::move(owned), "test.echo", &JuceEngineTestAccess::rest(*engine)));
        ASSERT_TRUE(restsWithin(3.0));

        const int asked = echo->tailAsks.load();
        c.choose(*echo);
        ASSERT_TRUE(pumpUntil([&] { return echo->tailAsks.load() > asked; })) << "the tail is measured again";
        const auto blocks = renderAfterANote(6.0);

        expectEchoAt(blocks, 1.8);
        expectRenderedOutThenResting(blocks);
        EXPECT_FALSE(echo->askedOffMessageThread.load());
    }
}

// A lane that lengthens the Delay's tail during playback: after the stop the
// graph renders the echo the automated settings give, though the tail
// measured when the graph last woke was that of the settings before the lane.
TEST_F(EngineRestTest, ATailALaneLengthensDuringPlaybackIsRenderedOutAfterTheStop)
{
    struct Lane
    {
        const char* parameter;
        float min;
        float max;
        float from;
        float to;
    };
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, double>> settings;
        Lane lane;
        double echoSeconds;
    };
    // A choice takes its normalised value: 11 of 12 steps is the dotted half,
    // three beats, 1.5 s at the engine's 120 BPM.
    const std::vector<Case> cases {
        { "time", { { "delayTime", 100.0 }, { "feedback", 0.0 }, { "mix", 50.0 } },
          { "delayTime", 1.0f, 2000.0f, 0.05f, 0.9f }, 1.8 },
        { "mix", { { "delayTime", 1800.0 }, { "feedback", 0.0 }, { "mix", 0.0 } },
          { "mix", 0.0f, 100.0f, 0.0f, 0.5f }, 1.8 },
        { "sync", { { "delayTime", 100.0 }, { "feedback", 0.0 }, { "mix", 50.0 }, { "subdivisionIndex", 11.0 / 12.0 } },
          { "bpmSync", 0.0f, 1.0f, 0.0f, 1.0f }, 1.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        buildScene();
        ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Delay", true));
        for (const auto& [parameter, value] : c.settings)
            engine->effectChains().setTrackEffect(0, 1, parameter, value, true);
        engine->automation().setTrackEffectAutomationPoints(0, 1, c.lane.parameter, c.lane.min, c.lane.max,
                                                            { { 0.0, c.lane.from }, { 500.0, c.lane.to } });
        ASSERT_TRUE(engine->play());
        drainMessages();
        renderTracked(blocksFor(4.0));
        engine->pause();
        drainMessages();
        renderTracked(2);

        const auto blocks = renderAfterANote(30.0);
        expectEchoAt(blocks, c.echoSeconds);
        expectRenderedOutThenResting(blocks);
    }
}

// A lane lengthens a hosted echo's time during playback. The lane's plain
// write tells the plug-in's listeners nothing and its tail may be asked on the
// message thread alone: it is measured once, after the stop, not for every
// block the lane moves it in, and the graph renders the longer echo out.
TEST_F(EngineRestTest, AHostedTailALaneLengthensIsMeasuredOnceAfterTheStopAndRenderedOut)
{
    buildScene();
    auto owned = std::make_unique<EchoPlugin>();
    auto* echo = owned.get();
    JuceEngineTestAccess::addRowChainNode(
        *engine, 0,
        std::make_unique<HostedEffectProcessor>(std::move(owned), "test.echo", &JuceEngineTestAccess::rest(*engine)));
    // 0.18 s to 1.8 s over the first half second.
    engine->automation().setTrackEffectAutomationPoints(0, 1, "time", 0.0f, EchoPlugin::longestSeconds,
                                                        { { 0.0, 0.06f }, { 500.0, 0.6f } });
    ASSERT_TRUE(engine->play());
    drainMessages();
    const auto renderAndTurn = [&](int blocks) {
        for (int block = 0; block < blocks; ++block)
        {
            renderTracked(1);
            drainMessages();
        }
    };
    const int askedBeforePlay = echo->tailAsks.load();
    renderAndTurn(blocksFor(2.0));
    ASSERT_NEAR(echo->time->get(), 1.8f, 1.0e-4f);
    EXPECT_EQ(echo->tailAsks.load(), askedBeforePlay) << "no measure while the lane plays";

    engine->pause();
    drainMessages();
    const int askedBeforeStop = echo->tailAsks.load();
    renderTracked(2);
    ASSERT_TRUE(pumpUntil([&] { return echo->tailAsks.load() > askedBeforeStop; })) << "measured after the stop";
    renderAndTurn(8);
    EXPECT_EQ(echo->tailAsks.load(), askedBeforeStop + 1) << "once";

    const auto blocks = renderAfterANote(6.0);
    expectEchoAt(blocks, 1.8);
    expectRenderedOutThenResting(blocks);
    EXPECT_FALSE(echo->askedOffMessageThread.load());
}

// The tempo changes while a synced Delay's echo is on its way after the stop:
// the echo comes at the new tempo's time, and the graph rests after the tail
// of that tempo, neither before the echo nor after the old, longer tail.
TEST_F(EngineRestTest, ATempoChangeWhileASyncedDelayRingsMovesTheRestToTheNewTail)
{
    struct Case
    {
        const char* name;
        double fromBpm;
        double toBpm;
        double echoSeconds; // two beats at the new tempo
    };
    const std::vector<Case> cases {
        { "slower", 120.0, 60.0, 2.0 },
        { "faster", 60.0, 240.0, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        buildScene();
        engine->setMetronomeBpm(c.fromBpm);
        ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Delay", true));
        // 9 of 12 steps is the half note, two beats.
        for (const auto& [parameter, value] : std::vector<std::pair<const char*, double>> {
                 { "feedback", 0.0 }, { "mix", 50.0 }, { "bpmSync", 1.0 }, { "subdivisionIndex", 9.0 / 12.0 } })
            engine->effectChains().setTrackEffect(0, 1, parameter, value, true);
        ASSERT_TRUE(restsWithin(8.0));

        auto blocks = renderAfterANote(0.3);
        engine->setMetronomeBpm(c.toBpm);
        const auto rest = renderTracked(blocksFor(20.0));
        blocks.insert(blocks.end(), rest.begin(), rest.end());

        expectEchoAt(blocks, c.echoSeconds);
        EXPECT_LE(expectRenderedOutThenResting(blocks),
                  blocksFor(std::max(EngineRest::shortestSilenceSeconds, c.echoSeconds)) + 2)
            << "the silent run is the new tempo's tail";
    }
}

// A delay ringing on for good (its feedback at the top) while the mix keeps
// it from the output: the silent output lets the graph rest, and the loop
// stops where it stood. Turning the mix back up while stopped must bring the
// ringing back, not leave it silent until the next play starts it again
// from where it stopped.
TEST_F(EngineRestTest, AMixChangeWhileRestingWakesWhatTheMixKeptFromTheOutput)
{
    // A standing transport holds each lane at its value there, so points
    // replaced while stopped change the mix as the controls do.
    using Points = std::vector<AutomationPoint>;
    const auto level = [](bool silent, float loud) { return Points { { 0.0, silent ? 0.0f : loud } }; };
    struct Case
    {
        const char* name;
        std::function<void(JuceEngine&, bool silent)> set;
    };
    const std::vector<Case> cases {
        { "master gain", [](JuceEngine& e, bool silent) { e.setMasterGain(silent ? 0.0f : 2.0f); } },
        { "master mute", [](JuceEngine& e, bool silent) { e.muteMaster(silent); } },
        { "row gain", [](JuceEngine& e, bool silent) { e.setRowGain(0, silent ? 0.0f : 2.0f); } },
        { "row mute", [](JuceEngine& e, bool silent) { e.muteRow(0, silent); } },
        { "group gain", [this](JuceEngine& e, bool silent) { setGroupMix(e, silent, silent ? 0.0f : 2.0f, false); } },
        { "group mute", [this](JuceEngine& e, bool silent) { setGroupMix(e, silent, 2.0f, silent); } },
        { "row gain lane", [&](JuceEngine& e, bool silent) { e.automation().setRowGainAutomationPoints(0, level(silent, 0.6f)); } },
        { "master gain lane", [&](JuceEngine& e, bool silent) { e.automation().setMasterGainAutomationPoints(level(silent, 0.6f)); } },
        { "row volume lane", [&](JuceEngine& e, bool silent) { e.setTrackAutomationPoints(0, level(silent, 0.75f)); } },
        { "effect lane", [&](JuceEngine& e, bool silent) {
             e.automation().setTrackEffectAutomationPoints(0, 1, "mix", 0.0f, 100.0f, level(silent, 0.5f));
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        buildScene();
        ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Delay", true));
        for (const auto& [parameter, value] : std::vector<std::pair<const char*, double>> {
                 { "delayTime", 300.0 }, { "feedback", 100.0 }, { "mix", 50.0 } })
            engine->effectChains().setTrackEffect(0, 1, parameter, value, true);
        renderAfterANote(1.0);
        c.set(*engine, true);
        ASSERT_TRUE(restsWithin(25.0)) << "the silent output lets the graph rest";

        c.set(*engine, false);
        drainMessages();
        const auto blocks = renderTracked(blocksFor(0.5));
        float peak = 0.0f;
        for (const auto& block : blocks)
            peak = std::max(peak, block.peak);
        EXPECT_TRUE(blocks.front().rendered) << "woken in the block after the change";
        EXPECT_GT(peak, 0.01f) << "the ringing delay is heard again";
        c.set(*engine, false);
    }
}

} // namespace
} // namespace tramelo_engine::testing
