#pragma once

#include "tests/engine_plugin/engine/engine_test_access.h"
#include "tests/support/debug_capture.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/virtual_audio_request.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tramelo_engine::testing
{

// Collects the engine's debug lines while it lives.
class EngineLogCapture
{
public:
    std::vector<std::string> lines() const { return capture.lines(); }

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
    tramelo::testing::DebugCapture capture;
};

// The virtual device every engine test starts from: manual pacing, twelve
// seconds of captured output.
inline VirtualAudioDeviceOptions standardDeviceOptions()
{
    VirtualAudioDeviceOptions options;
    options.pacing = VirtualAudioDeviceOptions::Pacing::manual;
    options.captureCapacityFrames = 48000 * 12;
    return options;
}

// Asks for the virtual device (it then comes before any hardware) with the
// standard options; the engine's next start takes it.
inline void useStandardVirtualDevice()
{
    tramelo::testing::requestVirtualAudioDevice();
    VirtualAudioIODeviceType::setOptions(standardDeviceOptions());
}

// One JUCE initialiser for the whole process: the engine singleton outlives
// every test.
inline void initialiseJuceForProcess()
{
    static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    (void) juceInitialiser;
}

// Brings the engine back to its constructed state, whatever ran before.
// Shutdown clears only an initialised engine: the start/stop pair also clears
// rows a test made without ever initialising.
inline void resetEngineForTest(JuceEngine& engine)
{
    const EngineLogCapture quiet;
    JuceEngineTestAccess::closeOpenBrackets(engine);
    engine.initialiseEngine();
    // The tempo the effects sync to is the process's and outlives a shutdown.
    engine.setMetronomeBpm(120.0);
    engine.shutdownEngine();
    JuceEngineTestAccess::resetSessionChoices(engine);
    // The callback statistics last until asked to start again, across sessions.
    engine.resetRealtimePerformanceStats();
}

// Points XDG_DATA_HOME (the plug-in guard's folder) at a fresh folder for one test.
class ScopedDataHome
{
public:
    ScopedDataHome()
    {
        folder = juce::File::createTempFile("tramelo-data-home");
        folder.createDirectory();
        const auto previousValue = std::getenv("XDG_DATA_HOME");
        hadPrevious = previousValue != nullptr;
        if (hadPrevious)
            previous = previousValue;
        setenv("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedDataHome()
    {
        if (hadPrevious)
            setenv("XDG_DATA_HOME", previous.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        folder.deleteRecursively();
    }
    juce::File folder;

private:
    bool hadPrevious = false;
    std::string previous;
};

// A device's rate and block size changed one after another, to its top rate
// with long blocks, to a low rate with the shortest, to odd block lengths and
// back to the first rate.
struct DeviceSetting
{
    double rate;
    int block;
};
inline constexpr DeviceSetting deviceRateChanges[] = { { 96000.0, 4096 }, { 22050.0, 16 }, { 48000.0, 441 },
                                                       { 44100.0, 1000 } };

// One engine per process: every test starts from a freshly shut-down engine
// on the virtual device in manual pacing.
class EngineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        initialiseJuceForProcess();
        useStandardVirtualDevice();
    }

    void SetUp() override
    {
        engine = &JuceEngine::getInstance();
        resetEngineForTest(*engine);
        drainMessages();
    }

    void TearDown() override
    {
        const EngineLogCapture quiet;
        JuceEngineTestAccess::closeOpenBrackets(*engine);
        engine->shutdownEngine();
        JuceEngineTestAccess::resetSessionChoices(*engine);
        useStandardVirtualDevice();
        drainMessages();
    }

    // Runs the message loop until a condition holds; false after the limit.
    static bool pumpUntil(const std::function<bool()>& condition, int limitMilliseconds = 5000)
    {
        return tramelo::testing::pumpMessageLoopUntil(condition, limitMilliseconds);
    }

    void initialiseQuietly()
    {
        const EngineLogCapture quiet;
        engine->initialiseEngine();
        drainMessages();
    }

    // Reopens the device at a rate and block size, as the user's settings
    // do; true when the device took them.
    bool reopenDeviceAt(double rate, int block)
    {
        bool done = false;
        {
            const EngineLogCapture quiet;
            done = engine->devices().configureAudioDevice(rate, block, 0, "test");
        }
        drainMessages();
        auto* d = device();
        return done && d != nullptr && d->getCurrentSampleRate() == rate && d->getCurrentBufferSizeSamples() == block;
    }

    // Runs every message posted so far (the graph's asynchronous rebuilds among them).
    static void drainMessages() { ASSERT_TRUE(runPostedMessages()); }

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

} // namespace tramelo_engine::testing
