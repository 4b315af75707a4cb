/*
 * Drives an autosave coordinator through debounced schedules, explicit flushes, failures and
 * disposal, and checks when its write callback runs. The fixture supplies the three callbacks and
 * counts writes, while tests steer the next write through one-shot flags and move time by
 * advancing a fake scheduler. Advancing time alone is not enough: each test then settles the
 * pending async work before it reads counters or task states. Dirty state, the pending timer and
 * the write in progress are checked separately, because an operation may change one and leave
 * another.
 */
#include "app/screens/audio_editor/editor_autosave_coordinator.h"

#include "embedding/async/completer.h"
#include "tests/support/expect_refused.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

using namespace std::chrono_literals;

// A coordinator whose writes are counted; a write can be held open or made to fail.
class AutosaveCoordinatorTest : public testing::FakeTimeTest
{
protected:
    async::Task<> write()
    {
        ++writes;
        // Sampled on entry, before any outcome is chosen, so it shows whether dirty was already
        // cleared when the write began.
        dirtyAtWrite.push_back(coordinator.isDirty());
        if (failNext)
        {
            // One-shot: the write after a failed one succeeds unless the test sets the flag again.
            failNext = false;
            return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
        }
        if (holdNext)
        {
            holdNext = false;
            // The completer lives in the fixture so the test can finish the write later; until
            // then the returned task stays open.
            held.emplace("held write");
            return held->task();
        }
        return async::Task<>::completed();
    }

    int writes = 0;
    std::vector<bool> dirtyAtWrite;
    std::vector<std::string> errors;
    bool enabled = true;
    bool failNext = false;
    bool holdNext = false;
    // Empty until a write has been held, so a test must see that write start before it completes
    // this.
    std::optional<async::Completer<>> held;
    // Declared last because its callbacks use the members above: those are built before it and
    // destroyed after it.
    AutosaveCoordinator coordinator {
        [this] { return write(); },
        [this](std::exception_ptr error) {
            // An exception_ptr can't be inspected directly, so it is rethrown to read its message.
            try
            {
                std::rethrow_exception(error);
            }
            catch (const std::exception& e)
            {
                errors.push_back(e.what());
            }
        },
        [this] { return enabled; }
    };
};

// Without its write it would autosave nothing, without the report a failed
// write would go unseen, and without the access check it would write a
// project the user may not change.
TEST_F(AutosaveCoordinatorTest, ACoordinatorWithoutAPartIsRefused)
{
    const AutosaveCoordinator::Write writes = [] { return async::Task<>::completed(); };
    const AutosaveCoordinator::ReportError reports = [](std::exception_ptr) {};
    // Each case below empties one part and passes the other two intact, so the empty one is the
    // only difference.
    const AutosaveCoordinator::Enabled allowed = [] { return true; };
    testing::expectRefusedWithout("write", [&] { AutosaveCoordinator refused({}, reports, allowed); });
    testing::expectRefusedWithout("onError", [&] { AutosaveCoordinator refused(writes, {}, allowed); });
    testing::expectRefusedWithout("enabled", [&] { AutosaveCoordinator refused(writes, reports, {}); });
}

TEST_F(AutosaveCoordinatorTest, ABurstOfEditsWritesOnceAfterTheLastByItsDebounce)
{
    // The edit paths' 1 s, the chat history's 700 ms, the end of an audio hold's 3 s.
    for (const auto debounce : { 1000ms, 700ms, 3000ms })
    {
        SCOPED_TRACE(debounce.count());
        // The coordinator is shared by all three rounds, so the count restarts while its state
        // must already be idle.
        writes = 0;
        for (int edit = 0; edit < 5; ++edit)
        {
            coordinator.schedule(debounce);
            // Half a debounce never lets a timer expire if each edit restarts it. With 1000 ms,
            // edits fall at 0, 500, 1000, 1500 and 2000 ms, and the loop ends at 2500 ms; a timer
            // kept from the first edit would have fired at 1000 ms.
            scheduler.advance(debounce / 2);
            ASSERT_TRUE(settle());
        }
        EXPECT_EQ(writes, 0);
        // With 1000 ms this reaches 2999 ms, one short of the last edit's deadline at 3000 ms. The
        // debounces are even, so the halves add up exactly.
        scheduler.advance(debounce / 2 - 1ms);
        ASSERT_TRUE(settle());
        EXPECT_EQ(writes, 0);
        scheduler.advance(1ms);
        ASSERT_TRUE(settle());
        EXPECT_EQ(writes, 1);
        EXPECT_FALSE(coordinator.isDirty());
        EXPECT_FALSE(coordinator.hasPendingTimer());
        scheduler.advance(10s);
        ASSERT_TRUE(settle());
        EXPECT_EQ(writes, 1);
    }
}

TEST_F(AutosaveCoordinatorTest, AFlushDuringAWriteWaitsAndWritesTheEditMadeMeanwhile)
{
    holdNext = true;
    coordinator.markDirty();
    auto first = coordinator.flush();
    ASSERT_TRUE(settle());
    ASSERT_EQ(writes, 1);
    EXPECT_TRUE(coordinator.isWriting());

    // This edit arrives after the held write cleared dirty, so the second flush has something of
    // its own to write.
    coordinator.markDirty();
    auto second = coordinator.flush();
    ASSERT_TRUE(settle());
    EXPECT_EQ(writes, 1) << "two writes never overlap";

    // Finishing the first write releases the waiting flush, whose write completes at once because
    // the hold was used up.
    held->complete();
    ASSERT_TRUE(settle());
    EXPECT_EQ(writes, 2);
    EXPECT_TRUE(first.isDone());
    EXPECT_TRUE(second.isDone());
    EXPECT_FALSE(coordinator.isDirty());
    EXPECT_FALSE(coordinator.isWriting());
    // The write clears dirty before it starts, so an edit during it is seen.
    EXPECT_EQ(dirtyAtWrite, (std::vector<bool> { false, false }));
}

TEST_F(AutosaveCoordinatorTest, AFailedWriteReportsOnceStaysDirtyAndTheNextFlushWrites)
{
    failNext = true;
    coordinator.schedule(1s);
    ASSERT_TRUE(runUntil([&] { return writes == 1; }));
    EXPECT_EQ(errors, (std::vector<std::string> { "disk full" }));
    EXPECT_TRUE(coordinator.isDirty());
    EXPECT_FALSE(coordinator.isWriting());
    // Far longer than the 1 s debounce, so a rescheduled write would show up here.
    scheduler.advance(1h);
    ASSERT_TRUE(settle());
    EXPECT_EQ(writes, 1) << "the coordinator has no retry of its own";

    auto again = coordinator.flush();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(again.isDone());
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(coordinator.isDirty());
}

// A save cleans only what its document covered: an edit marked after it took
// the document, whether scheduled or held back by a recording, stays dirty.
TEST_F(AutosaveCoordinatorTest, ASaveLeavesTheEditsMadeAfterItsDocumentDirty)
{
    for (const bool scheduled : { true, false })
    {
        SCOPED_TRACE(scheduled ? "scheduled" : "marked only");
        coordinator.markDirty();
        // Stands for the moment a save takes its document: it covers the first mark but not the
        // edit that follows.
        const auto covered = coordinator.editGeneration();
        if (scheduled)
            coordinator.schedule(1s);
        else
            coordinator.markDirty();
        // A partial clear must also leave the timer running, or the later edit would lose its
        // scheduled write.
        coordinator.clearDirtyUpTo(covered);
        EXPECT_TRUE(coordinator.isDirty());
        EXPECT_EQ(coordinator.hasPendingTimer(), scheduled);

        coordinator.clearDirtyUpTo(coordinator.editGeneration());
        EXPECT_FALSE(coordinator.isDirty());
        EXPECT_FALSE(coordinator.hasPendingTimer());
    }
}

TEST_F(AutosaveCoordinatorTest, WithWritingDisabledNothingIsMarkedAndAFlushClearsWithoutWriting)
{
    // Marked while writing is still enabled, so the flush below has a dirty state to clear.
    coordinator.markDirty();
    enabled = false;
    coordinator.schedule(1s);
    EXPECT_FALSE(coordinator.hasPendingTimer());
    auto flushing = coordinator.flush();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(flushing.isDone());
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(coordinator.isDirty());

    coordinator.markDirty();
    EXPECT_FALSE(coordinator.isDirty());
}

TEST_F(AutosaveCoordinatorTest, DisposeDropsThePendingWriteButKeepsTheChanges)
{
    coordinator.schedule(1s);
    coordinator.dispose();
    scheduler.advance(5s);
    ASSERT_TRUE(settle());
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(coordinator.isDirty());
    // Disposal cancels the timer only; an explicit flush can still write the changes that were
    // kept.
    auto flushing = coordinator.flush();
    ASSERT_TRUE(settle());
    EXPECT_EQ(writes, 1);
}

} // namespace
} // namespace tramelo
