#include "app/screens/audio_editor/project_folder_renders.h"

#include "embedding/async/completer.h"

#include <utility>

namespace tramelo
{

struct ProjectFolderRenders::State
{
    std::size_t renders = 0;
    std::size_t imports = 0;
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

ProjectFolderRenders::ImportHold ProjectFolderRenders::holdImport()
{
    ++state->imports;
    // The last copy's end is the import's end.
    return ImportHold(std::shared_ptr<void>(nullptr, [shared = state](void*) {
        --shared->imports;
        shared->signalChange();
    }));
}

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

async::Task<> ProjectFolderRenders::afterRunningRenders([[maybe_unused]] async::CancellationToken alive)
{
    // Not a move: a held import's render waits for the moves, so an exit
    // waiting as a move for that import would never end.
    const auto shared = state;
    while (anyUnderWay())
    {
        auto waiting = shared->changed.task();
        co_await waiting;
    }
}

bool ProjectFolderRenders::anyUnderWay() const noexcept
{
    return state->imports > 0 || state->renders > 0 || state->moves > 0;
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
