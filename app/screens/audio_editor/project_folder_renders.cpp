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

// A render's or move's turn: it ends when the body's frame lets it go,
// also when the body failed or was cancelled.
class ProjectFolderRenders::Turn
{
public:
    Turn(std::shared_ptr<State> s, bool isMove) : state(std::move(s)), move(isMove) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn()
    {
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
    }

private:
    std::shared_ptr<State> state;
    bool move;
};

ProjectFolderRenders::ProjectFolderRenders() : state(std::make_shared<State>()) {}

async::Task<> ProjectFolderRenders::duringRender(std::function<async::Task<>()> render)
{
    const auto shared = state;
    while (shared->moves > 0)
    {
        auto waiting = shared->changed.task();
        co_await waiting;
    }
    ++shared->renders;
    const Turn turn(shared, false);
    auto rendering = render();
    co_await rendering;
}

async::Task<> ProjectFolderRenders::duringFolderMove(std::function<async::Task<>()> move)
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
    const Turn turn(shared, true);
    auto moving = move();
    co_await moving;
}

async::Task<> ProjectFolderRenders::afterRunningRenders()
{
    // A move that moves nothing: it takes its turn once the renders have ended.
    return duringFolderMove([] { return async::Task<>::completed(); });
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
