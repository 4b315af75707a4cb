#include "engine_plugin/effects/plugin_host_guard.h"

#include "engine_plugin/hosting/guarded_plugin_load.h"
#include "engine_plugin/hosting/plugin_catalog.h"
#include "engine_plugin/hosting/plugin_process_watch.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"
#include "tests/support/debug_capture.h"
#include "tests/support/temporary_folder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tramelo_engine
{
namespace
{
class PluginHostGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        environment.set("XDG_DATA_HOME", (temporary / "data").string());
        environment.set("XDG_CACHE_HOME", (temporary / "cache").string());
        environment.set("HOME", (temporary / "home").string());
    }

    // A crash kept in memory lives as long as the process: none passes to the next test.
    void TearDown() override
    {
        clearAllPluginQuarantines();
        setMarkerReadHookForTesting({});
    }

    // The start finds the marker naming the plug-in and cannot write its
    // record: a folder that is not empty where the record belongs (nothing
    // can be renamed over it). Returns that folder.
    static juce::File startWithAnUnrecordableCrashOf(const juce::String& pluginId)
    {
        EXPECT_TRUE(writePendingLoadMarker(pluginId, "Row effect plugin instance load"));
        const auto inTheWay = quarantineRecordFile(pluginId);
        EXPECT_TRUE(inTheWay.getChildFile("content").create());
        const tramelo::testing::DebugCapture quiet;
        EXPECT_TRUE(quarantinePendingLoad().isEmpty());
        return inTheWay;
    }

    static juce::String markedPlugin()
    {
        return pendingLoadMarkerFile().loadFileAsString().upToFirstOccurrenceOf("\r\n", false, false);
    }

    static std::vector<juce::String> recordIds()
    {
        std::vector<juce::String> ids;
        for (const auto& entry : getQuarantinedPlugins())
            ids.push_back(entry.pluginId);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    tramelo::testing::TemporaryFolder temporary;
    tramelo::testing::ScopedEnvironment environment;
};

// The time of a record names its moment in every zone, also in the hours
// around a DST change, when the offset of the UTC wall-clock reading is not
// the moment's own.
TEST(PluginHostGuardTime, LocalTimeWithTheMomentsOwnOffset)
{
    struct Case
    {
        const char* zone;
        juce::int64 utcMs;
        const char* text;
    };
    const Case cases[] = {
        { "UTC", 1'781'507'109'123, "2026-06-15T07:05:09.123Z" },
        { "UTC", -1, "1969-12-31T23:59:59.999Z" },
        { "Europe/London", 1'705'320'000'000, "2024-01-15T12:00:00.000Z" },
        { "Asia/Seoul", 1'709'615'220'000, "2024-03-05T14:07:00.000+09:00" },
        { "Pacific/Chatham", 1'705'276'800'000, "2024-01-15T13:45:00.000+13:45" },
        { "Pacific/Chatham", 1'712'433'600'123, "2024-04-07T08:45:00.123+12:45" },   // hours after summer time ended
        { "America/St_Johns", 1'705'320'000'007, "2024-01-15T08:30:00.007-03:30" },
        { "America/St_Johns", 1'710'043'200'000, "2024-03-10T00:30:00.000-03:30" }, // hours before summer time began
        { "America/St_Johns", 1'719'835'200'000, "2024-07-01T09:30:00.000-02:30" },
        { "Europe/Berlin", 1'711'848'600'000, "2024-03-31T03:30:00.000+02:00" },    // the hour after the change
    };
    {
        tramelo::testing::ScopedEnvironment environment;
        for (const auto& c : cases)
        {
            environment.set("TZ", c.zone);
            ::tzset();
            EXPECT_EQ(guardTimeText(juce::Time(c.utcMs)), juce::String(c.text)) << c.zone << " " << c.utcMs;
        }
    }
    ::tzset();
}

TEST_F(PluginHostGuardTest, RecordNamesComeFromTheCaseFoldedHashOfTheTrimmedIdentifier)
{
    EXPECT_EQ(quarantineRecordFile("abc").getFileName(), "quarantined-f4046.txt");
    EXPECT_EQ(quarantineRecordFile("  ABC ").getFileName(), "quarantined-f4046.txt");
    EXPECT_EQ(quarantineRecordFile("../../etc/passwd").getParentDirectory(), pluginHostGuardFolder());

    ASSERT_TRUE(writeQuarantineRecord("  /VST/A.vst3  ", "why"));
    EXPECT_TRUE(isPluginQuarantined("/vst/a.vst3"));
    EXPECT_EQ(recordIds(), std::vector<juce::String> { "/VST/A.vst3" });
    // Written just now, the record is listed as the next start would list it.
    EXPECT_EQ(quarantineRecordFile("/VST/A.vst3").loadFileAsString().upToLastOccurrenceOf("\r\n", false, false)
                  .upToLastOccurrenceOf("\r\n", true, false),
              "/VST/A.vst3\r\nwhy\r\n");
    clearPluginQuarantine("/vst/a.vst3 ");
    EXPECT_FALSE(isPluginQuarantined("/VST/A.vst3"));
}

TEST_F(PluginHostGuardTest, BlankIdentifiersAreNeverQuarantinedAndWriteNoMarker)
{
    for (const juce::String blank : { "", "   ", "\t\r\n" })
    {
        EXPECT_FALSE(writeQuarantineRecord(blank, "why"));
        EXPECT_FALSE(isPluginQuarantined(blank));
        {
            const ScopedPluginLoadGuard guard(blank, "Row effect plugin instance load");
            EXPECT_FALSE(pendingLoadMarkerFile().exists());
        }
    }
    EXPECT_FALSE(pluginHostGuardFolder().exists());
}

TEST_F(PluginHostGuardTest, ListingReadsEveryRecordWithDefaultsForMissingLines)
{
    const auto folder = pluginHostGuardFolder();
    ASSERT_TRUE(folder.createDirectory());
    struct Case
    {
        const char* fileName;
        const char* text;
    };
    const Case files[] = {
        { "quarantined-1.txt", " one \r\n reason \r\n 2026-12-15T07:05:09.123Z \r\n" },
        { "quarantined-2.txt", "only-id\n" },
        { "quarantined-3.txt", "" },                // no line: not listed
        { "quarantine-4.txt", "old name\n" },       // not a record name
        { "pending-load.txt", "marker\nctx\nt\n" }, // the marker is no record
    };
    for (const auto& f : files)
        ASSERT_TRUE(folder.getChildFile(f.fileName).replaceWithText(f.text));

    auto entries = getQuarantinedPlugins();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.pluginId < b.pluginId; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].pluginId, "one");
    EXPECT_EQ(entries[0].reason, "reason");
    EXPECT_EQ(entries[0].timestamp, "2026-12-15T07:05:09.123Z");
    EXPECT_EQ(entries[1].pluginId, "only-id");
    EXPECT_EQ(entries[1].reason, "previous-crash");
    EXPECT_EQ(entries[1].timestamp, "");

    clearAllPluginQuarantines();
    EXPECT_TRUE(getQuarantinedPlugins().empty());
    EXPECT_TRUE(folder.getChildFile("quarantine-4.txt").existsAsFile());
    EXPECT_TRUE(pendingLoadMarkerFile().existsAsFile()) << "clearing records leaves the marker";
}

TEST_F(PluginHostGuardTest, ClearingAllWithoutAFolderCreatesNone)
{
    clearAllPluginQuarantines();
    EXPECT_FALSE(pluginHostGuardFolder().exists());
    EXPECT_TRUE(getQuarantinedPlugins().empty());
}

TEST_F(PluginHostGuardTest, TheGuardMarksTheCallInProgressAndClearsOnEveryWayOut)
{
    {
        const ScopedPluginLoadGuard guard(" /plugs/A.vst3 ", " Row effect plugin instance load ");
        const auto text = pendingLoadMarkerFile().loadFileAsString();
        EXPECT_TRUE(text.startsWith("/plugs/A.vst3\r\nRow effect plugin instance load\r\n")) << text;
        const auto time = text.fromLastOccurrenceOf("load\r\n", false, false);
        EXPECT_TRUE(time.endsWith("\r\n") && ! time.trimEnd().containsAnyOf("\r\n")) << "one time line";
    }
    EXPECT_FALSE(pendingLoadMarkerFile().exists());

    try
    {
        const ScopedPluginLoadGuard guard("/plugs/A.vst3", "Row effect plugin state restore");
        throw std::runtime_error("plug-in threw");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_FALSE(pendingLoadMarkerFile().exists());
}

// An engine started again in the same process (after a shutdown) while a
// guarded call runs on another thread finds the marker naming that call: it
// has not crashed anything, and must neither be quarantined nor lose its
// marker. A crash kept from before is still recorded (by the guard, which
// can write its record now).
TEST_F(PluginHostGuardTest, AStartDuringAGuardedCallLeavesThatCallAlone)
{
    const struct
    {
        const char* name;
        bool keptCrash;
    } cases[] = { { "the call alone", false }, { "behind a crash kept without its record", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        clearAllPluginQuarantines();
        juce::StringArray expected;
        if (c.keptCrash)
        {
            ASSERT_TRUE(startWithAnUnrecordableCrashOf("/plugs/Crashed.vst3").deleteRecursively());
            expected.add("/plugs/Crashed.vst3");
        }
        {
            const tramelo::testing::DebugCapture quiet;
            const ScopedPluginLoadGuard guard("/plugs/Busy.vst3", "Row effect plugin state restore");
            EXPECT_TRUE(quarantinePendingLoad().isEmpty());
            EXPECT_FALSE(isPluginQuarantined("/plugs/Busy.vst3"));
            EXPECT_FALSE(quarantineRecordFile("/plugs/Busy.vst3").exists());
            EXPECT_EQ(markedPlugin(), "/plugs/Busy.vst3") << "the marker still names the call in progress";
        }
        EXPECT_FALSE(pendingLoadMarkerFile().exists());
        EXPECT_EQ(recordIds(), std::vector<juce::String>(expected.begin(), expected.end()));
    }
}

// A second running copy of the application, here this test binary started
// again: it enters a guarded call, says so on descriptor 3 and stays in it
// until descriptor 4 closes.
class OtherCopyInAGuardedCall
{
public:
    static constexpr const char* folderVariable = "TRAMELO_TEST_OTHER_COPY_FOLDER";

    // In the started copy: the call, then the end of the process.
    [[noreturn]] static void runAsTheCopy(const char* folder)
    {
        ::setenv("XDG_DATA_HOME", (std::filesystem::path(folder) / "data").c_str(), 1);
        {
            const ScopedPluginLoadGuard guard("/plugs/Slow.vst3", "Row effect plugin instance load");
            const char ready = 'r';
            if (::write(3, &ready, 1) != 1)
                std::_Exit(3);
            char ignored = 0;
            while (::read(4, &ignored, 1) > 0)
            {
            }
        }
        std::_Exit(0);
    }

    explicit OtherCopyInAGuardedCall(const std::filesystem::path& folder)
    {
        int ready[2] = { -1, -1 };
        int release[2] = { -1, -1 };
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
            return;
        readyRead = ready[0];
        releaseWrite = release[1];
        std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=PluginHostGuardTest.AnotherRunningCopysGuardedCallIsNoCrashOfItsPlugin";
        char* argv[] = { program.data(), filter.data(), nullptr };
        tramelo::testing::ScopedEnvironment environment;
        environment.set(folderVariable, folder.string());
        // The copy runs its one test whatever shard this is, and writes no report over this one's.
        for (const char* name : { "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT" })
            environment.set(name, std::nullopt);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_adddup2(&actions, release[0], 4);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        ::close(release[0]);
    }

    ~OtherCopyInAGuardedCall()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            waitForEnd();
        }
        closeQuietly(readyRead);
        closeQuietly(releaseWrite);
    }

    // True once the copy is inside its guarded call.
    bool waitUntilInsideTheCall() const
    {
        char byte = 0;
        return pid > 0 && ::read(readyRead, &byte, 1) == 1;
    }

    // The call ends, then the copy; its wait status.
    int endTheCall()
    {
        closeQuietly(releaseWrite);
        return waitForEnd();
    }

    // Ended inside the call, as a crash ends it.
    int killInsideTheCall()
    {
        ::kill(pid, SIGKILL);
        return waitForEnd();
    }

private:
    static void closeQuietly(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int waitForEnd()
    {
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        pid = -1;
        return status;
    }

    pid_t pid = -1;
    int readyRead = -1;
    int releaseWrite = -1;
};

// Two copies of the application share the guard folder. A copy that starts
// while the other is inside a guarded call finds the marker naming a load in
// progress: that plug-in crashed nothing and must not be quarantined, nor its
// marker taken away. Only when the other copy ends inside the call is the
// plug-in quarantined.
TEST_F(PluginHostGuardTest, AnotherRunningCopysGuardedCallIsNoCrashOfItsPlugin)
{
    if (const char* folder = std::getenv(OtherCopyInAGuardedCall::folderVariable))
    {
        // The copy ends without unwinding: its own folder goes first.
        std::filesystem::remove_all(temporary.path());
        OtherCopyInAGuardedCall::runAsTheCopy(folder);
    }

    const struct
    {
        const char* name;
        bool crashes;
    } cases[] = { { "the call ends", false }, { "the copy ends inside the call", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OtherCopyInAGuardedCall other(temporary.path());
        ASSERT_TRUE(other.waitUntilInsideTheCall());
        {
            const tramelo::testing::DebugCapture quiet;
            EXPECT_TRUE(quarantinePendingLoad().isEmpty());
        }
        EXPECT_FALSE(isPluginQuarantined("/plugs/Slow.vst3"));
        EXPECT_EQ(markedPlugin(), "/plugs/Slow.vst3") << "the marker still names the other copy's call";

        if (! c.crashes)
        {
            const int status = other.endTheCall();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_FALSE(pendingLoadMarkerFile().exists());
            EXPECT_TRUE(quarantinePendingLoad().isEmpty());
            EXPECT_TRUE(recordIds().empty());
            continue;
        }
        other.killInsideTheCall();
        {
            const tramelo::testing::DebugCapture quiet;
            EXPECT_EQ(quarantinePendingLoad(), juce::StringArray("/plugs/Slow.vst3"));
        }
        EXPECT_TRUE(isPluginQuarantined("/plugs/Slow.vst3"));
        EXPECT_FALSE(pendingLoadMarkerFile().exists());
    }
}

// While this process is inside a guarded call of its own, another running
// copy's call that wrote the marker since is no crash of that copy's plug-in.
TEST_F(PluginHostGuardTest, AnotherRunningCopysCallDuringACallOfThisProcessIsNoCrash)
{
    const ScopedPluginLoadGuard mine("/plugs/Mine.vst3", "Row effect plugin instance load");
    OtherCopyInAGuardedCall other(temporary.path());
    ASSERT_TRUE(other.waitUntilInsideTheCall());
    ASSERT_EQ(markedPlugin(), "/plugs/Slow.vst3");
    {
        const tramelo::testing::DebugCapture quiet;
        EXPECT_TRUE(quarantinePendingLoad().isEmpty());
    }
    EXPECT_FALSE(isPluginQuarantined("/plugs/Slow.vst3"));
    EXPECT_EQ(other.endTheCall(), 0);
}

// The other copy's call ends while the start reads the marker: what was read
// names a load that completed, no crash.
TEST_F(PluginHostGuardTest, AnotherRunningCopysCallEndingAsTheMarkerIsReadIsNoCrash)
{
    OtherCopyInAGuardedCall other(temporary.path());
    ASSERT_TRUE(other.waitUntilInsideTheCall());
    setMarkerReadHookForTesting([&] { other.endTheCall(); });
    {
        const tramelo::testing::DebugCapture quiet;
        EXPECT_TRUE(quarantinePendingLoad().isEmpty());
    }
    setMarkerReadHookForTesting({});
    EXPECT_FALSE(isPluginQuarantined("/plugs/Slow.vst3"));
    EXPECT_EQ(other.endTheCall(), 0);
    EXPECT_TRUE(quarantinePendingLoad().isEmpty());
    EXPECT_TRUE(recordIds().empty());
}

TEST_F(PluginHostGuardTest, AMarkerThatCannotBeWrittenIsLogged)
{
    // A file where the guard folder belongs: nothing can be written below it.
    ASSERT_TRUE(pluginHostGuardFolder().getParentDirectory().createDirectory());
    ASSERT_TRUE(pluginHostGuardFolder().replaceWithText("in the way"));
    const tramelo::testing::DebugCapture capture;
    {
        const ScopedPluginLoadGuard guard("/plugs/A.vst3", "Row effect plugin instance load");
    }
    EXPECT_NE(capture.text().find("Could not write the pending plug-in load marker for /plugs/A.vst3"), std::string::npos);
}

// The marker is the only trace of the crash until its record is written: a
// start that cannot write the record leaves it for the next start.
TEST_F(PluginHostGuardTest, AMarkerWhoseRecordCannotBeWrittenStaysForTheNextStart)
{
    ASSERT_TRUE(writePendingLoadMarker("/plugs/A.vst3", "Row effect plugin instance load"));
    // A folder that is not empty where the record belongs: nothing can be renamed over it.
    const auto inTheWay = quarantineRecordFile("/plugs/A.vst3");
    ASSERT_TRUE(inTheWay.getChildFile("content").create());
    {
        const tramelo::testing::DebugCapture capture;
        EXPECT_TRUE(quarantinePendingLoad().isEmpty());
        EXPECT_NE(capture.text().find("Could not write the quarantine record for /plugs/A.vst3"), std::string::npos);
    }
    EXPECT_TRUE(pendingLoadMarkerFile().existsAsFile()) << "the crash is forgotten";

    ASSERT_TRUE(inTheWay.deleteRecursively());
    EXPECT_EQ(quarantinePendingLoad(), juce::StringArray { "/plugs/A.vst3" });
    EXPECT_TRUE(isPluginQuarantined("/plugs/A.vst3"));
    EXPECT_FALSE(pendingLoadMarkerFile().exists());
}

// Until its record is written the crash still counts: the plug-in is refused
// for the rest of the session, and a guarded call of another plug-in leaves
// the marker naming it. Once the record can be written, the next guarded call
// writes it before it takes the marker.
TEST_F(PluginHostGuardTest, ACrashWhoseRecordCannotBeWrittenIsRefusedThisSessionAndKeepsItsMarker)
{
    const auto inTheWay = startWithAnUnrecordableCrashOf("/plugs/A.vst3");
    EXPECT_TRUE(isPluginQuarantined(" /PLUGS/a.vst3 "));
    EXPECT_FALSE(isPluginQuarantined("/plugs/B.vst3"));
    juce::AudioPluginFormatManager noFormats;
    juce::String error;
    EXPECT_EQ(loadGuardedPluginInstance(noFormats, {}, "/plugs/A.vst3", "Row effect plugin instance load", 48000.0,
                                        256, error),
              nullptr);
    EXPECT_EQ(error, quarantinedPluginError);

    {
        const tramelo::testing::DebugCapture capture;
        {
            const ScopedPluginLoadGuard guard("/plugs/B.vst3", "Row effect plugin instance load");
            EXPECT_EQ(markedPlugin(), "/plugs/A.vst3") << "B's call replaced the marker";
        }
        EXPECT_NE(capture.text().find("The pending plug-in load marker is kept for /plugs/A.vst3"), std::string::npos);
    }
    EXPECT_EQ(markedPlugin(), "/plugs/A.vst3") << "the end of B's call deleted the marker";
    EXPECT_TRUE(isPluginQuarantined("/plugs/A.vst3"));

    ASSERT_TRUE(inTheWay.deleteRecursively());
    {
        const tramelo::testing::DebugCapture quiet;
        const ScopedPluginLoadGuard guard("/plugs/B.vst3", "Row effect plugin state restore");
        EXPECT_EQ(markedPlugin(), "/plugs/B.vst3");
    }
    EXPECT_FALSE(pendingLoadMarkerFile().exists());
    const auto entries = getQuarantinedPlugins();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].pluginId, "/plugs/A.vst3");
    EXPECT_EQ(entries[0].reason, "Previous Tramelo session ended while loading this plugin.");
    EXPECT_FALSE(isPluginQuarantined("/plugs/B.vst3"));
}

// Clearing the quarantine of a crash without a record forgets it as it would
// delete the record: the plug-in loads again and the next start finds nothing.
TEST_F(PluginHostGuardTest, ClearingTheQuarantineOfACrashWithoutARecordForgetsItAndItsMarker)
{
    const struct
    {
        const char* name;
        std::function<void()> clear;
    } clears[] = {
        { "that plug-in's", [] { clearPluginQuarantine("/plugs/a.vst3 "); } },
        { "all", [] { clearAllPluginQuarantines(); } },
    };
    for (const auto& c : clears)
    {
        SCOPED_TRACE(c.name);
        const auto inTheWay = startWithAnUnrecordableCrashOf("/plugs/A.vst3");
        clearPluginQuarantine("/plugs/B.vst3");
        EXPECT_TRUE(isPluginQuarantined("/plugs/A.vst3")) << "another plug-in's clear forgot it";
        c.clear();
        EXPECT_FALSE(isPluginQuarantined("/plugs/A.vst3"));
        EXPECT_FALSE(pendingLoadMarkerFile().exists());
        ASSERT_TRUE(inTheWay.deleteRecursively());
        EXPECT_TRUE(quarantinePendingLoad().isEmpty());
        EXPECT_TRUE(getQuarantinedPlugins().empty());
    }
}

// A crash kept without its record is listed as a recorded one is, so the
// list agrees with the scan reply's mark, and goes from it when cleared.
TEST_F(PluginHostGuardTest, ACrashWithoutARecordIsListedUntilItsQuarantineIsCleared)
{
    ASSERT_TRUE(writeQuarantineRecord("/plugs/B.vst3", "why"));
    startWithAnUnrecordableCrashOf("/plugs/A.vst3");
    EXPECT_EQ(recordIds(), (std::vector<juce::String> { "/plugs/A.vst3", "/plugs/B.vst3" }));
    for (const auto& entry : getQuarantinedPlugins())
        if (entry.pluginId == "/plugs/A.vst3")
        {
            EXPECT_EQ(entry.reason, "Previous Tramelo session ended while loading this plugin.");
            EXPECT_TRUE(entry.timestamp.isNotEmpty());
        }

    clearPluginQuarantine(" /PLUGS/a.vst3");
    EXPECT_EQ(recordIds(), std::vector<juce::String> { "/plugs/B.vst3" });
}

// While the marker keeps a crash that has no record yet, a later crash, in a
// guarded call or while a watched plug-in processes, is added behind it: the
// next start that can write records quarantines both. A guarded call that
// ends leaves the kept crash alone in the marker.
TEST_F(PluginHostGuardTest, CrashesWhileACrashIsKeptWithoutItsRecordAreAllQuarantinedAtTheNextStart)
{
    // The crash runs in a child started afresh, in the parent's folder.
    constexpr const char* parentFolderVariable = "TRAMELO_TEST_PARENT_FOLDER";
    const char* parentFolder = std::getenv(parentFolderVariable);
    const bool inChild = parentFolder != nullptr;
    if (inChild)
    {
        // The child ends without unwinding: its own folder goes first.
        std::filesystem::remove_all(temporary.path());
        environment.set("XDG_DATA_HOME", (std::filesystem::path(parentFolder) / "data").string());
    }
    else
        environment.set(parentFolderVariable, temporary.path().string());
    const auto crashProcessing = [](const char* pluginId) {
        const ScopedPluginProcessing processing(watchProcessedPlugin(pluginId, effectProcessContext));
        std::raise(SIGSEGV);
    };
    const struct
    {
        const char* name;
        std::function<void()> crash;
        std::vector<juce::String> quarantined;
    } cases[] = {
        { "processing", [&] { crashProcessing("/plugs/B.vst3"); }, { "/plugs/A.vst3", "/plugs/B.vst3" } },
        { "guarded load",
          [] {
              const ScopedPluginLoadGuard guard("/plugs/B.vst3", "Row effect plugin instance load");
              std::raise(SIGSEGV);
          },
          { "/plugs/A.vst3", "/plugs/B.vst3" } },
        { "processing during another's guarded load",
          [&] {
              const ScopedPluginLoadGuard guard("/plugs/C.vst3", "Row effect plugin instance load");
              crashProcessing("/plugs/B.vst3");
          },
          { "/plugs/A.vst3", "/plugs/B.vst3" } },
        { "after a guarded load ended",
          [] {
              {
                  const ScopedPluginLoadGuard guard("/plugs/B.vst3", "Row effect plugin instance load");
              }
              std::raise(SIGSEGV);
          },
          { "/plugs/A.vst3" } },
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only the child keeps A's crash, as only the session that crashed would.
        ASSERT_TRUE(writePendingLoadMarker("/plugs/A.vst3", "Row effect plugin instance load"));
        const auto inTheWay = quarantineRecordFile("/plugs/A.vst3");
        ASSERT_TRUE(inTheWay.getChildFile("content").create());
        EXPECT_EXIT(
            {
                const tramelo::testing::DebugCapture quiet;
                if (! quarantinePendingLoad().isEmpty() || ! isPluginQuarantined("/plugs/A.vst3"))
                    std::_Exit(2);
                c.crash();
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGSEGV), "");
        if (inChild)
            continue;
        EXPECT_EQ(markedPlugin(), "/plugs/A.vst3") << "the kept crash is no longer first";
        ASSERT_TRUE(inTheWay.deleteRecursively());
        {
            const tramelo::testing::DebugCapture quiet;
            quarantinePendingLoad();
        }
        EXPECT_EQ(recordIds(), c.quarantined);
        EXPECT_FALSE(pendingLoadMarkerFile().exists());
        clearAllPluginQuarantines();
    }
}

// The crash runs in a child started afresh (a forked one can inherit a lock
// another thread held at the fork and hang); it works in the parent's
// folder, so both name the plug-in by the same file and share the marker.
TEST_F(PluginHostGuardTest, APluginThatCrashesDuringAGuardedRestoreIsQuarantinedAtTheNextStart)
{
    constexpr const char* parentFolderVariable = "TRAMELO_TEST_PARENT_FOLDER";
    const char* parentFolder = std::getenv(parentFolderVariable);
    const auto root = parentFolder != nullptr ? std::filesystem::path(parentFolder) : temporary.path();
    const auto plugs = juce::File(juce::String((root / "plugs").string()));
    testing::copyTestPlugins(plugs, { "Tramelo Test Crasher" });
    ScannedPluginList known;
    PluginCatalog catalog(known, testing::pluginScannerProgram(), 10000);
    catalog.setPluginSearchPaths({ plugs.getFullPathName() });
    const auto plugins = catalog.getKnownPlugins();
    ASSERT_EQ(plugins.size(), 1) << "the crasher passes the scan";
    const auto pluginId = plugins[0].fileOrIdentifier;

    if (parentFolder != nullptr)
        std::filesystem::remove_all(temporary.path()); // the child ends without unwinding, its scan done
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv(parentFolderVariable, temporary.path().c_str(), 1);
    EXPECT_EXIT(
        {
            ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
            juce::VST3PluginFormat format;
            juce::String error;
            auto instance = format.createInstanceFromDescription(plugins[0], 48000.0, 256, error);
            if (instance == nullptr)
                std::_Exit(3);
            // The host hands a plug-in only state in its own wrapping, so restore what it saved.
            juce::MemoryBlock state;
            instance->getStateInformation(state);
            const ScopedPluginLoadGuard guard(pluginId, "Row effect plugin state restore");
            instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    ::unsetenv(parentFolderVariable);

    EXPECT_TRUE(pendingLoadMarkerFile().existsAsFile()) << "the crash left the marker";
    EXPECT_EQ(quarantinePendingLoad(), juce::StringArray(pluginId));
    EXPECT_FALSE(pendingLoadMarkerFile().exists());
    const auto entries = getQuarantinedPlugins();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].pluginId, pluginId);
    EXPECT_EQ(entries[0].reason, "Previous Tramelo session ended while loading this plugin.");
    EXPECT_TRUE(isPluginQuarantined(pluginId));
    EXPECT_TRUE(quarantinePendingLoad().isEmpty()) << "a second start adds nothing";
    EXPECT_EQ(getQuarantinedPlugins().size(), 1u);
}

} // namespace
} // namespace tramelo_engine
