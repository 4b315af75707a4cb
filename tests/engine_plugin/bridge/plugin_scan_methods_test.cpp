/*
 * Drives the plug-in scan, quarantine and editor-window methods, mostly over the method channel
 * and once by calling the encoder directly. Each test starts with HOME and the XDG cache and data
 * folders inside a temporary folder, the scanner program set and the catalog's search paths
 * cleared. Scans copy test plug-ins into that folder, pass it as searchPaths and read the list of
 * maps in the reply. The engine is a process-wide singleton, so catalog state carries over from
 * one test to the next unless it is reset. Quarantine records are written by a helper and then
 * read, matched and cleared through the channel.
 */
#include "engine_plugin/bridge/plugin_scan_methods.h"

#include "engine_plugin/effects/plugin_host_guard.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"
#include "tests/support/temporary_folder.h"

namespace tramelo_engine::testing
{
namespace
{
using tramelo::embedding::MethodReply;

class PluginScanMethodsTest : public EngineChannelTest
{
protected:
    void SetUp() override
    {
        EngineChannelTest::SetUp();
        environment.set("HOME", (temporary / "home").string());
        environment.set("XDG_CACHE_HOME", (temporary / "cache").string());
        environment.set("XDG_DATA_HOME", (temporary / "data").string());
        // The engine is one instance for the whole process, so this reaches the same catalog that
        // the channel's scan methods use.
        JuceEngine::getInstance().pluginHost().getPluginCatalog().setScannerProgram(pluginScannerProgram());
        // The catalog keeps its folders and their scan for the engine's life, and
        // a repeated run gives this test the same folder names: without a reset a
        // scan would answer the kept list, which other tests empty behind it.
        JuceEngine::getInstance().pluginHost().setPluginSearchPaths({});
    }

    juce::File folder(const std::string& name) const { return juce::File(juce::String((temporary / name).string())); }

    // A missing key gives a shared null value, so an absent entry and an entry holding null look
    // the same to a check. The value passed in must hold a map, because the pointer from getIf is
    // dereferenced without a test. The result refers into that map, so the reply has to outlive
    // it.
    static const EncodableValue& field(const EncodableValue& map, const char* key)
    {
        static const EncodableValue none;
        const auto& entries = *map.getIf<EncodableMap>();
        const auto found = entries.find(EncodableValue(key));
        return found != entries.end() ? found->second : none;
    }

    // Members are destroyed in reverse order, so the environment goes first, while the folder its
    // variables point into still exists.
    tramelo::testing::TemporaryFolder temporary;
    tramelo::testing::ScopedEnvironment environment;
};

// Builds a description by hand, without a scan. An empty string stands for a property the plug-in
// does not report; fields not named here keep JUCE's defaults.
juce::PluginDescription described(const char* name, const char* file, bool instrument, const char* category,
                                  const char* format)
{
    juce::PluginDescription description;
    description.name = name;
    description.fileOrIdentifier = file;
    description.isInstrument = instrument;
    description.category = category;
    description.pluginFormatName = format;
    return description;
}

// Six descriptions become four maps. Byte order puts "B" (0x42) before "a" (0x61), then "b", then
// "byName", which has "b" as its prefix. The paths of "b" and "B" differ only in case and still
// count as two ids.
TEST_F(PluginScanMethodsTest, DescriptionsAreOnePerIdSortedByNameBytes)
{
    // Has to exist before the descriptions are encoded, since the encoder puts the quarantined
    // flag into each map.
    writeQuarantineRecord("/p/b.vst3", "why");
    const juce::Array<juce::PluginDescription> plugins {
        described("b", "/p/b.vst3", false, "", ""),
        described("B", "/p/B.vst3", true, "Synth", "VST3"),
        described("a", "/p/a.vst3", false, "Fx", "VST3"),
        described("a second", "/p/a.vst3", false, "Fx", "VST3"), // same id: the first wins
        described("", "", false, "", ""),                         // no id at all: skipped
        described("byName", "", false, "", ""),
    };
    const auto reply = methods::encodePluginDescriptions(plugins);
    const auto& maps = *reply.getIf<EncodableList>();
    // Fatal on a mismatch, because the checks below index up to maps[3].
    ASSERT_EQ(maps.size(), 4u);
    EXPECT_EQ(field(maps[0], "name"), EncodableValue("B"));
    // The instrument flag wins over the plug-in's own category: "Synth" went in and "instrument"
    // comes out. A plug-in that is no instrument keeps its text, as "Fx" does below.
    EXPECT_EQ(field(maps[0], "category"), EncodableValue("instrument"));
    EXPECT_EQ(field(maps[0], "isInstrument"), EncodableValue(true));
    EXPECT_EQ(field(maps[1], "name"), EncodableValue("a"));
    EXPECT_EQ(field(maps[1], "category"), EncodableValue("Fx"));
    EXPECT_EQ(field(maps[2], "name"), EncodableValue("b"));
    // Empty text is not passed on as an empty string; the receiver sees null.
    EXPECT_TRUE(field(maps[2], "category").isNull());
    EXPECT_TRUE(field(maps[2], "format").isNull());
    EXPECT_EQ(field(maps[2], "quarantined"), EncodableValue(true));
    EXPECT_EQ(field(maps[1], "quarantined"), EncodableValue(false));
    // With no file to identify it, the plug-in's name serves as its id.
    EXPECT_EQ(field(maps[3], "id"), EncodableValue("byName"));
}

TEST_F(PluginScanMethodsTest, ScanPluginsAnswersWhenTheScanEndsAndTakesOnlyStringPaths)
{
    const auto plugs = folder("plugs");
    const auto files = copyTestPlugins(plugs, { "Tramelo Test Gain", "Tramelo Test Instrument" });
    // The number 7 is no path. It is passed over without failing the call, and the folder beside
    // it is still scanned.
    EncodableList paths { EncodableValue(plugs.getFullPathName().toStdString()), EncodableValue(7) };

    const auto reply = callQuietly("scanPlugins", args({ { "searchPaths", EncodableValue(paths) } }));
    ASSERT_EQ(reply.kind, MethodReply::Kind::success);
    const auto& maps = *reply.value.getIf<EncodableList>();
    ASSERT_EQ(maps.size(), 2u);
    // The id is the path of the copied file. "Tramelo Test Gain" sorts before "Tramelo Test
    // Instrument", so the maps come in the same order as the copies.
    EXPECT_EQ(field(maps[0], "id"), EncodableValue(files[0].toStdString()));
    EXPECT_EQ(field(maps[0], "name"), EncodableValue("Tramelo Test Gain"));
    EXPECT_EQ(field(maps[0], "format"), EncodableValue("VST3"));
    EXPECT_EQ(field(maps[0], "manufacturer"), EncodableValue("Tramelo Tests"));
    EXPECT_EQ(field(maps[1], "category"), EncodableValue("instrument"));

    // A single string is no list: no extra folders, so nothing is found.
    const auto single = callQuietly("scanPlugins", args({ { "searchPaths", EncodableValue(plugs.getFullPathName().toStdString()) } }));
    // The first call found two plug-ins in this very folder, so an empty list also shows that the
    // folders of an earlier call are not carried into the next one.
    EXPECT_TRUE(single.value.getIf<EncodableList>()->empty());
    const auto again = callQuietly("rescanPlugins", args({ { "searchPaths", EncodableValue(paths) } }));
    EXPECT_EQ(again.value.getIf<EncodableList>()->size(), 2u);
}

// The catalog and its list outlive an engine restart: a scan answered as
// cancelled by one left the editor's catalogue behind the list the engine
// loads from. The scan waits behind a job holding the scan thread until the
// restart has happened.
TEST_F(PluginScanMethodsTest, AScanAnswersItsListAcrossAnEngineRestart)
{
    const auto plugs = folder("plugs");
    copyTestPlugins(plugs, { "Tramelo Test Gain" });
    const EncodableList paths { EncodableValue(plugs.getFullPathName().toStdString()) };
    for (const char* method : { "scanPlugins", "rescanPlugins" })
    {
        SCOPED_TRACE(method);
        // Clears the folders before each round, so the second method cannot answer from the list
        // that the first one left in the catalog.
        JuceEngine::getInstance().pluginHost().setPluginSearchPaths({});
        const EngineLogCapture quiet;
        juce::WaitableEvent release;
        // The job refers to the local event, which must live until the job is done. The wait for
        // the reply below sees to that, as the scan is queued behind this job.
        JuceEngine::getInstance().pluginHost().getPluginCatalog().scanPool().addJob([&release] { release.wait(); });
        std::optional<MethodReply> reply;
        channel.invokeMethod(method, args({ { "searchPaths", EncodableValue(paths) } }),
                             tramelo::embedding::MethodResultFunctions::forReply([&reply](MethodReply r) { reply = std::move(r); }));
        // Lets the scan request reach the engine before the shutdown is sent; otherwise the
        // restart might be over before there is a scan to carry across it.
        ASSERT_TRUE(pumpPending());
        EXPECT_EQ(call("shutdown").kind, MethodReply::Kind::success);
        EXPECT_EQ(call("initialise").kind, MethodReply::Kind::success);
        // Must come before the wait for the reply: while the job holds the scan thread, the scan
        // cannot run and no answer can arrive.
        release.signal();
        ASSERT_TRUE(pumpUntil([&reply] { return reply.has_value(); }, 60000));
        ASSERT_EQ(reply->kind, MethodReply::Kind::success) << reply->errorCode;
        EXPECT_EQ(reply->value.getIf<EncodableList>()->size(), 1u);
    }
}

TEST_F(PluginScanMethodsTest, QuarantineMethodsReadTestAndClearRecords)
{
    writeQuarantineRecord("/p/Crashy.vst3", "Previous Tramelo session ended while loading this plugin.");
    const auto listed = call("getQuarantinedPlugins");
    ASSERT_EQ(listed.value.getIf<EncodableList>()->size(), 1u);
    const auto& entry = listed.value.getIf<EncodableList>()->front();
    EXPECT_EQ(field(entry, "pluginId"), EncodableValue("/p/Crashy.vst3"));
    EXPECT_EQ(field(entry, "reason"), EncodableValue("Previous Tramelo session ended while loading this plugin."));
    EXPECT_TRUE(field(entry, "timestamp").is<std::string>());

    // The id is matched without surrounding blanks and without regard to case, so " /P/crashy.vst3
    // " finds the record of "/p/Crashy.vst3".
    EXPECT_EQ(call("isPluginQuarantined", args({ { "pluginId", EncodableValue(" /P/crashy.vst3 ") } })).value, EncodableValue(true));
    // An id that is not text answers false, like an id without a record, rather than an error.
    EXPECT_EQ(call("isPluginQuarantined", args({ { "pluginId", EncodableValue(42) } })).value, EncodableValue(false));
    // Clearing matches ids the same way: the lower-case path removes the record written with a
    // capital C, as the next check shows.
    EXPECT_TRUE(call("clearPluginQuarantine", args({ { "pluginId", EncodableValue("/p/crashy.vst3") } })).value.isNull());
    EXPECT_EQ(call("isPluginQuarantined", args({ { "pluginId", EncodableValue("/p/Crashy.vst3") } })).value, EncodableValue(false));

    // The list is empty after the clearing above, so a new record is needed for the clear-all call
    // to have something to remove.
    writeQuarantineRecord("/p/Other.vst3", "why");
    EXPECT_TRUE(call("clearAllPluginQuarantines").value.isNull());
    EXPECT_TRUE(call("getQuarantinedPlugins").value.getIf<EncodableList>()->empty());
    // No scan is running here; cancelling then still answers null.
    EXPECT_TRUE(call("cancelPluginScan").value.isNull());
}

} // namespace
} // namespace tramelo_engine::testing

namespace tramelo_engine::testing
{
namespace
{
// Without a display no editor window can open; the answers keep their shapes.
TEST_F(PluginScanMethodsTest, EditorWindowMethodsAnswerInTheirShapes)
{
    const auto diagnostics = callQuietly("getWindowsPluginEditorDiagnostics");
    ASSERT_EQ(diagnostics.kind, MethodReply::Kind::success);
    EXPECT_EQ(diagnostics.value, EncodableValue(EncodableMap { { EncodableValue("windows"), EncodableValue(EncodableList {}) },
                                                               { EncodableValue("count"), EncodableValue(0) } }));
    // All three get the same argument map, and each answers success with null although there is no
    // window to act on.
    for (const char* method : { "closeWindowsPluginEditors", "closeHostedPluginEditors", "setHostedPluginWindowsDetached" })
    {
        SCOPED_TRACE(method);
        const auto reply = callQuietly(method, args({ { "detached", EncodableValue(false) } }));
        EXPECT_EQ(reply.kind, MethodReply::Kind::success);
        EXPECT_TRUE(reply.value.isNull());
    }
    // Naming a row or an effect that does not exist answers false, not an error reply.
    const auto track = callQuietly("openTrackPluginEditor", args({ { "row", EncodableValue(5) }, { "effect", EncodableValue(0) } }));
    EXPECT_EQ(track.value, EncodableValue(false)) << "no such row";
    EXPECT_EQ(callQuietly("openMasterPluginEditor", args({ { "effect", EncodableValue(0) } })).value, EncodableValue(false));
}
} // namespace
} // namespace tramelo_engine::testing
