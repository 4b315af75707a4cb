// "scanPlugins", "rescanPlugins" and the crash-quarantine methods. A scan loads
// every plug-in file in a child program and takes seconds, so it runs on the
// catalog's scan thread and the call is answered when it ends; the message
// loop stays free meanwhile. Scans never overlap: the catalog serialises them.
#include "engine_plugin/bridge/plugin_scan_methods.h"

#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/asset_job.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/bridge/tramelo_engine_plugin.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/engine/juce_engine.h"

#include <algorithm>

namespace tramelo_engine::methods
{
using tramelo::embedding::EncodableList;
using tramelo::embedding::EncodableMap;

namespace
{
// Only the strings of a "searchPaths" list count; anything else gives none.
juce::StringArray searchPathsArgument(MethodContext& context)
{
    juce::StringArray paths;
    if (const auto* list = readListArgument(context.arguments, "searchPaths"))
        for (const auto& item : *list)
            if (const auto* text = item.getIf<std::string>())
                paths.add(toJuceString(*text));
    return paths;
}

juce::String pluginIdArgument(const EncodableMap* arguments)
{
    return toJuceString(readStringArgument(arguments, "pluginId", {}));
}

const std::string& nameOf(const EncodableValue& map)
{
    return *map.getIf<EncodableMap>()->at(EncodableValue("name")).getIf<std::string>();
}

// Runs a scan on the catalog's thread and answers the resulting list. The
// catalog outlives an engine restart and its scan reads only plug-in files, so
// a restart meanwhile keeps the answer: cancelled, it would leave the editor's
// catalogue behind the list the engine now loads from.
void answerAfterScan(MethodContext& context, std::function<juce::Array<juce::PluginDescription>()> scan)
{
    AssetJob::PendingResult pending(std::move(context.result));
    AssetJob::submit(pluginHost().getPluginCatalog().scanPool(), "plugin scan", context.plugin.getEngineEpoch(),
                     pending,
                     [scan = std::move(scan)]() -> AssetJob::Completion {
                         auto plugins = scan();
                         return [plugins = std::move(plugins)](tramelo::embedding::MethodResult& result) {
                             result.success(encodePluginDescriptions(plugins));
                         };
                     },
                     AssetJob::OnRestart::answer);
}
} // namespace

EncodableValue encodePluginDescriptions(const juce::Array<juce::PluginDescription>& plugins)
{
    EncodableList maps;
    juce::StringArray ids;
    for (const auto& description : plugins)
    {
        const auto id = description.fileOrIdentifier.isNotEmpty() ? description.fileOrIdentifier : description.name;
        if (id.isEmpty() || ids.contains(id, false))
            continue;
        ids.add(id);
        EncodableMap map;
        const auto put = [&map](const char* key, EncodableValue value) { map[EncodableValue(key)] = std::move(value); };
        put("id", EncodableValue(id.toStdString()));
        put("name", EncodableValue((description.name.isNotEmpty() ? description.name : id).toStdString()));
        if (description.pluginFormatName.isNotEmpty())
            put("format", EncodableValue(description.pluginFormatName.toStdString()));
        if (description.manufacturerName.isNotEmpty())
            put("manufacturer", EncodableValue(description.manufacturerName.toStdString()));
        put("isInstrument", EncodableValue(description.isInstrument));
        put("quarantined", EncodableValue(pluginHost().isPluginQuarantined(description.fileOrIdentifier)));
        if (description.isInstrument)
            put("category", EncodableValue(std::string("instrument")));
        else if (description.category.isNotEmpty())
            put("category", EncodableValue(description.category.toStdString()));
        maps.emplace_back(std::move(map));
    }
    // Byte-wise on the UTF-8 names, a proper prefix first.
    std::stable_sort(maps.begin(), maps.end(),
                     [](const EncodableValue& a, const EncodableValue& b) { return nameOf(a) < nameOf(b); });
    return EncodableValue(std::move(maps));
}

void scanPlugins(MethodContext& context)
{
    const auto paths = searchPathsArgument(context);
    pluginHost().setPluginSearchPaths(paths);
    answerAfterScan(context, [] { return pluginHost().getKnownPlugins(); });
}

void rescanPlugins(MethodContext& context)
{
    const auto paths = searchPathsArgument(context);
    // Numbered now, so a cancel sent while it waits behind another scan reaches it.
    const auto request = pluginHost().getPluginCatalog().requestRescan();
    answerAfterScan(context, [paths, request] { return pluginHost().rescanPlugins(paths, request); });
}

void cancelPluginScan(MethodContext& context)
{
    pluginHost().cancelPluginScan();
    context.result->success(EncodableValue());
}

void isPluginQuarantined(MethodContext& context)
{
    const auto* arguments = context.arguments;
    const auto id = pluginIdArgument(arguments);
    context.result->success(EncodableValue(callOnMessageThread([id] { return pluginHost().isPluginQuarantined(id); })));
}

void clearPluginQuarantine(MethodContext& context)
{
    const auto id = pluginIdArgument(context.arguments);
    callOnMessageThread([id] { pluginHost().clearPluginQuarantine(id); });
    context.result->success(EncodableValue());
}

void clearAllPluginQuarantines(MethodContext& context)
{
    callOnMessageThread([] { pluginHost().clearAllPluginQuarantines(); });
    context.result->success(EncodableValue());
}

void getQuarantinedPlugins(MethodContext& context)
{
    EncodableList entries;
    for (const auto& entry : pluginHost().getQuarantinedPlugins())
        entries.push_back(namedValuesToEncodableMap(entry));
    context.result->success(EncodableValue(std::move(entries)));
}

} // namespace tramelo_engine::methods
