/*
 * Writes and reads a graph node's bypass state. Where the processor has a bypass parameter, a read
 * reports that parameter, and the node's own flag answers only for processors without one.
 */
#include "engine_plugin/effects/node_bypass.h"

#include <cmath>
#include <limits>

namespace tramelo_engine
{

void setNodeBypassed(juce::AudioProcessorGraph::Node& node, bool bypassed)
{
    if (auto* parameter = node.getProcessor()->getBypassParameter())
        parameter->setValueNotifyingHost(bypassed ? 1.0f : 0.0f);
    node.setBypassed(bypassed);
}

bool nodeIsBypassed(const juce::AudioProcessorGraph::Node& node)
{
    if (const auto* parameter = node.getProcessor()->getBypassParameter())
        return std::abs(parameter->getValue()) > std::numeric_limits<float>::min(); // anything but zero
    return node.isBypassed();
}

} // namespace tramelo_engine
