// Automation undo steps on the editor's side: the appliers that copy a
// step's points and automation clips into the model, and the pushes that
// bring the engine's curves and current values up to them.

#include "app/core/text_units.h"
#include "app/models/automation_point_sanitizer.h"
#include "app/models/automation_target_id.h"
#include "app/screens/audio_editor/automation_clip_folding.h"
#include "app/screens/audio_editor/automation_undo_actions.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <chrono>

namespace tramelo
{

// Brings the model and then the engine to the state an automation undo step describes. The
// applyPersisted functions overwrite a row's points, clips or base lane and refresh the view, with
// no engine call of their own, while syncAutomationTargetToCurrentTime works out the one value a
// target has at the transport position and sends it. They share openProject.rowStates, where the
// "volume" curve sits in volumeAutomation, other targets in targetLanes, and clips of either kind
// in automationClips. automationClipsBaseLane reads a lane out in the form that
// applyPersistedTargetAutomationClipsState takes back as its base.
RowMixState* EditorRows::rowStateForAutomationUndo(std::int64_t row)
{
    if (! isValidRowIndex(row))
        return nullptr;
    // rowStates can be shorter than rows, so it grows before the indexing below. Growing may move
    // the elements: a pointer returned earlier must not be kept across another call.
    if (openProject.rowStates.size() < openProject.rows.size())
        openProject.rowStates.resize(openProject.rows.size());
    return &openProject.rowStates[static_cast<std::size_t>(row)];
}

void EditorRows::applyPersistedRowAutomationState(std::int64_t row, const AutomationPoints& points)
{
    auto* mix = rowStateForAutomationUndo(row);
    if (mix == nullptr)
        return;
    mix->volumeAutomation = points;
    refreshAudioEditorView();
}

void EditorRows::applyPersistedTargetAutomationState(std::int64_t row, const std::string& targetId,
                                                     const AutomationPoints& points)
{
    auto* mix = rowStateForAutomationUndo(row);
    if (mix == nullptr || targetId.empty())
        return;
    // The row keeps its volume curve apart from its other targets.
    if (targetId == "volume")
    {
        mix->volumeAutomation = points;
        refreshAudioEditorView();
        return;
    }
    auto& lanes = mix->targetLanes;
    auto lane = std::find_if(lanes.begin(), lanes.end(), [&targetId](const auto& each) { return each.lane.targetId == targetId; });
    if (lane == lanes.end())
    {
        // A lane the row no longer describes comes back with what its id says.
        lane = lanes.insert(lanes.end(), { automationLaneForTargetId(targetId), false });
    }
    // Only the points are replaced. A lane that was already there keeps its parameter id, effect
    // index and range.
    lane->lane.points = points;
    refreshAudioEditorView();
}

void EditorRows::applyPersistedTargetAutomationClipsState(std::int64_t row, const std::string& targetId,
                                                          const std::vector<AutomationClipSnapshot>& clips,
                                                          const AutomationClipsBaseLane* base)
{
    auto* mix = rowStateForAutomationUndo(row);
    if (mix == nullptr || targetId.empty())
        return;
    auto& byTarget = mix->automationClips;
    auto entry = std::find_if(byTarget.begin(), byTarget.end(), [&targetId](const auto& each) { return each.first == targetId; });
    if (entry == byTarget.end())
        entry = byTarget.insert(byTarget.end(), { targetId, {} });
    // The whole list is replaced, so an empty step leaves the target with an empty entry rather
    // than none.
    entry->second = clips;
    // A null base changes the clips alone. With a base, a target other than volume has its lane
    // erased, overwritten whole (description as well as points) or appended, depending on
    // base->exists and on whether the row has the lane now.
    if (base != nullptr)
    {
        // A save or an engine push since folded clips into this lane: the
        // lane beneath them comes back, else the folded curve would stay.
        auto& lanes = mix->targetLanes;
        const auto lane = std::find_if(lanes.begin(), lanes.end(), [&targetId](const auto& each) { return each.lane.targetId == targetId; });
        if (targetId == "volume")
            mix->volumeAutomation = base->lane.points;
        else if (! base->exists)
        {
            if (lane != lanes.end())
                lanes.erase(lane);
        }
        else if (lane != lanes.end())
            lane->lane = base->lane;
        else
            lanes.push_back({ base->lane, false });
    }
    refreshAudioEditorView();
}

AutomationClipsBaseLane EditorRows::automationClipsBaseLane(std::int64_t row, const std::string& targetId)
{
    AutomationClipsBaseLane base;
    const auto* mix = rowStateForAutomationUndo(row);
    if (mix == nullptr)
        return base;
    if (targetId == "volume")
    {
        // Volume counts as existing even when its curve has no points, because the row holds that
        // field in any case.
        base.exists = true;
        base.lane.targetId = targetId;
        base.lane.points = mix->volumeAutomation;
        return base;
    }
    for (const auto& target : mix->targetLanes)
        if (target.lane.targetId == targetId)
            return { true, target.lane };
    return base;
}

async::Task<> EditorRows::syncNativePluginAutomationForRow(std::int64_t index)
{
    return syncNativeAutomationForRow(index);
}

// Looks on the row itself first, then takes the first match in row order; a negative row skips the
// first lookup. The pointer leads into a row's lanes and holds only until they change, so copy
// what is needed before waiting.
const AutomationTargetLane* EditorRows::automationTargetDescription(std::int64_t row, const std::string& targetId) const
{
    if (row >= 0)
        if (const auto* own = explicitAutomationLane(static_cast<std::size_t>(row), targetId))
            return own;
    for (std::size_t each = 0; each < openProject.rowStates.size(); ++each)
        for (const auto& target : openProject.rowStates[each].targetLanes)
            if (target.lane.targetId == targetId)
                return &target;
    return nullptr;
}

async::Task<> EditorRows::syncAutomationTargetToCurrentTime(std::int64_t row, std::string targetId,
                                                            [[maybe_unused]] Alive alive)
{
    if (targetId == "volume" || ! isValidRowIndex(row))
        co_return;
    // The points must be the row's own. Another row's lane may lend its range and parameter id
    // below, but never its curve, and a target with clips but no lane here sends nothing.
    const auto* own = explicitAutomationLane(static_cast<std::size_t>(row), targetId);
    if (own == nullptr)
        co_return;
    const auto parsed = tramelo::parseAutomationTargetId(targetId);
    // The description: the row's, else any row's, else what the id says.
    AutomationLaneSnapshot description;
    description.effectIndex = parsed.effectIndex;
    description.paramId = parsed.paramId;
    if (const auto* described = automationTargetDescription(row, targetId))
        description = described->lane;
    if (parsed.kind == "volume")
        co_return;

    // mix and own refer into rowStates, which may change during a wait. Everything taken from them
    // is read before the first co_await.
    const auto& mix = openProject.rowStates[static_cast<std::size_t>(row)];
    const double atMs = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(stateFields.transport.transportPosition).count());
    double value = evaluateAutomationAtMs(own->lane.points, atMs, defaultAutomationValue(targetId));
    // A clip active at this time overrides the lane's value. Its points are timed from its own
    // start: with a start of 2000 ms and a length of 1000 ms, a transport at 2500 ms reads the
    // clip at 500 ms.
    for (const auto& [clipTarget, clips] : mix.automationClips)
        if (clipTarget == targetId)
            if (const auto* clip = activeAutomationClipAtTime(clips, atMs))
                value = evaluateAutomationAtMs(clip->points, std::clamp(atMs - clip->startMs, 0.0, clip->lengthMs), value);
    const double normalized = std::clamp(value, 0.0, 1.0);
    // Maps 0..1 onto the target's range: with min -12 and max 12, 0.75 gives -12 + 0.75 * 24 = 6.
    // Instrument parameters are sent the normalized value instead.
    const double ranged = description.min + normalized * (description.max - description.min);
    const auto parameter = description.paramId.empty() ? parsed.paramId : description.paramId;
    // The id's own mix parameter wins over the described one. Trimming and lowering the case let "
    // Pan " match "pan".
    const auto mixParameter = lowerAscii(trimmed(parsed.mixParam.empty() ? parameter : parsed.mixParam));
    const bool mixKind = parsed.kind == "mix";
    auto& refresh = undoHistory.effectRefresh().hooks();

    if (parsed.scope == "instrument")
    {
        const auto clipAt = clipIndexForPersistentId(openProject.clips, parsed.ownerKey);
        // A clip that is no longer listed, or has a negative engine id, gets no call.
        const auto engineId = clipAt < 0 ? -1 : openProject.clips[static_cast<std::size_t>(clipAt)]->engineClipId;
        if (engineId >= 0)
        {
            auto sending = TrameloEngine::setMidiClipPluginParameter(engineId, parameter, normalized);
            co_await sending;
        }
    }
    else if (parsed.scope == "master")
    {
        if (mixKind && (mixParameter == "gain" || mixParameter == "pan"))
        {
            auto sending = mixParameter == "gain" ? TrameloEngine::setMasterGain(ranged) : TrameloEngine::setMasterPan(ranged);
            co_await sending;
        }
        else if (const auto effect = engineEffectIndex(true, -1, description.effectIndex);
                 parsed.kind == "effect" && description.effectIndex >= 0 && effect.has_value())
        {
            // The engine has its own effect numbering, so the described index is translated first;
            // without a counterpart nothing is sent.
            auto sending = TrameloEngine::setMasterEffect(*effect, parameter, ranged);
            co_await sending;
            if (refresh.masterEffectsPageRefresh)
                refresh.masterEffectsPageRefresh();
        }
    }
    else if (mixKind && (mixParameter == "gain" || mixParameter == "pan"))
    {
        auto sending = mixParameter == "gain" ? TrameloEngine::setRowGain(row, ranged) : TrameloEngine::setRowPan(row, ranged);
        co_await sending;
    }
    else if (const auto effect = engineEffectIndex(false, row, description.effectIndex);
             parsed.kind == "effect" && description.effectIndex >= 0 && effect.has_value())
    {
        auto sending = TrameloEngine::setTrackEffect(row, *effect, parameter, ranged);
        co_await sending;
        refresh.refreshRowEffectsPanel(row);
    }
    // Stores the normalized value, so entries stay within 0..1 whatever the target's range.
    lastPushedAutomationValues[automationPushKey(row, targetId)] = normalized;
}

std::string EditorRows::automationPushKey(std::int64_t row, std::string_view targetId)
{
    // Row 3 with "volume" gives "3|volume". The row part has no bar, so keys of different rows
    // cannot collide. It is the row's index, not its id.
    return std::to_string(row) + "|" + std::string(targetId);
}

async::Task<> EditorRows::ensureAutomationClipDisplayRowExists(std::int64_t row)
{
    // Only the last row gets a new one below it: with five rows, row 4 adds a sixth and row 3 adds
    // none. An empty project is left alone, as its last index would be -1.
    if (row < 0 || row != rowCount() - 1)
        co_return;
    auto adding = addRowImpl();
    co_await adding;
}

} // namespace tramelo
