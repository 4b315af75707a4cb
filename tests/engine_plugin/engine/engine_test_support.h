#pragma once

#include "embedding/debug_output.h"
#include "engine_plugin/engine/engine_processor_base.h"
#include "engine_plugin/engine/juce_engine.h"
#include "engine_plugin/engine/row_post_processor.h"
#include "engine_plugin/engine/track_input_processor.h"
#include "engine_plugin/engine/virtual_audio_io_device.h"
#include "engine_plugin/engine/virtual_audio_io_device_type.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo_engine
{

// Reaches the engine's internals for tests (declared a friend by JuceEngine).
struct JuceEngineTestAccess
{
    static juce::AudioProcessorGraph& graph(JuceEngine& e) { return e.playbackGraph; }
    static std::vector<JuceEngine::EngineRow>& rows(JuceEngine& e) { return e.rows; }
    static std::vector<JuceEngine::EngineGroup>& groups(JuceEngine& e) { return e.trackGroups; }
    static JuceEngine::NodePtr masterInput(JuceEngine& e) { return e.masterInputNode; }
    static JuceEngine::NodePtr masterGain(JuceEngine& e) { return e.masterGainNode; }
    static JuceEngine::NodePtr masterPan(JuceEngine& e) { return e.masterPanNode; }
    static JuceEngine::NodePtr audioOutput(JuceEngine& e) { return e.audioOutputNode; }
    static juce::Array<JuceEngine::NodeID>* masterChain(JuceEngine& e) { return e.masterEffectChain.get(); }
    static std::recursive_mutex& engineMutex(JuceEngine& e) { return e.engineMutex; }

    // Puts a processor into a row's effect chain, as the chain operations will.
    static JuceEngine::NodeID addRowChainNode(JuceEngine& e, int rowIndex, std::unique_ptr<juce::AudioProcessor> p)
    {
        const std::lock_guard<std::recursive_mutex> lock(e.engineMutex);
        auto node = e.playbackGraph.addNode(std::move(p), {}, JuceEngine::deferredUpdate);
        e.rows[static_cast<size_t>(rowIndex)].chainNodeIds.add(node->nodeID);
        e.rows[static_cast<size_t>(rowIndex)].chainNames.add(node->getProcessor()->getName());
        e.rebuildRowChain(rowIndex, JuceEngine::deferredUpdate);
        return node->nodeID;
    }

    // Closes batches and loads a failed test may have left open.
    static void closeOpenBrackets(JuceEngine& e)
    {
        e.graphBatchDepth = 0;
        e.clipLoadDepth = 0;
        e.batchRebuildPending = e.batchWaveformResetPending = false;
        e.clipLoadRebuildPending = e.clipLoadWaveformResetPending = false;
    }
};

namespace testing
{

// Collects the debug output while it lives.
class EngineLogCapture
{
public:
    EngineLogCapture() noexcept { previous = tramelo::setDebugOutputTarget({ &EngineLogCapture::receive, this }); }
    ~EngineLogCapture() { tramelo::setDebugOutputTarget(previous); }

    std::vector<std::string> lines() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> result;
        size_t start = 0;
        while (start < text.size())
        {
            const auto end = text.find('\n', start);
            result.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return result;
    }

    int count(const std::string& line) const
    {
        const auto all = lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }

    bool containsPrefix(const std::string& prefix) const
    {
        for (const auto& line : lines())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

private:
    static void receive(void* context, std::string_view received)
    {
        auto* self = static_cast<EngineLogCapture*>(context);
        const std::lock_guard<std::mutex> lock(self->mutex);
        self->text.append(received);
    }

    mutable std::mutex mutex;
    std::string text;
    tramelo::DebugOutputTarget previous;
};

// Adds a constant to every sample of both channels: a test source whose
// level shows exactly how often it reached the output.
class ConstantSourceProcessor : public EngineProcessorBase
{
public:
    explicit ConstantSourceProcessor(float levelToAdd) : level(levelToAdd) {}
    const juce::String getName() const override { return "ConstantSource"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::add(buffer.getWritePointer(channel), level, buffer.getNumSamples());
    }

private:
    float level;
};

// One engine per process: every test starts from a freshly shut-down engine
// on the virtual device in manual pacing.
class EngineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Kept for the whole process: the engine singleton outlives every test.
        static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
        (void) juceInitialiser;
        VirtualAudioDeviceOptions options;
        options.pacing = VirtualAudioDeviceOptions::Pacing::manual;
        options.preferOverHardware = true;
        options.captureCapacityFrames = 48000 * 12;
        VirtualAudioIODeviceType::setOptions(options);
    }

    void SetUp() override
    {
        engine = &JuceEngine::getInstance();
        const EngineLogCapture quiet;
        JuceEngineTestAccess::closeOpenBrackets(*engine);
        engine->initialiseEngine();
        engine->shutdownEngine();
        drainMessages();
    }

    void TearDown() override
    {
        const EngineLogCapture quiet;
        JuceEngineTestAccess::closeOpenBrackets(*engine);
        engine->shutdownEngine();
        drainMessages();
    }

    void initialiseQuietly()
    {
        const EngineLogCapture quiet;
        engine->initialiseEngine();
        drainMessages();
    }

    // Runs every message posted so far (the graph's asynchronous rebuilds among them).
    static void drainMessages()
    {
        bool reached = false;
        juce::MessageManager::callAsync([&reached] { reached = true; });
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (! reached && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        ASSERT_TRUE(reached);
    }

    VirtualAudioIODevice* device() const
    {
        return dynamic_cast<VirtualAudioIODevice*>(engine->getDeviceManager().getCurrentAudioDevice());
    }

    // Renders whole blocks after the graph has settled and returns the captured output.
    juce::AudioBuffer<float> render(int blocks)
    {
        drainMessages();
        auto* d = device();
        if (d == nullptr)
        {
            ADD_FAILURE() << "no virtual device";
            return {};
        }
        d->discardCapturedOutput();
        d->renderBlocks(blocks);
        juce::AudioBuffer<float> out(2, blocks * d->getCurrentBufferSizeSamples());
        out.clear();
        const int read = d->readCapturedOutput(out);
        EXPECT_EQ(read, out.getNumSamples());
        return out;
    }

    // The level of a channel at the end of a render (every graph stage is
    // per block, so the last sample shows the settled value).
    static float lastSample(const juce::AudioBuffer<float>& buffer, int channel)
    {
        return buffer.getNumSamples() > 0 ? buffer.getSample(channel, buffer.getNumSamples() - 1) : 0.0f;
    }

    std::vector<JuceEngine::EngineRow>& rows() { return JuceEngineTestAccess::rows(*engine); }

    JuceEngine* engine = nullptr;
};

} // namespace testing
} // namespace tramelo_engine
