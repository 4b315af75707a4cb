/*
 * Runs AudioThreadSection with one or two Scope objects inside and checks when waitUntilOutside
 * lets its caller go on. Constructing a Scope in the list enters the section and removing it
 * leaves again, so the tests steer entry and exit by editing the list. The first test races a
 * waiting thread against two departures and follows it through atomics and the lock counter. The
 * second stays on one thread and checks the returned answer, the time of return and the CPU time
 * spent for several deadlines.
 */
#include "engine_plugin/engine/audio_thread_section.h"

#include "tests/support/lock_counter.h"
#include "tests/support/thread_cpu_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <optional>
#include <thread>

namespace tramelo_engine
{
namespace
{
using SectionClock = std::chrono::steady_clock;

// Until the condition holds or the waiter gave up waiting.
void yieldUntil(const std::function<bool()>& condition)
{
    while (! condition())
        std::this_thread::yield();
}
} // namespace

// Two sections inside (an audio thread and a stalled one, say): the waiter
// goes on waiting while one is left inside and returns once the last leaves.
TEST(AudioThreadSectionTest, AWaiterReturnsOnlyOnceTheLastSectionInsideHasLeft)
{
    AudioThreadSection section;
    // A list builds each Scope in place and removes it from either end without moving the others,
    // so one pop is exactly one departure.
    std::list<AudioThreadSection::Scope> inside;
    inside.emplace_back(section);
    inside.emplace_back(section);

    // Where locks can't be counted, the test falls back on the waiting flag, which shows that the
    // thread has started but not that it already waits.
    const bool countable = tramelo::testing::lockCountingAvailable();
    std::atomic<bool> waiting { false };
    std::atomic<bool> returned { false };
    std::atomic<bool> allLeft { false };
    // These two are plain bools: the waiter writes them and the test reads them after join(),
    // which orders the accesses.
    bool answer = false;
    bool returnedAfterTheLastLeft = false;
    tramelo::testing::resetCountedLocks();
    std::thread waiter([&] {
        {
            // The inner block ends the watch right after the wait, so the counts cover
            // waitUntilOutside and not the bookkeeping below it.
            const tramelo::testing::ScopedLockCount watch;
            waiting = true;
            answer = section.waitUntilOutside();
        }
        returnedAfterTheLastLeft = allLeft.load();
        returned = true;
    });

    // Each wait the waiter makes follows a look that found a section inside:
    // two more after the first leaves mean it looked again since.
    yieldUntil([&] { return returned.load() || (countable ? tramelo::testing::countedWaits() > 0 : waiting.load()); });
    inside.pop_front();
    // Read after the first departure. The next wait counted may still follow a look made before
    // it, but the second one can't, hence the + 2 below.
    const long waitsThen = tramelo::testing::countedWaits();
    if (countable)
        yieldUntil([&] { return returned.load() || tramelo::testing::countedWaits() >= waitsThen + 2; });
    EXPECT_FALSE(returned.load()) << "returned with a section still inside";

    // Set before the last Scope goes: a waiter released by that departure must then read true,
    // while one that returned too early reads false.
    allLeft = true;
    inside.pop_front();
    waiter.join();
    EXPECT_TRUE(answer);
    EXPECT_TRUE(returnedAfterTheLastLeft);
}

TEST(AudioThreadSectionTest, ADeadlineEndsTheWaitOnlyWhileASectionIsInside)
{
    struct Case
    {
        const char* name;
        int entered;
        int left;
        std::optional<SectionClock::duration> deadlineFromNow;
        bool outside;
    };
    using std::chrono::milliseconds;
    // An empty section answers true even with a deadline 1 ms in the past, so the look inside
    // comes before the clock. The cases without a deadline have nobody inside, as such a wait
    // would have no end on this single thread.
    const Case cases[] = {
        { "none inside, no deadline", 0, 0, std::nullopt, true },
        { "none inside, the deadline passed", 0, 0, milliseconds(-1), true },
        { "all left, the deadline passed", 2, 2, milliseconds(-1), true },
        { "one inside, the deadline passed", 1, 0, milliseconds(-1), false },
        { "one inside, the deadline ahead", 1, 0, milliseconds(60), false },
        { "one of two left, the deadline ahead", 2, 1, milliseconds(60), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AudioThreadSection section;
        std::list<AudioThreadSection::Scope> inside;
        for (int i = 0; i < c.entered; ++i)
            inside.emplace_back(section);
        for (int i = 0; i < c.left; ++i)
            inside.pop_back();

        std::optional<SectionClock::time_point> deadline;
        if (c.deadlineFromNow.has_value())
            deadline = SectionClock::now() + *c.deadlineFromNow;
        const auto cpuBefore = tramelo::testing::threadCpuTime();
        EXPECT_EQ(section.waitUntilOutside(deadline), c.outside);
        const auto cpu = tramelo::testing::threadCpuTime() - cpuBefore;
        const auto end = SectionClock::now();
        if (! c.outside && deadline.has_value())
        {
            EXPECT_GE(end, *deadline) << "gave up before the deadline";
            // A sleeping wait uses little CPU time: for the 60 ms deadline it must stay under 15
            // ms, which a spinning loop would exceed. The case at -1 ms is left out, as no CPU
            // time is below a negative bound.
            if (*c.deadlineFromNow > SectionClock::duration::zero())
                EXPECT_LT(cpu * 4, *c.deadlineFromNow) << "the wait held a core";
        }
    }
}

} // namespace tramelo_engine
