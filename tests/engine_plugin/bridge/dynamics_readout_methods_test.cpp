/*
 * Plays a known sine through one dynamics effect on row 0 and checks the meter and visual readouts
 * that come back over the channel. The sine source goes into the row's chain first and the effect
 * second, so the effect sits at index 1 in the calls that follow. Blocks are then rendered on the
 * virtual device, because the readouts reflect audio that has been processed. The expected values
 * follow from the sine's peak.
 */
#include "engine_plugin/effects/transient_shaper_audio_processor.h"
#include "engine_plugin/engine/engine_processor_base.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"

#include <cmath>

namespace tramelo_engine::testing
{
namespace
{
// The row's signal: a steady sine written into every channel.
class DynamicsSineSource : public EngineProcessorBase
{
public:
    explicit DynamicsSineSource(float peakToPlay) : peak(peakToPlay) {}
    const juce::String getName() const override { return "Sine"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // The phase advances 0.0625 radians a sample, about 100.5 samples a cycle. It is kept
            // between blocks so the sine has no jumps at block edges, and wrapped at two pi so the
            // float does not grow and lose precision.
            const float value = peak * std::sin(phase);
            phase = std::fmod(phase + 0.0625f, juce::MathConstants<float>::twoPi);
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample(channel, i, value);
        }
    }

private:
    float peak;
    float phase = 0.0f;
};

// Row 0 plays a sine into one dynamics effect inserted by its display name
// through the channel; the readouts are read back through the channel too.
class DynamicsReadoutMethodsTest : public EngineChannelTest
{
protected:
    void SetUp() override
    {
        EngineChannelTest::SetUp();
        ASSERT_EQ(callQuietly("initialise"), MethodReply::makeSuccess({}));
        // The tests address row 0 without adding one, so initialising must already have made it.
        ASSERT_FALSE(JuceEngineTestAccess::rows(JuceEngine::getInstance()).empty());
    }

    // Must be void, because the ASSERT macros return from the function they stand in. The settings
    // are applied before any audio is rendered, so the effect runs with them from the first block.
    void playIntoEffect(const char* name, float peak, std::initializer_list<std::pair<const char*, double>> settings)
    {
        JuceEngineTestAccess::addRowChainNode(JuceEngine::getInstance(), 0, std::make_unique<DynamicsSineSource>(peak));
        ASSERT_EQ(callQuietly("insertTrackEffect", args({ { "row", EncodableValue(0) }, { "path", EncodableValue(name) } })),
                  MethodReply::makeSuccess(EncodableValue(true)));
        for (const auto& [id, value] : settings)
            ASSERT_EQ(call("setTrackEffect", args({ { "row", EncodableValue(0) }, { "effect", EncodableValue(1) },
                                                     { "paramId", EncodableValue(id) }, { "value", EncodableValue(value) } })),
                      MethodReply::makeSuccess({}))
                << id;
        // Runs messages posted by the insert and the settings before the device renders.
        ASSERT_TRUE(pumpPending());
        auto* device = dynamic_cast<VirtualAudioIODevice*>(
            JuceEngine::getInstance().getDeviceManager().getCurrentAudioDevice());
        ASSERT_NE(device, nullptr);
        device->renderBlocks(120);
    }

    // Reads the effect at index 1 of row 0. A reply that is not a list of floats gives an empty
    // vector, which the callers' size checks then catch.
    std::vector<double> readout(const std::string& method, std::initializer_list<std::pair<const char*, EncodableValue>> more = {})
    {
        // An initializer_list cannot be extended, so the fixed keys and the extras are gathered in
        // a vector first. An extra with the same key would replace the fixed one.
        std::vector<std::pair<const char*, EncodableValue>> entries { { "row", EncodableValue(0) },
                                                                      { "effect", EncodableValue(1) } };
        entries.insert(entries.end(), more);
        EncodableMap map;
        for (auto& [key, value] : entries)
            map[EncodableValue(std::string(key))] = value;
        const auto reply = call(method, EncodableValue(map));
        std::vector<double> values;
        if (const auto* list = reply.value.getIf<std::vector<float>>())
            values.assign(list->begin(), list->end());
        return values;
    }
};

TEST_F(DynamicsReadoutMethodsTest, ALimitingLimiterShowsOnlyItsReduction)
{
    // A peak of 0.8 is about -1.9 dB, so it stands some 18 dB above the -20 dB threshold. The
    // check asks for more than 10 dB, leaving room for the limiter's own behaviour.
    playIntoEffect("Limiter", 0.8f, { { "threshold", -20.0 } });
    const auto meter = readout("getRowCompressorMeter");
    ASSERT_EQ(meter.size(), 5u);
    EXPECT_EQ(meter[0], 0.0);
    EXPECT_EQ(meter[1], 0.0);
    EXPECT_GT(meter[2], 10.0) << "a 0.8 peak is about 18 dB over";
    EXPECT_EQ(meter[3], 0.0);
    EXPECT_EQ(meter[4], 0.0);
}

TEST_F(DynamicsReadoutMethodsTest, ACompressingCompressorShowsAllFive)
{
    playIntoEffect("Compressor", 0.8f, { { "threshold", -24.0 } });
    const auto meter = readout("getRowCompressorMeter");
    ASSERT_EQ(meter.size(), 5u);
    // A sine's RMS is its peak over the square root of two: 0.8 gives about 0.566, or -4.9 dB,
    // roughly 19 dB above the threshold.
    const double inputRms = 0.8 / std::sqrt(2.0);
    EXPECT_NEAR(meter[0], inputRms, 0.02);
    EXPECT_NEAR(meter[1], inputRms, 0.02);
    EXPECT_GT(meter[2], 5.0);
    EXPECT_GT(meter[3], 0.0);
    EXPECT_LT(meter[3], meter[0]) << "compressed output";
    // The source writes the same samples to each channel, so values 3 and 4 must agree, just as
    // values 0 and 1 are held to one RMS.
    EXPECT_NEAR(meter[4], meter[3], 1.0e-6);
}

TEST_F(DynamicsReadoutMethodsTest, TheSoftenerFrameCarriesBandFrequenciesAndLiveLevels)
{
    playIntoEffect("Dynamic Softener", 0.5f, {});
    const auto frame = readout("getRowDynamicSoftenerFrame");
    // The frame is 48 bands of three values. A band's frequency is at 3 * band and its level is
    // next to it, so the last band, 47, starts at 141.
    ASSERT_EQ(frame.size(), 144u);
    EXPECT_NEAR(frame[0], 24.0, 1.0e-3);
    EXPECT_NEAR(frame[141], 20000.0, 1.0e-2);
    double loudest = -90.0;
    // The sine excites some bands and not others, so the loudest is searched for instead of
    // assuming which band it falls in.
    for (size_t band = 0; band < 48; ++band)
        loudest = std::max(loudest, frame[3 * band + 1]);
    EXPECT_GT(loudest, -30.0) << "the sine's band is measured";
}

TEST_F(DynamicsReadoutMethodsTest, TheTransientVisualEndsWithTheRingsLatestPoints)
{
    playIntoEffect("Transient Shaper", 0.5f, { { "attack", 100.0 } });
    const auto visual = readout("getRowTransientShaperVisual", { { "pointCount", EncodableValue(64) } });
    // Six values a point for 64 points make 384, and the latest point starts at 6 * 63 = 378.
    ASSERT_EQ(visual.size(), 6u * 64u);

    auto& engine = JuceEngine::getInstance();
    // Chain node 0 is the sine source, so the shaper is node 1.
    auto* node = JuceEngineTestAccess::graph(engine).getNodeForId(JuceEngineTestAccess::rows(engine)[0].chainNodeIds[1]);
    ASSERT_NE(node, nullptr);
    auto* shaper = dynamic_cast<TransientShaperAudioProcessor*>(node->getProcessor());
    ASSERT_NE(shaper, nullptr);
    // No block is rendered by the test between the channel's read and this one, so the two can be
    // compared value by value.
    const auto ring = shaper->getVisualFrames(64);
    for (size_t i = 0; i < visual.size(); ++i)
        ASSERT_EQ(visual[i], static_cast<double>(ring[i])) << "value " << i;
    EXPECT_NEAR(visual[6 * 63], 0.5, 1.0e-6) << "the latest point saw the steady sine's peak";
}

} // namespace
} // namespace tramelo_engine::testing
