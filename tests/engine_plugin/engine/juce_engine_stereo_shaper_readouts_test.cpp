/*
 * Feeds known constants through a stereo effect on row 0, puts a volume shaper on row 1, and
 * checks the scope and preview read back by row and node index. The nodes must be added and blocks
 * rendered before the scope is read, since its expected values are processed audio.
 */
#include "tests/engine_plugin/engine/engine_test_support.h"

#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/effects/volume_shaper_audio_processor.h"
#include "engine_plugin/engine/engine_processor_base.h"

#include <cmath>

namespace tramelo_engine::testing
{
namespace
{
// Adds a different constant to each channel, so a row carries a known stereo signal.
class StereoConstantSource : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "Source"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Adding keeps what the buffer already holds, so the expected levels rely on row 0 being
        // otherwise silent.
        for (int channel = 0; channel < std::min(buffer.getNumChannels(), 2); ++channel)
            juce::FloatVectorOperations::add(buffer.getWritePointer(channel), channel == 0 ? 0.25f : 0.75f,
                                             buffer.getNumSamples());
    }
};

class StereoShaperReadoutTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
        while (rows().size() < 2)
            engine->addRow("Row", 0);
        drainMessages();
    }
};

TEST_F(StereoShaperReadoutTest, ScopeAndPreviewComeFromTheBuiltInsOnARowChain)
{
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<StereoConstantSource>());
    JuceEngineTestAccess::addRowChainNode(*engine, 0, createBuiltInEffect("Stereo Pro"));
    auto shaper = createBuiltInEffect("Volume Shaper");
    // Taken before the move gives up ownership, so the engine's preview can be compared with this
    // same instance's.
    auto* volumeShaper = dynamic_cast<VolumeShaperAudioProcessor*>(shaper.get());
    ASSERT_NE(volumeShaper, nullptr);
    JuceEngineTestAccess::addRowChainNode(*engine, 1, std::move(shaper));
    render(4);

    // Node 1 is the effect after the source; 64 stereo frames make 128 floats.
    const auto scope = engine->effectChains().getRowStereoScope(0, 1, 64);
    ASSERT_EQ(scope.size(), 128u);
    // Default Stereo Pro: each channel leaves as 1.25 tanh(0.4 x).
    const auto expectedLeft = static_cast<float>(1.25 * std::tanh(0.4 * 0.25));
    const auto expectedRight = static_cast<float>(1.25 * std::tanh(0.4 * 0.75));
    // Left is at even indices, about 0.1246, and right at odd ones, about 0.3641, so swapped
    // channels would fail.
    for (size_t i = 0; i < scope.size(); i += 2)
    {
        ASSERT_NEAR(scope[i], expectedLeft, 1.0e-5f) << i;
        ASSERT_NEAR(scope[i + 1], expectedRight, 1.0e-5f) << i;
    }
    // A node without a scope yields zeros at full length, not an empty vector.
    EXPECT_EQ(engine->effectChains().getRowStereoScope(0, 0, 64), std::vector<float>(128, 0.0f)) << "the source has no scope";

    const auto preview = engine->effectChains().getRowShaperPreview(1, 0, 64);
    // 64 steps give 65 points.
    ASSERT_EQ(preview.size(), 65u);
    EXPECT_EQ(preview, volumeShaper->getShaperPreview(64));
    EXPECT_EQ(preview[1], 0.0f) << "the default \"Duck\" starts from silence";
    EXPECT_GT(preview[63], 0.9f);
}

} // namespace
} // namespace tramelo_engine::testing
