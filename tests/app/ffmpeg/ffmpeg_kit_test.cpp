/*
 * Runs small shell stubs in place of ffmpeg and ffprobe and checks the session that comes back:
 * return code, log entries, output and the cancelled flag. A stub is set for a tool name first,
 * then run through FFmpegKit directly or through the fixture's probe, and the teardown clears both
 * replacements. The time-out and cancel tests use a stub that records its process id, so that they
 * can ask the system afterwards whether the process is gone.
 */
#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/ffmpeg/ffprobe_kit.h"

#include "app/core/text_units.h"
#include "embedding/async/cancellation_source.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/support/stub_script.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <numeric>
#include <thread>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;
using std::chrono::milliseconds;

class FFmpegKitTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The replacements are set through static calls and outlive the fixture: without this, a
        // stub would still stand in for the tool in the next test, and the missing-tool test needs
        // none to be set.
        FFmpegKit::replaceToolPathForTesting("ffmpeg", {});
        FFmpegKit::replaceToolPathForTesting("ffprobe", {});
    }

    // A stub of the tool, run through the real pipes.
    void stub(const std::string& toolName, const std::string& body)
    {
        FFmpegKit::replaceToolPathForTesting(toolName, writeStubScript(temporary.path(), "stub-" + toolName, body));
    }

    // A stub that writes its process id, then sleeps for ever as that process.
    void endlessStub()
    {
        // The id is written under another name and then moved into place, so whoever sees the pid
        // file finds the whole number in it. With exec the shell becomes the sleep under the same
        // id; otherwise the recorded id would be the shell's, with the sleep as its child.
        stub("ffmpeg", "echo $$ > '" + (temporary / "pid.tmp").string() + "'; mv '" + (temporary / "pid.tmp").string() + "' '"
                           + pidFile().string() + "'; exec sleep 600");
    }
    fs::path pidFile() const { return temporary / "pid"; }
    std::optional<pid_t> stubPid() const
    {
        std::ifstream in(pidFile());
        pid_t pid = 0;
        // Without a file, or without a number in it, the read fails and there is no id.
        if (in >> pid)
            return pid;
        return std::nullopt;
    }

    // A probe of an empty WAV file: the stub never reads it.
    MediaSession probe()
    {
        std::ofstream(temporary / "input.wav").put('\0');
        const auto input = MediaToolInput::open(temporary / "input.wav");
        EXPECT_TRUE(input.has_value());
        // A failed open is already recorded above; the default session only keeps the empty
        // optional from being dereferenced.
        return input.has_value() ? FFprobeKit::executeOnInputNow(*input, {}) : MediaSession {};
    }

    static std::string joined(const std::vector<std::string>& logs)
    {
        // Nothing goes between the entries: they are pieces of a stream as it was read, not lines.
        return std::accumulate(logs.begin(), logs.end(), std::string());
    }

    TemporaryFolder temporary;
};

TEST_F(FFmpegKitTest, KeepsEachStreamDecodedWithFfmpegsOutputHoldingBothAndFfprobesOnlyItsOwn)
{
    const struct
    {
        const char* name;
        const char* tool;
        // The bodies give bytes in octal. \377 is never valid in UTF-8 and becomes one U+FFFD (EF
        // BF BD). \355\225 are the first two of the three bytes of 한 (ED 95 9C): at the end of the
        // output each becomes a U+FFFD, but when \234 follows in a later write they are held back
        // and come out as one character.
        std::string body;
        int returnCode;
        // Written in sorted order, because the logs are sorted before they are compared: which of
        // two streams is logged first is not fixed.
        std::vector<std::string> logsInSomeOrder;
        std::optional<std::string> output; // none: the logs joined in their order
    } cases[] = {
        { "both streams", "ffmpeg", "printf 'to out'; printf 'to err' >&2", 0, { "to err", "to out" }, std::nullopt },
        { "exit code", "ffmpeg", "printf 'failing' >&2; exit 3", 3, { "failing" }, std::nullopt },
        { "malformed byte", "ffmpeg", "printf 'a\\377b'", 0, { "a\xEF\xBF\xBD" "b" }, std::nullopt },
        { "cut at the end", "ffmpeg", "printf 'a\\355\\225'", 0, { "a", "\xEF\xBF\xBD\xEF\xBF\xBD" }, std::nullopt },
        { "a character in two writes", "ffmpeg", "printf '\\355\\225'; sleep 0.1; printf '\\234!'", 0, { "\xED\x95\x9C!" },
          std::nullopt },
        { "probe error stream", "ffprobe", "printf 'no such stream' >&2; exit 1", 1, { "no such stream" }, "" },
        { "probe both", "ffprobe", "printf '{}'; printf 'warning' >&2", 0, { "warning", "{}" }, "{}" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        stub(c.tool, c.body);
        const auto session = std::string(c.tool) == "ffmpeg" ? FFmpegKit::executeWithArgumentsNow({ "-i", "x" })
                                                            : probe();
        EXPECT_EQ(session.getReturnCode(), c.returnCode);
        EXPECT_EQ(session.toolName, c.tool);
        auto logs = session.getLogs();
        // Compared before the sort below, while the logs still have the order in which the output
        // was put together.
        EXPECT_EQ(session.getOutput(), c.output.value_or(joined(logs)));
        std::sort(logs.begin(), logs.end());
        EXPECT_EQ(logs, c.logsInSomeOrder);
    }
}

TEST_F(FFmpegKitTest, KeepsAtMostTheBudgetCuttingTheLastChunk)
{
    // 2,000,001 characters, 5 bytes for each 3, so no read ends on the budget.
    stub("ffmpeg", "yes 'ab한' | head -n 666667 | tr -d '\\n'");
    const auto session = FFmpegKit::executeWithArgumentsNow({});

    // The stub writes well past the budget, so a return code of 0 also shows that it could write
    // to its end.
    ASSERT_EQ(session.getReturnCode(), 0);
    const auto kept = joined(session.getLogs());
    std::string expected;
    for (int i = 0; i < 349525; ++i)
        expected += "ab한";
    expected += "a";
    // 349,525 groups of 3 units and one more make 1,048,576. The budget therefore ends inside a
    // group, after its "a".
    ASSERT_EQ(utf16Length(expected), MediaSession::retainedUnits);
    EXPECT_EQ(utf16Length(kept), MediaSession::retainedUnits);
    // A plain comparison, so that a failure does not print two strings of more than a million
    // characters.
    EXPECT_TRUE(kept == expected) << "the first characters, in order";
    EXPECT_TRUE(session.getOutput() == kept);
    EXPECT_GT(session.getLogs().size(), 1u);
}

TEST_F(FFmpegKitTest, AMissingToolIsReturnCodeOneAndOneEntry)
{
    ScopedEnvironment environment;
    // A folder that was never made, so the search of PATH finds nothing.
    environment.set("PATH", (temporary / "empty").string());
    for (const std::string tool : { "ffmpeg", "ffprobe" })
    {
        SCOPED_TRACE(tool);
        const auto session = tool == "ffmpeg" ? FFmpegKit::executeWithArgumentsNow({ "-version" })
                                              : probe();
        const auto text = "Bad state: " + tool + " was not found in media/bin or on PATH";
        EXPECT_EQ(session.getReturnCode(), 1);
        EXPECT_FALSE(session.succeeded());
        EXPECT_EQ(session.getLogs(), std::vector<std::string> { text });
        // For ffprobe the message is in the logs alone, so a caller that parses the output does
        // not meet it there.
        EXPECT_EQ(session.getOutput(), tool == "ffmpeg" ? text : "");
    }
}

TEST_F(FFmpegKitTest, ALogReadIsACopyOfItsOwn)
{
    stub("ffmpeg", "printf 'one'");
    const auto session = FFmpegKit::executeWithArgumentsNow({});
    auto first = session.getLogs();
    first.push_back("changed");
    EXPECT_EQ(session.getLogs(), std::vector<std::string> { "one" });
}

TEST_F(FFmpegKitTest, AToolThatNeverEndsIsKilledAtTheTimeOut)
{
    endlessStub();
    const auto session = FFmpegKit::executeWithArgumentsNow({}, milliseconds(200));
    // The code is 1 for a time-out and for a cancel alike; the cancelled flag and the last log
    // entry tell them apart.
    EXPECT_EQ(session.getReturnCode(), 1);
    EXPECT_FALSE(session.cancelled);
    EXPECT_EQ(session.getLogs().back(), "ffmpeg did not finish in time");
    // The stub may not have come as far as writing its id in that time.
    if (const auto pid = stubPid())
        EXPECT_TRUE(::kill(*pid, 0) != 0 && errno == ESRCH) << "the tool is gone";
}

TEST_F(FFmpegKitTest, ACancelKillsTheTool)
{
    endlessStub();
    async::CancellationSource source;
    MediaSession session;
    // The time-out is ten minutes, so that only the cancel can end this run. The thread writes the
    // session, which is not read before the join.
    std::thread run([&] { session = FFmpegKit::executeWithArgumentsNow({}, milliseconds(600000), std::nullopt, -1, source.token()); });
    // Cancelling only once the pid file exists makes sure that a running process is killed, not
    // one still to be started.
    while (! fs::exists(pidFile()))
        std::this_thread::sleep_for(milliseconds(1));
    source.cancel();
    run.join();

    EXPECT_EQ(session.getReturnCode(), 1);
    EXPECT_TRUE(session.cancelled);
    EXPECT_EQ(session.getLogs().back(), "ffmpeg was cancelled");
    const auto pid = stubPid();
    ASSERT_TRUE(pid.has_value());
    // Signal 0 only asks whether the id exists. An ended child that nobody has waited for still
    // counts as existing, so ESRCH means it was reaped too.
    EXPECT_TRUE(::kill(*pid, 0) != 0 && errno == ESRCH) << "the tool is gone";

    // Cancelled before it starts: nothing runs.
    fs::remove(pidFile());
    // The same source stays cancelled, so this token is cancelled from the start. The old pid file
    // was removed first: a new one would prove that the stub ran.
    session = FFmpegKit::executeWithArgumentsNow({}, milliseconds(600000), std::nullopt, -1, source.token());
    EXPECT_TRUE(session.cancelled);
    EXPECT_EQ(session.getReturnCode(), 1);
    EXPECT_FALSE(fs::exists(pidFile()));
}

} // namespace
} // namespace tramelo::testing
