#pragma once

#include <juce_core/juce_core.h>

namespace tramelo_engine
{

// Editor windows are found by text keys: a chain effect's by its graph node
// id, a row's hosted instrument (its live voice and every hosted clip of the
// row share one window) and a clip's own editor as below.
inline juce::String liveRowEditorKey(int rowId)
{
    return "row-live:" + juce::String(rowId);
}

inline juce::String clipKey(int clipIndex)
{
    return "clip:" + juce::String(clipIndex);
}

inline juce::String nodeEditorKey(juce::uint32 nodeId)
{
    return juce::String(nodeId);
}

} // namespace tramelo_engine
