/*
 * Copies the engine's diagnostics reply into a typed record, key by key, through readers that
 * supply zero or empty fallbacks. The record is local until it is returned, so a type error on one
 * key yields no half-filled result.
 */
#include "tramelo_engine/juce_engine_diagnostics.h"

#include "tramelo_engine/engine_reply_type_error.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo
{
namespace
{
// Tells an absent list from a wrong one: null gives no failures, while a value that is neither
// null nor a list throws.
std::vector<std::string> readScanFailures(const embedding::EncodableValue& value)
{
    std::vector<std::string> failures;
    if (value.isNull())
        return failures;

    const auto items = reply::listItems(value);
    if (! items.has_value())
        throw EngineReplyTypeError("pluginScanFailures is not a list");

    // Items are filtered one by one, so a bad item never fails the reply: a list of "a", an empty
    // text and the number 3 gives just "a".
    for (const auto& item : *items)
        if (const auto* text = item.getIf<std::string>())
            if (auto cleaned = reply::trimmed(*text); ! cleaned.empty())
                failures.push_back(std::move(cleaned));
    return failures;
}
} // namespace

JuceEngineDiagnostics JuceEngineDiagnostics::fromReply(const embedding::EncodableValue& reply)
{
    JuceEngineDiagnostics d;
    if (reply.isNull())
        return d;

    const auto map = reply::stringKeyedMap(reply);
    // Both readers capture map by reference and so must not outlive this call.
    const auto real = [&map](const char* key) { return reply::realOr(reply::entry(map, key), 0.0); };
    const auto integer = [&map](const char* key) { return reply::integerOr(reply::entry(map, key), 0); };

    d.sampleRate = real("sampleRate");
    d.bufferSize = integer("bufferSize");
    d.cpuUsage = real("cpuUsage");
    // Read strictly: a value other than true, such as the number 1, counts as not scanned.
    d.pluginsScanned = reply::isExactlyTrue(reply::entry(map, "pluginsScanned"));
    d.knownPluginCount = integer("knownPluginCount");
    // Taken from its own key and not from the list's size, so the two can differ when the list is
    // shortened or has items skipped.
    d.pluginScanFailureCount = integer("pluginScanFailureCount");
    d.pluginScanFailures = readScanFailures(reply::entry(map, "pluginScanFailures"));
    d.rowCount = integer("rowCount");
    d.clipCount = integer("clipCount");
    // Any non-null value is turned into text here, so a name of another kind does not fail the
    // reply as a wrong number would. Null leaves the name empty.
    if (const auto& name = reply::entry(map, "outputDeviceName"); ! name.isNull())
        d.outputDeviceName = reply::textForm(name);
    d.inputChannelCount = integer("inputChannelCount");
    d.outputChannelCount = integer("outputChannelCount");
    d.realtimeCallbackCount = integer("realtimeCallbackCount");
    d.realtimeCallbackLastMs = real("realtimeCallbackLastMs");
    d.realtimeCallbackMaxMs = real("realtimeCallbackMaxMs");
    d.realtimeCallbackAvgMs = real("realtimeCallbackAvgMs");
    d.realtimeCallbackBudgetMs = real("realtimeCallbackBudgetMs");
    d.realtimeCallbackOverBudgetCount = integer("realtimeCallbackOverBudgetCount");
    d.realtimeCallbackMaxSamples = integer("realtimeCallbackMaxSamples");
    d.realtimeGraphRebuildCommittedCount = integer("realtimeGraphRebuildCommittedCount");
    d.realtimeGraphRebuildImmediateCount = integer("realtimeGraphRebuildImmediateCount");
    d.realtimeGraphRebuildDeferredCount = integer("realtimeGraphRebuildDeferredCount");
    d.realtimeGraphRebuildBatchCommitCount = integer("realtimeGraphRebuildBatchCommitCount");
    d.realtimeGraphRebuildProjectLoadCommitCount = integer("realtimeGraphRebuildProjectLoadCommitCount");
    return d;
}

} // namespace tramelo
