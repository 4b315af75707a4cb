#include "runner/quit_sequence.h"
#include "runner/termination_signals.h"

#include "app/core/quit_flush.h"

#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/support/fake_time.h"
#include "tests/support/temporary_folder.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{

constexpr const char* childFolderVariable = "TRAMELO_QUIT_CHILD_FOLDER";
constexpr int reportDescriptor = 3;

// An editor with an edit whose autosave is still waiting out its debounce
// (time stands still here, so it waits until something else writes), the
// program's quit sequence behind SIGTERM, and "ready" on the report
// descriptor. Ends normally once the quit came.
class QuitChild final : public testing::FakeTimeTest
{
public:
    void run(const fs::path& folder)
    {
        SetUp();
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        AudioEditorScreenState2 editor(std::move(services), testing::unansweredDialogs());
        editor.project().projectFolder = folder;
        editor.project().rows.push_back(testing::testRow(1));
        editor.bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
        editor.saveHooks().versionHistoryEnabled = [] { return false; };
        editor.fields().startup.loadedOnce = true;
        editor.fields().startup.editorSessionReady = true;

        editor.project().rows.push_back(testing::testRow(42));
        EditorSaveTestAccess::scheduleProjectAutosave(editor);
        ASSERT_TRUE(editor.projectAutosaveCoordinator().hasPendingTimer());

        bool quit = false;
        QuitSequence sequence([&quit] { quit = true; });
        TerminationSignals signals([&sequence] { sequence.request(); });
        const std::string ready = "ready\n";
        ASSERT_EQ(::write(reportDescriptor, ready.data(), ready.size()), static_cast<ssize_t>(ready.size()));
        // Fake time stands still, so the debounce never ends by itself; only
        // the signal's quit can write the edit.
        const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
        while (! quit && juce::Time::getMillisecondCounter() < giveUp)
        {
            ASSERT_TRUE(settle());
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        }
        ASSERT_TRUE(quit) << "no quit came";
        ASSERT_TRUE(settle());
        EXPECT_FALSE(editor.projectAutosaveCoordinator().isDirty());
        TearDown();
    }

private:
    void TestBody() override {}
};

TEST(QuitSequenceChild, WritesThePendingEditWhenTerminated)
{
    const auto* folder = std::getenv(childFolderVariable);
    if (folder == nullptr)
        GTEST_SKIP() << "runs as the child of QuitSequenceTest.ATerminationSignalWithinTheAutosaveDebounceStillWritesTheEdit";
    QuitChild().run(folder);
    if (::testing::Test::HasFailure())
        std::_Exit(2);
}

pid_t spawnChild(const fs::path& folder, int reportEnd, bool hangupIgnored)
{
    // As nohup starts a program: the ignored hang-up passes on to the child.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    if (hangupIgnored)
        ::sigaction(SIGHUP, &ignore, &previous);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, reportEnd, reportDescriptor);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=QuitSequenceChild.*";
    std::vector<std::string> environment;
    for (char** each = environ; *each != nullptr; ++each)
        if (! std::string_view(*each).starts_with("GTEST_"))
            environment.emplace_back(*each);
    environment.push_back(std::string(childFolderVariable) + "=" + folder.string());
    std::vector<char*> envPointers;
    for (auto& each : environment)
        envPointers.push_back(each.data());
    envPointers.push_back(nullptr);
    std::vector<char*> argv { const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr };
    pid_t child = 0;
    // Otherwise the hang-up's default, whatever the suite itself was started with.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t hangup;
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    if (! hangupIgnored)
    {
        posix_spawnattr_setsigdefault(&attributes, &hangup);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    if (::posix_spawn(&child, self.c_str(), &actions, &attributes, argv.data(), envPointers.data()) != 0)
        child = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (hangupIgnored)
        ::sigaction(SIGHUP, &previous, nullptr);
    return child;
}

// Whether the process ignores the signal, from its status line "SigIgn".
bool ignores(pid_t process, int signal)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigIgn:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
}

// A session ending, Ctrl+C and the terminal closing all end the program the
// way its close button does; a program started under nohup keeps ignoring
// the hang-up, and still quits on SIGTERM.
TEST(QuitSequenceTest, ATerminationSignalWithinTheAutosaveDebounceStillWritesTheEdit)
{
    struct Case
    {
        const char* name;
        int signal;
        bool hangupIgnored;
    };
    const Case cases[] = {
        { "SIGTERM", SIGTERM, false },
        { "SIGINT", SIGINT, false },
        { "SIGHUP", SIGHUP, false },
        { "SIGTERM under nohup", SIGTERM, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder root;
        const auto folder = root / "Song";
        fs::create_directories(folder);
        int reportEnds[2];
        ASSERT_EQ(::pipe2(reportEnds, O_CLOEXEC), 0);
        const auto child = spawnChild(folder, reportEnds[1], c.hangupIgnored);
        ::close(reportEnds[1]);
        ASSERT_GT(child, 0);

        std::string received;
        while (received.find("ready\n") == std::string::npos)
        {
            pollfd ready { reportEnds[0], POLLIN, 0 };
            ASSERT_GT(::poll(&ready, 1, 60000), 0) << "the child never became ready";
            char buffer[64];
            const auto count = ::read(reportEnds[0], buffer, sizeof(buffer));
            ASSERT_GT(count, 0) << "the child ended before it was ready";
            received.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(reportEnds[0]);
        EXPECT_EQ(ignores(child, SIGHUP), c.hangupIgnored);
        ::kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);

        std::ifstream in(folder / "project.json");
        ASSERT_TRUE(in.good()) << "nothing was written";
        const auto document = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
        ASSERT_TRUE(document.is_object());
        std::vector<std::int64_t> rowIds;
        for (const auto& row : document["rows"])
            rowIds.push_back(row.value("rowId", std::int64_t { -1 }));
        EXPECT_EQ(rowIds, (std::vector<std::int64_t> { 1, 42 })) << "the edit made just before the signal";
    }
}

class QuitSequenceFlushTest : public testing::FakeTimeTest
{
};

// A flush that could not keep the open work has told the user: the program
// stays open for every such answer (the flush gives it once per failure it
// told), and quits as soon as a request's flush no longer answers so.
TEST_F(QuitSequenceFlushTest, EveryAnswerThatWorkWasNotKeptKeepsTheProgramOpen)
{
    for (const int notKeptAnswers : { 1, 2 })
    {
        SCOPED_TRACE(notKeptAnswers);
        int quits = 0;
        int flushes = 0;
        QuitSequence sequence([&quits] { ++quits; });
        const auto flush = QuitFlush::shared().add([&flushes, notKeptAnswers] {
            return ++flushes <= notKeptAnswers ? async::Task<>::failed(std::make_exception_ptr(WorkNotKept()))
                                               : async::Task<>::completed();
        });
        for (int request = 1; request <= notKeptAnswers; ++request)
        {
            sequence.request();
            ASSERT_TRUE(settle());
            EXPECT_EQ(quits, 0) << "request " << request << " leaves the program open";
            EXPECT_FALSE(sequence.isQuitting());
        }
        sequence.request();
        ASSERT_TRUE(settle());
        EXPECT_EQ(quits, 1) << "the request whose flush kept everything quits";
    }
}

} // namespace
} // namespace tramelo
