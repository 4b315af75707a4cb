#pragma once

#include "embedding/encodable_value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tramelo
{

// The engine's diagnostics, one field per reply key. Other keys of the reply
// (input device name, route facts) are not kept.
struct JuceEngineDiagnostics
{
    double sampleRate = 0.0;
    int64_t bufferSize = 0;
    double cpuUsage = 0.0;
    bool pluginsScanned = false;
    int64_t knownPluginCount = 0;
    int64_t pluginScanFailureCount = 0;
    std::vector<std::string> pluginScanFailures;
    int64_t rowCount = 0;
    int64_t clipCount = 0;
    std::string outputDeviceName;
    int64_t inputChannelCount = 0;
    int64_t outputChannelCount = 0;
    int64_t realtimeCallbackCount = 0;
    double realtimeCallbackLastMs = 0.0;
    double realtimeCallbackMaxMs = 0.0;
    double realtimeCallbackAvgMs = 0.0;
    double realtimeCallbackBudgetMs = 0.0;
    int64_t realtimeCallbackOverBudgetCount = 0;
    int64_t realtimeCallbackMaxSamples = 0;
    int64_t realtimeGraphRebuildCommittedCount = 0;
    int64_t realtimeGraphRebuildImmediateCount = 0;
    int64_t realtimeGraphRebuildDeferredCount = 0;
    int64_t realtimeGraphRebuildBatchCommitCount = 0;
    int64_t realtimeGraphRebuildProjectLoadCommitCount = 0;

    static JuceEngineDiagnostics defaults() { return {}; }
    // A null reply gives the defaults. Absent or null keys fall back; a value
    // of another kind where a number or list is read fails with a type error.
    static JuceEngineDiagnostics fromReply(const embedding::EncodableValue& reply);

    friend bool operator==(const JuceEngineDiagnostics&, const JuceEngineDiagnostics&) = default;
};

} // namespace tramelo
