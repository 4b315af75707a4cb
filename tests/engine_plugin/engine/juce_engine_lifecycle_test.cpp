/*
 * Drives the process-wide JuceEngine through first use, start, repeated start, shutdown and
 * restart, and judges each step by the rows, graph, device and log lines it leaves behind. Most
 * tests run in this process against the shared instance, so they start and stop it explicitly to
 * reach the state they need. The first start of a process cannot be repeated here, so a separate
 * fixture renders it in a child process that reports through its exit code. The last test plants a
 * marker file before each start and checks which plug-in the engine quarantines.
 */
#include "engine_plugin/effects/plugin_host_guard.h"
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tramelo_engine::testing
{
namespace
{
const std::string skippedLine = "[JUCE] JuceEngine::initialiseEngine() already called \xe2\x80\x94 skipping.";

TEST(JuceEngineSingleton, ConcurrentFirstUseGetsOneInstance)
{
    std::atomic<bool> go { false };
    // Each thread writes only its own element and the array is read after the joins, so the slots
    // need no lock.
    JuceEngine* seen[8] {};
    std::vector<std::thread> threads;
    // The lambda's reference binds to the array element, not to the loop variable, so it stays
    // valid after the iteration ends.
    for (auto& slot : seen)
        threads.emplace_back([&go, &slot] {
            // Spinning holds the threads that are already up until go is set, so their calls
            // overlap instead of following thread creation.
            while (! go.load())
            {
            }
            slot = &JuceEngine::getInstance();
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    for (auto* instance : seen)
        EXPECT_EQ(instance, &JuceEngine::getInstance());
}

class JuceEngineLifecycleTest : public EngineTest
{
};

TEST_F(JuceEngineLifecycleTest, InitialiseOpensTheVirtualDeviceAndBuildsTrackOne)
{
    EngineLogCapture log;
    engine->initialiseEngine();
    EXPECT_TRUE(engine->isInitialised());
    // Fatal, because the next line dereferences the device.
    ASSERT_NE(device(), nullptr);
    EXPECT_TRUE(device()->isPlaying());
    EXPECT_EQ(log.count("[JUCE] Hello from JuceEngine::initialiseEngine()"), 1);
    EXPECT_EQ(log.count("[JUCE] Bus graph initialised (dynamic rows + master)"), 1);
    EXPECT_TRUE(log.containsPrefix("[JUCE] AudioDevice[initialise]: Virtual Audio Device sr=48000.00 bs=512 inActive=0 outActive=2"))
        << ::testing::PrintToString(log.lines());

    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].name, "Track 1");
    EXPECT_EQ(rows()[0].rowId, 1);
    EXPECT_NE(rows()[0].inputNode, nullptr);
    EXPECT_NE(rows()[0].postNode, nullptr);
}

TEST_F(JuceEngineLifecycleTest, SecondInitialiseIsSkippedAndDuplicatesNothing)
{
    initialiseQuietly();
    // Counted after the first start, so a node added by the second one would show as a difference.
    const auto nodes = JuceEngineTestAccess::graph(*engine).getNumNodes();
    EngineLogCapture log;
    engine->initialiseEngine();
    // The greeting comes before the skip, so a refused start still logs two lines; comparing the
    // whole log also rules out a second device or graph message.
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "[JUCE] Hello from JuceEngine::initialiseEngine()", skippedLine }));
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(JuceEngineTestAccess::graph(*engine).getNumNodes(), nodes);
}

TEST_F(JuceEngineLifecycleTest, ShutdownBeforeInitialiseIsSkipped)
{
    // The row is added before any start, so a shutdown that cleared rows without checking for
    // initialisation would lose it.
    engine->addRow("Kept", 0);
    EngineLogCapture log;
    engine->shutdownEngine();
    EXPECT_EQ(log.lines(), (std::vector<std::string> {
                               "[JUCE] JuceEngine::shutdownEngine called",
                               "[JUCE] JuceEngine::shutdownEngine() skipped \xe2\x80\x94 engine not initialized yet.",
                           }));
    EXPECT_FALSE(engine->isInitialised());
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].name, "Kept");
}

TEST_F(JuceEngineLifecycleTest, ReinitialiseAfterShutdownStartsOverWithTrackOne)
{
    initialiseQuietly();
    engine->addRow("Extra", 0);
    engine->addRow("More", 0, 40);
    // Gain and mute are moved away from the values expected after the restart, so leftover state
    // would fail the checks below.
    engine->setMasterGain(0.5f);
    engine->muteMaster(true);
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine();
    }
    EXPECT_EQ(device(), nullptr);
    EXPECT_TRUE(rows().empty());
    // The id counter must restart along with the rows, or the new Track 1 would not get id 1
    // again.
    EXPECT_EQ(engine->getNextRowId(), 1);
    initialiseQuietly();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].name, "Track 1");
    EXPECT_EQ(rows()[0].rowId, 1);
    const auto* masterGain = dynamic_cast<SimpleGainProcessor*>(
        JuceEngineTestAccess::masterGain(*engine)->getProcessor());
    ASSERT_NE(masterGain, nullptr);
    EXPECT_EQ(masterGain->getGainUi(), 2.0f);
    EXPECT_FALSE(masterGain->isMuted());
}

// The last render sequence a session played holds its chains' processors
// (built-in effects with their parameter timers among them). Kept past
// shutdown, they would be freed in a later session's first graph update, after
// the plug-in that owned JUCE's timers may have gone and come back.
TEST_F(JuceEngineLifecycleTest, ShutdownDestroysTheChainsItRenderedOnTheMessageThread)
{
    // Repeating the cycle lets every session after the first start on what an earlier shutdown
    // left.
    for (int session = 0; session < 4; ++session)
    {
        SCOPED_TRACE("session " + std::to_string(session));
        const EngineLogCapture quiet;
        initialiseQuietly();
        engine->addRow("Effects", 0);
        for (const auto* effect : { "Reverb", "Delay", "Compressor" })
        {
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, effect, false));
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(1, effect, false));
            ASSERT_TRUE(engine->effectChains().insertMasterEffect(effect));
        }
        // The record is shared with the effect, so it can still be read once the effect is gone.
        auto record = std::make_shared<DestructionWatchEffect::Record>();
        JuceEngineTestAccess::addRowChainNode(*engine, 1, std::make_unique<DestructionWatchEffect>(record));
        // Rendering before and after the edits makes the engine play both the original chains and
        // the changed ones before it shuts down.
        render(2);
        engine->effectChains().removeTrackEffect(0, 1, false);
        engine->effectChains().reorderTrackEffects(1, 0, 2, false);
        render(2);
        engine->shutdownEngine();
        EXPECT_TRUE(record->destroyed);
        // Being destroyed is not enough: freeing the effect inside the device callback would put
        // that work on the audio path.
        EXPECT_FALSE(record->insideDeviceCallback);
    }
}

// The first start differs from every later one in the process (nothing has
// laid out the graph yet), so it runs in a child that starts from nothing.
class JuceEngineFirstStartDeathTest : public EngineTest
{
protected:
    // Without the fixture's start/stop pair: the child's engine starts from nothing.
    void SetUp() override { engine = &JuceEngine::getInstance(); }

    // In the child: exits 0 when a row's constant source reaches both outputs.
    [[noreturn]] void startAndRenderOnce()
    {
        engine->initialiseEngine();
        // The source joins the chain after the start; running the posted messages lets pending
        // updates happen before the blocks are rendered.
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(source));
        runPostedMessages();
        // Neither value can match the source, so a missing device ends in exit code 1.
        float left = -1.0f;
        float right = -1.0f;
        if (auto* d = device())
        {
            // Drops what was captured earlier, so the buffer below holds just these two blocks:
            // 1024 samples per channel at a block size of 512.
            d->discardCapturedOutput();
            d->renderBlocks(2);
            juce::AudioBuffer<float> out(2, 2 * d->getCurrentBufferSizeSamples());
            out.clear();
            d->readCapturedOutput(out);
            left = lastSample(out, 0);
            right = lastSample(out, 1);
        }
        const bool sounds = std::abs(left - source) < 1e-6f && std::abs(right - source) < 1e-6f;
        std::fprintf(stderr, "first start rendered %g / %g\n", left, right);
        // No static destructors: the engine and its device threads outlive main.
        std::_Exit(sounds ? 0 : 1);
    }

    static constexpr float source = 0.25f;
};

TEST_F(JuceEngineFirstStartDeathTest, FirstStartInAFreshProcessReachesTheOutput)
{
    // This style runs the test binary again for the child instead of only forking, so the child
    // does not inherit an engine that earlier tests started. SetUp runs there too, which is why it
    // must not start one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startAndRenderOnce(), ::testing::ExitedWithCode(0), "");
}

TEST_F(JuceEngineLifecycleTest, PendingLoadMarkerQuarantinesTheTrimmedIdentifier)
{
    struct Case
    {
        const char* markerText;
        const char* quarantined; // null: nothing quarantined and the marker stays
    };
    // Only the first line counts, trimmed at both ends: the first case drops its spaces and
    // "second line", the second loses the tab and carriage return but keeps its inner space and
    // "/../". In the last case the first line is blank, so "later" is not used.
    const Case cases[] = {
        { "  com.example.Crashy  \nsecond line\n", "com.example.Crashy" },
        { "\tplug/../in id\r\n", "plug/../in id" },
        { "", nullptr },
        { "   \nlater\n", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.markerText);
        // A new data home for each case keeps one case's marker and records out of the next.
        const ScopedDataHome home;
        const auto marker = pendingLoadMarkerFile();
        ASSERT_TRUE(marker.getParentDirectory().createDirectory());
        ASSERT_TRUE(marker.replaceWithText(c.markerText));
        // Confirms that the marker lies in the temporary home before the engine gets to act on it.
        ASSERT_TRUE(marker.isAChildOf(home.folder));

        EngineLogCapture log;
        engine->initialiseEngine();
        if (c.quarantined != nullptr)
        {
            EXPECT_FALSE(marker.exists());
            EXPECT_EQ(log.count(std::string("[JUCE] Quarantined hosted plugin after crashed load attempt: ") + c.quarantined), 1);
            const auto record = quarantineRecordFile(c.quarantined);
            ASSERT_TRUE(record.existsAsFile());
            // The "plug/../in id" case matters here: used as a path, its separators could lead
            // elsewhere.
            EXPECT_TRUE(record.isAChildOf(pluginHostGuardFolder())) << "an identifier never chooses the path";
            EXPECT_TRUE(record.loadFileAsString().startsWith(juce::String(c.quarantined) + "\r\n"
                                                             + "Previous Tramelo session ended while loading this plugin.\r\n"));
        }
        else
        {
            EXPECT_TRUE(marker.existsAsFile());
            EXPECT_FALSE(log.containsPrefix("[JUCE] Quarantined"));
            // The one file is the marker itself, so no record was written beside it.
            EXPECT_EQ(pluginHostGuardFolder().getNumberOfChildFiles(juce::File::findFiles), 1);
        }
        const EngineLogCapture quiet;
        // Without this shutdown the next case's start would be skipped as already done and its
        // marker would not be looked at.
        engine->shutdownEngine();
    }
}

} // namespace
} // namespace tramelo_engine::testing
