/*
 * Checks the values that effect displays read from a chain: compressor meter, waveform, shaper
 * curve, stereo scope, transient and softener frames. A read-out finds its effect by position in a
 * row's, a group's or the master's chain and asks it for data of one kind. When the position is
 * empty or holds another kind of effect, the reply is neutral but keeps its length. The fake
 * effects answer with known constants, so a value shows which effect was reached.
 */
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/engine/fake_visual_effects.h"

#include <gmock/gmock.h>

namespace tramelo_engine::testing
{
namespace
{
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::FloatEq;

// Row 0's chain: a plain effect, then a limiter. Master: a limiter, then the
// fake visual effect.
class EffectVisualReadoutTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
        // Tops the list up to three instead of adding three, because the tests take row 3 as the
        // first index past the list.
        while (rows().size() < 3)
            engine->addRow("Row", 0);
        // The order of these inserts fixes the positions used below. The two limiters carry
        // different values, 0.3 on the row and 0.6 on the master, so a mix-up of the chains shows.
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<PlainEffect>());
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<FakeLimiter>(0.3f));
        JuceEngineTestAccess::addMasterChainNode(*engine, std::make_unique<FakeLimiter>(0.6f));
        JuceEngineTestAccess::addMasterChainNode(*engine, std::make_unique<FakeVisualEffect>());
        drainMessages();
    }
};

TEST_F(EffectVisualReadoutTest, CompressorMeterFindsTheEffectByChainPosition)
{
    // The meter has five values, and the limiter's reading is the third of them.
    EXPECT_THAT(engine->effectChains().getRowCompressorMeter(0, 1), ElementsAre(0.0f, 0.0f, FloatEq(0.3f), 0.0f, 0.0f));
    EXPECT_THAT(engine->effectChains().getMasterCompressorMeter(0), ElementsAre(0.0f, 0.0f, FloatEq(0.6f), 0.0f, 0.0f));

    struct Case
    {
        const char* what;
        int row;
        int effect;
    };
    // The position misses in a different way in these cases, and the reply is zeros in all of
    // them, so a display needs no error path.
    const Case neutral[] = {
        { "another kind of effect", 0, 0 },   { "effect index past the chain", 0, 2 },
        { "negative effect index", 0, -1 },   { "row with an empty chain", 1, 0 },
        { "negative row", -1, 1 },            { "row past the list", 3, 1 },
    };
    for (const auto& c : neutral)
        EXPECT_THAT(engine->effectChains().getRowCompressorMeter(c.row, c.effect), Each(0.0f)) << c.what;
    // On the master, position 1 holds an effect that is no compressor and position 2 lies past the
    // chain.
    EXPECT_THAT(engine->effectChains().getMasterCompressorMeter(1), Each(0.0f));
    EXPECT_THAT(engine->effectChains().getMasterCompressorMeter(2), Each(0.0f));
}

TEST_F(EffectVisualReadoutTest, ARowThatLeadsAGroupAddressesTheGroupChain)
{
    engine->configureTrackGroups({ groupVar("G", { rows()[0].rowId, rows()[1].rowId }) });
    drainMessages();
    JuceEngineTestAccess::addGroupChainNode(*engine, "G", std::make_unique<FakeLimiter>(0.9f));
    drainMessages();

    // Row 0 leads G: position 0 is now G's limiter, and its own limiter at 1 is out of reach.
    EXPECT_THAT(engine->effectChains().getRowCompressorMeter(0, 0), ElementsAre(0.0f, 0.0f, FloatEq(0.9f), 0.0f, 0.0f));
    EXPECT_THAT(engine->effectChains().getRowCompressorMeter(0, 1), Each(0.0f));
    // Row 1 is a member, not the leader: it still addresses its own (empty) chain.
    EXPECT_THAT(engine->effectChains().getRowCompressorMeter(1, 0), Each(0.0f));
}

TEST_F(EffectVisualReadoutTest, CountsAreClampedAndRepliesKeepTheirLength)
{
    struct Case
    {
        const char* what;
        // Stored as a call, so that the engine is read inside the loop and not while the table is
        // built.
        std::function<std::vector<float>()> read;
        size_t length;
        float value;
    };
    // A count outside the allowed range is moved to its nearer end: 5 becomes 16 and 5000 becomes
    // 1024 for the waveform, 0 becomes 33 and 1000 becomes 513 for the shaper. The scope holds two
    // floats per point, so 10 becomes 32 points or 64 floats, and 2000 becomes 1024 points or 2048
    // floats. Without a match the shaper preview is filled with 1, the others with 0.
    const Case cases[] = {
        { "eq waveform, count 5 on another kind", [&] { return engine->effectChains().getMasterEqWaveform(0, 5); }, 16, 0.0f },
        { "eq waveform, count 5", [&] { return engine->effectChains().getMasterEqWaveform(1, 5); }, 16, FakeVisualEffect::waveformValue },
        { "eq waveform, count 5000", [&] { return engine->effectChains().getMasterEqWaveform(1, 5000); }, 1024,
          FakeVisualEffect::waveformValue },
        { "shaper preview, count 1000", [&] { return engine->effectChains().getMasterShaperPreview(1, 1000); }, 513,
          FakeVisualEffect::shaperValue },
        { "shaper preview, no match", [&] { return engine->effectChains().getRowShaperPreview(0, 9, 1000); }, 513, 1.0f },
        { "shaper preview, count 0, no match", [&] { return engine->effectChains().getRowShaperPreview(2, 0, 0); }, 33, 1.0f },
        { "stereo scope, count 10, no match", [&] { return engine->effectChains().getRowStereoScope(0, 0, 10); }, 64, 0.0f },
        { "stereo scope, count 2000, no match", [&] { return engine->effectChains().getMasterStereoScope(0, 2000); }, 2048, 0.0f },
        { "transient visual, count 600", [&] { return engine->effectChains().getMasterTransientShaperVisual(1, 600); }, 3072,
          FakeVisualEffect::transientValue },
        { "transient visual, count 1, no match", [&] { return engine->effectChains().getRowTransientShaperVisual(0, 1, 1); }, 192,
          0.0f },
        { "softener frame, no match", [&] { return engine->effectChains().getRowDynamicSoftenerFrame(0, 1); }, 144, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto values = c.read();
        // The length needs its own check, since Each also accepts an empty vector.
        EXPECT_EQ(values.size(), c.length) << c.what;
        EXPECT_THAT(values, Each(c.value)) << c.what;
    }

    // The fake answers one point short: the missing pair reads as silence.
    const auto scope = engine->effectChains().getMasterStereoScope(1, 40);
    // 40 points make 80 floats. The fake fills 39 pairs, indices 0 to 77, and the read-out pads 78
    // and 79 with zeros.
    ASSERT_EQ(scope.size(), 80u);
    EXPECT_EQ(scope[77], FakeVisualEffect::scopeValue);
    EXPECT_EQ(scope[78], 0.0f);
    EXPECT_EQ(scope[79], 0.0f);
}

TEST_F(EffectVisualReadoutTest, DynamicSoftenerFrameInterleavesBandFrequenciesWithTheAnalysis)
{
    const auto frame = engine->effectChains().getMasterDynamicSoftenerFrame(1);
    // 48 bands of three floats: the band's frequency, then two values from the analysis. The last
    // band therefore starts at 3 * 47 = 141.
    ASSERT_EQ(frame.size(), 144u);
    EXPECT_FLOAT_EQ(frame[0], 24.0f);
    EXPECT_FLOAT_EQ(frame[141], 20000.0f);
    for (int band = 0; band < 48; ++band)
    {
        const auto at = static_cast<size_t>(3 * band);
        EXPECT_FLOAT_EQ(frame[at], logBandFrequencies()[static_cast<size_t>(band)]);
        // The fake's analysis depends on the band number, so a shifted or swapped value is caught:
        // band 10 fills indices 30 to 32 with its frequency, -10 and 5.
        EXPECT_EQ(frame[at + 1], -static_cast<float>(band));
        EXPECT_EQ(frame[at + 2], static_cast<float>(band) * 0.5f);
        if (band > 0)
        {
            // Three floats back is the previous band's frequency, which band 0 does not have. The
            // frequencies must rise strictly.
            EXPECT_GT(frame[at], frame[at - 3]);
        }
    }
}

TEST_F(EffectVisualReadoutTest, ANodeGoneFromTheGraphAnswersTheNeutralReply)
{
    auto* chain = JuceEngineTestAccess::masterChain(*engine);
    ASSERT_NE(chain, nullptr);
    {
        // The node is removed directly on the graph and not through an engine call, so the test
        // takes the engine's mutex itself. The inner scope lets it go before the read-out.
        const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
        JuceEngineTestAccess::graph(*engine).removeNode(chain->getFirst(), JuceEngine::deferredUpdate);
    }
    // The chain still lists the id of the removed node, so the read-out has to cope with a lookup
    // that finds nothing.
    EXPECT_THAT(engine->effectChains().getMasterCompressorMeter(0), Each(0.0f));
    drainMessages();
}

} // namespace
} // namespace tramelo_engine::testing
