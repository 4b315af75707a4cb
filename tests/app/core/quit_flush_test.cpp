#include "app/core/quit_flush.h"
#include "embedding/async/async_error.h"
#include "embedding/async/completer.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace tramelo::testing
{
namespace
{
using namespace std::chrono_literals;

class QuitFlushTest : public FakeTimeTest
{
};

// The quit waits for a flush up to its bound and then lets go of it: the
// program takes the editor down and ends its loop, which ends the flush
// cancelled or abandoned. That is the bound doing its work, not a fault, so
// it is not reported; a write that really fails is, before the bound or after.
// A flush cancelled within the bound, its editor gone its own way out, has
// ended: the quit's wait ends in time, with nothing reported.
TEST_F(QuitFlushTest, AFlushLetGoAtTheBoundIsReportedOnlyWhenItsWriteFails)
{
    struct Case
    {
        const char* name;
        bool endsInTime;
        // Ends the flush's write; nothing when it is to be abandoned.
        std::function<void(const async::Completer<>&)> end;
        bool reported;
    };
    const auto succeeds = [](const async::Completer<>& write) { write.complete(); };
    const auto cancelled = [](const async::Completer<>& write) { write.fail(std::make_exception_ptr(async::Cancelled())); };
    const auto diskFull = [](const async::Completer<>& write) {
        write.fail(std::make_exception_ptr(std::runtime_error("disk full")));
    };
    const Case cases[] = {
        { "written in time", true, succeeds, false },
        { "failing in time", true, diskFull, true },
        // Its editor went its own way out during the quit, which wrote it or writes nothing by design.
        { "cancelled in time", true, cancelled, false },
        { "written after the bound", false, succeeds, false },
        { "cancelled after the bound", false, cancelled, false },
        { "abandoned after the bound", false, {}, false },
        { "failing after the bound", false, diskFull, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        asyncErrors.clear();
        std::optional<async::Completer<>> write(std::in_place, "project write");
        const auto registration = QuitFlush::shared().add([&write] { return write->task(); });
        const auto quit = QuitFlush::shared().flushAll(5s);
        if (c.endsInTime)
            c.end(*write);
        ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 6s));
        ASSERT_TRUE(quit.outcome().succeeded()) << "the quit's flush never fails";
        EXPECT_EQ(quit.outcome().value(), c.endsInTime);
        if (! c.endsInTime && c.end)
            c.end(*write);
        write.reset();
        ASSERT_TRUE(settle());
        ASSERT_EQ(asyncErrors.size(), c.reported ? 1u : 0u)
            << (asyncErrors.empty() ? std::string() : async::describeError(asyncErrors.front().error));
        if (c.reported)
            EXPECT_EQ(async::describeError(asyncErrors.front().error), "disk full");
    }
}

// A flush whose work could not be written, and which has told the user so,
// ends the quit with that once the other flushes have ended or the bound
// passed: the quit must not end the program as if everything were written,
// nor let a write that hangs elsewhere hide it. Told only after the bound,
// the program is ending already and the quit goes on. The quit itself
// reports nothing of it.
TEST_F(QuitFlushTest, AFlushThatCouldNotKeepItsWorkEndsTheQuitWithThat)
{
    enum class Other { endsInTime, neverEnds, notKeptAfterTheBound };
    struct Case
    {
        const char* name;
        Other other;
    };
    const Case cases[] = {
        { "the other write ends in time", Other::endsInTime },
        { "the other write never ends", Other::neverEnds },
        { "told only after the bound", Other::notKeptAfterTheBound },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        asyncErrors.clear();
        async::Completer<> other("preferences write");
        async::Completer<> late("late project write");
        const bool lateNotKept = c.other == Other::notKeptAfterTheBound;
        const auto notKept = QuitFlush::shared().add([&late, lateNotKept] {
            return lateNotKept ? late.task() : async::Task<>::failed(std::make_exception_ptr(WorkNotKept()));
        });
        const auto written = QuitFlush::shared().add([&other] { return other.task(); });
        const auto quit = QuitFlush::shared().flushAll(5s);
        ASSERT_TRUE(settle());
        EXPECT_FALSE(quit.isDone()) << "the quit still waits for the other write";
        if (c.other == Other::endsInTime)
            other.complete();
        ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 6s));
        if (lateNotKept)
        {
            late.fail(std::make_exception_ptr(WorkNotKept()));
            ASSERT_TRUE(settle());
            ASSERT_TRUE(quit.outcome().succeeded());
            EXPECT_FALSE(quit.outcome().value()) << "the bound passed";
        }
        else
        {
            ASSERT_FALSE(quit.outcome().succeeded());
            EXPECT_TRUE(async::isOfType<WorkNotKept>(quit.outcome().error()));
        }
        EXPECT_TRUE(asyncErrors.empty());
        if (! other.task().isDone())
            other.complete();
        ASSERT_TRUE(settle());
    }
}

} // namespace
} // namespace tramelo::testing
