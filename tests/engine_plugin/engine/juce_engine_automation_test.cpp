#include "tests/engine_plugin/engine/engine_test_support.h"

#include "embedding/common/gain_scale.h"
#include "engine_plugin/effects/pitch_corrector_audio_processor.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/engine/stereo_pan_processor.h"
#include "engine_plugin/engine/volume_automation_processor.h"
#include "tests/engine_plugin/effects/frame_test_effect.h"

#include <cmath>
#include <functional>
#include <limits>

namespace tramelo_engine::testing
{
namespace
{
constexpr float rowSourceLevel = 0.25f;
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

using Points = std::vector<AutomationPoint>;

class JuceEngineAutomationTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
        engine->addRow("Row 2", 0);
    }

    std::shared_ptr<const AutomationSnapshot> snapshot()
    {
        return JuceEngineTestAccess::automationSnapshot(*engine);
    }

    SimpleGainProcessor& rowGain(int index) { return *rows()[static_cast<size_t>(index)].gainProcessor; }

    // The level of a block of 1.0 through a row's pan stage.
    std::pair<float, float> panned(StereoPanProcessor& stage)
    {
        juce::AudioBuffer<float> buffer(2, 8);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 1.0f, 8);
        juce::MidiBuffer midi;
        stage.processBlock(buffer, midi);
        return { buffer.getSample(0, 7), buffer.getSample(1, 7) };
    }
};

TEST_F(JuceEngineAutomationTest, LaneSettersNormaliseAndRebuild)
{
    engine->automation().setRowGainAutomationPoints(0, { { 500.0, 0.2f }, { -20.0, 1.7f } });
    ASSERT_EQ(rows()[0].gainAutomation.size(), 2u);
    EXPECT_EQ(rows()[0].gainAutomation[0].x, 0.0);
    EXPECT_EQ(rows()[0].gainAutomation[0].value, 1.0f);
    EXPECT_EQ(snapshot()->rows[0].gainPoints.size(), 2u) << "the setter rebuilt";

    engine->automation().setMasterPanAutomationPoints({ { 10.0, nan } });
    EXPECT_EQ(snapshot()->masterPanPoints[0].value, 0.0f);

    // The volume lane lives in its processor: no rebuild.
    const auto before = snapshot();
    engine->setTrackAutomationPoints(0, { { 0.0, 2.5f } });
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(rows()[0].volumeAutomation[0].value, 1.0f) << "the volume lane holds 0..1 too";

    engine->setRowGain(0, 5.0f);
    EXPECT_EQ(rows()[0].gain, 3.0f);
    EXPECT_FLOAT_EQ(static_cast<juce::AudioProcessorParameter*>(rowGain(0).getGainParameter())->getValue(), 1.0f);
    EXPECT_NE(snapshot(), before);
}

TEST_F(JuceEngineAutomationTest, EffectLaneSetAndRemoved)
{
    auto& lanes = rows()[1].effectLanes;
    engine->automation().setTrackEffectAutomationPoints(1, 2, " level ", 0.8f, 0.2f, { { 0.0, 0.5f } });
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_EQ(lanes[0].parameterId, "level");
    EXPECT_EQ(lanes[0].min, 0.2f);
    EXPECT_EQ(lanes[0].max, 0.8f);

    engine->automation().setTrackEffectAutomationPoints(1, 2, "level", nan, inf, { { 0.0, 0.25f } });
    ASSERT_EQ(lanes.size(), 1u) << "replaced, not appended";
    EXPECT_EQ(lanes[0].min, 0.0f);
    EXPECT_EQ(lanes[0].max, 1.0f);
    EXPECT_EQ(lanes[0].points[0].value, 0.25f);

    const auto before = snapshot();
    engine->automation().setTrackEffectAutomationPoints(1, 2, "   ", 0.0f, 1.0f, { { 0.0, 0.5f } });
    engine->automation().setTrackEffectAutomationPoints(1, -1, "level", 0.0f, 1.0f, { { 0.0, 0.5f } });
    engine->automation().setTrackEffectAutomationPoints(7, 2, "level", 0.0f, 1.0f, { { 0.0, 0.5f } });
    EXPECT_EQ(snapshot(), before) << "a blank id, a negative effect or a missing row does nothing";
    EXPECT_EQ(lanes.size(), 1u);

    engine->automation().setTrackEffectAutomationPoints(1, 2, "level", 0.0f, 1.0f, {});
    EXPECT_TRUE(lanes.empty());
    EXPECT_NE(snapshot(), before) << "a removal rebuilds";

    engine->automation().setMasterEffectAutomationPoints(0, "level", 0.0f, 1.0f, { { 0.0, 0.5f } });
    engine->automation().setTrackEffectAutomationPoints(0, 0, "level", 0.0f, 1.0f, { { 0.0, 0.5f } });
    ASSERT_EQ(snapshot()->masterEffectLanes.size(), 1u);
    engine->automation().clearMasterEffectAutomation();
    engine->automation().clearTrackEffectAutomationForRow(0);
    engine->automation().clearTrackEffectAutomationForRow(9);
    EXPECT_TRUE(snapshot()->masterEffectLanes.empty());
    EXPECT_TRUE(rows()[0].effectLanes.empty());
}

TEST_F(JuceEngineAutomationTest, LanesDriveTheGainAndPanStages)
{
    engine->automation().setRowGainAutomationPoints(0, { { 0.0, 0.8f }, { 1000.0, 0.2f } });
    engine->automation().setRowPanAutomationPoints(0, { { 0.0, 0.25f } });
    engine->automation().setMasterGainAutomationPoints({ { 0.0, 0.5f }, { 1000.0, 1.0f } });
    engine->muteRow(0, true);
    engine->automation().applyAutomationAtTime(-3.0); // negative: 0 ms
    EXPECT_TRUE(rowGain(0).isAutomationOn());
    EXPECT_TRUE(rowGain(0).isMuted()) << "the gain stage carries the row's mute";
    engine->muteRow(0, false);
    engine->automation().applyAutomationAtTime(0.0);
    EXPECT_FLOAT_EQ(rowGain(0).currentLinearGain(), tramelo::gainUiToLinear(2.4f));
    const auto [left, right] = panned(*rows()[0].panProcessor);
    EXPECT_FLOAT_EQ(left, 1.0f);
    EXPECT_FLOAT_EQ(right, 0.5f) << "pan -0.5";

    engine->automation().applyAutomationAtTime(0.5);
    EXPECT_FLOAT_EQ(JuceEngineTestAccess::masterGainStage(*engine)->currentLinearGain(), tramelo::gainUiToLinear(2.25f));
    EXPECT_FALSE(JuceEngineTestAccess::masterPanStage(*engine)->isAutomationOn()) << "no master pan points";

    // A lane without points leaves the stage to its own parameter.
    engine->automation().setRowGainAutomationPoints(0, {});
    EXPECT_FALSE(rowGain(0).isAutomationOn());
    engine->automation().applyAutomationAtTime(0.0);
    EXPECT_FALSE(rowGain(0).isAutomationOn());
    EXPECT_FLOAT_EQ(rowGain(0).currentLinearGain(), 1.0f);
}

TEST_F(JuceEngineAutomationTest, AFlatLanePushesOnceUntilTheNextRebuild)
{
    engine->automation().setRowGainAutomationPoints(0, { { 0.0, 0.5f } });
    engine->automation().applyAutomationAtTime(0.0);
    EXPECT_FLOAT_EQ(rowGain(0).currentLinearGain(), tramelo::gainUiToLinear(1.5f));

    rowGain(0).setAutomationGain(true, 2.9f); // a value the lane did not write
    engine->automation().applyAutomationAtTime(4.0);
    EXPECT_FLOAT_EQ(rowGain(0).currentLinearGain(), tramelo::gainUiToLinear(2.9f)) << "unchanged: not pushed";

    engine->setRowPan(0, 0.5f); // any rebuild
    engine->automation().applyAutomationAtTime(4.0);
    EXPECT_FLOAT_EQ(rowGain(0).currentLinearGain(), tramelo::gainUiToLinear(1.5f)) << "a rebuild applies every lane once";
}

TEST_F(JuceEngineAutomationTest, EffectLanesBindTheirTargetAndKeepTheirLatches)
{
    auto effect = std::make_unique<FrameTestEffect>();
    auto* frame = effect.get();
    JuceEngineTestAccess::addRowChainNode(*engine, 1, std::move(effect));
    engine->automation().setTrackEffectAutomationPoints(1, 0, "level", -24.0f, 24.0f, { { 0.0, 0.75f } });
    engine->automation().setTrackEffectAutomationPoints(1, 3, "level", 0.0f, 1.0f, { { 0.0, 0.75f } }); // no effect there
    engine->automation().setTrackEffectAutomationPoints(1, 0, "unknown", 0.0f, 1.0f, { { 0.0, 0.75f } });

    const auto first = snapshot();
    const auto& lanes = first->rows[1].effectLanes;
    ASSERT_EQ(lanes.size(), 3u);
    EXPECT_TRUE(lanes[0].target.isBound());
    EXPECT_EQ(lanes[0].target.kind, ParameterBinding::floatParameter);
    EXPECT_FALSE(lanes[1].target.isBound());
    EXPECT_EQ(lanes[2].target.parameter, nullptr);

    engine->automation().applyAutomationAtTime(0.0);
    EXPECT_FLOAT_EQ(frame->getParameterTree().getRawParameterValue("level")->load(), 12.0f);
    EXPECT_FLOAT_EQ(lanes[0].latch->value.load(), 0.75f);

    engine->setRowPan(1, 0.4f);
    const auto second = snapshot();
    EXPECT_EQ(second->rows[1].effectLanes[0].latch, lanes[0].latch) << "same key, same latch";
    EXPECT_TRUE(std::isnan(lanes[0].latch->value.load())) << "reset by the rebuild";
    EXPECT_EQ(second->rows[1].latch, first->rows[1].latch);
    EXPECT_EQ(JuceEngineTestAccess::automationLatches(*engine).laneLatchCount(), 3u);

    engine->automation().setTrackEffectAutomationPoints(1, 3, "level", 0.0f, 1.0f, {});
    ASSERT_TRUE(engine->deleteRow(rows()[1].rowId));
    EXPECT_EQ(JuceEngineTestAccess::automationLatches(*engine).laneLatchCount(), 0u);
    EXPECT_EQ(JuceEngineTestAccess::automationLatches(*engine).rowLatchCount(), 1u) << "the deleted row's latch went";
}

// A lane's range is any pair of floats the channel carries: one wider than
// a float holds maps its curve all the same, never to infinity or NaN.
TEST_F(JuceEngineAutomationTest, AnEffectLaneOfTheWidestRangeMapsItsCurveIntoIt)
{
    auto effect = std::make_unique<FrameTestEffect>();
    auto* frame = effect.get();
    JuceEngineTestAccess::addRowChainNode(*engine, 1, std::move(effect));
    const float widest = std::numeric_limits<float>::max();
    struct Case
    {
        const char* name;
        float min;
        float max;
        float curve;
        float level; // the effect's "level", kept to its -24..24 dB range
    };
    const Case cases[] = {
        { "ordinary range", -24.0f, 24.0f, 0.75f, 12.0f },
        { "widest range, middle", -widest, widest, 0.5f, 0.0f },
        { "widest range, bottom", -widest, widest, 0.0f, -24.0f },
        { "widest range, top", -widest, widest, 1.0f, 24.0f },
        { "widest range, a quarter", -widest, widest, 0.25f, -24.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->automation().setTrackEffectAutomationPoints(1, 0, "level", c.min, c.max, { { 0.0, c.curve } });
        engine->automation().applyAutomationAtTime(0.0);
        EXPECT_FLOAT_EQ(frame->getParameterTree().getRawParameterValue("level")->load(), c.level);
    }
}

TEST_F(JuceEngineAutomationTest, AWrapsWriteAnEffectDidNotTakeEndsWithItsPass)
{
    // A pass across a loop wrap hands the effect the loop start's value from
    // the wrap's sample on. An effect the graph did not process in that pass
    // (one just taken out of it) must not play that write inside a later block.
    auto effect = std::make_unique<FrameTestEffect>();
    auto* frame = effect.get();
    JuceEngineTestAccess::addRowChainNode(*engine, 1, std::move(effect));
    engine->automation().setTrackEffectAutomationPoints(1, 0, "level", -24.0f, 24.0f,
                                                        { { 0.0, 0.25f }, { 1000.0, 0.75f } });
    RenderClock clock;
    clock.spans[0] = { 0, 0.9 };
    clock.spans[1] = { 32, 0.0 };
    clock.spanCount = 2;
    const auto* level = frame->getParameterTree().getRawParameterValue("level");
    const float passStart = -24.0f + 48.0f * 0.7f;
    engine->automation().applyAutomationForPass(clock, 64, 48000.0);
    EXPECT_NEAR(level->load(), passStart, 1e-4f);
    engine->automation().finishPass();
    juce::AudioBuffer<float> block(2, 64);
    block.clear();
    juce::MidiBuffer midi;
    frame->processBlock(block, midi);
    EXPECT_NEAR(level->load(), passStart, 1e-4f) << "the wrap's write went with its pass";
}

TEST_F(JuceEngineAutomationTest, AProjectClipLoadHoldsTheRebuildUntilItsEnd)
{
    const auto before = snapshot();
    engine->graphBatches().beginProjectClipLoad();
    engine->automation().setRowGainAutomationPoints(0, { { 0.0, 0.5f } });
    engine->automation().setMasterGainAutomationPoints({ { 0.0, 0.5f } });
    EXPECT_EQ(snapshot(), before);
    engine->graphBatches().endProjectClipLoadDetailed();
    ASSERT_NE(snapshot(), before);
    EXPECT_EQ(snapshot()->rows[0].gainPoints.size(), 1u);
    EXPECT_EQ(snapshot()->masterGainPoints.size(), 1u);
}

TEST_F(JuceEngineAutomationTest, ALeadingRowsLanesDriveItsGroupsChain)
{
    engine->configureTrackGroups({ groupVar("A", { rows()[0].rowId }) });
    const auto id = JuceEngineTestAccess::addGroupChainNode(*engine, "A", std::make_unique<FrameTestEffect>());
    engine->automation().setTrackEffectAutomationPoints(0, 0, "level", 0.0f, 1.0f, { { 0.0, 0.5f } });
    const auto& bound = snapshot()->rows[0].effectLanes.at(0).target;
    ASSERT_TRUE(bound.isBound());
    EXPECT_EQ(bound.node->nodeID, id);

    // Out of the group, the row's own chain is empty: the lane drives nothing.
    engine->assignRowToGroup(0, "");
    EXPECT_FALSE(snapshot()->rows[0].effectLanes.at(0).target.isBound());
}

TEST_F(JuceEngineAutomationTest, AReplacedSnapshotWaitsSixteenRenders)
{
    std::weak_ptr<const AutomationSnapshot> replaced = snapshot();
    engine->automation().setMasterGainAutomationPoints({ { 0.0, 0.5f } });
    ASSERT_NE(snapshot(), replaced.lock());
    EXPECT_TRUE(engine->isTimerRunning());
    device()->renderBlocks(15);
    engine->timerCallback();
    EXPECT_FALSE(replaced.expired()) << "a segment may still read it";
    device()->renderBlocks(1);
    engine->timerCallback();
    EXPECT_TRUE(replaced.expired());
}

// ---- rendered on the virtual device ----

class JuceEngineAutomationRenderTest : public JuceEngineAutomationTest
{
protected:
    void SetUp() override
    {
        JuceEngineAutomationTest::SetUp();
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(rowSourceLevel));
        drainMessages();
        blockSize = device()->getCurrentBufferSizeSamples();
        sampleRate = device()->getCurrentSampleRate();
    }

    double blockMs(double blocks) const { return blocks * blockSize * 1000.0 / sampleRate; }

    // Each block's first sample, per channel: the lanes' values at the block's start.
    std::vector<std::pair<float, float>> blockLevels(int blocks)
    {
        const auto out = render(blocks);
        std::vector<std::pair<float, float>> levels;
        for (int b = 0; b < blocks; ++b)
            levels.emplace_back(out.getSample(0, b * blockSize), out.getSample(1, b * blockSize));
        return levels;
    }

    int blockSize = 0;
    double sampleRate = 0.0;
};

TEST_F(JuceEngineAutomationRenderTest, RowGainRampAndMasterPanStepShapeTheirBlocks)
{
    // Gain from -30 dB (1/3) at 0 to +6 dB (1.0) at block 6; master pan hard
    // right from block 3 on. Each block starts on the lanes' values at its
    // start and ramps towards their values at its end.
    const Points ramp { { 0.0, 1.0f / 3.0f }, { blockMs(6), 1.0f } };
    engine->automation().setRowGainAutomationPoints(0, ramp);
    engine->automation().setMasterPanAutomationPoints({ { 0.0, 0.5f }, { blockMs(3), 0.5f }, { blockMs(3), 1.0f } });
    ASSERT_TRUE(engine->play());
    const auto out = render(8);
    const auto level = [&](int b) {
        const float v = static_cast<float>(evaluateAutomationCurve(ramp, blockMs(b), 0.0));
        return rowSourceLevel * tramelo::gainUiToLinear(3.0f * v);
    };
    for (int b = 0; b < 8; ++b)
    {
        SCOPED_TRACE(b);
        const int first = b * blockSize;
        EXPECT_NEAR(out.getSample(1, first), level(b), 1e-5f);
        EXPECT_NEAR(out.getSample(0, first), b < 3 ? level(b) : 0.0f, 1e-5f);
        const float towardsEnd = static_cast<float>(blockSize - 1) / static_cast<float>(blockSize);
        EXPECT_NEAR(out.getSample(1, first + blockSize - 1), level(b) + (level(b + 1) - level(b)) * towardsEnd, 1e-5f)
            << "the block ends one sample short of the next block's start value";
    }
    const int last = 3 * blockSize - 1;
    EXPECT_NEAR(out.getSample(0, last), out.getSample(1, last) / static_cast<float>(blockSize), 1e-6f)
        << "the pan step ramps in over block 2";
}

// Dragging a lane's point while the row plays publishes a new snapshot at
// every move. Each one glides from the level in force over its first block,
// as a fader move does; stepping to the edited lane's value on the block's
// first sample clicks at every move.
TEST_F(JuceEngineAutomationRenderTest, AnEditedGainOrPanLaneGlidesFromTheLevelInForce)
{
    using SetLane = void (EngineAutomation::*)(std::vector<AutomationPoint>);
    struct Case
    {
        const char* name;
        std::function<void(EngineAutomation&, Points)> setLane;
        float before;
        float after;
        int channel; // the one the edit moves
        float levelBefore;
        float levelAfter;
    };
    const float minus30 = std::pow(10.0f, -30.0f / 20.0f);
    const auto rowLane = [](void (EngineAutomation::*set)(int, std::vector<AutomationPoint>)) {
        return [set](EngineAutomation& lanes, Points points) { (lanes.*set)(0, std::move(points)); };
    };
    const auto masterLane = [](SetLane set) {
        return [set](EngineAutomation& lanes, Points points) { (lanes.*set)(std::move(points)); };
    };
    const Case cases[] = {
        { "row gain", rowLane(&EngineAutomation::setRowGainAutomationPoints), 2.0f / 3.0f, 1.0f / 3.0f, 0,
          rowSourceLevel, rowSourceLevel * minus30 },
        { "row pan", rowLane(&EngineAutomation::setRowPanAutomationPoints), 0.5f, 1.0f, 0, rowSourceLevel, 0.0f },
        { "master gain", masterLane(&EngineAutomation::setMasterGainAutomationPoints), 1.0f / 3.0f, 2.0f / 3.0f, 1,
          rowSourceLevel * minus30, rowSourceLevel },
        { "master pan", masterLane(&EngineAutomation::setMasterPanAutomationPoints), 0.5f, 0.0f, 1, rowSourceLevel,
          0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.setLane(engine->automation(), { { 0.0, c.before } });
        ASSERT_TRUE(engine->play());
        auto out = render(2);
        ASSERT_NEAR(out.getSample(c.channel, 2 * blockSize - 1), c.levelBefore, 1e-5f) << "the lane plays";

        c.setLane(engine->automation(), { { 0.0, c.after } });
        out = render(2);
        EXPECT_NEAR(out.getSample(c.channel, 0), c.levelBefore, 1e-5f) << "the edit starts from the level in force";
        const float step = std::abs(c.levelAfter - c.levelBefore) / static_cast<float>(blockSize);
        EXPECT_NEAR(out.getSample(c.channel, blockSize / 2), (c.levelBefore + c.levelAfter) / 2.0f, step + 1e-5f)
            << "a linear glide across the block";
        EXPECT_NEAR(out.getSample(c.channel, blockSize), c.levelAfter, 1e-5f) << "the edited lane from the next block on";
        EXPECT_NEAR(out.getSample(c.channel, 2 * blockSize - 1), c.levelAfter, 1e-5f);

        c.setLane(engine->automation(), {});
        engine->pause();
        render(2);
    }
}

// A mix change anywhere (here another row's fader) publishes a new snapshot.
// Landing on the block where the audio jumps (a seek, a loop wrapping on the
// block's edge), it must not glide row 0's untouched lane from the level it
// had where the audio left: that is a burst the lane never asked for.
TEST_F(JuceEngineAutomationRenderTest, AnUnrelatedRebuildAtAJumpStartsOnTheLanesValue)
{
    const Points ramp { { 0.0, 1.0f / 3.0f }, { blockMs(2), 1.0f } };
    const float atStart = rowSourceLevel * tramelo::gainUiToLinear(1.0f);
    for (const bool rebuild : { false, true })
        for (const bool seek : { false, true })
        {
            SCOPED_TRACE(std::string(rebuild ? "rebuild, " : "no rebuild, ") + (seek ? "seek" : "loop wrap"));
            engine->pause();
            engine->setTransportSeconds(0.0);
            engine->automation().setRowGainAutomationPoints(0, ramp);
            engine->setLoopRegion(! seek, 0.0, blockMs(2) / 1000.0);
            render(1);
            ASSERT_TRUE(engine->play());
            render(2);
            if (seek)
                engine->setTransportSeconds(0.0);
            if (rebuild)
                engine->setRowGain(1, 1.0f);
            const auto out = render(1);
            EXPECT_NEAR(out.getSample(0, 0), atStart, 1e-5f) << "the lane's own value where the audio now is";
        }
}

TEST_F(JuceEngineAutomationRenderTest, AtALoopWrapTheLoopStartValuesApplyFromTheWrapsSample)
{
    // The graph renders each device block in one pass; the loop wraps in
    // block 2's middle. The part before the wrap ramps towards the lanes'
    // values at the loop's end, the part after it starts on their values at
    // the loop's start, as the audio itself does: no burst at the loop end's
    // level, no jump at the next block.
    struct Case
    {
        const char* name;
        Points gain;
        Points pan;
    };
    const Case cases[] = {
        { "a gain step", { { 0.0, 2.0f / 3.0f }, { blockMs(1), 2.0f / 3.0f }, { blockMs(1), 1.0f / 3.0f } }, {} },
        { "a gain ramp", { { 0.0, 1.0f / 3.0f }, { blockMs(3), 1.0f } }, {} },
        { "a pan ramp", {}, { { 0.0, 0.0f }, { blockMs(2.5), 1.0f } } },
    };
    const double loopBlocks = 2.5;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->pause();
        engine->setTransportSeconds(0.0);
        engine->automation().setRowGainAutomationPoints(0, c.gain);
        engine->automation().setRowPanAutomationPoints(0, c.pan);
        engine->setLoopRegion(true, 0.0, blockMs(loopBlocks) / 1000.0);
        ASSERT_TRUE(engine->play());
        const auto out = render(4);
        // The level each channel has at a timeline position in blocks.
        const auto expected = [&](int channel, double blocks) {
            const double ms = blockMs(blocks);
            const float gain = c.gain.empty() ? 1.0f
                                              : tramelo::gainUiToLinear(3.0f * static_cast<float>(evaluateAutomationCurve(c.gain, ms, 0.0)));
            const float pan = c.pan.empty() ? 0.0f : 2.0f * static_cast<float>(evaluateAutomationCurve(c.pan, ms, 0.5)) - 1.0f;
            const float balance = channel == 0 ? 1.0f - std::max(pan, 0.0f) : 1.0f + std::min(pan, 0.0f);
            return rowSourceLevel * gain * balance;
        };
        const int wrap = static_cast<int>(loopBlocks * blockSize);
        for (const int channel : { 0, 1 })
        {
            SCOPED_TRACE(channel);
            const float step = std::abs(expected(channel, loopBlocks) - expected(channel, 2.0)) * 2.0f / blockSize;
            EXPECT_NEAR(out.getSample(channel, 2 * blockSize), expected(channel, 2.0), 1e-5f);
            EXPECT_NEAR(out.getSample(channel, wrap - 1), expected(channel, loopBlocks), step + 1e-5f)
                << "the part before the wrap reaches the loop end's values";
            EXPECT_NEAR(out.getSample(channel, wrap), expected(channel, 0.0), 1e-5f)
                << "the wrap's sample takes the loop start's values";
            EXPECT_NEAR(out.getSample(channel, 3 * blockSize - 1), expected(channel, 3.0 - loopBlocks), 1e-3f)
                << "the rest of the wrap's block follows the lanes inside the loop";
            EXPECT_NEAR(out.getSample(channel, 3 * blockSize), expected(channel, 3.0 - loopBlocks), 1e-5f)
                << "the next block starts where the wrap's block ended";
        }
    }
}

TEST_F(JuceEngineAutomationRenderTest, AStandingTransportHoldsTheVolumeLaneAtItsPosition)
{
    // A fade-in over one block; the transport stands half way into it. The
    // graph still renders (a tail, monitoring, a live note): every sample
    // of every block plays the lane's value at the position, never a fade
    // run again from the same place each block.
    engine->setTrackAutomationPoints(0, { { 0.0, 0.0f }, { blockMs(1), 1.0f } });
    engine->setTransportSeconds(blockMs(0.5) / 1000.0);
    const float held = rowSourceLevel * VolumeAutomationProcessor::gainForValue(0.5f);
    const auto out = render(3);
    for (int b = 0; b < 3; ++b)
        for (const int i : { b * blockSize, b * blockSize + blockSize / 2, (b + 1) * blockSize - 1 })
            EXPECT_NEAR(out.getSample(0, i), held, 1e-5f) << "sample " << i;

    // Playing, the lane moves with each sample again.
    ASSERT_TRUE(engine->play());
    const auto played = render(1);
    EXPECT_NEAR(played.getSample(0, 0), held, 1e-5f);
    EXPECT_GT(played.getSample(0, blockSize / 4), held + 1e-3f);
}

TEST_F(JuceEngineAutomationRenderTest, AShaperOnARowRestartsItsCycleOnTheLoopWrapsSample)
{
    // A gate over "2 Bars" (4 s at 120 BPM) shifted by 179 degrees: open at
    // the loop's start, shut from about 11 ms on, so shut at the loop's end.
    const double loopBlocks = 2.5;
    ASSERT_GT(blockMs(loopBlocks), 15.0) << "the gate shuts before the loop ends";
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Volume Shaper", true));
    for (const auto& [id, value] : { std::pair<const char*, juce::var> { "shape", "Gate" }, { "depth", 100 },
                                     { "smooth", 0 }, { "rate", "2 Bars" }, { "phase", 179 } })
        engine->effectChains().setTrackEffect(0, 1, id, value, true);
    engine->setMetronomeBpm(120.0);
    engine->setLoopRegion(true, 0.0, blockMs(loopBlocks) / 1000.0);
    ASSERT_TRUE(engine->play());
    const auto out = render(4);
    const int wrap = static_cast<int>(loopBlocks * blockSize);
    EXPECT_NEAR(out.getSample(0, 0), rowSourceLevel, 1e-6f) << "open at the loop's start";
    EXPECT_EQ(out.getSample(0, wrap - 1), 0.0f) << "shut at the loop's end";
    for (const int i : { wrap, 3 * blockSize - 1 })
        EXPECT_NEAR(out.getSample(0, i), rowSourceLevel, 1e-6f) << "open again from the wrap's sample; sample " << i;
}

TEST_F(JuceEngineAutomationRenderTest, AnEffectLaneTakesTheLoopStartsValueOnTheWrapsSample)
{
    // A level lane on a built-in effect of the row's chain or the master's;
    // the loop wraps in block 2's middle. Up to the wrap the effect plays the
    // lane's value at the block's start, from the wrap's sample on its value
    // at the loop's start: the part after the wrap is a block of its own, not
    // one more half block at the loop end's level.
    // The effect's low-pass would smooth a step that reaches it: the master
    // effect joins the chain only for the master case, after the row cases.
    auto rowEffect = std::make_unique<FrameTestEffect>();
    auto* const rowLevel = rowEffect->level;
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(rowEffect));
    struct Case
    {
        const char* name;
        bool onMaster;
        Points level;
    };
    const Case cases[] = {
        { "a step on a row effect", false, { { 0.0, 0.5f }, { blockMs(1), 0.5f }, { blockMs(1), 0.25f } } },
        { "a ramp on a row effect", false, { { 0.0, 0.25f }, { blockMs(2.5), 0.75f } } },
        { "a step on a master effect", true, { { 0.0, 0.5f }, { blockMs(1), 0.5f }, { blockMs(1), 0.25f } } },
    };
    const double loopBlocks = 2.5;
    const int wrap = static_cast<int>(loopBlocks * blockSize);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->pause();
        engine->setTransportSeconds(0.0);
        if (c.onMaster)
        {
            JuceEngineTestAccess::addMasterChainNode(*engine, std::make_unique<FrameTestEffect>());
            engine->automation().setMasterEffectAutomationPoints(0, "level", -24.0f, 24.0f, c.level);
        }
        else
        {
            engine->automation().setTrackEffectAutomationPoints(0, 1, "level", -24.0f, 24.0f, c.level);
        }
        engine->setLoopRegion(true, 0.0, blockMs(loopBlocks) / 1000.0);
        ASSERT_TRUE(engine->play());
        const auto out = render(4);
        const auto expected = [&](double blocks) {
            const auto v = static_cast<float>(evaluateAutomationCurve(c.level, blockMs(blocks), 0.0));
            return rowSourceLevel * effectDecibelsToGain(-24.0f + 48.0f * v);
        };
        for (const int channel : { 0, 1 })
        {
            SCOPED_TRACE(channel);
            EXPECT_NEAR(out.getSample(channel, 2 * blockSize), expected(2.0), 1e-5f);
            EXPECT_NEAR(out.getSample(channel, wrap - 1), expected(2.0), 1e-5f)
                << "the part before the wrap holds the block start's value";
            EXPECT_NEAR(out.getSample(channel, wrap), expected(0.0), 1e-5f)
                << "the wrap's sample takes the loop start's value";
            EXPECT_NEAR(out.getSample(channel, 3 * blockSize - 1), expected(0.0), 1e-5f);
            EXPECT_NEAR(out.getSample(channel, 3 * blockSize), expected(3.0 - loopBlocks), 1e-5f)
                << "the next block starts on the value where it starts inside the loop";
        }
        engine->automation().clearTrackEffectAutomationForRow(0);
        rowLevel->setValueNotifyingHost(0.5f); // back to 0 dB
    }
}

TEST_F(JuceEngineAutomationRenderTest, AShaperSplitByALaneKeepsItsCycleOnTheWrapsSample)
{
    // The gate of the shaper test below, with a lane on its depth that
    // differs either side of the wrap, so that the shaper's block splits
    // there: the part after the wrap still reads each sample's song time from
    // the wrap's span.
    const double loopBlocks = 2.5;
    ASSERT_GT(blockMs(loopBlocks), 15.0) << "the gate shuts before the loop ends";
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Volume Shaper", true));
    for (const auto& [id, value] : { std::pair<const char*, juce::var> { "shape", "Gate" }, { "smooth", 0 },
                                     { "rate", "2 Bars" }, { "phase", 179 } })
        engine->effectChains().setTrackEffect(0, 1, id, value, true);
    // Depth 100 % inside the loop's first two blocks, 50 % after.
    engine->automation().setTrackEffectAutomationPoints(0, 1, "depth", 0.0f, 100.0f,
                                                        { { 0.0, 1.0f }, { blockMs(2), 1.0f }, { blockMs(2), 0.5f } });
    engine->setMetronomeBpm(120.0);
    engine->setLoopRegion(true, 0.0, blockMs(loopBlocks) / 1000.0);
    ASSERT_TRUE(engine->play());
    const auto out = render(4);
    const int wrap = static_cast<int>(loopBlocks * blockSize);
    EXPECT_NEAR(out.getSample(0, wrap - 1), rowSourceLevel * 0.5f, 1e-6f) << "half shut at the loop's end";
    for (const int i : { wrap, 3 * blockSize - 1 })
        EXPECT_NEAR(out.getSample(0, i), rowSourceLevel, 1e-6f) << "open again from the wrap's sample; sample " << i;
}

TEST_F(JuceEngineAutomationRenderTest, AnEffectLaneDrivesGainAndFollowsAReorder)
{
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Gain", true));
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.0f));
    // Gain is effect 1: UI 1.0 (-30 dB) as a third of its 0..3 range.
    engine->automation().setTrackEffectAutomationPoints(0, 1, "Volume", 0.0f, 3.0f, { { 0.0, 1.0f / 3.0f } });
    const float attenuated = rowSourceLevel * tramelo::gainUiToLinear(1.0f);
    EXPECT_NEAR(blockLevels(2).back().first, attenuated, 1e-5f);

    // Someone turns the gain up, then the chain moves the Gain to the end.
    engine->effectChains().setTrackEffect(0, 1, "Volume", 3.0, true);
    engine->effectChains().reorderTrackEffects(0, 1, 2, true);
    EXPECT_EQ(rows()[0].effectLanes[0].effectIndex, 2);
    EXPECT_NEAR(blockLevels(2).back().first, attenuated, 1e-5f) << "the lane drives the Gain at its new place";
}

TEST_F(JuceEngineAutomationRenderTest, ALaneOnTheGainEffectTakesTheLoopStartsValueOnTheWrapsSample)
{
    // The Gain effect at -30 dB from block 1 on, 0 dB at the loop's start;
    // the loop wraps in block 2's middle. From the wrap's sample on the Gain
    // plays the loop start's level, not the level from before the wrap
    // until a ramp towards it across the next block.
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Gain", true));
    const float unity = 2.0f / 3.0f;
    const float quiet = 1.0f / 3.0f;
    engine->automation().setTrackEffectAutomationPoints(0, 1, "Volume", 0.0f, 3.0f,
                                                        { { 0.0, unity }, { blockMs(1), unity }, { blockMs(1), quiet } });
    const double loopBlocks = 2.5;
    engine->setLoopRegion(true, 0.0, blockMs(loopBlocks) / 1000.0);
    ASSERT_TRUE(engine->play());
    const auto out = render(4);
    const int wrap = static_cast<int>(loopBlocks * blockSize);
    const float attenuated = rowSourceLevel * tramelo::gainUiToLinear(1.0f);
    for (const int channel : { 0, 1 })
    {
        SCOPED_TRACE(channel);
        EXPECT_NEAR(out.getSample(channel, 2 * blockSize), attenuated, 1e-5f);
        EXPECT_NEAR(out.getSample(channel, wrap - 1), attenuated, 1e-5f)
            << "the part before the wrap holds the block start's level";
        for (const int i : { wrap, 3 * blockSize - 1, 3 * blockSize, 4 * blockSize - 1 })
            EXPECT_NEAR(out.getSample(channel, i), rowSourceLevel, 1e-5f) << "the loop start's level; sample " << i;
    }
}

// Overwrites its block with a sawtooth that runs on whatever the transport
// does: a Delay's repeats of it differ with every delay time.
class SawtoothSourceProcessor : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "SawtoothSource"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++sample)
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample(channel, i, static_cast<float>(sample % period) / static_cast<float>(period) - 0.5f);
    }

    // 457 Hz at 48 kHz: a third of a semitone below the nearest note.
    static constexpr int period = 105;

private:
    std::int64_t sample = 0;
};

// Both channels become their mean: what a row gives is then the same on
// either side it is panned to.
class MonoSumProcessor : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "MonoSum"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (buffer.getNumChannels() < 2)
            return;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float mean = 0.5f * (buffer.getSample(0, i) + buffer.getSample(1, i));
            buffer.setSample(0, i, mean);
            buffer.setSample(1, i, mean);
        }
    }
};

TEST_F(JuceEngineAutomationRenderTest, AnEffectSplitAtAWrapGlidesAndCrossFadesAsItsWholeBlockWould)
{
    // Two new rows with the same sawtooth into the same effect, summed to
    // mono, one heard on the left and one on the right. A lane moves a setting of both at block
    // 2's start, and back at block 1's: its value at the loop's start is
    // block 2's, so it splits no block. Only the left row's effect has a lane
    // on its modulation rate (inaudible at depth 0) that differs across the
    // wrap in block 2's middle, so that its block 2 is split there. The
    // move's glide or cross-fade still runs across the whole block: both
    // sides stay equal.
    const double loopBlocks = 2.5;
    const auto stepAtBlockTwo = [&](float before, float moved) {
        return Points { { 0.0, moved }, { blockMs(1), moved }, { blockMs(1), before },
                        { blockMs(2), before }, { blockMs(2), moved } };
    };
    using Settings = std::vector<std::pair<const char*, double>>;
    struct Case
    {
        const char* name;
        const char* effect;
        Settings settings;
        const char* parameterId;
        float min;
        float max;
        Points lane;
    };
    const Settings delay { { "feedback", 40.0 }, { "mix", 50.0 }, { "modDepth", 0.0 }, { "delayTime", 3.0 } };
    const Case cases[] = {
        { "a Delay's moved time cross-fades", "Delay", delay, "delayTime", 1.0f, 2000.0f, stepAtBlockTwo(0.001f, 0.004f) },
        { "a Delay's moved mix glides", "Delay", delay, "mix", 0.0f, 100.0f, stepAtBlockTwo(0.2f, 0.8f) },
        { "a Reverb's moved pre-delay cross-fades", "Reverb", { { "mix", 50.0 }, { "modDepth", 0.0 } }, "predelay", 0.0f,
          200.0f, stepAtBlockTwo(0.01f, 0.03f) },
    };
    engine->setLoopRegion(true, 0.0, blockMs(loopBlocks) / 1000.0);
    for (int row = 0; row < 2; ++row)
        engine->muteRow(row, true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->pause();
        const int left = engine->addRow("Split", 0);
        const int right = engine->addRow("Whole", 0);
        for (const int row : { left, right })
        {
            const int index = engine->rowIndexForId(row);
            JuceEngineTestAccess::addRowChainNode(*engine, index, std::make_unique<SawtoothSourceProcessor>());
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(index, c.effect, true));
            for (const auto& [id, value] : c.settings)
                engine->effectChains().setTrackEffect(index, 1, id, value, true);
            JuceEngineTestAccess::addRowChainNode(*engine, index, std::make_unique<MonoSumProcessor>());
            engine->setRowPan(index, row == left ? 0.0f : 1.0f);
            engine->automation().setTrackEffectAutomationPoints(index, 1, c.parameterId, c.min, c.max, c.lane);
        }
        engine->automation().setTrackEffectAutomationPoints(
            engine->rowIndexForId(left), 1, "modRate", 0.0f, 10.0f,
            { { 0.0, 0.2f }, { blockMs(2), 0.2f }, { blockMs(2), 0.6f } });
        render(8); // stopped: a modulation depth set to 0 glides there first
        engine->setTransportSeconds(0.0);
        ASSERT_TRUE(engine->play());
        const auto out = render(4);
        float largest = 0.0f;
        int firstDifference = -1;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            if (firstDifference < 0 && std::abs(out.getSample(0, i) - out.getSample(1, i)) > 1e-6f)
                firstDifference = i;
            largest = std::max(largest, std::abs(out.getSample(0, i)));
        }
        EXPECT_EQ(firstDifference, -1) << "the split side differs from there on";
        EXPECT_GT(largest, 0.05f) << "the rows really played";
        for (const int row : { left, right })
            engine->muteRow(engine->rowIndexForId(row), true);
    }
}

TEST_F(JuceEngineAutomationRenderTest, APitchCorrectorSplitAtAWrapGlidesOnceForItsWholeBlock)
{
    // Two rows with the same sawtooth into a Pitch Corrector on the chromatic
    // scale, which its key does not change. Only the first row's has a lane
    // on its key that differs across each wrap, so that its blocks split
    // there. Its correction glides towards the detected note as the other's
    // does, not one glide step more for every split block.
    for (int row = 0; row < 2; ++row)
    {
        JuceEngineTestAccess::addRowChainNode(*engine, row, std::make_unique<SawtoothSourceProcessor>());
        ASSERT_TRUE(engine->effectChains().insertTrackEffect(row, "Pitch Corrector", true));
        const int corrector = row == 0 ? 2 : 1;
        for (const auto& [id, value] : { std::pair<const char*, juce::var> { "scale", "Chromatic" }, { "amount", 100 },
                                         { "speed", 0 } })
            engine->effectChains().setTrackEffect(row, corrector, id, value, true);
    }
    const double loopBlocks = 2.5;
    engine->automation().setTrackEffectAutomationPoints(
        0, 2, "key", 0.0f, 1.0f, { { 0.0, 0.0f }, { blockMs(2), 0.0f }, { blockMs(2), 1.0f } });
    engine->setLoopRegion(true, 0.0, blockMs(loopBlocks) / 1000.0);
    ASSERT_TRUE(engine->play());
    // Ten blocks: the loop splits blocks 2 and 7, and the corrector detects
    // at whole blocks only (0, 4 and 8), so each block glides towards one target.
    render(10);
    const auto correctionOf = [&](int row, int index) {
        auto* node = JuceEngineTestAccess::graph(*engine).getNodeForId(rows()[static_cast<size_t>(row)].chainNodeIds[index]);
        auto* corrector = node != nullptr ? dynamic_cast<PitchCorrectorAudioProcessor*>(node->getProcessor()) : nullptr;
        return corrector != nullptr ? corrector->getCorrection() : std::numeric_limits<float>::quiet_NaN();
    };
    const float unsplit = correctionOf(1, 1);
    ASSERT_GT(std::abs(unsplit), 0.01f) << "the corrector found the note and glides towards it";
    EXPECT_NEAR(correctionOf(0, 2), unsplit, std::abs(unsplit) * 1e-4f);
}

TEST_F(JuceEngineAutomationRenderTest, AMeterOfAnEffectSplitAtAWrapMovesOnceForItsWholeBlock)
{
    // Both rows play the same constant into the same effect; only the first
    // row's has a lane that differs across each wrap (on a setting the meter
    // does not measure), so that its blocks split there. Its meter moves
    // towards the level as the other's does, not one step more for every
    // split block.
    struct Case
    {
        const char* effect;
        std::vector<std::pair<const char*, double>> settings;
        const char* splitParameterId;
        float min;
        float max;
        std::size_t reading;
    };
    const Case cases[] = {
        { "Compressor", {}, "threshold", -50.0f, 0.0f, 0 }, // the input level
        { "Limiter", { { "threshold", -20.0 } }, "release", 0.1f, 200.0f, 2 },
        { "Clipper", { { "threshold", -20.0 } }, "ceiling", -40.0f, 0.0f, 2 },
    };
    JuceEngineTestAccess::addRowChainNode(*engine, 1, std::make_unique<ConstantSourceProcessor>(rowSourceLevel));
    engine->setLoopRegion(true, 0.0, blockMs(2.5) / 1000.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.effect);
        engine->pause();
        engine->setTransportSeconds(0.0);
        for (const int row : { 0, 1 })
        {
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(row, c.effect, true));
            for (const auto& [id, value] : c.settings)
                engine->effectChains().setTrackEffect(row, 1, id, value, true);
        }
        engine->automation().setTrackEffectAutomationPoints(
            0, 1, c.splitParameterId, c.min, c.max, { { 0.0, 0.0f }, { blockMs(2), 0.0f }, { blockMs(2), 1.0f } });
        ASSERT_TRUE(engine->play());
        render(8); // the loop splits blocks 2 and 7
        const float whole = engine->effectChains().getRowCompressorMeter(1, 1)[c.reading];
        ASSERT_GT(whole, 0.01f) << "the meter moved";
        EXPECT_NEAR(engine->effectChains().getRowCompressorMeter(0, 1)[c.reading], whole, whole * 1e-4f);
        engine->automation().clearTrackEffectAutomationForRow(0);
        for (const int row : { 0, 1 })
            engine->effectChains().removeTrackEffect(row, 1, true);
    }
}

TEST_F(JuceEngineAutomationRenderTest, AGroupBusFollowsItsMuteWhateverIsSoloed)
{
    // The editor turns solo into row mutes; a group's solo flag only comes
    // along. Were it to silence the other group buses, a soloed row of
    // another group (one that does not lead it) would go unheard.
    JuceEngineTestAccess::addRowChainNode(*engine, 1, std::make_unique<ConstantSourceProcessor>(0.125f));
    engine->configureTrackGroups({ groupVar("A", { 1 }), groupVar("B", { 2 }) });
    struct Case
    {
        const char* name;
        bool aMuted, aSoloed, bMuted, bSoloed;
        float level;
    };
    const Case cases[] = {
        { "nothing soloed", false, false, false, false, 0.375f },
        { "A soloed: B plays on", false, true, false, false, 0.375f },
        { "both soloed", false, true, false, true, 0.375f },
        { "A muted and soloed is silent", true, true, false, false, 0.125f },
        { "A muted, nothing soloed", true, false, false, false, 0.125f },
        { "both muted, B soloed", true, false, true, true, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->setTrackGroupMixState("A", 2.0f, 0.5f, c.aMuted, c.aSoloed);
        engine->setTrackGroupMixState("B", 2.0f, 0.5f, c.bMuted, c.bSoloed);
        EXPECT_NEAR(blockLevels(2).back().first, c.level, 1e-5f);
    }

    // Configuring with a solo the same, and row mutes stay the rows' own.
    auto soloA = groupVar("A", { 1 });
    soloA.getDynamicObject()->setProperty("soloed", true);
    engine->configureTrackGroups({ soloA, groupVar("B", { 2 }) });
    EXPECT_NEAR(blockLevels(2).back().first, 0.375f, 1e-5f);
    engine->muteRow(0, true);
    EXPECT_NEAR(blockLevels(2).back().first, 0.125f, 1e-6f);
    EXPECT_FALSE(engine->isRowMuted(1));
}

} // namespace
} // namespace tramelo_engine::testing
