#pragma once

// The renders that write into the open project's folder (a captured mix, a
// glued clip) and the rename that moves that folder. The engine writes to a
// path fixed when its render starts, so a move in between would leave it
// writing into a folder that is gone and the new clip naming a missing file:
// a move waits until the running renders have ended, and a render asked for
// while a move runs or waits starts after it. Message thread only.

#include "embedding/async/task.h"

#include <cstddef>
#include <memory>

namespace tramelo
{

class ProjectFolderRenders
{
public:
    struct State;

    // Held while its render or move runs (its copies share it); the last
    // copy let go ends it.
    class Hold
    {
    public:
        Hold() = default;
        bool isHeld() const noexcept { return release != nullptr; }

    private:
        friend class ProjectFolderRenders;
        std::shared_ptr<const void> release;
    };

    ProjectFolderRenders();

    // A render into the folder: starts once no move runs or waits.
    async::Task<Hold> beginRender();
    // A move of the folder: starts once the running renders and any earlier move have ended.
    async::Task<Hold> beginFolderMove();

    std::size_t runningRenders() const noexcept;
    bool folderMoveRunning() const noexcept;

private:
    std::shared_ptr<State> state;
};

} // namespace tramelo
