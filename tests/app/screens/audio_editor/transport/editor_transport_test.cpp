// The transport against a fake engine behind the real channel, on fake
// time: the order of the engine steps of a start, presses that overtake a
// running step, the refused and rolled-back starts, the start check, the
// end points, the clock's publish and poll rules, and deferred playback.
#include "tests/app/screens/audio_editor/transport/editor_transport_fixture.h"

#include <cstdint>
#include <limits>

namespace tramelo
{
namespace
{

using testing::EditorTransportTest;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using embedding::EncodableValue;

// The whole call list is compared, so a step that is added, dropped or moved fails the test: the
// loop, the position and the metronome must all reach the engine before play does.
TEST_F(EditorTransportTest, AStartChecksTheRouteThenSendsLoopPositionMetronomeAndPlay)
{
    addClip(0.0, 20.0);
    setLoop(true, 1000, 3000);
    // 1.5 s lies inside the loop of 1 to 3 s, so the start keeps it. The engine then gets it as
    // 1.5 seconds and the metronome as 1500 milliseconds.
    fields.transport.transportPosition = milliseconds(1500);
    press();
    const std::vector<std::string> expected { "preparePlaybackRoute", "setLoopRegion", "setTransportSeconds",
                                              "setMetronomeTransportMs", "play" };
    EXPECT_EQ(methodsCalled(), expected);
    EXPECT_DOUBLE_EQ(argument(callsOf("setTransportSeconds").at(0), "timeSeconds"), 1.5);
    EXPECT_DOUBLE_EQ(argument(callsOf("setMetronomeTransportMs").at(0), "ms"), 1500.0);
    EXPECT_TRUE(fields.transport.isPlaying);
    EXPECT_TRUE(transport->tickerRunning());
    // One press raises the serial by one, and the drain flag is down again once the press has been
    // carried out.
    EXPECT_EQ(fields.transport.transportCommandSerial, 1);
    EXPECT_FALSE(fields.transport.transportCommandDrainActive);
}

// The meters follow: polling is considered once playing shows, stopped on a pause and on a refused start.
TEST_F(EditorTransportTest, TheMetersFollowPlayPauseAndARefusedStart)
{
    addClip(0.0, 20.0);
    // Each press once as it is shown, once as the engine carries it out.
    press();
    ASSERT_TRUE(fields.transport.isPlaying);
    EXPECT_EQ(meterPolling, (std::vector<std::string> { "sync", "sync" }));
    meterPolling.clear();
    press();
    EXPECT_EQ(meterPolling, (std::vector<std::string> { "stop", "stop" }));
    meterPolling.clear();
    // The press before left the transport stopped, so the next one is a start. Its "sync" comes as
    // playing is shown, and its "stop" as the refusal takes that back.
    answers["play"] = success(EncodableValue(false));
    press();
    EXPECT_FALSE(fields.transport.isPlaying);
    EXPECT_EQ(meterPolling, (std::vector<std::string> { "sync", "stop" }));
}

TEST_F(EditorTransportTest, PlayPausePlayInOneRoundTripEndsPlayingWithOneMoreStep)
{
    addClip(0.0, 20.0);
    // With the route check held, the first start stays in flight while the other two presses
    // arrive.
    held.insert("preparePlaybackRoute");
    auto first = transport->togglePlayPauseAudio();
    // The first start has to reach the engine before the next presses, or there would be no
    // running step for them to overtake.
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    auto second = transport->togglePlayPauseAudio();
    auto third = transport->togglePlayPauseAudio();
    // Each press changes the wanted state at once, without waiting for the engine: play, pause,
    // play ends on wanting to play, with the serial at 3.
    EXPECT_TRUE(fields.transport.transportWantsPlaying);
    EXPECT_EQ(fields.transport.transportCommandSerial, 3);
    // Cleared before the release, so that the second route check is answered from the answers map
    // and not held as well.
    held.clear();
    releaseHeld(success(EncodableValue(true)));
    finish(first);
    finish(second);
    finish(third);
    EXPECT_TRUE(fields.transport.isPlaying);
    // The stale step stops at its check; one step runs for the state the presses end on.
    EXPECT_EQ(callsOf("preparePlaybackRoute").size(), 2U);
    EXPECT_EQ(callsOf("play").size(), 1U);
    // The pause in the middle is overtaken by the third press before any step runs for it, so the
    // engine never hears of it.
    EXPECT_TRUE(callsOf("pause").empty());
}

TEST_F(EditorTransportTest, RefusedStartsRollBackToTheStartPosition)
{
    struct Case
    {
        const char* name;
        const char* method;
        MethodReply reply;
        std::vector<std::string> notices;
    };
    // Each case spoils the answer of one method. A refused or failed play tells the user; a route
    // that is not ready or cannot be checked rolls back without a notice.
    const std::vector<Case> cases {
        { "play refused", "play", success(EncodableValue(false)), { "Audio output is unavailable. Please try again." } },
        { "play fails on the platform", "play", platformError(), { "Audio output is unavailable. Please try again." } },
        { "route not ready", "preparePlaybackRoute", success(EncodableValue(false)), {} },
        { "route check fails", "preparePlaybackRoute", platformError(), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Answers last from case to case, so both are made good again before one is spoiled.
        // Without this the two route cases would run with play still failing.
        answers["play"] = success(EncodableValue(true));
        answers["preparePlaybackRoute"] = success(EncodableValue(true));
        answers[c.method] = c.reply;
        notices.clear();
        // Clears the flags and the serial of the case before. The position is set after this,
        // since the reset would wipe it.
        fields.transport = {};
        syncPosition(milliseconds(2000));
        press();
        EXPECT_FALSE(fields.transport.isPlaying);
        EXPECT_FALSE(fields.transport.transportWantsPlaying);
        EXPECT_FALSE(transport->tickerRunning());
        // The stored position and the clock the views listen to must both be back at 2 s.
        EXPECT_EQ(fields.transport.transportPosition, milliseconds(2000));
        EXPECT_EQ(transport->globalAudioClock().value(), milliseconds(2000));
        EXPECT_EQ(notices, c.notices);
        EXPECT_FALSE(fields.transport.transportCommandDrainActive);
    }
    // The next press starts again.
    answers["play"] = success(EncodableValue(true));
    answers["preparePlaybackRoute"] = success(EncodableValue(true));
    press();
    EXPECT_TRUE(fields.transport.isPlaying);
}

TEST_F(EditorTransportTest, PressWhileLoadingShowsTheNoticeAndChangesNothing)
{
    loading = true;
    press();
    EXPECT_EQ(notices, std::vector<std::string> { "Project is still loading. Please wait." });
    // The refusal comes before the press is counted, so neither the serial nor the engine sees
    // anything of it.
    EXPECT_EQ(fields.transport.transportCommandSerial, 0);
    EXPECT_FALSE(fields.transport.isPlaying);
    EXPECT_TRUE(calls.empty());
}

TEST_F(EditorTransportTest, AStartThatDoesNotMoveIsCheckedAndPlayedOnceMore)
{
    // The clip is needed: the start check does not ask the engine for its position in a project
    // without clips.
    addClip(0.0, 20.0);
    // The start is sent from 0.0 and the engine still says 0.0 when it is asked, so the start
    // counts as one that did not move.
    answers["getTransportSeconds"] = success(EncodableValue(0.0));
    press();
    scheduler.advance(milliseconds(90));
    ASSERT_TRUE(settle());
    // One question and one repeat: the repeated start is not checked again here. It goes through
    // the route check anew, under a reason of its own.
    EXPECT_EQ(callsOf("getTransportSeconds").size(), 1U);
    EXPECT_EQ(callsOf("preparePlaybackRoute").size(), 2U);
    EXPECT_EQ(callsOf("play").size(), 2U);
    EXPECT_EQ(reply::textForm(reply::entry(callsOf("preparePlaybackRoute").at(1).arguments.as<EncodableMap>(), "reason")),
              "transportResumeRetry");

    // A start that moves is left alone.
    calls.clear();
    // The transport is still playing, so this press pauses it. The start being tested is the
    // second press.
    press();
    // 0.09 s is the distance played in the 90 ms before the check. The position has moved away
    // from 0, so play is sent only once.
    answers["getTransportSeconds"] = success(EncodableValue(0.09));
    press();
    scheduler.advance(milliseconds(90));
    ASSERT_TRUE(settle());
    EXPECT_EQ(callsOf("play").size(), 1U);
}

// Without clips the check ends with no position query and no repeated play, and the clock rate
// stands at 1.0 afterwards.
TEST_F(EditorTransportTest, WithoutClipsTheStartCheckNeverAsksTheEngine)
{
    press();
    scheduler.advance(milliseconds(90));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(callsOf("getTransportSeconds").empty());
    EXPECT_EQ(callsOf("play").size(), 1U);
    EXPECT_DOUBLE_EQ(fields.transport.transportClockRate, 1.0);
}

TEST_F(EditorTransportTest, TransportEndAndWhereAStartBegins)
{
    addClip(0.0, 10.0);
    project.tempo = 120.0;
    // The two ends differ: the timeline ends with its last clip at 10 s, while the transport runs
    // on to 256 s at this tempo.
    EXPECT_EQ(transport->timelineEndPoint(), 10'000);
    EXPECT_EQ(transport->transportEndPoint(), 256'000);

    struct Case
    {
        const char* name;
        bool clips;
        TransportLoop loop;
        microseconds from;
        double startsAt;
    };
    // The end lies at 256'000 ms. 255'995 is 5 ms short of it and counts as the end, so the start
    // goes to the loop's start at 1.0 s or, without a loop, to 0. 255'991 is 9 ms short and is
    // kept as it is.
    const std::vector<Case> cases {
        { "past the loop end", true, { true, 1000, 3000 }, milliseconds(5000), 1.0 },
        { "within 8 ms of the end, loop on", true, { true, 1000, 3000 }, milliseconds(255'995), 1.0 },
        { "within 8 ms of the end, no loop", true, { false, 1000, 3000 }, milliseconds(255'995), 0.0 },
        { "before the end", true, { false, 0, 0 }, milliseconds(255'991), 255.991 },
        // A document's loop may end past what the clock counts: never reached.
        { "before a loop to the end of the count", true, { true, 1000, std::numeric_limits<std::int64_t>::max() },
          milliseconds(500), 0.5 },
        { "inside a loop ending past the clock's count", true, { true, 1000, 10'000'000'000'000'000 }, milliseconds(5000), 5.0 },
        { "no clips never jumps", false, { false, 0, 0 }, milliseconds(400'000), 400.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The clips stay gone for the cases that follow, so a case without clips has to come last.
        if (! c.clips)
            project.clips.clear();
        // One loop end is 10'000'000'000'000'000 ms, which is 10^19 microseconds and more than the
        // roughly 9.2 * 10^18 a signed 64-bit count holds. Such an end must not wrap round to an
        // early time and send the start back to 1.0 s.
        setLoop(c.loop.enabled, c.loop.startMs, c.loop.endMs);
        fields.transport = {};
        syncPosition(c.from);
        // Cleared just before the press, so the first setTransportSeconds found is the one this
        // start sent.
        calls.clear();
        press();
        EXPECT_DOUBLE_EQ(argument(callsOf("setTransportSeconds").at(0), "timeSeconds"), c.startsAt);
        // Pauses again, so that the next case's press meets a stopped engine.
        finish(transport->togglePlayPauseAudio());
    }
}

TEST_F(EditorTransportTest, RestartGoesToTheLoopStartEvenForAnInvalidLoop)
{
    // The first loop ends before it starts, and a restart still goes to its start at 5.0 s. The
    // second is switched off, so its start is ignored and the target is 0.
    for (const auto& [loop, target] : std::vector<std::pair<TransportLoop, double>> {
             { { true, 5000, 2000 }, 5.0 }, { { false, 5000, 8000 }, 0.0 }, { { true, 1000, 3000 }, 1.0 } })
    {
        setLoop(loop.enabled, loop.startMs, loop.endMs);
        press();
        calls.clear();
        finish(transport->restartAudio());
        // The engine is paused before it is moved, and no play follows: a restart leaves the
        // transport stopped at the target.
        EXPECT_EQ(methodsCalled(), (std::vector<std::string> { "pause", "setTransportSeconds" }));
        EXPECT_DOUBLE_EQ(argument(calls.at(1), "timeSeconds"), target);
        EXPECT_FALSE(fields.transport.isPlaying);
        EXPECT_FALSE(transport->tickerRunning());
        EXPECT_EQ(transport->globalAudioClock().value(), milliseconds(static_cast<std::int64_t>(target * 1000)));
        // The wanted state and serial stay: the next press begins from the wanted state.
        fields.transport.transportWantsPlaying = false;
    }
}

// With follow-playhead on the view comes back to the playhead at the restart
// target, even after the user scrolled away; with it off the view stays.
TEST_F(EditorTransportTest, RestartSnapsTheFollowViewOnlyWhileFollowPlayheadIsOn)
{
    for (const bool follow : { false, true })
    {
        SCOPED_TRACE(follow ? "follow on" : "follow off");
        project.settings.desktopFollowPlayhead = follow;
        followSnaps = 0;
        press();
        finish(transport->restartAudio());
        // The count began before the press, so it covers the start as well as the restart: with
        // follow on, only one of the two may snap.
        EXPECT_EQ(followSnaps, follow ? 1 : 0);
        fields.transport.transportWantsPlaying = false;
    }
}

TEST_F(EditorTransportTest, AThrowingStepLeavesTheTransportStoppedAndTheDrainFree)
{
    addClip(0.0, 20.0);
    // The loop push comes before play, so a failure there must keep play from being sent at all.
    loopPushThrows = true;
    syncPosition(milliseconds(1200));
    const auto outcome = finish(transport->togglePlayPauseAudio());
    // The press itself succeeds although its step failed: the error is dealt with inside, and
    // shows only as the rolled-back state and the debug text checked below.
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_FALSE(fields.transport.isPlaying);
    EXPECT_FALSE(fields.transport.transportWantsPlaying);
    EXPECT_FALSE(fields.transport.transportCommandDrainActive);
    EXPECT_FALSE(transport->tickerRunning());
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(1200));
    EXPECT_NE(debug.text().find("loop push failed"), std::string::npos);
    EXPECT_TRUE(callsOf("play").empty());

    // The next press works again.
    loopPushThrows = false;
    press();
    EXPECT_TRUE(fields.transport.isPlaying);
}

// The editor closes while a start waits for the playback route: the press
// ends as cancelled without touching the transport that is gone.
TEST_F(EditorTransportTest, AStartWaitingWhenTheEditorClosesEndsWithoutTheTransport)
{
    addClip(0.0, 20.0);
    held.insert("preparePlaybackRoute");
    const auto pressing = transport->togglePlayPauseAudio();
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    // The order matters: the editor is cancelled, the transport destroyed, and only then does the
    // route's answer arrive, when nothing but the press's own task is left to receive it.
    lifetime.cancel();
    transport.reset();
    held.clear();
    releaseHeld(success(EncodableValue(true)));
    ASSERT_TRUE(runUntil([&] { return pressing.isDone(); }));
    // The task ends as cancelled even though the late answer was a good one, and the start goes no
    // further than the route check.
    EXPECT_TRUE(pressing.outcome().wasCancelled());
    EXPECT_TRUE(callsOf("play").empty());
}

// Begins each test with playback deferred because another app holds the audio. The state is
// written straight into the fields, so no engine call precedes the one a test makes.
class DeferredPlaybackTest : public EditorTransportTest
{
protected:
    void SetUp() override
    {
        EditorTransportTest::SetUp();
        fields.audioHold.audioPlaybackDeferred = true;
        fields.audioHold.audioHoldReason = AudioHoldReason::otherApp;
    }
};

TEST_F(DeferredPlaybackTest, AHoldThatStillBlocksKeepsPlaybackDeferred)
{
    // The engine is asked for the reason anew, and its answer replaces the stored one: otherApp
    // becomes phoneCall. As that still blocks, no resume is sent.
    answers["currentAudioHoldReason"] = success(EncodableValue("phone_call"));
    finish(transport->tryResumeDeferredPlayback());
    EXPECT_TRUE(fields.audioHold.audioPlaybackDeferred);
    EXPECT_EQ(fields.audioHold.audioHoldReason, AudioHoldReason::phoneCall);
    EXPECT_TRUE(callsOf("resumeDeferredPlaybackV2").empty());
    EXPECT_TRUE(notices.empty());

    // While a call holds the audio, a start is refused with the call's notice.
    press();
    EXPECT_FALSE(fields.transport.isPlaying);
    EXPECT_EQ(notices, std::vector<std::string> { "A phone call is using the audio. Sound will start when the call ends." });
    // The hold is looked at before the route, so a refused start costs no engine step.
    EXPECT_TRUE(callsOf("preparePlaybackRoute").empty());
}

TEST_F(DeferredPlaybackTest, AClearedHoldResumesAndSaysSo)
{
    answers["currentAudioHoldReason"] = success(EncodableValue("none"));
    answers["resumeDeferredPlaybackV2"] = success(EncodableValue(true));
    // An edit made while playback was deferred is saved once sound is back: one autosave with a
    // delay of 3000 ms, and the flag is cleared so that it is not saved for a second time.
    fields.audioHold.changedWhilePlaybackDeferred = true;
    finish(transport->tryResumeDeferredPlayback());
    EXPECT_FALSE(fields.audioHold.audioPlaybackDeferred);
    EXPECT_EQ(fields.audioHold.audioHoldReason, AudioHoldReason::none);
    EXPECT_EQ(notices, std::vector<std::string> { "Sound is ready." });
    EXPECT_FALSE(fields.audioHold.changedWhilePlaybackDeferred);
    EXPECT_EQ(autosaves, std::vector<milliseconds> { milliseconds(3000) });
    EXPECT_FALSE(fields.transport.resumeDeferredPlaybackInFlight);
}

TEST_F(DeferredPlaybackTest, AFailedResumeIsRetriedNoSoonerThanTwoSecondsLater)
{
    answers["currentAudioHoldReason"] = success(EncodableValue("none"));
    answers["resumeDeferredPlaybackV2"] = success(EncodableValue(false));
    finish(transport->tryResumeDeferredPlayback());
    // A refused resume leaves playback deferred, so a later call can try again.
    EXPECT_TRUE(fields.audioHold.audioPlaybackDeferred);
    EXPECT_EQ(callsOf("resumeDeferredPlaybackV2").size(), 1U);

    scheduler.advance(milliseconds(1999));
    finish(transport->tryResumeDeferredPlayback());
    // At 1999 ms the call returns before it even asks for the hold reason, so the count stays at
    // 1. One millisecond later the full two seconds are over and the attempt goes through.
    EXPECT_EQ(callsOf("currentAudioHoldReason").size(), 1U);

    scheduler.advance(milliseconds(1));
    answers["resumeDeferredPlaybackV2"] = success(EncodableValue(true));
    finish(transport->tryResumeDeferredPlayback());
    EXPECT_EQ(callsOf("resumeDeferredPlaybackV2").size(), 2U);
    EXPECT_FALSE(fields.audioHold.audioPlaybackDeferred);
    // Only the resume that worked gives a notice; the failed one before it was silent.
    EXPECT_EQ(notices, std::vector<std::string> { "Sound is ready." });
}

// The network time service sets the clock back a day after a failed resume: the
// retry waits its two seconds, not a day.
TEST_F(DeferredPlaybackTest, AFailedResumeIsRetriedAfterTheClockWasSetBack)
{
    answers["currentAudioHoldReason"] = success(EncodableValue("none"));
    answers["resumeDeferredPlaybackV2"] = success(EncodableValue(false));
    finish(transport->tryResumeDeferredPlayback());
    ASSERT_EQ(callsOf("resumeDeferredPlaybackV2").size(), 1U);

    // Only the wall clock moves, back by 24 hours; the test does not advance the scheduler. The
    // second attempt still reaches the engine, so a clock that went back does not block it.
    wallClockJump = -std::chrono::hours(24);
    answers["resumeDeferredPlaybackV2"] = success(EncodableValue(true));
    finish(transport->tryResumeDeferredPlayback());
    EXPECT_EQ(callsOf("resumeDeferredPlaybackV2").size(), 2U);
    EXPECT_FALSE(fields.audioHold.audioPlaybackDeferred);
}

} // namespace
} // namespace tramelo
