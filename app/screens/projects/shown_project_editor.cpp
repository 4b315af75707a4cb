/*
 * Counts the editors on screen in a state shared with route callbacks and waiters, who wake when
 * the count falls to zero.
 */
#include "app/screens/projects/shown_project_editor.h"

namespace tramelo
{

ShownProjectEditor::ShownProjectEditor() : state(std::make_shared<State>()) {}

void ShownProjectEditor::opened()
{
    if (state->open++ == 0)
        state->allClosed = async::Completer<>("project editor closed");
}

void ShownProjectEditor::closed(State& closing)
{
    if (--closing.open == 0)
        closing.allClosed.complete();
}

async::Task<> ShownProjectEditor::untilClosed(async::CancellationToken alive) const
{
    return waitUntilNoneShown(state, std::move(alive));
}

async::Task<> ShownProjectEditor::waitUntilNoneShown(std::shared_ptr<State> shown, async::CancellationToken alive)
{
    // Loops because another editor may open before this waiter resumes, with a new completer to
    // wait on.
    while (shown->open > 0)
    {
        const auto closing = shown->allClosed.task();
        co_await closing;
    }
}

} // namespace tramelo
