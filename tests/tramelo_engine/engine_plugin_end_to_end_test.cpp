// The client against the real engine plug-in library, registered on the same
// messenger as the host would, every call crossing as encoded bytes: the
// flow starts the engine, adds a row, plays and reads meters.
#include "embedding/messenger_link.h"
#include "embedding/plugin_registrar_manager.h"
#include "tests/support/debug_capture.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/virtual_audio_request.h"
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
    // The flow plays: on the virtual device, whatever sound hardware the machine has.
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        testing::requestVirtualAudioDevice();
    }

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

TEST_F(EnginePluginEndToEndTest, SessionFlowAgainstTheEnginePlugin)
{
    void* library = loadEnginePlugin();
    ASSERT_NE(library, nullptr) << dlerror();
    const auto registerPlugin = reinterpret_cast<RegisterFunction>(dlsym(library, "TrameloEnginePluginCApiRegisterWithRegistrar"));
    ASSERT_NE(registerPlugin, nullptr);
    handle = embedding::PluginRegistrarManager::getInstance().createHandle(link->platform());
    registerPlugin(handle);
    TrameloEngine::attach(link->application());

    testing::DebugCapture debug;
    EXPECT_TRUE(finish(TrameloEngine::initialise()).value());
    EXPECT_GT(finish(TrameloEngine::addRow("Track 2", 0)).value(), 0);
    EXPECT_TRUE(finish(TrameloEngine::play()).value());
    const auto meters = finish(TrameloEngine::getAllMeterValues()).value();
    EXPECT_GE(meters.size(), 5u);
    EXPECT_EQ(meters.size() % 5, 0u);
    // One insert-chain session on the new row.
    EXPECT_TRUE(finish(TrameloEngine::insertTrackEffect(1, " Gain ")).value());
    EXPECT_TRUE(finish(TrameloEngine::insertTrackEffect(1, "Gain")).value());
    EXPECT_FALSE(finish(TrameloEngine::insertTrackEffect(1, "not a scanned plug-in")).value());
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(1)).value(), (std::vector<std::string> { "Gain", "Gain" }));
    EXPECT_TRUE(finish(TrameloEngine::bypassRowEffect(1, 0, true)).succeeded());
    EXPECT_TRUE(finish(TrameloEngine::reorderTrackEffects(1, 0, 2)).succeeded());
    EXPECT_FALSE(finish(TrameloEngine::getRowEffectBypassState(1, 0)).value());
    EXPECT_TRUE(finish(TrameloEngine::getRowEffectBypassState(1, 1)).value()) << "the bypassed effect moved to the end";
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectInstanceIdsForRow(1)).value().size(), 2u);
    EXPECT_TRUE(finish(TrameloEngine::setTrackEffect(1, 0, "Volume", 1.5)).succeeded());
    EXPECT_EQ(finish(TrameloEngine::getTrackPluginParameters(1, 0)).value().size(), 1u);
    EXPECT_TRUE(finish(TrameloEngine::setTrackEffectState(1, 0, "")).value());
    EXPECT_TRUE(finish(TrameloEngine::removeTrackEffect(1, 1)).succeeded());
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectIdsForRow(1)).value(), std::vector<std::string> { "Gain" });
    EXPECT_TRUE(finish(TrameloEngine::insertMasterEffect("Gain")).value());
    EXPECT_EQ(finish(TrameloEngine::getMasterEffectIds(true)).value(), std::vector<std::string> { "" });
    EXPECT_EQ(finish(TrameloEngine::getRowCompressorMeter(1, 0)).value(), std::vector<double>(5, 0.0));
    EXPECT_EQ(finish(TrameloEngine::getEngineCapabilities()).value(), (JuceEngineCapabilities { true, { "VST3" }, true }));
    EXPECT_TRUE(finish(TrameloEngine::closeHostedPluginEditors()).succeeded());
    EXPECT_EQ(finish(TrameloEngine::currentAudioHoldReason()).value(), "none");
    EXPECT_TRUE(finish(TrameloEngine::shutdown()).succeeded());

    for (const auto& line : debug.lines())
        EXPECT_EQ(line.rfind("TrameloEngine.", 0), std::string::npos) << line;
}

} // namespace
} // namespace tramelo
