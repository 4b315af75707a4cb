#include "runner/quit_sequence.h"

#include "app/core/debug_log.h"
#include "app/core/quit_flush.h"
#include "embedding/async/async_error.h"

namespace tramelo
{

QuitSequence::QuitSequence(std::function<void()> onQuit, std::chrono::milliseconds bound)
    : quit(std::move(onQuit)), limit(bound)
{
}

void QuitSequence::request()
{
    if (requested)
        return;
    requested = true;
    // The sequence lives as long as the application, which only ends through quit.
    QuitFlush::shared().flushAll(limit).onComplete([this](const async::Outcome<bool>& outcome) {
        if (! outcome.succeeded() && async::isOfType<WorkNotKept>(outcome.error()))
        {
            requested = false;
            debugPrint("Not quitting: the open project could not be written.");
            return;
        }
        if (! outcome.succeeded() || ! outcome.value())
            debugPrint("Quitting before every pending save was written.");
        quit();
    });
}

} // namespace tramelo
