#include "app/screens/audio_editor/clips/paint_stroke_step.h"

#include "app/core/start_without_waiting.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_undo_manager.h"

#include <utility>

namespace tramelo
{

PaintStrokeStep::PaintStrokeStep(EditorUndoManager& undoManager)
    : history(undoManager), hold(undoManager.holdPendingStep([this] { recordGatheredNow(); }))
{
}

void PaintStrokeStep::begin(std::weak_ptr<const void> timeline)
{
    recordGatheredNow();
    strokeTimeline = std::move(timeline);
    open = true;
}

bool PaintStrokeStep::takesPaste()
{
    // Its end will never come: what it laid is recorded, and this paste is no part of it.
    if (open && strokeTimeline.expired())
    {
        open = false;
        recordGatheredNow();
    }
    return open;
}

async::Task<> PaintStrokeStep::execute(EditorUndoActionPtr step)
{
    co_await history.executeWithoutAdd(step);
    if (step->didChange())
        gathered.push_back(std::move(step));
}

async::Task<> PaintStrokeStep::end(async::CancellationToken alive)
{
    open = false;
    strokeTimeline.reset();
    // A capture under way (rows being deleted) refuses a step from outside
    // it: a copy laid while it began would stay with no step to take it away.
    while (history.capturesFromOutside())
    {
        auto waiting = history.afterCaptureFromOutside();
        co_await waiting;
        alive.throwIfCancelled();
    }
    if (auto step = takeGathered())
        co_await history.addWithoutExecute(std::move(step));
}

EditorUndoActionPtr PaintStrokeStep::takeGathered()
{
    if (gathered.empty())
        return nullptr;
    auto steps = std::exchange(gathered, {});
    if (steps.size() == 1)
        return steps.front();
    return std::make_shared<CompoundUndoAction>("Paint clips", std::move(steps), false);
}

void PaintStrokeStep::recordGatheredNow()
{
    if (auto step = takeGathered())
        startWithoutWaiting(history.addWithoutExecute(std::move(step)), "[AudioEditor] Paint stroke step");
}

} // namespace tramelo
