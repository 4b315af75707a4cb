#pragma once

#include "embedding/async/task.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

namespace tramelo::testing
{

// A message-loop test that runs tasks to their end.
class TaskLoopTest : public MessageLoopTest
{
protected:
    // Runs the loop until the task is done; how it ended.
    template <typename T>
    const async::Outcome<T>& finish(const async::Task<T>& task)
    {
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.outcome();
    }

    // A task passed as a temporary is gone once the caller's statement ends:
    // its outcome comes back as a copy, so `const auto& outcome = finish(call())` holds.
    template <typename T>
    async::Outcome<T> finish(async::Task<T>&& task)
    {
        return finish(task);
    }
};

} // namespace tramelo::testing
