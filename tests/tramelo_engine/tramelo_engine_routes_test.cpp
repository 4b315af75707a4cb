/*
 * Checks the playback start and audio route operations of TrameloEngine against a fake engine,
 * with the focus on which of them reach the channel and which settle locally. The cases meet in
 * static state held by TrameloEngine: an accepted transition fills the cached route snapshot, and
 * a V2 start leaves it empty and records a startup result. The fixture supplies the other side:
 * answers holds scripted replies, calls records what was sent, and a method named in held gets no
 * reply until releaseHeld. The order of start, stop and accept calls therefore matters within a
 * test.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/bluetooth_implementation_session_v2.h"
#include "tramelo_engine/engine_reply_type_error.h"

#include <gmock/gmock.h>

namespace tramelo
{
namespace
{
using ::testing::ElementsAre;

class PlaybackStartupTest : public testing::FakeEngineTest
{
protected:
    // A V2 route verified by an accepted transition.
    static AudioRouteTransitionResultV2 verifiedTransition()
    {
        // Success status together with a snapshot is what gets this result cached. The failure
        // result in RouteRequestsAnswerLocalFailures goes through the same accept call and leaves
        // the cache empty.
        AudioRouteTransitionResultV2 result;
        result.status = AudioRouteTransitionStatusV2::success;
        result.generation = 4;
        result.snapshot = AudioRouteSnapshotV2::fromMap({ { "implementation", "v2" },
                                                          { "outputs", EncodableList { EncodableMap { { "uid", "out-1" } } } } });
        return result;
    }
};

TEST_F(PlaybackStartupTest, SessionsAlwaysTakeTheLegacyRoute)
{
    const BluetoothImplementationSessionResolverV2 resolver;
    // The second round uses the same resolver, so the answer must not change once a session has
    // been loaded.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(valueOf(resolver.loadSession()).implementation, BluetoothImplementationV2::legacy);
}

TEST_F(PlaybackStartupTest, LegacyStartSendsInitialiseAndKeepsTheVerifiedRoute)
{
    // A route has to be in the cache before the start, otherwise there would be nothing for the
    // start to keep.
    TrameloEngine::acceptVerifiedAudioRouteTransitionV2(verifiedTransition());
    const auto verified = TrameloEngine::cachedRouteSnapshot();

    EXPECT_TRUE(valueOf(TrameloEngine::initialiseForImplementation(BluetoothImplementationV2::legacy)));
    EXPECT_THAT(methodsCalled(), ElementsAre("initialise"));
    // The cache hands out a pointer, so this asks for the very same snapshot object and not just
    // an equal one.
    EXPECT_EQ(TrameloEngine::cachedRouteSnapshot(), verified);
    EXPECT_EQ(TrameloEngine::lastPlaybackStartupResult(), nullptr);
}

TEST_F(PlaybackStartupTest, V2StartSendsNothingAndLeavesTheUnavailableResult)
{
    TrameloEngine::acceptVerifiedAudioRouteTransitionV2(verifiedTransition());

    // False is an ordinary answer here: the task succeeds, and the reason for the refusal is found
    // in lastPlaybackStartupResult.
    EXPECT_FALSE(valueOf(TrameloEngine::initialiseForImplementation(BluetoothImplementationV2::v2)));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(TrameloEngine::cachedRouteSnapshot(), nullptr);

    const auto last = TrameloEngine::lastPlaybackStartupResult();
    // Must be fatal, because the lines below dereference the pointer.
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(last->success);
    EXPECT_EQ(last->diagnosticCode, "actual_state_unavailable");
    // The snapshot in the result names legacy although V2 was asked for and a V2 route had been
    // cached just before.
    EXPECT_EQ(last->routeSnapshot.implementation, BluetoothImplementationV2::legacy);
    EXPECT_EQ(last->routeSnapshot.intent, AudioRouteIntentV2::playbackOnly);
    EXPECT_FALSE(last->playbackDeferred);
    EXPECT_EQ(last->holdReason, "none");

    // The next initialise forgets it.
    valueOf(TrameloEngine::initialise());
    EXPECT_EQ(TrameloEngine::lastPlaybackStartupResult(), nullptr);
}

TEST_F(PlaybackStartupTest, ShutdownForgetsTheVerifiedRouteAndV2StartWaitsForIt)
{
    TrameloEngine::acceptVerifiedAudioRouteTransitionV2(verifiedTransition());
    // Holding the shutdown reply keeps the shutdown running while the start is issued.
    held.insert("shutdown");
    const auto stopping = TrameloEngine::shutdown();
    const auto starting = TrameloEngine::initialisePlaybackV2();
    // Lets queued work run first, so an unfinished start means it is waiting and not merely that
    // it had no chance to proceed.
    settle();
    EXPECT_FALSE(starting.isDone());

    // An error reply ends the shutdown just as a good one would: the shutdown task still succeeds,
    // and the waiting start goes on to its own answer, which is unsuccessful.
    releaseHeld(platformError());
    EXPECT_FALSE(valueOf(starting).success);
    EXPECT_TRUE(finish(stopping).succeeded());
    EXPECT_EQ(TrameloEngine::cachedRouteSnapshot(), nullptr);
}

TEST_F(PlaybackStartupTest, RouteRequestsAnswerLocalFailures)
{
    // The generation passed in, 7, comes back in the result so the caller can match the two.
    // Transition id and elapsed time stay 0, as the request is answered without a call to the
    // engine.
    const auto intent = valueOf(TrameloEngine::setAudioRouteIntentV2(AudioRouteIntentV2::recording, 7, 2,
                                                                     AudioRouteIntentOperationV2::standard, 2, 0));
    EXPECT_EQ(intent.status, AudioRouteTransitionStatusV2::failure);
    EXPECT_EQ(intent.generation, 7);
    EXPECT_EQ(intent.transitionId, 0);
    EXPECT_EQ(intent.code, "recording_route_unsupported");
    EXPECT_EQ(intent.elapsedMs, 0);
    EXPECT_EQ(intent.snapshot.captureConsistency, AudioRouteCaptureConsistencyV2::unavailable);
    EXPECT_EQ(intent.snapshot.unavailableReasons.at("coordinator"), "nativeApplyUnavailable");

    // A missing configuration is answered as a failure with its own code, again with the caller's
    // generation, here 9.
    const auto apply = valueOf(TrameloEngine::applyAudioRouteConfigurationV2(9, std::nullopt));
    EXPECT_EQ(apply.code, "actual_state_unavailable");
    EXPECT_EQ(apply.generation, 9);

    // Offers the failed transition to the cache, which must not take it.
    TrameloEngine::acceptVerifiedAudioRouteTransitionV2(intent);
    EXPECT_EQ(TrameloEngine::cachedRouteSnapshot(), nullptr);
    EXPECT_TRUE(finish(TrameloEngine::stopAudioRouteMonitoringV2()).succeeded());
    // Covers the whole test: neither the two route requests nor stopping the monitoring sent
    // anything.
    EXPECT_TRUE(calls.empty());
}

TEST_F(PlaybackStartupTest, SnapshotsHereAreAlwaysUnavailableSoValidationFails)
{
    const auto snapshot = valueOf(TrameloEngine::getAudioRouteSnapshotV2());
    EXPECT_EQ(snapshot.implementation, BluetoothImplementationV2::legacy);
    EXPECT_EQ(snapshot.captureConsistency, AudioRouteCaptureConsistencyV2::unavailable);
    EXPECT_TRUE(snapshot.inputs.empty());
    EXPECT_TRUE(snapshot.outputs.empty());
    // Reasons are keyed by the part that could not answer: "platform" for a plain snapshot,
    // "coordinator" for the refused intent in the test above.
    EXPECT_EQ(snapshot.unavailableReasons.at("platform"), "platformSnapshotUnavailable");

    EXPECT_FALSE(valueOf(TrameloEngine::validatePlaybackV2()));
    // An accepted route in the cache does not help: validation stays false, and still without a
    // call.
    TrameloEngine::acceptVerifiedAudioRouteTransitionV2(verifiedTransition());
    EXPECT_FALSE(valueOf(TrameloEngine::validatePlaybackV2()));
    EXPECT_TRUE(calls.empty());
}

TEST_F(PlaybackStartupTest, VerificationRules)
{
    const auto snapshot = [](const char* uid, const char* name, std::optional<int> activeInputs) {
        EncodableMap juce { { "deviceOpen", true }, { "activeOutputChannels", 2 }, { "sampleRateHz", 48000.0 }, { "bufferFrames", 256 } };
        // Leaves the key out when no count is given, so a missing count can be told apart from a
        // count of 0.
        if (activeInputs.has_value())
            juce[EncodableValue("activeInputChannels")] = *activeInputs;
        return AudioRouteSnapshotV2::fromMap({ { "implementation", "v2" }, { "captureConsistency", "stable" }, { "juce", juce },
                                               { "outputs", EncodableList { EncodableMap { { "uid", uid }, { "name", name } } } } });
    };
    EXPECT_TRUE(AudioRouteSnapshotV2::stillVerifies(snapshot("A", "Speakers", 0), snapshot("A", "Speakers", 0)));
    // An unknown input count does not match a known 0, even with the same output.
    EXPECT_FALSE(AudioRouteSnapshotV2::stillVerifies(snapshot("A", "Speakers", 0), snapshot("A", "Speakers", std::nullopt)));
    // When both sides have a uid, the uid decides: "A" against "B" fails although both are called
    // "Speakers".
    EXPECT_FALSE(AudioRouteSnapshotV2::stillVerifies(snapshot("A", "Speakers", 0), snapshot("B", "Speakers", 0)));
    // With an empty uid in the first snapshot the name is enough, so "Speakers" matches "Speakers"
    // whatever uid the second one has.
    EXPECT_TRUE(AudioRouteSnapshotV2::stillVerifies(snapshot("", "Speakers", 0), snapshot("B", "Speakers", 0)));
}

TEST_F(PlaybackStartupTest, PrepareAndRouteInfoFollowTheirPolicies)
{
    answers["preparePlaybackRoute"] = success(true);
    EXPECT_TRUE(valueOf(TrameloEngine::preparePlaybackRoute("transportResume")));
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "reason", "transportResume" } }));
    // A text reply is not turned into false; the wrong type reaches the caller as an error.
    answers["preparePlaybackRoute"] = success("ready");
    EXPECT_THROW(finish(TrameloEngine::preparePlaybackRoute("projectLoad")).rethrowIfFailed(), EngineReplyTypeError);

    // No answer is scripted yet, and the operation gives an empty info instead of failing.
    EXPECT_EQ(valueOf(TrameloEngine::getAudioRouteInfo()), AudioRouteInfo {});
    answers["getAudioRouteInfo"] = success(EncodableMap { { "outputRouteName", "Speakers" }, { "inputDeviceName", "Mic" } });
    EXPECT_EQ(valueOf(TrameloEngine::getAudioRouteInfo()).outputRouteName, "Speakers");
    // A reply that is present but not a map is an error, unlike the absent one above.
    answers["getAudioRouteInfo"] = success(true);
    EXPECT_THROW(finish(TrameloEngine::getAudioRouteInfo()).rethrowIfFailed(), EngineReplyTypeError);

    // With no handler registered both operations settle on their defaults, and neither writes a
    // debug line.
    unregisterFakeEngine();
    EXPECT_EQ(valueOf(TrameloEngine::getAudioRouteInfo()), AudioRouteInfo {});
    EXPECT_FALSE(valueOf(TrameloEngine::resumeDeferredPlaybackV2()));
    EXPECT_TRUE(debug.lines().empty());
}

} // namespace
} // namespace tramelo
