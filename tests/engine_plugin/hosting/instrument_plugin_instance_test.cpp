/*
 * Loads real test plug-ins as instruments and checks which identifiers give an instance, which
 * give an error and which are not taken as plug-in references. The tests share one scanned list of
 * plug-ins, while the fixture gives each test its own data folder and format manager. Loads pass
 * through a crash guard that keeps a marker file while plug-in code runs, so the tests look for
 * that file during and after a load. A quarantine record written beforehand must stop a load until
 * it is cleared.
 */
#include "engine_plugin/hosting/instrument_plugin_instance.h"

#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/hosting/guarded_plugin_load.h"
#include "engine_plugin/hosting/plugin_catalog.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

namespace tramelo_engine
{
namespace
{
class InstrumentPluginInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before any load, so that what a test stores under the data home, such as a
        // quarantine record, stays out of the user's own folder and out of the other tests.
        environment.set("XDG_DATA_HOME", (temporary / "data").string());
        // The manager takes ownership of the format, so the bare new is not leaked.
        formats.addFormat(new juce::VST3PluginFormat());
    }

    InstrumentPluginLoad load(const juce::String& id)
    {
        // The instrument test expects this sample rate and block size back from the instance, so
        // change them in both places.
        return createInstrumentPluginInstance(formats, testing::scannedTestPlugins(), id, 48000.0, 256);
    }

    // Members are destroyed in reverse order, so the folder outlives the environment that points
    // into it.
    tramelo::testing::TemporaryFolder temporary;
    tramelo::testing::ScopedEnvironment environment;
    juce::AudioPluginFormatManager formats;
};

// This judges the text alone, without the scanned list. A plain plug-in name is therefore false
// here, although the loading test shows that the same name does load through the list.
TEST_F(InstrumentPluginInstanceTest, PluginLookingIdsAreTheOnesWithPathsOrBundleNames)
{
    // The padded Synth.VST3 entry shows that outer spaces and letter case do not matter, and the
    // one under /opt that a path needs no bundle extension.
    const struct
    {
        const char* id;
        bool plugin;
    } cases[] = {
        { "/usr/lib/vst3/Synth.vst3", true }, { "  Synth.VST3 ", true },    { "/opt/synths/instrument", true },
        { "AudioUnit:Synths/aumu", true },    { "C:\\Plugins\\x", true },   { "/Library/Audio/Plug-Ins/x", true },
        { "tramelo.basic_synth", false },     { "sfz.piano.grand", false }, { "   ", false },
        { "Tramelo Test Instrument", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isExternalPluginIdentifier(c.id), c.plugin) << c.id;
}

TEST_F(InstrumentPluginInstanceTest, LoadsOnlyScannedInstrumentsAndNeverFromABarePath)
{
    ASSERT_EQ(testing::scannedTestPlugins().getNumTypes(), 2);
    const auto instrumentFile = testing::scannedTestPluginFile("Tramelo Test Instrument");
    const auto gainFile = testing::scannedTestPluginFile("Tramelo Test Gain");
    const auto unlisted = (temporary / "elsewhere" / "Tramelo Test Instrument.vst3").string();
    // Copies a working bundle to a place the list does not name, so its failure comes from the
    // missing list entry and not from a missing file.
    testing::copyTestPlugins(juce::File(juce::String((temporary / "elsewhere").string())), { "Tramelo Test Instrument" });

    const struct
    {
        juce::String id;
        bool instance;
        // True without an instance means the text did name a plug-in that could not be had, and an
        // error says why. False means the caller may treat it as something else, and no error is
        // given.
        bool resolved;
        const char* error;
    } cases[] = {
        { instrumentFile, true, true, "" },
        { "Tramelo Test Instrument", true, true, "" },
        { "  " + instrumentFile + " ", true, true, "" },
        // An effect is no instrument: by name it is not a plug-in reference at
        // all; by its file it loads and is dropped because it takes no MIDI.
        { "Tramelo Test Gain", false, false, "" },
        { gainFile, false, false, "" },
        // A real bundle that the scan never listed stays resolved and fails.
        { unlisted, false, true, "is not in the scanned plug-in list" },
        { "/nowhere/Missing.vst3", false, true, "is not in the scanned plug-in list" },
        { "tramelo.basic_synth", false, false, "" },
        { "", false, false, "" },
    };
    for (const auto& c : cases)
    {
        const auto result = load(c.id);
        EXPECT_EQ(result.instance != nullptr, c.instance) << c.id;
        EXPECT_EQ(result.resolved, c.resolved) << c.id;
        // Any error contains the empty string, so the second half is needed to make an empty
        // expectation demand an empty error.
        EXPECT_TRUE(result.error.contains(c.error) && (*c.error != 0 || result.error.isEmpty()))
            << c.id << ": " << result.error;
        if (result.instance != nullptr)
        {
            EXPECT_EQ(result.displayName, "Tramelo Test Instrument");
            EXPECT_TRUE(result.instance->acceptsMidi());
            EXPECT_EQ(result.instance->getSampleRate(), 48000.0);
            EXPECT_EQ(result.instance->getBlockSize(), 256);
        }
        // Checked for failed loads as well as successful ones, because a marker left behind would
        // count as a crash during load.
        EXPECT_FALSE(pendingLoadMarkerFile().exists()) << "no marker after loading " << c.id;
    }
}

TEST_F(InstrumentPluginInstanceTest, AQuarantinedInstrumentIsNotTouched)
{
    const auto instrumentFile = testing::scannedTestPluginFile("Tramelo Test Instrument");
    ASSERT_TRUE(writeQuarantineRecord(instrumentFile, "previous-crash"));

    const auto result = load(instrumentFile);
    EXPECT_EQ(result.instance, nullptr);
    EXPECT_TRUE(result.resolved) << "no fall-back to a built-in instrument";
    EXPECT_EQ(result.error, "plugin is quarantined after a previous crash during load");
    EXPECT_FALSE(pendingLoadMarkerFile().exists());

    // The same file loads once the record is cleared, which shows that the record alone had
    // stopped it.
    clearPluginQuarantine(instrumentFile);
    EXPECT_NE(load(instrumentFile).instance, nullptr);
}

// Preparing or dropping a new instance runs the plug-in's code: the crash
// guard's marker stands until that is done, and is gone afterwards.
TEST_F(InstrumentPluginInstanceTest, TheNewInstanceIsPreparedAndDroppedUnderTheCrashGuard)
{
    // The effect serves here because loadGuardedPluginInstance does not ask for MIDI input; that
    // check belongs to the instrument loader.
    const auto gainFile = testing::scannedTestPluginFile("Tramelo Test Gain");
    juce::PluginDescription description;
    ASSERT_TRUE(findPluginDescription(testing::scannedTestPlugins().getTypes(), gainFile, description));
    for (const bool drop : { false, true })
    {
        SCOPED_TRACE(drop ? "dropped" : "kept");
        bool markerWhilePreparing = false;
        juce::String error;
        // The callback gets the owning pointer itself and may empty it. The call then returns null
        // with no error, so a null result alone does not mean that loading failed.
        auto instance = loadGuardedPluginInstance(formats, description, gainFile, "test load", 48000.0, 256, error,
                                                  [&](std::unique_ptr<juce::AudioPluginInstance>& made) {
                                                      markerWhilePreparing = pendingLoadMarkerFile().existsAsFile();
                                                      if (drop)
                                                          made.reset();
                                                  });
        EXPECT_TRUE(markerWhilePreparing);
        EXPECT_EQ(instance == nullptr, drop);
        EXPECT_TRUE(error.isEmpty()) << error;
        EXPECT_FALSE(pendingLoadMarkerFile().exists());
    }
}

} // namespace
} // namespace tramelo_engine
