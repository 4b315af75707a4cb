// The client against the real engine plug-in library, registered on the same
// messenger as the host would, every call crossing as encoded bytes. The
// plug-in is still the placeholder that answers "not implemented" to every
// method, so this shows each operation's policy meeting the real plug-in's
// answers; once the engine bridge answers, the same flow must start the
// engine, add a row, play and read meters.
#include "embedding/messenger_link.h"
#include "embedding/plugin_registrar_manager.h"
#include "tests/support/debug_capture.h"
#include "tests/support/message_loop_fixture.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/tramelo_engine.h"

#include <gmock/gmock.h>

#include <dlfcn.h>

namespace tramelo
{
namespace
{
using RegisterFunction = void (*)(TrameloDesktopPluginRegistrarRef);

// Stays loaded for the whole run: handlers and posted messages hold its code.
void* loadEnginePlugin()
{
    static void* handle = dlopen(TRAMELO_ENGINE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

class EnginePluginEndToEndTest : public testing::MessageLoopTest
{
protected:
    void TearDown() override
    {
        TrameloEngine::attach({});
        if (handle != nullptr)
            embedding::PluginRegistrarManager::getInstance().releaseHandle(handle);
        link.reset();
        MessageLoopTest::TearDown();
    }

    template <typename T>
    const async::Outcome<T>& finish(const async::Task<T>& task)
    {
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.outcome();
    }

    std::unique_ptr<embedding::MessengerLink> link = std::make_unique<embedding::MessengerLink>();
    TrameloDesktopPluginRegistrarRef handle = nullptr;
};

TEST_F(EnginePluginEndToEndTest, SessionFlowAgainstThePlaceholderPlugin)
{
    void* library = loadEnginePlugin();
    ASSERT_NE(library, nullptr) << dlerror();
    const auto registerPlugin = reinterpret_cast<RegisterFunction>(dlsym(library, "TrameloEnginePluginCApiRegisterWithRegistrar"));
    ASSERT_NE(registerPlugin, nullptr);
    handle = embedding::PluginRegistrarManager::getInstance().createHandle(link->platform());
    registerPlugin(handle);
    TrameloEngine::attach(link->application());

    testing::DebugCapture debug;
    EXPECT_FALSE(finish(TrameloEngine::initialise()).value());
    EXPECT_THROW(finish(TrameloEngine::addRow("Track 1", 0)).rethrowIfFailed(), EngineMissingImplementationError);
    EXPECT_THROW(finish(TrameloEngine::play()).rethrowIfFailed(), EngineMissingImplementationError);
    EXPECT_THROW(finish(TrameloEngine::getAllMeterValues()).rethrowIfFailed(), EngineMissingImplementationError);
    EXPECT_EQ(finish(TrameloEngine::getEngineCapabilities()).value(), JuceEngineCapabilities::defaults());
    EXPECT_TRUE(finish(TrameloEngine::closeHostedPluginEditors()).succeeded());
    EXPECT_EQ(finish(TrameloEngine::currentAudioHoldReason()).value(), "none");
    EXPECT_TRUE(finish(TrameloEngine::shutdown()).succeeded());

    EXPECT_THAT(debug.lines(), ::testing::ElementsAre(
                                   "TrameloEngine.initialise failed: No implementation found for method initialise on channel tramelo_engine",
                                   "TrameloEngine.shutdown failed: No implementation found for method shutdown on channel tramelo_engine"));
}

} // namespace
} // namespace tramelo
