#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/project_load_engine_double.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/support/awaiting_test.h"

#include "embedding/messenger_link.h"
#include "tramelo_engine/tramelo_engine.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <string_view>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{

constexpr const char* forkServerVariable = "TRAMELO_AUTOSAVE_KILL_SERVER";
// Where the server and its children write their reports.
constexpr int reportDescriptor = 3;

// State n of the changing project: rows 0..n, one clip per row after the
// first, and an undo history that grows by one step per state and is
// cleared at every fifth (so documents without "undoHistory" are written
// too, which the history file then stands in for).
int undoDepthOf(int state)
{
    int depth = 0;
    for (int n = 1; n <= state; ++n)
        depth = n % 5 == 0 ? 0 : std::min(depth + 1, static_cast<int>(EditorUndoManager::stackLimit));
    return depth;
}

std::unique_ptr<AudioEditorScreenState2> editorOn(const fs::path& folder, const testing::ScriptedUndoAction::Log& log)
{
    auto services = testing::editorServiceDoubles();
    services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
    auto editor = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
    editor->project().projectFolder = folder;
    editor->undo().commands().registerKind(
        "testStep", [log](const Json& command, const std::string& fallbackDescription) -> EditorUndoActionPtr {
            auto step = std::make_shared<testing::ScriptedUndoAction>(fallbackDescription, log);
            step->command = command;
            return step;
        });
    return editor;
}

class EditorAutosaveKillTest : public testing::ProjectLibraryTest
{
protected:
    struct Opened
    {
        std::size_t rows = 0;
        std::vector<std::string> clipIds;
        int undoDepth = 0;
    };

    // Opens the folder through the editor's load, on an engine double: the
    // document (or its newest readable recovery copy), then its undo history.
    Opened open(const fs::path& folder)
    {
        embedding::MessengerLink link;
        TrameloEngine::attach(link.application());
        testing::ProjectLoadEngineDouble engine;
        engine.recordCalls = false;
        engine.install(embedding::MethodChannel(link.platform(), "tramelo_engine"));
        Opened opened;
        {
            auto editor = editorOn(folder, std::make_shared<std::vector<std::string>>());
            editor->bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
            EXPECT_TRUE(awaitTask(editor->loadProjectIfAny()));
            opened.rows = editor->project().rows.size();
            for (const auto& clip : editor->project().clips)
                opened.clipIds.push_back(clip->clipId);
            opened.undoDepth = editor->undoManager().undoDepth();
            EXPECT_TRUE(editor->project().preservedTracks.empty());
        }
        TrameloEngine::attach({});
        return opened;
    }

    static Opened expected(int state)
    {
        Opened opened;
        opened.rows = static_cast<std::size_t>(state) + 1;
        for (int n = 1; n <= state; ++n)
            opened.clipIds.push_back("clip_" + std::to_string(n));
        opened.undoDepth = undoDepthOf(state);
        return opened;
    }
};

bool writeLine(int fd, const std::string& line)
{
    const auto text = line + "\n";
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Autosaves a changing project into the folder until the process is killed,
// reporting each finished write on the report descriptor. Runs in a child
// forked by the server below, on a message loop of its own.
class AutosavingChild final : public testing::AwaitingTest
{
public:
    void run(const fs::path& folder, int reportFd)
    {
        SetUp();
        auto log = std::make_shared<std::vector<std::string>>();
        auto editor = editorOn(folder, log);
        editor->project().rows.push_back(testing::testRow(100));
        editor->bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
        editor->saveHooks().versionHistoryEnabled = [] { return false; };
        editor->fields().startup.loadedOnce = true;
        editor->fields().startup.editorSessionReady = true;
        auto& coordinator = editor->projectAutosaveCoordinator();
        for (int state = 0;; ++state)
        {
            if (state > 0)
            {
                editor->project().rows.push_back(testing::testRow(100 + state));
                AudioTrack clip;
                clip.clipId = "clip_" + std::to_string(state);
                clip.file = folder / "audio" / (clip.clipId + ".wav");
                // The load admits a clip whose file exists; the engine double reads none of it.
                fs::create_directories(clip.file.parent_path());
                std::ofstream(clip.file) << "RIFF";
                clip.rowId = 100 + state;
                clip.trimEndRequested = std::chrono::seconds(1);
                editor->project().clips.push_back(EditorClip(std::move(clip)));
                if (state % 5 == 0)
                    editor->undoManager().clear();
                else
                {
                    auto step = std::make_shared<testing::ScriptedUndoAction>("step " + std::to_string(state), log);
                    step->command = Json { { "type", "testStep" }, { "n", state } };
                    await(editor->undoManager().execute(step));
                }
            }
            EditorSaveTestAccess::scheduleProjectAutosave(*editor);
            await(coordinator.flush());
            if (! writeLine(reportFd, "wrote " + std::to_string(state)))
                return;
        }
    }

private:
    void TestBody() override {}
};

int threadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Runs in the server process only. For each folder read from standard input
// it forks a child that autosaves into it, reports "started <pid>", and
// "ended <pid>" once the child is gone. Forking spares each child the start
// of a new process; the server starts no thread, so each child begins with
// one thread and builds its message loop itself.
TEST(EditorAutosaveKillServer, ForksAChildThatAutosavesUntilKilledPerRequest)
{
    if (std::getenv(forkServerVariable) == nullptr)
        GTEST_SKIP() << "runs as the server of EditorAutosaveKillTest.EveryKillLeavesTheOldOrTheNewProject";
    ASSERT_EQ(threadCount(), 1);
    std::string pending;
    char buffer[4096];
    for (;;)
    {
        const auto newline = pending.find('\n');
        if (newline == std::string::npos)
        {
            const auto count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
            if (count <= 0)
                return; // the parent is done
            pending.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        const fs::path folder = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            AutosavingChild().run(folder, reportDescriptor);
            ::_exit(1);
        }
        ASSERT_TRUE(writeLine(reportDescriptor, "started " + std::to_string(pid)));
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(writeLine(reportDescriptor, "ended " + std::to_string(pid)));
    }
}

// The server's pipes: folders go to its standard input, reports come back.
class AutosaveForkServer
{
public:
    AutosaveForkServer()
    {
        int commandEnds[2];
        int reportEnds[2];
        if (::pipe(commandEnds) != 0)
            return;
        if (::pipe(reportEnds) != 0)
        {
            ::close(commandEnds[0]);
            ::close(commandEnds[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A group of its own, so the server and any child left go together.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_adddup2(&actions, commandEnds[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, reportEnds[1], reportDescriptor);
        posix_spawn_file_actions_addclose(&actions, commandEnds[1]);
        posix_spawn_file_actions_addclose(&actions, reportEnds[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string filter = "--gtest_filter=EditorAutosaveKillServer.*";
        std::vector<std::string> environment;
        // The server runs its one test whatever shard of the suite the parent runs in.
        for (char** each = environ; *each != nullptr; ++each)
            if (! std::string_view(*each).starts_with("GTEST_"))
                environment.emplace_back(*each);
        environment.push_back(std::string(forkServerVariable) + "=1");
        // Symbols bound once in the server, not again in every child.
        environment.push_back("LD_BIND_NOW=1");
        std::vector<char*> envPointers;
        for (auto& each : environment)
            envPointers.push_back(each.data());
        envPointers.push_back(nullptr);
        std::vector<char*> argv { const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr };
        if (::posix_spawn(&server, self.c_str(), &actions, &attributes, argv.data(), envPointers.data()) != 0)
            server = 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(commandEnds[0]);
        ::close(reportEnds[1]);
        commands = commandEnds[1];
        reports = reportEnds[0];
    }

    ~AutosaveForkServer()
    {
        ::close(commands);
        ::close(reports);
        if (server > 0)
        {
            // A trial that failed midway may have left a child running.
            ::kill(-server, SIGKILL);
            int status = 0;
            ::waitpid(server, &status, 0);
        }
    }

    AutosaveForkServer(const AutosaveForkServer&) = delete;
    AutosaveForkServer& operator=(const AutosaveForkServer&) = delete;

    // The child prints "wrote n" after each write; what is read after the
    // kill is everything it printed.
    struct KilledChild
    {
        int lastReported = -1;
        bool started = false;
    };

    KilledChild runAndKill(const fs::path& folder, int afterWrite, std::chrono::microseconds afterThat)
    {
        KilledChild result;
        if (server <= 0 || ! writeLine(commands, folder.string()))
            return result;
        std::string received;
        auto readUntil = [&](const std::string& wanted) {
            while (received.find(wanted) == std::string::npos)
            {
                pollfd ready { reports, POLLIN, 0 };
                if (::poll(&ready, 1, 20000) <= 0)
                    return false;
                char buffer[4096];
                const auto count = ::read(reports, buffer, sizeof(buffer));
                if (count <= 0)
                    return false;
                received.append(buffer, static_cast<std::size_t>(count));
            }
            return true;
        };
        // The kill falls at a random moment after a chosen write, counted in
        // writes rather than time so a slow machine still kills among later ones.
        if (! readUntil("started ") || ! readUntil("\n"))
            return result;
        const auto at = received.find("started ") + 8;
        const pid_t pid = std::stoi(received.substr(at, received.find('\n', at) - at));
        result.started = readUntil("wrote " + std::to_string(afterWrite) + "\n");
        std::this_thread::sleep_for(afterThat);
        ::kill(pid, SIGKILL);
        // The server reports the end once it has reaped the child, after all it wrote.
        if (! readUntil("ended " + std::to_string(pid) + "\n"))
            result.started = false;
        for (std::size_t line = received.find("wrote "); line != std::string::npos; line = received.find("wrote ", line + 1))
        {
            const auto end = received.find('\n', line);
            if (end != std::string::npos)
                result.lastReported = std::stoi(received.substr(line + 6, end - line - 6));
        }
        return result;
    }

private:
    pid_t server = 0;
    int commands = -1;
    int reports = -1;
};

TEST_F(EditorAutosaveKillTest, EveryKillLeavesTheOldOrTheNewProject)
{
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> afterWrite(0, 4);
    std::uniform_int_distribution<int> killAfterMicros(0, 20000);
    int trialsPastTheFirstWrite = 0;
    AutosaveForkServer server;
    for (int trial = 0; trial < 200; ++trial)
    {
        const auto folder = home / ("trial_" + std::to_string(trial));
        fs::create_directories(folder);
        const auto child = server.runAndKill(folder, afterWrite(random), std::chrono::microseconds(killAfterMicros(random)));
        ASSERT_TRUE(child.started) << "trial " << trial;
        trialsPastTheFirstWrite += child.lastReported > 0 ? 1 : 0;

        // The write reported last is on disk, or the one after it is.
        const auto opened = open(folder);
        const auto older = expected(child.lastReported);
        const auto newer = expected(child.lastReported + 1);
        const bool isOlder = opened.rows == older.rows && opened.clipIds == older.clipIds && opened.undoDepth == older.undoDepth;
        const bool isNewer = opened.rows == newer.rows && opened.clipIds == newer.clipIds && opened.undoDepth == newer.undoDepth;
        ASSERT_TRUE(isOlder || isNewer) << "trial " << trial << ": last reported " << child.lastReported << ", opened "
                                        << opened.rows << " rows, " << opened.clipIds.size() << " clips, undo depth "
                                        << opened.undoDepth;
    }
    EXPECT_GT(trialsPastTheFirstWrite, 100) << "most kills fall among later writes";
}

} // namespace
} // namespace tramelo
