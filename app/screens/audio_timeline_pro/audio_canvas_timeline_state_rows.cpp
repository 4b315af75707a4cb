// The timeline state's row operations: selection, expansion, the tap
// outside the rows, tabs, effects refreshers and the header's held peaks.

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/core/text_units.h"
#include "app/helpers/timeline/dbfs_meter_visuals.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "embedding/async/scheduler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
using namespace timeline_calls;

// Keeps the per-row interface state in step with the row list and reports changes to the editor's
// callbacks. Selection, tab and expansion operations change rowUiState first, then call back;
// those that alter expansion copy the old flags beforehand, so the notifiers can compare old with
// new. An outside tap is remembered at pointer down and acted on at pointer up, sparing an open
// recording row and a row shown in the same turn. Effects refreshers and header peak holds are
// keyed by row id rather than index, so they do not depend on a row's position.
constexpr double silentDb = -std::numeric_limits<double>::infinity();
} // namespace

// ---- Following the row list

void AudioCanvasTimelineState::syncRowUiState()
{
    rowUiState.sync(current == nullptr ? 0 : static_cast<int>(current->rows.size()));
}

void AudioCanvasTimelineState::reconcileRowUiStateByRowId(const std::vector<TimelineRow>& previousRows)
{
    rowUiState.reconcileByRowId(previousRows, view().rows);
    refreshEffectsPanelsAfterFrame();
}

void AudioCanvasTimelineState::refreshEffectsPanelsAfterFrame()
{
    // The rows are read when the frame callback runs, not when it is queued, so the loop works on
    // the list as it stands then.
    afterNextFrame([this] {
        for (std::size_t i = 0; i < view().rows.size(); ++i)
        {
            // Only expanded rows on tab 1, the effects tab, have a panel to refresh.
            if (rowUiState.tabOf(static_cast<std::int64_t>(i)) != 1 || ! rowUiState.isExpanded(static_cast<std::int64_t>(i)))
                continue;
            const auto found = rowUiState.fxRefreshByRowId.find(view().rows[i].rowId);
            if (found != rowUiState.fxRefreshByRowId.end() && found->second)
                guardedTimelineCall("row effects refresh", found->second);
        }
    });
}

// The editor selects rows of its own (an added, inserted or copied row, the
// neighbour of a deleted one); the header caret goes with it, or the caret and
// the Track tab would name different rows. Not reported back: the editor
// already holds that row, and a pointer selection's focus is what it was told.
void AudioCanvasTimelineState::followEditorSelectedRow()
{
    const auto row = view().selectedRowIndex;
    // Stopping when the focus already matches also keeps a selection of several rows from being
    // reduced to one.
    if (row < 0 || row >= static_cast<std::int64_t>(view().rows.size()) || row == rowUiState.focusedRow)
        return;
    rowUiState.selectSingle(row);
}

// ---- Selection

void AudioCanvasTimelineState::focusRowSelection(std::int64_t row)
{
    rowUiState.focus(row);
    // A negative row still reaches the interface state but is not reported, since it names no row.
    if (row >= 0)
        callTimelineDescription("onRowSelected", view().callbacks.onRowSelected, row);
}

void AudioCanvasTimelineState::selectSingleRow(std::int64_t row)
{
    rowUiState.selectSingle(row);
    if (row >= 0)
        callTimelineDescription("onRowSelected", view().callbacks.onRowSelected, row);
}

void AudioCanvasTimelineState::toggleRowInSelection(std::int64_t row)
{
    // Reports the row that holds the focus after the toggle, which need not be the row that was
    // toggled.
    if (rowUiState.toggle(row, visibility))
        callTimelineDescription("onRowSelected", view().callbacks.onRowSelected, rowUiState.focusedRow);
}

void AudioCanvasTimelineState::applyRowRangeSelection(std::int64_t row)
{
    // The range is given as a callback so that rows hidden from view are left out of the
    // selection.
    rowUiState.selectRange(row, [this](std::int64_t a, std::int64_t b) { return visibleSourceRowsInRange(a, b); });
    callTimelineDescription("onRowSelected", view().callbacks.onRowSelected, row);
}

std::vector<std::int64_t> AudioCanvasTimelineState::visibleSourceRowsInRange(std::int64_t a, std::int64_t b) const
{
    std::vector<std::int64_t> rows;
    if (current == nullptr)
        return rows;
    const auto count = static_cast<std::int64_t>(current->rows.size());
    // The ends may come in either order and lie outside the list: with 5 rows, 7 and -2 give 0 to
    // 4. An empty list makes the upper end -1, so the loop does not run.
    const auto from = std::max<std::int64_t>(std::min(a, b), 0);
    const auto to = std::min(std::max(a, b), count - 1);
    for (auto r = from; r <= to; ++r)
        if (visibility.isSourceRowVisible(static_cast<int>(r)))
            rows.push_back(r);
    return rows;
}

// ---- Expansion

void AudioCanvasTimelineState::expandRowForFocusedTarget(std::int64_t row)
{
    rowUiState.expandForFocusedTarget(row, allowsMultipleExpandedRows());
}

void AudioCanvasTimelineState::applyExclusiveRowExpansion(std::int64_t row, bool expanded)
{
    // Hands over the row being recorded, if there is one, so that opening another row exclusively
    // can spare it.
    rowUiState.applyExclusive(row, expanded, liveRecordingRowToKeepExpanded());
}

std::optional<std::int64_t> AudioCanvasTimelineState::liveRecordingRowToKeepExpanded() const noexcept
{
    if (current == nullptr || ! current->isRecording || ! current->recordingPreviewRowIndex.has_value())
        return std::nullopt;
    const auto row = *current->recordingPreviewRowIndex;
    // The preview index comes from the description, so it is checked against the row count before
    // it is used as an index.
    return row >= 0 && row < rowUiState.rowCount() ? std::optional(row) : std::nullopt;
}

// Narrower than liveRecordingRowToKeepExpanded: the recording row counts only if it is open
// already, so closing the others never has to open it.
std::optional<std::int64_t> AudioCanvasTimelineState::recordingRowToKeepOpen() const noexcept
{
    const auto row = liveRecordingRowToKeepExpanded();
    return row.has_value() && rowUiState.isExpanded(*row) ? row : std::nullopt;
}

void AudioCanvasTimelineState::enforceSingleExpandedRowIfNeeded(bool notify)
{
    if (allowsMultipleExpandedRows())
        return;
    // Copied before enforceSingle changes the flags, as the notifier needs the old state to
    // compare with.
    const auto previous = rowUiState.expanded;
    if (rowUiState.enforceSingle() && notify)
        notifyRowExpansionChanges(previous);
}

// Compares the flags index by index, so both lists must describe the same row order. From {true,
// false} to {false, true} it reports row 0 closed and row 1 open. Rows beyond the shorter list are
// not reported.
void AudioCanvasTimelineState::notifyRowExpansionChanges(const std::vector<bool>& previous, bool notifyToggle)
{
    const auto& callbacks = view().callbacks;
    bool changed = false;
    const auto n = std::min(previous.size(), rowUiState.expanded.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        const bool now = rowUiState.expanded[i];
        if (now == previous[i])
            continue;
        changed = true;
        const auto row = static_cast<std::int64_t>(i);
        if (notifyToggle)
            callTimelineDescription("onRowExpandToggled", callbacks.onRowExpandToggled, row);
        callTimelineDescription("onRowExpansionChanged", callbacks.onRowExpansionChanged, row, now);
        callTimelineDescription("onOnboardingRowExpansionChanged", callbacks.onOnboardingRowExpansionChanged, row, now);
    }
    if (! changed)
        return;
    if (mounted && clipGestureState.selectionFeedbackShowing())
    {
        clearTimelineSelectionFeedback();
        host.rebuildTimeline();
    }
    // Opening or closing rows changes the height of the content, so the scroll offset is brought
    // into line once, after the reports.
    syncVerticalScrollOffsetAfterGeometryChange();
}

void AudioCanvasTimelineState::clearTimelineSelectionFeedback()
{
    clipGestureState.clearTimelineSelectionFeedback();
}

void AudioCanvasTimelineState::ensureRowExpanded(std::int64_t row, std::int64_t tab)
{
    if (current == nullptr || ! validRow(view(), row))
        return;
    tab = TimelineRowUi::normalisedTab(tab);
    // The mark lasts until the turn ends and keeps closeExpandedRowsForOutsideTap from closing the
    // row just shown. A second call in the same turn replaces the row but queues no second reset.
    if (! rowShownThisTurn.has_value())
        async::Scheduler::current().atEndOfTurn([this, weak = std::weak_ptr<bool>(alive)] {
            if (! weak.expired())
                rowShownThisTurn.reset();
        });
    rowShownThisTurn = row;
    const auto previous = rowUiState.expanded;
    selectSingleRow(row);
    expandRowForFocusedTarget(row);
    rowUiState.tabs[static_cast<std::size_t>(row)] = tab;
    if (tab != 2)
        rowUiState.clearAutomationTab();
    // The timeline is rebuilt before the callbacks, so they run against the new layout.
    host.rebuildTimeline();
    notifyRowExpansionChanges(previous);
    callTimelineDescription("onRowTabSelected", view().callbacks.onRowTabSelected, row, tab);
    callTimelineDescription("onOnboardingRowTabSelected", view().callbacks.onOnboardingRowTabSelected, row, tab);
}

// Reports closures only, and unlike notifyRowExpansionChanges it never calls onRowExpandToggled or
// clears the selection feedback.
void AudioCanvasTimelineState::reportCollapsed(const std::vector<bool>& previous)
{
    const auto& callbacks = view().callbacks;
    const auto n = std::min(previous.size(), rowUiState.expanded.size());
    for (std::size_t i = 0; i < n; ++i)
        if (previous[i] && ! rowUiState.expanded[i])
        {
            const auto row = static_cast<std::int64_t>(i);
            callTimelineDescription("onRowExpansionChanged", callbacks.onRowExpansionChanged, row, false);
            callTimelineDescription("onOnboardingRowExpansionChanged", callbacks.onOnboardingRowExpansionChanged, row, false);
        }
    syncVerticalScrollOffsetAfterGeometryChange();
}

void AudioCanvasTimelineState::collapseExpandedRows()
{
    // Stops early when nothing is open, which spares a rebuild and a scroll sync.
    if (current == nullptr || ! rowUiState.anyExpanded())
        return;
    const auto previous = rowUiState.expanded;
    rowUiState.collapseAll();
    clearTimelineSelectionFeedback();
    host.rebuildTimeline();
    reportCollapsed(previous);
}

void AudioCanvasTimelineState::setExpandedTabForRow(std::int64_t row, std::int64_t tab)
{
    if (current == nullptr || ! validRow(view(), row))
        return;
    tab = TimelineRowUi::normalisedTab(tab);
    // Choosing a tab does not itself open or close the row, so the comparison below finds
    // something only if a callback or the rebuild changed the expansion meanwhile.
    const auto previous = rowUiState.expanded;
    applyExpandedTabStateForRow(row, tab);
    host.rebuildTimeline();
    notifyRowExpansionChanges(previous);
    callTimelineDescription("onRowTabSelected", view().callbacks.onRowTabSelected, row, tab);
    callTimelineDescription("onOnboardingRowTabSelected", view().callbacks.onOnboardingRowTabSelected, row, tab);
}

void AudioCanvasTimelineState::applyExpandedTabStateForRow(std::int64_t row, std::int64_t tab)
{
    if (current == nullptr || ! validRow(view(), row))
        return;
    tab = TimelineRowUi::normalisedTab(tab);
    const auto& callbacks = view().callbacks;
    if (tab == 2)
    {
        // The row's chosen target when the row offers it, else its first; "volume" without targets.
        std::string wanted;
        if (callbacks.selectedAutomationTargetIdForRow)
            guardedTimelineCall("selectedAutomationTargetIdForRow", [&] { wanted = trimmed(callbacks.selectedAutomationTargetIdForRow(row)); });
        std::vector<Json> targets;
        if (callbacks.automationTargetsForRow)
            guardedTimelineCall("automationTargetsForRow", [&] { targets = callbacks.automationTargetsForRow(row); });
        const auto idOf = [](const Json& target) {
            // A target that is not an object, or has no string id, yields an empty id.
            return target.is_object() && target.contains("id") && target["id"].is_string() ? trimmed(target["id"].get<std::string>()) : std::string();
        };
        std::string target = "volume";
        // With targets "gain" and "pan", a wanted "pan" is kept, while a wanted "reverb" falls
        // back to "gain". The test for an empty wanted id stops it from matching a target that has
        // no usable id.
        if (std::any_of(targets.begin(), targets.end(), [&](const Json& t) { return ! wanted.empty() && idOf(t) == wanted; }))
            target = wanted;
        else if (! targets.empty() && ! idOf(targets.front()).empty())
            target = idOf(targets.front());
        callTimelineDescription("onAutomationTargetSelected", callbacks.onAutomationTargetSelected, row, target);
        rowUiState.automationTabRow = row;
        rowUiState.automationTabTargetId = target;
    }
    else if (rowUiState.automationTabRow == row)
    {
        rowUiState.automationTabRow.reset();
        rowUiState.automationTabTargetId.reset();
    }
    // The parameter menu stays open only if its own row is put on the automation tab; any other
    // tab choice closes it.
    if (! (tab == 2 && rowUiState.automationParameterMenuRow == row))
        rowUiState.automationParameterMenuRow.reset();
    rowUiState.tabs[static_cast<std::size_t>(row)] = tab;
}

// ---- The tap outside the rows

bool AudioCanvasTimelineState::hasClosableExpandedRows() const noexcept
{
    // Row indexes start at 0, so -1 stands for no row to keep.
    const std::array<std::int64_t, 1> keep { recordingRowToKeepOpen().value_or(-1) };
    return rowUiState.hasClosable(keep);
}

bool AudioCanvasTimelineState::hasRowDismissibleOverlay() const noexcept
{
    return hasTimelineEscapeDismissibleOverlay();
}

void AudioCanvasTimelineState::closeExpandedRowsForOutsideTap()
{
    if (current == nullptr)
        return;
    // Two rows are spared: the open recording row, and one that ensureRowExpanded showed during
    // this same turn, which the tap would otherwise close again.
    const std::array<std::int64_t, 2> keep { recordingRowToKeepOpen().value_or(-1), rowShownThisTurn.value_or(-1) };
    if (! rowUiState.hasClosable(keep))
        return;
    const auto previous = rowUiState.expanded;
    rowUiState.closeAllBut(keep);
    host.rebuildTimeline();
    reportCollapsed(previous);
}

bool AudioCanvasTimelineState::pointerKeepsOpenRowChrome(juce::Point<float> global, std::int64_t) const
{
    return host.pointerOnKeepOpenRowChrome(global);
}

void AudioCanvasTimelineState::onOutsideRowPointerDown(int pointer, juce::Point<float> global)
{
    // Judged at pointer down: a press made while an overlay is showing leaves the rows open, even
    // if the overlay has gone by the release. Clearing also drops any earlier press still
    // remembered.
    if (current == nullptr || current->keepRowsOpenOnOutsideTap || ! hasClosableExpandedRows() || hasRowDismissibleOverlay())
    {
        clearOutsideRowPointer();
        return;
    }
    // Where the press began is settled now and stored, since the release may land somewhere else.
    rowUiState.outsidePointer = TimelineRowUi::OutsidePointer { pointer, global, ! pointerKeepsOpenRowChrome(global, 0) };
}

void AudioCanvasTimelineState::onOutsideRowPointerUp(int pointer, juce::Point<float> global)
{
    if (! rowUiState.outsidePointer.has_value() || rowUiState.outsidePointer->id != pointer)
        return;
    // Taken out before the checks that follow, so one press can close rows at most once.
    const auto remembered = *std::exchange(rowUiState.outsidePointer, std::nullopt);
    // The description can change between press and release, so the keep-open setting is read
    // again.
    if (current == nullptr || current->keepRowsOpenOnOutsideTap || ! remembered.startedOutside || ! remembered.downPosition.has_value())
        return;
    // A pointer that ended further away than the slop was a drag, not a tap.
    if (remembered.downPosition->getDistanceFrom(global) <= TimelineRowUi::outsideTapSlop)
        closeExpandedRowsForOutsideTap();
}

void AudioCanvasTimelineState::onOutsideRowPointerCancel(int pointer)
{
    if (rowUiState.outsidePointer.has_value() && rowUiState.outsidePointer->id == pointer)
        clearOutsideRowPointer();
}

// ---- Effects refreshers

void AudioCanvasTimelineState::registerRowFxRefresh(std::int64_t rowId, std::function<void()> refresh, std::function<void()> playbackRefresh)
{
    // Registering again for the same row id replaces both refreshers. An empty function may be
    // stored, since the callers test it before the call.
    rowUiState.fxRefreshByRowId[rowId] = std::move(refresh);
    rowUiState.fxPlaybackRefreshByRowId[rowId] = std::move(playbackRefresh);
}

void AudioCanvasTimelineState::refreshRowFx(std::int64_t row)
{
    if (current == nullptr || ! validRow(view(), row))
        return;
    const auto found = rowUiState.fxRefreshByRowId.find(view().rows[static_cast<std::size_t>(row)].rowId);
    if (found != rowUiState.fxRefreshByRowId.end() && found->second)
        guardedTimelineCall("row effects refresh", found->second);
}

void AudioCanvasTimelineState::refreshRowFxPlayback(std::int64_t row)
{
    // Stricter than refreshRowFx, which ignores the tab and the expansion: playback refreshes run
    // only while the effects panel is on show.
    if (current == nullptr || ! validRow(view(), row) || ! rowUiState.isExpanded(row) || rowUiState.tabOf(row) != 1)
        return;
    const auto found = rowUiState.fxPlaybackRefreshByRowId.find(view().rows[static_cast<std::size_t>(row)].rowId);
    if (found != rowUiState.fxPlaybackRefreshByRowId.end() && found->second)
        guardedTimelineCall("row effects playback refresh", found->second);
}

// ---- Row headers

bool AudioCanvasTimelineState::allowProjectMutation() const
{
    // With no callback to ask, changes are allowed.
    if (current == nullptr || ! current->callbacks.canMutateProject)
        return true;
    // Starts as refused, so only a call that actually returns true permits the change.
    bool allowed = false;
    guardedTimelineCall("canMutateProject", [&] { allowed = current->callbacks.canMutateProject(); });
    return allowed;
}

bool AudioCanvasTimelineState::isInstrumentLane(std::int64_t row) const noexcept
{
    return current != nullptr && validRow(*current, row) && current->rows[static_cast<std::size_t>(row)].isInstrumentLane();
}

const TrackGroup* AudioCanvasTimelineState::groupForRow(std::int64_t row) const noexcept
{
    if (current == nullptr || ! validRow(*current, row))
        return nullptr;
    // Both ids are compared trimmed, so " g1 " finds "g1". A blank group id means the row has no
    // group.
    const auto id = trimmed(current->rows[static_cast<std::size_t>(row)].groupId);
    if (id.empty())
        return nullptr;
    const auto& groups = current->trackGroups;
    const auto found = std::find_if(groups.begin(), groups.end(), [&](const TrackGroup& g) { return trimmed(g.id) == id; });
    // The pointer leads into the current description's own list, so it must not be kept after that
    // list changes or is replaced.
    return found == groups.end() ? nullptr : &*found;
}

bool AudioCanvasTimelineState::headerShowsLiveRecording(std::int64_t row) const noexcept
{
    return current != nullptr && current->isRecording && current->recordingPreviewRowIndex == row;
}

// Gives the peak shown in a row header: it jumps up with the level, stays for the hold time, then
// falls at a steady rate. Each call also advances the stored hold, so it is not a plain query.
double AudioCanvasTimelineState::heldPeakDbForHeaderRow(std::int64_t row, const MeterFrame& frame)
{
    if (current == nullptr || ! validRow(*current, row))
        return silentDb;
    const auto id = current->rows[static_cast<std::size_t>(row)].rowId;
    const auto now = async::Scheduler::current().now();
    const double left = frame.peakLeft(), right = frame.peakRight();
    // std::max may return either side when one is NaN, depending on the order, so a NaN channel is
    // carried through explicitly and ends as silence.
    const double level = std::isnan(left) || std::isnan(right) ? std::numeric_limits<double>::quiet_NaN() : std::max(left, right);
    const double db = DbfsMeterVisuals::ampToDbfs(level);
    // A row without an id names no row: it holds nothing across updates.
    const auto stored = id >= 0 ? headerPeakHolds.find(id) : headerPeakHolds.end();
    HeldPeak hold = stored != headerPeakHolds.end() ? stored->second : HeldPeak { db, now, now };
    // The elapsed time is capped, so after a long gap between updates the peak drops by at most a
    // quarter of a second's fall.
    const double dt = std::clamp(std::chrono::duration<double>(now - hold.updatedAt).count(), 0.0, 0.25);
    // Silence or an unusable level ends the hold at once instead of letting it fall.
    if (! std::isfinite(db) || db <= DbfsMeterVisuals::peakHoldSilenceDbfs)
    {
        hold.freezeUntil = now;
        hold.db = silentDb;
    }
    else if (db >= hold.db || ! std::isfinite(hold.db))
    {
        hold.freezeUntil = now + std::chrono::duration_cast<std::chrono::milliseconds>(DbfsMeterVisuals::peakHoldTime);
        hold.db = db;
    }
    else if (now > hold.freezeUntil)
        hold.db = std::max(hold.db - DbfsMeterVisuals::peakFallDbPerSecond * dt, db);
    if (hold.db <= DbfsMeterVisuals::peakHoldSilenceDbfs)
        hold.db = silentDb;
    hold.updatedAt = now;
    if (id >= 0)
        headerPeakHolds[id] = hold;
    return hold.db;
}

// Drops the holds of rows that are no longer in the list, so the map does not keep growing and a
// removed row's peak is not kept.
void AudioCanvasTimelineState::pruneHeaderPeakHolds()
{
    std::set<std::int64_t> ids;
    for (const auto& row : view().rows)
        ids.insert(row.rowId);
    std::erase_if(headerPeakHolds, [&](const auto& entry) { return ! ids.contains(entry.first); });
}

} // namespace tramelo
