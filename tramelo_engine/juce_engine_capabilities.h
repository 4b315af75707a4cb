#pragma once

#include "embedding/encodable_value.h"

#include <string>
#include <vector>

namespace tramelo
{

// What the engine says it can host.
struct JuceEngineCapabilities
{
    bool externalPluginHosting = true;
    std::vector<std::string> supportedPluginFormats { "VST3" };
    bool nativePluginEditor = false;

    // The record of an engine that cannot be asked.
    static JuceEngineCapabilities defaults() { return {}; }
    // A null reply gives the defaults; a reply that is not a string-keyed map fails.
    static JuceEngineCapabilities fromReply(const embedding::EncodableValue& reply);

    friend bool operator==(const JuceEngineCapabilities&, const JuceEngineCapabilities&) = default;
};

} // namespace tramelo
