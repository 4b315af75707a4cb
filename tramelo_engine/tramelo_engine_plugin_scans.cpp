/*
 * Runs plugin scans through the engine and manages plugin quarantine. Both kinds of scan go
 * through scanCall, whose converter passes the reply's maps to normalizeScannedPlugin and keeps
 * the records it accepts. Progress does not come with the scan's reply but as engine events, so a
 * caller that wants it should subscribe before starting the scan.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/error_policy.h"
#include "tramelo_engine/reply_conversions.h"

#include <algorithm>

namespace tramelo
{
namespace
{
using Value = embedding::EncodableValue;
using Map = embedding::EncodableMap;

// Missing and null count as the empty text.
std::string trimmedField(const Map& record, const char* key)
{
    const auto found = record.find(Value(key));
    if (found == record.end() || found->second.isNull())
        return {};
    return reply::trimmed(reply::textForm(found->second));
}

// The answered flag separates a scan that found nothing from a reply that was no list: an empty
// list sets it, while null or another type leaves it at its default. Elements that are not maps,
// or that normalizeScannedPlugin refuses, are dropped without failing the rest.
async::Task<TrameloEngine::PluginScanReply> scanCall(std::string method, const std::vector<std::string>& searchPaths)
{
    embedding::EncodableList paths;
    for (const auto& path : searchPaths)
        paths.emplace_back(path);
    // Copied before method is moved into the call below. The converter holds its own copy because
    // it can run after this function has returned.
    const auto logName = method;
    auto converted = [logName](const Value& reply) {
        TrameloEngine::PluginScanReply scanned;
        if (reply.isNull())
            return scanned;
        const auto* list = reply.getIf<embedding::EncodableList>();
        if (list == nullptr)
        {
            logEngineFailure(logName, "Expected a plugin list.");
            return scanned;
        }
        scanned.answered = true;
        for (const auto& element : *list)
            if (const auto* map = element.getIf<Map>())
                if (auto record = TrameloEngine::normalizeScannedPlugin(*map))
                    scanned.plugins.push_back(std::move(*record));
        return scanned;
    };
    return callEngine<TrameloEngine::PluginScanReply>(
        EngineCall { std::move(method), ErrorPolicy::C, { { Value("searchPaths"), Value(std::move(paths)) } } },
        std::move(converted), {});
}
} // namespace

// Reduces a record to the known keys. The id falls back to the path and then to the name, and an
// empty name falls back to the id: a record with only path "/fx/a" gets "/fx/a" as both. A record
// with none of the three, or with a key that is not text, is refused.
std::optional<Map> TrameloEngine::normalizeScannedPlugin(const Map& record)
{
    for (const auto& [key, value] : record)
        if (key.getIf<std::string>() == nullptr)
            return std::nullopt;
    auto id = trimmedField(record, "id");
    const auto path = trimmedField(record, "path");
    const auto name = trimmedField(record, "name");
    if (id.empty())
        id = ! path.empty() ? path : name;
    if (id.empty())
        return std::nullopt;
    Map normalised { { Value("id"), Value(id) }, { Value("name"), Value(name.empty() ? id : name) } };
    for (const char* key : { "format", "manufacturer", "category" })
        if (auto text = trimmedField(record, key); ! text.empty())
            normalised[Value(key)] = Value(std::move(text));
    // Only real booleans are copied. A text "true" or a number 1 leaves the key out, so a reader
    // must expect these flags to be absent.
    for (const char* key : { "isInstrument", "quarantined" })
        if (const auto found = record.find(Value(key)); found != record.end() && found->second.getIf<bool>() != nullptr)
            normalised[Value(key)] = found->second;
    return normalised;
}

async::Task<TrameloEngine::PluginScanReply> TrameloEngine::scanPlugins(const std::vector<std::string>& searchPaths)
{
    return scanCall("scanPlugins", searchPaths);
}

async::Task<TrameloEngine::PluginScanReply> TrameloEngine::rescanPlugins(const std::vector<std::string>& searchPaths)
{
    return scanCall("rescanPlugins", searchPaths);
}

async::Task<> TrameloEngine::cancelPluginScan()
{
    return callEngine(callWithoutArguments("cancelPluginScan", ErrorPolicy::B));
}

async::Task<bool> TrameloEngine::isPluginQuarantined(const std::string& pluginId)
{
    auto id = reply::trimmed(pluginId);
    // A blank id is answered here with false and the engine is not asked.
    if (id.empty())
        co_return false;
    // Named first: g++ 12 mishandles a braced temporary inside co_await.
    EngineCall call { std::string("isPluginQuarantined"), ErrorPolicy::C, { { Value("pluginId"), Value(std::move(id)) } } };
    co_return co_await callEngine<bool>(std::move(call), reply::flagOrFalse, false);
}

async::Task<> TrameloEngine::clearPluginQuarantine(const std::string& pluginId)
{
    auto id = reply::trimmed(pluginId);
    if (id.empty())
        co_return;
    EngineCall call { std::string("clearPluginQuarantine"), ErrorPolicy::C,
                      { { Value("pluginId"), Value(std::move(id)) } } };
    co_await callEngine(std::move(call));
}

// The subscription's handler sees other engine events too and passes on just those named
// pluginScanProgress. onEvent must hold a callable, as calling an empty std::function throws.
async::Subscription TrameloEngine::pluginScanProgressEvents(std::function<void(const EngineEvent&)> onEvent)
{
    return events().subscribe([onEvent = std::move(onEvent)](const EngineEvent& event) {
        if (event.name() == "pluginScanProgress")
            onEvent(event);
    });
}

} // namespace tramelo
