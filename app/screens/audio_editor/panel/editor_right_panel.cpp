/*
 * Drives the editor's right panel: which body it shows, its collapse and width, the focused row
 * effect, and the mixer and master faders. State lives in the panel's own fields, the chrome
 * fields, the meters and the project, and changes to what is shown mostly go through the refresh
 * service so that the editor rebuilds. A fader gesture runs from a start that remembers value and
 * row, through live changes sent to project and engine, to an end that commits one undo step. The
 * effect focus is kept by row id and, once read from the engine, by effect instance, so it can
 * follow moves of either. Work that waits carries the lifetime token, which the destructor
 * cancels.
 */
#include "app/screens/audio_editor/panel/editor_right_panel.h"

#include "app/helpers/tablet_daw_panel_layout.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/effects/editor_fx_panel_registrations.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/audio_editor/master_mix_undo_actions.h"
#include "app/screens/audio_editor/meters/editor_meters.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_row_commands.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "embedding/async/run_detached.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace tramelo
{
namespace
{
// A release closer than this to the gesture's start makes no undo step.
constexpr double unchangedMixValue = 0.00001;
// The handle: beyond 12 px the pointer has moved; past 7 px sideways (and at
// least as far as vertically) the gesture resizes.
// The master's key among the faders' ended presses; rows use their index.
constexpr std::int64_t masterFader = -1;
constexpr double handleMoveSlop = 12.0;
constexpr double handleResizeSlop = 7.0;

// These names become part of bodyKey(), so changing one changes the key of the body shown. The
// return after the switch covers a value outside the enumerators.
const char* stageName(ContainedExportStage stage)
{
    switch (stage)
    {
        case ContainedExportStage::idle: return "idle";
        case ContainedExportStage::exporting: return "exporting";
        case ContainedExportStage::success: return "success";
        case ContainedExportStage::failure: return "failure";
    }
    return "idle";
}

// The action, names and details are taken by value because they are used after suspensions, when
// the caller's own are gone. The undo manager is only referenced and is touched again after a wait
// only if the token still stands.
async::Task<> commitMasterStep(EditorUndoManager& undo, EditorUndoActionPtr action, RecordProducerManualEdit record,
                               std::string kind, Json details, async::CancellationToken alive)
{
    // A capture refuses steps from outside it: the release is recorded once
    // it has ended, not lost with the master keeping the new value.
    while (undo.capturesFromOutside())
    {
        // The loop tests again after each wait, since another capture may have begun by the time
        // this resumes. The token is checked first because the test reads the undo manager.
        auto capturing = undo.afterCaptureFromOutside();
        co_await capturing;
        if (alive.isCancelled())
            co_return;
    }
    // The manual edit is reported after the step has been executed, and not at all when the
    // editor's lifetime ended during that wait.
    auto executing = undo.execute(std::move(action));
    co_await executing;
    if (! alive.isCancelled())
        record(std::move(kind), std::move(details));
}
} // namespace

EditorRightPanel::EditorRightPanel(Session s, Services sv, std::unique_ptr<EditorClipInspector> clipInspector)
    : session(s), services(std::move(sv)), inspector(std::move(clipInspector))
{
    // The members are tested, not the parameters, which have been moved from by now. Later code
    // calls these functions without asking again. Only the timeline function itself is required
    // here: the pointer it returns may be null.
    if (! services.isMounted || ! services.refresh || ! services.allowProjectMutation || ! services.trackUiClick
        || ! services.recordProducerManualEdit || ! services.timeline || inspector == nullptr)
        throw std::invalid_argument("EditorRightPanel: a required service is missing");
}

EditorRightPanel::~EditorRightPanel()
{
    // Coroutines and callbacks holding the token see it cancelled and stop before they reach this
    // object again.
    lifetime.cancel();
}

bool EditorRightPanel::collapsed() const noexcept
{
    return own().tabletRightPanelCollapsed;
}

const std::string& EditorRightPanel::tab() const noexcept
{
    return own().tabletRightPanelTab;
}

// The flag belongs to the meters, not to the panel's fields, so code that brings up another body
// has to switch it off there as well.
bool EditorRightPanel::masterShown() const
{
    return session.meters.masterMeterExpanded();
}

// The width on screen, worked out from the stored preference and the room the layout leaves. The
// two can differ, so a resize starts from this value and not from the preference.
double EditorRightPanel::expandedRightPanelWidthFor(double layoutWidth) const
{
    return TabletDawPanelLayout::expandedRightPanelWidth(session.chrome.chromeFields().tabletRightPanelWidth,
                                                         tabletPanelSizingWidthFor(layoutWidth));
}

// None while collapsed, and none for a tab that is not among the selector's entries, so no entry
// is then marked as current.
std::optional<int> EditorRightPanel::selectorIndex() const
{
    if (collapsed())
        return std::nullopt;
    for (std::size_t i = 0; i < selectorTabs.size(); ++i)
        if (tab() == selectorTabs[i])
            return static_cast<int>(i);
    return std::nullopt;
}

void EditorRightPanel::selectorTapped(int index)
{
    if (index < 0 || index >= static_cast<int>(selectorTabs.size()))
        return;
    // A tap on the current entry closes the panel. Once collapsed, selectorIndex() is none, so a
    // second tap on that entry falls through and opens it again.
    if (selectorIndex() == index)
    {
        collapseRightPanel();
        return;
    }
    selectTabletRightPanelTab(selectorTabs[static_cast<std::size_t>(index)]);
}

void EditorRightPanel::selectTabletRightPanelTab(const std::string& next)
{
    if (! services.isMounted())
        return;
    // The comments list's surface closes with it once comments come.
    services.refresh([this, next] {
        // Choosing "fx" leaves the master rack as it is, and a rack already up stays in front; any
        // other tab takes it down.
        own().tabletRightPanelTab = next;
        if (next != "fx")
            session.meters.setMasterMeterExpandedState(false);
        own().tabletRightPanelCollapsed = false;
    });
    // Without rows the tab is still switched, and only the timeline is left alone.
    const auto row = inspectorRow();
    if (! row.has_value())
        return;
    if (next == "inspector")
    {
        if (auto* controller = timeline())
            controller->ensureRowExpanded(*row, own().tabletRowPanelTab);
    }
    else if (next == "fx")
    {
        // The row tab is stored before the timeline opens the row, so that panel and timeline
        // agree on tab 1. The inspector branch keeps whichever row tab was chosen last.
        services.refresh([this] { own().tabletRowPanelTab = 1; });
        if (auto* controller = timeline())
            controller->ensureRowExpanded(*row, 1);
    }
}

void EditorRightPanel::showMasterInRightPanel()
{
    // The master's popup is closed first, so that the master does not stand in the popup and in
    // the panel together.
    if (session.fields.popups.activeTopPopup == TopPopupType::master)
        session.chrome.closeTopPopup(TopPopupType::master);
    setMasterShownFromFooter(true);
}

void EditorRightPanel::setMasterShownFromFooter(bool shown)
{
    // The panel goes to "fx" and opens for false as well: the rack is then gone and the row's
    // effects take its place.
    services.refresh([this, shown] {
        own().tabletRightPanelTab = "fx";
        own().tabletRightPanelCollapsed = false;
        session.meters.setMasterMeterExpandedState(shown);
    });
}

// The order of the tests is the order of precedence. A running export takes the panel whatever the
// tab, the master rack then hides the tab beneath it, and a tab with no body of its own falls to
// the mixer. With the tab "fx" and the rack up, the result is masterRack; with the rack down,
// rowEffects.
RightPanelBody EditorRightPanel::body() const
{
    // The comments list comes with the local comments; until then its tab shows the mixer.
    if (tab() == "export" || session.chrome.chromeFields().containedExportStage == ContainedExportStage::exporting)
        return RightPanelBody::containedExport;
    if (masterShown())
        return RightPanelBody::masterRack;
    if (tab() == "inspector")
        return RightPanelBody::inspector;
    if (tab() == "fx")
        return RightPanelBody::rowEffects;
    return RightPanelBody::mixer;
}

void EditorRightPanel::reportUiClick(const std::string& controlId, const std::string& surface) const
{
    services.trackUiClick(controlId, surface);
}

// The key changes with the export stage as well as with the tab: "export_exporting" becomes
// "export_success" when the export ends well, though the tab stayed the same.
std::string EditorRightPanel::bodyKey() const
{
    if (masterShown())
        return "master";
    return tab() + "_" + stageName(session.chrome.chromeFields().containedExportStage);
}

// ---------------------------------------------------------------- edge handle

void EditorRightPanel::handlePointerDown(EditorPointerPosition position)
{
    // The last position starts equal to the press, so the first move measures its step from there.
    // Both flags are cleared, so a release without movement counts as a tap.
    services.refresh([this, position] {
        own().tabletRightPanelHandleDragging = true;
        own().rightPanelHandlePointerDown = position;
        own().rightPanelHandlePointerLast = position;
        own().rightPanelHandleMoved = false;
        own().rightPanelHandleResizing = false;
    });
}

void EditorRightPanel::handlePointerMove(EditorPointerPosition position, double layoutWidth)
{
    // A move without a press on record is ignored, for instance after the panel collapsed and
    // cleared the handle's state.
    auto& f = own();
    if (! f.rightPanelHandlePointerDown.has_value() || ! f.rightPanelHandlePointerLast.has_value())
        return;
    const double dxTotal = position.x - f.rightPanelHandlePointerDown->x;
    const double dyTotal = position.y - f.rightPanelHandlePointerDown->y;
    // Measured from the press in any direction. A drag of 5 across and 12 down is 13 long, so it
    // counts as moved but does not resize, and its release then neither collapses nor changes the
    // width.
    if (std::hypot(dxTotal, dyTotal) > handleMoveSlop)
        f.rightPanelHandleMoved = true;
    if (! f.rightPanelHandleResizing)
    {
        const double dx = std::abs(dxTotal), dy = std::abs(dyTotal);
        if (dx <= handleResizeSlop || dx < dy)
        {
            // The last position follows the pointer even before resizing begins, so the panel does
            // not jump at the threshold. Pressed at 100, moved to 106 and then to 110, the total
            // of 10 starts the resize, but the first step is 4.
            f.rightPanelHandlePointerLast = position;
            return;
        }
        f.rightPanelHandleResizing = true;
    }
    // Each step applies only the travel since the previous move.
    const double step = position.x - f.rightPanelHandlePointerLast->x;
    f.rightPanelHandlePointerLast = position;
    resizeTabletRightPanelBy(step, layoutWidth);
}

void EditorRightPanel::handlePointerUp()
{
    const auto& f = own();
    // The release of a press the handle never took (begun with another
    // button) or of a gesture already cleared (Escape) is no tap.
    if (! f.rightPanelHandlePointerDown.has_value())
        return;
    // Neither moved nor resized means a tap, which collapses the panel. The handle's state needs
    // no separate reset on this path, since markCollapsed() does it.
    if (! f.rightPanelHandleResizing && ! f.rightPanelHandleMoved)
    {
        collapseRightPanelFromHandle();
        return;
    }
    if (f.tabletRightPanelHandleDragging || f.rightPanelHandlePointerDown.has_value())
        services.refresh([this] { resetHandlePointerState(); });
}

// Drops the gesture without collapsing. Width already applied by earlier moves stays, as each move
// stored it.
void EditorRightPanel::handlePointerCancel()
{
    const auto& f = own();
    if (f.tabletRightPanelHandleDragging || f.rightPanelHandlePointerDown.has_value())
        services.refresh([this] { resetHandlePointerState(); });
}

// Only the handle reports this click; a collapse from the selector goes straight to
// collapseRightPanel().
void EditorRightPanel::collapseRightPanelFromHandle()
{
    services.trackUiClick("tablet_right_panel_edge_collapse", "right_panel");
    collapseRightPanel();
}

void EditorRightPanel::collapseRightPanel()
{
    services.refresh([this] { markCollapsed(); });
}

// Changes fields without a refresh of its own, so callers run it inside one and can join it with
// other changes. Clearing the handle's state makes later moves of a press still held do nothing.
void EditorRightPanel::markCollapsed()
{
    own().tabletRightPanelCollapsed = true;
    session.meters.setMasterMeterExpandedState(false);
    resetHandlePointerState();
}

void EditorRightPanel::resetHandlePointerState()
{
    auto& f = own();
    f.tabletRightPanelHandleDragging = false;
    f.rightPanelHandlePointerDown.reset();
    f.rightPanelHandlePointerLast.reset();
    f.rightPanelHandleMoved = false;
    f.rightPanelHandleResizing = false;
}

void EditorRightPanel::resizeTabletRightPanelBy(double dx, double layoutWidth)
{
    // A positive step narrows the panel: with 300 shown, a step of -10 asks for 310 before the
    // bounds are applied.
    if (! services.isMounted())
        return;
    // From the shown width, so a space-limited panel starts from what is seen.
    const auto next = TabletDawPanelLayout::boundedPreferredRightPanelWidth(expandedRightPanelWidthFor(layoutWidth) - dx);
    // The bounded result becomes the new preference, and resizing also opens a collapsed panel.
    services.refresh([this, next] {
        session.chrome.chromeFields().tabletRightPanelWidth = next;
        own().tabletRightPanelCollapsed = false;
    });
}

// ---------------------------------------------------------------- rows

std::size_t EditorRightPanel::mixerCardCount() const
{
    return std::min(session.project.rows.size(), maxMixerCards);
}

// The index may be out of range, such as the negative one of a row that has gone. Gain, pan and
// colour then keep their defaults, because each lookup into the project is guarded.
RightPanelRowMix EditorRightPanel::rowMix(std::int64_t index) const
{
    RightPanelRowMix mix;
    const auto& project = session.project;
    const auto i = static_cast<std::size_t>(index);
    mix.name = session.rowCommands.mixerDisplayNameForRow(index);
    // A row that leads a group shows the group's gain and pan in place of its own, and the group
    // id tells the fader callbacks which of the two to change.
    if (const auto* group = session.rows.trackGroupForLeadRowIndex(index))
    {
        mix.groupId = group->id;
        mix.gain = group->gain;
        mix.pan = group->pan;
    }
    else if (index >= 0 && i < project.rowStates.size())
    {
        mix.gain = project.rowStates[i].gain;
        mix.pan = project.rowStates[i].pan;
    }
    // A colour of 0 means none was set. Otherwise the low 24 bits are kept and made opaque:
    // 0x336699 becomes 0xFF336699.
    if (index >= 0 && i < project.rows.size() && project.rows[i].color != 0)
        mix.colour = 0xFF000000u | static_cast<std::uint32_t>(project.rows[i].color & 0xFFFFFF);
    mix.rowId = session.rows.rowIdAt(index);
    return mix;
}

// The stored row id is turned into the row's present index at each call, so the focus follows a
// row that moved. When the id is no longer found the answer is none, even though the fields are
// still set.
std::optional<EditorRightPanel::RowEffectFocus> EditorRightPanel::focusedRowEffect() const
{
    const auto& panel = own();
    if (! panel.tabletSelectedRowFxRowId.has_value() || ! panel.tabletSelectedRowFxIndex.has_value())
        return std::nullopt;
    const auto row = session.rows.rowIndexForId(*panel.tabletSelectedRowFxRowId);
    if (row < 0)
        return std::nullopt;
    return RowEffectFocus { row, *panel.tabletSelectedRowFxIndex };
}

std::optional<EditorRightPanel::RowEffectsPageTarget> EditorRightPanel::rowEffectsPageTarget() const
{
    const auto row = inspectorRow();
    if (! row.has_value())
        return std::nullopt;
    // The page belongs to the selected row. The focused effect is added only if it sits on that
    // same row; otherwise the target names the row alone.
    RowEffectsPageTarget target { *row, std::nullopt };
    if (const auto focus = focusedRowEffect(); focus.has_value() && focus->row == *row && focus->index >= 0)
        target.index = focus->index;
    return target;
}

// The three focus fields go together with the two panel registrations made for that effect, so
// none is left pointing at an effect no longer focused. There is no refresh in here: callers wrap
// it in theirs.
void EditorRightPanel::clearRowEffectFocus()
{
    own().tabletSelectedRowFxRowId.reset();
    own().tabletSelectedRowFxIndex.reset();
    own().tabletSelectedRowFxInstanceId.reset();
    session.fxPanels.tabletRowFxPlaybackRefresh.clear();
    session.fxPanels.tabletRowFxRevealParameter.clear();
}

void EditorRightPanel::openRowEffect(std::int64_t row, std::int64_t index)
{
    // Opening the effect already on view acts as a toggle. It counts as on view only with the "fx"
    // tab chosen and the panel open; otherwise the same call brings it back.
    const bool shown = focusedRowEffect() == RowEffectFocus { row, index } && tab() == "fx" && ! collapsed();
    if (shown)
    {
        services.refresh([this] {
            clearRowEffectFocus();
            markCollapsed();
        });
        return;
    }
    services.refresh([this, row, index] {
        // The selection is clamped but the focus is not: row 7 of 3 rows selects row 2 and focuses
        // nothing.
        const auto rows = static_cast<std::int64_t>(session.project.rows.size());
        session.fields.selection.selectedRowIndex = rows <= 1 ? 0 : std::clamp<std::int64_t>(row, 0, rows - 1);
        // Kept by id; an effect of a row that does not exist focuses nothing.
        const auto rowId = session.rows.rowIdAt(row);
        own().tabletSelectedRowFxRowId = row >= 0 && row < rows ? std::optional<std::int64_t>(rowId) : std::nullopt;
        own().tabletSelectedRowFxIndex = row >= 0 && row < rows ? std::optional<std::int64_t>(index) : std::nullopt;
        // The instance id belonged to the previous focus and would make the follow-up search for
        // the wrong effect. It stays empty until the reading started below returns.
        own().tabletSelectedRowFxInstanceId.reset();
        own().tabletRowPanelTab = 1;
        own().tabletRightPanelTab = "fx";
        own().tabletRightPanelCollapsed = false;
        // The master rack would stand over the page; the effect would be
        // shown by its fields, and the next open collapse the panel unseen.
        session.meters.setMasterMeterExpandedState(false);
    });
    // The effect's instance is read once, for the chain changes to come.
    followFocusedRowEffect(row);
}

void EditorRightPanel::rowEffectPageClosed(std::int64_t row, std::int64_t index)
{
    // A page may report its closing after another effect was opened. Only the page that still
    // holds the focus may clear it.
    if (focusedRowEffect() != RowEffectFocus { row, index })
        return;
    services.refresh([this] { clearRowEffectFocus(); });
}

// Keeps the focus on the same effect when one is removed from its row. Without a known instance
// the index is adjusted by hand: with the focus on 3, removing 1 moves it to 2, removing 3 clears
// it, and removing 4 changes nothing.
void EditorRightPanel::syncTabletRowFxSelectionAfterRemove(std::int64_t row, std::int64_t removedIndex)
{
    const auto focus = focusedRowEffect();
    if (! services.isMounted() || ! focus.has_value() || focus->row != row || removedIndex < 0)
        return;
    // A focus that knows its effect finds it again, rather than be moved twice.
    if (own().tabletSelectedRowFxInstanceId.has_value())
        followFocusedRowEffect(row);
    else if (removedIndex == focus->index)
        services.refresh([this] { clearRowEffectFocus(); });
    else if (removedIndex < focus->index)
        services.refresh([this] { own().tabletSelectedRowFxIndex = *own().tabletSelectedRowFxIndex - 1; });
}

void EditorRightPanel::clearTabletRowFxSelectionForRow(std::int64_t row)
{
    // A focus on another row is left as it is.
    const auto focus = focusedRowEffect();
    if (focus.has_value() && focus->row == row)
        services.refresh([this] { clearRowEffectFocus(); });
}

void EditorRightPanel::followFocusedRowEffect(std::int64_t row)
{
    // A focus with a value implies that the row id field is set, which the dereference below
    // relies on. The reading runs detached, so callers do not wait for the engine.
    const auto focus = focusedRowEffect();
    if (focus.has_value() && focus->row == row)
        async::runDetached(followFocusedRowEffectBody(*own().tabletSelectedRowFxRowId, *focus, lifetime.token()));
}

// Reads the row's effect instances and either learns the focused effect's id or finds its new
// place. The focus as it stood at the call comes along in readAt, to tell whether the answer still
// fits.
async::Task<> EditorRightPanel::followFocusedRowEffectBody(std::int64_t rowId, RowEffectFocus readAt, async::CancellationToken alive)
{
    auto reading = TrameloEngine::getTrackEffectInstanceIdsForRow(readAt.row);
    const auto ids = co_await reading;
    // Leaves before any member is read if the panel was destroyed during the wait.
    alive.throwIfCancelled();
    // The focus is read afresh because it may have changed meanwhile. One cleared or now on
    // another row is not this reading's concern.
    const auto focus = focusedRowEffect();
    if (! focus.has_value() || own().tabletSelectedRowFxRowId != rowId)
        co_return;
    const auto& instance = own().tabletSelectedRowFxInstanceId;
    // The list is the chain of the row's place then, and names the focused
    // effect by the focus's index then: either moved since, it is read again.
    if (focus->row != readAt.row || (! instance.has_value() && focus->index != readAt.index))
    {
        followFocusedRowEffect(focus->row);
        co_return;
    }
    // First reading: the id at the focused place is remembered. An index beyond the list or an
    // empty id leaves it unset, and removals then go on being followed by index.
    if (! instance.has_value())
    {
        if (focus->index >= 0 && focus->index < static_cast<std::int64_t>(ids.size()) && ! ids[static_cast<std::size_t>(focus->index)].empty())
            own().tabletSelectedRowFxInstanceId = ids[static_cast<std::size_t>(focus->index)];
        co_return;
    }
    // Later readings look for the remembered id. With "b" focused at 1 in a, b, c, a chain now
    // reading b, a, c gives 0; if "b" is missing, the focus is cleared.
    const auto found = std::find(ids.begin(), ids.end(), *instance);
    if (found == ids.end())
    {
        services.refresh([this] { clearRowEffectFocus(); });
        co_return;
    }
    const auto index = static_cast<std::int64_t>(found - ids.begin());
    // Refreshes only when the place changed, so a chain change elsewhere causes no rebuild here.
    if (index != focus->index)
        services.refresh([this, index] { own().tabletSelectedRowFxIndex = index; });
}

// The selected row forced into range: selection 5 with 3 rows gives 2. It is none only when the
// project has no rows.
std::optional<std::int64_t> EditorRightPanel::inspectorRow() const
{
    const auto count = static_cast<std::int64_t>(session.project.rows.size());
    if (count == 0)
        return std::nullopt;
    return std::clamp<std::int64_t>(session.fields.selection.selectedRowIndex, 0, count - 1);
}

bool EditorRightPanel::rowPanelExpanded(std::int64_t index) const
{
    return own().tabletExpandedRowPanels.count(index) > 0;
}

// The caller passes the state it drew, so a tap does what the user saw. Sent twice before a
// rebuild, it has the same effect as once, since inserting or erasing a set entry again changes
// nothing.
void EditorRightPanel::toggleRowPanel(std::int64_t index, bool wasExpanded)
{
    services.refresh([this, index, wasExpanded] {
        if (wasExpanded)
            own().tabletExpandedRowPanels.erase(index);
        else
            own().tabletExpandedRowPanels.insert(index);
    });
}

// The meter only opens a row's panel; a tap on an open one does nothing.
void EditorRightPanel::rowPanelMeterTapped(std::int64_t index, bool wasExpanded)
{
    if (! wasExpanded)
        toggleRowPanel(index, false);
}

void EditorRightPanel::showInspectorRow()
{
    if (const auto row = inspectorRow())
        if (auto* controller = timeline())
            controller->ensureRowExpanded(*row, own().tabletRowPanelTab);
}

void EditorRightPanel::collapseTimelineRows()
{
    if (auto* controller = timeline())
        controller->collapseExpandedRows();
}

void EditorRightPanel::rowGainChangeStart(std::int64_t index, double value, std::optional<std::int64_t> rowId)
{
    // Announces a new press under the slider's index and kind, the same key that the move and the
    // release ask about later. It comes before the permission check, so a press made while
    // read-only is announced too.
    own().mixPressesEndedEarly.gestureStarts({ index, false });
    rememberRowMixStart(index, value, false, rowId);
}

void EditorRightPanel::rowPanChangeStart(std::int64_t index, double value, std::optional<std::int64_t> rowId)
{
    own().mixPressesEndedEarly.gestureStarts({ index, true });
    rememberRowMixStart(index, value, true, rowId);
}

// Stores two things under the slider's index: the value at the press, and the row id with the
// group played. With no permission neither is stored, and the release then finds no start.
void EditorRightPanel::rememberRowMixStart(std::int64_t index, double value, bool pan, std::optional<std::int64_t> rowId)
{
    if (! services.allowProjectMutation())
        return;
    (pan ? own().tabletRowPanDragStart : own().tabletRowGainDragStart)[index] = value;
    // A card drawn before the rows changed places holds the row it showed.
    const auto pressed = rowId.value_or(session.rows.rowIdAt(index));
    // The group id is empty for a row that leads no group. Keeping it here lets the end reach the
    // same group even if the row stops leading it.
    own().tabletRowMixDragTargets[{ index, pan }] = { pressed, rowMix(session.rows.rowIndexForId(pressed)).groupId };
}

void EditorRightPanel::rowGainChanged(std::int64_t index, const std::string& groupId, double value)
{
    rowMixChanged(index, groupId, value, false);
}

void EditorRightPanel::rowPanChanged(std::int64_t index, const std::string& groupId, double value)
{
    rowMixChanged(index, groupId, value, true);
}

void EditorRightPanel::rowGainChangeEnd(std::int64_t index, const std::string& groupId, double value)
{
    rowMixChangeEnd(index, groupId, value, false);
}

void EditorRightPanel::rowPanChangeEnd(std::int64_t index, const std::string& groupId, double value)
{
    rowMixChangeEnd(index, groupId, value, true);
}

// The ended-press record is asked with the slider's own index, before that index is replaced by
// the row's present place. If slider 2 was pressed on a row that now stands at 4, the key stays 2
// and the value goes to row 4.
void EditorRightPanel::rowMixChanged(std::int64_t index, const std::string& groupId, double value, bool pan)
{
    // Played live with no start to record from, a value would stay in the
    // project with no step to take it back.
    if (! services.allowProjectMutation() || own().mixPressesEndedEarly.ignoresMoves({ index, pan }))
        return;
    // A card kept while its row moved still holds the fader.
    index = heldMixRowIndex(index, pan);
    auto& rowStates = session.project.rowStates;
    const bool inside = index >= 0 && static_cast<std::size_t>(index) < rowStates.size();
    // A row that went took the gesture along.
    if (! inside)
        return;
    // Without a group, the value is written into the row's state and then sent live. With one,
    // only the group's state and bus are addressed from here.
    if (groupId.empty())
    {
        services.refresh([&rowStates, index, value, pan] {
            auto& mix = rowStates[static_cast<std::size_t>(index)];
            (pan ? mix.pan : mix.gain) = value;
        });
        if (pan)
            session.rowCommands.sendRowMixLive(index, value, true);
        else
            session.rowCommands.setRowGainLive(index, value);
        return;
    }
    if (pan)
    {
        session.rowCommands.applyTrackGroupPanState(groupId, value);
        session.rows.setTrackGroupPanNative(groupId, value);
    }
    else
    {
        session.rowCommands.applyTrackGroupGainState(groupId, value);
        session.rows.setTrackGroupGainNative(groupId, value);
    }
}

// Turns the release into one commit from the remembered start to the present value. The row and
// group come from the press when they were stored, and from the arguments otherwise.
void EditorRightPanel::rowMixChangeEnd(std::int64_t index, const std::string& groupId, double value, bool pan)
{
    // A press that was ended early has already been committed, so its late release must not commit
    // again.
    if (own().mixPressesEndedEarly.releasesEndedPress({ index, pan }))
        return;
    auto& starts = pan ? own().tabletRowPanDragStart : own().tabletRowGainDragStart;
    const auto found = starts.find(index);
    // A fader moved while read-only changed nothing. One whose rights went
    // after its start wrote its live value into the row: its end goes to
    // the commit, which refuses it and puts the row back.
    if (found == starts.end() && ! services.allowProjectMutation())
        return;
    // With no start on record the release value stands for both ends, so the start shows no change
    // of its own.
    double start = value;
    auto played = groupId;
    auto row = index;
    if (found != starts.end())
    {
        start = found->second;
        starts.erase(found);
        // The row is looked up before its target is erased, as heldMixRowIndex() reads that target
        // and would otherwise fall back to the slider's index.
        row = heldMixRowIndex(index, pan);
        if (const auto target = own().tabletRowMixDragTargets.find({ index, pan }); target != own().tabletRowMixDragTargets.end())
        {
            played = target->second.groupId;
            own().tabletRowMixDragTargets.erase(target);
        }
    }
    // A row that went records nothing; the commit puts a group's bus it played back.
    commitRowMix(row, played, start, value, pan);
}

// Where the pressed row is now, or a negative index if it went. A slider with no stored target
// stands for the row at its own index.
std::int64_t EditorRightPanel::heldMixRowIndex(std::int64_t sliderIndex, bool pan) const
{
    const auto& targets = own().tabletRowMixDragTargets;
    const auto target = targets.find({ sliderIndex, pan });
    return target != targets.end() ? session.rows.rowIndexForId(target->second.rowId) : sliderIndex;
}

void EditorRightPanel::commitRowMix(std::int64_t index, const std::string& groupId, double start, double value, bool pan)
{
    const auto& rowStates = session.project.rowStates;
    // The value from the project wins over the one passed in, because the live changes were
    // written there. The argument counts only when neither the group nor the row is found. A group
    // id that no longer resolves falls through to the row's own state.
    double current = value;
    if (const auto* group = groupId.empty() ? nullptr : session.rows.trackGroupById(groupId))
        current = pan ? group->pan : group->gain;
    else if (index >= 0 && static_cast<std::size_t>(index) < rowStates.size())
        current = pan ? rowStates[static_cast<std::size_t>(index)].pan : rowStates[static_cast<std::size_t>(index)].gain;
    // The row may have become or stopped being a group's lead while held:
    // the end goes to what the gesture played, not to what the row leads now.
    if (pan)
        session.rowCommands.commitRowPanFromUi(index, start, current, "right_panel_mixer_pan", groupId);
    else
        session.rowCommands.commitRowGainFromUi(index, start, current, "right_panel_mixer_gain", groupId);
}

// ---------------------------------------------------------------- master

void EditorRightPanel::masterGainChangeStart(double value)
{
    // The master uses the same record as the rows, under its own key. Its start is kept only while
    // changes are allowed, so a start on record means the gesture began with permission.
    own().mixPressesEndedEarly.gestureStarts({ masterFader, false });
    if (services.allowProjectMutation())
        own().masterGainDragStart = value;
}

void EditorRightPanel::masterPanChangeStart(double value)
{
    own().mixPressesEndedEarly.gestureStarts({ masterFader, true });
    if (services.allowProjectMutation())
        own().masterPanDragStart = value;
}

void EditorRightPanel::masterGainChanged(double value)
{
    masterChanged(value, false);
}

void EditorRightPanel::masterPanChanged(double value)
{
    masterChanged(value, true);
}

void EditorRightPanel::masterGainChangeEnd(double value)
{
    masterChangeEnd(value, false);
}

void EditorRightPanel::masterPanChangeEnd(double value)
{
    masterChangeEnd(value, true);
}

void EditorRightPanel::masterChanged(double value, bool pan)
{
    if (services.allowProjectMutation() && ! own().mixPressesEndedEarly.ignoresMoves({ masterFader, pan }))
        setMasterLive(value, pan);
}

// Does not check permission itself: masterChanged() does so first, while masterChangeEnd() calls
// it without permission on purpose, to restore the starting value.
void EditorRightPanel::setMasterLive(double value, bool pan)
{
    services.refresh([this, value, pan] { (pan ? session.project.masterPan : session.project.masterGain) = value; });
    // Live values only: the undo step is made when the gesture ends.
    if (pan)
        TrameloEngine::setMasterPan(value);
    else
        TrameloEngine::setMasterGain(value);
}

void EditorRightPanel::masterChangeEnd(double value, bool pan)
{
    if (own().mixPressesEndedEarly.releasesEndedPress({ masterFader, pan }))
        return;
    // Taking the start out at once ends the gesture on every path below, including those that
    // record nothing.
    auto& dragStart = pan ? own().masterPanDragStart : own().masterGainDragStart;
    const auto started = std::exchange(dragStart, std::nullopt);
    if (! services.allowProjectMutation())
    {
        // A fader moved while read-only changed nothing. One whose rights went
        // after its start played its live value: the master goes back to the
        // value the gesture started from, and nothing is recorded.
        if (started.has_value())
            setMasterLive(*started, pan);
        return;
    }
    // A release with no start compares its own value with the project's.
    const double start = started.value_or(value);
    const double current = pan ? session.project.masterPan : session.project.masterGain;
    // Going from 1.0 to 1.000005 differs by less than 0.00001 and leaves no step, so a mere touch
    // does not fill the undo history.
    if (std::abs(current - start) < unchangedMixValue)
        return;
    // Called after the step's engine wait, when the editor may have closed.
    auto show = whileAlive(lifetime.token(), [this, pan](double shown) {
        services.refresh([this, pan, shown] { (pan ? session.project.masterPan : session.project.masterGain) = shown; });
    });
    EditorUndoActionPtr action;
    if (pan)
        action = std::make_shared<SetMasterPanAction>(start, current, std::move(show), lifetime.token());
    else
        action = std::make_shared<SetMasterGainAction>(start, current, std::move(show), lifetime.token());
    // A gain moved from 0.8 to 1.1 is reported as "master_gain" with old_gain 0.8 and new_gain
    // 1.1.
    const std::string oldKey = pan ? "old_pan" : "old_gain", newKey = pan ? "new_pan" : "new_gain";
    commitMasterStep(session.undoManager, std::move(action), services.recordProducerManualEdit,
                     pan ? "master_pan" : "master_gain", Json { { oldKey, start }, { newKey, current } }, lifetime.token());
}

// Commits every held fader at the value it plays now, master first and then rows, and marks each
// press as ended so that its remaining moves and release find it so.
void EditorRightPanel::endMixGesturesUnderWay()
{
    const auto& project = session.project;
    auto& ended = own().mixPressesEndedEarly;
    for (const bool pan : { false, true })
        if ((pan ? own().masterPanDragStart : own().masterGainDragStart).has_value())
        {
            // The end runs before the mark: masterChangeEnd() returns at once for a press already
            // marked, and nothing would be committed.
            masterChangeEnd(pan ? project.masterPan : project.masterGain, pan);
            ended.markEnded({ masterFader, pan });
        }
    for (const bool pan : { false, true })
    {
        // Copied: each end takes its row's start out of the map.
        const auto starts = pan ? own().tabletRowPanDragStart : own().tabletRowGainDragStart;
        for (const auto& entry : starts)
        {
            // Goes around rowMixChangeEnd(), since there is no release value here and the value
            // has to be read from the row.
            endHeldRowMixGesture(entry.first, pan);
            ended.markEnded({ entry.first, pan });
        }
    }
}

void EditorRightPanel::endMixGesturesOfGoneSliders()
{
    // No press is left to end early: the sliders are gone.
    const auto& project = session.project;
    // The master's value comes from the project, where the live moves wrote it, as no release will
    // deliver one.
    for (const bool pan : { false, true })
        if ((pan ? own().masterPanDragStart : own().masterGainDragStart).has_value())
            masterChangeEnd(pan ? project.masterPan : project.masterGain, pan);
    for (const bool pan : { false, true })
    {
        // Again a copy, because erasing from the map while walking it would invalidate the
        // iterator in use.
        const auto starts = pan ? own().tabletRowPanDragStart : own().tabletRowGainDragStart;
        for (const auto& entry : starts)
            endHeldRowMixGesture(entry.first, pan);
    }
}

// A gesture is ended on the row it began on, wherever that row is now; the
// fader's value played there until now. A row that went took it along.
void EditorRightPanel::endHeldRowMixGesture(std::int64_t sliderIndex, bool pan)
{
    // Does for a row what a release would do, but without a release value. Nothing happens when no
    // start is on record, so a gesture is ended at most once.
    auto& starts = pan ? own().tabletRowPanDragStart : own().tabletRowGainDragStart;
    const auto found = starts.find(sliderIndex);
    if (found == starts.end())
        return;
    const double start = found->second;
    starts.erase(found);
    const auto row = heldMixRowIndex(sliderIndex, pan);
    // The group now led from the slider's place is only a stand-by; the group stored at the press
    // replaces it when there is one.
    auto played = rowMix(sliderIndex).groupId;
    if (const auto target = own().tabletRowMixDragTargets.find({ sliderIndex, pan }); target != own().tabletRowMixDragTargets.end())
    {
        played = target->second.groupId;
        own().tabletRowMixDragTargets.erase(target);
    }
    // A row that went records nothing; the commit puts a group's bus it played back.
    if (! session.rows.isValidRowIndex(row))
    {
        // The start is passed as the value too, so a row that is gone and played no group shows no
        // change to commit.
        commitRowMix(row, played, start, start, pan);
        return;
    }
    // Read at the row's present place. For a row leading a group this is the group's value, and
    // commitRowMix() looks up the played group once more.
    const auto mix = rowMix(row);
    commitRowMix(row, played, start, pan ? mix.pan : mix.gain, pan);
}

// May be null, so each use in this class tests the pointer first.
AudioCanvasTimelineController* EditorRightPanel::timeline() const
{
    return services.timeline();
}

} // namespace tramelo
