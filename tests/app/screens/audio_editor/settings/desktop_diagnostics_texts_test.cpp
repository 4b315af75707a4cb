/*
 * Pins down how an engine snapshot becomes the label and value lines of the diagnostics dialog. A
 * snapshot of a running engine is the base; tests alter a few of its fields and compare the texts,
 * either as whole lists, where order counts, or by label through valueOf. No dialog or message
 * loop is needed.
 */
#include "app/screens/audio_editor/settings/desktop_diagnostics_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace tramelo
{
namespace
{
const L10nContext diagnosticsEnglish { Locale::parse("en"), nullptr };

// Returns the first line with this label. A missing label is recorded as a failure without
// stopping the test, so the remaining checks still run.
std::string valueOf(const std::vector<DesktopDiagnosticsLine>& lines, const std::string& label)
{
    for (const auto& line : lines)
        if (line.label == label)
            return line.value;
    ADD_FAILURE() << "no line " << label;
    return {};
}

// The overrun count is left at its default, which reads as "OK". Tests that need another status
// set it themselves.
JuceEngineDiagnostics runningEngine()
{
    JuceEngineDiagnostics d;
    d.sampleRate = 48000.0;
    d.bufferSize = 256;
    // A fraction of one, shown as a percentage with one decimal: 0.1234 becomes 12.3%.
    d.cpuUsage = 0.1234;
    d.pluginsScanned = true;
    d.knownPluginCount = 12;
    d.pluginScanFailureCount = 2;
    d.rowCount = 8;
    d.clipCount = 31;
    // The outer spaces and the line break must be trimmed: the line reads "Studio Out".
    d.outputDeviceName = "  Studio Out \n";
    d.inputChannelCount = 2;
    d.outputChannelCount = 4;
    d.realtimeCallbackCount = 9000;
    d.realtimeCallbackLastMs = 0.5;
    d.realtimeCallbackMaxMs = 1.238;
    d.realtimeCallbackAvgMs = 0.4;
    // One buffer's time, 256 / 48000 Hz = 5.333 ms, shown with two decimals as 5.33 ms.
    d.realtimeCallbackBudgetMs = 5.333;
    d.realtimeCallbackMaxSamples = 512;
    d.realtimeGraphRebuildCommittedCount = 7;
    d.realtimeGraphRebuildImmediateCount = 3;
    d.realtimeGraphRebuildDeferredCount = 4;
    d.realtimeGraphRebuildBatchCommitCount = 1;
    d.realtimeGraphRebuildProjectLoadCommitCount = 2;
    return d;
}

TEST(DesktopDiagnosticsTextsTest, ARunningEngineReadsAsItsValuesInOrder)
{
    const auto texts = desktopDiagnosticsTexts(runningEngine(), 3, diagnosticsEnglish);
    const std::vector<DesktopDiagnosticsLine> cards {
        { "Sample Rate", "48000 Hz" }, { "Buffer", "256 samples" }, { "CPU", "12.3%" }, { "RT Status", "OK" },
        { "RT Max", "1.24 ms" },       { "RT Budget", "5.33 ms" },  { "Plugins", "12" },
    };
    EXPECT_EQ(texts.statCards, cards);
    const std::vector<DesktopDiagnosticsLine> callbacks {
        { "Realtime Callback Count", "9000" },         { "Realtime Callback Avg / Last", "0.40 ms / 0.50 ms" },
        { "Realtime Max Samples", "512" },             { "Graph Rebuilds Committed", "7" },
        { "Graph Rebuilds Immediate / Deferred", "3 / 4" }, { "Graph Rebuilds Batch / Project Load", "1 / 2" },
    };
    EXPECT_EQ(texts.callbackLines, callbacks);
    const std::vector<DesktopDiagnosticsLine> device {
        { "Audio Device", "Studio Out" }, { "Rows / Clips", "8 / 31" }, { "Input Channels", "2" }, { "Output Channels", "4" },
        { "Plugin Scan", "Ready" },       { "Scan Failures", "2" },     { "Recovery Notices", "3" },
    };
    EXPECT_EQ(texts.deviceLines, device);
    // The snapshot counts two failures but lists none: the "Scan Failures" value comes from the
    // count, these lines from the list.
    EXPECT_TRUE(texts.failureLines.empty());
}

TEST(DesktopDiagnosticsTextsTest, AClosedDeviceOrASilentEngineReadsUnknown)
{
    // What the client answers when the engine cannot: every field zero.
    const auto texts = desktopDiagnosticsTexts(JuceEngineDiagnostics::defaults(), 0, diagnosticsEnglish);
    EXPECT_EQ(valueOf(texts.statCards, "Sample Rate"), "Unknown");
    EXPECT_EQ(valueOf(texts.statCards, "Buffer"), "Unknown");
    EXPECT_EQ(valueOf(texts.statCards, "RT Budget"), "Unknown");
    // A zero maximum is a real measurement and keeps its number, unlike a zero rate, buffer or
    // budget, which means not known.
    EXPECT_EQ(valueOf(texts.statCards, "RT Max"), "0.00 ms");
    EXPECT_EQ(valueOf(texts.statCards, "CPU"), "0.0%");
    EXPECT_EQ(valueOf(texts.statCards, "RT Status"), "No callbacks yet");
    EXPECT_EQ(valueOf(texts.deviceLines, "Audio Device"), "Unknown");
    EXPECT_EQ(valueOf(texts.deviceLines, "Plugin Scan"), "Not scanned yet");

    auto negative = runningEngine();
    negative.sampleRate = -1.0;
    negative.bufferSize = -64;
    // A negative time is shown as zero, while the negative rate and buffer size above read as
    // unknown.
    negative.realtimeCallbackMaxMs = -2.0;
    // Nothing is left of this name after trimming, so it counts as missing.
    negative.outputDeviceName = " \t ";
    const auto negativeTexts = desktopDiagnosticsTexts(negative, 0, diagnosticsEnglish);
    EXPECT_EQ(valueOf(negativeTexts.statCards, "Sample Rate"), "Unknown");
    EXPECT_EQ(valueOf(negativeTexts.statCards, "Buffer"), "Unknown");
    EXPECT_EQ(valueOf(negativeTexts.statCards, "RT Max"), "0.00 ms");
    EXPECT_EQ(valueOf(negativeTexts.deviceLines, "Audio Device"), "Unknown");
}

TEST(DesktopDiagnosticsTextsTest, TheRealtimeStatusFollowsOverrunsThenCallbacks)
{
    struct Case
    {
        std::int64_t overruns;
        std::int64_t callbacks;
        const char* status;
    };
    // Overruns are looked at first, so 2 with no callbacks still reads "2 overruns". "OK" needs
    // exactly zero overruns and some callbacks: -1 with 100 callbacks falls through to "No
    // callbacks yet". The wording has no singular form.
    const Case cases[] = {
        { 3, 100, "3 overruns" }, { 1, 100, "1 overruns" },       { 0, 100, "OK" },
        { 0, 0, "No callbacks yet" }, { -1, 100, "No callbacks yet" }, { 2, 0, "2 overruns" },
    };
    for (const auto& c : cases)
    {
        auto d = runningEngine();
        d.realtimeCallbackOverBudgetCount = c.overruns;
        d.realtimeCallbackCount = c.callbacks;
        EXPECT_EQ(valueOf(desktopDiagnosticsTexts(d, 0, diagnosticsEnglish).statCards, "RT Status"), c.status)
            << c.overruns << " overruns, " << c.callbacks << " callbacks";
    }
}

TEST(DesktopDiagnosticsTextsTest, OnlyTheFirstSixScanFailuresAreListed)
{
    auto d = runningEngine();
    for (int i = 1; i <= 10; ++i)
        d.pluginScanFailures.push_back("Plugin " + std::to_string(i) + ": crashed");
    const auto texts = desktopDiagnosticsTexts(d, 0, diagnosticsEnglish);
    // Stops the test here if the size is wrong, since front() and back() on an empty list are
    // undefined.
    ASSERT_EQ(texts.failureLines.size(), 6u);
    EXPECT_EQ(texts.failureLines.front(), (DesktopDiagnosticsLine { "Failure", "Plugin 1: crashed" }));
    EXPECT_EQ(texts.failureLines.back(), (DesktopDiagnosticsLine { "Failure", "Plugin 6: crashed" }));
}

TEST(DesktopDiagnosticsTextsTest, LabelsAndWordedValuesAreTranslated)
{
    auto d = runningEngine();
    d.realtimeCallbackOverBudgetCount = 3;
    for (const auto* language : { "ko", "ja" })
    {
        const auto texts = desktopDiagnosticsTexts(d, 0, L10nContext { Locale::parse(language), nullptr });
        // Made from the same snapshot, so a card at one index can be compared with its translation
        // at the same index.
        const auto englishTexts = desktopDiagnosticsTexts(d, 0, diagnosticsEnglish);
        for (std::size_t i = 0; i < texts.statCards.size(); ++i)
            if (texts.statCards[i].label != "CPU")
                EXPECT_NE(texts.statCards[i].label, englishTexts.statCards[i].label) << language;
        // Index 3 is the realtime status: its words must change with the language while the number
        // 3 stays in them.
        EXPECT_NE(texts.statCards[3].value, "3 overruns") << language;
        EXPECT_NE(texts.statCards[3].value.find('3'), std::string::npos) << language;
        // A number with its unit reads the same in both languages.
        EXPECT_EQ(texts.statCards[0].value, "48000 Hz") << language;
    }
}

} // namespace
} // namespace tramelo
