#pragma once

#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <functional>

namespace tramelo
{

// Requests the autosave once the engine push of a change already made has
// ended, failed or not, unless the editor closed; a failure is passed on
// after it. The project holds the change whatever the engine did with it:
// left unmarked, neither the next write nor the quit's flush would write it.
async::Task<> autosaveAfter(async::Task<> pushing, async::CancellationToken alive, std::function<void()> scheduleAutosave);

} // namespace tramelo
