/*
 * Drives a start-up probe that appends JSON lines to the file named by an environment variable,
 * then reads that file back. A test sets the variable, calls start(), and moves time and frames on
 * by hand through scheduler, frames and settle(), so no test waits for a real second. The probe's
 * clock reads fakeNow, which a test may change between two events. When the trace cannot be
 * written, the expected result is one captured debug line and a probe that is off. The pipe test
 * builds probes of its own to go through three such failures.
 */
#include "tramelo_engine/windows_startup_probe.h"

#include "tests/support/debug_capture.h"
#include "tests/support/fake_time.h"
#include "tests/support/temporary_folder.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The probe reads the process environment; each test sets or clears it.
class ScopedProbeVariable
{
public:
    // No value removes the variable, while an empty string sets it to nothing; the first test
    // needs both cases.
    explicit ScopedProbeVariable(const std::optional<std::string>& value)
    {
        if (value.has_value())
            ::setenv(WindowsStartupProbe::pathVariable, value->c_str(), 1);
        else
            ::unsetenv(WindowsStartupProbe::pathVariable);
    }
    // The variable is removed, not put back, so a value inherited from the shell is gone once the
    // first scope ends.
    ~ScopedProbeVariable() { ::unsetenv(WindowsStartupProbe::pathVariable); }
};

class WindowsStartupProbeTest : public testing::FakeTimeTest
{
protected:
    // Reads the whole file anew at each call, and a missing file gives an empty list. A line that
    // is not complete JSON makes parse throw, which fails the test. The ordered type keeps the
    // keys as written, so tests can check their order.
    std::vector<nlohmann::ordered_json> traceLines() const
    {
        std::vector<nlohmann::ordered_json> lines;
        std::ifstream in(tracePath);
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::ordered_json::parse(line));
        return lines;
    }

    // 2026-03-04T05:06:07.089Z plus whatever the test adds.
    std::chrono::system_clock::time_point fakeNow = std::chrono::system_clock::time_point(1772600767089ms);
    // The clock captures this and reads fakeNow when it is called, so fakeNow has to stay declared
    // above the probe.
    WindowsStartupProbe probe { [this] { return fakeNow; } };
    testing::TemporaryFolder folder;
    std::filesystem::path tracePath = folder / "startup.jsonl";
    testing::DebugCapture debug;
};

TEST_F(WindowsStartupProbeTest, UnsetVariableWritesNothingAndStartsNoTimer)
{
    for (const auto& value : { std::optional<std::string>(), std::optional<std::string>("") })
    {
        ScopedProbeVariable variable(value);
        probe.start();
        probe.stage("signed_in");
        probe.error("orientation.apply", "boom");
        EXPECT_FALSE(probe.isOn());
        EXPECT_FALSE(probe.isHeartbeatRunning());
        EXPECT_FALSE(scheduler.nextTimerDue().has_value());
    }
    EXPECT_FALSE(std::filesystem::exists(tracePath));
}

TEST_F(WindowsStartupProbeTest, UnwritablePathWritesOneLineAndTurnsTheProbeOff)
{
    // The parent folder does not exist, and the probe is expected to give up, not to create it.
    ScopedProbeVariable variable((folder / "missing" / "trace.jsonl").string());
    probe.start();

    ASSERT_EQ(debug.lines().size(), 1u);
    // The line names the platform nowhere: this probe runs on Linux.
    EXPECT_THAT(debug.lines()[0], ::testing::StartsWith("Windows startup probe could not write diagnostics: " + (folder / "missing").string()));
    EXPECT_FALSE(probe.isOn());
    EXPECT_FALSE(probe.isHeartbeatRunning());
    EXPECT_FALSE(scheduler.nextTimerDue().has_value());

    // An event after the failure adds no second debug line.
    probe.stage("after");
    EXPECT_EQ(debug.lines().size(), 1u);
}

TEST_F(WindowsStartupProbeTest, TraceStartsWithMainStartedThenFirstFrameAndHeartbeatsCountFromOne)
{
    ScopedProbeVariable variable(tracePath.string());
    probe.start();
    frames.renderFrame();
    settle();

    // A heartbeat line needs two things in turn: a one-second tick, then a drawn frame. The first
    // frame gives first_frame instead, so two rounds make 1 + 1 + 2 = 4 lines.
    scheduler.advance(1s);
    frames.renderFrame();
    settle();
    scheduler.advance(1s);
    frames.renderFrame();
    settle();

    const auto lines = traceLines();
    ASSERT_EQ(lines.size(), 4u);
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(lines[0].dump(), "{\"event\":\"main_started\",\"pid\":" + std::to_string(::getpid())
                                   + ",\"utc\":\"2026-03-04T05:06:07.089Z\"}");
    EXPECT_EQ(lines[1]["event"], "first_frame");
    EXPECT_EQ(lines[2]["event"], "frame_heartbeat");
    EXPECT_EQ(lines[2]["frame"], 1);
    EXPECT_EQ(lines[3]["frame"], 2);
}

TEST_F(WindowsStartupProbeTest, StalledFramesShowAsABurstOfConsecutiveHeartbeats)
{
    ScopedProbeVariable variable(tracePath.string());
    probe.start();
    scheduler.advance(3s); // three ticks, no frame drawn
    EXPECT_EQ(traceLines().size(), 1u);

    // One frame releases everything that was waiting: main_started, first_frame and three
    // heartbeats make five lines.
    frames.renderFrame();
    settle();
    const auto lines = traceLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1]["event"], "first_frame");
    EXPECT_EQ(lines[2]["frame"], 1);
    EXPECT_EQ(lines[4]["frame"], 3);
}

// A paused heartbeat asks for no frame and counts on from where it stopped once resumed.
TEST_F(WindowsStartupProbeTest, APausedHeartbeatAsksForNothingUntilResumed)
{
    ScopedProbeVariable variable(tracePath.string());
    probe.start();
    frames.renderFrame();
    settle();

    probe.setHeartbeatPaused(true);
    EXPECT_FALSE(probe.isHeartbeatRunning());
    // Pausing leaves no timer pending at all, so the five seconds below have no tick to deliver.
    EXPECT_FALSE(scheduler.nextTimerDue().has_value());
    scheduler.advance(5s);
    frames.renderFrame();
    settle();
    // The two lines are main_started and first_frame.
    EXPECT_EQ(traceLines().size(), 2u) << "no heartbeat while paused";

    probe.setHeartbeatPaused(false);
    scheduler.advance(1s);
    frames.renderFrame();
    settle();
    const auto lines = traceLines();
    ASSERT_EQ(lines.size(), 3u);
    // No heartbeat was written before the pause, so the count goes on at 1 and not at 6.
    EXPECT_EQ(lines[2]["frame"], 1);
}

TEST_F(WindowsStartupProbeTest, StagesAndErrorsCarryTheirFieldsAfterTheCommonOnes)
{
    ScopedProbeVariable variable(tracePath.string());
    probe.start();
    // Added to 07.089 s this gives 07.089123, so the time is written with six decimals instead of
    // three.
    fakeNow += 123us;
    probe.stage("token_refresh");
    probe.error("orientation.apply", "Bad state: no view");

    const auto lines = traceLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["utc"], "2026-03-04T05:06:07.089123Z");
    EXPECT_EQ(lines[1]["stage"], "token_refresh");
    std::vector<std::string> keys;
    for (const auto& item : lines[2].items())
        keys.push_back(item.key());
    EXPECT_THAT(keys, ElementsAre("event", "pid", "utc", "source", "message"));
    EXPECT_EQ(lines[2]["source"], "orientation.apply");
    EXPECT_EQ(lines[2]["message"], "Bad state: no view");
}

TEST_F(WindowsStartupProbeTest, StartingTwiceAppendsToTheTraceOnce)
{
    {
        // The inner block closes the stream, so the earlier line is on disk before the probe
        // appends to the file.
        std::ofstream existing(tracePath);
        existing << "{\"event\":\"earlier\"}\n";
    }
    ScopedProbeVariable variable(tracePath.string());
    probe.start();
    probe.start();
    const auto lines = traceLines();
    // One old line and one main_started: the second start() adds nothing, and the old content is
    // kept.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["event"], "earlier");
    EXPECT_EQ(lines[1]["event"], "main_started");
}

// Someone watching start-up through a named pipe: a pipe nobody reads, one
// left full, or one whose reader went must turn the probe off, never hold the
// message thread or end the program.
TEST_F(WindowsStartupProbeTest, APipeInPlaceOfTheTraceNeverHoldsOrEndsTheProgram)
{
    const auto pipePath = folder / "trace.pipe";
    ASSERT_EQ(::mkfifo(pipePath.c_str(), 0600), 0);
    ScopedProbeVariable variable(pipePath.string());
    std::size_t linesSeen = 0;
    // Expects exactly one new debug line since the case before, which is why linesSeen is shared
    // by the three cases. A failed ASSERT leaves only this lambda, and linesSeen then stays as it
    // was.
    const auto probeWentOffOnce = [&](WindowsStartupProbe& used) {
        EXPECT_FALSE(used.isOn());
        EXPECT_FALSE(used.isHeartbeatRunning());
        const auto lines = debug.lines();
        ASSERT_EQ(lines.size(), linesSeen + 1);
        EXPECT_THAT(lines.back(), ::testing::StartsWith("Windows startup probe could not write diagnostics: " + pipePath.string()));
        linesSeen = lines.size();
    };

    {
        SCOPED_TRACE("no reader");
        WindowsStartupProbe unread { [this] { return fakeNow; } };
        // Opening a pipe for writing normally waits until a reader comes, so returning from
        // start() is itself part of the check.
        unread.start();
        probeWentOffOnce(unread);
    }

    // Non-blocking mode lets this open succeed with no writer there. The reader stays open through
    // the next two cases, so that opening the pipe for writing can succeed.
    const int reader = ::open(pipePath.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        SCOPED_TRACE("full pipe");
        const int filler = ::open(pipePath.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(filler, 0);
        const std::string block(4096, 'x');
        // The filler does not block either, so the loop ends with a failed write once the pipe is
        // full. The bytes stay in the pipe after the filler closes, because the reader still holds
        // it open.
        while (::write(filler, block.data(), block.size()) > 0)
        {
        }
        ::close(filler);
        WindowsStartupProbe stalled { [this] { return fakeNow; } };
        stalled.start();
        probeWentOffOnce(stalled);
        char drain[4096];
        // Empties the pipe, so that the next case has room to write and reads its own line first,
        // not the filling.
        while (::read(reader, drain, sizeof(drain)) > 0)
        {
        }
    }
    {
        SCOPED_TRACE("reader gone");
        WindowsStartupProbe watched { [this] { return fakeNow; } };
        watched.start();
        // The buffer starts zeroed and the read leaves its last byte alone, so the text is always
        // terminated.
        char line[512] {};
        ASSERT_GT(::read(reader, line, sizeof(line) - 1), 0);
        EXPECT_THAT(line, ::testing::HasSubstr("\"main_started\""));
        ::close(reader);
        // Writing to a pipe whose reader has closed raises SIGPIPE, which by default ends the
        // process. Getting past this call is therefore part of the check.
        watched.stage("after_the_reader_left");
        probeWentOffOnce(watched);
    }
}

TEST(WindowsStartupProbeFormatTest, UtcHasMillisecondsAndMicrosecondsOnlyWhenPresent)
{
    using std::chrono::system_clock;
    EXPECT_EQ(WindowsStartupProbe::formatUtc(system_clock::time_point(0ms)), "1970-01-01T00:00:00.000Z");
    // 1500 us is 1 ms and 500 us, hence .001500; a time with no microseconds left over keeps three
    // decimals, even at zero.
    EXPECT_EQ(WindowsStartupProbe::formatUtc(system_clock::time_point(1500us)), "1970-01-01T00:00:00.001500Z");
    // Times before 1970 must round down: -1 ms lies in second -1 with 999 ms left over. Rounding
    // towards zero would give the wrong second.
    EXPECT_EQ(WindowsStartupProbe::formatUtc(system_clock::time_point(-1ms)), "1969-12-31T23:59:59.999Z");
}

} // namespace
} // namespace tramelo
