#pragma once

// The bottom dock's operations and the add-actions panel's: the add button,
// opening, closing and choosing in the panel, the undo/redo pill's state and
// steps, the grouping badge, and the rule that a tap outside the expanded
// rows closes them. Owned by the editor's screen; message thread only.

#include "app/helpers/daw_add_menu_config.h"
#include "app/screens/audio_editor/dock/editor_dock_layout.h"
#include "app/screens/audio_editor/rows/row_ref.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tramelo
{

class AudioCanvasTimelineController;
class AudioEditorScreenState2;

class EditorDock
{
public:
    // All required: a missing one throws std::invalid_argument.
    struct Hooks
    {
        // Until the chat and the sample browser come, what closing them means now.
        std::function<void()> collapseChatWindow;
        std::function<void()> closeSampleBrowser;
    };

    static constexpr std::chrono::milliseconds selectionDelay { 65 };

    EditorDock(AudioEditorScreenState2& state, AudioCanvasTimelineController& timeline, Hooks hooks);
    ~EditorDock();
    EditorDock(const EditorDock&) = delete;
    EditorDock& operator=(const EditorDock&) = delete;

    // ---- The add button and the add-actions panel
    void handleBottomAddButtonTap();
    void openAddActionsPanel(bool userInitiated = false);
    void closeAddActionsPanel();
    // The panel's tiles: only actions the editor can run.
    std::vector<DawAddMenuActionConfig> addMenuActions() const;
    // The rows the group tile would group (its badge's count).
    std::int64_t groupingActionRowCount() const;
    // Lights the tile, closes the panel after 65 ms, then runs the action; a
    // gone editor ends it quietly. A choice while one runs does nothing.
    async::Task<> handleAddActionSelection(std::string actionId);
    EditorGroupingBadgeLook groupingBadge(bool animationsDisabled) const;
    std::int64_t groupingBadgeCount() const;

    // ---- Undo and redo
    EditorUndoRedoState undoRedoState() const;
    async::Task<> performEditorUndo();
    async::Task<> performEditorRedo();
    // The history sheets of a long press or a right click.
    void showUndoHistorySheet();
    void showRedoHistorySheet();

    // ---- Outside-row taps: every press over the editor, never taken.
    void onEditorOutsideRowPointerDown(int pointerId, juce::Point<float> global, std::int64_t viewId = 0);
    void onEditorOutsideRowPointerUp(int pointerId, juce::Point<float> global);
    void onEditorOutsideRowPointerCancel(int pointerId);
    void clearEditorOutsideRowPointer();

private:
    bool outsideTapsCloseRows() const;
    bool mayMutate() const;
    async::Task<> runSelection(std::string actionId, std::vector<RowRef> rows, async::CancellationToken alive);

    AudioEditorScreenState2& state;
    AudioCanvasTimelineController& timeline;
    Hooks hooks;
    // From a choice until its action has run.
    bool selectionRunning = false;
    async::CancellationSource lifetime;
};

} // namespace tramelo
