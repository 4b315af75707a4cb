// The transport clock on fake time: the estimate's cap, the publish rules,
// the loop during recordings, and what a poll of the engine may change.
#include "tests/app/screens/audio_editor/transport/editor_transport_fixture.h"

namespace tramelo
{
namespace
{

using testing::EditorTransportTest;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Runs the transport clock on a scheduler the tests advance by hand, and checks the position it
// estimates, publishes and corrects from engine replies. Most tests anchor the clock, let time
// pass, then ask for the estimate, publish a position or run a poll. The state is shared through
// fields.transport, which the tests both write and read, so the anchor has to be set before time
// advances. Poll replies are queued ahead, or held and released later so that something can happen
// while the query is out. Tests of the ticker start playback with press() and step display frames
// instead.
class EditorTransportClockTest : public EditorTransportTest
{
protected:
    // Shown as playing from the position, as a confirmed start leaves it.
    void playFrom(microseconds position, double rate = 1.0)
    {
        fields.transport.isPlaying = true;
        transport->syncTransportClock(position, true);
        // Written last, so that the rate asked for stands whatever the sync leaves in the field.
        fields.transport.transportClockRate = rate;
    }

    int notifications() const { return published; }

    void SetUp() override
    {
        // The base set-up comes first, so whatever it publishes is not counted. Tests that count
        // still take the difference from a value read after playFrom, whose forced sync may notify
        // too.
        EditorTransportTest::SetUp();
        listening = playhead.listen([this] { ++published; });
    }

    int published = 0;
    // Declared after the counter and so destroyed before it: the listener's target outlives the
    // subscription.
    ui::ChangeNotifier::Subscription listening;
};

TEST_F(EditorTransportClockTest, AStalledFrameAdvancesTheEstimateBy120MsAtMostWithClips)
{
    addClip(0.0, 30.0);
    playFrom(milliseconds(1000), 0.5);
    // With a clip the 300 ms gap counts as 120 ms, and the rate applies to the capped time: 1000 +
    // 120 * 0.5 = 1060.
    scheduler.advance(milliseconds(300));
    EXPECT_EQ(transport->estimateTransportClockFromSample(), milliseconds(1060));

    project.clips.clear();
    // Without clips there is no cap on the same gap: 1000 + 300 * 0.5 = 1150. The clock was not
    // re-anchored in between.
    EXPECT_EQ(transport->estimateTransportClockFromSample(), milliseconds(1150));

    // Stopped: the anchor, whole milliseconds.
    fields.transport.isPlaying = false;
    fields.transport.transportClockAnchorSeconds = 2.0004;
    EXPECT_EQ(transport->estimateTransportClockFromSample(), milliseconds(2000));
}

TEST_F(EditorTransportClockTest, WithoutClipsThePollNeverAsksTheEngineAndRunsAtRate1)
{
    playFrom(milliseconds(0), 0.3);
    // 60 ms is long enough for an unforced poll to ask when there is a clip, as later tests show,
    // so it is the missing clip that keeps the engine out here. The odd rate of 0.3 makes the
    // reset to 1 visible.
    scheduler.advance(milliseconds(60));
    finish(transport->pollTransportFromJuceIfNeeded());
    EXPECT_TRUE(calls.empty());
    EXPECT_DOUBLE_EQ(fields.transport.transportClockRate, 1.0);
}

TEST_F(EditorTransportClockTest, UnforcedPublishesWhilePlayingReachThePlayheadEvery16MsAtMost)
{
    playFrom(milliseconds(0));
    const int before = notifications();
    scheduler.advance(milliseconds(20));
    transport->setGlobalAudioClock(milliseconds(20));
    scheduler.advance(milliseconds(10));
    // 10 ms after the last publish is under the 16 ms limit. The transport's own position still
    // takes the 30 ms, while the playhead's listeners keep seeing 20 until a later publish gets
    // through.
    transport->setGlobalAudioClock(milliseconds(30));
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(30));
    EXPECT_EQ(notifications() - before, 1);
    EXPECT_EQ(transport->globalAudioClock().value(), milliseconds(20));

    // Forcing skips the 16 ms limit: no time has passed since the publish before.
    transport->setGlobalAudioClock(milliseconds(31), true);
    EXPECT_EQ(notifications() - before, 2);
    EXPECT_EQ(transport->globalAudioClock().value(), milliseconds(31));

    // The same position again is nothing to publish.
    scheduler.advance(milliseconds(40));
    // 40 ms have gone by and the call is forced, so neither the limit nor a missing force explains
    // the silence. An unchanged position alone is enough to notify nobody.
    transport->setGlobalAudioClock(milliseconds(31), true);
    EXPECT_EQ(notifications() - before, 2);
}

TEST_F(EditorTransportClockTest, AnAudioRecordingRunsPastTheLoopEndAndAMidiRecordingWraps)
{
    // The loop is 2000 ms long, so 3500 wraps to 1000 + (3500 - 1000) % 2000 = 1500. An audio
    // recording keeps the unwrapped 3500.
    setLoop(true, 1000, 3000);
    playFrom(milliseconds(2900));
    struct Case
    {
        const char* name;
        bool audio;
        bool midi;
        microseconds shown;
    };
    for (const auto& c : std::vector<Case> { { "audio recording", true, false, milliseconds(3500) },
                                             { "MIDI recording", false, true, milliseconds(1500) },
                                             { "no recording", false, false, milliseconds(1500) } })
    {
        SCOPED_TRACE(c.name);
        fields.recording.isRecordingAudio = c.audio;
        fields.midiRecording.isRecordingMidi = c.midi;
        // The wrap is checked on both paths to the shown time: a position handed in from outside
        // here, and the clock's own estimate below.
        transport->setGlobalAudioClock(milliseconds(3500), true);
        EXPECT_EQ(fields.transport.transportPosition, c.shown);
        // Anchors the clock afresh in each round, so the estimate is 2900 + 600 = 3500 before any
        // wrap. No clip has been added, so the 600 ms count in full.
        transport->syncTransportClock(milliseconds(2900), true);
        scheduler.advance(milliseconds(600));
        EXPECT_EQ(transport->estimateTransportClockFromSample(), c.shown);
    }
}

// A project file may hold a loop that starts before 0. The engine plays it
// from 0; the shown clock and a restart must not wrap or jump to a time
// before the start of the timeline.
TEST_F(EditorTransportClockTest, ALoopStoredFromBeforeZeroRunsFromZeroAsTheEngineLoopsIt)
{
    // The bounds are the loop as stored. The wrapped time is expected from the estimate and from a
    // publish of 3500 alike, and the restart time is what the engine is sent.
    struct Case
    {
        const char* name;
        std::int64_t startMs;
        std::int64_t endMs;
        microseconds wrapped;
        double restartSeconds;
    };
    // The stored start is raised to 0 before the length is taken. From -1000 to 3000 that leaves
    // 3000 ms, and 3500 wraps to 500; with the raw 4000 ms it would come out at -500. A loop that
    // ends before 0 has nothing left, so 3500 stands.
    const Case cases[] = {
        { "from 0", 0, 3000, milliseconds(500), 0.0 },
        { "from before 0", -1000, 3000, milliseconds(500), 0.0 },
        { "wholly before 0: no loop", -3000, -1000, milliseconds(3500), 0.0 },
        { "from 1 s", 1000, 3000, milliseconds(1500), 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setLoop(true, c.startMs, c.endMs);
        // Also undoes the last round's restart, which moved the clock to the loop's start.
        playFrom(milliseconds(2900));
        scheduler.advance(milliseconds(600));
        EXPECT_EQ(transport->estimateTransportClockFromSample(), c.wrapped);
        transport->setGlobalAudioClock(milliseconds(3500), true);
        EXPECT_EQ(fields.transport.transportPosition, c.wrapped);

        // Leaves the restart's calls alone in the list, so the first setTransportSeconds below is
        // the one it sent.
        calls.clear();
        finish(transport->restartAudio());
        EXPECT_DOUBLE_EQ(argument(callsOf("setTransportSeconds").at(0), "timeSeconds"), c.restartSeconds);
        EXPECT_EQ(transport->globalAudioClock().value(),
                  milliseconds(static_cast<std::int64_t>(c.restartSeconds * 1000.0)));
    }
}

TEST_F(EditorTransportClockTest, APollAcrossTheLoopEndCountsAsAWrapAndTakesTheEngine)
{
    addClip(0.0, 30.0);
    setLoop(true, 4000, 8000);
    playFrom(milliseconds(7900), 1.0);
    scheduler.advance(milliseconds(200));
    // The clip caps the estimate at 7900 + 120 = 8020 ms, which wraps to 4020. The 4100 ms
    // expected below is therefore the engine's reply and not the estimate. Without the loop's 4.0
    // s the advance would be -3.8 s.
    answerPosition(4.10);
    finish(transport->pollTransportFromJuceIfNeeded(true));
    // Advance 4.0 + (4.10 - 7.90) = 0.2 s over 0.2 s: rate 0.7 * 1 + 0.3 * 1.
    EXPECT_NEAR(fields.transport.transportClockRate, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(fields.transport.transportClockAnchorSeconds, 4.10);
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(4100));
}

TEST_F(EditorTransportClockTest, WhatAPollMayNotChange)
{
    addClip(0.0, 30.0);
    struct Case
    {
        const char* name;
        // Runs once the clock is anchored and 60 ms have passed, just before the poll. It queues
        // the reply, holds the query or sets a guard.
        std::function<void()> arrange;
        bool force;
        // Tells whether the anchor's time stamp differs after the poll. Inside the start guard it
        // moves although the shown position does not; in the scrub case the scrub itself moves it.
        bool anchorMoves;
        // What happens while a held query is out.
        std::function<void()> whileAsked = {};
        milliseconds shown = milliseconds(2000);
    };
    // Raises the command serial without sending a command, which is enough to make the reply on
    // its way out of date.
    const auto newerPress = [this] { ++fields.transport.transportCommandSerial; };
    const std::vector<Case> cases {
        { "a failed query", [this] {
              queuedAnswers["getTransportSeconds"].push_back(platformError()); },
          true, false },
        { "a reply after a newer press", [this] {
              held.insert("getTransportSeconds"); },
          true, false, newerPress },
        { "within 180 ms of a start", [this] {
              fields.transport.transportPollApplyNotBefore = microseconds(scheduler.now()) + milliseconds(180);
              answerPosition(5.0); },
          false, true },
        // A pause's forced poll asks as the user scrubs: the reply is from before the seek.
        { "a reply from before a scrub", [this] {
              held.insert("getTransportSeconds"); },
          true, true, [this] { transport->scrubProjectTransport(10'000.0); }, milliseconds(10'000) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        calls.clear();
        playFrom(milliseconds(2000), 1.0);
        scheduler.advance(milliseconds(60));
        c.arrange();
        // Read after the arrangement and before the poll, so a move counts whether it comes from
        // the poll or from what happens while it waits.
        const auto anchorAt = fields.transport.transportClockAnchorAt;
        auto poll = transport->pollTransportFromJuceIfNeeded(c.force);
        if (! held.empty())
        {
            // Waits until the query has reached the engine, so that the press or scrub really
            // falls between question and answer.
            ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
            c.whileAsked();
            // Cleared before the release, so later queries are answered again and the next round
            // does not take itself for a held one.
            held.clear();
            // 9 s is far from both the 2 s and the 10 s expected, so a reply that was wrongly
            // applied would show.
            releaseHeld(success(EncodableValue(9.0)));
        }
        finish(poll);
        // Counts this one method, since the scrub case sends calls of its own.
        EXPECT_EQ(callsOf("getTransportSeconds").size(), 1U);
        EXPECT_EQ(fields.transport.transportPosition, c.shown);
        EXPECT_EQ(transport->globalAudioClock().value(), c.shown);
        EXPECT_EQ(fields.transport.transportClockAnchorAt != anchorAt, c.anchorMoves);
        if (! c.anchorMoves)
            EXPECT_DOUBLE_EQ(fields.transport.transportClockRate, 1.0);
        // The flag has to come down on every way out, the failed query and the dropped replies
        // included.
        EXPECT_FALSE(fields.transport.transportPollInFlight);
        // The guard set in one case reaches 180 ms ahead, but a round advances the clock by 60 ms.
        // Left standing, it would cover the scrub case too and hide what that case tests.
        fields.transport.transportPollApplyNotBefore = microseconds(0);
    }
}

TEST_F(EditorTransportClockTest, APollLeftWaitingWhenTheEditorGoesWritesNothingOfItsStateAfterwards)
{
    addClip(0.0, 30.0);
    playFrom(milliseconds(2000), 1.0);
    held.insert("getTransportSeconds");
    auto poll = transport->pollTransportFromJuceIfNeeded(true);
    // The query must be out before the cancel, so that it is the resumed poll that meets the ended
    // lifetime.
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    // The editor goes; its state would be freed with it.
    lifetime.cancel();
    held.clear();
    releaseHeld(success(EncodableValue(9.0)));
    EXPECT_TRUE(finish(poll).wasCancelled());
    // Still true on purpose: even the usual clearing of the flag would be a write to state that
    // may be gone.
    EXPECT_TRUE(fields.transport.transportPollInFlight);
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(2000));
}

TEST_F(EditorTransportClockTest, APollNeverStepsThePlayheadBackByAFewMilliseconds)
{
    addClip(0.0, 30.0);
    struct Case
    {
        const char* name;
        TransportLoop loop;
        double engine;
        microseconds shown;
    };
    // The clock shows 2060 when the reply comes. Being 19 ms behind leaves it there and 30 ms
    // behind pulls it back, so the limit lies between. In the 7000 ms loop, 3 ms back could also
    // be read as 6997 ms forward, and must not be.
    const std::vector<Case> cases {
        { "2 ms behind, no loop", { false, 0, 0 }, 2.058, milliseconds(2060) },
        { "19 ms behind, no loop", { false, 0, 0 }, 2.041, milliseconds(2060) },
        { "30 ms behind, no loop", { false, 0, 0 }, 2.030, milliseconds(2030) },
        { "3 ms behind in a loop", { true, 1000, 8000 }, 2.057, milliseconds(2060) },
        { "ahead", { false, 0, 0 }, 2.070, milliseconds(2070) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setLoop(c.loop.enabled, c.loop.startMs, c.loop.endMs);
        playFrom(milliseconds(2000), 1.0);
        scheduler.advance(milliseconds(60));
        // Publishes the estimate first, so that 2060 is a position already shown and a lower one
        // would be a visible step back.
        transport->setGlobalAudioClock(transport->estimateTransportClockFromSample(), true);
        ASSERT_EQ(fields.transport.transportPosition, milliseconds(2060));
        answerPosition(c.engine);
        finish(transport->pollTransportFromJuceIfNeeded());
        EXPECT_EQ(fields.transport.transportPosition, c.shown);
    }
}

// The estimate comes round before the engine does: a reply from just short
// of the loop's end is older than the wrap, and the clock stays at the start.
TEST_F(EditorTransportClockTest, AReplyFromJustShortOfTheLoopEndLeavesTheWrappedClockAtTheStart)
{
    addClip(0.0, 30.0);
    setLoop(true, 1000, 3000);
    playFrom(milliseconds(2950), 1.0);
    // 2950 + 60 = 3010 passes the end by 10 ms and wraps to 1010.
    scheduler.advance(milliseconds(60));
    transport->setGlobalAudioClock(transport->estimateTransportClockFromSample(), true);
    ASSERT_EQ(fields.transport.transportPosition, milliseconds(1010));
    // Taken plainly, 2998 is 1988 ms ahead of the shown 1010. Round the loop it is 12 ms behind
    // the unwrapped 3010, within the lag the clock ignores.
    answerPosition(2.998);
    finish(transport->pollTransportFromJuceIfNeeded());
    EXPECT_EQ(fields.transport.transportPosition, milliseconds(1010));
    EXPECT_EQ(transport->globalAudioClock().value(), milliseconds(1010));
    EXPECT_LT(fields.transport.transportClockAnchorSeconds, 1.1) << "the anchor went back to the loop's end";

    // The next reply is still short of the end: the engine has not moved past the clock.
    scheduler.advance(milliseconds(50));
    // The engine has moved 1 ms in 50 ms. Counting a wrap here would add the loop's 2000 ms to the
    // advance and drive the rate above 1.
    answerPosition(2.999);
    finish(transport->pollTransportFromJuceIfNeeded());
    EXPECT_LE(fields.transport.transportClockRate, 1.0);
    EXPECT_GE(fields.transport.transportPosition, milliseconds(1010));
    EXPECT_LT(fields.transport.transportPosition, milliseconds(1100));
}

// A reply between two frames moves the anchor; a correction written at once
// and the next frame's advance would add up to a step back of a few
// milliseconds from one frame to the next.
TEST_F(EditorTransportClockTest, APollAnsweredBetweenFramesNeverStepsAFrameBackByAFewMilliseconds)
{
    addClip(0.0, 30.0);
    press();
    ASSERT_TRUE(transport->tickerRunning());
    // Past the start's guards and its verification.
    scheduler.advance(milliseconds(500));
    ASSERT_TRUE(settle());
    calls.clear();
    // Sets the clock after the wait, so frame times and replies can be reckoned from exactly 2000
    // ms.
    transport->syncTransportClock(milliseconds(2000), true);
    // The poll of the third frame finds the engine 25 ms behind the clock, the next one where it then is.
    answerPosition(2.025);
    // The queued reply serves the first poll and this standing one the next. At 50 ms the clock is
    // due at 2050 against 2025, at 100 ms at 2100 against 2075.
    answers["getTransportSeconds"] = success(EncodableValue(2.075));
    std::vector<microseconds> shown { fields.transport.transportPosition };
    const auto start = scheduler.now();
    for (int frame = 1; frame <= 8; ++frame)
    {
        // Frame times are rounded to the nearest millisecond, giving 17, 33, 50, 67 and so on.
        // Reckoning from the start keeps the rounding from adding up.
        scheduler.advance(start + milliseconds((frame * 1000 + 30) / 60) - scheduler.now());
        frames.frame();
        ASSERT_TRUE(settle());
        shown.push_back(fields.transport.transportPosition);
    }
    // Eight frames span 133 ms, which leaves room for two polls, so both replies have been used.
    ASSERT_EQ(callsOf("getTransportSeconds").size(), 2U);
    // Going back 25 ms at once and then 17 ms forward would show as 8 ms back. A step back is
    // accepted from 20 ms up, where it is a real correction.
    for (std::size_t i = 1; i < shown.size(); ++i)
        if (shown[i] < shown[i - 1])
            EXPECT_GE(shown[i - 1] - shown[i], milliseconds(20)) << "frame " << i << ": " << shown[i - 1].count() << " to " << shown[i].count();
    EXPECT_GE(shown.back(), milliseconds(2075)) << "the clock runs on from the engine's replies";
}

TEST_F(EditorTransportClockTest, PollsKeepTheirPaceAndStayAwayFromARunningDrain)
{
    addClip(0.0, 30.0);
    playFrom(milliseconds(0));
    answers["getTransportSeconds"] = success(EncodableValue(0.03));
    scheduler.advance(milliseconds(30));
    finish(transport->pollTransportFromJuceIfNeeded());
    EXPECT_TRUE(calls.empty());
    // 50 ms after the sync a poll is due, as the third frame in the test above shows, so the
    // running drain is what holds this one back. The forced poll after it goes out regardless.
    scheduler.advance(milliseconds(20));
    fields.transport.transportCommandDrainActive = true;
    finish(transport->pollTransportFromJuceIfNeeded());
    EXPECT_TRUE(calls.empty());
    finish(transport->pollTransportFromJuceIfNeeded(true));
    EXPECT_EQ(calls.size(), 1U);
}

TEST_F(EditorTransportClockTest, TheTickerRunsOnlyWhilePlayingAndTheTickPublishesAndRefreshes)
{
    addClip(0.0, 30.0);
    // The token ties the callback to its panel; once the source is cancelled the callback is no
    // longer run.
    async::CancellationSource panel;
    fxPanels.masterFxPanelPlaybackRefresh.set([this] { mixRefreshes.push_back(0); }, panel.token());
    EXPECT_FALSE(frames.hasSubscribers());
    press();
    ASSERT_TRUE(transport->tickerRunning());
    // The engine agrees with the clock at 100 ms, so the poll in this tick leaves the published
    // position alone.
    answers["getTransportSeconds"] = success(EncodableValue(0.1));
    scheduler.advance(milliseconds(100));
    frames.frame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(transport->globalAudioClock().value(), milliseconds(100));
    EXPECT_EQ(mixRefreshes.size(), 1U);
    scheduler.advance(milliseconds(50));
    frames.frame();
    EXPECT_EQ(mixRefreshes.size(), 1U);  // at most every 90 ms
    // 50 + 40 = 90 ms since the last refresh, which is exactly enough for the next.
    scheduler.advance(milliseconds(40));
    frames.frame();
    EXPECT_EQ(mixRefreshes.size(), 2U);
    press();
    EXPECT_FALSE(frames.hasSubscribers());
}

TEST_F(EditorTransportClockTest, ASixtyHertzTickerRefreshesTheEffectPanelsOnEverySixthTickAndNeverWhileStopped)
{
    addClip(0.0, 30.0);
    answers["getTransportSeconds"] = success(EncodableValue(0.0));
    for (int row = 0; row < 3; ++row)
        rowTable.appendRow(TimelineRow {});
    std::vector<std::string> refreshed;
    async::CancellationSource timeline, tablet, master;
    fxPanels.rowFxPlaybackRefresh.set([&](std::int64_t row) { refreshed.push_back("row " + std::to_string(row)); }, timeline.token());
    fxPanels.tabletRowFxPlaybackRefresh.set([&] { refreshed.push_back("tablet"); }, tablet.token());
    fxPanels.masterFxPanelPlaybackRefresh.set([&] { refreshed.push_back("master"); }, master.token());

    // The display's frames at 60 Hz on the millisecond clock: 16 or 17 ms apart.
    int tick = 0;
    std::vector<int> refreshingTicks;
    const auto tickFor = [&](int ticks) {
        for (int i = 0; i < ticks; ++i)
        {
            ++tick;
            // The target is an absolute time from the tick number, so rounding does not drift.
            // Five ticks are about 83 ms and six are 100 ms, which is why a 90 ms limit gives
            // every sixth tick.
            scheduler.advance(milliseconds((tick * 1000 + 30) / 60) - milliseconds(scheduler.now()));
            const auto before = refreshed.size();
            frames.frame();
            if (refreshed.size() != before)
                refreshingTicks.push_back(tick);
        }
    };
    // 12 ticks are 200 ms, long enough for a refresh had the ticker been running.
    tickFor(12);
    EXPECT_TRUE(refreshed.empty()) << "stopped";

    press();
    ASSERT_TRUE(transport->tickerRunning());
    const int startTick = tick;
    tickFor(24);
    // The first tick is 90 ms past the last refresh (none yet); then every sixth.
    EXPECT_EQ(refreshingTicks, (std::vector<int> { startTick + 1, startTick + 7, startTick + 13, startTick + 19 }));
    // Four refreshes of five callbacks: three rows, the tablet page and the master panel, in that
    // order.
    ASSERT_EQ(refreshed.size(), 4 * 5U);
    EXPECT_EQ(std::vector<std::string>(refreshed.begin(), refreshed.begin() + 5),
              (std::vector<std::string> { "row 0", "row 1", "row 2", "tablet", "master" }));

    // A disposed page is never called again; the others go on.
    tablet.cancel();
    refreshed.clear();
    // The last refresh was on the 19th tick after the start, so these six, the 25th to the 30th,
    // hold one refresh.
    tickFor(6);
    EXPECT_EQ(refreshed, (std::vector<std::string> { "row 0", "row 1", "row 2", "master" }));

    press();
    ASSERT_FALSE(transport->tickerRunning());
    refreshed.clear();
    tickFor(12);
    EXPECT_TRUE(refreshed.empty()) << "stopped again";
    EXPECT_FALSE(transport->refreshFxUiForPlaybackTick()) << "a tick while stopped refreshes nothing";
}

TEST_F(EditorTransportClockTest, TheTickStopsAtTheTransportEndUnlessTheLoopHoldsIt)
{
    addClip(0.0, 10.0); // transport end 256 s at 120 bpm
    press();
    transport->syncTransportClock(milliseconds(255'000), true);
    scheduler.advance(milliseconds(450)); // past the auto-stop guard
    // Puts the clock 100 ms past the end with no further time passing, so the next frame has to
    // find it there.
    transport->syncTransportClock(milliseconds(256'100), true);
    frames.frame();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(fields.transport.isPlaying);
    EXPECT_FALSE(transport->tickerRunning());
    EXPECT_EQ(callsOf("pause").size(), 1U);
}

TEST_F(EditorTransportClockTest, AStopAtTheTransportEndRestsThereSoTheNextPlayStartsOver)
{
    struct Case
    {
        const char* name;
        double engineStopSeconds; // where the engine was when it paused
        microseconds shownAfterStop;
        microseconds nextStart;
    };
    // The transport end is 256 s at 120 bpm; the shown clock reached it
    // while the engine, polled in steps, was up to a few tens of
    // milliseconds behind or already past it.
    const std::vector<Case> cases {
        { "engine behind the shown end", 255.970, milliseconds(256'000), microseconds(0) },
        { "engine past the end", 256.040, milliseconds(256'040), microseconds(0) },
        // Farther off than the clock can lead: the playhead was put there meanwhile.
        { "engine well before the end", 250.0, milliseconds(250'000), milliseconds(250'000) },
    };
    addClip(0.0, 10.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each round starts from 0, as the one before leaves the playhead elsewhere.
        syncPosition(milliseconds(0));
        press();
        ASSERT_TRUE(fields.transport.isPlaying);
        transport->syncTransportClock(milliseconds(255'000), true);
        scheduler.advance(milliseconds(450)); // past the auto-stop guard
        transport->syncTransportClock(milliseconds(256'100), true);
        // Set just before the frame, so the stop it causes reads this position from the engine.
        answers["getTransportSeconds"] = success(EncodableValue(c.engineStopSeconds));
        frames.frame();
        ASSERT_TRUE(settle());
        ASSERT_FALSE(fields.transport.isPlaying);
        EXPECT_EQ(fields.transport.transportPosition, c.shownAfterStop);
        EXPECT_EQ(playhead.value(), c.shownAfterStop);

        // Play starts over instead of playing on past the end for a moment.
        calls.clear();
        press();
        EXPECT_TRUE(fields.transport.isPlaying);
        EXPECT_EQ(fields.transport.playbackStartPosition, c.nextStart);
        const auto sets = callsOf("setTransportSeconds");
        ASSERT_FALSE(sets.empty());
        EXPECT_DOUBLE_EQ(argument(sets.back(), "timeSeconds"), static_cast<double>(c.nextStart.count()) / 1e6);
        // Stops the playback again and lets its calls finish, so the next round's first press is a
        // start.
        press();
        ASSERT_TRUE(settle());
    }
}

TEST_F(EditorTransportClockTest, AnAudioRecordingStopsAtTheLoopEnd)
{
    addClip(0.0, 10.0);
    setLoop(true, 1000, 3000);
    press();
    fields.recording.isRecordingAudio = true;
    scheduler.advance(milliseconds(450));
    // 100 ms past the loop's end. The recording keeps the clock from wrapping, so the tick can see
    // that the end was passed.
    transport->syncTransportClock(milliseconds(3100), true);
    frames.frame();
    EXPECT_EQ(recordingStops, 1);
    EXPECT_FALSE(transport->tickerRunning());
}

TEST_F(EditorTransportClockTest, FadersOfExpandedRowsAndTheOpenMasterPopupFollowTheirAutomation)
{
    for (int row = 0; row < 3; ++row)
        rowTable.appendRow(TimelineRow {});
    ASSERT_EQ(project.rowStates.size(), 3U);
    const auto lane = [](const char* id, double min, double max) {
        AutomationTargetLane target;
        target.lane.targetId = id;
        target.lane.min = min;
        target.lane.max = max;
        // A straight line from 0 to 1 over 1000 ms, scaled to the lane's range: at 500 a gain lane
        // from 0 to 3 gives 1.5 and a pan lane from 0 to 1 gives 0.5.
        target.lane.points = { { 0.0, 0.0 }, { 1000.0, 1.0 } };
        return target;
    };
    for (auto& state : project.rowStates)
        state.targetLanes = { lane("mix:gain", 0.0, 3.0), lane("mix:pan", 0.0, 1.0), lane("master:gain", 0.0, 3.0) };
    rowTable.localState(0).expanded = true;
    rowTable.localState(1).expanded = true;
    rowTable.localState(1).panelTab = 1;   // another tab: its faders are not shown

    EXPECT_TRUE(transport->refreshMixAutomationUiForPlaybackTick(500));
    EXPECT_DOUBLE_EQ(project.rowStates[0].gain, 1.5);
    EXPECT_DOUBLE_EQ(project.rowStates[0].pan, 0.5);
    // 2.0 is the gain left untouched: row 1 shows another tab and row 2 is not expanded, so
    // neither fader follows its lane.
    EXPECT_DOUBLE_EQ(project.rowStates[1].gain, 2.0);
    EXPECT_DOUBLE_EQ(project.rowStates[2].gain, 2.0);
    EXPECT_DOUBLE_EQ(project.masterGain, 2.0);   // the master popup is closed

    // Moves within 5e-4 are not moves.
    EXPECT_FALSE(transport->refreshMixAutomationUiForPlaybackTick(500));

    fields.popups.activeTopPopup = TopPopupType::master;
    // With the popup open the master lane is read too: 0.25 * 3 = 0.75.
    EXPECT_TRUE(transport->refreshMixAutomationUiForPlaybackTick(250));
    EXPECT_DOUBLE_EQ(project.masterGain, 0.75);
}

} // namespace
} // namespace tramelo
