#include "engine_plugin/engine/virtual_audio_io_device.h"
#include "engine_plugin/engine/virtual_audio_io_device_type.h"
#include "tests/support/debug_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace tramelo_engine
{
namespace
{
// Copies input to output and adds a marker level, remembering its thread.
class LoopbackCallback : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext(const float* const* inputs, int inputCount, float* const* outputs,
                                          int outputCount, int samples, const juce::AudioIODeviceCallbackContext&) override
    {
        callbackThread = std::this_thread::get_id();
        insideFlagSeen = VirtualAudioIODevice::isInsideDeviceCallback();
        for (int c = 0; c < outputCount; ++c)
            for (int i = 0; i < samples; ++i)
                outputs[c][i] = (c < inputCount ? inputs[c][i] : 0.0f) + offset;
        if (lengths.size() < 64)
            lengths.push_back(samples);
        blocks.fetch_add(1);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override { startedRate = device->getCurrentSampleRate(); }
    void audioDeviceStopped() override { stopped = true; }

    float offset = 0.0f;
    double startedRate = 0.0;
    bool stopped = false;
    bool insideFlagSeen = false;
    std::atomic<int> blocks { 0 };
    std::vector<int> lengths;
    std::thread::id callbackThread;
};

std::unique_ptr<VirtualAudioIODevice> openDevice(VirtualAudioDeviceOptions options, int inputs = 2, int block = 64)
{
    auto device = std::make_unique<VirtualAudioIODevice>(options);
    juce::BigInteger in, out;
    in.setRange(0, inputs, true);
    out.setRange(0, 2, true);
    EXPECT_TRUE(device->open(in, out, 48000.0, block).isEmpty());
    return device;
}

VirtualAudioDeviceOptions manual()
{
    VirtualAudioDeviceOptions options;
    options.pacing = VirtualAudioDeviceOptions::Pacing::manual;
    return options;
}

TEST(VirtualAudioIODevice, ManualRenderingCapturesTheOutputAndSilentInput)
{
    auto device = openDevice(manual());
    LoopbackCallback callback;
    callback.offset = 0.5f;
    EXPECT_EQ(device->renderBlocks(1), 0) << "nothing renders before start";
    device->start(&callback);
    EXPECT_EQ(callback.startedRate, 48000.0);
    EXPECT_EQ(device->renderBlocks(3), 3);
    EXPECT_EQ(callback.callbackThread, std::this_thread::get_id());
    EXPECT_TRUE(callback.insideFlagSeen);
    EXPECT_FALSE(VirtualAudioIODevice::isInsideDeviceCallback());

    juce::AudioBuffer<float> captured(2, 1000);
    ASSERT_EQ(device->readCapturedOutput(captured), 192);
    for (int i = 0; i < 192; ++i)
        ASSERT_EQ(captured.getSample(1, i), 0.5f);
    EXPECT_EQ(device->getCapturedFrameCount(), 0);
    device->stop();
    EXPECT_TRUE(callback.stopped);
    EXPECT_EQ(device->renderBlocks(1), 0);
}

TEST(VirtualAudioIODevice, TestToneInput)
{
    auto options = manual();
    options.input = VirtualAudioDeviceOptions::Input::testTone;
    options.toneFrequency = 1000.0;
    options.toneLevel = 0.5f;
    auto device = openDevice(options);
    LoopbackCallback callback;
    device->start(&callback);
    device->renderBlocks(2);
    juce::AudioBuffer<float> captured(2, 128);
    ASSERT_EQ(device->readCapturedOutput(captured), 128);
    for (int i = 0; i < 128; ++i)
    {
        const float expected = 0.5f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0));
        ASSERT_NEAR(captured.getSample(0, i), expected, 1e-5f) << i;
        ASSERT_EQ(captured.getSample(0, i), captured.getSample(1, i));
    }
    device->stop();
}

TEST(VirtualAudioIODevice, BlocksTakeTheGivenLengthsInTurnWithinTheAnnouncedSize)
{
    auto options = manual();
    options.input = VirtualAudioDeviceOptions::Input::testTone;
    options.toneFrequency = 1000.0;
    options.toneLevel = 0.5f;
    // Out-of-range lengths are held to one sample and the announced 64.
    options.blockLengths = { 10, 1, 200, 0, 33 };
    auto device = openDevice(options);
    LoopbackCallback callback;
    device->start(&callback);
    ASSERT_EQ(device->renderBlocks(7), 7);
    EXPECT_EQ(callback.lengths, (std::vector<int> { 10, 1, 64, 1, 33, 10, 1 }));

    // The input tone runs on across blocks of any length, and the capture
    // holds exactly the frames delivered.
    juce::AudioBuffer<float> captured(2, 1000);
    ASSERT_EQ(device->readCapturedOutput(captured), 120);
    for (int i = 0; i < 120; ++i)
    {
        const float expected = 0.5f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0));
        ASSERT_NEAR(captured.getSample(0, i), expected, 1e-5f) << i;
    }
    device->stop();
}

TEST(VirtualAudioIODevice, FullCaptureDropsAndCountsFrames)
{
    auto options = manual();
    options.captureCapacityFrames = 100;
    auto device = openDevice(options);
    LoopbackCallback callback;
    device->start(&callback);
    device->renderBlocks(3); // 192 frames into room for 100
    EXPECT_EQ(device->getCapturedFrameCount(), 100);
    EXPECT_EQ(device->getDroppedFrameCount(), 92);
    device->discardCapturedOutput();
    EXPECT_EQ(device->getCapturedFrameCount(), 0);
    // The callback goes before the device: stop the device while it still exists.
    device->stop();
}

TEST(VirtualAudioIODevice, RealTimePacingRendersOnItsOwnThread)
{
    VirtualAudioDeviceOptions options;
    auto device = openDevice(options, 0, 256);
    LoopbackCallback callback;
    device->start(&callback);
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (callback.blocks.load() < 4 && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::yield();
    device->stop();
    EXPECT_GE(callback.blocks.load(), 4);
    EXPECT_NE(callback.callbackThread, std::this_thread::get_id());
    EXPECT_TRUE(callback.stopped);
    EXPECT_GE(device->getCapturedFrameCount(), 4 * 256);
}

// Holds its first block until released, and remembers whether the device
// reported the stop while that block was still inside.
class HeldBlockCallback : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const*, int, int,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        inside.store(true);
        entered.store(true);
        // A spin, not a wait: the block must stay inside however the device
        // tries to stop the thread.
        while (! released.load())
            std::this_thread::yield();
        inside.store(false);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override
    {
        stoppedWhileInside.store(inside.load());
        stopped.store(true);
    }

    std::atomic<bool> entered { false };
    std::atomic<bool> inside { false };
    std::atomic<bool> released { false };
    std::atomic<bool> stopped { false };
    std::atomic<bool> stoppedWhileInside { false };
};

bool becomesTrueSoon(const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The callback's stop is where the engine lets go of what its blocks read: it
// must not come while a block that outlasted the stop's patience is inside.
TEST(VirtualAudioIODevice, StopWaitsForABlockHeldPastItsPatience)
{
    const tramelo::testing::DebugCapture log;
    VirtualAudioDeviceOptions options;
    options.stopPatienceMs = 1;
    auto device = openDevice(options, 0, 64);
    HeldBlockCallback callback;
    device->start(&callback);
    ASSERT_TRUE(becomesTrueSoon([&] { return callback.entered.load(); }));

    std::thread stopper([&] { device->stop(); });
    const auto patienceOver = [&] {
        for (const auto& line : log.lines())
            if (line.find("render thread still in a block") != std::string::npos)
                return true;
        return false;
    };
    const bool overdue = becomesTrueSoon([&] { return patienceOver() || callback.stopped.load(); });
    EXPECT_TRUE(overdue);
    EXPECT_FALSE(callback.stopped.load()) << "the stop was reported while the block ran";

    callback.released.store(true);
    stopper.join();
    EXPECT_TRUE(callback.stopped.load());
    EXPECT_FALSE(callback.stoppedWhileInside.load());
    EXPECT_FALSE(device->isPlaying());
}

// How long the real-time thread waits after a block: blocks already due go
// at once; while sound comes out each block waits for its own time; after a
// second of digital silence (nobody can tell when a silent block was made)
// the thread sleeps a burst's length past the next block's time and then
// renders the blocks due meanwhile back to back.
TEST(VirtualAudioIODevice, RealTimePacingWaitsPerBlockWhileSoundingAndInBurstsAfterASecondOfSilence)
{
    constexpr double block = 10.0; // ms
    struct Case
    {
        const char* name;
        double nowMs;
        double dueMs;
        double silentMs;
        double expectedWaitMs;
    };
    const Case cases[] {
        { "sounding: until the next block", 100.0, 104.0, 0.0, 4.0 },
        { "sounding, behind: at once", 100.0, 95.0, 0.0, 0.0 },
        { "silent under a second: per block", 100.0, 104.0, 990.0, 4.0 },
        { "silent a second: a burst later", 100.0, 104.0, 1000.0, 4.0 + VirtualAudioIODevice::quietBurstMs },
        { "silent, behind: catches up at once", 100.0, 95.0, 5000.0, 0.0 },
        { "silent, due now: a burst later", 100.0, 100.0, 5000.0, VirtualAudioIODevice::quietBurstMs },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(VirtualAudioIODevice::realTimeWaitMs(c.nowMs, c.dueMs, c.silentMs / block, block),
                         c.expectedWaitMs)
            << c.name;
}

TEST(VirtualAudioIODeviceType, OneDeviceUnderItsName)
{
    VirtualAudioIODeviceType type;
    EXPECT_EQ(type.getTypeName(), "Virtual");
    EXPECT_EQ(type.getDeviceNames(), juce::StringArray { "Virtual Audio Device" });
    std::unique_ptr<juce::AudioIODevice> device(type.createDevice("Virtual Audio Device", {}));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(type.getIndexOfDevice(device.get(), false), 0);
    EXPECT_EQ(std::unique_ptr<juce::AudioIODevice>(type.createDevice("hw:0", {})), nullptr);
}

} // namespace
} // namespace tramelo_engine
