#pragma once

// The page route an editor is shown in when it may be left in the
// background: leaving pops it at once with the exit action, and the editor
// stays mounted out of sight until its exit task has succeeded.

#include "app/screens/audio_editor/editor_exit_task.h"
#include "app/screens/audio_editor/exit/editor_local_history.h"
#include "app/ui/route.h"
#include "app/ui/route_result.h"

#include <memory>
#include <optional>

namespace tramelo
{

class EditorBackgroundRoute : public ui::Route, public EditorBackgroundLeave
{
public:
    explicit EditorBackgroundRoute(std::unique_ptr<juce::Component> content);
    ~EditorBackgroundRoute() override;

    async::Task<> leave(std::shared_ptr<EditorExitTask> task, std::optional<AudioEditorExitAction> exitAction) override;
    bool popLocalHistoryEntry() override { return openOverlays.popOne(); }
    // Where the editor's inner overlays register while they are open.
    EditorLocalHistory& localHistory() noexcept { return openOverlays; }

    // Popped by a leave and waiting for its task.
    bool isHidden() const noexcept { return exitTask != nullptr; }

    // The editor route a component is shown in; nullptr when none.
    static EditorBackgroundRoute* of(const juce::Component& component);

private:
    std::shared_ptr<EditorExitTask> exitTask;
    EditorLocalHistory openOverlays;
    async::Completer<> removed { "editor background route removed" };
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// Pushes an editor page on the context's root navigator; the result completes
// with the exit action as soon as the editor is left.
ui::RouteResult<AudioEditorExitAction> pushEditorBackgroundRoute(juce::Component& context,
                                                                 std::unique_ptr<juce::Component> editorPage);

} // namespace tramelo
