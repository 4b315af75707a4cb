#include "tests/engine_plugin/engine/engine_test_support.h"

#include <cmath>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// The sample a sequence source adds at a running index: values of many
// magnitudes and both signs (down to the smallest normal float; the audio
// thread flushes denormals), none repeating within a block, so a lost,
// doubled or rescaled block shows in an exact compare.
float sequenceSample(std::int64_t index, int channel)
{
    const auto step = static_cast<float>((index * 7 + channel * 3) % 509) - 254.0f;
    if (index % 97 == 13)
        return std::numeric_limits<float>::min() * step;
    return step / 256.0f * std::ldexp(1.0f, -static_cast<int>(index % 5));
}

// Adds the sequence to both channels, counting on from where it stopped;
// `badBlock` of its blocks carries `badValue` instead (once).
class SequenceSourceProcessor : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "SequenceSource"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const bool bad = blocks++ == badBlock;
        const auto first = next.load(std::memory_order_relaxed);
        for (int channel = 0; channel < std::min(2, buffer.getNumChannels()); ++channel)
        {
            auto* samples = buffer.getWritePointer(channel);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                samples[i] += bad ? badValue : sequenceSample(first + i, channel);
        }
        next.store(first + buffer.getNumSamples(), std::memory_order_relaxed);
    }

    // Read by the message thread while a real-time device renders.
    std::atomic<std::int64_t> next { 0 };
    int blocks = 0;
    int badBlock = -1;
    float badValue = 0.0f;
};

class JuceEngineMixTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
    }

    SequenceSourceProcessor& addSequenceSource(int rowIndex)
    {
        auto source = std::make_unique<SequenceSourceProcessor>();
        auto& plain = *source;
        JuceEngineTestAccess::addRowChainNode(*engine, rowIndex, std::move(source));
        drainMessages();
        return plain;
    }

    // The first of two rows plays the sequence, outside group A (the other
    // row's) and empty group B.
    SequenceSourceProcessor& playRowToMove()
    {
        engine->addRow("Other", 0);
        auto& source = addSequenceSource(0);
        engine->configureTrackGroups({ groupVar("A", { 2 }), groupVar("B", {}) });
        EXPECT_TRUE(engine->play());
        return source;
    }

    // Renders one block at a time, letting `between` (the block number)
    // change the mix before each; the whole capture, in order.
    juce::AudioBuffer<float> renderStepwise(int blocks, const std::function<void(int)>& between)
    {
        auto* d = device();
        if (d == nullptr)
        {
            ADD_FAILURE() << "no virtual device";
            return {};
        }
        const int size = d->getCurrentBufferSizeSamples();
        juce::AudioBuffer<float> all(2, blocks * size);
        juce::AudioBuffer<float> one(2, size);
        for (int block = 0; block < blocks; ++block)
        {
            between(block);
            d->discardCapturedOutput();
            d->renderBlocks(1);
            one.clear();
            EXPECT_EQ(d->readCapturedOutput(one), size);
            for (int channel = 0; channel < 2; ++channel)
                all.copyFrom(channel, block * size, one, channel, 0, size);
        }
        return all;
    }

    // The first sample (channel, index) where the capture differs bit for
    // bit from the sequence starting at `first`; -1 when none does.
    static int firstMismatch(const juce::AudioBuffer<float>& out, std::int64_t first, int& channelOut)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float expected = sequenceSample(first + i, channel);
                const float got = out.getSample(channel, i);
                if (std::memcmp(&expected, &got, sizeof got) != 0)
                {
                    channelOut = channel;
                    return i;
                }
            }
        return -1;
    }

    // Each edit before a block, one block on the old render sequence, then
    // the re-sort: the source's sequence arrives whole, bit for bit.
    void expectEditsLoseAndDoubleNoBlock(SequenceSourceProcessor& source, const std::vector<std::function<void()>>& edits)
    {
        const int perEdit = 3;
        const auto first = source.next.load();
        const auto out = renderStepwise(static_cast<int>(edits.size()) * perEdit, [&](int block) {
            if (block % perEdit == 0)
                edits[static_cast<std::size_t>(block / perEdit)]();
            if (block % perEdit == 1)
                drainMessages();
        });
        int channel = 0;
        const int at = firstMismatch(out, first, channel);
        const int blockSize = device()->getCurrentBufferSizeSamples();
        EXPECT_EQ(at, -1) << "channel " << channel << " block " << at / blockSize << " sample " << at % blockSize;
    }

    static bool allFinite(const juce::AudioBuffer<float>& out)
    {
        for (int channel = 0; channel < out.getNumChannels(); ++channel)
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (! std::isfinite(out.getSample(channel, i)))
                    return false;
        return true;
    }
};

// At their defaults, and back at them after a move away, the row, group and
// master stages multiply by exactly one: every sample arrives unchanged.
TEST_F(JuceEngineMixTest, UnityPassesEverySampleBitExactly)
{
    auto& source = addSequenceSource(0);
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        { "row to master", [] {} },
        { "through its group", [&] { engine->configureTrackGroups({ groupVar("A", { 1 }) }); } },
        { "every stage moved and brought back",
          [&] {
              engine->setRowGain(0, 0.7f);
              engine->setRowPan(0, 0.1f);
              engine->setTrackGroupMixState("A", 2.9f, 0.8f, false, false);
              engine->setMasterGain(1.1f);
              engine->setMasterPan(0.95f);
              render(2);
              engine->setRowGain(0, 2.0f);
              engine->setRowPan(0, 0.5f);
              engine->setTrackGroupMixState("A", 2.0f, 0.5f, false, false);
              engine->setMasterGain(2.0f);
              engine->setMasterPan(0.5f);
              // A move ramps over the block after it.
              render(1);
          } },
        { "a volume lane at its unity point", [&] { engine->setTrackAutomationPoints(0, { { 0.0, 0.75f } }); } },
        { "out of its group again", [&] { engine->configureTrackGroups({}); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.setUp();
        drainMessages();
        const auto first = source.next.load();
        const auto out = render(4);
        int channel = 0;
        const int at = firstMismatch(out, first, channel);
        EXPECT_EQ(at, -1) << "channel " << channel << " sample " << at << " is " << out.getSample(channel, std::max(at, 0))
                          << ", not " << sequenceSample(first + std::max(at, 0), channel);
    }
}

// Each bus at the ends of its gain and pan: +6 dB at 3 (and above), silence
// at 0 (and below), one side silent at each end of the pan.
TEST_F(JuceEngineMixTest, GainAndPanAtTheirLimitsOnEveryBus)
{
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.25f));
    engine->configureTrackGroups({ groupVar("A", { 1 }) });
    const float plus6 = std::pow(10.0f, 6.0f / 20.0f);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* bus;
        float gain;
        float pan;
        float left;
        float right;
    };
    const Case cases[] = {
        { "row", 3.0f, 0.5f, plus6, plus6 },      { "row", 5.0f, 0.5f, plus6, plus6 },
        { "row", inf, 0.5f, plus6, plus6 },       { "row", 0.0f, 0.5f, 0.0f, 0.0f },
        { "row", -1.0f, 0.5f, 0.0f, 0.0f },       { "row", -inf, 0.5f, 0.0f, 0.0f },
        { "row", 2.0f, 0.0f, 1.0f, 0.0f },        { "row", 2.0f, 1.0f, 0.0f, 1.0f },
        { "group", 3.0f, 0.5f, plus6, plus6 },    { "group", 7.0f, 0.5f, plus6, plus6 },
        { "group", 0.0f, 0.5f, 0.0f, 0.0f },      { "group", -2.0f, 0.5f, 0.0f, 0.0f },
        { "group", 2.0f, 0.0f, 1.0f, 0.0f },      { "group", 2.0f, 1.0f, 0.0f, 1.0f },
        { "group", 2.0f, -3.0f, 1.0f, 0.0f },     { "group", 2.0f, 4.0f, 0.0f, 1.0f },
        { "master", 3.0f, 0.5f, plus6, plus6 },   { "master", 9.0f, 0.5f, plus6, plus6 },
        { "master", -1.0f, 0.5f, 0.0f, 0.0f },    { "master", 2.0f, -1.0f, 1.0f, 0.0f },
        { "master", 2.0f, 2.0f, 0.0f, 1.0f },
    };
    const auto apply = [&](const juce::String& bus, float gain, float pan) {
        if (bus == "row")
        {
            engine->setRowGain(0, gain);
            engine->setRowPan(0, pan);
        }
        else if (bus == "group")
            engine->setTrackGroupMixState("A", gain, pan, false, false);
        else
        {
            engine->setMasterGain(gain);
            engine->setMasterPan(pan);
        }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.bus << " gain " << c.gain << " pan " << c.pan);
        apply(c.bus, c.gain, c.pan);
        const auto out = render(4);
        EXPECT_NEAR(lastSample(out, 0), 0.25f * c.left, 1e-6f);
        EXPECT_NEAR(lastSample(out, 1), 0.25f * c.right, 1e-6f);
        apply(c.bus, 2.0f, 0.5f);
    }
}

// The editor turns solo into row mutes and leaves group flags out of it;
// the engine mutes a group's bus and never consults a group's solo. Four
// rows of distinct levels show who is heard after each change, from the
// first block after it.
TEST_F(JuceEngineMixTest, RowMutesAndGroupMutesAcrossGroups)
{
    const float levels[] = { 1.0f / 16.0f, 1.0f / 8.0f, 1.0f / 4.0f, 1.0f / 2.0f };
    for (int i = 1; i < 4; ++i)
        engine->addRow("Row", 0);
    for (int i = 0; i < 4; ++i)
        JuceEngineTestAccess::addRowChainNode(*engine, i, std::make_unique<ConstantSourceProcessor>(levels[i]));
    const auto groupsWith = [](bool aMuted, bool aSoloed, bool bMuted) {
        auto a = groupVar("A", { 1, 2 }, 2.0, 0.5, aMuted);
        a.getDynamicObject()->setProperty("soloed", aSoloed);
        return juce::Array<juce::var> { a, groupVar("B", { 3 }, 2.0, 0.5, bMuted) };
    };
    struct Case
    {
        const char* name;
        bool rowMuted[4];
        bool aMuted, aSoloed, bMuted;
        float heard;
    };
    const float all = levels[0] + levels[1] + levels[2] + levels[3];
    const Case cases[] = {
        { "nothing muted", { false, false, false, false }, false, false, false, all },
        { "a soloed row in a muted group", { true, false, true, true }, true, false, false, 0.0f },
        { "a soloed group with a muted row", { true, false, false, false }, false, true, false, all - levels[0] },
        { "rows soloed in two groups", { false, true, false, true }, false, false, false, levels[0] + levels[2] },
        { "one of them in a muted group", { false, true, false, true }, false, false, true, levels[0] },
        { "the solo removed", { false, false, false, false }, false, false, false, all },
        { "a group's solo alone", { false, false, false, false }, false, true, false, all },
        { "a muted group", { false, false, false, false }, true, false, false, levels[2] + levels[3] },
    };
    ASSERT_TRUE(engine->play());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->configureTrackGroups(groupsWith(c.aMuted, c.aSoloed, c.bMuted));
        for (int i = 0; i < 4; ++i)
            engine->muteRow(i, c.rowMuted[i]);
        const auto out = render(2);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto range = out.findMinMax(channel, 0, out.getNumSamples());
            EXPECT_NEAR(range.getStart(), c.heard, 1e-6f) << "channel " << channel;
            EXPECT_NEAR(range.getEnd(), c.heard, 1e-6f) << "channel " << channel;
        }
        // The same again through the group's own mix call, as a button press sends it.
        engine->setTrackGroupMixState("A", 2.0f, 0.5f, c.aMuted, c.aSoloed);
        EXPECT_NEAR(lastSample(render(1), 0), c.heard, 1e-6f) << "after setTrackGroupMixState";
    }
}

// A row moved into a group, between groups and out again; the group it
// plays through removed under it.
std::vector<std::function<void()>> rowMovesBetweenGroups(JuceEngine& engine)
{
    return {
        [&] { engine.assignRowToGroup(0, "A"); },
        [&] { engine.assignRowToGroup(0, "B"); },
        [&] { engine.assignRowToGroup(0, ""); },
        [&] { engine.configureTrackGroups({ groupVar("A", { 1, 2 }), groupVar("B", {}) }); },
        [&] { engine.configureTrackGroups({ groupVar("B", {}) }); },
        [&] { engine.configureTrackGroups({ groupVar("C", { 1 }) }); },
        [&] { engine.assignRowToGroup(0, "nobody"); },
    };
}

// While it plays, the row's sound goes on block after block through every
// move, never doubled, dropped or repeated, before the graph re-sorts and after.
TEST_F(JuceEngineMixTest, ARowMovedBetweenGroupsWhilePlayingLosesAndDoublesNoBlock)
{
    auto& source = playRowToMove();
    render(2);
    expectEditsLoseAndDoubleNoBlock(source, rowMovesBetweenGroups(*engine));
}

// Chain edits that leave the sound as it was: unity Gains and bypassed
// effects added to the row's chain (after its source) and the master's,
// moved, switched and removed, up to sixteen effects in the row's chain.
// Effects whose bypass passes the signal as it is are the bypassed ones.
std::vector<std::function<void()>> transparentChainEdits(JuceEngine& engine)
{
    auto& chains = engine.effectChains();
    const auto bypassedInOneBatch = [&engine, &chains](bool master, const juce::String& effect) {
        engine.graphBatches().beginGraphMutationBatch();
        EXPECT_TRUE(master ? chains.insertMasterEffect(effect) : chains.insertTrackEffect(0, effect, true)) << effect;
        const int last = (master ? chains.getMasterEffects() : chains.getTrackEffectsForRow(0, true)).size() - 1;
        if (master)
            chains.bypassMasterEffect(last, true);
        else
            chains.bypassRowEffect(0, last, true, true);
        engine.graphBatches().endGraphMutationBatch();
    };
    std::vector<std::function<void()>> edits {
        [&] { EXPECT_TRUE(chains.insertTrackEffect(0, "Gain", true)); },
        [&] { EXPECT_TRUE(chains.insertMasterEffect("Gain")); },
        [=] { bypassedInOneBatch(false, "Reverb"); },
        [&] { chains.reorderTrackEffects(0, 2, 1, true); },
        [=] { bypassedInOneBatch(true, "Compressor"); },
        [&] { chains.reorderMasterEffects(1, 0); },
        [&] { chains.bypassRowEffect(0, 2, true, true); },
        [&] { chains.bypassRowEffect(0, 2, false, true); },
        [=] { bypassedInOneBatch(false, "Delay"); },
        [=] { bypassedInOneBatch(false, "Reverb"); },
    };
    for (int i = 0; i < 11; ++i)
        edits.push_back([&] { EXPECT_TRUE(chains.insertTrackEffect(0, "Gain", true)); });
    edits.push_back([&] { EXPECT_EQ(chains.getTrackEffectsForRow(0, true).size(), 16); chains.reorderTrackEffects(0, 15, 1, true); });
    edits.push_back([&] { chains.reorderTrackEffects(0, 1, 16, true); });
    edits.push_back([&] { chains.removeTrackEffect(0, 1, true); });   // the first Reverb
    edits.push_back([&] { chains.removeMasterEffect(0); });
    edits.push_back([&] {
        // Every effect after the source at once, as clearing the chain does.
        engine.graphBatches().beginGraphMutationBatch();
        for (int i = chains.getTrackEffectsForRow(0, true).size() - 1; i > 0; --i)
            chains.removeTrackEffect(0, i, true);
        chains.removeMasterEffect(0);
        engine.graphBatches().endGraphMutationBatch();
    });
    return edits;
}

TEST_F(JuceEngineMixTest, ChainEditsWhilePlayingLoseAndDoubleNoBlock)
{
    auto& source = addSequenceSource(0);
    ASSERT_TRUE(engine->play());
    render(2);
    expectEditsLoseAndDoubleNoBlock(source, transparentChainEdits(*engine));
    EXPECT_EQ(engine->effectChains().getTrackEffectsForRow(0, true).size(), 1);
    EXPECT_TRUE(engine->effectChains().getMasterEffects().isEmpty());
}

// The same moves with the device rendering on its own thread, so that each
// new render sequence takes over wherever the audio thread happens to be.
class JuceEngineMixRealTimeTest : public JuceEngineMixTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        auto options = standardDeviceOptions();
        options.pacing = VirtualAudioDeviceOptions::Pacing::realTime;
        VirtualAudioIODeviceType::setOptions(options);
        initialiseQuietly();
    }

    void waitForBlocks(int count)
    {
        auto* d = device();
        ASSERT_NE(d, nullptr);
        const auto target = d->getRenderedBlockCount() + count;
        ASSERT_TRUE(pumpUntil([&] { return d->getRenderedBlockCount() >= target; }, 10000));
    }

    // Each edit made wherever the audio thread happens to be, three blocks
    // apart: the capture holds the source's sequence whole, bit for bit.
    void expectEditsWhileRunningLoseAndDoubleNoBlock(SequenceSourceProcessor& source,
                                                     const std::vector<std::function<void()>>& edits)
    {
        waitForBlocks(4);
        auto* d = device();
        ASSERT_NE(d, nullptr);
        d->discardCapturedOutput();
        // The capture begins at a block the source rendered at or before this.
        const auto latest = source.next.load();
        for (const auto& edit : edits)
        {
            edit();
            waitForBlocks(3);
        }
        waitForBlocks(2);
        juce::AudioBuffer<float> out(2, d->getOptions().captureCapacityFrames);
        const int read = d->readCapturedOutput(out);
        ASSERT_EQ(d->getDroppedFrameCount(), 0);
        out.setSize(2, read, true);
        const int blockSize = d->getCurrentBufferSizeSamples();
        ASSERT_GE(read, 20 * blockSize);

        // Where the capture starts in the sequence: the block whose samples it opens with.
        std::int64_t first = -1;
        for (auto candidate = latest; candidate >= std::max<std::int64_t>(0, latest - 64 * blockSize) && first < 0;
             candidate -= blockSize)
        {
            juce::AudioBuffer<float> opening(out.getArrayOfWritePointers(), 2, blockSize);
            int channel = 0;
            if (firstMismatch(opening, candidate, channel) == -1)
                first = candidate;
        }
        ASSERT_GE(first, 0) << "the capture opens with a block of the sequence";
        int channel = 0;
        const int at = firstMismatch(out, first, channel);
        EXPECT_EQ(at, -1) << "channel " << channel << " block " << at / blockSize << " sample " << at % blockSize;
    }
};

TEST_F(JuceEngineMixRealTimeTest, ARowMovedBetweenGroupsWhileTheDeviceRunsLosesAndDoublesNoBlock)
{
    auto& source = playRowToMove();
    expectEditsWhileRunningLoseAndDoubleNoBlock(source, rowMovesBetweenGroups(*engine));
}

TEST_F(JuceEngineMixRealTimeTest, ChainEditsWhileTheDeviceRunsLoseAndDoubleNoBlock)
{
    auto& source = addSequenceSource(0);
    ASSERT_TRUE(engine->play());
    expectEditsWhileRunningLoseAndDoubleNoBlock(source, transparentChainEdits(*engine));
}

// A NaN, an infinity, a denormal or a huge value for one block of a row in a
// group, with nothing on the buses and then with a stateful built-in effect
// on the group and on the master: the output stays finite, and the mix
// sounds again right after.
TEST_F(JuceEngineMixTest, ABrokenBlockFromARowPoisonsNeitherGroupNorMaster)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        float value;
    };
    const Case cases[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN() },
        { "+infinity", inf },
        { "-infinity", -inf },
        { "denormal", std::numeric_limits<float>::denorm_min() * 3.0f },
        { "largest float", std::numeric_limits<float>::max() },
    };
    engine->addRow("Other", 0);
    auto& source = addSequenceSource(0);
    JuceEngineTestAccess::addRowChainNode(*engine, 1, std::make_unique<ConstantSourceProcessor>(0.125f));
    engine->configureTrackGroups({ groupVar("A", { 1, 2 }) });
    ASSERT_TRUE(engine->play());
    for (const bool effects : { false, true })
    {
        if (effects)
        {
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Delay", false));
            ASSERT_TRUE(engine->effectChains().insertMasterEffect("Reverb"));
        }
        for (const auto& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.name << (effects ? " with effects" : " on bare buses"));
            render(2);
            source.badValue = c.value;
            source.badBlock = source.blocks;
            EXPECT_TRUE(allFinite(render(4)));
            // The other row of the group still sounds.
            const auto later = render(8);
            EXPECT_TRUE(allFinite(later));
            EXPECT_GT(later.getMagnitude(0, later.getNumSamples() - 64, 64), 0.05f);
            for (int i = 0; i < 2; ++i)
                for (const float value : engine->getRowMeterValues(i))
                    EXPECT_TRUE(std::isfinite(value)) << "row " << i;
            const auto master = engine->masterMeter().getMasterMeterValues();
            for (const float value : master)
                EXPECT_TRUE(std::isfinite(value));
            EXPECT_GT(master[0], 0.05f) << "the master meter is live";
        }
    }
}

// The device's thread starts with denormals supported; without a flush in
// the callback a hosted plug-in's decaying tail, the gain stages and the
// meters after it ran on denormal arithmetic.
TEST_F(JuceEngineMixTest, TheDeviceCallbackRendersWithDenormalsFlushed)
{
    auto probe = std::make_unique<FlushProbeProcessor>();
    auto* seen = probe.get();
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(probe));
    ASSERT_TRUE(engine->play());
    const bool flushedBefore = juce::FloatVectorOperations::areDenormalsDisabled();
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    render(4);
    const bool flushedAfter = juce::FloatVectorOperations::areDenormalsDisabled();
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(flushedBefore);
    EXPECT_GT(seen->calls, 0);
    EXPECT_EQ(seen->unflushedCalls, 0);
    EXPECT_FALSE(flushedAfter) << "the device's thread gets its own setting back";
}

// A finite sample near the float limit (only a hostile float file gives one)
// overflows in the master's +6 dB gain, and a hard pan after it makes the
// infinity NaN: the master meter counts the clip, the device gets silence
// for those samples, and the mix sounds again right after.
TEST_F(JuceEngineMixTest, AnOverflowAtTheMasterNeverReachesTheDevice)
{
    struct Case
    {
        const char* name;
        float masterPan;
    };
    auto& source = addSequenceSource(0);
    engine->setMasterGain(3.0f);
    ASSERT_TRUE(engine->play());
    for (const auto& [name, masterPan] : { Case { "centred", 0.5f }, Case { "hard left", 0.0f } })
    {
        SCOPED_TRACE(name);
        engine->setMasterPan(masterPan);
        engine->masterMeter().clearMasterClipLatched();
        render(2);
        source.badValue = 3.0e38f;
        source.badBlock = source.blocks;
        EXPECT_TRUE(allFinite(render(4)));
        EXPECT_TRUE(engine->masterMeter().getMasterClipLatched());
        const auto later = render(8);
        EXPECT_TRUE(allFinite(later));
        EXPECT_GT(later.getMagnitude(0, later.getNumSamples() - 64, 64), 0.05f);
    }
}

// A group that lists no rows, or only rows that are gone, has a silent bus
// and changes nothing in the mix.
TEST_F(JuceEngineMixTest, AGroupWithNoRowsIsSilentAndLeavesTheMixAlone)
{
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.25f));
    const int gone = engine->addRow("Gone", 0);
    ASSERT_TRUE(engine->deleteRow(gone));
    struct Case
    {
        const char* name;
        juce::Array<juce::var> rowIds;
    };
    const Case cases[] = { { "no rows", {} }, { "a deleted row only", { gone } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->configureTrackGroups({ groupVar("Empty", c.rowIds, 3.0) });
        ASSERT_EQ(JuceEngineTestAccess::groups(*engine).size(), 1u);
        ASSERT_NE(JuceEngineTestAccess::groups(*engine)[0].meterNode, nullptr);
        const auto out = render(64);
        EXPECT_NEAR(out.getMagnitude(0, 0, out.getNumSamples()), 0.25f, 1e-6f);
        EXPECT_NEAR(out.findMinMax(1, 0, out.getNumSamples()).getStart(), 0.25f, 1e-6f);
        const auto& meter = *JuceEngineTestAccess::groups(*engine)[0].meterState;
        EXPECT_EQ(meter.peakLeft.load(), 0.0f);
        EXPECT_EQ(meter.rmsRight.load(), 0.0f);
        // Its readout is the lead row's own, as no row leads it.
        EXPECT_NEAR(engine->getRowMeterValues(0)[0], 0.25f, 1e-4f);
    }
}

// Two hundred rows, a third of them in two groups, each adding its own
// level: the master carries every one of them exactly once.
TEST_F(JuceEngineMixTest, TwoHundredRowsAreEachMixedOnce)
{
    double expected = 0.0;
    juce::Array<juce::var> a, b;
    for (int i = 0; i < 200; ++i)
    {
        const int id = i == 0 ? rows()[0].rowId : engine->addRow("Row", 0);
        const float level = static_cast<float>(i + 1) / 65536.0f;
        JuceEngineTestAccess::addRowChainNode(*engine, engine->rowIndexForId(id), std::make_unique<ConstantSourceProcessor>(level));
        expected += level;
        if (i % 3 == 1)
            (i % 2 == 0 ? a : b).add(id);
    }
    engine->configureTrackGroups({ groupVar("A", a), groupVar("B", b) });
    ASSERT_TRUE(engine->play());
    const auto out = render(4);
    EXPECT_NEAR(lastSample(out, 0), static_cast<float>(expected), 1e-5f);
    EXPECT_NEAR(lastSample(out, 1), static_cast<float>(expected), 1e-5f);
}

// Meters read zero in silence, follow a full-scale and an over-full-scale
// signal, latch the master clip only from the threshold on, and once the
// transport stops neither jump nor break.
TEST_F(JuceEngineMixTest, MetersAtSilenceFullScaleOverAndAfterAStop)
{
    auto owned = std::make_unique<ConstantSourceProcessor>(0.0f);
    auto& source = *owned;
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(owned));
    ASSERT_TRUE(engine->play());
    render(4);
    EXPECT_EQ(engine->getRowMeterValues(0), (std::vector<float> { 0.0f, 0.0f, 0.0f, 0.0f })) << "silence";
    EXPECT_EQ(engine->masterMeter().getMasterMeterValues(), (std::vector<float> { 0.0f, 0.0f, 0.0f, 0.0f }));
    EXPECT_FALSE(engine->masterMeter().getMasterClipLatched());

    struct Case
    {
        const char* name;
        float level;
        float rowGain;
        bool clips;
    };
    const float plus6 = std::pow(10.0f, 6.0f / 20.0f);
    const Case cases[] = {
        { "just under the clip threshold", 0.998f, 2.0f, false },
        { "at the clip threshold", 0.999f, 2.0f, true },
        { "full scale", 1.0f, 2.0f, true },
        { "+6 dB over full scale", 1.0f, 3.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->masterMeter().clearMasterClipLatched();
        source.setLevel(c.level);
        engine->setRowGain(0, c.rowGain);
        render(96);
        const float peak = c.level * (c.rowGain > 2.0f ? plus6 : 1.0f);
        const auto row = engine->getRowMeterValues(0);
        EXPECT_NEAR(row[0], peak, 1e-4f);
        EXPECT_NEAR(row[3], peak, 1e-4f);
        EXPECT_NEAR(engine->masterMeter().getMasterMeterValues()[1], peak, 1e-4f);
        EXPECT_EQ(engine->masterMeter().getMasterClipLatched(), c.clips);
        source.setLevel(0.0f);
        engine->setRowGain(0, 2.0f);
        render(96);
        for (const float value : engine->getRowMeterValues(0))
            EXPECT_LT(value, 1e-3f) << "back to silence";
    }

    source.setLevel(1.0f);
    render(96);
    const auto before = engine->getRowMeterValues(0);
    engine->pause();
    render(64);
    for (std::size_t i = 0; i < 4; ++i)
    {
        const float value = engine->getRowMeterValues(0)[i];
        EXPECT_TRUE(std::isfinite(value) && value >= 0.0f && value <= before[i] + 1e-6f) << "value " << i;
    }
    EXPECT_TRUE(engine->masterMeter().getMasterClipLatched()) << "the clip stays latched until cleared";
}

} // namespace
} // namespace tramelo_engine::testing
