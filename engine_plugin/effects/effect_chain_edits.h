#pragma once

#include "engine_plugin/effects/effect_parameter_lane.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <vector>

namespace tramelo_engine
{

// A chain is two parallel lists: the graph node of each effect in processing
// order, and the identifier each was inserted with. These edits keep them
// aligned; the engine owns the lists and the graph.
using EffectNodeId = juce::AudioProcessorGraph::NodeID;

// Keeps the entries whose node still exists (and, with dropRepeats, the first
// of each id), carrying the identifier at the same position along; then no
// identifier list is left longer than the node list.
void pruneEffectChainLists(juce::Array<EffectNodeId>& nodeIds, juce::StringArray& effectIds,
                           const std::function<bool(EffectNodeId)>& nodeExists, bool dropRepeats);

// Moves the entry at `from` so that it ends at min(to, n - 1). Needs
// 0 <= from < n, 0 <= to <= n and from != to; returns the new position, or
// nothing when the indices fail (the lists are then unchanged).
std::optional<int> moveEffectChainEntry(juce::Array<EffectNodeId>& nodeIds, juce::StringArray& effectIds, int from,
                                        int to);

// Takes the entry at `index` out of both lists; nothing when out of range.
std::optional<EffectNodeId> removeEffectChainEntry(juce::Array<EffectNodeId>& nodeIds, juce::StringArray& effectIds,
                                                   int index);

// Lane positions follow a move from `from` to `to`; every lane is applied afresh.
void remapEffectLanesAfterMove(std::vector<EffectParameterLane>& lanes, int from, int to);

// Lanes of the removed effect go; those above it move down by one.
void remapEffectLanesAfterRemoval(std::vector<EffectParameterLane>& lanes, int index);

// Sets, replaces or removes the lane of (effect index, trimmed parameter id):
// the points are normalised; an empty list removes the lane (the others keep
// their order); otherwise a non-finite min reads 0, a non-finite max 1, and
// the two are put in order. False, with nothing changed, for a blank id.
bool setEffectLanePoints(std::vector<EffectParameterLane>& lanes, int effectIndex, const juce::String& parameterId,
                         float min, float max, std::vector<AutomationPoint> points);

} // namespace tramelo_engine
