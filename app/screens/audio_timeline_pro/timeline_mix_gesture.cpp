/*
 * Carries out the gain, pan, mute and solo actions of the track headers, for one row or for a
 * selection of several. A gain gesture takes a snapshot, publishes live values any number of times
 * and then commits old and new values or puts the old ones back; wheel steps are gathered into one
 * such gesture that a timer closes. Live values lie over the description's own until a new
 * description arrives, and rows are held by index, so they are remapped when the row list changes.
 * Changes reach the project only through the description's callbacks.
 */
#include "app/screens/audio_timeline_pro/timeline_mix_gesture.h"

#include "app/helpers/timeline/track_group_reconciler.h"
#include "app/models/group_flag_step_order.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/screens/audio_timeline_pro/timeline_row_ui.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_numeric_input_dialog.h"
#include "app/widgets/editor_popup_ui.h"
#include "embedding/async/run_detached.h"
#include "embedding/common/checked_clamp.h"
#include "embedding/common/gain_scale.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
// Gains here run from 0 to 3 on the UI scale; this is the value a double tap sets.
constexpr double unity = 2.0;
constexpr double minimumChange = 1e-6;
// One hundredth of the 0 to 3 scale for each wheel event, before the modifier multiplier.
constexpr double wheelStep = 0.03;

double clampGain(double gain)
{
    return checkedClamp(gain, 0.0, 3.0);
}

bool flagSet(const std::vector<bool>& flags, std::int64_t row)
{
    // A row beyond the flags counts as not set, which keeps the "all muted" and "all soloed"
    // answers false.
    return row >= 0 && row < static_cast<std::int64_t>(flags.size()) && flags[static_cast<std::size_t>(row)];
}
} // namespace

TimelineMixGesture::TimelineMixGesture(AudioCanvasTimelineState& s) : state(s) {}

TimelineMixGesture::~TimelineMixGesture()
{
    // The timer's callback holds this object. An open burst is only dropped here; committing it is
    // the work of dispose.
    cancelWheelTimer();
    *alive = false;
}

void TimelineMixGesture::dispose()
{
    // A burst still open is a finished gesture, recorded.
    finishWheelBurst();
    // A drag still held was ended (committed) by the timeline's
    // finishHeldGestures; the sliders' own ends, which come as the view goes,
    // find no timeline left to tell or to rebuild.
    snapshot.clear();
    liveGains.clear();
    *alive = false;
    // Callbacks still pending hold the old flag, now false, and do nothing; the fresh flag serves
    // whatever is started after this.
    alive = std::make_shared<bool>(true);
}

// ---- Rows of an action

bool TimelineMixGesture::validGainRow(std::int64_t row) const
{
    const auto* view = state.description();
    // True also proves that there is a description, which the commit and publish steps rely on
    // when they dereference it.
    return view != nullptr && row >= 0 && row < static_cast<std::int64_t>(view->rowGains.size());
}

bool TimelineMixGesture::validPanRow(std::int64_t row) const
{
    const auto* view = state.description();
    return view != nullptr && row >= 0 && row < static_cast<std::int64_t>(view->rowPans.size());
}

TimelineMixGesture::Rows TimelineMixGesture::mixControlRows(std::int64_t row) const
{
    if (validGainRow(row))
        return { row };
    return {};
}

TimelineMixGesture::Rows TimelineMixGesture::selectedRowsForHeaderAction(std::int64_t row) const
{
    const auto& selected = state.rowUi().selectedRows;
    // A header outside the selection acts on its own row alone, and so does a selection of one.
    // That single row is returned unchecked.
    if (selected.size() < 2 || ! selected.contains(row))
        return { row };
    const auto* view = state.description();
    Rows rows;
    // The selection may still name rows the description no longer has; those are left out.
    for (const auto r : selected)
        if (view != nullptr && timeline_calls::validRow(*view, r))
            rows.push_back(r);
    return rows;
}

TimelineMixGesture::Rows TimelineMixGesture::actionRowsForHeader(std::int64_t row) const
{
    const auto& selected = state.rowUi().selectedRows;
    const Rows base = selected.size() >= 2 && selected.contains(row) ? Rows(selected.begin(), selected.end()) : Rows { row };
    // A set, because a lead and its members can be selected together; each row is then acted on
    // once, in index order.
    std::set<std::int64_t> rows;
    if (const auto* view = state.description())
        for (const auto r : base)
        {
            // Only a lead stands for more rows than itself; the cached map says which rows lead.
            const auto* entry = state.rowVisibility().visibilityEntryForSourceRow(static_cast<int>(r));
            if (entry == nullptr)
                continue;
            if (! entry->isGroupLead)
            {
                rows.insert(r);
                continue;
            }
            for (const auto member : resolveTrackGroupControlRowIndices(view->trackGroups, view->rows, static_cast<int>(r)))
                rows.insert(member);
        }
    // When no row has a visibility entry, the header's own row still responds.
    if (rows.empty() && row >= 0)
        rows.insert(row);
    return { rows.begin(), rows.end() };
}

TimelineMixGesture::Rows TimelineMixGesture::mixGestureRows(std::int64_t row) const
{
    auto selected = selectedRowsForHeaderAction(row);
    // Falls back to the single row also when the filter left fewer than two of the selection.
    // Groups are not expanded for gain, unlike for mute and solo.
    if (selected.size() >= 2)
        return selected;
    return mixControlRows(row);
}

double TimelineMixGesture::currentGain(std::int64_t row) const
{
    return state.shownRowGain(row);
}

double TimelineMixGesture::headerGainForRows(const Rows& rows, std::int64_t row) const
{
    double sum = 0.0;
    int count = 0;
    for (const auto r : rows)
        if (validGainRow(r))
        {
            sum += currentGain(r);
            ++count;
        }
    // Gains of 1.0 and 2.0 give 1.5; rows without a gain do not weigh in.
    if (count > 0)
        return sum / count;
    return validGainRow(row) ? currentGain(row) : unity;
}

// ---- Gain

void TimelineMixGesture::snapshotGain(const Rows& rows)
{
    // Any gesture's start ends an open wheel burst with its own commit.
    finishWheelBurst();
    // Opens the gate that finishHeldGestures closed. The burst above had to commit first, as it
    // takes its old values from the snapshot cleared next.
    heldGainEnded = false;
    snapshot.clear();
    for (const auto r : rows)
        if (validGainRow(r))
            snapshot[r] = currentGain(r);
}

void TimelineMixGesture::publishGains(const std::vector<std::pair<std::int64_t, double>>& values)
{
    if (values.empty())
        return;
    // The overlay is written before the rebuild, so the rebuilt view can already show the new
    // values when the callbacks run.
    for (const auto& [r, gain] : values)
        liveGains[r] = gain;
    state.stateHost().rebuildTimeline();
    const auto* view = state.description();
    for (const auto& [r, gain] : values)
        callTimelineDescription("onRowGainLive", view->callbacks.onRowGainLive, r, gain);
}

void TimelineMixGesture::setGainLive(const Rows& rows, double gain)
{
    // After finishHeldGestures the pointer may still send moves; they are ignored until a new
    // snapshot is taken.
    if (heldGainEnded || ! state.allowProjectMutation())
        return;
    std::vector<std::pair<std::int64_t, double>> values;
    for (const auto r : rows)
        if (validGainRow(r))
            values.emplace_back(r, gain);
    publishGains(values);
}

void TimelineMixGesture::setGainRelativeLive(std::int64_t row, const Rows& rows, double gain)
{
    if (heldGainEnded || ! state.allowProjectMutation())
        return;
    const auto target = clampGain(gain);
    // Without a snapshot or a valid row the reference equals the target, so the other rows get a
    // change of 0 dB.
    double reference = target;
    if (const auto held = snapshot.find(row); held != snapshot.end())
        reference = held->second;
    else if (row >= 0 && validGainRow(row))
        reference = currentGain(row);
    // Every step starts again from the snapshot, so a row pushed against an
    // end of the scale comes back when the drag returns.
    const auto deltaDb = gainUiToDecibels(target) - gainUiToDecibels(reference);
    std::vector<std::pair<std::int64_t, double>> values;
    for (const auto r : rows)
    {
        if (! validGainRow(r))
            continue;
        if (r == row)
        {
            // The touched row takes the target itself and is spared the conversion to decibels and
            // back.
            values.emplace_back(r, target);
            continue;
        }
        const auto held = snapshot.find(r);
        const auto start = held != snapshot.end() ? held->second : currentGain(r);
        // The rows keep their distance in decibels: if the touched row goes from -6 to -3 dB, one
        // that began at -10 dB goes to -7.
        values.emplace_back(r, clampGain(decibelsToGainUi(gainUiToDecibels(start) + deltaDb)));
    }
    publishGains(values);
}

void TimelineMixGesture::commitGainFromSnapshot(const Rows& rows)
{
    // The drag's end after finishHeldGestures committed it.
    if (heldGainEnded)
        return;
    if (! state.allowProjectMutation())
    {
        // Refused: what the engine plays goes back to what the project holds.
        cancelGain();
        return;
    }
    const auto* view = state.description();
    for (const auto r : rows)
    {
        if (! validGainRow(r))
            continue;
        const auto held = snapshot.find(r);
        // Read after the live updates, so it is the value the gesture ended on. A row missing from
        // the snapshot reports it as both old and new, and an unchanged row is still committed.
        const auto now = currentGain(r);
        callTimelineDescription("onRowGainCommitted", view->callbacks.onRowGainCommitted, r, held != snapshot.end() ? held->second : now, now);
    }
    // The live gains stay in place, so the rows do not flash back to the old value. With the
    // snapshot empty, the next descriptionChanged removes them.
    snapshot.clear();
}

void TimelineMixGesture::finishHeldGestures()
{
    // The burst shares the snapshot with drags and empties it on commit, so anything left after
    // this line belongs to a held drag.
    finishWheelBurst();
    if (snapshot.empty())
        return;
    Rows rows;
    for (const auto& [r, gain] : snapshot)
        rows.push_back(r);
    // A group lead's live gain is in the editor's group already: uncommitted
    // it would be saved with no step to take it back.
    commitGainFromSnapshot(rows);
    // Set after the commit, which would otherwise return at its first check.
    heldGainEnded = true;
}

void TimelineMixGesture::cancelGain()
{
    // Emptied before any callback runs, so a second cancel finds nothing to restore.
    const auto restored = std::exchange(snapshot, {});
    if (restored.empty())
        return;
    // Only rows that were changed live need their sound put back. Once the
    // rights went, the editor takes no live value: the gesture's end goes
    // there instead, for the editor to refuse and put the row back.
    const bool mayChange = state.allowProjectMutation();
    const auto* view = state.description();
    bool restoredAny = false;
    for (const auto& [r, gain] : restored)
    {
        // No live entry means the gesture never moved this row, so there is nothing to undo.
        const auto live = liveGains.find(r);
        if (live == liveGains.end())
            continue;
        const auto dragged = live->second;
        liveGains.erase(live);
        restoredAny = true;
        // The row lost its gain slot; its overlay is gone, but no callback can be given for it.
        if (! validGainRow(r))
            continue;
        if (mayChange)
            callTimelineDescription("onRowGainLive", view->callbacks.onRowGainLive, r, gain);
        else
            callTimelineDescription("onRowGainCommitted", view->callbacks.onRowGainCommitted, r, gain, dragged);
    }
    if (restoredAny)
        state.stateHost().rebuildTimeline();
}

// ---- Pan

void TimelineMixGesture::setPanLive(const Rows& rows, double pan)
{
    if (! state.allowProjectMutation())
        return;
    Rows valid;
    for (const auto r : rows)
        if (validPanRow(r))
        {
            valid.push_back(r);
            livePans[r] = pan;
            // Marks the pan as still being dragged, so a new description does not remove the
            // overlay before commitPan.
            panRowsLive.insert(r);
        }
    if (valid.empty())
        return;
    state.stateHost().rebuildTimeline();
    const auto* view = state.description();
    for (const auto r : valid)
        if (view->callbacks.onRowPanLive)
            guardedTimelineCall("onRowPanLive", [&] { async::runDetached(view->callbacks.onRowPanLive(r, pan)); });
}

void TimelineMixGesture::commitPan(const Rows& rows, double oldPan, double newPan)
{
    // Once the rights went, only rows this gesture changed live have an end
    // to send: the editor refuses it and puts their pan back. Their overlay
    // goes, as the editor may have nothing new to show.
    const bool mayChange = state.allowProjectMutation();
    const auto* view = state.description();
    bool putBack = false;
    for (const auto r : rows)
        if (validPanRow(r))
        {
            // With the rights in place a commit goes out even without a live change before it.
            // Erasing the mark also lets the next description replace the live pan.
            if (panRowsLive.erase(r) == 0 && ! mayChange)
                continue;
            if (! mayChange)
            {
                livePans.erase(r);
                putBack = true;
            }
            callTimelineDescription("onRowPanCommitted", view->callbacks.onRowPanCommitted, r, oldPan, newPan);
        }
    if (putBack)
        state.stateHost().rebuildTimeline();
}

// ---- Mute and solo

TimelineMixGesture::Rows TimelineMixGesture::inFlagStepOrder(Rows rows, bool setting) const
{
    return inGroupFlagStepOrder(std::move(rows), setting, [this](std::int64_t r) {
        const auto* entry = state.rowVisibility().visibilityEntryForSourceRow(static_cast<int>(r));
        // A row without a visibility entry is ordered as an ordinary row, not as a lead.
        return entry != nullptr && entry->isGroupLead;
    });
}

void TimelineMixGesture::setRowsMuted(const Rows& rows, bool muted)
{
    const auto* view = state.description();
    if (view == nullptr || ! view->callbacks.onRowMuted)
        return;
    // The order is worked out once, before the first call, and does not follow changes the calls
    // make to the rows.
    for (const auto r : inFlagStepOrder(rows, muted))
    {
        // The description may be replaced by the call before.
        view = state.description();
        if (view == nullptr || r < 0 || r >= static_cast<std::int64_t>(view->rowMuted.size()))
            continue;
        // The first call that fails ends the loop; rows handled before it keep their new flag.
        if (! guardedTimelineCall("onRowMuted", [&] { view->callbacks.onRowMuted(r, muted); }))
            return;
    }
}

void TimelineMixGesture::setRowsSoloed(const Rows& rows, bool soloed)
{
    const auto* view = state.description();
    if (view == nullptr || ! view->callbacks.onRowSoloed)
        return;
    for (const auto r : inFlagStepOrder(rows, soloed))
    {
        // Fetched anew for each row, for the same reason as in setRowsMuted.
        view = state.description();
        if (view == nullptr || r < 0 || r >= static_cast<std::int64_t>(view->rowSoloed.size()))
            continue;
        if (! guardedTimelineCall("onRowSoloed", [&] { view->callbacks.onRowSoloed(r, soloed); }))
            return;
    }
}

bool TimelineMixGesture::allActionRowsMuted(std::int64_t row) const
{
    const auto rows = actionRowsForHeader(row);
    const auto* view = state.description();
    // The check for an empty list matters because all_of is true for no rows.
    return view != nullptr && ! rows.empty() && std::all_of(rows.begin(), rows.end(), [view](auto r) { return flagSet(view->rowMuted, r); });
}

bool TimelineMixGesture::allActionRowsSoloed(std::int64_t row) const
{
    const auto rows = actionRowsForHeader(row);
    const auto* view = state.description();
    return view != nullptr && ! rows.empty() && std::all_of(rows.begin(), rows.end(), [view](auto r) { return flagSet(view->rowSoloed, r); });
}

void TimelineMixGesture::toggleHeaderMute(std::int64_t row)
{
    // A mixed set is muted as a whole first; only when every row is muted does a press unmute.
    // Muted, unmuted, muted becomes three muted rows, and the next press frees all three.
    setRowsMuted(actionRowsForHeader(row), ! allActionRowsMuted(row));
}

void TimelineMixGesture::toggleHeaderSolo(std::int64_t row)
{
    setRowsSoloed(actionRowsForHeader(row), ! allActionRowsSoloed(row));
}

// ---- Header gain slider

void TimelineMixGesture::updateGainFromLocalDx(std::int64_t row, const Rows& rows, double localX, double width)
{
    // Written as a negation so that a NaN width is refused along with 0 and negative ones.
    if (! (width > 0.0) || rows.empty())
        return;
    // The position within the slider sets the value directly: 100 px into a width of 150 gives
    // 2.0. Positions beyond either end stay at 0 or 3.
    const auto target = checkedClamp(localX / width, 0.0, 1.0) * 3.0;
    if (rows.size() >= 2)
        setGainRelativeLive(row, rows, target);
    else
        setGainLive(rows, target);
}

void TimelineMixGesture::headerGainPress(std::int64_t row, double localX, double width)
{
    const auto rows = mixGestureRows(row);
    // A press is a whole gesture in one call, so it leaves one commit for each row and no open
    // snapshot.
    snapshotGain(rows);
    updateGainFromLocalDx(row, rows, localX, width);
    commitGainFromSnapshot(rows);
}

void TimelineMixGesture::headerGainDoubleTap(std::int64_t row)
{
    const auto rows = mixGestureRows(row);
    snapshotGain(rows);
    // Every row gets the same value here, even in a selection, where a drag would keep the rows'
    // differences.
    setGainLive(rows, unity);
    commitGainFromSnapshot(rows);
}

void TimelineMixGesture::headerGainDragStart(std::int64_t row)
{
    // Nothing is published yet; the snapshot alone marks the gesture as open until its end or
    // cancel.
    snapshotGain(mixGestureRows(row));
}

void TimelineMixGesture::headerGainDragUpdate(std::int64_t row, double localX, double width)
{
    updateGainFromLocalDx(row, mixGestureRows(row), localX, width);
}

void TimelineMixGesture::headerGainDragEnd(std::int64_t row)
{
    // The rows are worked out again from the selection as it stands now, as in each update.
    commitGainFromSnapshot(mixGestureRows(row));
}

void TimelineMixGesture::headerGainDragCancel()
{
    cancelGain();
}

void TimelineMixGesture::headerGainSet(std::int64_t row, double gain)
{
    // Refused input leaves everything alone, including an open wheel burst.
    if (! validGainRow(row) || std::isnan(gain))
        return;
    finishWheelBurst();
    const auto rows = mixGestureRows(row);
    const auto target = clampGain(gain);
    snapshotGain(rows);
    if (rows.size() >= 2)
        setGainRelativeLive(row, rows, target);
    else
        setGainLive(rows, target);
    commitGainFromSnapshot(rows);
}

bool TimelineMixGesture::applyWheelGain(std::int64_t row, double dy, const DesktopWheelModifiers& held)
{
    // Small movements and NaN change nothing. Every path returns true, whether or not the gain
    // moved.
    if (! (std::abs(dy) >= 1.0))
        return true;
    const auto rows = mixGestureRows(row);
    // The step starts from the gain of the row under the pointer, not from the mean of the
    // selection; the other rows follow by the same change in decibels.
    const auto headerGain = headerGainForRows(mixControlRows(row), row);
    // Only the sign of dy counts. At 2.0 with a multiplier of 1, a positive dy gives 1.97 and a
    // negative one 2.03.
    const auto step = (dy > 0.0 ? -1.0 : 1.0) * wheelStep * DesktopSliderWheelSensitivityStore::multiplierForKeyboard(held);
    const auto next = clampGain(headerGain + step);
    // At either end of the scale no burst is opened, and the timer of an open one is not extended.
    if (std::abs(next - headerGain) < minimumChange)
        return true;
    // Moving to other rows closes the running burst, so each set of rows gets its own commit.
    if (wheelRows.has_value() && *wheelRows != rows)
        finishWheelBurst();
    if (! wheelRows.has_value())
    {
        // Must come before wheelRows is set: snapshotGain finishes any open burst and would commit
        // this one before its first step.
        snapshotGain(rows);
        wheelRows = rows;
    }
    if (rows.size() >= 2)
        setGainRelativeLive(row, rows, next);
    else
        setGainLive(rows, next);
    // Each effective step starts the wait again, so the burst ends only after a pause.
    cancelWheelTimer();
    wheelTimer = async::Scheduler::current().postAfter(wheelBurstEnd, [this, weak = std::weak_ptr<bool>(alive)] {
        if (weak.expired() || ! *weak.lock())
            return;
        // The timer has already fired; forgetting its id keeps finishWheelBurst from cancelling
        // it.
        wheelTimer.reset();
        finishWheelBurst();
    });
    return true;
}

void TimelineMixGesture::finishWheelBurst()
{
    cancelWheelTimer();
    // The rows are taken out before the commit, so a callback that comes back here finds no burst
    // to commit twice.
    if (const auto rows = std::exchange(wheelRows, std::nullopt))
        commitGainFromSnapshot(*rows);
}

void TimelineMixGesture::cancelWheelTimer()
{
    if (wheelTimer.has_value())
        async::Scheduler::current().cancelTimer(*std::exchange(wheelTimer, std::nullopt));
}

// ---- Prompt

void TimelineMixGesture::promptHeaderGainDb(std::int64_t row, const juce::Component& context)
{
    const auto* view = state.description();
    if (view == nullptr || ! timeline_calls::validRow(*view, row) || ! validGainRow(row))
        return;
    // The row's id is kept instead of its index, as rows can be added, removed or reordered while
    // the dialog is open.
    const auto rowId = view->rows[static_cast<std::size_t>(row)].rowId;
    widgets::EditorNumericInputDialog::Setup setup { ui::tr("Set gain"), "dB", gainUiToDecibels(currentGain(row)), -60.0, 6.0,
                                                     "tablet_header_gain_db_field", "tablet_header_gain_db_apply" };
    widgets::showEditorGlassDialog<double>([setup] { return std::make_unique<widgets::EditorNumericInputDialog>(setup); }, context)
        .then([this, rowId, weak = std::weak_ptr<bool>(alive)](std::optional<double> db) {
            // The dialog can outlast this object, so the flag is checked before any member is
            // touched.
            if (! weak.expired() && *weak.lock())
                applyPromptedGainDb(rowId, db);
        });
}

void TimelineMixGesture::applyPromptedGainDb(std::int64_t rowId, std::optional<double> db)
{
    const auto* view = state.description();
    // No value means there is nothing to apply, and the timeline may have gone in the meantime.
    if (! db.has_value() || view == nullptr || ! state.isMounted())
        return;
    // The row may have moved while the dialog was open.
    const auto found = std::find_if(view->rows.begin(), view->rows.end(), [rowId](const TimelineRow& r) { return r.rowId == rowId; });
    if (found == view->rows.end())
        return;
    const auto row = static_cast<std::int64_t>(found - view->rows.begin());
    // Goes through headerGainSet, so a typed value also moves a selection relatively and is
    // committed like any other gesture.
    headerGainSet(row, decibelsToGainUi(checkedClamp(*db, -60.0, 6.0)));
}

// ---- Overlay

std::optional<double> TimelineMixGesture::liveGain(std::int64_t row) const
{
    if (const auto found = liveGains.find(row); found != liveGains.end())
        return found->second;
    return std::nullopt;
}

std::optional<double> TimelineMixGesture::livePan(std::int64_t row) const
{
    if (const auto found = livePans.find(row); found != livePans.end())
        return found->second;
    return std::nullopt;
}

void TimelineMixGesture::rowsChanged(const std::vector<TimelineRow>& previous)
{
    // A gesture keeps its rows by index and ends by index (a burst when it
    // commits, a drag when it ends or is put back): by then an index may name
    // another row. What it holds follows its rows, and a row that went leaves it.
    const auto* view = state.description();
    if (view == nullptr)
        return;
    const auto carried = TimelineRowUi::carriedRowIndices(previous, view->rows);
    // Fills a new map instead of renaming keys in place: when rows 0 and 1 swap, the first move
    // would otherwise overwrite the second row's value.
    const auto follow = [&carried](std::map<std::int64_t, double>& values) {
        std::map<std::int64_t, double> moved;
        for (const auto& [r, value] : values)
            if (const auto now = carried.find(r); now != carried.end())
                moved.emplace(now->second, value);
        values = std::move(moved);
    };
    follow(snapshot);
    follow(liveGains);
    follow(livePans);
    std::set<std::int64_t> panRows;
    for (const auto r : panRowsLive)
        if (const auto now = carried.find(r); now != carried.end())
            panRows.insert(now->second);
    panRowsLive = std::move(panRows);
    if (! wheelRows.has_value())
        return;
    Rows rows;
    for (const auto r : *wheelRows)
        if (const auto now = carried.find(r); now != carried.end())
            rows.push_back(now->second);
    if (rows.empty())
    {
        // Every row of the burst went: nothing is left to record.
        cancelWheelTimer();
        wheelRows.reset();
        snapshot.clear();
        return;
    }
    // The timer keeps running and will commit the rows that remain, under their new indices.
    wheelRows = std::move(rows);
}

void TimelineMixGesture::descriptionChanged()
{
    // A value still being dragged stays; a finished one is the description's now.
    std::erase_if(liveGains, [this](const auto& entry) { return ! snapshot.contains(entry.first); });
    // Pans have no snapshot; the marks that commitPan removes tell a held pan from a finished one.
    std::erase_if(livePans, [this](const auto& entry) { return ! panRowsLive.contains(entry.first); });
}

} // namespace tramelo
