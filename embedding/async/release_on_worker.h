#pragma once

#include "embedding/async/scheduler.h"

#include <memory>
#include <string>
#include <utility>

namespace tramelo::async
{

// Lets the last reference go on a worker thread: an end that waits (a thread
// joined, a large tree freed) stays off the message thread. With no worker
// left to take it (the program ending) it goes here.
template <typename T>
void releaseOnWorker(std::shared_ptr<T> held, std::string label) noexcept
{
    if (held == nullptr)
        return;
    try
    {
        Scheduler::current().runInBackground(std::move(label), [held = std::move(held)]() mutable { held.reset(); });
    }
    catch (...)
    {
    }
}

} // namespace tramelo::async
