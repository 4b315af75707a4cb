/*
 * Runs small scenarios of nested, throwing and crashing plug-in calls, and checks the marker file
 * each one leaves on disk. Each scenario is a row with a closure to run, the way its process must
 * end and the plug-in the marker must name. The closure runs in a death-test child, while the
 * parent reads the marker afterwards, so both must resolve the same user folders. A leftover
 * marker would falsify the next row, so it is deleted before each run.
 */
#include "engine_plugin/hosting/plugin_process_watch.h"

#include "engine_plugin/effects/plugin_host_guard.h"
#include "tests/support/parent_user_folders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace tramelo_engine
{
namespace
{
int watch(const char* pluginId) { return watchProcessedPlugin(pluginId, effectProcessContext); }

void throwWhileProcessing(const char* pluginId)
{
    whileProcessingPlugin(watch(pluginId), [] { throw std::runtime_error("the plug-in fails"); });
}

// What a caller that cannot let an exception pass does with it.
void endedByAThrowInside(const std::function<void()>& call) noexcept { call(); }

// A thread processing watched plug-ins ends, or catches what they threw and
// goes on; the marker the process leaves names the plug-in it ended in, and
// none when it went on. Each case runs in a child started afresh, in the
// parent's folder.
TEST(PluginProcessWatchTest, TheMarkerNamesThePluginTheProgramEndedInAndNoneWhenItWentOn)
{
    const tramelo::testing::ParentUserFolders folders;
    // Raises the signal inside the processing callback, so the process dies before
    // whileProcessingPlugin can return.
    const auto crashIn = [](const char* pluginId) {
        whileProcessingPlugin(watch(pluginId), [] { std::raise(SIGSEGV); });
    };
    const auto caught = [](const std::function<void()>& call) {
        try
        {
            call();
        }
        catch (const std::exception&)
        {
        }
    };
    const struct
    {
        const char* name;
        std::function<void()> run;
        // A nonzero value is the signal that must kill the child.
        int signal; // 0: the program ends normally
        const char* marked; // nullptr: no marker
    } cases[] = {
        { "thrown through a noexcept frame", [] { endedByAThrowInside([] { throwWhileProcessing("/plugs/B.vst3"); }); },
          SIGABRT, "/plugs/B.vst3" },
        { "thrown by the inner of two plug-ins",
          [] {
              // The exception leaves C, then B, before the noexcept frame turns it into
              // std::terminate and SIGABRT. The marker must still name C, where the throw began,
              // not B, which it merely passed through.
              endedByAThrowInside([] {
                  whileProcessingPlugin(watch("/plugs/B.vst3"), [] { throwWhileProcessing("/plugs/C.vst3"); });
              });
          },
          SIGABRT, "/plugs/C.vst3" },
        { "crashed in the inner of two plug-ins",
          [&] { whileProcessingPlugin(watch("/plugs/B.vst3"), [&] { crashIn("/plugs/C.vst3"); }); }, SIGSEGV,
          "/plugs/C.vst3" },
        { "crashed in the outer after the inner ended",
          [] {
              whileProcessingPlugin(watch("/plugs/B.vst3"), [] {
                  whileProcessingPlugin(watch("/plugs/C.vst3"), [] {});
                  // C has returned normally by now, so the mark must be back on B.
                  std::raise(SIGSEGV);
              });
          },
          SIGSEGV, "/plugs/B.vst3" },
        { "caught, and the program ends normally", [&] { caught([] { throwWhileProcessing("/plugs/B.vst3"); }); }, 0,
          nullptr },
        { "caught and released, then a crash elsewhere",
          [&] {
              caught([] { throwWhileProcessing("/plugs/B.vst3"); });
              // The crash below is outside both plug-in calls, so the thread must no longer be
              // marked with B by then.
              releaseKeptPluginProcessing();
              std::raise(SIGSEGV);
          },
          SIGSEGV, nullptr },
        { "caught, the thread's next mark ended, then a crash elsewhere",
          [&] {
              caught([] { throwWhileProcessing("/plugs/B.vst3"); });
              // An empty, successful call is enough to end what the caught throw left behind;
              // neither B nor C may be named afterwards.
              whileProcessingPlugin(watch("/plugs/C.vst3"), [] {});
              std::raise(SIGSEGV);
          },
          SIGSEGV, nullptr },
        { "caught, then a crash in the thread's next plug-in",
          [&] {
              caught([] { throwWhileProcessing("/plugs/B.vst3"); });
              crashIn("/plugs/C.vst3");
          },
          SIGSEGV, "/plugs/C.vst3" },
    };
    // This style re-executes the test program, and the child walks the loop again until it reaches
    // its own EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        pendingLoadMarkerFile().deleteFile();
        const auto run = [&c] {
            c.run();
            // Ends the child without atexit handlers or static destructors, so they cannot alter
            // the marker.
            std::_Exit(0);
        };
        if (c.signal == 0)
            EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
        else
            EXPECT_EXIT(run(), ::testing::KilledBySignal(c.signal), "");
        // A child passes earlier rows without running them, so their marker checks would fail
        // there; only the parent makes them.
        if (folders.inChild())
            continue;
        const auto marker = pendingLoadMarkerFile();
        if (c.marked == nullptr)
            EXPECT_FALSE(marker.exists()) << marker.loadFileAsString();
        else
            EXPECT_TRUE(marker.loadFileAsString().startsWith(juce::String(c.marked) + "\r\n" + effectProcessContext + "\r\n"))
                << marker.loadFileAsString();
    }
}

} // namespace
} // namespace tramelo_engine
