/*
 * Takes what the expanded rows' panels report and turns it into state changes, rebuilds and calls
 * on the current description's callbacks. Reads go through the description, which can be null, so
 * each path that needs it checks it first. A committed volume lane is the exception: it is kept in
 * an overlay that shadows the description until descriptionChanged clears it. A pan gesture runs
 * from a recorded start through live updates to one end, either the slider's release or
 * finishHeldPan, and whichever comes first takes the start.
 */
#include "app/screens/audio_timeline_pro/timeline_row_panels.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "embedding/async/run_detached.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
// Yields an empty string for a target that is no object or has no text id, so callers can treat
// empty as "no usable id".
std::string trimmedId(const Json& target)
{
    if (! target.is_object() || ! target.contains("id") || ! target["id"].is_string())
        return {};
    return juce::String(target["id"].get<std::string>()).trim().toStdString();
}
} // namespace

TimelineRowPanels::TimelineRowPanels(AudioCanvasTimelineState& s) : state(s) {}

void TimelineRowPanels::reportEffectsPanelHeight(std::int64_t row, double height)
{
    auto& heights = state.rowUi().panelHeights;
    // A NaN height would pass through std::max and the jitter test below and stay stored, so
    // non-finite reports stop here.
    if (! state.isMounted() || row < 0 || row >= static_cast<std::int64_t>(heights.size()) || ! std::isfinite(height))
        return;
    const auto shown = std::max(height, TimelineRowEffectsPanelInputs::minimumHeight);
    auto& stored = heights[static_cast<std::size_t>(row)];
    // Layout jitter does not rebuild the timeline.
    if (std::abs(stored - shown) <= 0.5)
        return;
    // Stored before the rebuild so that the rebuild and the scroll sync after it both work from
    // the new height. A report of 90 is stored as 176; a following 176.4 changes nothing.
    stored = shown;
    state.stateHost().rebuildTimeline();
    state.syncVerticalScrollOffsetAfterGeometryChange();
}

void TimelineRowPanels::registerParameterRevealer(std::int64_t rowId, std::function<void(std::int64_t, const std::string&)> revealer)
{
    revealers[rowId] = std::move(revealer);
}

void TimelineRowPanels::pruneParameterRevealers()
{
    const auto* view = state.description();
    if (view == nullptr)
        return;
    // Revealers are keyed by row id, not by index, so a row that only moved keeps its entry and
    // one that is gone loses it.
    std::erase_if(revealers, [view](const auto& entry) {
        return std::none_of(view->rows.begin(), view->rows.end(), [&](const TimelineRow& r) { return r.rowId == entry.first; });
    });
}

void TimelineRowPanels::effectSelected(std::int64_t row, std::int64_t effect)
{
    if (const auto* view = state.description())
        callTimelineDescription("onRowEffectOpened", view->callbacks.onRowEffectOpened, row, effect);
}

const AutomationPoints& TimelineRowPanels::shownVolumePoints(std::int64_t row) const
{
    // Returning a reference needs an object that outlives the call, hence one shared empty list
    // for the cases without points.
    static const AutomationPoints none;
    // The overlay is asked first, so a committed list wins over the description's, even when it is
    // empty.
    if (const auto found = committedVolume.find(row); found != committedVolume.end())
        return found->second;
    const auto* view = state.description();
    if (view == nullptr || row < 0 || row >= static_cast<std::int64_t>(view->rowVolumeAutomation.size()))
        return none;
    return view->rowVolumeAutomation[static_cast<std::size_t>(row)];
}

void TimelineRowPanels::commitVolumeAutomation(std::int64_t row, const AutomationPoints& points)
{
    const auto* view = state.description();
    if (view == nullptr || ! state.allowProjectMutation() || ! timeline_calls::validRow(*view, row))
        return;
    // This must be a copy: shownVolumePoints may return a reference into committedVolume, and the
    // next assignment would overwrite the old points before they are reported.
    const auto before = shownVolumePoints(row);
    // The lane shows the new points at once; the editor's list stays its own.
    committedVolume[row] = points;
    callTimelineDescription("onRowVolumeAutomationCommitted", view->callbacks.onRowVolumeAutomationCommitted, row, before, points);
    state.stateHost().rebuildTimeline();
    // The description is fetched again because the callback and the rebuild above run in between
    // and may have replaced it.
    if (const auto* now = state.description(); now != nullptr && now->callbacks.onSyncRowAutomation)
    {
        auto maps = Json::array();
        for (const auto& p : points)
            maps.push_back({ { "x", p.x }, { "volume", p.value } });
        guardedTimelineCall("onSyncRowAutomation", [&] { async::runDetached(now->callbacks.onSyncRowAutomation(row, maps)); });
    }
}

void TimelineRowPanels::panChanged(const std::vector<std::int64_t>& rows, double pan)
{
    if (! panEndedByEditor)
        state.mixGesture().setPanLive(rows, pan);
}

void TimelineRowPanels::finishHeldPan()
{
    // Taking the start out makes the slider's later release find none in panChangeEnded, so the
    // gesture is not committed twice.
    const auto start = std::exchange(panStart, std::nullopt);
    if (! start.has_value())
        return;
    panEndedByEditor = true;
    auto& mix = state.mixGesture();
    // A group lead's live pan is in the editor's group already.
    const auto rows = mix.rowsPannedLive();
    // Each row is committed on its own, from the common start to the pan it shows now.
    for (const auto r : rows)
        mix.commitPan({ r }, *start, state.shownRowPan(r));
}

void TimelineRowPanels::panChangeEnded(std::int64_t row)
{
    // An end without a recorded start commits nothing.
    const auto start = std::exchange(panStart, std::nullopt);
    if (! start.has_value())
        return;
    auto& mix = state.mixGesture();
    // The new pan is the one the view shows now: the live updates reached the editor.
    mix.commitPan(mix.mixControlRows(row), *start, state.shownRowPan(row));
}

void TimelineRowPanels::openAutomationTabForTarget(const std::vector<std::string>& extraHaloKeys, std::int64_t row, const std::string& targetId)
{
    const auto* view = state.description();
    if (view == nullptr || ! timeline_calls::validRow(*view, row))
        return;
    std::vector<Json> targets;
    if (view->callbacks.automationTargetsForRow)
        guardedTimelineCall("automationTargetsForRow", [&] { targets = view->callbacks.automationTargetsForRow(row); });
    const auto wanted = juce::String(targetId).trim().toStdString();
    std::string resolved = "volume";
    // The wanted id must be non-empty, since malformed targets also trim to an empty id and would
    // match it. With targets "pan" and "volume", a wanted " volume " gives "volume", an unknown id
    // falls back to the first, "pan", and an empty target list leaves "volume".
    if (std::any_of(targets.begin(), targets.end(), [&](const Json& t) { return trimmedId(t) == wanted && ! wanted.empty(); }))
        resolved = wanted;
    else if (! targets.empty() && ! trimmedId(targets.front()).empty())
        resolved = trimmedId(targets.front());
    auto& ui = state.rowUi();
    // The tab's row and target are set before the row is expanded, so the expansion already finds
    // them.
    ui.automationTabRow = row;
    ui.automationTabTargetId = resolved;
    state.ensureRowExpanded(row, 2);
    if (auto* highlighter = state.description()->mixHighlighter)
    {
        std::vector<widgets::HaloKey> keys { widgets::HaloKey("row:" + juce::String(row) + ":automation_tab") };
        for (const auto& k : extraHaloKeys)
            keys.emplace_back(juce::String(k));
        highlighter->trigger(keys);
    }
}

void TimelineRowPanels::descriptionChanged()
{
    // The overlay is dropped for all rows at once, because the new description's points now count.
    // Pruning compares with that new description too, so it must already be in place when this is
    // called.
    committedVolume.clear();
    pruneParameterRevealers();
}

void TimelineRowPanels::dispose()
{
    committedVolume.clear();
    // Without a start, a release that arrives after this commits nothing.
    panStart.reset();
}

} // namespace tramelo
