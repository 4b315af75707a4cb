#pragma once

#include "app/screens/audio_editor/editor_undo_manager.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <vector>

namespace tramelo::testing
{

// Another capture begun in the very turn the first one's end resumes its
// waiters, before a gesture waiting for the first has resumed. Its body ends
// a turn later, while that gesture looks again, or when secondBody does.
inline async::Task<> captureOnceEnded(async::Task<std::vector<EditorUndoActionPtr>> first, EditorUndoManager& undo,
                                      async::Task<> secondBody = async::Task<>::completed(),
                                      [[maybe_unused]] async::CancellationToken alive = {})
{
    auto firstSteps = co_await first;
    auto second = undo.captureActions([secondBody] { return secondBody; });
    auto secondSteps = co_await second;
}

// `count` captures begun one after another once the first ends, each
// `turnsBetween` turns after the one before it ended, each ending a turn
// later: the turns a gesture that looks for its clip before it records
// resumes in.
inline async::Task<> capturesOnceEnded(async::Task<std::vector<EditorUndoActionPtr>> first, EditorUndoManager& undo,
                                       int count, int gap = 0, [[maybe_unused]] async::CancellationToken alive = {})
{
    auto previous = first;
    for (int i = 0; i < count; ++i)
    {
        auto steps = co_await previous;
        for (int t = 0; t < gap; ++t)
        {
            auto turn = async::Task<>::completed();
            co_await turn;
        }
        previous = undo.captureActions([] { return async::Task<>::completed(); });
    }
    auto lastSteps = co_await previous;
}

} // namespace tramelo::testing
