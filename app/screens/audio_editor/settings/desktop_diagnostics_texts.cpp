/*
 * Turns one engine diagnostics snapshot into translated label and value pairs, ready for display.
 * Small helpers format numbers and pick the realtime status, and desktopDiagnosticsTexts fills the
 * four lists from the snapshot, the recovery notice count and the localisation context. Nothing is
 * kept between calls, so newer figures need a new snapshot and another call.
 */
#include "app/screens/audio_editor/settings/desktop_diagnostics_texts.h"

#include "app/core/text_units.h"
#include "app/l10n/l10n.h"

#include <cstdio>

namespace tramelo
{
namespace
{
// snprintf cuts the text at 63 characters and still terminates it, so a huge double gives a
// shortened number and never writes past the buffer. decimalsText(2.666, 2) gives "2.67".
std::string decimalsText(double value, int places)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

std::string millisecondsText(double value)
{
    return decimalsText(value, 2) + " ms";
}

std::string countPairText(std::int64_t first, std::int64_t second)
{
    return std::to_string(first) + " / " + std::to_string(second);
}

// Overruns are tested first, so 3 overruns win over whatever the callback count says. With no
// overruns, 0 callbacks reads "No callbacks yet" and 1 or more reads "OK".
std::string realtimeStatus(const JuceEngineDiagnostics& snapshot, const L10nContext& context)
{
    const auto overruns = snapshot.realtimeCallbackOverBudgetCount;
    if (overruns > 0)
        return L10n::translateWithParams(context, "{count} overruns", { { "count", std::to_string(overruns) } });
    // A negative overrun count is treated as no data, even when callbacks have been counted.
    if (overruns < 0 || snapshot.realtimeCallbackCount < 1)
        return L10n::translate(context, "No callbacks yet");
    return L10n::translate(context, "OK");
}
} // namespace

DesktopDiagnosticsTexts desktopDiagnosticsTexts(const JuceEngineDiagnostics& snapshot, std::int64_t recoveryNoticeCount,
                                                const L10nContext& context)
{
    const auto text = [&context](const char* english) { return L10n::translate(context, english); };
    const auto unknown = text("Unknown");

    DesktopDiagnosticsTexts texts;
    // A sample rate, buffer or budget that is zero or negative shows as unknown, while a missing
    // maximum shows as "0.00 ms". cpuUsage is a fraction: 0.1234 becomes "12.3%".
    texts.statCards = {
        { text("Sample Rate"), snapshot.sampleRate > 0.0 ? decimalsText(snapshot.sampleRate, 0) + " Hz" : unknown },
        { text("Buffer"), snapshot.bufferSize > 0
                              ? L10n::translateWithParams(context, "{count} samples", { { "count", std::to_string(snapshot.bufferSize) } })
                              : unknown },
        { text("CPU"), decimalsText(snapshot.cpuUsage * 100.0, 1) + "%" },
        { text("RT Status"), realtimeStatus(snapshot, context) },
        { text("RT Max"), millisecondsText(snapshot.realtimeCallbackMaxMs > 0.0 ? snapshot.realtimeCallbackMaxMs : 0.0) },
        { text("RT Budget"), snapshot.realtimeCallbackBudgetMs > 0.0 ? millisecondsText(snapshot.realtimeCallbackBudgetMs) : unknown },
        { text("Plugins"), std::to_string(snapshot.knownPluginCount) },
    };
    texts.callbackLines = {
        { text("Realtime Callback Count"), std::to_string(snapshot.realtimeCallbackCount) },
        { text("Realtime Callback Avg / Last"),
          decimalsText(snapshot.realtimeCallbackAvgMs, 2) + " ms / " + millisecondsText(snapshot.realtimeCallbackLastMs) },
        { text("Realtime Max Samples"), std::to_string(snapshot.realtimeCallbackMaxSamples) },
        { text("Graph Rebuilds Committed"), std::to_string(snapshot.realtimeGraphRebuildCommittedCount) },
        { text("Graph Rebuilds Immediate / Deferred"),
          countPairText(snapshot.realtimeGraphRebuildImmediateCount, snapshot.realtimeGraphRebuildDeferredCount) },
        { text("Graph Rebuilds Batch / Project Load"),
          countPairText(snapshot.realtimeGraphRebuildBatchCommitCount, snapshot.realtimeGraphRebuildProjectLoadCommitCount) },
    };
    // Trimmed before the empty test, so a name made of blanks also shows as unknown.
    const auto deviceName = trimmed(snapshot.outputDeviceName);
    texts.deviceLines = {
        { text("Audio Device"), deviceName.empty() ? unknown : deviceName },
        { text("Rows / Clips"), countPairText(snapshot.rowCount, snapshot.clipCount) },
        { text("Input Channels"), std::to_string(snapshot.inputChannelCount) },
        { text("Output Channels"), std::to_string(snapshot.outputChannelCount) },
        { text("Plugin Scan"), snapshot.pluginsScanned ? text("Ready") : text("Not scanned yet") },
        { text("Scan Failures"), std::to_string(snapshot.pluginScanFailureCount) },
        { text("Recovery Notices"), std::to_string(recoveryNoticeCount) },
    };
    // The client keeps the failure texts trimmed and non-empty.
    const auto& failures = snapshot.pluginScanFailures;
    // Takes the first failures in their own order and stops at maxFailureLines: of 9 failures,
    // indexes 0 to 5 are shown. The failure text is passed on untranslated; only its label goes
    // through the translation.
    for (std::size_t index = 0; index < failures.size() && index < DesktopDiagnosticsTexts::maxFailureLines; ++index)
        texts.failureLines.push_back({ text("Failure"), failures[index] });
    return texts;
}

} // namespace tramelo
