/*
 * Checks what the engine plays by comparing output samples with levels worked out by hand. The
 * fixture starts the engine, puts a steady 0.25 into the row at index 0 and leaves a second row
 * silent, so a lost, doubled or wrongly scaled path shows up as a different number. The level
 * tests change a mix, group or row setting and then take the last sample of each channel through
 * renderedLevels(). The clip test reads the device's captured block instead, because a moving
 * signal has to be judged by its swing.
 */
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/clips/clip_test_support.h"

#include <cmath>
#include <limits>

namespace tramelo_engine::testing
{
namespace
{
constexpr float source = 0.25f;

// Expected linear factor for a gain control value, worked out here apart from the engine. 2 is
// unity and each unit above it adds 6 dB, so 3 gives about 1.995. Between 0 and 2 the scale runs
// from -60 dB to 0 dB, so 1 is -30 dB or about 0.0316. At 0 and below the result is true silence,
// not -60 dB.
float lawFactor(float ui)
{
    return ui >= 2.0f ? std::pow(10.0f, (ui - 2.0f) * 6.0f / 20.0f) : (ui <= 0.0f ? 0.0f : std::pow(10.0f, (ui / 2.0f * 60.0f - 60.0f) / 20.0f));
}

// Renders the engine's graph through the virtual device in manual pacing; a
// constant source in row 1's chain shows how often, and how loud, it arrives.
class JuceEngineRenderTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The base set-up and the initialisation come first because the chain node goes into row
        // index 0, which exists only once the engine has made its first row.
        EngineTest::SetUp();
        initialiseQuietly();
        engine->addRow("Row 2", 0);
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(source));
    }

    std::pair<float, float> renderedLevels()
    {
        // Only the final sample of the four blocks is compared, so whatever the output does while
        // a new setting takes hold is not judged.
        const auto out = render(4);
        return { lastSample(out, 0), lastSample(out, 1) };
    }
};

TEST_F(JuceEngineRenderTest, RowSignalReachesTheOutputOnce)
{
    const auto [left, right] = renderedLevels();
    EXPECT_NEAR(left, source, 1e-6f);
    EXPECT_NEAR(right, source, 1e-6f);
}

TEST_F(JuceEngineRenderTest, ThroughItsGroupExactlyOnce)
{
    struct Case
    {
        const char* name;
        juce::Array<juce::var> groups;
        float factor;
    };
    // The first group that lists a row decides its path. With B at gain 0 and also listing row 1,
    // the row still plays at full level through A. In the last case the silent group holds only
    // row 2, so row 1 goes past it to the master. The -30 dB case expects 0.25 * 0.0316, about
    // 0.0079.
    const Case cases[] = {
        { "one group", { groupVar("A", { 1 }) }, 1.0f },
        { "listed by two groups", { groupVar("A", { 1, 2 }), groupVar("B", { 1 }) }, 1.0f },
        { "group at -30 dB", { groupVar("A", { 1 }, 1.0) }, lawFactor(1.0f) },
        { "second group's gain does not apply", { groupVar("A", { 2, 1 }), groupVar("B", { 1 }, 0.0) }, 1.0f },
        { "no group lists it", { groupVar("A", { 2 }, 0.0) }, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->configureTrackGroups(c.groups);
        const auto [left, right] = renderedLevels();
        EXPECT_NEAR(left, source * c.factor, 1e-6f);
        EXPECT_NEAR(right, source * c.factor, 1e-6f);
    }
}

TEST_F(JuceEngineRenderTest, MasterGainPanAndMuteFollowTheLaws)
{
    struct Case
    {
        float gain;
        float pan;
        bool muted;
        float left;
        float right;
    };
    // Pan leaves the nearer side at full level and fades the other in a straight line. At 0.75 the
    // left side gets (1 - 0.75) * 2 = 0.5 and the right side stays at 1, while the centre passes
    // both sides unchanged instead of dipping.
    const Case cases[] = {
        { 2.0f, 0.5f, false, source, source },
        { 1.0f, 0.5f, false, source * lawFactor(1.0f), source * lawFactor(1.0f) },
        { 3.0f, 0.5f, false, source * lawFactor(3.0f), source * lawFactor(3.0f) },
        { 0.0f, 0.5f, false, 0.0f, 0.0f },
        { 2.0f, 1.0f, false, 0.0f, source },
        { 2.0f, 0.0f, false, source, 0.0f },
        { 2.0f, 0.75f, false, source * 0.5f, source },
        { 2.0f, 0.5f, true, 0.0f, 0.0f },
        { std::nanf(""), std::nanf(""), false, source, source }, // ignored: the last good mix stays
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "gain " << c.gain << " pan " << c.pan << " muted " << c.muted);
        // Each case starts from unmuted, unity and centre. This stops the mute of one case from
        // reaching the next, and gives the NaN case a known last good mix to fall back on.
        engine->muteMaster(false);
        engine->setMasterGain(2.0f);
        engine->setMasterPan(0.5f);
        engine->setMasterGain(c.gain);
        engine->setMasterPan(c.pan);
        engine->muteMaster(c.muted);
        const auto [left, right] = renderedLevels();
        EXPECT_NEAR(left, c.left, 1e-6f);
        EXPECT_NEAR(right, c.right, 1e-6f);
    }
}

TEST_F(JuceEngineRenderTest, ARowPanOutsideItsRangeIsKeptAsGivenAndPlaysAtTheEdge)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float pan;
        float stored;
        float left;
        float right;
    };
    // There is no reset between these cases, and their order matters: the NaN case expects the
    // -0.5 stored by the case before it. The stored value stays outside 0 to 1 while the sound is
    // that of the nearest edge, even for infinity.
    const Case cases[] = {
        { 1.5f, 1.5f, 0.0f, source },
        { -0.5f, -0.5f, source, 0.0f },
        { std::nanf(""), -0.5f, source, 0.0f }, // ignored
        { inf, inf, 0.0f, source },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pan);
        engine->setRowPan(0, c.pan);
        EXPECT_EQ(rows()[0].pan, c.stored);
        const auto [left, right] = renderedLevels();
        EXPECT_NEAR(left, c.left, 1e-6f);
        EXPECT_NEAR(right, c.right, 1e-6f);
    }
}

TEST_F(JuceEngineRenderTest, RowMixAndVolumeLaneShapeTheRow)
{
    // Gain and pan multiply: hard right silences the left side, and the right side carries 0.25 *
    // 0.0316.
    engine->setRowGain(0, 1.0f);
    engine->setRowPan(0, 1.0f);
    auto [left, right] = renderedLevels();
    EXPECT_NEAR(left, 0.0f, 1e-7f);
    EXPECT_NEAR(right, source * lawFactor(1.0f), 1e-6f);

    // Row gain and pan return to neutral first, so that the doubled level can come only from the
    // lane. A lane value of 1.0 is expected to give a factor of 2, hence 0.5 on the output.
    engine->setRowGain(0, 2.0f);
    engine->setRowPan(0, 0.5f);
    engine->setTrackAutomationPoints(0, { { 0.0, 1.0f } });
    std::tie(left, right) = renderedLevels();
    EXPECT_NEAR(left, source * 2.0f, 1e-6f);

    // Mute has to win over the volume lane, which is still in place, and it must give exact zero.
    engine->muteRow(0, true);
    std::tie(left, right) = renderedLevels();
    EXPECT_EQ(left, 0.0f);
}

TEST_F(JuceEngineRenderTest, RowMetersFollowTheRenderedLevel)
{
    // The count of one matters here: the expected reading is 0.18 of the level after a single
    // render, 0.25 * 0.18 = 0.045. An index with no row, such as 7, reads as four zeros.
    render(1);
    const auto values = engine->getRowMeterValues(0);
    EXPECT_NEAR(values[0], source * 0.18f, 1e-6f);
    EXPECT_EQ(engine->getRowMeterValues(7), (std::vector<float> { 0.0f, 0.0f, 0.0f, 0.0f }));
}

TEST_F(JuceEngineRenderTest, DeletedRowStopsSoundingAndItsProcessorsGoAway)
{
    // The chain node is placed by row index while deletion goes by row id, so both are needed.
    const int id = engine->addRow("Doomed", 0);
    const int index = engine->rowIndexForId(id);
    JuceEngineTestAccess::addRowChainNode(*engine, index, std::make_unique<ConstantSourceProcessor>(0.5f));
    auto [left, right] = renderedLevels();
    EXPECT_NEAR(left, source + 0.5f, 1e-6f);
    EXPECT_TRUE(engine->deleteRow(id));
    std::tie(left, right) = renderedLevels();
    EXPECT_NEAR(left, source, 1e-6f);
}

// The load's one build gives each row's output its own buffer until the row's
// group or the master has mixed it: each row adds a level of its own, so a
// buffer handed on too early loses or doubles one of them in the sum.
TEST_F(JuceEngineRenderTest, EveryRowOfAManyRowLoadIsMixedOnce)
{
    // Starts at 0.25 because the fixture's first row plays along with the loaded ones. The sixty
    // levels add 1830 / 1024, about 1.787, so the sum is near 2.04 and the test also needs an
    // output that does not clip at 1.
    float expected = source;
    juce::Array<juce::var> groupA, groupB;
    engine->graphBatches().beginProjectClipLoad();
    for (int i = 1; i <= 60; ++i)
    {
        const int id = engine->addRow("Loaded", 0);
        const float level = static_cast<float>(i) / 1024.0f;
        JuceEngineTestAccess::addRowChainNode(*engine, engine->rowIndexForId(id), std::make_unique<ConstantSourceProcessor>(level));
        expected += level;
        // Every third row goes into a group, even numbers to A and odd ones to B, which makes ten
        // rows each. The other forty feed the master directly, so grouped and ungrouped rows
        // alternate within the one build.
        if (i % 3 == 0)
            (i % 2 == 0 ? groupA : groupB).add(id);
    }
    engine->configureTrackGroups({ groupVar("A", groupA), groupVar("B", groupB) });
    engine->graphBatches().endProjectClipLoadDetailed();
    const auto [left, right] = renderedLevels();
    EXPECT_NEAR(left, expected, 1e-5f);
    EXPECT_NEAR(right, expected, 1e-5f);
}

// Graph edits take effect when the graph re-sorts, a message later; the
// blocks rendered in between play the previous sequence. A playing clip keeps
// sounding through both, whatever the edit.
TEST_F(JuceEngineRenderTest, APlayingClipSoundsThroughEveryGraphEdit)
{
    // The sine swings 0.6 from peak to peak, and one cycle takes about 126 samples. The constant
    // source shifts it but adds no swing, so the 0.5 limit below separates a sounding clip from a
    // silent one.
    const auto sine = makeTestAsset(48000 * 8, 48000.0, [](int i) { return 0.3f * std::sin(0.05f * static_cast<float>(i)); });
    ASSERT_EQ(engine->clipSlots().loadClip(0, 1, "memory", sine, 0.0, 8.0, 0.0), 0);
    ASSERT_TRUE(engine->play());
    struct Edit
    {
        const char* name;
        std::function<void()> apply;
    };
    // Filled in by the first edit and read by later ones through the reference capture, so the
    // edits work only in the order listed.
    int added = 0;
    const Edit edits[] = {
        { "add a row", [&] { added = engine->addRow("Added", 0); } },
        { "group the clip's row", [&] { engine->configureTrackGroups({ groupVar("A", { 1, added }) }); } },
        { "move the rows", [&] { ASSERT_TRUE(engine->moveRowOrder(0, 2)); } },
        { "delete a row of its group", [&] { ASSERT_TRUE(engine->deleteRow(added)); } },
        { "remove the group", [&] { engine->configureTrackGroups({}); } },
        { "verify the wiring", [&] { engine->verifyBusWiring(); } },
        { "rebuild every bus",
          [&] {
              const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
              engine->rebuildAllBuses();
          } },
    };
    auto* d = device();
    ASSERT_NE(d, nullptr);
    // The clip sounds when the block swings by more than the constant source alone.
    const auto clipSounds = [&] {
        // Older output is thrown away so that the block read back is the one rendered after the
        // edit. Messages are left to the loop below, which puts its two checks on either side of
        // the graph's re-sort.
        d->discardCapturedOutput();
        d->renderBlocks(1);
        juce::AudioBuffer<float> out(2, d->getCurrentBufferSizeSamples());
        out.clear();
        d->readCapturedOutput(out);
        for (int channel = 0; channel < 2; ++channel)
            if (out.findMinMax(channel, 0, out.getNumSamples()).getLength() < 0.5f)
                return false;
        return true;
    };
    render(2);
    for (const auto& edit : edits)
    {
        SCOPED_TRACE(edit.name);
        edit.apply();
        EXPECT_TRUE(clipSounds()) << "before the graph re-sorts";
        drainMessages();
        EXPECT_TRUE(clipSounds()) << "after";
    }
}

TEST_F(JuceEngineRenderTest, EachRenderAdvancesTheRetireEpoch)
{
    // Compared as a difference because the epoch need not be zero after set-up.
    const auto before = engine->getRetireEpoch();
    render(5);
    EXPECT_EQ(engine->getRetireEpoch(), before + 5);
}

} // namespace
} // namespace tramelo_engine::testing
