#pragma once

// For the tests of a hosted plug-in crashing while it processes: the crash
// runs in a child started afresh, in the parent's data folder, and the parent
// then starts the engine again and finds the plug-in quarantined.

#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/hosting/plugin_catalog.h"
#include "tests/engine_plugin/engine/engine_test_access.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tramelo_engine::testing
{

// The crash child is started afresh and works in its parent's data folder, so
// both name the plug-in by the same file: while this lives, a parent hands its
// own folder on to the children it starts.
class CrashChildHome
{
public:
    explicit CrashChildHome(const juce::File& own)
    {
        const char* parent = std::getenv(variable);
        child = parent != nullptr;
        home = child ? juce::File(juce::String(parent)) : own;
        ::setenv(variable, own.getFullPathName().toRawUTF8(), 1);
    }
    ~CrashChildHome() { ::unsetenv(variable); }
    CrashChildHome(const CrashChildHome&) = delete;
    CrashChildHome& operator=(const CrashChildHome&) = delete;

    bool inChild() const noexcept { return child; }
    // The parent's data folder, in the parent and in its children alike.
    const juce::File& folder() const noexcept { return home; }

private:
    static constexpr const char* variable = "TRAMELO_TEST_PARENT_DATA_HOME";
    bool child = false;
    juce::File home;
};

// The named crashing test plug-in, copied into folder, scanned in a catalog of
// its own and added to the engine's known list; its identifier (empty when
// the scan did not find it).
inline juce::String knowCrashingPlugin(JuceEngine& engine, const juce::File& folder, const juce::String& name)
{
    ScannedPluginList crashers;
    {
        const EngineLogCapture quiet;
        copyTestPlugins(folder, { name });
        PluginCatalog catalog(crashers, pluginScannerProgram(), 10000);
        catalog.setPluginSearchPaths({ folder.getFullPathName() });
        catalog.getKnownPlugins();
    }
    EXPECT_EQ(crashers.getNumTypes(), 1) << name << " passes the scan";
    if (crashers.getNumTypes() != 1)
        return {};
    const auto crasher = crashers.getTypes()[0];
    JuceEngineTestAccess::knownPlugins(engine).addType(crasher);
    return crasher.fileOrIdentifier;
}

// The marker the crash left names the plug-in and the call's context; the
// engine's next start quarantines the plug-in.
inline void expectQuarantinedByTheNextStart(JuceEngine& engine, const juce::String& id, const juce::String& context)
{
    const auto marker = pendingLoadMarkerFile().loadFileAsString();
    EXPECT_TRUE(marker.startsWith(id + "\r\n" + context + "\r\n")) << marker;
    {
        const EngineLogCapture quiet;
        engine.shutdownEngine();
    }
    {
        const EngineLogCapture started;
        engine.initialiseEngine();
        EXPECT_TRUE(runPostedMessages());
        EXPECT_EQ(started.count("[JUCE] Quarantined hosted plugin after crashed load attempt: " + id.toStdString()), 1)
            << ::testing::PrintToString(started.lines());
    }
    EXPECT_TRUE(engine.pluginHost().isPluginQuarantined(id));
}

} // namespace tramelo_engine::testing
