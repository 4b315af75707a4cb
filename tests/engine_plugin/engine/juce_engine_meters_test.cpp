/*
 * Feeds known signals to the row and master meters and checks the levels, the clip latch and the
 * sample history they report. Most tests add a source to row 0 and call render, so the signal
 * passes through the engine; the others hand buffers straight to tapMasterOutput to control each
 * sample. A meter readout is four values, left and right peak and then left and right RMS. Levels
 * move a fixed fraction towards the signal on each block, so the expected numbers depend on how
 * many blocks have been rendered since the meter was at zero.
 */
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo_engine::testing
{
namespace
{
// A full-scale square wave, eight samples up, eight down, on both channels;
// silence while `sounding` is cleared.
class SquareSourceProcessor : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "SquareSource"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Read once per block, so a change of the flag never splits a block; the phase runs on
        // through silence.
        const float level = sounding.load() ? 1.0f : 0.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Phases 0 to 7 give +level, 8 to 15 give -level, and 16 starts again. The phase
            // advances per sample, outside the channel loop, which keeps the channels identical.
            const float value = ((phase++ / 8) % 2) == 0 ? level : -level;
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample(channel, i, value);
        }
    }

    std::atomic<bool> sounding { true };

private:
    int phase = 0;
};

class JuceEngineMetersTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
    }

    SquareSourceProcessor& addSquareSource()
    {
        auto source = std::make_unique<SquareSourceProcessor>();
        // Taken before the move empties the pointer. The caller gets a reference without
        // ownership, valid only as long as the processor given to the engine lives.
        auto& added = *source;
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(source));
        drainMessages();
        return added;
    }

    static void expectAll(const std::vector<float>& values, size_t from, size_t count, float expected)
    {
        // Stops reads past the end. A fatal assertion returns from this helper only, so the
        // calling test carries on.
        ASSERT_GE(values.size(), from + count);
        for (size_t i = from; i < from + count; ++i)
            EXPECT_NEAR(values[i], expected, 1e-5f) << "value " << i;
    }
};

TEST_F(JuceEngineMetersTest, AFullScaleSquareWaveMovesRowAndMasterMetersByTheirSteps)
{
    addSquareSource();
    // Rows step by 0.18 of the difference per block, the master by 0.25.
    const float rowLevels[] = { 0.18f, 0.3276f, 0.448632f };
    // Against a level of 1, the row goes 0.18, then 0.18 + 0.18 * 0.82 = 0.3276; after n blocks it
    // is 1 - 0.82^n, and the master is 1 - 0.75^n.
    const float masterLevels[] = { 0.25f, 0.4375f, 0.578125f };
    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE(block);
        render(1);
        // One expected number serves all four values because a square wave's RMS equals its peak.
        expectAll(engine->getRowMeterValues(0), 0, 4, rowLevels[block]);
        expectAll(engine->masterMeter().getMasterMeterValues(), 0, 4, masterLevels[block]);
    }
    EXPECT_TRUE(engine->masterMeter().getMasterClipLatched());

    const auto all = engine->getAllMeterValues();
    // Five values for the master, its four levels and the clip flag, are followed by five for the
    // single row.
    ASSERT_EQ(all.size(), 10u);
    expectAll(all, 0, 4, masterLevels[2]);
    EXPECT_EQ(all[4], 1.0f);
    expectAll(all, 5, 4, rowLevels[2]);
    EXPECT_EQ(all[9], 0.0f);

    engine->masterMeter().clearMasterClipLatched();
    EXPECT_FALSE(engine->masterMeter().getMasterClipLatched());
    EXPECT_EQ(engine->getAllMeterValues()[4], 0.0f);
}

TEST_F(JuceEngineMetersTest, DisabledRowMetersFreezeAtTheirLastValues)
{
    addSquareSource();
    render(1);
    engine->setRowMetersEnabled(false);
    render(3);
    // Still the first step: a row metering through all four blocks would stand near 0.548.
    expectAll(engine->getRowMeterValues(0), 0, 4, 0.18f);
    engine->masterMeter().setMasterMeterEnabled(false);
    // A copy, compared exactly below; the master kept metering while only the rows were off.
    const auto master = engine->masterMeter().getMasterMeterValues();
    render(2);
    EXPECT_EQ(engine->masterMeter().getMasterMeterValues(), master);
}

// The editor switches metering off when the transport stops and lets its
// meters fall to zero; switched on again, a meter must rise from silence,
// not hand back the level it froze at, which a silent row would then show
// (and hold as its peak) for the first reads of the next play.
TEST_F(JuceEngineMetersTest, MetersSwitchedOnAgainStartFromSilenceNotFromTheirFrozenLevels)
{
    auto& source = addSquareSource();
    // The row leads a group: its readout is the group bus, and its own bus
    // is metered as well.
    engine->configureTrackGroups({ groupVar("A", { JuceEngineTestAccess::rows(*engine)[0].rowId }) });
    const auto ownState = JuceEngineTestAccess::rows(*engine)[0].meterState;
    // Loads the row's own meter afresh on each call, in the same order as the engine's readout,
    // which shows the group bus here.
    const auto ownLevels = [&ownState] {
        return std::vector<float> { ownState->peakLeft.load(), ownState->peakRight.load(), ownState->rmsLeft.load(),
                                    ownState->rmsRight.load() };
    };
    render(3);
    engine->setRowMetersEnabled(false);
    engine->masterMeter().setMasterMeterEnabled(false);
    // Silenced only after the meters are off, so the levels they hold are still those of the
    // sounding source.
    source.sounding = false;
    render(2);
    // Three blocks bring a row to about 0.449. Without a level held here, the zeros expected below
    // would prove nothing.
    ASSERT_GT(engine->getRowMeterValues(0)[0], 0.4f) << "frozen at the sounding level";
    ASSERT_GT(ownLevels()[0], 0.4f);

    engine->setRowMetersEnabled(true);
    engine->masterMeter().setMasterMeterEnabled(true);
    // One silent block is enough to tell: stepping down from 0.449 would still leave about 0.368.
    render(1);
    expectAll(engine->getRowMeterValues(0), 0, 4, 0.0f);
    expectAll(ownLevels(), 0, 4, 0.0f);
    expectAll(engine->masterMeter().getMasterMeterValues(), 0, 4, 0.0f);
    EXPECT_TRUE(engine->masterMeter().getMasterClipLatched()) << "the clip latch is kept";

    // Switching on meters that are on changes nothing: a level in flight stays.
    source.sounding = true;
    render(1);
    // A reset here would turn the first step, 0.18 and 0.25, back into zero.
    engine->setRowMetersEnabled(true);
    engine->masterMeter().setMasterMeterEnabled(true);
    expectAll(engine->getRowMeterValues(0), 0, 4, 0.18f);
    expectAll(engine->masterMeter().getMasterMeterValues(), 0, 4, 0.25f);
}

TEST_F(JuceEngineMetersTest, RowReadoutsOutsideTheSnapshotAreZero)
{
    EXPECT_EQ(engine->getRowMeterValues(5), (std::vector<float> { 0.0f, 0.0f, 0.0f, 0.0f }));
    EXPECT_EQ(engine->getRowMeterValues(-1), (std::vector<float> { 0.0f, 0.0f, 0.0f, 0.0f }));
    // Two rows make 5 + 2 * 5 = 15 values; after the shutdown only the master's five remain.
    engine->addRow("Row 2", 0);
    EXPECT_EQ(engine->getAllMeterValues().size(), 15u);

    const EngineLogCapture quiet;
    engine->shutdownEngine();
    EXPECT_EQ(engine->getAllMeterValues().size(), 5u);
}

// The next project in the process starts from a silent, unlatched meter
// that meters again, not from what the last one left.
TEST_F(JuceEngineMetersTest, AShutdownLeavesNoLevelClipOrHistoryForTheNextSession)
{
    addSquareSource();
    render(2);
    ASSERT_TRUE(engine->masterMeter().getMasterClipLatched());
    // Left off on purpose, so the levels read in the next session also show that metering is on
    // again.
    engine->setRowMetersEnabled(false);
    engine->masterMeter().setMasterMeterEnabled(false);
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine();
    }
    EXPECT_FALSE(engine->masterMeter().getMasterClipLatched());
    expectAll(engine->masterMeter().getMasterMeterValues(), 0, 4, 0.0f);
    const auto history = engine->masterMeter().getRecentMasterStereoWaveform(8192);
    EXPECT_EQ(std::count(history.begin(), history.end(), 0.0f), static_cast<std::ptrdiff_t>(history.size()));

    initialiseQuietly();
    addSquareSource();
    render(1);
    // Exactly one step from zero: neither the two earlier blocks nor the disabled state carried
    // over.
    expectAll(engine->getRowMeterValues(0), 0, 4, 0.18f);
    expectAll(engine->masterMeter().getMasterMeterValues(), 0, 4, 0.25f);
}

TEST_F(JuceEngineMetersTest, AMonoOutputShowsOneLevelOnBothSides)
{
    std::vector<float> mono(256, 0.5f);
    const float* channels[] = { mono.data() };
    for (int block = 0; block < 4; ++block)
        engine->masterMeter().tapMasterOutput(channels, 1, 256);
    const auto values = engine->masterMeter().getMasterMeterValues();
    EXPECT_EQ(values[0], values[1]);
    EXPECT_EQ(values[2], values[3]);
    EXPECT_GT(values[0], 0.0f);
    EXPECT_FALSE(engine->masterMeter().getMasterClipLatched());
    // Frames are interleaved, so 64 of them give 128 values and the last two are the newest left
    // and right samples.
    const auto stereo = engine->masterMeter().getRecentMasterStereoWaveform(64);
    EXPECT_EQ(stereo[126], 0.5f);
    EXPECT_EQ(stereo[127], 0.5f);
}

TEST_F(JuceEngineMetersTest, MasterHistoryKeepsClampedFiniteSamplesOldestFirst)
{
    const float left[] = { 0.25f, 2.0f, std::numeric_limits<float>::quiet_NaN(), -3.0f };
    const float right[] = { 0.75f, 0.0f, 0.5f, std::numeric_limits<float>::infinity() };
    const float* channels[] = { left, right };
    engine->masterMeter().tapMasterOutput(channels, 2, 4);

    // A request for 10 samples is raised to 64. The mix averages the cleaned channels: 2.0 becomes
    // 1.0, giving (1.0 + 0.0) / 2 = 0.5, and NaN becomes 0, giving 0.25.
    const auto mixed = engine->masterMeter().getRecentMasterWaveform(10);
    ASSERT_EQ(mixed.size(), 64u);
    EXPECT_EQ(std::vector<float>(mixed.end() - 4, mixed.end()), (std::vector<float> { 0.5f, 0.5f, 0.25f, -0.5f }));
    // The request is cut to 8192 frames of two values. Finite samples are clamped to -1 and 1,
    // while an infinity becomes 0, not full scale.
    const auto stereo = engine->masterMeter().getRecentMasterStereoWaveform(100000);
    ASSERT_EQ(stereo.size(), 2u * 8192u);
    EXPECT_EQ(std::vector<float>(stereo.end() - 8, stereo.end()),
              (std::vector<float> { 0.25f, 0.75f, 1.0f, 0.0f, 0.0f, 0.5f, -1.0f, 0.0f }));
    for (float value : stereo)
        EXPECT_TRUE(std::isfinite(value));
}

TEST_F(JuceEngineMetersTest, NonFiniteMasterSamplesLeaveTheMeterLiveAndAnInfinityLatchesTheClip)
{
    struct Case
    {
        float broken;
        bool clips;
    };
    for (const auto [broken, clips] : { Case { std::numeric_limits<float>::quiet_NaN(), false },
                                        Case { std::numeric_limits<float>::infinity(), true },
                                        Case { -std::numeric_limits<float>::infinity(), true } })
    {
        // The latch outlasts a case, so an earlier infinity would otherwise decide the next
        // result.
        engine->masterMeter().clearMasterClipLatched();
        std::vector<float> left(64, 0.5f), right(64, 0.5f);
        left[3] = broken;
        right[7] = broken;
        const float* channels[] = { left.data(), right.data() };
        engine->masterMeter().tapMasterOutput(channels, 2, 64);
        EXPECT_EQ(engine->masterMeter().getMasterClipLatched(), clips) << broken;
        std::fill(left.begin(), left.end(), 0.5f);
        std::fill(right.begin(), right.end(), 0.5f);
        // Eight steps of 0.25 from zero towards 0.5 reach about 0.45, above the 0.4 limit; a NaN
        // kept in the running level would never leave it.
        for (int block = 0; block < 8; ++block)
            engine->masterMeter().tapMasterOutput(channels, 2, 64);
        for (const float value : engine->masterMeter().getMasterMeterValues())
        {
            EXPECT_TRUE(std::isfinite(value)) << broken;
            EXPECT_GT(value, 0.4f) << broken;
        }
    }
}

TEST_F(JuceEngineMetersTest, RenderedOutputReachesTheHistory)
{
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.25f));
    render(2);
    // Asks for the newest samples only, and averaging two equal channels leaves 0.25 unchanged.
    const auto recent = engine->masterMeter().getRecentMasterWaveform(64);
    for (float value : recent)
        EXPECT_NEAR(value, 0.25f, 1e-6f);
}

} // namespace
} // namespace tramelo_engine::testing
