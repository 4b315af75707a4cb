// The playback route check and the audio hold, on the real channel and fake
// time: what a hold refuses and says, the legacy check's limit, the resume
// watch, and a V2 session with a real route coordinator over a scripted
// route engine (its reconfiguring state, the shared recovery, a rejected
// play recovered, a hold that ends).
#include "tests/app/screens/audio_editor/transport/editor_transport_fixture.h"

#include "tramelo_engine/audio_route_coordinator_v2.h"
#include "tramelo_engine/bluetooth_implementation_session_v2.h"

namespace tramelo
{
namespace
{

using testing::EditorTransportTest;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using embedding::EncodableValue;
using RouteState = AudioRouteCoordinatorStateV2;
using RouteResult = AudioRouteTransitionResultV2;

const std::string phoneCallNotice = "A phone call is using the audio. Sound will start when the call ends.";
const std::string temporarilyUnavailable = "Audio is temporarily unavailable. Please try again.";

// ---- The audio hold and the legacy route

TEST_F(EditorTransportTest, AHoldRefusesTheRouteAndNamesItselfOnlyToTransportStarts)
{
    struct Case
    {
        const char* name;
        AudioHoldReason reason;
        bool deferred;
        const char* routeReason;
        bool asksEngine;
        std::vector<std::string> notices;
    };
    const std::vector<Case> cases {
        { "phone call, start", AudioHoldReason::phoneCall, false, "transportResume", false, { phoneCallNotice } },
        { "phone call, start retry", AudioHoldReason::phoneCall, false, "transportResumeRetry", false, { phoneCallNotice } },
        { "app call, sample preview", AudioHoldReason::appCall, false, "samplePreview", false, {} },
        { "other audio, deferred", AudioHoldReason::otherApp, true, "transportResume",
          false, { "Another app is using the audio. Sound will start when it stops." } },
        { "other audio, not deferred", AudioHoldReason::otherApp, false, "transportResume", true, {} },
        { "no hold", AudioHoldReason::none, true, "transportResume", true, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fields.audioHold.audioHoldReason = c.reason;
        fields.audioHold.audioPlaybackDeferred = c.deferred;
        calls.clear();
        notices.clear();
        const bool ready = valueOf(transport->ensurePlaybackRouteReady(c.routeReason));
        EXPECT_EQ(ready, c.asksEngine);
        EXPECT_EQ(callsOf("preparePlaybackRoute").size(), c.asksEngine ? 1U : 0U);
        EXPECT_EQ(notices, c.notices);
    }
}

TEST_F(EditorTransportTest, TheLegacyRouteCheckGivesUpAfterFourSecondsAndCountsNoAnswerAsFalse)
{
    held.insert("preparePlaybackRoute");
    auto checking = transport->ensurePlaybackRouteReady("projectLoad");
    scheduler.advance(milliseconds(3999));
    EXPECT_FALSE(checking.isDone());
    scheduler.advance(milliseconds(1));
    EXPECT_FALSE(valueOf(checking));
    EXPECT_NE(debug.text().find("preparePlaybackRoute timed out: projectLoad"), std::string::npos);
    // The late answer changes nothing.
    releaseHeld(success(EncodableValue(true)));
    ASSERT_TRUE(settle());

    held.clear();
    answers["preparePlaybackRoute"] = success(EncodableValue());
    EXPECT_FALSE(valueOf(transport->ensurePlaybackRouteReady("audioImport")));
    EXPECT_NE(debug.text().find("preparePlaybackRoute failed: audioImport"), std::string::npos);
}

TEST_F(EditorTransportTest, AnObservedHoldIsStoredOnceAndWatchedEverySecond)
{
    auto& route = transport->playbackRoute();
    route.beginObservedAudioHold(AudioHoldReason::none);
    route.beginObservedAudioHold(AudioHoldReason::otherApp);   // blocks only while playback is deferred
    EXPECT_EQ(fields.audioHold.audioHoldReason, AudioHoldReason::none);
    EXPECT_FALSE(route.callAudioResumeWatchRunning());

    answers["currentAudioHoldReason"] = success(EncodableValue("app_call"));
    route.beginObservedAudioHold(AudioHoldReason::appCall);
    route.beginObservedAudioHold(AudioHoldReason::appCall);
    EXPECT_EQ(fields.audioHold.audioHoldReason, AudioHoldReason::appCall);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(route.callAudioResumeWatchRunning());

    // One attempt a second, also when the watch is started again meanwhile.
    scheduler.advance(milliseconds(999));
    EXPECT_TRUE(callsOf("currentAudioHoldReason").empty());
    scheduler.advance(milliseconds(1));
    ASSERT_TRUE(settle());
    EXPECT_EQ(callsOf("currentAudioHoldReason").size(), 1U);
    scheduler.advance(milliseconds(500));
    route.startCallAudioResumeWatch();
    scheduler.advance(milliseconds(999));
    ASSERT_TRUE(settle());
    EXPECT_EQ(callsOf("currentAudioHoldReason").size(), 1U);
    scheduler.advance(milliseconds(1));
    ASSERT_TRUE(settle());
    EXPECT_EQ(callsOf("currentAudioHoldReason").size(), 2U);

    route.stopCallAudioResumeWatch();
    scheduler.advance(milliseconds(5000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(callsOf("currentAudioHoldReason").size(), 2U);
}

TEST_F(EditorTransportTest, TheWatchResumesDeferredPlaybackOnceTheHoldEndsAndThenStops)
{
    fields.audioHold.audioPlaybackDeferred = true;
    fields.audioHold.audioHoldReason = AudioHoldReason::otherApp;
    answers["currentAudioHoldReason"] = success(EncodableValue("phone_call"));
    finish(transport->tryResumeDeferredPlayback());
    EXPECT_EQ(fields.audioHold.audioHoldReason, AudioHoldReason::phoneCall);
    EXPECT_TRUE(transport->playbackRoute().callAudioResumeWatchRunning());

    answers["currentAudioHoldReason"] = success(EncodableValue("none"));
    answers["resumeDeferredPlaybackV2"] = success(EncodableValue(true));
    scheduler.advance(milliseconds(1000));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(fields.audioHold.audioPlaybackDeferred);
    EXPECT_EQ(fields.audioHold.audioHoldReason, AudioHoldReason::none);
    EXPECT_EQ(notices, std::vector<std::string> { "Sound is ready." });
    EXPECT_FALSE(transport->playbackRoute().callAudioResumeWatchRunning());
    const auto asked = callsOf("currentAudioHoldReason").size();
    scheduler.advance(milliseconds(3000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(callsOf("currentAudioHoldReason").size(), asked);
}

// ---- A V2 session with a route coordinator

// Answers the coordinator's route requests from a script, or serves them.
class ScriptedRouteEngine final : public AudioRouteEngineV2
{
public:
    async::Task<RouteResult> setAudioRouteIntentV2(AudioRouteIntentV2, int64_t generation, std::optional<int64_t>,
                                              AudioRouteIntentOperationV2 operation, std::optional<int64_t>,
                                              std::optional<int64_t>) const override
    {
        operations.push_back(operation);
        RouteResult result;
        result.status = AudioRouteTransitionStatusV2::success;
        result.code = "ok";
        if (! script.empty())
        {
            result = script.front();
            script.pop_front();
        }
        result.generation = generation;
        result.transitionId = static_cast<int64_t>(operations.size());
        return async::Task<RouteResult>::completed(result);
    }
    async::Task<RouteResult> applyAudioRouteConfigurationV2(int64_t generation, const std::optional<std::string>&) const override
    {
        RouteResult result;
        result.generation = generation;
        return async::Task<RouteResult>::completed(result);
    }
    async::Task<> stopAudioRouteMonitoringV2() const override { return async::Task<>::completed(); }

    mutable std::deque<RouteResult> script;
    mutable std::vector<AudioRouteIntentOperationV2> operations;
};

RouteResult failedRoute(const std::string& code)
{
    RouteResult result;
    result.status = AudioRouteTransitionStatusV2::failure;
    result.code = code;
    return result;
}

class V2RouteTest : public EditorTransportTest
{
protected:
    void SetUp() override
    {
        EditorTransportTest::SetUp();
        answers["preparePlaybackGraph"] = success(EncodableValue(true));
        AudioRouteCoordinatorV2::Callbacks callbacks;
        callbacks.state = [this](RouteState state) {
            states.push_back(state);
            transport->handleAudioRouteCoordinatorStateV2(state);
            // What the handler left of the wish while the route changed.
            if (state == RouteState::reconfiguring)
                wantedWhenReconfiguring.push_back(fields.transport.transportWantsPlaying);
        };
        callbacks.transition = [](const RouteResult&) {};
        callbacks.recoveryAttempt = [this](const std::string& trigger, int, const RouteResult&) {
            triggers.push_back(trigger);
            if (recoveryAttemptThrows)
                throw std::runtime_error("recovery report failed");
        };
        callbacks.leaveRecordingReady = [] { return async::Task<>::completed(); };
        AudioRouteCoordinatorV2::Options options;
        options.initialGeneration = 7;
        coordinator = AudioRouteCoordinatorV2::create(std::move(callbacks), options, routeEngine);
        coordinator->markMonitoringStarted();
        transport->playbackRoute().attachImplementationSession({ BluetoothImplementationV2::v2 }, coordinator);
    }

    void TearDown() override
    {
        finish(coordinator->dispose());
        transport.reset();
        coordinator.reset();
        // The route a recovery verified is the engine client's, process-wide.
        finish(TrameloEngine::initialisePlaybackV2());
        EditorTransportTest::TearDown();
    }

    ScriptedRouteEngine routeEngine;
    std::shared_ptr<AudioRouteCoordinatorV2> coordinator;
    std::vector<RouteState> states;
    std::vector<bool> wantedWhenReconfiguring;
    std::vector<std::string> triggers;
    bool recoveryAttemptThrows = false;
};

TEST_F(V2RouteTest, AReconfiguringRouteStopsTheShownTransportAndKeepsTheWishOnlyForARecoveringStart)
{
    struct Case
    {
        const char* name;
        RouteState state;
        bool mounted;
        bool recoveryMark;
        bool stops;
        bool keepsWish;
    };
    const std::vector<Case> cases {
        { "reconfiguring", RouteState::reconfiguring, true, false, true, false },
        { "reconfiguring while a start recovers", RouteState::reconfiguring, true, true, true, true },
        { "preparing input", RouteState::preparingInput, true, false, false, true },
        { "failed", RouteState::failed, true, false, false, true },
        { "not shown", RouteState::reconfiguring, false, false, false, true },
    };
    addClip(0.0, 20.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        v2RouteValid = true;
        mounted = true;
        fields.transport = {};
        syncPosition(milliseconds(2000));
        press();
        ASSERT_TRUE(fields.transport.isPlaying);
        scheduler.advance(milliseconds(40));
        const auto serial = fields.transport.transportCommandSerial;
        mounted = c.mounted;
        transport->playbackRoute().transportResumeRouteRecoveryActive = c.recoveryMark;
        transport->handleAudioRouteCoordinatorStateV2(c.state);
        transport->playbackRoute().transportResumeRouteRecoveryActive = false;
        EXPECT_EQ(fields.transport.isPlaying, ! c.stops);
        EXPECT_EQ(transport->tickerRunning(), ! c.stops);
        EXPECT_EQ(fields.transport.transportWantsPlaying, c.keepsWish);
        EXPECT_EQ(fields.transport.transportCommandSerial, c.keepsWish ? serial : serial + 1);
        if (c.stops)
            EXPECT_EQ(transport->globalAudioClock().value(), milliseconds(2040));
        mounted = true;
        finish(transport->pausePlayback());
    }
}

TEST_F(V2RouteTest, AStartOnAnInvalidRouteRecoversItThenPlays)
{
    addClip(0.0, 20.0);
    v2Validity = { false, true };
    syncPosition(milliseconds(1500));
    press();
    // The recovery's own change of route stopped the shown start but kept the wish.
    EXPECT_EQ(states, (std::vector<RouteState> { RouteState::reconfiguring, RouteState::stable }));
    EXPECT_EQ(wantedWhenReconfiguring, std::vector<bool> { true });
    EXPECT_EQ(routeEngine.operations, std::vector<AudioRouteIntentOperationV2> { AudioRouteIntentOperationV2::reconcilePlayback });
    EXPECT_EQ(triggers, std::vector<std::string> { "transportResume" });
    EXPECT_EQ(methodsCalled(), (std::vector<std::string> { "preparePlaybackGraph", "setLoopRegion", "setTransportSeconds",
                                                             "setMetronomeTransportMs", "play" }));
    EXPECT_TRUE(fields.transport.isPlaying);
    EXPECT_TRUE(transport->tickerRunning());
    EXPECT_FALSE(transport->playbackRoute().v2PlaybackRouteInvalidated());
    EXPECT_FALSE(transport->playbackRoute().transportResumeRouteRecoveryActive);
    EXPECT_NE(TrameloEngine::cachedRouteSnapshot(), nullptr);
    EXPECT_NE(debug.text().find("[AudioRecovery] generation=7 code=ok"), std::string::npos);

    // A valid, settled route asks nothing more than the engine's check.
    finish(transport->togglePlayPauseAudio());
    calls.clear();
    v2RouteValid = true;
    press();
    EXPECT_EQ(routeEngine.operations.size(), 1U);
    EXPECT_EQ(calls.front().method, "preparePlaybackGraph");
}

TEST_F(V2RouteTest, ARouteThatCannotBeRecoveredRefusesTheStartAndStaysInvalidated)
{
    addClip(0.0, 20.0);
    routeEngine.script = { failedRoute("juce_reopen_failed"), failedRoute("juce_reopen_failed"), failedRoute("no_output") };
    syncPosition(milliseconds(1500));
    // The coordinator makes its own attempts, 250 and 750 ms apart.
    press();
    EXPECT_EQ(routeEngine.operations.size(), 3U);
    EXPECT_FALSE(fields.transport.isPlaying);
    EXPECT_FALSE(fields.transport.transportWantsPlaying);
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(1500));
    EXPECT_EQ(notices, std::vector<std::string> { temporarilyUnavailable });
    EXPECT_TRUE(callsOf("preparePlaybackGraph").empty());
    EXPECT_TRUE(callsOf("play").empty());
    EXPECT_TRUE(transport->playbackRoute().v2PlaybackRouteInvalidated());
    EXPECT_FALSE(transport->playbackRoute().v2PlaybackRecoveryActive());
    EXPECT_NE(debug.text().find("[AudioRecovery] generation=7 code=no_output"), std::string::npos);

    // An invalidated route is recovered again by the next check, whatever the engine says.
    v2RouteValid = true;
    notices.clear();
    EXPECT_TRUE(valueOf(transport->ensurePlaybackRouteReady("samplePreview")));
    EXPECT_EQ(routeEngine.operations.size(), 4U);
    EXPECT_TRUE(notices.empty());
}

TEST_F(V2RouteTest, APlayTheEngineRefusesIsRecoveredAndSentAgain)
{
    addClip(0.0, 20.0);
    v2RouteValid = true;
    queuedAnswers["play"] = { success(EncodableValue(false)), success(EncodableValue(true)) };
    syncPosition(milliseconds(1500));
    press();
    EXPECT_EQ(triggers, std::vector<std::string> { "playRejected" });
    EXPECT_EQ(wantedWhenReconfiguring, std::vector<bool> { true });
    EXPECT_EQ(methodsCalled(), (std::vector<std::string> { "preparePlaybackGraph", "setLoopRegion", "setTransportSeconds",
                                                             "setMetronomeTransportMs", "play", "preparePlaybackGraph",
                                                             "setTransportSeconds", "play" }));
    EXPECT_EQ(reply::textForm(reply::entry(callsOf("preparePlaybackGraph").at(1).arguments.as<EncodableMap>(), "reason")),
              "playRecovered");
    EXPECT_DOUBLE_EQ(argument(callsOf("setTransportSeconds").at(1), "timeSeconds"), 1.5);
    EXPECT_TRUE(fields.transport.isPlaying);
    EXPECT_TRUE(fields.transport.transportWantsPlaying);
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(transport->playbackRoute().transportResumeRouteRecoveryActive);

    // A recovery that fails ends the start with the unavailable-output notice.
    finish(transport->togglePlayPauseAudio());
    calls.clear();
    queuedAnswers["play"] = { success(EncodableValue(false)) };
    routeEngine.script = { failedRoute("route_refused") };
    press();
    EXPECT_FALSE(fields.transport.isPlaying);
    EXPECT_EQ(callsOf("play").size(), 1U);
    EXPECT_EQ(notices, std::vector<std::string> { "Audio output is unavailable. Please try again." });
}

TEST_F(V2RouteTest, CallersShareOneRecoveryAndALaterReconcileRequestJoinsIt)
{
    coordinator->setInterrupted(true);
    auto& route = transport->playbackRoute();
    auto first = route.recoverV2PlaybackAfterAudioSessionInvalidation("nativeEvent", false);
    auto second = route.recoverV2PlaybackAfterAudioSessionInvalidation("audioHoldCleared", true);
    EXPECT_TRUE(route.v2PlaybackRecoveryActive());
    finish(first);
    finish(second);
    // The run met the interruption, and asked again to get past it as the later caller wanted.
    EXPECT_EQ(routeEngine.operations, std::vector<AudioRouteIntentOperationV2> { AudioRouteIntentOperationV2::reconcilePlayback });
    EXPECT_EQ(triggers, std::vector<std::string> { "nativeEvent" });
    EXPECT_FALSE(route.v2PlaybackRouteInvalidated());
    EXPECT_FALSE(route.v2PlaybackRecoveryActive());
}

TEST_F(V2RouteTest, ARecoveryThatFailsEndsInCrashReportingNotAtItsCallers)
{
    recoveryAttemptThrows = true;
    auto& route = transport->playbackRoute();
    const auto outcome = finish(route.recoverV2PlaybackAfterAudioSessionInvalidation("nativeEvent", false));
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(capturedErrors, std::vector<std::string> { "recovery report failed" });
    EXPECT_TRUE(route.v2PlaybackRouteInvalidated());
    EXPECT_FALSE(route.v2PlaybackRecoveryActive());
}

TEST_F(V2RouteTest, AnEndedHoldRecoversTheRouteBeforeSoundIsReady)
{
    fields.audioHold.audioHoldReason = AudioHoldReason::phoneCall;
    // Edits made during the call are written once it has ended.
    fields.audioHold.changedWhilePlaybackDeferred = true;
    answers["currentAudioHoldReason"] = success(EncodableValue("none"));
    routeEngine.script = { failedRoute("route_refused") };
    finish(transport->tryResumeDeferredPlayback());
    EXPECT_EQ(triggers, std::vector<std::string> { "audioHoldCleared" });
    EXPECT_EQ(fields.audioHold.audioHoldReason, AudioHoldReason::phoneCall);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(callsOf("resumeDeferredPlaybackV2").empty());
    EXPECT_TRUE(autosaves.empty());

    // Retried no sooner than two seconds later, then ready.
    scheduler.advance(milliseconds(1999));
    finish(transport->tryResumeDeferredPlayback());
    EXPECT_EQ(triggers.size(), 1U);
    scheduler.advance(milliseconds(1));
    finish(transport->tryResumeDeferredPlayback());
    EXPECT_EQ(triggers.size(), 2U);
    EXPECT_EQ(fields.audioHold.audioHoldReason, AudioHoldReason::none);
    EXPECT_EQ(notices, std::vector<std::string> { "Sound is ready." });
    EXPECT_EQ(autosaves, std::vector<milliseconds> { milliseconds(3000) });
    EXPECT_FALSE(fields.audioHold.changedWhilePlaybackDeferred);
}

TEST_F(V2RouteTest, WithoutACoordinatorOnlyTheSessionStartMayUseTheRoute)
{
    transport->playbackRoute().attachImplementationSession({ BluetoothImplementationV2::v2 }, nullptr);
    v2RouteValid = true;
    EXPECT_FALSE(valueOf(transport->ensurePlaybackRouteReady("projectLoad")));
    EXPECT_EQ(v2Validations, 0);
    fields.startup.editorSessionStarting = true;
    EXPECT_TRUE(valueOf(transport->ensurePlaybackRouteReady("projectLoad")));
    EXPECT_EQ(methodsCalled(), std::vector<std::string> { "preparePlaybackGraph" });
}

} // namespace
} // namespace tramelo
