#include "engine_plugin/effects/effect_parameter_access.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"
#include "engine_plugin/hosting/plugin_process_watch.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/engine_plugin/engine/engine_test_access.h"
#include "tests/engine_plugin/engine/midi_clip_engine_test.h"
#include "tests/engine_plugin/engine/process_crash_test_support.h"
#include "tests/engine_plugin/engine/scanned_test_plugins.h"
#include "tests/support/stub_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>
#include <string_view>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// A row chain with a scanned VST3 effect: the test gain plug-in, copied into a
// folder of its own and scanned through the scanning child.
class JuceEngineHostedEffectsTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
        engine->addRow("Row", 0);
        drainMessages();
        scanned = dataHome.folder.getChildFile("scanned");
        unscanned = dataHome.folder.getChildFile("unscanned");
        gainPlugin = scanTestPlugins(*engine, scanned, { "Tramelo Test Gain" })[0];
        unscannedCopy = copyTestPlugins(unscanned, { "Tramelo Test Gain" })[0];
    }

    // The misbehaving plug-in known to the engine, the first row playing 0.2
    // and a second row beside it 0.1; the plug-in's id (empty when its scan
    // failed) and the second row's source.
    std::pair<juce::String, ConstantSourceProcessor*> crasherWithARowBeside()
    {
        const auto id = knowCrashingPlugin(*engine, dataHome.folder.getChildFile("misbehaving"), "Tramelo Test Crasher");
        engine->addRow("Beside", 1);
        drainMessages();
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.2f));
        auto beside = std::make_unique<ConstantSourceProcessor>(0.1f);
        auto* besideSource = beside.get();
        JuceEngineTestAccess::addRowChainNode(*engine, 1, std::move(beside));
        return { id, besideSource };
    }

    ScopedDataHome dataHome; // the quarantine records live here
    juce::File scanned, unscanned;
    juce::String gainPlugin, unscannedCopy;
};

TEST_F(JuceEngineHostedEffectsTest, AScannedPluginJoinsTheChainAndProcessesTheRow)
{
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.2f));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, gainPlugin, false));
    ASSERT_EQ(rows()[0].chainNodeIds.size(), 2);
    EXPECT_EQ(rows()[0].chainNames[1], gainPlugin);
    EXPECT_FALSE(pendingLoadMarkerFile().exists()) << "the guarded load ended";

    auto* node = JuceEngineTestAccess::graph(*engine).getNodeForId(rows()[0].chainNodeIds[1]);
    ASSERT_NE(node, nullptr);
    auto* gain = parameterOwnerOf(*node->getProcessor()).getParameters()[0];
    gain->setValueNotifyingHost(0.25f); // 0.5 on the plug-in's 0..2 scale
    EXPECT_NEAR(lastSample(render(4), 0), 0.1f, 1.0e-6f);

    engine->effectChains().removeTrackEffect(0, 1, false);
    EXPECT_NEAR(lastSample(render(4), 0), 0.2f, 1.0e-6f);
}

TEST_F(JuceEngineHostedEffectsTest, ALaneOnItsParameterTakesTheLoopStartsValueOnTheWrapsSample)
{
    // The lane halves the gain from block 1 on; the loop wraps in block 2's
    // middle. From the wrap's sample on the plug-in plays the loop start's
    // gain again, not the gain from before the wrap until the next block.
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.2f));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, gainPlugin, false));
    const int blockSize = device()->getCurrentBufferSizeSamples();
    const double blockMs = blockSize * 1000.0 / device()->getCurrentSampleRate();
    // 0.5 is a gain of 1 on the plug-in's 0..2 scale, 0.25 one of 0.5.
    engine->automation().setTrackEffectAutomationPoints(0, 1, "Gain", 0.0f, 1.0f,
                                                        { { 0.0, 0.5f }, { blockMs, 0.5f }, { blockMs, 0.25f } });
    engine->setLoopRegion(true, 0.0, 2.5 * blockMs / 1000.0);
    ASSERT_TRUE(engine->play());
    const auto out = render(4);
    const int wrap = blockSize * 5 / 2;
    EXPECT_NEAR(out.getSample(0, 2 * blockSize), 0.1f, 1.0e-6f);
    EXPECT_NEAR(out.getSample(0, wrap - 1), 0.1f, 1.0e-6f) << "the part before the wrap holds the block start's gain";
    EXPECT_NEAR(out.getSample(0, wrap), 0.2f, 1.0e-6f) << "the wrap's sample takes the loop start's gain";
    EXPECT_NEAR(out.getSample(0, 3 * blockSize - 1), 0.2f, 1.0e-6f);
    EXPECT_NEAR(out.getSample(0, 3 * blockSize), 0.2f, 1.0e-6f);
}

// A restored state (an undo, a pasted preset) sets every parameter, the
// automated ones too. A lane holding its value has applied it already and
// would never apply it again, leaving the effect at the state's gain while
// the lane (and an export, which applies the lanes after the state) says
// otherwise. On a row's chain and on the master's alike.
TEST_F(JuceEngineHostedEffectsTest, AnAutomatedParameterFollowsItsLaneAfterAStateRestore)
{
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.2f));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, gainPlugin, false));
    ASSERT_TRUE(engine->effectChains().insertMasterEffect(gainPlugin));
    auto& chains = engine->effectChains();
    const struct
    {
        const char* name;
        std::function<juce::Array<JuceEngine::NodeID>()> chain;
        int index;
        std::function<juce::String()> state;
        std::function<bool(const juce::String&)> restore;
        std::function<void(float)> lane;
    } cases[] = {
        { "row", [&] { return rows()[0].chainNodeIds; }, 1, [&] { return chains.getTrackEffectState(0, 1, false); },
          [&](const juce::String& state) { return chains.setTrackEffectState(0, 1, state, false); },
          [&](float value) {
              engine->automation().setTrackEffectAutomationPoints(0, 1, "Gain", 0.0f, 1.0f, { { 0.0, value }, { 60000.0, value } });
          } },
        { "master", [&] { return *JuceEngineTestAccess::masterChain(*engine); }, 0,
          [&] { return chains.getMasterEffectState(0); }, [&](const juce::String& state) { return chains.setMasterEffectState(0, state); },
          [&](float value) {
              engine->automation().setMasterEffectAutomationPoints(0, "Gain", 0.0f, 1.0f, { { 0.0, value }, { 60000.0, value } });
          } },
    };
    // 0.5 is a gain of 1 on the plug-in's 0..2 scale.
    const auto gainOf = [&](const auto& c) {
        auto* node = JuceEngineTestAccess::graph(*engine).getNodeForId(c.chain()[c.index]);
        return parameterOwnerOf(*node->getProcessor()).getParameters()[0];
    };
    for (const auto& c : cases)
        gainOf(c)->setValueNotifyingHost(0.5f);
    ASSERT_TRUE(engine->play());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        gainOf(c)->setValueNotifyingHost(0.75f);
        const auto stateAtThreeHalves = c.state();
        c.lane(0.25f);
        EXPECT_NEAR(lastSample(render(2), 0), 0.1f, 1.0e-6f);
        for (int restore = 0; restore < 2; ++restore)
        {
            ASSERT_TRUE(c.restore(stateAtThreeHalves));
            ASSERT_NEAR(gainOf(c)->getValue(), 0.75f, 1.0e-6f) << "the state reached the plug-in";
            EXPECT_NEAR(lastSample(render(2), 0), 0.1f, 1.0e-6f) << "restore " << restore;
            EXPECT_NEAR(gainOf(c)->getValue(), 0.25f, 1.0e-6f) << "restore " << restore;
        }
        // Back to unity, so the next case hears only its own effect.
        c.lane(0.5f);
        render(2);
    }
}

TEST_F(JuceEngineHostedEffectsTest, QuarantineIsCheckedBeforeTheListAndAnUnscannedFileIsRefused)
{
    ASSERT_TRUE(writeQuarantineRecord(gainPlugin, "crashed while loading"));
    const struct
    {
        juce::String identifier;
        bool master;
        juce::String line;
    } cases[] = {
        { gainPlugin, false, "[JUCE] insertTrackEffect skipped quarantined plugin '" + gainPlugin + "'" },
        { gainPlugin, true, "[JUCE] insertMasterEffect skipped quarantined plugin '" + gainPlugin + "'" },
        { unscannedCopy, false,
          "[JUCE] insertTrackEffect failed for '" + unscannedCopy + "': No scanned plug-in is known as '"
              + unscannedCopy + "'" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.identifier);
        EngineLogCapture log;
        EXPECT_FALSE(c.master ? engine->effectChains().insertMasterEffect(c.identifier)
                              : engine->effectChains().insertTrackEffect(0, c.identifier, false));
        EXPECT_EQ(log.lines(), std::vector<std::string> { c.line.toStdString() });
        EXPECT_FALSE(pendingLoadMarkerFile().exists());
    }
    EXPECT_TRUE(rows()[0].chainNodeIds.isEmpty());
    EXPECT_TRUE(engine->effectChains().getMasterEffects().isEmpty());
}

// The start finds the marker of a crashed load but cannot write the record:
// the plug-in is refused all the same for that session, row and master
// chains alike, and the marker stays until a start can write the record.
TEST_F(JuceEngineHostedEffectsTest, APluginWhoseCrashTheStartCouldNotRecordIsRefusedAndStaysMarked)
{
    // How often the restart logged the line.
    const auto restartLogging = [this](const juce::String& line) {
        {
            const EngineLogCapture quiet;
            engine->shutdownEngine();
        }
        const EngineLogCapture started;
        engine->initialiseEngine();
        EXPECT_TRUE(runPostedMessages());
        return started.count("[JUCE] " + line.toStdString());
    };
    ASSERT_TRUE(writePendingLoadMarker(gainPlugin, "Row effect plugin instance load"));
    const auto inTheWay = quarantineRecordFile(gainPlugin);
    ASSERT_TRUE(inTheWay.getChildFile("content").create());
    EXPECT_EQ(restartLogging("Could not write the quarantine record for " + gainPlugin), 1);
    if (rows().empty())
        engine->addRow("Row", 0);
    drainMessages();

    for (const bool master : { false, true })
    {
        SCOPED_TRACE(master ? "master" : "row");
        EngineLogCapture log;
        EXPECT_FALSE(master ? engine->effectChains().insertMasterEffect(gainPlugin)
                            : engine->effectChains().insertTrackEffect(0, gainPlugin, false));
        const std::string operation = master ? "insertMasterEffect" : "insertTrackEffect";
        EXPECT_EQ(log.lines(), std::vector<std::string> { "[JUCE] " + operation + " skipped quarantined plugin '"
                                                          + gainPlugin.toStdString() + "'" });
        EXPECT_TRUE(pendingLoadMarkerFile().loadFileAsString().startsWith(gainPlugin + "\r\n"));
    }

    ASSERT_TRUE(inTheWay.deleteRecursively());
    EXPECT_EQ(restartLogging("Quarantined hosted plugin after crashed load attempt: " + gainPlugin), 1);
    EXPECT_FALSE(pendingLoadMarkerFile().exists());
    EXPECT_TRUE(isPluginQuarantined(gainPlugin));
    engine->pluginHost().clearAllPluginQuarantines();
}

// A project can carry any state. One cut short would pass for restored while
// the plug-in kept what it had, and JUCE's hosting reads a state with its
// recursive XML parser, so one nested a million deep would take the process
// down before the plug-in saw it: each is refused, the plug-in keeps the state
// it had, is not taken for a crasher, and the chain keeps its effects.
TEST_F(JuceEngineHostedEffectsTest, AStateCutShortOrNestedTooDeepIsRefusedAndThePluginKeepsItsOwn)
{
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.2f));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, gainPlugin, false));
    auto* node = JuceEngineTestAccess::graph(*engine).getNodeForId(rows()[0].chainNodeIds[1]);
    ASSERT_NE(node, nullptr);
    auto* gain = parameterOwnerOf(*node->getProcessor()).getParameters()[0];
    gain->setValueNotifyingHost(0.25f);
    const auto halfGain = engine->effectChains().getTrackEffectState(0, 1, false);
    gain->setValueNotifyingHost(0.75f);

    juce::MemoryBlock whole;
    ASSERT_TRUE(decodeEffectStateText(halfGain, whole));
    std::string text = "<VST3PluginState>";
    for (int i = 0; i < 1000000; ++i)
        text += "<a>";
    juce::MemoryBlock deep;
    deep.append("VC2!", 4); // the magic number of JUCE's XML blocks
    const auto length = static_cast<juce::uint32>(text.size());
    deep.append(&length, 4);
    deep.append(text.data(), text.size());
    const auto dot = halfGain.indexOfChar('.');
    const struct
    {
        const char* name;
        juce::String state;
    } cases[] = {
        { "a block cut short", encodeEffectStateText(juce::MemoryBlock(whole.getData(), whole.getSize() / 2)) },
        // The count stays: the block is read to its size, the rest zero.
        { "a text cut short", halfGain.substring(0, dot + 1 + (halfGain.length() - dot - 1) * 2 / 3) },
        { "nested a million deep", encodeEffectStateText(deep) },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(engine->effectChains().setTrackEffectState(0, 1, c.state, false)) << c.name;

    EXPECT_NEAR(lastSample(render(4), 0), 0.3f, 1.0e-6f) << "the plug-in lost its own state";
    EXPECT_EQ(rows()[0].chainNodeIds.size(), 2);
    EXPECT_FALSE(isPluginQuarantined(gainPlugin));
    EXPECT_FALSE(pendingLoadMarkerFile().exists());
    EXPECT_TRUE(engine->effectChains().setTrackEffectState(0, 1, halfGain, false));
    EXPECT_NEAR(lastSample(render(4), 0), 0.1f, 1.0e-6f);
}

// A rescan keeps the list it started with until its own result replaces it:
// a plug-in inserted while the scan runs still loads. The stand-in scanner
// holds the scan until the test releases it, then scans as the real one.
TEST_F(JuceEngineHostedEffectsTest, APluginInsertedWhileARescanRunsStillLoads)
{
    const auto started = dataHome.folder.getChildFile("scan-started");
    const auto release = dataHome.folder.getChildFile("scan-release");
    std::ostringstream body;
    body << "PATH=/usr/bin:/bin\ntouch '" << started.getFullPathName() << "'\nwhile [ ! -e '" << release.getFullPathName()
         << "' ]; do sleep 0.01; done\nexec '" << pluginScannerProgram().getFullPathName() << "' \"$@\"";
    const juce::File heldScanner(
        ::tramelo::testing::writeStubScript(dataHome.folder.getFullPathName().toStdString(), "held-scanner", body.str()).string());
    auto& catalog = engine->pluginHost().getPluginCatalog();
    catalog.setScannerProgram(heldScanner);
    std::atomic<int> rescanned { -1 };
    const EngineLogCapture quiet;
    catalog.scanPool().addJob([&] { rescanned = catalog.rescanPlugins({ scanned.getFullPathName() }).size(); });
    ASSERT_TRUE(pumpUntil([&] { return started.exists(); }, 20000));

    EXPECT_TRUE(engine->effectChains().insertTrackEffect(0, gainPlugin, false));
    ASSERT_TRUE(release.create());
    ASSERT_TRUE(pumpUntil([&] { return rescanned.load() >= 0; }, 20000));
    EXPECT_EQ(rescanned.load(), 1);
    EXPECT_EQ(catalog.getKnownPlugins().size(), 1);
}

// Effects and instruments resolve an identifier alike: by file, else by name.
TEST_F(JuceEngineHostedEffectsTest, AnEffectIsFoundByItsNameAsAnInstrumentIs)
{
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.2f));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Tramelo Test Gain", false));
    ASSERT_EQ(rows()[0].chainNodeIds.size(), 2);
    EXPECT_TRUE(engine->effectChains().insertMasterEffect(" " + gainPlugin + " "));
}

// An effect that crashes in its first process call ends the process; the
// next start quarantines it, as after a crashed load, instead of crashing
// again at every play. Row and master chains alike. The crash runs in a
// child started afresh (a forked one would share the message loop's wake-up
// socket); it works in the parent's data folder, so both name the plug-in by
// the same file.
TEST_F(JuceEngineHostedEffectsTest, AnEffectCrashingWhilePreparedOrProcessingIsQuarantinedAtTheNextStart)
{
    struct Case
    {
        const char* crashAt;
        bool master;
        int signal = SIGSEGV;
        const char* plugin = "Tramelo Test Crasher";
    };
    // Prepared by the graph when it plays, or processing; an exception out of
    // its process call ends the device's thread, and so the program, too,
    // whichever C++ runtime threw it.
    const Case cases[] = { { "process", false },
                           { "process", true },
                           { "prepare", false },
                           { "prepare", true },
                           { "throw-process", false, SIGABRT },
                           { "throw-process", false, SIGABRT, "Tramelo Test Foreign Crasher" } };
    const CrashChildHome crashHome(dataHome.folder);
    const bool inChild = crashHome.inChild();
    const auto& home = crashHome.folder();

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases)
    {
        const bool master = c.master;
        SCOPED_TRACE(::testing::Message() << c.plugin << ", " << c.crashAt << (master ? ", master" : ", row"));
        const auto id = knowCrashingPlugin(*engine, home.getChildFile(c.plugin), c.plugin);
        ASSERT_TRUE(id.isNotEmpty());
        const auto insert = [&] {
            return master ? engine->effectChains().insertMasterEffect(id) : engine->effectChains().insertTrackEffect(0, id, false);
        };
        EXPECT_EXIT(
            {
                ::setenv("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);
                ::setenv("TRAMELO_TEST_CRASH_AT", c.crashAt, 1);
                const bool inserted = insert();
                engine->play();
                render(1);
                // The blocks a device's own thread asks for.
                std::thread([this] { device()->renderBlocks(2); }).join();
                std::_Exit(inserted ? 0 : 3);
            },
            ::testing::KilledBySignal(c.signal), "");
        if (inChild)
            continue;
        expectQuarantinedByTheNextStart(*engine, id, "Effect plugin process");
        EXPECT_FALSE(insert()) << "refused without being loaded";
        engine->pluginHost().clearAllPluginQuarantines();
    }
}

// A plug-in passes the scan, in its child, and then ends the program as the
// engine makes its instance or restores its state: a crash, or a hang the
// user ends by killing the program. The next start quarantines it, and it is
// refused without being loaded. Row and master chains alike.
TEST_F(JuceEngineHostedEffectsTest, AnEffectCrashingOrHangingAsItLoadsOrRestoresIsQuarantinedAtTheNextStart)
{
    struct Case
    {
        const char* crashAt;
        bool master;
        int signal;
        const char* context;
    };
    const Case cases[] = {
        { "create", false, SIGSEGV, "Row effect plugin instance load" },
        { "create", true, SIGSEGV, "Master effect plugin instance load" },
        { "hang-create", false, SIGKILL, "Row effect plugin instance load" },
        { "hang-create", true, SIGKILL, "Master effect plugin instance load" },
        { "restore", false, SIGSEGV, "Row effect plugin state restore" },
        { "restore", true, SIGSEGV, "Master effect plugin state restore" },
    };
    const CrashChildHome crashHome(dataHome.folder);
    const bool inChild = crashHome.inChild();
    const auto& home = crashHome.folder();
    const auto id = knowCrashingPlugin(*engine, home.getChildFile("plugs"), "Tramelo Test Crasher");
    ASSERT_TRUE(id.isNotEmpty());

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.crashAt << (c.master ? ", master" : ", row"));
        const auto insert = [&] {
            return c.master ? engine->effectChains().insertMasterEffect(id) : engine->effectChains().insertTrackEffect(0, id, false);
        };
        EXPECT_EXIT(
            {
                ::setenv("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);
                const bool restoring = std::string_view(c.crashAt) == "restore";
                juce::String state;
                if (restoring)
                {
                    if (! insert())
                        std::_Exit(3);
                    state = c.master ? engine->effectChains().getMasterEffectState(0)
                                     : engine->effectChains().getTrackEffectState(0, 0, false);
                }
                // The user ends the hung program once the load is under way;
                // a load that never marks itself fails the case instead.
                if (c.signal == SIGKILL)
                    std::thread([] {
                        for (int waited = 0; ! pendingLoadMarkerFile().existsAsFile(); waited += 5)
                        {
                            if (waited > 60000)
                                std::_Exit(6);
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        }
                        ::kill(::getpid(), SIGKILL);
                    }).detach();
                ::setenv("TRAMELO_TEST_CRASH_AT", c.crashAt, 1);
                const bool reached = restoring ? (c.master ? engine->effectChains().setMasterEffectState(0, state)
                                                           : engine->effectChains().setTrackEffectState(0, 0, state, false))
                                               : insert();
                // Past the call: only the hang's kill may still come.
                std::_Exit(reached ? 4 : 5);
            },
            ::testing::KilledBySignal(c.signal), "");
        if (inChild)
            continue;
        expectQuarantinedByTheNextStart(*engine, id, c.context);
        {
            const EngineLogCapture refused;
            EXPECT_FALSE(insert()) << "refused without being loaded";
        }
        EXPECT_FALSE(pendingLoadMarkerFile().exists());
        engine->pluginHost().clearAllPluginQuarantines();
    }
}

// An export that meets an effect's exception answers it as the export's
// failure, and the session goes on: nothing is left that would quarantine
// the plug-in at the next start, whichever C++ runtime threw.
TEST_F(JuceEngineHostedEffectsTest, AnEffectsExceptionCaughtByTheExportLeavesNothingThatQuarantinesIt)
{
    const auto tone = dataHome.folder.getChildFile("tone.wav");
    ASSERT_TRUE(writeTestWav(tone, 2, 4800, 48000.0, [](int, int) { return 0.25f; }));
    ASSERT_EQ(engine->clipSlots().loadClipFromFile(0, rows()[0].rowId, tone.getFullPathName(), 0.0, 0.1, 0.0), 0);
    OfflineExportOptions options;
    options.sampleRate = 8000.0;
    juce::StringArray ids;
    for (const char* plugin : { "Tramelo Test Crasher", "Tramelo Test Foreign Crasher" })
    {
        SCOPED_TRACE(plugin);
        const auto id = knowCrashingPlugin(*engine, dataHome.folder.getChildFile(plugin), plugin);
        ASSERT_TRUE(id.isNotEmpty());
        ids.add(id);
        ::setenv("TRAMELO_TEST_CRASH_AT", "throw-process", 1);
        ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, id, false));
        std::string failure;
        try
        {
            engine->exporter().exportMix(dataHome.folder.getChildFile("mix.wav"), options);
        }
        catch (const std::exception& thrown)
        {
            failure = thrown.what();
        }
        EXPECT_EQ(failure, "the test plug-in fails to process");
        ::unsetenv("TRAMELO_TEST_CRASH_AT");
        // As the export's caller does, going on.
        releaseKeptPluginProcessing();
        EXPECT_FALSE(pendingLoadMarkerFile().exists()) << pendingLoadMarkerFile().loadFileAsString();
        engine->effectChains().removeTrackEffect(0, 1, false);
    }
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine();
        engine->initialiseEngine();
        EXPECT_TRUE(runPostedMessages());
    }
    for (const auto& id : ids)
        EXPECT_FALSE(engine->pluginHost().isPluginQuarantined(id)) << id;
}

// An effect that misbehaves without crashing, the way real plug-ins do,
// takes only its own row with it: the row beside it plays on, the engine
// gives out no NaN or infinity, nothing is quarantined and no marker is left.
// Each case names the misbehaviour, whether the insert succeeds, and what the
// plug-in's own row (a source of 0.2) adds to the mix.
TEST_F(JuceEngineHostedEffectsTest, AMisbehavingEffectLeavesTheRowBesideItPlaying)
{
    const auto id = crasherWithARowBeside().first;
    ASSERT_TRUE(id.isNotEmpty());
    // A mono-only effect is wired channel to channel: its row's second channel finds nothing.
    const struct
    {
        const char* how;
        bool inserted;
        std::array<float, 2> ownRow;
    } cases[] = {
        { "nan", true, { 0.0f, 0.0f } },          { "infinity", true, { 0.0f, 0.0f } },
        { "latency", true, { 0.2f, 0.2f } },      { "mono", true, { 0.2f, 0.0f } },
        { "rate", true, { 0.2f, 0.2f } },         { "activate", true, { 0.2f, 0.2f } },
        { "initialise", false, { 0.2f, 0.2f } },  { "throw-create", false, { 0.2f, 0.2f } },
        { "slow", true, { 0.2f, 0.2f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        ::setenv("TRAMELO_TEST_CRASH_AT", c.how, 1);
        EngineLogCapture log;
        EXPECT_EQ(engine->effectChains().insertTrackEffect(0, id, false), c.inserted);
        if (! c.inserted)
            EXPECT_TRUE(log.containsPrefix("[JUCE] insertTrackEffect failed for '" + id.toStdString() + "': "
                                           + (std::string_view(c.how) == "throw-create" ? "exception: " : "")))
                << ::testing::PrintToString(log.lines());
        const auto out = render(4);
        for (int channel = 0; channel < 2; ++channel)
        {
            float peak = 0.0f;
            for (int i = 0; i < out.getNumSamples(); ++i)
                peak = std::isfinite(out.getSample(channel, i)) ? std::max(peak, std::abs(out.getSample(channel, i)))
                                                                : std::numeric_limits<float>::infinity();
            EXPECT_TRUE(std::isfinite(peak)) << "channel " << channel;
            EXPECT_NEAR(lastSample(out, channel), c.ownRow[static_cast<std::size_t>(channel)] + 0.1f, 1.0e-6f) << "channel " << channel;
        }
        if (std::string_view(c.how) == "latency")
        {
            // Reported from its first processed block; the node follows it.
            drainMessages();
            auto* node = JuceEngineTestAccess::graph(*engine).getNodeForId(rows()[0].chainNodeIds[1]);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->getProcessor()->getLatencySamples(), 128);
        }
        EXPECT_FALSE(isPluginQuarantined(id));
        EXPECT_FALSE(pendingLoadMarkerFile().exists());
        if (c.inserted)
            engine->effectChains().removeTrackEffect(0, 1, false);
        EXPECT_EQ(rows()[0].chainNodeIds.size(), 1);
    }
    ::unsetenv("TRAMELO_TEST_CRASH_AT");
}

// An effect that puts the floating-point environment back to its default as
// it is made and in its process call (denormals supported, rounding upward
// here) and leaves it so: what the audio thread renders after it (the rest
// of its chain, the other rows, the master and its meters) would run on
// denormal arithmetic once the music stops, and the message thread would
// round as the plug-in chose. Each thread's own setting is kept around the
// calls into the plug-in.
TEST_F(JuceEngineHostedEffectsTest, AnEffectChangingTheFloatEnvironmentLeavesItToItself)
{
    // A leak would otherwise reach the tests after this one.
    struct KeptEnvironment
    {
        KeptEnvironment() { std::fegetenv(&kept); }
        ~KeptEnvironment() { std::fesetenv(&kept); }
        std::fenv_t kept {};
    } const keptEnvironment;
    const auto id = crasherWithARowBeside().first;
    ASSERT_TRUE(id.isNotEmpty());
    ::setenv("TRAMELO_TEST_CRASH_AT", "fp-environment", 1);
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, id, false));
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "the message thread keeps its own rounding through the load";
    auto probe = std::make_unique<FlushProbeProcessor>();
    auto* seen = probe.get();
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(probe));
    drainMessages();
    ASSERT_TRUE(engine->play());
    render(4);
    EXPECT_GT(seen->calls, 0);
    EXPECT_EQ(seen->unflushedCalls, 0) << "denormals came back after the plug-in";
    EXPECT_EQ(seen->unroundedCalls, 0) << "the plug-in's rounding came back with it";
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "the rendering thread keeps its own rounding";

    std::fesetround(FE_TONEAREST);
    auto& chains = engine->effectChains();
    ASSERT_TRUE(chains.setTrackEffectState(0, 1, chains.getTrackEffectState(0, 1, false), false));
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "the message thread keeps its own rounding through a restore";
    ::unsetenv("TRAMELO_TEST_CRASH_AT");
}

// A hosted effect whose latency grows while it plays: the rows beside it are
// held back by as much again, so they stay in time with it. The plug-in
// reports 128 samples from its first processed block (it delays nothing, so
// only the row beside it moves); a step on that row shows where it is heard.
TEST_F(JuceEngineHostedEffectsTest, ALatencyAHostedEffectReportsWhilePlayingIsCompensated)
{
    const auto [id, besideSource] = crasherWithARowBeside();
    ASSERT_TRUE(id.isNotEmpty());
    ::setenv("TRAMELO_TEST_CRASH_AT", "latency", 1);
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, id, false));
    render(2);
    drainMessages();
    ::unsetenv("TRAMELO_TEST_CRASH_AT");
    ASSERT_GE(device()->getCurrentBufferSizeSamples(), 256);
    render(2); // the new compensation's delay fills

    besideSource->setLevel(0.3f);
    const auto out = render(1);
    EXPECT_EQ(JuceEngineTestAccess::graph(*engine).getLatencySamples(), 128);
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NEAR(out.getSample(channel, 127), 0.3f, 1.0e-6f) << "channel " << channel << ": the old level, held back";
        EXPECT_NEAR(out.getSample(channel, 128), 0.5f, 1.0e-6f) << "channel " << channel;
    }
}

// A hosted effect that reports a latency no plug-in has (2^31 - 1 samples,
// more than twelve hours) is taken at the engine's ceiling: the graph's delay
// compensation, a delay line per path beside it, is built within that and the
// mix renders; taken as reported, the build ran out of memory.
TEST_F(JuceEngineHostedEffectsTest, AnAbsurdLatencyReportIsHeldToTheCeiling)
{
    const auto id = crasherWithARowBeside().first;
    ASSERT_TRUE(id.isNotEmpty());
    ::setenv("TRAMELO_TEST_CRASH_AT", "absurd-latency", 1);
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, id, false));
    drainMessages();
    ::unsetenv("TRAMELO_TEST_CRASH_AT");
    auto* node = JuceEngineTestAccess::graph(*engine).getNodeForId(rows()[0].chainNodeIds[1]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getProcessor()->getLatencySamples(), maximumHostedLatencySamples);
    EXPECT_EQ(JuceEngineTestAccess::graph(*engine).getLatencySamples(), maximumHostedLatencySamples);
    const auto out = render(2);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_TRUE(std::isfinite(lastSample(out, channel))) << "channel " << channel;
    engine->effectChains().removeTrackEffect(0, 1, false);
    drainMessages();
    EXPECT_EQ(JuceEngineTestAccess::graph(*engine).getLatencySamples(), 0);
}

// A plug-in's state of zero bytes or of many megabytes is read and given
// back like any other: the row keeps its effect and the plug-in is not taken
// for a crasher.
TEST_F(JuceEngineHostedEffectsTest, AnEmptyOrAHugePluginStateIsReadAndRestored)
{
    const auto id = knowCrashingPlugin(*engine, dataHome.folder.getChildFile("misbehaving"), "Tramelo Test Crasher");
    ASSERT_TRUE(id.isNotEmpty());
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.2f));
    const struct
    {
        const char* how;
        std::size_t leastBytes;
    } cases[] = { { "empty-state", 1 }, { "huge-state", std::size_t { 16 } << 20 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        ::setenv("TRAMELO_TEST_CRASH_AT", c.how, 1);
        ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, id, false));
        const auto state = engine->effectChains().getTrackEffectState(0, 1, false);
        juce::MemoryBlock block;
        ASSERT_TRUE(decodeEffectStateText(state, block));
        EXPECT_GE(block.getSize(), c.leastBytes);
        EXPECT_TRUE(engine->effectChains().setTrackEffectState(0, 1, state, false));
        EXPECT_EQ(rows()[0].chainNodeIds.size(), 2);
        EXPECT_NEAR(lastSample(render(2), 0), 0.2f, 1.0e-6f);
        EXPECT_FALSE(isPluginQuarantined(id));
        EXPECT_FALSE(pendingLoadMarkerFile().exists());
        engine->effectChains().removeTrackEffect(0, 1, false);
    }
    ::unsetenv("TRAMELO_TEST_CRASH_AT");
}

// A plug-in that answers an error when asked for its state gives none: what
// the host would keep of it restores nothing, and a save that kept it would
// take it for the effect's state instead of its parameter values.
TEST_F(JuceEngineHostedEffectsTest, AnEffectThatFailsToGiveItsStateGivesAnEmptyState)
{
    const auto id = knowCrashingPlugin(*engine, dataHome.folder.getChildFile("misbehaving"), "Tramelo Test Crasher");
    ASSERT_TRUE(id.isNotEmpty());
    ::setenv("TRAMELO_TEST_CRASH_AT", "fail-get-state", 1);
    auto& chains = engine->effectChains();
    ASSERT_TRUE(chains.insertTrackEffect(0, id, false));
    ASSERT_TRUE(chains.insertMasterEffect(id));
    EXPECT_EQ(chains.getTrackEffectState(0, 0, false), juce::String());
    EXPECT_EQ(chains.getMasterEffectState(0), juce::String());
    ::setenv("TRAMELO_TEST_CRASH_AT", "none", 1);
    EXPECT_TRUE(chains.getTrackEffectState(0, 0, false).isNotEmpty()) << "answered again, it is read";
    ::unsetenv("TRAMELO_TEST_CRASH_AT");
    EXPECT_FALSE(isPluginQuarantined(id));
}

class JuceEnginePluginChangeWakeTest : public MidiClipEngineTest
{
protected:
    // A hosted effect on the first row and a hosted instrument clip on it:
    // their plug-in instances, effect first; none when either failed.
    std::vector<juce::AudioProcessor*> hostEffectAndInstrument()
    {
        if (! engine->effectChains().insertTrackEffect(0, "Tramelo Test Gain", false)
            || ! engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())))
            return {};
        auto* effectNode = JuceEngineTestAccess::graph(*engine).getNodeForId(rows()[0].chainNodeIds.getLast());
        if (effectNode == nullptr || hosted(0) == nullptr)
            return {};
        return { hostedPluginOf(effectNode->getProcessor()), hosted(0)->getHostedInstrument()->getInstance() };
    }
};

// A knob turned in a hosted plug-in's own editor never passes through the
// engine: the plug-in's report of it wakes a resting engine, effects and
// instruments alike. JUCE's host turns the editor's edit into
// setValueNotifyingHost and a change of other state into updateHostDisplay.
TEST_F(JuceEnginePluginChangeWakeTest, APluginsOwnChangeWakesARestingEngine)
{
    const auto plugins = hostEffectAndInstrument();
    ASSERT_EQ(plugins.size(), 2u);
    const struct
    {
        const char* name;
        std::function<void(juce::AudioProcessor&)> change;
    } changes[] = {
        { "a parameter", [](juce::AudioProcessor& p) { p.getParameters()[0]->setValueNotifyingHost(0.3f); } },
        { "other state",
          [](juce::AudioProcessor& p) {
              p.updateHostDisplay(juce::AudioProcessor::ChangeDetails {}.withNonParameterStateChanged(true));
          } },
    };
    const auto& rest = JuceEngineTestAccess::rest(*engine);
    for (auto* plugin : plugins)
        for (const auto& c : changes)
        {
            ASSERT_NE(plugin, nullptr);
            SCOPED_TRACE(plugin->getName() + ": " + c.name);
            for (int block = 0; block < 1000 && ! rest.isResting(); ++block)
                render(1);
            ASSERT_TRUE(rest.isResting());
            c.change(*plugin);
            render(1);
            EXPECT_FALSE(rest.isResting());
        }
}

// Hosted effects and instruments are told the song position while the
// project plays, not the framework's bare sample count: the graph's play head
// reaches the instance of each, the instruments rendered inside their row's
// input node included.
TEST_F(JuceEnginePluginChangeWakeTest, HostedPluginsReadTheGraphsPlayHeadWhilePlaying)
{
    const auto plugins = hostEffectAndInstrument();
    ASSERT_EQ(plugins.size(), 2u);
    engine->setMetronomeBpm(150.0);
    engine->setTransportSeconds(2.0);
    ASSERT_TRUE(engine->play());
    render(2);

    const auto* head = JuceEngineTestAccess::graph(*engine).getPlayHead();
    ASSERT_NE(head, nullptr);
    const auto position = head->getPosition();
    ASSERT_TRUE(position.hasValue());
    const int block = device()->getCurrentBufferSizeSamples();
    EXPECT_NEAR(*position->getTimeInSeconds(), 2.0 + block / device()->getCurrentSampleRate(), 1e-9);
    EXPECT_EQ(*position->getBpm(), 150.0);
    EXPECT_TRUE(position->getIsPlaying());
    for (auto* plugin : plugins)
    {
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->getPlayHead(), head) << plugin->getName();
    }
}

// An instrument armed on a row without clips plays as the row's live voice
// alone, outside the graph's nodes: it is told the song position too.
TEST_F(JuceEnginePluginChangeWakeTest, AnInstrumentArmedOnARowWithoutClipsReadsTheGraphsPlayHead)
{
    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, instrumentFile(), "Voice", {}, ""));
    ASSERT_TRUE(engine->play());
    render(2);
    const auto voice = JuceEngineTestAccess::liveRowVoice(*engine);
    ASSERT_NE(voice, nullptr);
    auto* processor = dynamic_cast<ExternalMidiPluginClipProcessor*>(voice->processor.get());
    ASSERT_NE(processor, nullptr);
    ASSERT_NE(processor->getHostedInstrument(), nullptr);
    const auto* head = JuceEngineTestAccess::graph(*engine).getPlayHead();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(processor->getHostedInstrument()->getInstance()->getPlayHead(), head);
}

// A lane on a hosted effect's or a hosted instrument's parameter: its moves
// raise no tail request while the transport plays (each would wake the
// message thread) and one when it stops, which is when the tail matters.
TEST_F(JuceEnginePluginChangeWakeTest, ALaneOnAHostedParameterAsksForOneTailMeasureAtTheStopAndNoneWhilePlaying)
{
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Tramelo Test Gain", false));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    const int effectIndex = rows()[0].chainNodeIds.size() - 1;
    const std::vector<AutomationPoint> ramp { { 0.0, 0.1f }, { 2000.0, 0.9f } };
    const struct
    {
        const char* name;
        std::function<void(bool)> lane;
    } cases[] = {
        { "an effect lane",
          [&](bool on) {
              engine->automation().setTrackEffectAutomationPoints(0, effectIndex, "Gain", 0.0f, 1.0f,
                                                                  on ? ramp : std::vector<AutomationPoint> {});
          } },
        { "an instrument lane",
          [&](bool on) {
              if (on)
                  engine->instrumentEditing().setMidiClipPluginAutomationPoints(0, "Gain", ramp);
              else
                  engine->instrumentEditing().clearMidiClipPluginAutomation(0);
          } },
    };
    auto& rest = JuceEngineTestAccess::rest(*engine);
    const auto requestsOver = [&](int blocks) {
        int requests = 0;
        for (int block = 0; block < blocks; ++block)
        {
            render(1);
            requests += rest.takeTailMeasureRequest() ? 1 : 0;
        }
        return requests;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.lane(true);
        engine->setTransportSeconds(0.0);
        ASSERT_TRUE(engine->play());
        drainMessages();
        rest.takeTailMeasureRequest();
        EXPECT_EQ(requestsOver(100), 0) << "while the lane moves the parameter";
        engine->pause();
        drainMessages();
        EXPECT_EQ(requestsOver(20), 1) << "after the stop";
        c.lane(false);
        drainMessages();
    }
}

} // namespace
} // namespace tramelo_engine::testing
