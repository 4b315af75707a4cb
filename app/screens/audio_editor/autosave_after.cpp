#include "app/screens/audio_editor/autosave_after.h"

#include "embedding/async/failure_of.h"

#include <exception>

namespace tramelo
{

async::Task<> autosaveAfter(async::Task<> pushing, async::CancellationToken alive, std::function<void()> scheduleAutosave)
{
    auto pushed = async::failureOf(std::move(pushing));
    const auto failure = (co_await pushed).error;
    if (alive.isCancelled())
        co_return;
    scheduleAutosave();
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

} // namespace tramelo
