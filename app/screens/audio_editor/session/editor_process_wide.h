#pragma once

// What every editor of the process shares: the engine shutdown the next
// editor waits for, the background exit the next opening waits for, and the
// running export's cancel signal. Message thread only.

#include "app/screens/audio_editor/exit/editor_exit.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tramelo
{

struct EditorProcessWide
{
    std::optional<async::Task<>> pendingEngineShutdown;
    // Tells one shutdown from the next, as a waiter must see a change.
    std::uint64_t pendingEngineShutdownSerial = 0;
    std::optional<async::Task<>> pendingBackgroundLeave;
    // Shows the retry of that leave again after an attempt failed; unset
    // while no attempt has failed.
    std::function<void()> pendingBackgroundLeaveRetry;
    // Tells one background leave from the next.
    std::uint64_t pendingBackgroundLeaveSerial = 0;
    // Cancels the running export; made on first use, replaced when an
    // export begins.
    std::shared_ptr<async::CancellationSource> cancelSignal;

    static EditorProcessWide& shared();
    // The process's pending background exit, as the exit keeps it.
    static EditorExit::PendingBackgroundLeave pendingBackgroundLeaveOfProcess();
    // Starts the engine shutdown and registers it as the process's pending one.
    static async::Task<> shutdownEngineForEditor();
};

} // namespace tramelo
