#pragma once

#include "embedding/async/outcome.h"
#include "embedding/async/task.h"

namespace tramelo::async
{

// Starts the task without waiting for it: it reports its own failures, and a
// cancellation only means its owner went.
template <typename T>
void runDetached(const Task<T>& task)
{
    task.detach();
}

} // namespace tramelo::async
