#include "embedding/installed_program.h"

#include "embedding/async/cancellation_source.h"
#include "embedding/regular_file_reader.h"

#include "tests/app/core/scoped_environment.h"
#include "tests/support/stub_script.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <vector>
#include <filesystem>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tramelo
{
namespace
{
class InstalledProgramTest : public ::testing::Test
{
protected:
    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
};

TEST_F(InstalledProgramTest, RunsTheFirstExecutableOfThatNameInAnAbsolutePathFolder)
{
    const auto relative = std::filesystem::relative(temporary / "relative");
    testing::writeStubScript(temporary / "relative", "tramelo-tool", "echo relative");
    testing::writeStubScript(temporary / "plain", "tramelo-tool", "echo not executable", false);
    testing::writeStubScript(temporary / "first", "tramelo-tool", "echo first \"$@\"");
    testing::writeStubScript(temporary / "second", "tramelo-tool", "echo second");
    testing::writeStubScript(temporary / "first", "tramelo-failing", "echo out; exit 3");

    environment.set("PATH", relative.string() + "::" + (temporary / "plain").string() + ":" + (temporary / "first").string() + ":"
                                + (temporary / "second").string());

    const struct
    {
        std::vector<std::string> arguments;
        bool wantOutput;
        std::optional<std::string> expected;
    } cases[] = {
        { { "tramelo-tool", "a b", "$HOME" }, true, "first a b $HOME\n" }, // arguments are data, not shell words
        { { "tramelo-tool" }, false, "" },
        { { "tramelo-failing" }, true, std::nullopt },
        { { "tramelo-no-such-tool" }, true, std::nullopt },
        { { "../first/tramelo-tool" }, true, std::nullopt },
        { {}, true, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.empty() ? "<none>" : c.arguments.front());
        EXPECT_EQ(runInstalledProgram(c.arguments, 5000, c.wantOutput), c.expected);
    }

    environment.set("PATH", relative.string());
    EXPECT_EQ(runInstalledProgram({ "tramelo-tool" }, 5000, true), std::nullopt) << "a relative PATH entry is never searched";
}

TEST_F(InstalledProgramTest, HowTheChildEndedDecides)
{
    const auto bin = temporary / "bin";
    testing::writeStubScript(bin, "tramelo-crashing", "echo partial; kill -SEGV $$");
    testing::writeStubScript(bin, "tramelo-chatty", "/usr/bin/head -c 300000 /dev/zero | /usr/bin/tr '\\0' a");
    testing::writeStubScript(bin, "tramelo-reader", "/bin/cat; echo read");
    testing::writeStubScript(bin, "tramelo-noisy", "echo to-error >&2; echo to-output");
    environment.set("PATH", bin.string());

    const struct
    {
        const char* program;
        std::optional<std::size_t> outputLength; // none: a failed run
        int signal;
    } cases[] = {
        { "tramelo-crashing", std::nullopt, SIGSEGV }, // a crash is never a success
        { "tramelo-chatty", 300000, 0 },              // more than a pipe holds: read while it runs
        { "tramelo-reader", 5, 0 },                   // its input is empty, not ours
        { "tramelo-noisy", 10, 0 },                   // error output is not mixed in
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.program);
        const auto output = runInstalledProgram({ c.program }, 20000, true);
        ASSERT_EQ(output.has_value(), c.outputLength.has_value());
        if (output)
        {
            EXPECT_EQ(output->size(), *c.outputLength);
        }
        const auto run = runChildProgram((bin / c.program).string(), {}, 20000, true);
        EXPECT_TRUE(run.started && run.finishedInTime);
        EXPECT_EQ(run.terminatingSignal, c.signal);
        EXPECT_EQ(run.exitCode, c.signal != 0 ? -1 : 0);
    }
}

TEST_F(InstalledProgramTest, ALateProgramIsKilled)
{
    testing::writeStubScript(temporary / "bin", "tramelo-slow", "exec /bin/sleep 10");
    environment.set("PATH", (temporary / "bin").string());

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runInstalledProgram({ "tramelo-slow" }, 50, false), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "killed, not waited for";
}

// The freedesktop opener outside the desktops it knows runs the browser in its
// foreground until it is closed: still running at the hand-over, it has handed
// the page over, and its end leaves the browser running.
TEST_F(InstalledProgramTest, ADesktopOpenerAnswersByItsExitOrHasHandedOverWhileItStillRuns)
{
    const auto bin = temporary / "bin";
    const auto browser = temporary / "browser.pid";
    testing::writeStubScript(bin, "tramelo-opener-done", "exit 0");
    testing::writeStubScript(bin, "tramelo-opener-failing", "echo no method available >&2; exit 4");
    testing::writeStubScript(bin, "tramelo-opener-crashing", "kill -SEGV $$");
    testing::writeStubScript(bin, "tramelo-opener-foreground",
                             "/usr/bin/tail -f /dev/null &\necho $! > '" + browser.string() + "'\nwait");
    environment.set("PATH", bin.string());

    const struct
    {
        const char* opener;
        int handOverMs;
        std::optional<int> expected;
    } cases[] = {
        { "tramelo-opener-done", 20000, 0 },
        { "tramelo-opener-failing", 20000, 4 },
        { "tramelo-opener-crashing", 20000, std::nullopt },
        { "tramelo-opener-missing", 20000, std::nullopt },
        { "tramelo-opener-foreground", 2000, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(runDesktopOpener({ c.opener, "https://tramelo.example/" }, c.handOverMs), c.expected) << c.opener;

    pid_t browserPid = -1;
    ASSERT_TRUE((std::ifstream(browser) >> browserPid) && browserPid > 0);
    EXPECT_EQ(::kill(browserPid, 0), 0) << "the program the opener started goes on";
    ::kill(browserPid, SIGKILL);
}

// Gone, or dead and only waiting to be reaped by whoever adopted it, within
// the limit.
bool endsWithin(pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        std::string line;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), line);
        const auto state = line.rfind(") ");
        if (line.empty() || (state != std::string::npos && line.substr(state + 2, 1) == "Z"))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
}

// A tool behind a wrapper script that starts it without exec, and quiet (its
// output into a file, as the engine's decode): ending the run (cancelled, or
// the preview's decode let go) ends the tool too, not only the script.
TEST_F(InstalledProgramTest, EndingAWrappedToolEndsTheToolItStarted)
{
    const auto marker = temporary / "tool.pid";
    const auto wrapper = testing::writeStubScript(temporary / "bin", "tramelo-wrapper",
                                                  "/bin/sh -c 'echo $$ > \"$0\"; exec /usr/bin/tail -f /dev/null >/dev/null 2>&1' '"
                                                      + marker.string() + "'\necho the tool ended");
    const auto toolStarted = [&marker] {
        pid_t tool = -1;
        return (std::ifstream(marker) >> tool) && tool > 0 ? tool : -1;
    };
    const struct
    {
        const char* name;
        std::function<void(const std::function<pid_t()>& started)> runAndEnd;
    } cases[] = {
        { "a cancelled run",
          [&wrapper](const std::function<pid_t()>& started) {
              async::CancellationSource cancel;
              const ChildStreams streams { [](ChildStream, std::string_view) {}, cancel.token() };
              auto running = std::async(std::launch::async, [&] { return runChildProgram(wrapper.string(), {}, 600000, streams); });
              while (started() < 0 && running.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                  std::this_thread::yield();
              cancel.cancel();
              EXPECT_TRUE(running.get().cancelled);
          } },
        { "a piped program let go",
          [&wrapper](const std::function<pid_t()>& started) {
              PipedProgram program(wrapper.string(), {});
              ASSERT_TRUE(program.started());
              while (started() < 0 && ! (program.exitedSuccessfully(0) || program.hasExited()))
                  std::this_thread::yield();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(marker);
        c.runAndEnd(toolStarted);
        const auto tool = toolStarted();
        ASSERT_GT(tool, 0);
        EXPECT_TRUE(endsWithin(tool, std::chrono::seconds(10)));
        ::kill(tool, SIGKILL);
    }
}

TEST_F(InstalledProgramTest, AProgramIsStoppedWhenItsOutputFileGrowsPastTheLimit)
{
    // Writes a byte at a time for ever: only the watch ends it before the time-out.
    const auto output = temporary / "out.raw";
    testing::writeStubScript(temporary / "bin", "tramelo-writer", "while :; do printf x; done > \"$1\"");
    const auto program = (temporary / "bin" / "tramelo-writer").string();

    const auto run = runChildProgram(program, { output.string() }, 60000, false, ChildOutputLimit { output.string(), 4096 });
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.outputLimitExceeded);
    EXPECT_FALSE(run.finishedInTime) << "it was killed";
    EXPECT_GT(std::filesystem::file_size(output), 4096u);

    testing::writeStubScript(temporary / "bin", "tramelo-small", "printf 12345678 > \"$1\"");
    const auto smallOutput = temporary / "small.raw";
    const auto small = runChildProgram((temporary / "bin" / "tramelo-small").string(), { smallOutput.string() }, 60000, false,
                                       ChildOutputLimit { smallOutput.string(), 8 });
    EXPECT_TRUE(small.finishedInTime);
    EXPECT_EQ(small.exitCode, 0);
    EXPECT_FALSE(small.outputLimitExceeded) << "exactly at the limit is within it";
}

// The child reads the very file its parent opened, even after the path was
// swapped for a FIFO; a descriptor it was not handed stays closed to it.
TEST_F(InstalledProgramTest, AChildReadsTheDescriptorItIsHandedAndNoOther)
{
    const auto path = temporary / "checked.txt";
    std::ofstream(path) << "checked";
    const RegularFileReader opened(path);
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::vector<std::string> readIt { "/proc/self/fd/" + std::to_string(opened.descriptor()) };

    const auto handed = runChildProgram("/bin/cat", readIt, 10000, true, std::nullopt, opened.descriptor());
    EXPECT_TRUE(handed.finishedInTime);
    EXPECT_EQ(handed.exitCode, 0);
    EXPECT_EQ(handed.output, "checked");

    const auto notHanded = runChildProgram("/bin/cat", readIt, 10000, true);
    EXPECT_TRUE(notHanded.finishedInTime);
    EXPECT_NE(notHanded.exitCode, 0);
    EXPECT_EQ(notHanded.output, "");

    EXPECT_FALSE(runChildProgram("/bin/cat", {}, 10000, true, std::nullopt, STDOUT_FILENO).started) << "a standard stream";
}

// A descriptor other code of the process opened without close-on-exec (the
// framework's pipe to a helper of its own) reaches no program started here,
// run to its end or watched: a watched program holding that pipe's write end
// would leave its reader waiting for an end that never comes.
TEST_F(InstalledProgramTest, AProgramInheritsNoDescriptorItWasNotHanded)
{
    struct Pipe
    {
        int ends[2] = { -1, -1 };
        ~Pipe()
        {
            for (const int fd : ends)
                if (fd >= 0)
                    ::close(fd);
        }
    } pipe;
    auto& ends = pipe.ends;
    ASSERT_EQ(::pipe(ends), 0);
    const auto writeEnd = "/proc/self/fd/" + std::to_string(ends[1]);

    const auto run = runChildProgram("/bin/sh", { "-c", "test -e " + writeEnd }, 10000, false);
    EXPECT_TRUE(run.finishedInTime);
    EXPECT_EQ(run.exitCode, 1) << "the child was handed " << writeEnd;

    const WatchedProgram watched({ "sleep", "600" }, [](const std::string&) {});
    ASSERT_TRUE(watched.started());
    ::close(std::exchange(ends[1], -1));
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    char byte = 0;
    EXPECT_EQ(::read(ends[0], &byte, 1), 0) << "the pipe's end does not come while the watched program runs";
}

// The lines go to the handler on the watching thread: without one, the
// first line would end the program there.
TEST(WatchedProgramTest, AProgramWatchedForNobodyIsRefused)
{
    EXPECT_THROW(WatchedProgram({ "sleep", "600" }, {}), std::invalid_argument);
}

// The program's end kills a child whose run still waits, and refuses the
// next; both answer as cancelled. In a child process of its own: the end
// cannot be undone.
TEST_F(InstalledProgramTest, TheProgramsEndKillsTheChildrenStillRunningAndRefusesNewOnes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto marker = temporary / "started";
    const auto program = testing::writeStubScript(temporary / "bin", "tramelo-endless",
                                                  "echo $$ > '" + marker.string() + "'\nexec tail -f /dev/null").string();
    EXPECT_EXIT(
        {
            auto running = std::async(std::launch::async, [&program] { return runChildProgram(program, {}, 600000, false); });
            pid_t child = -1;
            while (! ((std::ifstream(marker) >> child) && child > 0))
            {
                if (running.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                    std::_Exit(5); // it ended, or never started, by itself
                std::this_thread::yield();
            }
            endChildProgramsForExit();
            if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            {
                ::kill(child, SIGKILL);
                std::_Exit(3);
            }
            const auto run = running.get();
            const auto later = runChildProgram(program, {}, 600000, false);
            const bool childGone = ::kill(child, 0) != 0 && errno == ESRCH;
            std::_Exit(run.started && run.cancelled && ! run.finishedInTime && childGone && ! later.started && later.cancelled ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}


// Quitting while an opener still waits for its hand-over ends the opener at
// once, and only it: what it started in its foreground goes on.
TEST_F(InstalledProgramTest, TheProgramsEndEndsAWaitingOpenerAndLeavesWhatItStarted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto marker = temporary / "pids";
    testing::writeStubScript(temporary / "bin", "tramelo-opener-foreground",
                             "/usr/bin/tail -f /dev/null &\necho $$ $! > '" + marker.string() + "'\nwait");
    environment.set("PATH", (temporary / "bin").string());
    EXPECT_EXIT(
        {
            auto running = std::async(std::launch::async, [] {
                return runDesktopOpener({ "tramelo-opener-foreground", "https://tramelo.example/" }, 600000);
            });
            pid_t opener = -1;
            pid_t browser = -1;
            while (! ((std::ifstream(marker) >> opener >> browser) && browser > 0))
            {
                if (running.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                    std::_Exit(5);
                std::this_thread::yield();
            }
            endChildProgramsForExit();
            if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            {
                ::kill(opener, SIGKILL);
                ::kill(browser, SIGKILL);
                std::_Exit(3);
            }
            const bool answeredNone = ! running.get().has_value();
            const bool openerGone = ::kill(opener, 0) != 0 && errno == ESRCH;
            const bool browserRuns = ::kill(browser, 0) == 0;
            ::kill(browser, SIGKILL);
            std::_Exit(answeredNone && openerGone && browserRuns ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// A child that moves itself out of the group it was started to lead (into
// its parent's) must still be ended at its time-out.
TEST_F(InstalledProgramTest, AChildThatLeftItsGroupIsStillEndedAtItsTimeOut)
{
    const auto marker = temporary / "left.pid";
    const auto program = testing::writeStubScript(
        temporary / "bin", "tramelo-group-leaver",
        "exec /usr/bin/perl -e 'setpgrp(0, getpgrp(getppid())) or exit 7; open(my $f, \">\", $ARGV[0]); print $f \"$$\\n\"; "
        "close $f; exec \"/usr/bin/tail\", \"-f\", \"/dev/null\"' '"
            + marker.string() + "'");
    auto running = std::async(std::launch::async, [&program] { return runChildProgram(program.string(), {}, 5000, false); });
    const bool ended = running.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    pid_t child = -1;
    const bool left = (std::ifstream(marker) >> child) && child > 0;
    if (! ended && left)
        ::kill(child, SIGKILL);
    ASSERT_TRUE(left) << "the probe did not leave its group";
    EXPECT_TRUE(ended) << "the time-out did not end it";
    EXPECT_FALSE(running.get().finishedInTime);
}

// The end comes while workers keep starting runs, with and without a caller's
// cancellation: every run ends as cancelled, none is left running, and no
// descriptor of theirs stays open.
TEST_F(InstalledProgramTest, TheProgramsEndRacingRunsBeingStartedLeavesNoneRunningAndNoDescriptorOpen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto startedFolder = temporary / "started";
    std::filesystem::create_directories(startedFolder);
    const auto program = testing::writeStubScript(temporary / "bin", "tramelo-endless",
                                                  "touch '" + startedFolder.string() + "'/$$\nexec tail -f /dev/null").string();
    const auto childrenStarted = [&startedFolder] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(startedFolder))
            ++count;
        return count;
    };
    const auto openDescriptors = [] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            ++count;
        return count;
    };
    EXPECT_EXIT(
        {
            const auto before = openDescriptors();
            async::CancellationSource callerSource;
            std::vector<std::future<bool>> workers;
            for (int i = 0; i < 8; ++i)
                workers.push_back(std::async(std::launch::async, [&, withCaller = i % 2 == 0] {
                    ChildStreams streams { [](ChildStream, std::string_view) {}, callerSource.token() };
                    const auto run = withCaller ? runChildProgram(program, {}, 600000, streams)
                                                : runChildProgram(program, {}, 600000, false);
                    return run.cancelled && ! run.finishedInTime;
                }));
            while (childrenStarted() < 4)
                std::this_thread::yield();
            endChildProgramsForExit();
            for (auto& worker : workers)
                if (worker.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
                {
                    for (const auto& entry : std::filesystem::directory_iterator(startedFolder))
                        ::kill(std::stoi(entry.path().filename().string()), SIGKILL);
                    std::_Exit(3);
                }
            for (auto& worker : workers)
                if (! worker.get())
                    std::_Exit(4);
            int status = 0;
            if (::waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD)
                std::_Exit(5); // a child still running or unreaped
            std::_Exit(openDescriptors() == before ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tramelo
