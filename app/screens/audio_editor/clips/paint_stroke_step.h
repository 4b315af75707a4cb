#pragma once

// One paint stroke's copies as one undo step. While a stroke is open, the
// pastes it asks for run without a record and their steps gather here; the
// stroke's end records them as one ("Paint clips", or the one step itself),
// so a long stroke cannot push older steps out of the history. An undo, a
// redo or another recorded edit in between records what the stroke has laid
// so far first, so the history keeps the order things happened in. A stroke
// whose timeline went without ending it is recorded at the next paste, which
// is then a step of its own. Message thread only; the editor's paste queue
// orders begin, pastes and end.

#include "app/screens/audio_editor/editor_undo_action.h"
#include "app/ui/change_notifier.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <memory>
#include <vector>

namespace tramelo
{

class EditorUndoManager;

class PaintStrokeStep
{
public:
    explicit PaintStrokeStep(EditorUndoManager& history);

    PaintStrokeStep(const PaintStrokeStep&) = delete;
    PaintStrokeStep& operator=(const PaintStrokeStep&) = delete;

    // timeline: lives as long as the timeline painting the stroke. A stroke
    // left open is recorded before the next begins.
    void begin(std::weak_ptr<const void> timeline);
    // Whether a paste asked for now joins the open stroke.
    bool takesPaste();
    // A paste of the open stroke: applied now, recorded with the stroke.
    async::Task<> execute(EditorUndoActionPtr step);
    // Records what the stroke laid and closes it; alive: the editor's lifetime.
    async::Task<> end(async::CancellationToken alive);

private:
    EditorUndoActionPtr takeGathered();
    void recordGatheredNow();

    EditorUndoManager& history;
    bool open = false;
    std::weak_ptr<const void> strokeTimeline;
    std::vector<EditorUndoActionPtr> gathered;
    ui::ChangeNotifier::Subscription hold;
};

} // namespace tramelo
