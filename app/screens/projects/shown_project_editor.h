#pragma once

// The project editor on screen, whichever opener pushed it: the main projects
// screen, the Demos tab's screen or the shell's new project. One editor at a
// time: a second would drive the same engine, and closing it would leave the
// first over an engine that no longer holds its project. The signed-in shell
// owns it and hands it to every opener. Message thread only.

#include "embedding/async/cancellation_token.h"
#include "embedding/async/completer.h"
#include "embedding/async/task.h"

#include <memory>

namespace tramelo
{

class ShownProjectEditor
{
public:
    ShownProjectEditor();

    bool isShown() const noexcept { return state->open > 0; }

    // Records the route of an editor just pushed: it shows until the route completes.
    template <typename T>
    async::Task<T> record(async::Task<T> route)
    {
        if (! route.isDone())
        {
            opened();
            route.onComplete([closing = state](const async::Outcome<T>&) { closed(*closing); });
        }
        return route;
    }

    // Completes once no editor shows; one that another opener pushes first is
    // waited for too. Ends cancelled once alive fires.
    async::Task<> untilClosed(async::CancellationToken alive) const;

private:
    struct State
    {
        int open = 0;
        async::Completer<> allClosed;
    };

    void opened();
    static void closed(State& closing);
    // Holds the state, not the object: a waiter outlives the shell that owned it.
    static async::Task<> waitUntilNoneShown(std::shared_ptr<State> shown, async::CancellationToken alive);

    std::shared_ptr<State> state;
};

} // namespace tramelo
