#include "app/screens/signed_in_shell/entry_content_runner.h"

namespace tramelo
{

EntryContentRunner::EntryContentRunner(Sequence sequence) : state(std::make_shared<State>())
{
    state->sequence = std::move(sequence);
}

void EntryContentRunner::request()
{
    if (state->running)
    {
        state->again = true;
        return;
    }
    start(state);
}

void EntryContentRunner::start(const std::shared_ptr<State>& state)
{
    state->running = true;
    state->again = false;
    auto run = state->sequence();
    // A failed run still lets the next one start; its failure goes on to the
    // error hook with the task.
    run.onComplete([weak = std::weak_ptr<State>(state)](const async::Outcome<void>&) {
        const auto alive = weak.lock();
        if (alive == nullptr)
            return;
        alive->running = false;
        if (alive->again)
            start(alive);
    });
}

} // namespace tramelo
