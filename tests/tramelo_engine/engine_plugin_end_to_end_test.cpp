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

TEST_F(EnginePluginEndToEndTest, MixAndAutomationOperationsAgainstTheEnginePlugin)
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
    EXPECT_TRUE(finish(TrameloEngine::insertTrackEffect(1, "Gain")).value());
    EXPECT_TRUE(finish(TrameloEngine::play()).value());

    const auto mixPoint = [](double x, double value) {
        return embedding::EncodableValue(embedding::EncodableMap { { embedding::EncodableValue("x"), embedding::EncodableValue(x) },
                                                                   { embedding::EncodableValue("value"), embedding::EncodableValue(value) } });
    };
    const embedding::EncodableList ramp { mixPoint(0.0, 0.2), mixPoint(500.0, 0.9) };
    const embedding::EncodableList volume { embedding::EncodableValue(embedding::EncodableMap {
        { embedding::EncodableValue("x"), embedding::EncodableValue(0.0) },
        { embedding::EncodableValue("volume"), embedding::EncodableValue(0.75) } }) };

    // Every operation reaches its engine branch: none answers "not implemented".
    const std::vector<std::pair<const char*, async::Task<>>> operations = [&] {
        std::vector<std::pair<const char*, async::Task<>>> list;
        list.emplace_back("setMasterGain", TrameloEngine::setMasterGain(1.5));
        list.emplace_back("setMasterPan", TrameloEngine::setMasterPan(0.4));
        list.emplace_back("setRowGain", TrameloEngine::setRowGain(1, 2.5));
        list.emplace_back("setRowPan", TrameloEngine::setRowPan(1, 0.7));
        list.emplace_back("muteRow", TrameloEngine::muteRow(1, true));
        list.emplace_back("setRowMetersEnabled", TrameloEngine::setRowMetersEnabled(true));
        list.emplace_back("setMasterMeterEnabled", TrameloEngine::setMasterMeterEnabled(true));
        list.emplace_back("setRowGainAutomationPoints", TrameloEngine::setRowGainAutomationPoints(1, ramp));
        list.emplace_back("setRowPanAutomationPoints", TrameloEngine::setRowPanAutomationPoints(1, ramp));
        list.emplace_back("setMasterGainAutomationPoints", TrameloEngine::setMasterGainAutomationPoints(ramp));
        list.emplace_back("setMasterPanAutomationPoints", TrameloEngine::setMasterPanAutomationPoints(ramp));
        list.emplace_back("setTrackAutomationPoints", TrameloEngine::setTrackAutomationPoints(1, volume));
        list.emplace_back("setTrackEffectAutomationPoints",
                          TrameloEngine::setTrackEffectAutomationPoints(1, 0, "Volume", 0.0, 3.0, ramp));
        list.emplace_back("clearTrackEffectAutomationForRow", TrameloEngine::clearTrackEffectAutomationForRow(1));
        list.emplace_back("setMasterEffectAutomationPoints",
                          TrameloEngine::setMasterEffectAutomationPoints(0, "Volume", 0.0, 3.0, ramp));
        list.emplace_back("clearMasterEffectAutomation", TrameloEngine::clearMasterEffectAutomation());
        return list;
    }();
    for (const auto& [name, task] : operations)
        EXPECT_TRUE(finish(task).succeeded()) << name;
    EXPECT_EQ(finish(TrameloEngine::getRowMeterValues(1)).value().size(), 4u);
    EXPECT_TRUE(finish(TrameloEngine::shutdown()).succeeded());

    for (const auto& line : debug.lines())
        EXPECT_EQ(line.rfind("TrameloEngine.", 0), std::string::npos) << line;
}

} // namespace
} // namespace tramelo
