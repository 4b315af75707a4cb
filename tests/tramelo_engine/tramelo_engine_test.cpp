/*
 * Checks what TrameloEngine gives its callers when the engine answers, refuses, lacks a method or
 * replies with the wrong type, using a fake engine behind a real channel. A table of
 * representative operations is run through three kinds of error; the later tests take single
 * operations and pin how replies are converted and which defaults apply. The lifecycle tests hold
 * replies back to fix the order of initialise and shutdown, which share state inside
 * TrameloEngine. The last test sends envelopes from the platform side and reads them as engine
 * events.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/engine_platform_error.h"
#include "tramelo_engine/engine_reply_type_error.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>

namespace tramelo
{
namespace
{
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;
using embedding::MethodReply;
using ::testing::ElementsAre;

class TrameloEngineTest : public testing::FakeEngineTest
{
};

// One operation per policy that this client's operations use, through the
// real channel: what each error kind gives.
struct ChannelPolicyCase
{
    // Serves twice: as the key under which the reply is scripted, and as the operation name
    // expected in the debug line.
    const char* method;
    // Results of different types are turned into text, so one loop can compare them.
    std::function<async::Task<std::string>()> run;
    // A reply the operation cannot use. An operation that ignores its reply, such as
    // setMetronomeTimeSignature, simply completes with it.
    EncodableValue wrongTypeReply;
    // Compared only where the outcome is not "fails", which is why the row that fails in all three
    // kinds leaves it empty.
    std::string defaultReply;
    // platform error, not implemented, wrong type: "default", "logged default" or "fails"
    std::array<const char*, 3> outcomes;
};

std::vector<ChannelPolicyCase> channelPolicyCases()
{
    // The lambdas below copy this one through [=]; a reference would dangle, as they run after
    // this function has returned.
    const auto flagText = [](bool flag) { return std::string(flag ? "true" : "false"); };
    // Reading the first row: when removeRow is refused by the platform it gives false and logs a
    // line, whereas a missing method or the text "yes" reaches the caller as an error.
    return {
        { "removeRow", [=] { return TrameloEngine::removeRow(3).then(flagText); }, EncodableValue("yes"), "false",
          { "logged default", "fails", "fails" } },
        { "configureAudioDevice", [=] { return TrameloEngine::configureAudioDevice(48000, 256, 2, "settings").then(flagText); },
          EncodableValue(1), "false", { "logged default", "default", "fails" } },
        { "setMetronomeTimeSignature", [] { return TrameloEngine::setMetronomeTimeSignature(3, 4).then([] { return std::string("done"); }); },
          EncodableValue("ignored"), "done", { "logged default", "logged default", "default" } },
        { "isWindowsMicrophoneAccessAllowed", [=] { return TrameloEngine::isWindowsMicrophoneAccessAllowed().then(flagText); },
          EncodableValue("yes"), "", { "fails", "fails", "fails" } },
        { "currentAudioHoldReason", [] { return TrameloEngine::currentAudioHoldReason(); }, EncodableValue(EncodableList { 1 }), "none",
          { "default", "default", "default" } },
    };
}

TEST_F(TrameloEngineTest, PolicyTableThroughTheChannel)
{
    // The index is the error kind and matches the order in outcomes. The third entry only fills
    // its slot, since the wrong-type reply differs per row and is picked inside the loop.
    const std::array<MethodReply, 3> replies { platformError(), MethodReply::makeNotImplemented(), MethodReply() };
    for (const auto& row : channelPolicyCases())
    {
        for (size_t kind = 0; kind < replies.size(); ++kind)
        {
            SCOPED_TRACE(std::string(row.method) + ", error kind " + std::to_string(kind));
            // A new capture for each round, so the line counts below belong to a single call.
            testing::DebugCapture capture;
            answers[row.method] = kind == 2 ? success(row.wrongTypeReply) : replies[kind];

            const auto task = row.run();
            const auto& outcome = finish(task);
            const std::string expected = row.outcomes[kind];

            if (expected == "fails")
            {
                // Fatal, because a successful outcome has no error to fetch.
                ASSERT_FALSE(outcome.succeeded());
                const auto error = outcome.error();
                // Each kind has its own exception type, so callers can tell a refusing engine from
                // an absent one or a malformed reply.
                if (kind == 0)
                    EXPECT_THROW(std::rethrow_exception(error), EnginePlatformError);
                else if (kind == 1)
                    EXPECT_THROW(std::rethrow_exception(error), EngineMissingImplementationError);
                else
                    EXPECT_THROW(std::rethrow_exception(error), EngineReplyTypeError);
                // An error that is handed to the caller is not logged as well.
                EXPECT_TRUE(capture.lines().empty());
                // A failed outcome holds no value, so the comparisons below must be skipped.
                continue;
            }

            ASSERT_TRUE(outcome.succeeded());
            EXPECT_EQ(outcome.value(), row.defaultReply);
            if (expected == "logged default")
            {
                // Exactly one line is expected, and it must exist before it is indexed.
                ASSERT_EQ(capture.lines().size(), 1u);
                EXPECT_THAT(capture.lines()[0], ::testing::StartsWith(std::string("TrameloEngine.") + row.method + " failed: "));
            }
            else
            {
                EXPECT_TRUE(capture.lines().empty());
            }
        }
    }
}

TEST_F(TrameloEngineTest, PlatformErrorLineCarriesTheErrorsText)
{
    // The details value, 7, ends up as the last item in the logged text; where an error has no
    // details, null stands there.
    answers["getHostSampleRate"] = MethodReply::makeError("DEVICE", std::string("no device"), EncodableValue(7));
    // The refusal is hidden behind the default rate, so the debug line is the only trace of it.
    EXPECT_EQ(valueOf(TrameloEngine::getHostSampleRate()), 44100.0);
    EXPECT_THAT(debug.lines(), ElementsAre("TrameloEngine.getHostSampleRate failed: PlatformError(DEVICE, no device, 7)"));
}

TEST_F(TrameloEngineTest, IntegersStayIntegersAndWholeRealsStayReals)
{
    // A gain of 2.0 is whole but must leave as a double, since the encoded value keeps integers
    // and reals as separate types.
    valueOf(TrameloEngine::setRowGain(2, 2.0));
    // 5,000,000,000 exceeds the 32-bit range and goes out as a 64-bit integer, while the icon id 4
    // stays 32 bits wide.
    valueOf(TrameloEngine::addRow("Bass", 4, int64_t { 5'000'000'000 }));

    ASSERT_EQ(calls.size(), 2u);
    const auto& gainArguments = calls[0].arguments.as<EncodableMap>();
    EXPECT_TRUE(gainArguments.at(EncodableValue("row")).is<int32_t>());
    EXPECT_TRUE(gainArguments.at(EncodableValue("gain")).is<double>());
    EXPECT_EQ(gainArguments.at(EncodableValue("gain")).as<double>(), 2.0);

    const auto& rowArguments = calls[1].arguments.as<EncodableMap>();
    EXPECT_TRUE(rowArguments.at(EncodableValue("iconId")).is<int32_t>());
    EXPECT_EQ(rowArguments.at(EncodableValue("preferredRowId")), EncodableValue(int64_t { 5'000'000'000 }));
}

TEST_F(TrameloEngineTest, OperationsWithoutArgumentsSendNull)
{
    valueOf(TrameloEngine::play());
    ASSERT_EQ(calls.size(), 1u);
    // No arguments means null, not an empty map.
    EXPECT_TRUE(calls[0].arguments.isNull());
}

TEST_F(TrameloEngineTest, ConcurrentShutdownsShareOneCallAndALaterOneSendsAgain)
{
    // While the reply is held, the first shutdown is still running when the second is asked for.
    held.insert("shutdown");
    const auto first = TrameloEngine::shutdown();
    const auto second = TrameloEngine::shutdown();
    settle();
    // Two requests, one call: the second caller joins the shutdown that is under way.
    EXPECT_THAT(methodsCalled(), ElementsAre("shutdown"));
    EXPECT_FALSE(first.isDone());

    releaseHeld();
    finish(first);
    finish(second);
    EXPECT_TRUE(first.outcome().succeeded());
    EXPECT_TRUE(second.outcome().succeeded());

    // Without this the next shutdown would be held as well and could not finish.
    held.clear();
    finish(TrameloEngine::shutdown());
    // Sharing ends with the reply; a shutdown asked for afterwards is sent as a new call.
    EXPECT_THAT(methodsCalled(), ElementsAre("shutdown", "shutdown"));
}

TEST_F(TrameloEngineTest, InitialiseWaitsForARunningShutdown)
{
    held.insert("shutdown");
    const auto stopping = TrameloEngine::shutdown();
    const auto starting = TrameloEngine::initialise();
    // Gives the start every chance to be sent, so its absence from the calls shows that it is
    // waiting.
    settle();
    EXPECT_THAT(methodsCalled(), ElementsAre("shutdown"));

    releaseHeld();
    EXPECT_TRUE(valueOf(starting));
    EXPECT_THAT(methodsCalled(), ElementsAre("shutdown", "initialise"));
    EXPECT_TRUE(stopping.isDone());
}

// Only a start that no shutdown followed leaves the engine running: a
// stopped engine answers every read empty, and readers take that as fact.
TEST_F(TrameloEngineTest, EngineRunsOnlyAfterAStartNoShutdownFollowed)
{
    answers["shutdown"] = success(EncodableValue());
    EXPECT_TRUE(valueOf(TrameloEngine::initialise()));
    EXPECT_TRUE(TrameloEngine::isEngineRunning());
    finish(TrameloEngine::shutdown());
    EXPECT_FALSE(TrameloEngine::isEngineRunning());

    // Either reply may come first; both orders end stopped.
    for (const bool startAnsweredFirst : { true, false })
    {
        SCOPED_TRACE(startAnsweredFirst ? "start answered first" : "shutdown answered first");
        held = { "initialise", "shutdown" };
        const auto starting = TrameloEngine::initialise();
        // Lets initialise reach the fake engine before shutdown is requested, which fixes the
        // order in heldResults: the start first, the shutdown second.
        settle();
        const auto stopping = TrameloEngine::shutdown();
        settle();
        ASSERT_EQ(heldResults.size(), 2u);
        // Both replies are taken out so they can be sent in either order, and the list is emptied
        // so the next round again finds exactly two.
        auto startReply = std::move(heldResults[0]);
        auto stopReply = std::move(heldResults[1]);
        heldResults.clear();
        if (startAnsweredFirst)
            startReply->success();
        stopReply->success();
        if (! startAnsweredFirst)
            startReply->success();
        // The start still reports true, because its own call completed. Whether the engine is
        // running is a separate question, answered by isEngineRunning.
        EXPECT_TRUE(valueOf(starting));
        finish(stopping);
        EXPECT_FALSE(TrameloEngine::isEngineRunning());
    }
}

TEST_F(TrameloEngineTest, InitialiseReportsWhetherTheCallCompleted)
{
    // The content of the reply plays no part; that the call completed is enough for true.
    answers["initialise"] = success(EncodableValue("ignored reply"));
    EXPECT_TRUE(valueOf(TrameloEngine::initialise()));

    answers["initialise"] = platformError();
    EXPECT_FALSE(valueOf(TrameloEngine::initialise()));

    unregisterFakeEngine();
    EXPECT_FALSE(valueOf(TrameloEngine::initialise()));
    // The refusal and the missing handler write one line each, unlike getEngineCapabilities, where
    // a missing handler stays silent.
    EXPECT_EQ(debug.lines().size(), 2u);
}

TEST_F(TrameloEngineTest, FailedShutdownCompletesWithADebugLine)
{
    answers["shutdown"] = platformError();
    const auto& outcome = finish(TrameloEngine::shutdown());
    // A refused shutdown does not fail for the caller, so code that waits for it can carry on.
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_THAT(debug.lines(), ElementsAre("TrameloEngine.shutdown failed: PlatformError(ENGINE, engine refused, null)"));
}

TEST_F(TrameloEngineTest, CapabilitiesWithoutAnEngineOrAfterAnErrorAreTheDefaults)
{
    // Both failures give these same values; they differ only in that the platform error is logged.
    const JuceEngineCapabilities defaults { true, { "VST3" }, false };

    unregisterFakeEngine();
    EXPECT_EQ(valueOf(TrameloEngine::getEngineCapabilities()), defaults);
    EXPECT_TRUE(debug.lines().empty());

    // The fake engine has to be registered again before a scripted reply can be received.
    registerFakeEngine();
    answers["getEngineCapabilities"] = platformError();
    EXPECT_EQ(valueOf(TrameloEngine::getEngineCapabilities()), defaults);
    EXPECT_EQ(debug.lines().size(), 1u);
}

TEST_F(TrameloEngineTest, CapabilitiesReadFormatsTrimmedInOrder)
{
    // The text "true" does not count as true. Of the five formats, null and the empty text are
    // dropped, "  VST3 " is trimmed, 7 becomes "7", and the repeated VST3 is kept, which leaves
    // three.
    answers["getEngineCapabilities"] = success(EncodableMap {
        { "externalPluginHosting", "true" },
        { "nativePluginEditor", true },
        { "supportedPluginFormats", EncodableList { "  VST3 ", EncodableValue(), "", 7, "VST3" } },
    });
    const auto capabilities = valueOf(TrameloEngine::getEngineCapabilities());
    EXPECT_FALSE(capabilities.externalPluginHosting); // only exactly true counts
    EXPECT_TRUE(capabilities.nativePluginEditor);
    EXPECT_THAT(capabilities.supportedPluginFormats, ElementsAre("VST3", "7", "VST3"));

    // Text where a list belongs gives no formats at all, neither an error nor the default VST3.
    answers["getEngineCapabilities"] = success(EncodableMap { { "supportedPluginFormats", "VST3" } });
    EXPECT_TRUE(valueOf(TrameloEngine::getEngineCapabilities()).supportedPluginFormats.empty());
}

TEST_F(TrameloEngineTest, DiagnosticsReadNumbersAndFallBackPerKey)
{
    // The real 512.0 is accepted for an integer field, and the keys that are missing keep their
    // defaults one by one.
    answers["getEngineDiagnostics"] = success(EncodableMap { { "bufferSize", 512.0 } });
    auto expected = JuceEngineDiagnostics::defaults();
    expected.bufferSize = 512;
    EXPECT_EQ(valueOf(TrameloEngine::getEngineDiagnostics()), expected);

    // Numbers convert both ways: 48000 is read as a real, and -3.9 is cut toward zero to -3, not
    // rounded down to -4. The failure list keeps only text that is not blank, so the 4 is dropped
    // here, whereas the device name 12 is turned into "12".
    answers["getEngineDiagnostics"] = success(EncodableMap {
        { "sampleRate", 48000 },
        { "cpuUsage", 0.25 },
        { "pluginsScanned", true },
        { "realtimeCallbackCount", -3.9 },
        { "pluginScanFailures", EncodableList { "  bad.vst3 ", 4, "   ", "crash.vst3" } },
        { "outputDeviceName", 12 },
        { "inputDeviceName", "kept out" },
    });
    const auto diagnostics = valueOf(TrameloEngine::getEngineDiagnostics());
    EXPECT_EQ(diagnostics.sampleRate, 48000.0);
    EXPECT_EQ(diagnostics.cpuUsage, 0.25);
    EXPECT_TRUE(diagnostics.pluginsScanned);
    EXPECT_EQ(diagnostics.realtimeCallbackCount, -3);
    EXPECT_THAT(diagnostics.pluginScanFailures, ElementsAre("bad.vst3", "crash.vst3"));
    EXPECT_EQ(diagnostics.outputDeviceName, "12");

    unregisterFakeEngine();
    EXPECT_EQ(valueOf(TrameloEngine::getEngineDiagnostics()), JuceEngineDiagnostics::defaults());
}

TEST_F(TrameloEngineTest, DiagnosticsOfTheWrongTypeReachTheCaller)
{
    // A missing key has a default, but a present value of the wrong kind does not: text for a
    // number, text for a list, or a reply that is no map each fail the whole read.
    for (const auto& reply : { EncodableValue(EncodableMap { { "bufferSize", "512" } }),
                               EncodableValue(EncodableMap { { "pluginScanFailures", "none" } }),
                               EncodableValue(EncodableList {}) })
    {
        answers["getEngineDiagnostics"] = success(reply);
        EXPECT_THROW(finish(TrameloEngine::getEngineDiagnostics()).rethrowIfFailed(), EngineReplyTypeError);
    }
}

TEST_F(TrameloEngineTest, HostSampleRateKeepsOnlyUsableRates)
{
    // The limit is strict: 1000.0 falls back to 44100, and 1000.5 is kept. An integer reply is
    // accepted and read as a real.
    const struct
    {
        EncodableValue reply;
        double expected;
    } cases[] = {
        { EncodableValue(), 44100.0 }, { EncodableValue(0.0), 44100.0 }, { EncodableValue(1000.0), 44100.0 },
        { EncodableValue(1000.5), 1000.5 }, { EncodableValue(48000), 48000.0 },
    };
    for (const auto& row : cases)
    {
        answers["getHostSampleRate"] = success(row.reply);
        EXPECT_EQ(valueOf(TrameloEngine::getHostSampleRate()), row.expected);
    }

    answers["getHostSampleRate"] = success(std::nan(""));
    // NaN is handed on and not replaced by 44100. It compares unequal even to itself, so it cannot
    // be a row in the table above.
    EXPECT_TRUE(std::isnan(valueOf(TrameloEngine::getHostSampleRate())));
}

TEST_F(TrameloEngineTest, MutationResultMapsOnlyTheFiveCodes)
{
    // Only integers count, of either width, so the text "0" and the real 0.0 are not success. Code
    // 4 and anything out of range, such as 5 or -1, give the same internalFailure.
    const struct
    {
        EncodableValue reply;
        JuceMutationResult expected;
    } cases[] = {
        { EncodableValue(0), JuceMutationResult::success },
        { EncodableValue(2), JuceMutationResult::missingMedia },
        { EncodableValue(int64_t { 4 }), JuceMutationResult::internalFailure },
        { EncodableValue(5), JuceMutationResult::internalFailure },
        { EncodableValue(-1), JuceMutationResult::internalFailure },
        { EncodableValue("0"), JuceMutationResult::internalFailure },
        { EncodableValue(0.0), JuceMutationResult::internalFailure },
        { EncodableValue(), JuceMutationResult::internalFailure },
    };
    for (const auto& row : cases)
        EXPECT_EQ(mutationResultFromReply(row.reply), row.expected) << toString(row.expected);

    EXPECT_EQ(toString(JuceMutationResult::resourceExhausted), "JuceMutationResult.resourceExhausted");
    EXPECT_TRUE(succeeded(JuceMutationResult::success));
    EXPECT_FALSE(succeeded(JuceMutationResult::invalidInput));
}

TEST_F(TrameloEngineTest, EventsArriveAsStringKeyedMapsAndOthersAsErrors)
{
    std::optional<std::string> listenedTo;
    // The channel object is a temporary; the handler stays registered with the platform messenger
    // after it is gone, which the wait for "listen" below depends on.
    embedding::MethodChannel(link->platform(), "tramelo_engine/events")
        .setMethodCallHandler([&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
            listenedTo = call.method();
            result->success();
        });

    std::vector<EngineEvent> received;
    auto subscription = TrameloEngine::events().subscribe([&](const EngineEvent& event) { received.push_back(event); });
    // Subscribing is what sends "listen". The events are sent only after it has arrived, when the
    // Dart-style stream is known to be open.
    runUntil([&] { return listenedTo.has_value(); });
    EXPECT_EQ(listenedTo, "listen");

    const auto& codec = embedding::StandardMethodCodec::getInstance();
    link->platform().send("tramelo_engine/events",
                          codec.encodeSuccessEnvelope(EncodableMap { { "event", "pluginScanProgress" }, { "done", 3 } }));
    // A payload that is not a map is still delivered, as an event marked as an error, so two
    // events are expected in total.
    link->platform().send("tramelo_engine/events", codec.encodeSuccessEnvelope(EncodableValue("not a map")));
    // Delivery is asynchronous, so the loop has to run until both have arrived; the check is fatal
    // because the lines below index into received.
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));

    EXPECT_EQ(received[0].name(), "pluginScanProgress");
    EXPECT_FALSE(received[0].isError());
    EXPECT_TRUE(received[1].isError());
}

} // namespace
} // namespace tramelo
