#pragma once

#include "embedding/async/task.h"

#include <functional>
#include <memory>

namespace tramelo
{

// Runs the shell's entry-content sequence one at a time: a request while a
// run is going makes it run once more after, however many requests came, so
// two runs never show their dialogs over each other. Message thread only.
class EntryContentRunner
{
public:
    using Sequence = std::function<async::Task<>()>;

    explicit EntryContentRunner(Sequence sequence);

    void request();
    bool isRunning() const noexcept { return state->running; }

private:
    struct State
    {
        Sequence sequence;
        bool running = false;
        bool again = false;
    };
    static void start(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state;
};

} // namespace tramelo
