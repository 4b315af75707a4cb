/*
 * Runs the engine's device manager through listing its device types and through reopening the
 * virtual device in growing shapes. Both tests work on process-wide state: the virtual device
 * request, the device options, the allocation count with its condition, and an environment
 * variable. Each test therefore sets up what it needs before it builds a manager, and its last
 * line puts the standard virtual device back for the tests that follow in the same process.
 */
#include "engine_plugin/engine/engine_audio_device_manager.h"
#include "engine_plugin/engine/virtual_audio_io_device_type.h"

#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/stderr_to_file.h"
#include "tests/support/virtual_audio_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace tramelo_engine::testing
{
namespace
{
// No JACK server runs under this name, so every JACK probe fails.
class NoJackServer
{
public:
    NoJackServer()
    {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer hold it afterwards.
        if (const char* value = std::getenv(variable); value != nullptr)
            previous = value;
        ::setenv(variable, ("tramelo-absent-" + std::to_string(::getpid())).c_str(), 1);
    }
    ~NoJackServer()
    {
        // A variable that was not set is removed again, since an empty value is not the same as no
        // variable.
        if (previous.has_value())
            ::setenv(variable, previous->c_str(), 1);
        else
            ::unsetenv(variable);
    }

private:
    static constexpr const char* variable = "JACK_DEFAULT_SERVER";
    std::optional<std::string> previous;
};

// A start on the virtual device looks for no JACK server; without it the
// machine's JACK server is looked for, and finding none is no news on stderr.
TEST(EngineAudioDeviceManager, ProbesNoJackForTheVirtualDeviceAndProbesQuietlyOtherwise)
{
    initialiseJuceForProcess();
    const NoJackServer noServer;
    for (const bool virtualDevice : { true, false })
    {
        SCOPED_TRACE(virtualDevice ? "virtual device asked for" : "machine devices only");
        if (virtualDevice)
            tramelo::testing::requestVirtualAudioDevice();
        else
            tramelo::testing::withdrawVirtualAudioRequest();

        // A new manager for each pass: JUCE's manager builds its list of device types once and
        // keeps it, so one made before the request changed would still show the old list.
        EngineAudioDeviceManager manager;
        tramelo::testing::StderrToFile redirect;
        bool listsJack = false;
        for (auto* type : manager.getAvailableDeviceTypes())
        {
            type->scanForDevices();
            listsJack = listsJack || type->getTypeName() == "JACK";
        }
        const auto printed = juce::String(redirect.finish());
        // Only the virtual pass says anything about the list; whether JACK is listed otherwise
        // depends on how JUCE was built.
        if (virtualDevice)
            EXPECT_FALSE(listsJack);
        EXPECT_FALSE(printed.containsIgnoreCase("jack") || printed.containsIgnoreCase("server")) << printed;
    }
    useStandardVirtualDevice();
}

// A device reopened with more output channels or a longer block than any
// before: the manager's own block buffer is made room for when the device
// starts, never in the first block on the audio thread.
TEST(EngineAudioDeviceManager, ADeviceThatGrowsAllocatesNothingInItsFirstBlock)
{
    initialiseJuceForProcess();
    tramelo::testing::requestVirtualAudioDevice();
    auto options = standardDeviceOptions();
    options.outputChannelCount = 8;
    VirtualAudioIODeviceType::setOptions(options);

    struct SilentCallback final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int outputCount,
                                              int samples, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int channel = 0; channel < outputCount; ++channel)
                juce::FloatVectorOperations::clear(outputs[channel], samples);
        }
        void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    } callback;

    // Declared after the callback and so destroyed before it, also when an ASSERT leaves the test
    // early.
    EngineAudioDeviceManager manager;
    ASSERT_EQ(manager.initialise(0, 2, nullptr, false), juce::String());
    manager.addAudioCallback(&callback);
    tramelo::testing::setAllocationCountCondition(&VirtualAudioIODevice::isInsideDeviceCallback);
    struct Shape
    {
        int outputs;
        int block;
    };
    // The first shape is the starting point, the second grows only the block (256 to 4096) and the
    // third only the channels (2 to 8), so a failure tells which growth allocated.
    for (const auto shape : { Shape { 2, 256 }, Shape { 2, 4096 }, Shape { 8, 4096 } })
    {
        SCOPED_TRACE(std::to_string(shape.outputs) + " outputs, " + std::to_string(shape.block) + " samples");
        auto setup = manager.getAudioDeviceSetup();
        // With the default channels left on, the manager would choose the outputs itself and
        // ignore the bits set below.
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.outputChannels.setRange(0, shape.outputs, true);
        setup.bufferSize = shape.block;
        ASSERT_EQ(manager.setAudioDeviceSetup(setup, true), juce::String());
        // Fetched again in each pass, because a new setup may replace the device object.
        auto* device = dynamic_cast<VirtualAudioIODevice*>(manager.getCurrentAudioDevice());
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->getCurrentBufferSizeSamples(), shape.block);
        // Reset after the reopening, so that the count covers just the one block rendered next.
        tramelo::testing::resetCountedAllocations();
        ASSERT_EQ(device->renderBlocks(1), 1);
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    }
    tramelo::testing::setAllocationCountCondition(nullptr);
    manager.removeAudioCallback(&callback);
    manager.closeAudioDevice();
    useStandardVirtualDevice();
}

} // namespace
} // namespace tramelo_engine::testing
