// The user's transport commands against the fake engine: scrubbing from
// the ruler, the bar nudge and the space bar.
#include "tests/app/screens/audio_editor/transport/editor_transport_fixture.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/transport/transport_pill.h"
#include "app/ui/tr.h"

#include <limits>

namespace tramelo
{
namespace
{

using testing::EditorTransportTest;
using std::chrono::milliseconds;
using embedding::EncodableValue;

// Gives the transport the user's commands and checks the clock fields and the calls that reach the
// engine. A command that returns a result is run to its end with finish(); where two must overlap,
// an engine answer is held, the second command is given and the answer is then released. The call
// list is cleared between phases, so that counts and first entries belong to the latest command.
// Fixture switches and recording flags are set by hand to block commands or send them another way.
TEST_F(EditorTransportTest, AScrubMovesTheClockAndSendsItsThreeCallsWithoutWaiting)
{
    syncPosition(milliseconds(5000));
    // Held answers: the later calls go out all the same.
    held = { "seekTransport", "setAutomationTransport", "setMetronomeTransportMs" };
    transport->scrubProjectTransport(-250.0);
    // All three calls are out while none has been answered, so no call waits for the one before.
    ASSERT_TRUE(runUntil([&] { return heldResults.size() == 3; }));
    EXPECT_EQ(methodsCalled(), (std::vector<std::string> { "seekTransport", "setAutomationTransport", "setMetronomeTransportMs" }));
    // The -250 ms are raised to 0 before anything is sent. The first two calls take seconds and
    // the metronome milliseconds.
    EXPECT_DOUBLE_EQ(argument(calls.at(0), "timeSeconds"), 0.0);
    EXPECT_DOUBLE_EQ(argument(calls.at(1), "timeSeconds"), 0.0);
    EXPECT_DOUBLE_EQ(argument(calls.at(2), "ms"), 0.0);
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(0));
    EXPECT_EQ(playhead.value(), milliseconds(0));
    held.clear();
    releaseHeld(success(EncodableValue()));

    // Playing, the clock keeps running from the new place.
    fields.transport.isPlaying = true;
    calls.clear();
    // The shown clock is cut to whole milliseconds, 1234, while the engine gets the unrounded
    // 1.2344 s.
    transport->scrubProjectTransport(1234.4);
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(1234));
    EXPECT_DOUBLE_EQ(fields.transport.transportClockRate, 1.0);
    ASSERT_TRUE(runUntil([&] { return calls.size() == 3; }));
    EXPECT_DOUBLE_EQ(argument(calls.at(0), "timeSeconds"), 1.2344);
}

TEST_F(EditorTransportTest, WhatAScrubIgnores)
{
    struct Case
    {
        const char* name;
        double ms;
        bool audioRecording;
        bool midiRecording;
    };
    const std::vector<Case> cases {
        { "audio recording", 100.0, true, false },
        { "MIDI recording", 100.0, false, true },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), false, false },
        { "infinite", std::numeric_limits<double>::infinity(), false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        syncPosition(milliseconds(3000));
        // Cleared after the position is set, so whatever that sent is not blamed on the scrub.
        calls.clear();
        // Both flags are written in each round, which also takes back the recording of the case
        // before.
        fields.recording.isRecordingAudio = c.audioRecording;
        fields.midiRecording.isRecordingMidi = c.midiRecording;
        transport->scrubProjectTransport(c.ms);
        // Gives a call sent by mistake time to arrive before the list is checked.
        settle();
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(fields.transport.transportPosition, milliseconds(3000));
    }
}

TEST_F(EditorTransportTest, TheBarNudgeStepsToBarLinesAndAlwaysRevealsThePlayhead)
{
    // 120 bpm in 4/4: bars of 2000 ms; within 1 ms of a line counts as on it.
    struct Case
    {
        std::int64_t fromMs;
        bool forward;
        std::int64_t toMs;
    };
    // 1999 is within 1 ms of the line at 2000 and counts as on it, so forward goes to 4000. 1998
    // is 2 ms short and goes to 2000. Going back from 4000 must not stay on its own line.
    const std::vector<Case> cases {
        { 1999, true, 4000 },
        { 1998, true, 2000 },
        { 0, true, 2000 },
        { 4500, false, 4000 },
        { 4000, false, 2000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.fromMs) + (c.forward ? " forward" : " back"));
        syncPosition(milliseconds(c.fromMs));
        transport->nudgePlayheadByBar(c.forward);
        EXPECT_EQ(fields.transport.transportPosition, milliseconds(c.toMs));
    }
    EXPECT_EQ(playheadReveals, static_cast<int>(cases.size()));

    // At 0 going back there is nowhere to go: no scrub, but the reveal.
    syncPosition(milliseconds(0));
    // Lets the calls of the earlier nudges go out before the list is cleared, so they cannot turn
    // up in the check below.
    settle();
    calls.clear();
    transport->nudgePlayheadByBar(false);
    settle();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(playheadReveals, static_cast<int>(cases.size()) + 1);

    // While recording nothing moves.
    fields.recording.isRecordingAudio = true;
    // Setting the position directly still works during a recording; it is the nudge that is
    // refused.
    syncPosition(milliseconds(1000));
    transport->nudgePlayheadByBar(true);
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(1000));
}

TEST_F(EditorTransportTest, SpaceWithReturnToStartStopsWherePlaybackStartedAndStartsFromThereAgain)
{
    addClip(0.0, 20.0);
    project.settings.desktopSpacebarStopReturnsToStart = true;
    syncPosition(milliseconds(3000));
    finish(transport->handleSpacebarPlayPauseShortcut());
    ASSERT_TRUE(fields.transport.isPlaying);
    EXPECT_EQ(fields.transport.playbackStartPosition, milliseconds(3000));

    // Played on to 7 s.
    answers["getTransportSeconds"] = success(EncodableValue(7.0));
    calls.clear();
    finish(transport->handleSpacebarPlayPauseShortcut());
    EXPECT_FALSE(fields.transport.isPlaying);
    EXPECT_FALSE(transport->tickerRunning());
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(3000));
    EXPECT_EQ(playhead.value(), milliseconds(3000));
    const auto sets = callsOf("setTransportSeconds");
    ASSERT_EQ(sets.size(), 1U);
    EXPECT_DOUBLE_EQ(argument(sets.at(0), "timeSeconds"), 3.0);
    EXPECT_EQ(callsOf("pause").size(), 1U);

    calls.clear();
    // The engine still answers 7 s, so the 3.0 sent below comes from the position the stop went
    // back to.
    finish(transport->handleSpacebarPlayPauseShortcut());
    EXPECT_TRUE(fields.transport.isPlaying);
    EXPECT_DOUBLE_EQ(argument(callsOf("setTransportSeconds").at(0), "timeSeconds"), 3.0);
}

TEST_F(EditorTransportTest, SpaceWithReturnToStartStopsAStartStillWaitingForTheEngine)
{
    addClip(0.0, 20.0);
    project.settings.desktopSpacebarStopReturnsToStart = true;
    syncPosition(milliseconds(3000));
    answers["getTransportSeconds"] = success(EncodableValue(3.0));
    // Stops the start at its route preparation: the transport already shows playing, but no play
    // has been sent.
    held.insert("preparePlaybackRoute");
    auto start = transport->handleSpacebarPlayPauseShortcut();
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    ASSERT_TRUE(fields.transport.isPlaying);

    // The second press comes before the engine has answered the first.
    auto stop = transport->handleSpacebarPlayPauseShortcut();
    // The stop has to finish while the start's answer is still held, so it may not wait for that
    // answer.
    ASSERT_TRUE(runUntil([&] { return stop.isDone(); }));
    held.clear();
    // The route is now granted to a start that has been overtaken. It must notice this when it
    // resumes and send no play.
    releaseHeld(success(EncodableValue(true)));
    finish(start);
    finish(stop);
    ASSERT_TRUE(settle());

    EXPECT_FALSE(fields.transport.isPlaying);
    // The wish to play has to be gone as well as the shown state, or the start could still be
    // carried on.
    EXPECT_FALSE(fields.transport.transportWantsPlaying);
    EXPECT_FALSE(transport->tickerRunning());
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(3000));
    // The engine is left paused: no play after the last pause.
    const auto plays = callsOf("play");
    const auto pauses = callsOf("pause");
    ASSERT_FALSE(pauses.empty());
    EXPECT_TRUE(plays.empty());

    // The next press starts again from where the first one did.
    calls.clear();
    finish(transport->handleSpacebarPlayPauseShortcut());
    EXPECT_TRUE(fields.transport.isPlaying);
    EXPECT_DOUBLE_EQ(argument(callsOf("setTransportSeconds").at(0), "timeSeconds"), 3.0);
}

TEST_F(EditorTransportTest, SpaceWithoutReturnToStartPausesWhereItIsAndStopsARecording)
{
    addClip(0.0, 20.0);
    syncPosition(milliseconds(3000));
    finish(transport->handleSpacebarPlayPauseShortcut());
    answers["getTransportSeconds"] = success(EncodableValue(7.0));
    // Without the setting the pause takes the engine's 7.0 s as the new position instead of going
    // back to 3 s.
    finish(transport->handleSpacebarPlayPauseShortcut());
    EXPECT_FALSE(fields.transport.isPlaying);
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(7000));

    fields.recording.isRecordingAudio = true;
    calls.clear();
    // During a recording the press goes to the recording's stop and sends the transport's engine
    // nothing.
    finish(transport->handleSpacebarPlayPauseShortcut());
    EXPECT_EQ(recordingStops, 1);
    EXPECT_TRUE(calls.empty());
    fields.recording.isRecordingAudio = false;

    // Not mounted, and the plug-in window's space while a text field types: nothing.
    mounted = false;
    finish(transport->handleSpacebarPlayPauseShortcut());
    mounted = true;
    // The text field blocks the plug-in window's space. With it inactive again, the same call
    // starts playback below.
    textEntryActive = true;
    transport->handlePluginEditorSpacebar();
    settle();
    EXPECT_TRUE(calls.empty());
    textEntryActive = false;
    transport->handlePluginEditorSpacebar();
    // Nothing is returned to wait on here, so the test runs the loop until playing shows.
    ASSERT_TRUE(runUntil([&] { return fields.transport.isPlaying; }));
}

TEST_F(EditorTransportTest, ThePillsPressesGoToTheTransportAndWaitForARecording)
{
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    // The pill is built again after each change of state, so that titles and enabled states are
    // checked as they stand at that moment.
    const auto build = [&] {
        return buildTabletDesktopTransportPill(240.0f, *transport, fields, true, {}, ui::Translation::currentContext(),
                                               highlighter);
    };
    addClip(0.0, 20.0);
    auto pill = build();
    EXPECT_EQ(pill->getWidth(), 240);
    EXPECT_EQ(pill->segment("daw.transport.record"), nullptr);
    pill->segment("daw.transport.play_pause")->triggerClick();
    // Waits for the command drain as well as for playing, so the start is over before the next
    // press.
    ASSERT_TRUE(runUntil([&] { return fields.transport.isPlaying && ! fields.transport.transportCommandDrainActive; }));
    pill = build();
    EXPECT_EQ(pill->segment("daw.transport.play_pause")->getTitle(), "Pause");

    // A recording: Restart waits, Play/Pause stops the recording.
    fields.recording.isRecordingAudio = true;
    pill = build();
    EXPECT_FALSE(pill->segment("daw.transport.restart")->isEnabled());
    pill->segment("daw.transport.play_pause")->triggerClick();
    ASSERT_TRUE(runUntil([&] { return recordingStops == 1; }));
    fields.recording.isRecordingAudio = false;
    // A recording that is about to start blocks Restart just like one already running.
    fields.recording.recordingStartPending = true;
    EXPECT_FALSE(build()->segment("daw.transport.restart")->isEnabled());
    fields.recording.recordingStartPending = false;

    pill = build();
    pill->segment("daw.transport.restart")->triggerClick();
    // Pressed during playback, Restart leaves the transport stopped at 0 and not playing on from
    // there.
    ASSERT_TRUE(runUntil([&] { return ! fields.transport.isPlaying; }));
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(0));
}

} // namespace
} // namespace tramelo
