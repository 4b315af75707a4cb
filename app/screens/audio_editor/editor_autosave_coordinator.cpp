/*
 * Keeps a dirty mark, an edit counter and one timer, and turns them into writes that never
 * overlap. Scheduling arms the timer, which ends in the same flush that callers start directly.
 * The flush loops: it waits out a running write, stops when the project is clean or writing is
 * disabled, and otherwise writes and looks again. The lifetime token tells a timer callback or a
 * finished write that the coordinator has gone.
 */
#include "app/screens/audio_editor/editor_autosave_coordinator.h"

#include "embedding/async/run_detached.h"
#include "embedding/common/required_services.h"

#include <utility>

namespace tramelo
{

AutosaveCoordinator::AutosaveCoordinator(Write writeCallback, ReportError errorCallback, Enabled enabledCallback)
    : write(std::move(writeCallback)), onError(std::move(errorCallback)), enabled(std::move(enabledCallback))
{
    // Checks the members, because the parameters have been moved from by now.
    requireServices("AutosaveCoordinator", { { static_cast<bool>(write), "write" },
                                             { static_cast<bool>(onError), "onError" },
                                             { static_cast<bool>(enabled), "enabled" } });
}

AutosaveCoordinator::~AutosaveCoordinator()
{
    lifetime.cancel();
    cancelTimer();
    if (writeCompleter.has_value())
        writeCompleter->complete();
}

void AutosaveCoordinator::cancelTimer()
{
    if (timer.has_value())
        async::Scheduler::current().cancelTimer(*timer);
    timer.reset();
}

void AutosaveCoordinator::schedule(std::chrono::milliseconds debounce)
{
    if (! writingEnabled())
        return;
    dirty = true;
    ++edits;
    cancelTimer();
    timer = async::Scheduler::current().postAfter(debounce, [this, alive = lifetime.token()] {
        if (alive.isCancelled())
            return;
        timer.reset();
        // Nobody waits for a timed flush; its failures are reported inside it.
        async::runDetached(flush());
    });
}

void AutosaveCoordinator::markDirty()
{
    if (! writingEnabled())
        return;
    dirty = true;
    ++edits;
}

void AutosaveCoordinator::clearDirty()
{
    dirty = false;
    cancelTimer();
}

void AutosaveCoordinator::clearDirtyUpTo(std::uint64_t generation)
{
    // With a snapshot taken at 7 and one more edit, edits is 8: the mark and the timer both stay.
    if (edits == generation)
        clearDirty();
}

void AutosaveCoordinator::dispose() { cancelTimer(); }

async::Task<> AutosaveCoordinator::flush()
{
    cancelTimer();
    return flushImpl(lifetime.token());
}

async::Task<> AutosaveCoordinator::flushImpl(async::CancellationToken alive)
{
    for (;;)
    {
        // A waiter starts over afterwards: if the write failed with writing still enabled, the
        // mark is set again and the waiter makes its own attempt.
        if (writing && writeCompleter.has_value())
        {
            auto running = writeCompleter->task();
            co_await running;
            continue;
        }
        if (! writingEnabled())
        {
            clearDirty();
            co_return;
        }
        if (! dirty)
            co_return;

        dirty = false;
        writing = true;
        writeCompleter.emplace("autosave write");
        std::exception_ptr failure;
        try
        {
            auto running = write();
            co_await running;
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        // The coordinator is gone: touch nothing of it.
        if (alive.isCancelled())
            std::rethrow_exception(failure != nullptr ? failure : std::make_exception_ptr(async::Cancelled()));
        // An edit made during the write has set dirty again: the next pass writes it.
        if (failure != nullptr)
            dirty = writingEnabled();
        // Reported while writing is still set, so a flush started by the handler waits instead of
        // writing alongside.
        if (failure != nullptr)
            onError(failure);
        writing = false;
        // Moved out and reset first: a waiter resumed inside complete() may start the next write
        // and needs the member free for its own completer.
        auto ended = std::move(*writeCompleter);
        writeCompleter.reset();
        ended.complete();
        if (failure != nullptr)
            co_return;
    }
}

} // namespace tramelo
