#pragma once

#include "app/core/debug_log.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/task.h"

#include <string>

namespace tramelo
{

// Runs a step nobody waits for: its failure goes to the debug sink instead
// of being lost; a cancellation only means its owner went.
template <typename T>
void startWithoutWaiting(const async::Task<T>& task, std::string what)
{
    task.onComplete([what = std::move(what)](const async::Outcome<T>& outcome) {
        if (! outcome.succeeded() && ! outcome.wasCancelled())
            debugPrint(what + " failed: " + async::describeError(outcome.error()));
    });
}

} // namespace tramelo
