/*
 * Turns taps on the dock, the add panel and the space around expanded rows into changes of the
 * editor's state. Most flags live in the shared screen state, so each handler reads them afresh
 * and leaves the decision to the pure functions of the dock layout where one exists. Choosing an
 * add action is the asynchronous path: it is checked and marked as running at once, then a
 * coroutine waits, closes the panel and runs the action. A cancellation token tells that coroutine
 * whether the dock still exists.
 */
#include "app/screens/audio_editor/dock/editor_dock.h"

#include "app/core/start_without_waiting.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "embedding/async/waits.h"

#include <stdexcept>

namespace tramelo
{
namespace
{
// The actions the editor can run today; the others' tiles are not listed.
bool editorRunsAddAction(const std::string& id) { return id == "audio" || id == "group_rows"; }
} // namespace

EditorDock::EditorDock(AudioEditorScreenState2& s, AudioCanvasTimelineController& t, Hooks h)
    : state(s), timeline(t), hooks(std::move(h))
{
    // Checked up front because the add button calls both hooks without testing them, and calling
    // an empty std::function throws in the middle of a tap.
    if (! hooks.collapseChatWindow)
        throw std::invalid_argument("EditorDock: collapseChatWindow is required");
    if (! hooks.closeSampleBrowser)
        throw std::invalid_argument("EditorDock: closeSampleBrowser is required");
}

// A selection still waiting holds a token from this source; cancelling it is what makes the
// coroutine return before it uses the destroyed dock.
EditorDock::~EditorDock() { lifetime.cancel(); }

// Also closed while the exit writes the project: what opens then would act on a project already saved.
bool EditorDock::mayMutate() const { return state.allowProjectMutation(); }

// ---- The add button and the panel ------------------------------------------

void EditorDock::handleBottomAddButtonTap()
{
    const auto& chrome = state.chrome().chromeFields();
    const bool browser = state.fields().sampleBrowser.sampleBrowserVisible;
    const auto step = editorAddButtonStep(mayMutate(), chrome.chatExpanded, browser, chrome.addActionsPanelOpen);
    if (step == EditorAddButtonStep::nothing)
        return;
    // Reported before the switch, because the steps below change the very flags the value is
    // computed from. A tap that does nothing is not reported.
    state.trackUiClick("add_button", "bottom_bar", "toggle", Json::object(),
                       editorAddButtonTapValue(chrome.chatExpanded, browser, chrome.addActionsPanelOpen));
    switch (step)
    {
        case EditorAddButtonStep::collapseChat: hooks.collapseChatWindow(); break;
        case EditorAddButtonStep::closeSampleBrowser:
            // The browser is ranked before the panel when the step is chosen, so the panel may
            // still be open here and is closed along with it.
            closeAddActionsPanel();
            hooks.closeSampleBrowser();
            break;
        case EditorAddButtonStep::closePanel: closeAddActionsPanel(); break;
        case EditorAddButtonStep::openPanel: openAddActionsPanel(true); break;
        case EditorAddButtonStep::nothing: break;
    }
}

void EditorDock::openAddActionsPanel(bool)
{
    // The onboarding tour's add-button step comes with the tour.
    state.chrome().openAddActionsPanel();
}

void EditorDock::closeAddActionsPanel() { state.chrome().closeAddActionsPanel(); }

// Counts what the group action would take, which is a different query from the validated selection
// that groupingBadgeCount() counts.
std::int64_t EditorDock::groupingActionRowCount() const
{
    return static_cast<std::int64_t>(state.rowCommands().rowsForActiveGroupingAction().size());
}

std::vector<DawAddMenuActionConfig> EditorDock::addMenuActions() const
{
    auto actions = buildDawAddMenuActions(state.fields().selection.rowGroupingSelectionActive, static_cast<int>(groupingActionRowCount()));
    std::erase_if(actions, [](const auto& action) { return ! editorRunsAddAction(action.id.toStdString()); });
    return actions;
}

async::Task<> EditorDock::handleAddActionSelection(std::string actionId)
{
    // A double click chooses twice: the second finds the first still running.
    if (state.chrome().chromeFields().dawOnboardingActive || ! editorRunsAddAction(actionId) || selectionRunning)
        return async::Task<>::completed();
    auto rows = state.rowCommands().rowsForActiveGroupingAction();
    // A group needs two rows. With fewer, the tile only switches row selection on, or does nothing
    // if it is on already; no click is reported, no delay starts and selectionRunning stays false,
    // so the next choice is accepted.
    if (actionId == "group_rows" && rows.size() < 2)
    {
        if (! state.fields().selection.rowGroupingSelectionActive)
            state.rowCommands().enterRowGroupingSelectionMode();
        return async::Task<>::completed();
    }
    state.trackUiClick(actionId, "add_actions", "button", Json { { "action_id", actionId } });
    state.refreshAudioEditorView([this, actionId] { state.chrome().chromeFields().activeAddActionId = actionId; });
    // Set before the coroutine is created, so a second choice during its delay is refused; Ended
    // in runSelection() clears it again.
    selectionRunning = true;
    // The rows themselves, not their places: they may move during the wait.
    return runSelection(std::move(actionId), state.rowsArea().rowRefsAt(rows), lifetime.token());
}

// The parameters are taken by value so that they live in the coroutine's frame across each wait.
// After a wait the token has to be checked before any member is used, since the dock may have been
// destroyed meanwhile.
async::Task<> EditorDock::runSelection(std::string actionId, std::vector<RowRef> rows, async::CancellationToken alive)
{
    // However the choice ends; a gone dock is not touched.
    struct Ended
    {
        // Being a local's destructor, this runs on a normal end, an early co_return and an
        // exception alike, so a failed action does not block later choices.
        EditorDock& dock;
        async::CancellationToken alive;
        ~Ended()
        {
            if (! alive.isCancelled())
                dock.selectionRunning = false;
        }
    } ended { *this, alive };
    co_await async::delay(selectionDelay);
    // The editor may have gone while the tile lit up.
    if (alive.isCancelled())
        co_return;
    closeAddActionsPanel();
    if (actionId == "audio")
        co_await state.clips().audioImport().pickAndInsertAudioTrack();
    else if (actionId == "group_rows")
    {
        // The refs are turned back into indices only now, after the delay, so the group is made
        // from the chosen rows even if their order has changed.
        co_await state.rowsArea().createRowGroup(state.rowsArea().currentIndicesOf(rows));
        if (alive.isCancelled())
            co_return;
        // Reached only once the grouping has finished; if it throws, selection mode stays on.
        state.rowCommands().exitRowGroupingSelectionMode();
    }
}

std::int64_t EditorDock::groupingBadgeCount() const
{
    return static_cast<std::int64_t>(state.rowCommands().validRowGroupingSelection().size());
}

EditorGroupingBadgeLook EditorDock::groupingBadge(bool animationsDisabled) const
{
    return editorGroupingBadgeLook(state.fields().selection.rowGroupingSelectionActive, groupingBadgeCount(), animationsDisabled);
}

// ---- Undo and redo -----------------------------------------------------------

EditorUndoRedoState EditorDock::undoRedoState() const
{
    const auto& manager = state.undoManager();
    // A session without a policy yet reads its own history.
    const bool readsHistory = ! state.access().hasPolicy() || state.accessPolicy().canReadHistory();
    // The history asks only the rights (the exit's save writes it); a step
    // asks the editor's gate too, which the exit closes once its save begins.
    if (! state.allowProjectMutation())
        return editorUndoRedoState(false, false, false, readsHistory, true);
    // A pending tempo change counts as something to undo even when the manager's own history is
    // empty, and it disables redo.
    return editorUndoRedoState(manager.canUndo(), manager.canRedo(), state.tempo().hasPendingProjectTempoUndo(), readsHistory, true);
}

async::Task<> EditorDock::performEditorUndo() { return state.objects().undoCommands->performEditorUndo(); }
async::Task<> EditorDock::performEditorRedo() { return state.objects().undoCommands->performEditorRedo(); }
void EditorDock::showUndoHistorySheet() { state.objects().undoCommands->showUndoHistorySheet(); }
void EditorDock::showRedoHistorySheet() { state.objects().undoCommands->showRedoHistorySheet(); }

// ---- Outside-row taps --------------------------------------------------------

bool EditorDock::outsideTapsCloseRows() const
{
    const auto& chrome = state.chrome().chromeFields();
    return state.project().settings.closeRowsOnOutsideTap && ! chrome.dawOnboardingActive && ! chrome.aiV3ExecutionInProgress;
}

void EditorDock::onEditorOutsideRowPointerDown(int pointerId, juce::Point<float> global, std::int64_t viewId)
{
    // A refused press also forgets an earlier one. An accepted press replaces it, so with two
    // fingers down only the release of the later one can close the rows.
    auto& g = state.fields().gestures;
    if (! outsideTapsCloseRows() || ! timeline.hasClosableExpandedRows() || timeline.hasRowDismissibleOverlay())
    {
        clearEditorOutsideRowPointer();
        return;
    }
    g.outsideRowPointerId = pointerId;
    g.outsideRowPointerDown = std::pair<double, double>(global.x, global.y);
    // A press on something that keeps the row open is still recorded, but unarmed, so its release
    // clears the record and closes nothing.
    g.outsideRowPointerArmed = ! timeline.pointerKeepsOpenRowChrome(global, viewId);
}

void EditorDock::onEditorOutsideRowPointerUp(int pointerId, juce::Point<float> global)
{
    auto& g = state.fields().gestures;
    if (g.outsideRowPointerId != pointerId)
        return;
    // Copied before the clear, which resets these same fields. Clearing first means that no way
    // out below leaves a stale press behind.
    const auto down = g.outsideRowPointerDown;
    const bool armed = g.outsideRowPointerArmed;
    clearEditorOutsideRowPointer();
    // The conditions are asked again because the setting, the tour or a running execution may have
    // changed between press and release.
    if (! outsideTapsCloseRows() || ! armed || ! down.has_value())
        return;
    // Tells a tap from a drag: a move by (10, 12) is about 15.6 and closes the rows, one by (15,
    // 15) is about 21.2 and does not. Exactly 18 still counts as a tap.
    if (juce::Point<double>(down->first, down->second).getDistanceFrom(global.toDouble()) > editorOutsideRowTapSlop)
        return;
    timeline.closeExpandedRowsForOutsideTap();
}

void EditorDock::onEditorOutsideRowPointerCancel(int pointerId)
{
    if (state.fields().gestures.outsideRowPointerId == pointerId)
        clearEditorOutsideRowPointer();
}

void EditorDock::clearEditorOutsideRowPointer()
{
    auto& g = state.fields().gestures;
    g.outsideRowPointerId.reset();
    g.outsideRowPointerDown.reset();
    g.outsideRowPointerArmed = false;
}

} // namespace tramelo
