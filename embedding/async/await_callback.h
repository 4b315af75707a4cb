#pragma once

#include "embedding/async/completer.h"

#include <string>

namespace tramelo::async
{

// Bridges a callback-style API: `start` receives a Completer to settle when
// the API calls back, e.g.
//     co_await awaitCallback<int>([&](Completer<int> done) {
//         api.fetch([done](int value) { done.complete(value); });
//     });
// What `start` throws becomes the failure; an API that drops the completer
// without calling it fails the task with AbandonedError. A cancelled task
// still waits for the call back, since the API may be using the task's data.
template <typename T = void, typename Start>
Task<T> awaitCallback(Start&& start, std::string label = {})
{
    Completer<T> completer(std::move(label), false);
    auto task = completer.task();
    try
    {
        std::forward<Start>(start)(completer);
    }
    catch (...)
    {
        completer.fail(std::current_exception());
    }
    return task;
}

} // namespace tramelo::async
