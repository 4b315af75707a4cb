#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/support/allocation_counter.h"

#include "engine_plugin/engine/simple_gain_processor.h"

#include <atomic>
#include <cstdlib>

namespace tramelo_engine::testing
{
namespace
{
class AudioThreadAllocationTest : public EngineTest,
                                  public ::testing::WithParamInterface<VirtualAudioDeviceOptions::Pacing>
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        tramelo::testing::setAllocationCountCondition(&VirtualAudioIODevice::isInsideDeviceCallback);
        auto options = VirtualAudioIODeviceType::getOptions();
        savedOptions = options;
        options.pacing = GetParam();
        VirtualAudioIODeviceType::setOptions(options);
        initialiseQuietly();

        // Every kind of bus stage: rows with sources, a volume lane, pan and
        // gain, a group with its meter, master gain and pan.
        for (int i = 0; i < 8; ++i)
            engine->addRow("Row", 0);
        for (int i = 0; i < 9; ++i)
        {
            JuceEngineTestAccess::addRowChainNode(*engine, i, std::make_unique<ConstantSourceProcessor>(0.01f));
            engine->setTrackAutomationPoints(i, { { 0.0, 0.2f }, { 500.0, 1.0f } });
            engine->setRowPan(i, 0.1f * static_cast<float>(i));
        }
        engine->configureTrackGroups({ groupVar("A", { 2, 3, 4 }, 1.5, 0.3) });
        engine->setMasterGain(1.8f);
        engine->setMasterPan(0.4f);
        // Playing with the metronome on: clicks happen while allocations are counted.
        engine->setMetronomeBpm(240.0);
        engine->setMetronomeEnabled(true);
        ASSERT_TRUE(engine->play());
        drainMessages();
    }

    void TearDown() override
    {
        tramelo::testing::setAllocationCountCondition(nullptr);
        EngineTest::TearDown();
        VirtualAudioIODeviceType::setOptions(savedOptions);
    }

    // Waits (message loop running) until the device has rendered `count` more blocks.
    void letDeviceRender(int count)
    {
        auto* d = device();
        ASSERT_NE(d, nullptr);
        if (GetParam() == VirtualAudioDeviceOptions::Pacing::manual)
        {
            d->renderBlocks(count);
            return;
        }
        const auto target = d->getRenderedBlockCount() + count;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (d->getRenderedBlockCount() < target && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        ASSERT_GE(d->getRenderedBlockCount(), target);
    }

    VirtualAudioDeviceOptions savedOptions;
};

TEST_P(AudioThreadAllocationTest, SteadyStateRenderingAllocatesNothing)
{
    letDeviceRender(8); // warm-up: the graph installs its render sequence
    tramelo::testing::resetCountedAllocations();
    letDeviceRender(64);
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);

    auto* d = device();
    ASSERT_NE(d, nullptr);
    juce::AudioBuffer<float> tail(2, 512);
    d->discardCapturedOutput();
    letDeviceRender(1);
    d->readCapturedOutput(tail);
    EXPECT_GT(std::abs(tail.getSample(1, 511)), 0.0f) << "the graph really rendered";
}

TEST_P(AudioThreadAllocationTest, LoopSplitsAndWrapsAllocateNothing)
{
    // A short loop: segments of changing length, and wraps.
    engine->setLoopRegion(true, 0.0, 0.25);
    drainMessages();
    letDeviceRender(8);
    tramelo::testing::resetCountedAllocations();
    letDeviceRender(64);
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
}

TEST_P(AudioThreadAllocationTest, PlayingLanesWhileSnapshotsAreRepublishedAllocateNothing)
{
    // Gain, pan and an effect lane on every row, master lanes, all moving.
    for (int i = 0; i < 9; ++i)
    {
        ASSERT_TRUE(engine->insertTrackEffect(i, "Gain", true));
        engine->setRowGainAutomationPoints(i, { { 0.0, 0.2f }, { 400.0, 0.9f }, { 800.0, 0.4f } });
        engine->setRowPanAutomationPoints(i, { { 0.0, 0.0f }, { 600.0, 1.0f } });
        engine->setTrackEffectAutomationPoints(i, 1, "Volume", 0.0f, 3.0f, { { 0.0, 0.1f }, { 700.0, 0.8f } });
    }
    engine->setMasterGainAutomationPoints({ { 0.0, 0.5f }, { 500.0, 0.7f } });
    engine->setMasterPanAutomationPoints({ { 0.0, 0.3f }, { 900.0, 0.6f } });
    drainMessages();
    letDeviceRender(8);

    tramelo::testing::resetCountedAllocations();
    for (int round = 0; round < 32; ++round)
    {
        // A new snapshot every couple of blocks, old ones retired meanwhile.
        engine->setRowGainAutomationPoints(round % 9, { { 0.0, 0.3f }, { 1000.0 + round, 0.9f } });
        engine->setMasterEffectAutomationPoints(0, "Volume", 0.0f, 3.0f, { { 0.0, 0.01f * round } });
        letDeviceRender(2);
    }
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    EXPECT_TRUE(JuceEngineTestAccess::rows(*engine)[0].gainProcessor->isAutomationOn()) << "the lanes really played";
}

// Allocates in its block when armed: proves the counting sees both kinds.
class PlantedAllocation : public EngineProcessorBase
{
public:
    enum class Kind
    {
        none,
        operatorNew,
        cMalloc
    };
    const juce::String getName() const override { return "PlantedAllocation"; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        switch (kind.load())
        {
            case Kind::operatorNew: kept = new int(1); delete static_cast<int*>(kept); break;
            case Kind::cMalloc: kept = std::malloc(16); std::free(kept); break;
            case Kind::none: break;
        }
    }
    std::atomic<Kind> kind { Kind::none };
    // Volatile, so the compiler cannot drop an allocation nobody reads.
    void* volatile kept = nullptr;
};

TEST_P(AudioThreadAllocationTest, PlantedAllocationsAreCounted)
{
    auto planted = std::make_unique<PlantedAllocation>();
    auto* plain = planted.get();
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(planted));
    drainMessages();
    letDeviceRender(8);
    for (const auto kind : { PlantedAllocation::Kind::operatorNew, PlantedAllocation::Kind::cMalloc })
    {
        plain->kind = kind;
        tramelo::testing::resetCountedAllocations();
        letDeviceRender(4);
        plain->kind = PlantedAllocation::Kind::none;
        EXPECT_GT(tramelo::testing::countedAllocations(), 0) << (kind == PlantedAllocation::Kind::cMalloc ? "malloc" : "new");
    }
}

INSTANTIATE_TEST_SUITE_P(Pacing, AudioThreadAllocationTest,
                         ::testing::Values(VirtualAudioDeviceOptions::Pacing::manual,
                                           VirtualAudioDeviceOptions::Pacing::realTime),
                         [](const auto& info) {
                             return info.param == VirtualAudioDeviceOptions::Pacing::manual ? "Manual" : "RealTime";
                         });

} // namespace
} // namespace tramelo_engine::testing
