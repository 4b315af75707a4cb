// The device callback's hand-offs: the channel table JUCE reads, and seeks
// made while blocks render.
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
constexpr double rate = 48000.0;

// Records where each rendered block started and how many seeks had returned
// when it rendered; can seek from inside a block, as a message thread landing
// mid-block would, and can take a while, to widen the window for one.
class SeekProbe : public EngineProcessorBase
{
public:
    struct Record
    {
        double startSeconds = 0.0;
        int seeksStarted = 0;
        int seeksReturned = 0;
    };

    explicit SeekProbe(JuceEngine& owner) : engine(owner), records(32768) {}
    const juce::String getName() const override { return "SeekProbe"; }

    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        const int index = count.load(std::memory_order_relaxed);
        if (index < static_cast<int>(records.size()))
        {
            records[static_cast<size_t>(index)] = { JuceEngineTestAccess::renderBlockStartSeconds(engine),
                                                    seeksStarted.load(std::memory_order_acquire),
                                                    seeksReturned.load(std::memory_order_acquire) };
            count.store(index + 1, std::memory_order_release);
        }
        if (const double seek = seekInsideBlock.exchange(std::numeric_limits<double>::quiet_NaN());
            ! std::isnan(seek))
            engine.setTransportSeconds(seek);
        const auto until = juce::Time::getHighResolutionTicks()
                         + juce::Time::secondsToHighResolutionTicks(busySeconds.load(std::memory_order_relaxed));
        while (juce::Time::getHighResolutionTicks() < until)
        {
        }
    }

    const Record& operator[](int index) const { return records[static_cast<size_t>(index)]; }

    std::atomic<int> count { 0 };
    std::atomic<int> seeksStarted { 0 };
    std::atomic<int> seeksReturned { 0 };
    std::atomic<double> seekInsideBlock { std::numeric_limits<double>::quiet_NaN() };
    std::atomic<double> busySeconds { 0.0 };

private:
    JuceEngine& engine;
    std::vector<Record> records;
};

class MetronomeAudioCallbackTest : public EngineTest
{
protected:
    void open(VirtualAudioDeviceOptions::Pacing pacing, int block, int outputs = 2)
    {
        auto options = standardDeviceOptions();
        options.pacing = pacing;
        options.outputChannelCount = outputs;
        VirtualAudioIODeviceType::setOptions(options);
        initialiseQuietly();
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().configureAudioDevice(rate, block, 0, "test"));
        drainMessages();
    }

    SeekProbe& addProbe()
    {
        auto probe = std::make_unique<SeekProbe>(*engine);
        auto* plain = probe.get();
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(probe));
        drainMessages();
        return *plain;
    }
};

TEST_F(MetronomeAudioCallbackTest, DeviceWithMoreThanThirtyTwoOutputsGetsEveryChannel)
{
    constexpr int outputs = 40;
    constexpr int block = 256;
    open(VirtualAudioDeviceOptions::Pacing::manual, block, outputs);
    auto& manager = engine->getDeviceManager();
    auto setup = manager.getAudioDeviceSetup();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange(0, outputs, true);
    {
        const EngineLogCapture quiet;
        ASSERT_EQ(manager.setAudioDeviceSetup(setup, true), juce::String());
        drainMessages();
    }
    ASSERT_EQ(device()->getActiveOutputChannels().countNumberOfSetBits(), outputs);

    // A source wired straight to the last device output.
    auto& graph = JuceEngineTestAccess::graph(*engine);
    const auto output = JuceEngineTestAccess::audioOutput(*engine)->nodeID;
    {
        const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
        const auto source = graph.addNode(std::make_unique<ConstantSourceProcessor>(0.25f), {}, JuceEngine::deferredUpdate);
        ASSERT_TRUE(graph.addConnection({ { source->nodeID, 0 }, { output, outputs - 1 } }, JuceEngine::deferredUpdate));
    }
    drainMessages();

    juce::AudioBuffer<float> buffer(outputs, block);
    for (int channel = 0; channel < outputs; ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 9.0f, block);
    engine->getMetronome()->audioDeviceIOCallbackWithContext(nullptr, 0, buffer.getArrayOfWritePointers(), outputs,
                                                            block, {});
    for (int channel = 0; channel < outputs - 1; ++channel)
        EXPECT_EQ(buffer.getMagnitude(channel, 0, block), 0.0f) << "channel " << channel;
    EXPECT_EQ(buffer.getSample(outputs - 1, 0), 0.25f);
    EXPECT_EQ(buffer.getSample(outputs - 1, block - 1), 0.25f);
}

TEST_F(MetronomeAudioCallbackTest, SeekMadeWhileABlockRendersStartsTheNextBlock)
{
    constexpr int block = 512;
    open(VirtualAudioDeviceOptions::Pacing::manual, block);
    auto& probe = addProbe();
    ASSERT_TRUE(engine->play());
    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE(i);
        const double target = 7.0 + 0.37 * i;
        const int before = probe.count.load();
        probe.seekInsideBlock.store(target);
        ASSERT_EQ(device()->renderBlocks(1), 1);
        EXPECT_EQ(engine->getTransportSeconds(), target) << "a seek not yet taken reads as the position";
        EXPECT_EQ(engine->getMetronome()->getPositionMs(), target * 1000.0);
        ASSERT_EQ(device()->renderBlocks(2), 2);
        ASSERT_EQ(probe.count.load(), before + 3);
        EXPECT_EQ(probe[before + 1].startSeconds, target);
        EXPECT_DOUBLE_EQ(probe[before + 2].startSeconds, target + block / rate);
        EXPECT_DOUBLE_EQ(engine->getMetronome()->getPositionMs(), (target + block / rate) * 1000.0);
    }
}

TEST_F(MetronomeAudioCallbackTest, EverySeekWhileTheDeviceRunsIsTakenByTheNextBlock)
{
    constexpr int block = 128;
    constexpr int seeks = 150;
    open(VirtualAudioDeviceOptions::Pacing::realTime, block);
    auto& probe = addProbe();
    // A block that renders for a while makes seeks land inside blocks.
    probe.busySeconds.store(0.4 * block / rate);
    ASSERT_TRUE(engine->play());
    for (int i = 0; i < seeks; ++i)
    {
        const int before = probe.count.load();
        probe.seeksStarted.store(i + 1, std::memory_order_release);
        engine->setTransportSeconds(100.0 + 0.5 * i);
        probe.seeksReturned.store(i + 1, std::memory_order_release);
        // Three blocks rendered after the seek returned.
        ASSERT_TRUE(pumpUntil([&] {
            const int recorded = probe.count.load();
            int after = 0;
            for (int k = before; k < recorded; ++k)
                after += probe[k].seeksReturned == i + 1 ? 1 : 0;
            return after >= 3;
        }));
    }
    engine->pause();

    // The first block rendered after a seek returned may have started before
    // it; the one after that started later. One of the two starts at the seek
    // and the next continues from there. The seek may also be taken before the
    // test thread marks its return (a thread preempted between the two runs
    // the device's blocks meanwhile), but never before it was made.
    const int recorded = probe.count.load();
    int from = 0;
    for (int i = 0; i < seeks; ++i)
    {
        SCOPED_TRACE(i);
        const double target = 100.0 + 0.5 * i;
        while (from < recorded && probe[from].seeksStarted < i + 1)
            ++from;
        int returned = from;
        while (returned < recorded && probe[returned].seeksReturned < i + 1)
            ++returned;
        ASSERT_LT(returned + 2, recorded);
        int taken = from;
        while (taken <= returned + 1 && probe[taken].startSeconds != target)
            ++taken;
        if (taken > returned + 1)
        {
            ADD_FAILURE() << "neither block after the seek returned starts at " << target << ": "
                          << probe[returned].startSeconds << ", " << probe[returned + 1].startSeconds;
            continue;
        }
        EXPECT_DOUBLE_EQ(probe[taken + 1].startSeconds, target + block / rate);
    }
}

} // namespace
} // namespace tramelo_engine::testing
