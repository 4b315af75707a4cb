#pragma once

// The renders that write into the open project's folder (a captured mix, a
// glued clip, an imported file's copy) and the rename that moves that folder. The engine writes to a
// path fixed when its render starts, so a move in between would leave it
// writing into a folder that is gone and the new clip naming a missing file:
// a move waits until the running renders have ended, and a render asked for
// while a move runs or waits starts after it. The editor's saves (document,
// audio folder, undo history, versions) take the same turns as renders, for
// the same reason. An import is counted from its first step, before its
// copy's render is asked for, so that the exit's wait covers it all along.
// Message thread only.

#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace tramelo
{

class ProjectFolderRenders
{
public:
    ProjectFolderRenders();

    // Held (in any number of copies) by an import from its first step to its
    // end, its clips joined or given up; the undo and redo commands hold one
    // too, as a step brings clips back.
    class ImportHold
    {
    public:
        explicit ImportHold(std::shared_ptr<void> counted) : count(std::move(counted)) {}

    private:
        std::shared_ptr<void> count;
    };
    ImportHold holdImport();

    // Runs the render (from choosing its file to its clip joining the
    // project) once no move runs or waits; it fails as the render does.
    async::Task<> duringRender(std::function<async::Task<>()> render);
    // Runs the move once the running renders and any earlier move have ended.
    async::Task<> duringFolderMove(std::function<async::Task<>()> move);
    // Completes once no import is held and no render or move runs or waits
    // (an import's clip has joined the project). It holds nothing up: what an
    // import held meanwhile renders, and is waited for too. Ends Cancelled
    // once the waiter's token fires, without reading this object again.
    async::Task<> afterRunningRenders(async::CancellationToken alive);
    // Whether an import is held or a render or move runs or waits.
    bool anyUnderWay() const noexcept;

    std::size_t runningRenders() const noexcept;
    bool folderMoveRunning() const noexcept;

private:
    struct State;
    class Turn;
    std::shared_ptr<State> state;
};

} // namespace tramelo
