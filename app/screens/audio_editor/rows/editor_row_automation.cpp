/*
 * Turns the project's stored automation lanes into engine curves, and repairs clip order and
 * automation state around deletes and loads. The pushes asked for from outside go through
 * automationPushQueue and resolve their row only when their turn comes; the bodies they run are
 * coroutines that clear the old effect and instrument curves and then send those that have points.
 * Since the project can change at each co_await, the bodies work on copies and look the row up
 * again between calls. Master curves are gathered from the lanes of the rows, so a full push ends
 * with them.
 */
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/access/editor_access.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "embedding/async/waits.h"
#include "app/core/text_units.h"
#include "app/models/automation_target_id.h"
#include "app/screens/audio_editor/automation_clip_folding.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/effect_chain_merge.h"
#include "app/screens/audio_editor/native_automation_points.h"
#include "app/screens/audio_editor/project_load_migrations.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <map>
#include <set>

namespace tramelo
{

// ---- Row and master automation pushed to the engine ------------------------

namespace
{
// The first lane with the id decides: when it has no points the result is null, even if a later
// lane of the row has the same id.
const AutomationTargetLane* laneWithPoints(const RowMixState& row, std::string_view targetId)
{
    for (const auto& target : row.targetLanes)
        if (target.lane.targetId == targetId)
            return target.lane.points.empty() ? nullptr : &target;
    return nullptr;
}
} // namespace

// The lanes count places in the saved chain, which keeps the slots the engine's chain lacks.
std::optional<std::int64_t> EditorRows::engineEffectIndex(bool master, std::int64_t rowIndex, std::int64_t savedIndex) const
{
    // Stands in for a row that is out of range or has no saved chain, so the lookup below has a
    // chain to read in each case.
    static const EffectChain none;
    const auto* saved = &none;
    if (master)
        saved = &openProject.masterEffects;
    else if (rowIndex >= 0 && rowIndex < static_cast<std::int64_t>(openProject.rows.size()))
        if (const auto found = openProject.rowEffects.find(openProject.rows[static_cast<std::size_t>(rowIndex)].rowId);
            found != openProject.rowEffects.end())
            saved = &found->second;
    // With saved slots 0, 1 and 2 and slot 1 lacking in the engine, saved index 2 has to reach the
    // engine as 1. Callers skip the lane when no index comes back.
    return liveEffectIndex(*saved, savedIndex, services.effectUnavailable);
}

// Finds the lane whose points play for a target, or null when there are none. The pointer leads
// into openProject.rowStates, so use it before the next co_await or change of the rows; the
// callers here copy the points at once.
const AutomationTargetLane* EditorRows::explicitAutomationLane(std::size_t rowIndex,
                                                                            std::string_view targetId) const
{
    // This comes before the master case too, so a master lookup with row 0 gives null in a project
    // without row states; beyond that the index plays no part for the master.
    if (rowIndex >= openProject.rowStates.size())
        return nullptr;
    // The master has no row of its own: its lanes go with the row that holds
    // them, which a move can take away from the top, and the lowest row
    // holding points decides.
    if (tramelo::parseAutomationTargetId(targetId).scope == "master")
    {
        for (const auto& row : openProject.rowStates)
            if (const auto* found = laneWithPoints(row, targetId))
                return found;
        return nullptr;
    }
    return laneWithPoints(openProject.rowStates[rowIndex], targetId);
}

// Pushes run one after another: each replaces the engine's curves, so one
// begun later must not be overtaken by the calls of one still sending. Each
// reads the state when its turn comes, for its row where it stands by then.
async::Task<> EditorRows::syncNativeAutomationForRow(std::int64_t index)
{
    // The row is noted now and its index found later: asked for row 3, with row 1 deleted before
    // the turn comes, the push goes to row 2.
    return automationPushQueue.enqueue<void>(
        [this, row = rowRefAt(index)] { return automationForRowBody(currentIndexOf(row), lifetime); }, lifetime);
}

// The master follows the row because its lanes are stored in the rows, so an edit of this row may
// have changed a master curve as well.
async::Task<> EditorRows::automationForRowBody(std::int64_t index, Alive alive)
{
    auto row = rowAutomationBody(index, alive);
    co_await row;
    auto master = masterAutomationBody(alive);
    co_await master;
}

async::Task<> EditorRows::syncNativeAutomationForAllRows()
{
    return automationPushQueue.enqueue<void>([this] { return automationForAllRowsBody(lifetime); }, lifetime);
}

async::Task<> EditorRows::automationForAllRowsBody(Alive alive)
{
    // The bodies below read lane points, not automation clips, so clips have to be folded into
    // points first or their curves would be left out of this push.
    if (canMutateProject())
        migrateAutomationClipsToLanePoints(openProject);
    // The rows as they stand now, each pushed where it stands by its turn: a
    // row deleted meanwhile moves the rows below it up, and walking by index
    // would pass over the one that took the current place.
    std::vector<RowRef> rows;
    for (std::int64_t index = 0; index < rowCount(); ++index)
        rows.push_back(rowRefAt(index));
    for (const auto& each : rows)
    {
        const auto index = currentIndexOf(each);
        if (index < 0)
            continue;
        auto row = rowAutomationBody(index, alive);
        co_await row;
    }
    // Sent once after the loop, not per row, because masterAutomationBody itself walks the lanes
    // of the whole project.
    auto master = masterAutomationBody(alive);
    co_await master;
}

async::Task<> EditorRows::syncNativeRowAutomationForRow(std::int64_t index)
{
    // Leaves the master curves as they are, unlike syncNativeAutomationForRow.
    return automationPushQueue.enqueue<void>(
        [this, row = rowRefAt(index)] { return rowAutomationBody(currentIndexOf(row), lifetime); }, lifetime);
}

// Sends the volume, gain and pan curves, then clears the row's effect and instrument curves and
// builds them again from the lanes. The clearing has to come first: a lane that was removed,
// emptied or orphaned is not sent, and only the clearing takes its old curve away.
async::Task<> EditorRows::rowAutomationBody(std::int64_t index, [[maybe_unused]] Alive alive)
{
    // A row deleted while the push waited arrives as a negative index; cast to an unsigned type it
    // is larger than any row count, so the second test stops it as well.
    if (! isValidRowIndex(index) || static_cast<std::size_t>(index) >= openProject.rowStates.size())
        co_return;
    // Copies: the state may change while the engine answers. The row is
    // looked up again before each call: one deleted meanwhile gets nothing
    // more, and its curves never reach the row that took its place.
    const auto row = rowRefAt(index);
    const auto mix = openProject.rowStates[static_cast<std::size_t>(index)];
    // A target without points gives an empty list, which is still sent, so that an earlier curve
    // is replaced and not kept.
    const auto curve = [this, index](const std::string& targetId) {
        const auto* lane = explicitAutomationLane(static_cast<std::size_t>(index), targetId);
        return lane != nullptr ? normalizedPointsForEngine(lane->lane.points) : embedding::EncodableList {};
    };
    // Both curves are built before the first co_await, so they belong to the same moment as the
    // copy in mix.
    const auto gainCurve = curve(rowMixAutomationTargetId("gain"));
    const auto panCurve = curve(rowMixAutomationTargetId("pan"));
    // Also updates index through the reference: when a row above goes away during a call, index
    // drops from 4 to 3 and the next call uses 3. Call it after each wait, before index is used
    // again.
    const auto standing = [this, row, &index] {
        index = currentIndexOf(row);
        return index >= 0;
    };

    auto volume = TrameloEngine::setTrackAutomationPoints(index, volumePointsForEngine(mix.volumeAutomation));
    co_await volume;
    if (! standing())
        co_return;
    auto gain = TrameloEngine::setRowGainAutomationPoints(index, gainCurve);
    co_await gain;
    if (! standing())
        co_return;
    auto pan = TrameloEngine::setRowPanAutomationPoints(index, panCurve);
    co_await pan;
    if (! standing())
        co_return;
    auto clearing = TrameloEngine::clearTrackEffectAutomationForRow(index);
    co_await clearing;
    if (! standing())
        co_return;
    std::vector<std::int64_t> midiClipIds;
    // The row's MIDI clips by their persistent id, with their engine ids.
    std::map<std::string, std::int64_t> clearedClips;
    // Clips with a negative engine id are left out, as there is nothing to address in the engine.
    for (const auto& clip : openProject.clips)
        if (clip->isMidi() && clip->rowIndex == index && clip->engineClipId >= 0)
        {
            midiClipIds.push_back(clip->engineClipId);
            clearedClips.emplace(clip->clipId, clip->engineClipId);
        }
    // A MIDI clip moved here from another row keeps its instrument lanes
    // there: cleared here, its curves are sent again from where they are.
    // A row without MIDI clips (most rows) looks at no other row.
    struct ClipCurve
    {
        std::int64_t engineId;
        std::string parameter;
        embedding::EncodableList points;
    };
    // Filled in full before the next co_await, with points already converted, so no reference into
    // another row's lanes has to outlive a wait.
    std::vector<ClipCurve> movedClipCurves;
    for (std::size_t other = 0; ! clearedClips.empty() && other < openProject.rowStates.size(); ++other)
        if (static_cast<std::int64_t>(other) != index)
            for (const auto& target : openProject.rowStates[other].targetLanes)
            {
                const auto& lane = target.lane;
                if (lane.points.empty() || target.orphan)
                    continue;
                const auto parsed = tramelo::parseAutomationTargetId(lane.targetId);
                // The lane's own parameter id wins; the one inside the target id is used only when
                // the lane has none.
                const auto parameter = lane.paramId.empty() ? parsed.paramId : lane.paramId;
                const auto clip = clearedClips.find(parsed.ownerKey);
                if (parsed.scope != "instrument" || parameter.empty() || clip == clearedClips.end())
                    continue;
                movedClipCurves.push_back({ clip->second, parameter, normalizedPointsForEngine(lane.points) });
            }
    // These calls name clips by engine id, so they need no fresh row index. The clearing ends
    // before the curves from other rows are sent, or it would wipe them again.
    for (const auto id : midiClipIds)
    {
        auto clearingClip = TrameloEngine::clearMidiClipPluginAutomation(id);
        co_await clearingClip;
    }
    for (const auto& curve : movedClipCurves)
    {
        auto sending = TrameloEngine::setMidiClipPluginAutomationPoints(curve.engineId, curve.parameter, curve.points);
        co_await sending;
    }

    // Walks the copy, so lanes edited during a wait do not disturb the loop; such edits reach the
    // engine with a later push.
    for (const auto& target : mix.targetLanes)
    {
        const auto& lane = target.lane;
        if (lane.points.empty() || target.orphan)
            continue;
        if (! standing())
            co_return;
        const auto parsed = tramelo::parseAutomationTargetId(lane.targetId);
        const auto parameter = lane.paramId.empty() ? parsed.paramId : lane.paramId;
        if (parsed.scope == "instrument")
        {
            // Searches the clips of the whole project, not just this row's, so a lane still
            // reaches its clip after the clip moved to another row.
            const auto clipAt = clipIndexForPersistentId(openProject.clips, parsed.ownerKey);
            if (clipAt < 0 || parameter.empty())
                continue;
            const auto engineId = openProject.clips[static_cast<std::size_t>(clipAt)]->engineClipId;
            if (engineId < 0)
                continue;
            auto sending = TrameloEngine::setMidiClipPluginAutomationPoints(engineId, parameter,
                                                                            normalizedPointsForEngine(lane.points));
            co_await sending;
            continue;
        }
        // Master lanes stored in this row are left to masterAutomationBody, which picks one source
        // for each target across the rows.
        if (parsed.scope == "master" || parsed.kind != "effect" || lane.effectIndex < 0 || parameter.empty())
            continue;
        const auto effect = engineEffectIndex(false, index, lane.effectIndex);
        if (! effect.has_value())
            continue;
        auto sending = TrameloEngine::setTrackEffectAutomationPoints(index, *effect, parameter, lane.min,
                                                                     lane.max, normalizedPointsForEngine(lane.points));
        co_await sending;
    }
}

async::Task<> EditorRows::syncNativeMasterAutomation()
{
    return automationPushQueue.enqueue<void>([this] { return masterAutomationBody(lifetime); }, lifetime);
}

async::Task<> EditorRows::masterAutomationBody([[maybe_unused]] Alive alive)
{
    // Row 0 only satisfies the range check; for a master target the lookup goes through the rows
    // from the top.
    const auto curve = [this](const std::string& targetId) {
        const auto* lane = explicitAutomationLane(0, targetId);
        return lane != nullptr ? normalizedPointsForEngine(lane->lane.points) : embedding::EncodableList {};
    };
    auto gain = TrameloEngine::setMasterGainAutomationPoints(curve(masterMixAutomationTargetId("gain")));
    co_await gain;
    auto pan = TrameloEngine::setMasterPanAutomationPoints(curve(masterMixAutomationTargetId("pan")));
    co_await pan;
    auto clearing = TrameloEngine::clearMasterEffectAutomation();
    co_await clearing;

    // Each master effect target once, described by the first row that holds
    // it and played from the first row that holds points for it.
    std::vector<AutomationLaneSnapshot> lanes;
    std::set<std::string> seen;
    for (const auto& mix : openProject.rowStates)
        for (const auto& target : mix.targetLanes)
        {
            const auto parsed = tramelo::parseAutomationTargetId(target.lane.targetId);
            // The insert stands last in the condition, so only master effect targets are recorded.
            // It also runs before the checks below: if the first row's description is an orphan,
            // later rows with the same target are passed over.
            if (parsed.scope != "master" || parsed.kind != "effect" || ! seen.insert(target.lane.targetId).second)
                continue;
            const auto parameter = trimmed(target.lane.paramId.empty() ? parsed.paramId : target.lane.paramId);
            const auto* played = explicitAutomationLane(0, target.lane.targetId);
            if (target.orphan || played == nullptr || target.lane.effectIndex < 0 || parameter.empty())
                continue;
            // Range and effect index come from this description, the points from the lane that
            // plays: if row 0 holds the target without points and row 2 has them, row 0 gives min
            // and max and row 2 the curve.
            auto lane = target.lane;
            lane.paramId = parameter;
            lane.points = played->lane.points;
            lanes.push_back(std::move(lane));
        }
    // The sends run over copies in a loop of their own, because rowStates may change while the
    // engine answers.
    for (const auto& lane : lanes)
    {
        const auto effect = engineEffectIndex(true, -1, lane.effectIndex);
        if (! effect.has_value())
            continue;
        auto sending = TrameloEngine::setMasterEffectAutomationPoints(*effect, lane.paramId, lane.min, lane.max,
                                                                      normalizedPointsForEngine(lane.points));
        co_await sending;
    }
}

// ---- A deleted row's clips and state coming back ---------------------------

void EditorRows::restoreClipOrderIndexes(const std::map<std::string, std::int64_t>& positions)
{
    auto& clips = openProject.clips;
    if (positions.empty() || clips.size() < 2)
        return;
    // Clips are put back from the lowest position up, so a later move does not push aside one
    // already placed. With clips a, b, c and the positions c 0 and b 2, c moves to the front,
    // giving c, a, b, and b already stands at 2.
    std::vector<std::pair<std::int64_t, std::string>> byPosition;
    for (const auto& [clipId, position] : positions)
        byPosition.emplace_back(position, clipId);
    // The map hands over its entries by clip id, so with a stable sort equal positions stay in id
    // order and the result is the same each time.
    std::stable_sort(byPosition.begin(), byPosition.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    bool moved = false;
    for (const auto& [position, clipId] : byPosition)
    {
        const auto from = clipIndexForPersistentId(clips, trimmed(clipId));
        if (from < 0)
            continue;
        // A position past the end means the last place: in a list of 4, position 9 becomes 3.
        // After the erase that is still a valid place to insert, namely the end.
        const auto to = std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(clips.size()) - 1);
        if (from == to)
            continue;
        auto clip = clips[static_cast<std::size_t>(from)];
        clips.erase(clips.begin() + from);
        clips.insert(clips.begin() + to, std::move(clip));
        moved = true;
    }
    // The index is told only when a clip really changed place.
    if (moved)
        clipIndex.markVisualMutation(false, nullptr, true);
}

bool EditorRows::anyRowHasPendingAutomationTarget() const
{
    // Without the service nothing counts as pending, so stabilizeAutomationTargets ends in its
    // first round without waiting.
    if (! services.hasPendingAutomationTargetRemap)
        return false;
    for (std::size_t row = 0; row < openProject.rows.size(); ++row)
        if (services.hasPendingAutomationTargetRemap(row))
            return true;
    return false;
}

async::Task<> EditorRows::stabilizeAutomationTargetsAfterProjectLoad()
{
    return stabilizeAutomationTargets(lifetime);
}

async::Task<> EditorRows::stabilizeAutomationTargets([[maybe_unused]] async::CancellationToken alive)
{
    // Checks before it waits, so a project with nothing pending is not delayed. The result of a
    // refresh is seen by the next round's check; the number of rounds is bounded, so targets that
    // stay unresolved cannot keep this running.
    for (int round = 0; round < automationTargetStabilizationRounds; ++round)
    {
        if (! anyRowHasPendingAutomationTarget())
            co_return;
        co_await async::delay(automationTargetStabilizationWait);
        if (services.refreshAutomationTargetsForAllRows)
        {
            auto refresh = services.refreshAutomationTargetsForAllRows(true);
            co_await refresh;
        }
    }
}

async::Task<> EditorRows::ensureLoadedAutomationDisplayRowsExist()
{
    return ensureAutomationDisplayRow(lifetime);
}

// Adds a row at load when the last row still holds automation clips that were not folded into lane
// points; otherwise it changes nothing.
async::Task<> EditorRows::ensureAutomationDisplayRow([[maybe_unused]] async::CancellationToken alive)
{
    const auto& project = openProject;
    // The last row's state is read by the row's index, so there must be at least one row and a
    // state for each of them.
    if (project.rows.empty() || project.rowStates.size() < project.rows.size())
        co_return;
    const auto& clipsByTarget = project.rowStates[project.rows.size() - 1].automationClips;
    // A target whose clip list is empty does not count, so the map having entries is not enough.
    const bool keptClips = std::any_of(clipsByTarget.begin(), clipsByTarget.end(),
                                       [](const auto& entry) { return ! entry.second.empty(); });
    if (keptClips)
    {
        auto adding = addRowImpl();
        co_await adding;
    }
}


} // namespace tramelo
