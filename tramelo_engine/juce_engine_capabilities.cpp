/*
 * Turns the engine's capability reply into a record. Only a null reply keeps the defaults; with a
 * map, each field is taken from the reply.
 */
#include "tramelo_engine/juce_engine_capabilities.h"

#include "tramelo_engine/audio_route_v2.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo
{

JuceEngineCapabilities JuceEngineCapabilities::fromReply(const embedding::EncodableValue& reply)
{
    if (reply.isNull())
        return defaults();

    const auto map = reply::stringKeyedMap(reply);
    JuceEngineCapabilities capabilities;
    // A map without this key gives false, although the member's default is true.
    capabilities.externalPluginHosting = reply::isExactlyTrue(reply::entry(map, "externalPluginHosting"));
    capabilities.nativePluginEditor = reply::isExactlyTrue(reply::entry(map, "nativePluginEditor"));
    // The member starts with "VST3", which would otherwise stay in front of the reported formats:
    // a reply listing only "AU" would give both.
    capabilities.supportedPluginFormats.clear();

    // Not a list gives no formats; order and duplicates are the engine's.
    if (const auto formats = reply::listItems(reply::entry(map, "supportedPluginFormats")))
        for (const auto& format : *formats)
            if (auto text = reply::trimmed(route_wire::nullableText(format).value_or(std::string())); ! text.empty())
                capabilities.supportedPluginFormats.push_back(std::move(text));

    return capabilities;
}

} // namespace tramelo
