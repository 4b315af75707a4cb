/*
 * Drives the engine plug-in's diagnostics, graph dump, audio analysis and stress test calls
 * through its method channel and checks the replies. A test either waits for one reply with the
 * fixture's `call`, or posts with `send` and pumps until `replies` holds enough answers. A posted
 * call carries an index, because the position in `replies` tells when an answer came while the
 * index tells which call it belongs to. The tests share one kind of input, a stereo tone written
 * anew in set-up, and its unequal channel levels yield the expected figures.
 */
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/deadlock_watchdog.h"
#include "tests/support/temporary_folder.h"

#include <cmath>

namespace tramelo_engine::testing
{
namespace
{
class AnalysisMethodsTest : public EngineChannelTest
{
protected:
    void SetUp() override
    {
        EngineChannelTest::SetUp();
        wav = (folder / "tone.wav").string();
        // 48000 frames at 16 kHz are three seconds, already at the rate the decoder answers in, so
        // a full decode gives exactly 48000 samples. Both channels carry the same sine, the left
        // at 0.5 and the right at 0.25: the phases agree, and the imbalance is (0.5 - 0.25) / (0.5
        // + 0.25) = 1/3.
        ASSERT_TRUE(writeTestWav(juce::File(wav), 2, 48000, 16000.0,
                                 [](int c, int i) { return (c == 0 ? 0.5f : 0.25f) * std::sin(i * 0.3f); }));
    }

    // Sends a call without waiting; its reply lands in `replies` in answer order.
    void send(const std::string& method, EncodableValue arguments)
    {
        // The index is taken when the call is sent and captured by value, so the first call keeps
        // 0 even if its answer comes last.
        const auto index = sent++;
        channel.invokeMethod(method, std::move(arguments),
                             tramelo::embedding::MethodResultFunctions::forReply([this, index](MethodReply reply) {
                                 replies.push_back({ index, std::move(reply) });
                             }));
    }

    // The returned map lives inside `reply`, so the caller must hold the reply in a local for as
    // long as it uses the map; passing the result of `call` directly would leave a dangling
    // reference. A reply that is no map is recorded as a failure and read as an empty map, so the
    // test carries on without dereferencing null.
    static const EncodableMap& mapOf(const MethodReply& reply)
    {
        static const EncodableMap none;
        const auto* map = reply.value.getIf<EncodableMap>();
        EXPECT_NE(map, nullptr);
        return map != nullptr ? *map : none;
    }

    // A missing key is reported by its name and reads as a default-constructed value. Like the map
    // it came from, the result is a reference and lasts only as long as the reply.
    static const EncodableValue& at(const EncodableMap& map, const char* key)
    {
        static const EncodableValue missing;
        const auto found = map.find(EncodableValue(key));
        EXPECT_NE(found, map.end()) << key;
        return found != map.end() ? found->second : missing;
    }

    tramelo::testing::TemporaryFolder folder;
    std::string wav;
    int sent = 0;
    std::vector<std::pair<int, MethodReply>> replies;
};

TEST_F(AnalysisMethodsTest, DiagnosticsWithoutADeviceAndTheirReset)
{
    const auto reply = call("getEngineDiagnostics");
    ASSERT_EQ(reply.kind, MethodReply::Kind::success);
    const auto& map = mapOf(reply);
    // Pins the number of entries, so a key added to or removed from the diagnostics has to be
    // reflected here.
    EXPECT_EQ(map.size(), 33u);
    EXPECT_EQ(at(map, "deviceOpen"), EncodableValue(false));
    EXPECT_EQ(at(map, "bufferSize"), EncodableValue(std::int32_t { 512 }));
    EXPECT_EQ(at(map, "inputChannelCount"), EncodableValue(std::int32_t { 0 }));
    EXPECT_EQ(at(map, "outputChannelCount"), EncodableValue(std::int32_t { 0 }));
    // Only the type is compared, not the count itself: the entry must be a 64-bit integer. The
    // value is checked after the reset below, where it has to be 0.
    EXPECT_EQ(at(map, "realtimeCallbackCount").kindIndex(), EncodableValue(std::int64_t { 0 }).kindIndex());
    EXPECT_TRUE(at(map, "pluginScanFailures").is<EncodableList>());

    EXPECT_EQ(call("resetRealtimePerformanceStats"), MethodReply::makeSuccess({}));
    const auto afterReply = call("getEngineDiagnostics");
    const auto& after = mapOf(afterReply);
    EXPECT_EQ(at(after, "realtimeCallbackCount"), EncodableValue(std::int64_t { 0 }));
    EXPECT_EQ(at(after, "realtimeCallbackMaxMs"), EncodableValue(0.0));
    // The reset clears the measurements but not the budget they are measured against. `map` still
    // refers to the first reply, so the values before and after can be compared.
    EXPECT_EQ(at(after, "realtimeCallbackBudgetMs"), at(map, "realtimeCallbackBudgetMs"));
}

TEST_F(AnalysisMethodsTest, DumpsAnswerNullAndWriteTheirLines)
{
    // Created before the calls, so that the lines they write fall within the capture.
    const EngineLogCapture capture;
    EXPECT_EQ(call("debugPrintGraph"), MethodReply::makeSuccess({}));
    EXPECT_EQ(call("debugPrintGraph", args({ { "title", EncodableValue("mix") } })), MethodReply::makeSuccess({}));
    EXPECT_EQ(call("debugPrintGraphStructure"), MethodReply::makeSuccess({}));
    EXPECT_EQ(capture.count("[JUCE] JUCE GRAPH DUMP: (no title)"), 1);
    EXPECT_EQ(capture.count("[JUCE] JUCE GRAPH DUMP: mix"), 1);
    // Only the start of the line is compared; whatever follows the heading is left open.
    EXPECT_TRUE(capture.containsPrefix(
        "[JUCE] \xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
        "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80 JUCE GRAPH STRUCTURE (semantic)"));
}

TEST_F(AnalysisMethodsTest, FileMethodsAnswerFromTheAssetThread)
{
    const auto decoded = call("decodeAudioMono16k", args({ { "path", EncodableValue(wav) } }));
    ASSERT_EQ(decoded.kind, MethodReply::Kind::success);
    ASSERT_TRUE(decoded.value.is<std::vector<float>>());
    EXPECT_EQ(decoded.value.as<std::vector<float>>().size(), 48000u);
    // A limit of 16000 cuts the 48000 samples short, 0 means no limit, and 96000 lies beyond the
    // end of the file, so the whole 48000 come back without padding.
    for (const auto& [limit, expected] : { std::pair { 16000, 16000u }, { 0, 48000u }, { 96000, 48000u } })
    {
        const auto limited = call("decodeAudioMono16k", args({ { "path", EncodableValue(wav) }, { "maxSamples", EncodableValue(limit) } }));
        ASSERT_TRUE(limited.value.is<std::vector<float>>());
        EXPECT_EQ(limited.value.as<std::vector<float>>().size(), expected) << limit;
    }

    // An empty path, a relative one and a missing file are treated alike: the call succeeds with
    // neutral values, never with an error. Decoding gives an empty list, and the stereo analysis
    // gives full correlation with no side signal or imbalance.
    for (const char* path : { "", "relative.wav", "/no/such/file.wav" })
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(call("decodeAudioMono16k", args({ { "path", EncodableValue(path) } })),
                  MethodReply::makeSuccess(EncodableValue(std::vector<float> {})));
        const auto reply = call("analyzeAudioStereo16k", args({ { "path", EncodableValue(path) } }));
        EXPECT_EQ(mapOf(reply), (EncodableMap { { EncodableValue("phase_corr"), EncodableValue(1.0) },
                                          { EncodableValue("side_ratio"), EncodableValue(0.0) },
                                          { EncodableValue("stereo_imbalance"), EncodableValue(0.0) } }));
    }

    const auto stereoReply = call("analyzeAudioStereo16k", args({ { "path", EncodableValue(wav) } }));
    const auto& stereo = mapOf(stereoReply);
    EXPECT_NEAR(at(stereo, "phase_corr").as<double>(), 1.0, 1e-6);
    EXPECT_NEAR(at(stereo, "stereo_imbalance").as<double>(), 1.0 / 3.0, 1e-3);
}

TEST_F(AnalysisMethodsTest, PromptAnalysesAreAnsweredInCallOrder)
{
    // The second call has no file to analyse and could overtake the first if the two ran side by
    // side, so indices 0 and 1 arriving in that order show that the answers keep to the call
    // order.
    send("analyzeAudioForPrompt", args({ { "path", EncodableValue(wav) } }));
    send("analyzeAudioForPrompt", args({ { "path", EncodableValue("/no/such/file.wav") },
                                         { "trimStartMs", EncodableValue(500.0) } }));
    ASSERT_TRUE(pumpUntil([this] { return replies.size() == 2; }));
    EXPECT_EQ(replies[0].first, 0);
    EXPECT_EQ(replies[1].first, 1);
    const auto& analysed = mapOf(replies[0].second);
    EXPECT_EQ(analysed.size(), 43u);
    // The louder channel peaks near 0.5, which is 20 * log10(0.5), or about -6.02 dBFS, just above
    // this bound.
    EXPECT_GT(at(analysed, "true_peak_dbfs").as<double>(), -7.0);
    EXPECT_NEAR(at(analysed, "stereo_imbalance").as<double>(), 1.0 / 3.0, 1e-3);
    // A file without audio answers success with the default map.
    const auto& empty = mapOf(replies[1].second);
    EXPECT_EQ(empty.size(), 43u);
    EXPECT_EQ(at(empty, "true_peak_dbfs"), EncodableValue(-120.0));
    EXPECT_EQ(at(empty, "phase_corr"), EncodableValue(1.0));
    EXPECT_EQ(at(empty, "zcr"), EncodableValue(0.0));
}

TEST_F(AnalysisMethodsTest, ShutdownCancelsAPromptAnalysis)
{
    send("analyzeAudioForPrompt", args({ { "path", EncodableValue(wav) } }));
    send("shutdown", {});
    ASSERT_TRUE(pumpUntil([this] { return replies.size() == 2; }));
    // Either answer may come first here, so the analysis is found by its index 0 rather than by
    // its position.
    const auto& analysis = replies[0].first == 0 ? replies[0].second : replies[1].second;
    EXPECT_EQ(analysis.kind, MethodReply::Kind::error);
    EXPECT_EQ(analysis.errorCode, "JUCE_CANCELLED");
    EXPECT_EQ(analysis.errorMessage, std::optional<std::string>("Engine restarted during asset preparation"));
}

// A render far longer than any round trip, so that the answer cannot come
// first on a slow machine (a 300-block render once finished before the
// diagnostics reply under ThreadSanitizer); the fixture's shutdown stops it.
TEST_F(AnalysisMethodsTest, StressTestLeavesTheChannelFree)
{
    // 20000 blocks of 8192 frames are 163,840,000 frames, nearly an hour of audio at 48 kHz.
    send("runEngineStressTest", args({ { "clipCount", EncodableValue(256) },
                                       { "blockCount", EncodableValue(20000) },
                                       { "blockSize", EncodableValue(8192) } }));
    const auto diagnostics = call("getEngineDiagnostics");
    EXPECT_EQ(diagnostics.kind, MethodReply::Kind::success);
    // The reply to `call` is not stored in `replies`, so an entry here could only be the stress
    // test's own answer.
    EXPECT_TRUE(replies.empty()) << "the stress test should still be rendering";
}

TEST_F(AnalysisMethodsTest, StressTestAnswersWithWhatItRendered)
{
    send("runEngineStressTest", args({ { "clipCount", EncodableValue(256) }, { "blockCount", EncodableValue(300) } }));
    // The render has to finish before it answers, so this wait passes its own limit instead of
    // relying on the default.
    ASSERT_TRUE(pumpUntil([this] { return ! replies.empty(); }, 120000));
    const auto& result = mapOf(replies[0].second);
    EXPECT_EQ(result.size(), 17u);
    EXPECT_EQ(at(result, "stressClipCount"), EncodableValue(std::int32_t { 256 }));
    // The call named no block size, so this is the default: 300 blocks of 512 frames, or 3.2
    // seconds at 48 kHz.
    EXPECT_EQ(at(result, "stressBlockSize"), EncodableValue(std::int32_t { 512 }));
    EXPECT_EQ(at(result, "stressSampleRate"), EncodableValue(48000.0));
    EXPECT_EQ(at(result, "stressEditCount"), EncodableValue(std::int32_t { 5 }));
    EXPECT_TRUE(at(result, "stressRealtimeSafe").is<bool>());
}

// Destroyed while a stress test renders, the plug-in asks it to stop and
// waits a bounded time, instead of waiting for the whole render.
TEST_F(AnalysisMethodsTest, DestroyingThePluginStopsARunningStressTest)
{
    send("runEngineStressTest", args({ { "clipCount", EncodableValue(256) },
                                       { "blockCount", EncodableValue(20000) },
                                       { "blockSize", EncodableValue(8192) } }));
    ASSERT_EQ(call("getEngineDiagnostics").kind, MethodReply::Kind::success) << "the stress test was submitted";
    // Starts after the calls and before the plug-in goes, so that it covers the lines of the
    // shutdown.
    const EngineLogCapture log;
    {
        // Covers just the destruction: the inner scope ends the watchdog before the log is
        // examined.
        const tramelo::testing::DeadlockWatchdog watchdog("the plug-in waiting for its stress test");
        registrar.reset();
    }
    EXPECT_TRUE(log.containsPrefix("[JUCE] Shutdown cancelled the running stress test")) << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(log.containsPrefix("[JUCE] Shutdown: the stress test did not stop"));
}

} // namespace
} // namespace tramelo_engine::testing
