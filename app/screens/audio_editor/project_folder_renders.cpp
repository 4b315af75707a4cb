#include "app/screens/audio_editor/project_folder_renders.h"

#include "embedding/async/completer.h"

#include <utility>

namespace tramelo
{

struct ProjectFolderRenders::State
{
    std::size_t renders = 0;
    // Moves that run or wait: while there is one, no render starts.
    std::size_t moves = 0;
    bool moving = false;
    // Settled at every end of a render or move; the waiters look again.
    async::Completer<> changed { "project folder renders" };

    void signalChange()
    {
        const auto settled = std::exchange(changed, async::Completer<> { "project folder renders" });
        settled.complete();
    }
};

namespace
{
std::shared_ptr<const void> releaseOnLastCopy(std::shared_ptr<ProjectFolderRenders::State> state, bool move)
{
    const void* const token = state.get();
    return std::shared_ptr<const void>(token, [state = std::move(state), move](const void*) {
        if (move)
        {
            state->moving = false;
            --state->moves;
        }
        else
        {
            --state->renders;
        }
        state->signalChange();
    });
}
} // namespace

ProjectFolderRenders::ProjectFolderRenders() : state(std::make_shared<State>()) {}

async::Task<ProjectFolderRenders::Hold> ProjectFolderRenders::beginRender()
{
    const auto shared = state;
    while (shared->moves > 0)
    {
        auto waiting = shared->changed.task();
        co_await waiting;
    }
    ++shared->renders;
    Hold hold;
    hold.release = releaseOnLastCopy(shared, false);
    co_return hold;
}

async::Task<ProjectFolderRenders::Hold> ProjectFolderRenders::beginFolderMove()
{
    const auto shared = state;
    ++shared->moves;
    try
    {
        while (shared->moving || shared->renders > 0)
        {
            auto waiting = shared->changed.task();
            co_await waiting;
        }
    }
    catch (...)
    {
        --shared->moves;
        shared->signalChange();
        throw;
    }
    shared->moving = true;
    Hold hold;
    hold.release = releaseOnLastCopy(shared, true);
    co_return hold;
}

std::size_t ProjectFolderRenders::runningRenders() const noexcept
{
    return state->renders;
}

bool ProjectFolderRenders::folderMoveRunning() const noexcept
{
    return state->moving;
}

} // namespace tramelo
