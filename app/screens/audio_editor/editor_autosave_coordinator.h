#pragma once

// The editor's debounced autosave. Edits mark the project dirty and arm a
// one-shot timer; when it fires, flush writes the project. One write runs at
// a time: a flush that finds a write running waits for it and writes again
// when edits arrived meanwhile, so timers, immediate flushes and explicit
// saves never write concurrently. A failed write leaves the project dirty
// and is not retried by the coordinator itself. Message thread only.

#include "embedding/async/cancellation_source.h"
#include "embedding/async/completer.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace tramelo
{

class AutosaveCoordinator
{
public:
    using Write = std::function<async::Task<>()>;
    using ReportError = std::function<void(std::exception_ptr error)>;
    using Enabled = std::function<bool()>;

    // enabled: whether the project may be written at all. All three are
    // required (std::invalid_argument without one).
    AutosaveCoordinator(Write write, ReportError onError, Enabled enabled);
    ~AutosaveCoordinator();

    AutosaveCoordinator(const AutosaveCoordinator&) = delete;
    AutosaveCoordinator& operator=(const AutosaveCoordinator&) = delete;

    // Marks the project dirty and (re)starts the debounce; nothing when
    // writing is not enabled.
    void schedule(std::chrono::milliseconds debounce);
    // Marks the project dirty without arming the timer.
    void markDirty();
    // Writes until the project is clean, a write fails or writing is disabled.
    async::Task<> flush();
    void clearDirty();
    // Counts the dirty marks: a write of a snapshot taken at one count tells
    // whether an edit came after it.
    std::uint64_t editGeneration() const noexcept { return edits; }
    // Clears the mark only when no edit came after `generation`; a later
    // edit keeps it dirty with its timer armed.
    void clearDirtyUpTo(std::uint64_t generation);
    // Drops the timer; the dirty mark and a running write stay as they are.
    void dispose();

    bool isDirty() const noexcept { return dirty; }
    bool isWriting() const noexcept { return writing; }
    bool hasPendingTimer() const noexcept { return timer.has_value(); }

private:
    bool writingEnabled() const { return enabled(); }
    void cancelTimer();
    async::Task<> flushImpl(async::CancellationToken alive);

    Write write;
    ReportError onError;
    Enabled enabled;
    std::optional<async::Scheduler::TimerId> timer;
    bool dirty = false;
    std::uint64_t edits = 0;
    bool writing = false;
    std::optional<async::Completer<>> writeCompleter;
    async::CancellationSource lifetime;
};

} // namespace tramelo
