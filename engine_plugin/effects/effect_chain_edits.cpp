/*
 * Keeps a chain's node ids, its identifier strings and the automation lanes that address effects
 * by position in step while entries are dropped, moved or removed. The functions hold no state and
 * take no lock, so the caller must guard the lists it passes. A lane stores only an index, so each
 * list edit has to be followed by the matching lane remap, given the position the edit really
 * used.
 */
#include "engine_plugin/effects/effect_chain_edits.h"

#include "engine_plugin/engine/automation_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo_engine
{

void pruneEffectChainLists(juce::Array<EffectNodeId>& nodeIds, juce::StringArray& effectIds,
                           const std::function<bool(EffectNodeId)>& nodeExists, bool dropRepeats)
{
    juce::Array<EffectNodeId> keptIds;
    juce::StringArray keptNames;
    for (int i = 0; i < nodeIds.size(); ++i)
    {
        const auto id = nodeIds.getReference(i);
        // keptIds doubles as the record of ids already seen: for nodes 7, 9, 7 with dropRepeats,
        // the second 7 goes together with its identifier.
        if (! nodeExists(id) || (dropRepeats && keptIds.contains(id)))
            continue;
        keptIds.add(id);
        if (i < effectIds.size())
            keptNames.add(effectIds[i]);
    }
    nodeIds.swapWith(keptIds);
    effectIds = std::move(keptNames);
    while (effectIds.size() > nodeIds.size())
        effectIds.remove(effectIds.size() - 1);
}

std::optional<int> moveEffectChainEntry(juce::Array<EffectNodeId>& nodeIds, juce::StringArray& effectIds, int from,
                                        int to)
{
    const int n = nodeIds.size();
    if (from < 0 || from >= n || to < 0 || to > n || from == to)
        return std::nullopt;
    const auto id = nodeIds.getReference(from);
    const bool hasName = from < effectIds.size();
    const auto name = hasName ? effectIds[from] : juce::String();
    nodeIds.remove(from);
    // The removal has shortened the list, so `to` may now exceed the last insert position: with
    // four entries, moving 0 to 4 leaves three and lands at 3.
    const int target = std::min(to, nodeIds.size());
    nodeIds.insert(target, id);
    if (hasName)
    {
        effectIds.remove(from);
        // The identifier list may be the shorter one. With four nodes and two identifiers, moving
        // 0 to 3 puts the identifier at 1, the end of what is left.
        effectIds.insert(std::clamp(target, 0, effectIds.size()), name);
    }
    return target;
}

std::optional<EffectNodeId> removeEffectChainEntry(juce::Array<EffectNodeId>& nodeIds, juce::StringArray& effectIds,
                                                   int index)
{
    if (! juce::isPositiveAndBelow(index, nodeIds.size()))
        return std::nullopt;
    const auto id = nodeIds.getReference(index);
    nodeIds.remove(index);
    if (index < effectIds.size())
        effectIds.remove(index);
    return id;
}

void remapEffectLanesAfterMove(std::vector<EffectParameterLane>& lanes, int from, int to)
{
    for (auto& lane : lanes)
    {
        // Moving 1 to 3 turns lane positions 1, 2, 3 into 3, 1, 2; moving 3 to 1 turns them into
        // 2, 3, 1.
        if (lane.effectIndex == from)
            lane.effectIndex = to;
        else if (from < to && lane.effectIndex > from && lane.effectIndex <= to)
            --lane.effectIndex;
        else if (to < from && lane.effectIndex >= to && lane.effectIndex < from)
            ++lane.effectIndex;
        // NaN equals no value, so a comparison with the last applied value cannot match.
        lane.lastAppliedValue = std::numeric_limits<float>::quiet_NaN();
    }
}

void remapEffectLanesAfterRemoval(std::vector<EffectParameterLane>& lanes, int index)
{
    // Erase before shifting: the other way round, lanes of the next effect would drop to `index`
    // and be erased too.
    std::erase_if(lanes, [index](const EffectParameterLane& lane) { return lane.effectIndex == index; });
    for (auto& lane : lanes)
    {
        if (lane.effectIndex > index)
            --lane.effectIndex;
        lane.lastAppliedValue = std::numeric_limits<float>::quiet_NaN();
    }
}

bool setEffectLanePoints(std::vector<EffectParameterLane>& lanes, int effectIndex, const juce::String& parameterId,
                         float min, float max, std::vector<AutomationPoint> points)
{
    const auto id = parameterId.trim();
    if (id.isEmpty())
        return false;
    const auto found = std::find_if(lanes.begin(), lanes.end(), [&](const EffectParameterLane& lane) {
        return lane.effectIndex == effectIndex && lane.parameterId == id;
    });
    // Normalised before the empty test, so a list that loses all its points here also removes the
    // lane.
    sanitiseAutomationPoints(points, 1.0f);
    if (points.empty())
    {
        if (found != lanes.end())
            lanes.erase(found);
        return true;
    }
    const float low = std::isfinite(min) ? min : 0.0f;
    const float high = std::isfinite(max) ? max : 1.0f;
    // emplace_back may move the vector's storage, so `found` must not be used from here on.
    auto& lane = found != lanes.end() ? *found : lanes.emplace_back();
    lane.effectIndex = effectIndex;
    lane.parameterId = id;
    lane.min = std::min(low, high);
    lane.max = std::max(low, high);
    lane.points = std::move(points);
    return true;
}

} // namespace tramelo_engine
