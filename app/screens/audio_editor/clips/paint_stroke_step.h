#pragma once

// One paint stroke's copies as one undo step. While a stroke is open, the
// pastes it asks for run without a record and their steps gather here; the
// stroke's end records them as one ("Paint clips", or the one step itself),
// so a long stroke cannot push older steps out of the history. An undo, a
// redo or another recorded edit in between records what the stroke has laid
// so far first, so the history keeps the order things happened in. Message
// thread only; the editor's paste queue orders begin, pastes and end.

#include "app/screens/audio_editor/editor_undo_action.h"
#include "app/ui/change_notifier.h"
#include "embedding/async/task.h"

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

    // A stroke left open (its timeline gone) is recorded before the next begins.
    void begin();
    bool isOpen() const noexcept { return open; }
    // A paste of the open stroke: applied now, recorded with the stroke.
    async::Task<> execute(EditorUndoActionPtr step);
    // Records what the stroke laid and closes it.
    async::Task<> end();

private:
    EditorUndoActionPtr takeGathered();
    void recordGatheredNow();

    EditorUndoManager& history;
    bool open = false;
    std::vector<EditorUndoActionPtr> gathered;
    ui::ChangeNotifier::Subscription hold;
};

} // namespace tramelo
