#include "engine_plugin/engine/engine_audio_device_manager.h"
#include "engine_plugin/engine/virtual_audio_io_device_type.h"

#include "tests/engine_plugin/engine/engine_test_support.h"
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
        if (const char* value = std::getenv(variable); value != nullptr)
            previous = value;
        ::setenv(variable, ("tramelo-absent-" + std::to_string(::getpid())).c_str(), 1);
    }
    ~NoJackServer()
    {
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

        EngineAudioDeviceManager manager;
        tramelo::testing::StderrToFile redirect;
        bool listsJack = false;
        for (auto* type : manager.getAvailableDeviceTypes())
        {
            type->scanForDevices();
            listsJack = listsJack || type->getTypeName() == "JACK";
        }
        const auto printed = juce::String(redirect.finish());
        if (virtualDevice)
            EXPECT_FALSE(listsJack);
        EXPECT_FALSE(printed.containsIgnoreCase("jack") || printed.containsIgnoreCase("server")) << printed;
    }
    useStandardVirtualDevice();
}

} // namespace
} // namespace tramelo_engine::testing
