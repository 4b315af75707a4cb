// Temporaries made inside a co_await expression (a capturing lambda, a braced
// value, either arm of a conditional) must be destroyed exactly once. GCC 12
// destroys them twice, which freed the desktop sign-in listener while its flow
// still held it; the build refuses that compiler, and this test would catch
// any other that repeats the fault.

#include "embedding/async/task.h"
#include "embedding/async/waits.h"
#include "tests/support/fake_time.h"

#include <memory>

namespace
{
using namespace tramelo::async;
using AwaitedClosuresTest = tramelo::testing::FakeTimeTest;

struct Lifetimes
{
    int made = 0;
    int destroyed = 0;
};

// Counts its own copies, so a destructor run twice on one object shows as
// more destructions than constructions.
struct Counted
{
    explicit Counted(Lifetimes& l) : lifetimes(&l) { ++lifetimes->made; }
    Counted(const Counted& other) : lifetimes(other.lifetimes) { ++lifetimes->made; }
    Counted& operator=(const Counted&) = delete;
    ~Counted() { ++lifetimes->destroyed; }
    Lifetimes* lifetimes;
};

template <typename Work>
Task<int> afterATurn(Work work)
{
    co_await yieldToLoop();
    co_return work();
}

Task<int> takesCounted(Counted counted)
{
    co_await yieldToLoop();
    co_return counted.lifetimes != nullptr ? 1 : 0;
}

Task<int> awaitsTemporaries(Lifetimes& lifetimes, bool flag)
{
    int sum = co_await afterATurn([counted = Counted(lifetimes)] { return counted.lifetimes != nullptr ? 1 : 0; });
    sum += co_await takesCounted(Counted { lifetimes });
    sum += co_await takesCounted(flag ? Counted { lifetimes } : Counted { lifetimes });
    co_return sum;
}

TEST_F(AwaitedClosuresTest, TemporariesInsideACoAwaitAreDestroyedOnce)
{
    for (const bool flag : { true, false })
    {
        Lifetimes lifetimes;
        {
            auto task = awaitsTemporaries(lifetimes, flag);
            ASSERT_TRUE(runUntil([&] { return task.isDone(); }));
            EXPECT_EQ(task.outcome().value(), 3);
        }
        EXPECT_GT(lifetimes.made, 0);
        EXPECT_EQ(lifetimes.destroyed, lifetimes.made) << "flag " << flag;
    }
}

} // namespace
