#pragma once

#include "tests/support/fake_time.h"

namespace tramelo::testing
{

// A fake-time test that runs a task to its end and hands back its value,
// rethrowing its failure.
class AwaitingTest : public FakeTimeTest
{
protected:
    template <typename T>
    T await(async::Task<T> task)
    {
        EXPECT_TRUE(runUntil([&] { return task.isDone(); }));
        if constexpr (std::is_void_v<T>)
            task.outcome().rethrowIfFailed();
        else
            return task.outcome().value();
    }
};

} // namespace tramelo::testing
