// The bottom bar's loop and metronome toggles and the transport and engine
// settings rows, through the editor against the fake engine: what reaches
// the project, the engine, the analytics and the autosave, and what a
// project that may not be changed keeps.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/project_document_builder.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"
#include "embedding/async/cancellation_source.h"
#include "tests/support/debug_capture.h"
#include "tramelo_engine/reply_values.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tramelo
{
namespace
{

using std::chrono::milliseconds;
using embedding::EncodableMap;
using embedding::EncodableValue;

// Drives the editor's transport bar with a fake engine behind it and checks the settings, the
// recorded engine calls, the analytics events and the autosave's dirty mark. Tests script the
// engine through answers, keyed by method name; a method named in held keeps its reply waiting in
// heldResults until releaseHeld, which lets a test look at the state in the middle of a call.
// makeState builds a fresh editor, and table tests call it again for each case. Bar methods that
// return a task are run to the end with finish, while the effects of the others are waited for
// with runUntil or settle.
class EditorTransportBarTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        // The device accepts settings by default; a test of a refusal overwrites this answer.
        answers["configureAudioDevice"] = success(EncodableValue(true));
        makeState();
    }

    // May be called again within a test: the new editor is built first, then the assignment
    // destroys the old one.
    void makeState()
    {
        auto services = testing::editorServiceDoubles();
        services.noticeHost = [this]() -> EditorNoticeHost* { return &noticeHost; };
        services.refreshAudioEditorView = [this] { ++editorRebuilds; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        state->setCanMutateProject(true);
        // A loaded, ready session: the autosave takes changes.
        state->fields().startup.loadedOnce = true;
        state->fields().startup.editorSessionReady = true;
    }

    void TearDown() override
    {
        // The editor goes while the fake engine still stands, so anything its destruction sends
        // still has a receiver.
        state.reset();
        FakeEngineTest::TearDown();
    }

    EditorTransportBar& bar() { return state->transport().bar(); }
    EditorProjectSettings& settings() { return state->project().settings; }
    bool autosavePending() { return state->projectAutosaveCoordinator().isDirty(); }

    // Sets what the device reports it is running, which may differ from what the bar asked for.
    void answerDevice(double rate, std::int64_t size)
    {
        answers["getEngineDiagnostics"] = success(EncodableValue(
            EncodableMap { { EncodableValue("sampleRate"), EncodableValue(rate) },
                           { EncodableValue("bufferSize"), EncodableValue(size) } }));
    }

    void playheadAt(std::chrono::microseconds position) { state->transport().syncTransportClock(position, false); }

    testing::ScopedAnalyticsRecording analyticsEvents;
    testing::RecordingNoticeHost noticeHost;
    int editorRebuilds = 0;
    std::unique_ptr<AudioEditorScreenState2> state;
};

TEST_F(EditorTransportBarTest, TurningTheLoopOnMovesItToThePlayhead)
{
    struct Case
    {
        const char* name;
        std::int64_t storedStart;
        std::int64_t storedEnd;
        // The metre sets the default length: at 120 bpm a quarter note lasts 500 ms, so a 6/8 bar
        // is six eighths of 250 ms, or 1500 ms, and four bars are 6000 ms.
        std::int64_t numerator;
        std::int64_t denominator;
        std::int64_t expectedEnd;
    };
    // The playhead stands at 12.3456 s: 12345 whole ms.
    const std::vector<Case> cases {
        { "invalid stored loop, four bars of 4/4", 5000, 5000, 4, 4, 12345 + 8000 },
        { "valid 2000 ms loop keeps its length", 1000, 3000, 4, 4, 12345 + 2000 },
        // A loop kept from before 0 plays from 0: the length heard moves.
        { "loop stored from before 0 keeps the length it plays", -1000, 3000, 4, 4, 12345 + 3000 },
        { "loop stored wholly before 0 plays as none", -3000, -1000, 4, 4, 12345 + 8000 },
        // A document's loop may run to the last millisecond counted.
        { "loop stored to the end of the count ends there", 0, std::numeric_limits<std::int64_t>::max(), 4, 4,
          std::numeric_limits<std::int64_t>::max() },
        { "invalid stored loop, four bars of 6/8", 0, 0, 6, 8, 12345 + 6000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Switched off by hand so that the toggle below turns it on in each round.
        settings().loopEnabled = false;
        settings().loopStartMs = c.storedStart;
        settings().loopEndMs = c.storedEnd;
        state->project().timeSignatureNumerator = c.numerator;
        state->project().timeSignatureDenominator = c.denominator;
        // The 600 microseconds are cut off, not rounded up: the loop starts at 12345 ms, not
        // 12346.
        playheadAt(std::chrono::microseconds(12'345'600));
        // Forgets the calls of the round before, so the wait below is met by this round's push.
        calls.clear();
        bar().toggleLoopFromBottomBar();
        EXPECT_TRUE(settings().loopEnabled);
        EXPECT_EQ(settings().loopStartMs, 12345);
        // In the case that runs to the end of the count, 12345 plus the length would overflow 64
        // bits, so the end stops at the largest value.
        EXPECT_EQ(settings().loopEndMs, c.expectedEnd);
        ASSERT_TRUE(runUntil([&] { return ! callsOf("setLoopRegion").empty(); }));
        EXPECT_TRUE(autosavePending());
    }

    // Off keeps the bounds; the events carry the new state.
    bar().toggleLoopFromBottomBar();
    EXPECT_FALSE(settings().loopEnabled);
    // These are the bounds of the last case, the four bars of 6/8.
    EXPECT_EQ(settings().loopStartMs, 12345);
    EXPECT_EQ(settings().loopEndMs, 12345 + 6000);
    const auto& events = analyticsEvents->events;
    // One event for each toggle: one per case turning the loop on, and the last one turning it
    // off.
    ASSERT_EQ(events.size(), cases.size() + 1);
    EXPECT_EQ(events.front().second["control_id"], "bottom_loop");
    EXPECT_EQ(events.front().second["surface"], "bottom_bar");
    EXPECT_EQ(events.front().second["control_type"], "toggle");
    EXPECT_EQ(events.front().second["value"], true);
    EXPECT_EQ(events.back().second["value"], false);
}

// The editor's transport end: a clip without length is left out (it would
// carry the end, and the auto-stop, past the music).
TEST_F(EditorTransportBarTest, TheTransportEndCountsOnlyClipsThatHaveALength)
{
    state->project().tempo = 120.0;
    const auto clipAt = [this](double startSeconds, std::chrono::microseconds length) {
        AudioTrack clip;
        clip.offset = startSeconds;
        clip.sourceLength = length;
        // The trim end equals the source length, so the clip is heard in full and its length is
        // the one given.
        clip.trimEndRequested = length;
        state->project().clips.emplace_back(std::move(clip));
    };
    clipAt(299.0, std::chrono::seconds(1));
    // Counted by its start alone, this clip would move the end from 300'000 to 400'000 ms.
    clipAt(400.0, std::chrono::microseconds(0));
    EXPECT_EQ(state->transport().timelineEndPoint(), 300'000);
    EXPECT_EQ(state->transport().transportEndPoint(), 300'000);
}

TEST_F(EditorTransportBarTest, TheDefaultLoopLengthIsFourBars)
{
    // Four bars of 4/4 are 16 beats of 500 ms.
    EXPECT_EQ(defaultBottomLoopLengthMs(120.0, 4, 4), 8000);
    EXPECT_EQ(defaultBottomLoopLengthMs(120.0, 6, 8), 6000);
    // A beat lasts 666.67 ms at 90 bpm; twelve of them make 8000 ms, which a beat rounded to 667
    // ms first would miss by 4 ms.
    EXPECT_EQ(defaultBottomLoopLengthMs(90.0, 3, 4), 8000);
    // A sixteenth at 999 bpm lasts about 15.015 ms; four bars of one give 60.06 ms, returned as
    // 60.
    EXPECT_EQ(defaultBottomLoopLengthMs(999.0, 1, 16), 60);
    // A metre of zeros gives the same length as 4/4 instead of dividing by zero.
    EXPECT_EQ(defaultBottomLoopLengthMs(120.0, 0, 0), 8000);
}

TEST_F(EditorTransportBarTest, TheMetronomeTogglesReachTheEngineAndTheProject)
{
    finish(bar().toggleMetronomeFromBottomBar());
    EXPECT_TRUE(settings().metronomeEnabled);
    ASSERT_EQ(callsOf("setMetronomeEnabled").size(), 1U);
    EXPECT_TRUE(autosavePending());
    EXPECT_EQ(analyticsEvents->events.at(0).second["control_id"], "bottom_metronome");
    EXPECT_EQ(analyticsEvents->events.at(0).second["value"], true);

    bar().setMetronomeEnabled(false);
    bar().setMetronomeVolume(0.25);
    // The two setters above return nothing to wait on, so the test waits for the later one's call
    // to arrive.
    ASSERT_TRUE(runUntil([&] { return ! callsOf("setMetronomeVolume").empty(); }));
    EXPECT_FALSE(settings().metronomeEnabled);
    EXPECT_DOUBLE_EQ(settings().metronomeVolume, 0.25);
    // One call from the toggle and one from the setter.
    EXPECT_EQ(callsOf("setMetronomeEnabled").size(), 2U);
}

TEST_F(EditorTransportBarTest, AViewerKeepsMetronomeAndEngineSettingsButLoopAndFollowStillAct)
{
    state->setCanMutateProject(false);
    finish(bar().toggleMetronomeFromBottomBar());
    bar().setMetronomeEnabled(true);
    bar().setMetronomeVolume(0.9);
    finish(bar().chooseBufferSize(128));
    finish(bar().chooseMidiInputChannel(3));
    // Gives the setters that return no task time to send something, so that the empty call list
    // below means nothing was on its way.
    settle();
    EXPECT_FALSE(settings().metronomeEnabled);
    // This value, like the 512 and the 0 below, is the default of a new project.
    EXPECT_DOUBLE_EQ(settings().metronomeVolume, 0.5);
    EXPECT_EQ(settings().bufferSize, 512);
    EXPECT_EQ(settings().midiInputChannel, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(analyticsEvents->events.empty());

    // Loop and follow change even without the right to change the project.
    bar().toggleLoopFromBottomBar();
    bar().setDesktopFollowPlayhead(true);
    EXPECT_TRUE(settings().loopEnabled);
    EXPECT_TRUE(settings().desktopFollowPlayhead);
}

TEST_F(EditorTransportBarTest, ContinuousScrollingTurnsFollowOnButFollowOffLeavesItSet)
{
    // Following is off at first; continuous scrolling has no effect without it, so this switch
    // brings it along.
    bar().setDesktopFollowPlayheadContinuous(true);
    EXPECT_TRUE(settings().desktopFollowPlayhead);
    EXPECT_TRUE(settings().desktopFollowPlayheadContinuous);
    EXPECT_TRUE(autosavePending());
    bar().setDesktopFollowPlayhead(false);
    EXPECT_FALSE(settings().desktopFollowPlayhead);
    EXPECT_TRUE(settings().desktopFollowPlayheadContinuous);
    // The other direction: with continuous scrolling off, turning follow on does not bring it
    // back.
    bar().setDesktopFollowPlayheadContinuous(false);
    bar().setDesktopFollowPlayhead(true);
    EXPECT_FALSE(settings().desktopFollowPlayheadContinuous);
}

// The timeline and the dock read these: with the settings popup open, the
// editor is rebuilt with the popup.
TEST_F(EditorTransportBarTest, TheFollowAndMetronomeSwitchesRebuildTheEditorAndTheOpenSettingsPopup)
{
    int popupRebuilds = 0;
    // A callback set here stands for an open settings popup.
    state->chrome().chromeFields().projectSettingsPopupSetState = [&] { ++popupRebuilds; };
    editorRebuilds = 0;
    bar().setDesktopFollowPlayhead(true);
    bar().setDesktopFollowPlayheadContinuous(true);
    bar().setMetronomeEnabled(true);
    EXPECT_EQ(popupRebuilds, 3);
    EXPECT_EQ(editorRebuilds, 3);
}

TEST_F(EditorTransportBarTest, ABufferSizeTheDeviceCannotRunEndsAtTheSizeItRuns)
{
    // The device will run 256 although the menu asks for 128.
    answerDevice(44100.0, 256);
    // The open settings popup shows the menus disabled, then the adopted size.
    std::vector<std::pair<bool, std::int64_t>> popupBuilds;
    // Notes on each popup rebuild what the menu would show at that moment, so the order of states
    // can be checked afterwards.
    state->chrome().chromeFields().projectSettingsPopupSetState = [&] {
        popupBuilds.emplace_back(bar().bufferSizeMenuEnabled(), settings().bufferSize);
    };
    // Holding the reply stops the apply halfway, where the menus have to be disabled.
    held.insert("configureAudioDevice");
    auto choosing = bar().chooseBufferSize(128);
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    // The chosen size shows at once, before the device has answered.
    EXPECT_EQ(settings().bufferSize, 128);
    // A second choice cannot be made meanwhile.
    EXPECT_FALSE(bar().bufferSizeMenuEnabled());
    EXPECT_FALSE(bar().midiInputChannelMenuEnabled());
    ASSERT_FALSE(popupBuilds.empty());
    EXPECT_EQ(popupBuilds.back(), std::make_pair(false, std::int64_t { 128 }));
    // Cleared before the release, so a further configure call would be answered and not held
    // again.
    held.clear();
    releaseHeld(success(EncodableValue(true)));
    finish(choosing);
    // The size read back from the device replaces the 128 that was chosen.
    EXPECT_EQ(settings().bufferSize, 256);
    EXPECT_TRUE(bar().bufferSizeMenuEnabled());
    EXPECT_EQ(popupBuilds.back(), std::make_pair(true, std::int64_t { 256 }));
    EXPECT_TRUE(autosavePending());
    // The saved document carries the size that runs, too.
    EXPECT_EQ(buildProjectJsonSnapshot(state->snapshotProjectDocument())["ui"]["bufferSize"], 256);
    const auto configure = callsOf("configureAudioDevice").at(0).arguments.as<EncodableMap>();
    // The request itself still named the chosen size, not the adopted one.
    EXPECT_EQ(reply::integerOr(configure.at(EncodableValue("bufferSize")), -1), 128);
    EXPECT_EQ(configure.at(EncodableValue("reason")), EncodableValue("bufferSizeChanged"));
}

TEST_F(EditorTransportBarTest, TheInputChannelsAskedForFollowTheSelectedRange)
{
    struct Case
    {
        std::int64_t deviceChannels;
        std::int64_t start;
        std::int64_t count;
        std::int64_t asked;
    };
    // The number asked for reaches from channel 0 to the end of the range: start 2 and count 2 ask
    // for 4. It is at least 1 for an empty range, and no more than the device has: 2 on a device
    // with two channels, 0 on one without any.
    const std::vector<Case> cases { { 8, 2, 2, 4 }, { 0, 2, 2, 0 }, { 2, 2, 2, 2 }, { 8, 0, 0, 1 } };
    std::int64_t size = 64;
    for (const auto& c : cases)
    {
        auto& devices = state->fields().audioDevices;
        devices.inputDeviceChannelCount = c.deviceChannels;
        devices.inputChannelStart = c.start;
        devices.inputChannelCount = c.count;
        calls.clear();
        // The device reports the very size chosen, so the adopted size follows the choice.
        answerDevice(44100.0, size);
        finish(bar().chooseBufferSize(size));
        const auto configure = callsOf("configureAudioDevice").at(0).arguments.as<EncodableMap>();
        EXPECT_EQ(reply::integerOr(configure.at(EncodableValue("desiredInputChannels")), -1), c.asked) << c.deviceChannels;
        // Doubling from 64 makes each choice differ from the size in force: the default 512 first,
        // then the 64, 128 and 256 of the earlier rounds.
        size *= 2;
    }
}

TEST_F(EditorTransportBarTest, ARefusedApplyShowsThePreviousSizeAndSaysSo)
{
    // The call itself succeeds; the false it returns is the refusal.
    answers["configureAudioDevice"] = success(EncodableValue(false));
    finish(bar().chooseBufferSize(1024));
    EXPECT_EQ(settings().bufferSize, 512);
    // The size is back where it was, so there is nothing to save.
    EXPECT_FALSE(autosavePending());
    EXPECT_TRUE(bar().bufferSizeMenuEnabled());
    EXPECT_EQ(noticeHost.currentText(), "Could not apply audio device settings");
}

// The apply's engine errors reach the menu's task: they end like a refusal.
TEST_F(EditorTransportBarTest, AFailingApplyShowsThePreviousSizeSaysSoAndGoesToTheDebugSink)
{
    ProjectModel project;
    EditorStateFields fields;
    async::CancellationSource lifetime;
    std::vector<std::string> notices;
    int autosaves = 0;
    // Built on its own, with plain functions in place of the editor, so that the apply can be made
    // to fail with an exception and the autosaves and notices can be counted.
    EditorTransportBar failing({ project, fields, lifetime.token() },
                               { [] { return true; }, [] { return true; },
                                 [](const std::function<void()>& change) { change(); },
                                 [](const std::string&, const std::string&, const std::string&, bool) {},
                                 [] { return async::Task<>::completed(); }, [&] { ++autosaves; },
                                 [](std::string) {
                                     return async::Task<bool>::failed(std::make_exception_ptr(std::runtime_error("device gone")));
                                 },
                                 [] { return false; }, [&](const std::string& text) { notices.push_back(text); },
                                 [](const std::function<void()>& change) { change(); } });
    finish(failing.chooseBufferSize(256));
    EXPECT_EQ(project.settings.bufferSize, 512);
    EXPECT_EQ(autosaves, 0);
    EXPECT_EQ(notices, std::vector<std::string> { "Could not apply audio device settings" });
    // The cause goes to the debug text, while the notice keeps the general wording of a refusal.
    EXPECT_NE(debug.text().find("Buffer size apply failed: device gone"), std::string::npos);
}

// The editor closes while an engine push it started still waits for the
// engine: the push ends there, and the engine hears nothing more from it.
// The clip deletions and the deletion's undo, unmended, only write the
// destroyed editor's clip list after the reply, which only a sanitizer build
// shows for certain.
TEST_F(EditorTransportBarTest, EnginePushesWaitingWhenTheEditorClosesEndThere)
{
    using Access = AudioEditorScreenState2TestAccess;
    struct Case
    {
        const char* name;
        const char* heldMethod;
        // What the held call is answered with once the editor is gone.
        MethodReply reply;
        // Looks up the bar or clips when called, not when the table is built, so it acts on the
        // editor made for its own round.
        std::function<async::Task<>()> start;
    };
    // An eight-second clip on the first row.
    const auto addLoopClip = [this] {
        Access::AudioClipAdd add;
        add.file = "/media/loop.wav";
        add.rowIndex = 0;
        add.trimEnd = milliseconds(8000);
        add.startWaveform = false;
        return finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded();
    };
    const std::vector<Case> cases {
        { "buffer size menu", "configureAudioDevice", success(EncodableValue(true)),
          [this] { return bar().chooseBufferSize(256); } },
        { "bottom bar metronome", "setMetronomeEnabled", success(EncodableValue()),
          [this] { return bar().toggleMetronomeFromBottomBar(); } },
        { "MIDI input channel menu", "setMidiInputChannelFilter", success(EncodableValue()),
          [this] { return bar().chooseMidiInputChannel(4); } },
        { "metre tap", "setMetronomeBpm", success(EncodableValue()),
          [this] {
              state->tempo().setProjectTimeSignatureFromUi(3, 4);
              // The tap returns no task, so a finished one stands in; for this case the call count
              // and the collected errors are what show the push ending.
              return async::Task<>::completed();
          } },
        { "row automation", "setTrackAutomationPoints", success(EncodableValue()),
          [this] { return state->rowsArea().syncNativeAutomationForAllRows(); } },
        { "clips sent one by one after a batch", "updateClipTimelineBatch", success(EncodableValue(0)),
          [this] { return state->clips().syncDeferredClipTimelineBatchToEngine({ 0 }, true); } },
        { "clip tempo step", "moveClipToRow", success(EncodableValue()),
          [this] { return state->clips().setClipSourceTempo(0, 100.0); } },
        { "tempo follow for the project's audio", "updateClipFadesBatch", success(EncodableValue()),
          [this] { return state->clips().enableTempoFollowForProjectAudio(false, true).then([](std::int64_t) {}); } },
        { "library loop set up on insert", "moveClipToRow", success(EncodableValue()),
          [this] { return state->clips().autoConfigureInsertedLibraryClip(state->project().clips.at(0), "drum loop 100 bpm", false); } },
        { "clip deletion", "unloadClips", success(EncodableValue(1)),
          [this] { return state->clips().handleDeleteClips({ 0 }); } },
        { "deletion of two clips", "unloadClips", success(EncodableValue(2)),
          [this, &addLoopClip] {
              // The second clip needs an engine id of its own, since the first was loaded as 0.
              answers["loadClipDetailed"] = success(EncodableValue(1));
              EXPECT_TRUE(addLoopClip());
              return state->clips().handleDeleteClips({ 0, 1 });
          } },
        { "undo of a deletion", "loadClipDetailed", success(EncodableValue(1)),
          [this] {
              // The deletion has to run to its end first, so nothing is held during it; the hold
              // is set again just before the undo, which then waits on reloading the clip.
              held.clear();
              answers["unloadClips"] = success(EncodableValue(1));
              EXPECT_TRUE(finish(state->clips().handleDeleteClips({ 0 })).succeeded());
              EXPECT_TRUE(state->project().clips.empty());
              held = { "loadClipDetailed" };
              return state->undo().manager().undo().then([](const EditorUndoActionPtr&) {});
          } },
    };
    answers["getTrackDuration"] = success(EncodableValue(8.0));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set anew in each round, because the case with two clips leaves the answer at 1.
        answers["loadClipDetailed"] = success(EncodableValue(0));
        makeState();
        // The row comes first, as the clip is placed on row index 0.
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testing::testRow(1) }, false, true)).succeeded());
        ASSERT_TRUE(addLoopClip());
        // Held only after the clip is in place: the undo case holds loadClipDetailed, the call
        // that loads the clip.
        held = { c.heldMethod };
        const auto running = c.start();
        // Waits until the call has reached the engine, so the editor closes with a push truly
        // under way.
        ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
        state.reset();
        // Counted after the editor is destroyed, so calls made by closing are not taken for calls
        // of the push.
        const auto callsAtClose = calls.size();
        held.clear();
        releaseHeld(c.reply);
        ASSERT_TRUE(settle());
        ASSERT_TRUE(running.isDone());
        // Ending quietly and being cancelled are both accepted; a failure is not.
        EXPECT_TRUE(running.outcome().succeeded() || running.outcome().wasCancelled());
        EXPECT_EQ(calls.size(), callsAtClose) << calls.back().method;
        EXPECT_TRUE(asyncErrors.empty());
        // The expectation above does not stop the test, so leftovers are dropped to keep them from
        // failing the next case.
        asyncErrors.clear();
    }
}

TEST_F(EditorTransportBarTest, TheMidiChannelIsLimitedAndReachesTheEngine)
{
    finish(bar().chooseMidiInputChannel(20));
    // Channel 20 is lowered to 16, the highest there is in MIDI.
    EXPECT_EQ(settings().midiInputChannel, 16);
    const auto sent = callsOf("setMidiInputChannelFilter");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_TRUE(autosavePending());
}

// Neither switch is an undo step: the project holds it whatever the engine
// did with it, so a failure the engine passes on must still leave it marked
// for the autosave, or the quit's flush leaves it out.
TEST_F(EditorTransportBarTest, ASwitchTheEngineFailsIsStillSavedAndTheFailurePassedOn)
{
    struct Case
    {
        const char* name;
        const char* method;
        // The engine goes away during the call; else it lacks the method.
        bool engineGoes;
        std::function<async::Task<>()> start;
        // Tells whether the project took the change, apart from how the engine call ended.
        std::function<bool()> changed;
    };
    const auto metronome = [this] { return bar().toggleMetronomeFromBottomBar(); };
    const auto metronomeOn = [this] { return settings().metronomeEnabled; };
    const std::vector<Case> cases {
        { "metronome, engine without it", "setMetronomeEnabled", false, metronome, metronomeOn },
        { "metronome, engine gone", "setMetronomeEnabled", true, metronome, metronomeOn },
        { "MIDI input channel, engine gone", "setMidiInputChannelFilter", true,
          [this] { return bar().chooseMidiInputChannel(5); }, [this] { return settings().midiInputChannel == 5; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new editor for each round, so the metronome is off and nothing is waiting to be saved.
        makeState();
        ASSERT_FALSE(autosavePending());
        if (c.engineGoes)
            held = { c.method };
        else
            answers[c.method] = MethodReply::makeNotImplemented();
        const auto running = c.start();
        if (c.engineGoes)
        {
            ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
            // The link goes first: the call's answer has nowhere to arrive.
            link.reset();
            heldResults.clear();
        }
        ASSERT_TRUE(runUntil([&] { return running.isDone(); }));
        // The failure has to come out as one: neither swallowed as success nor turned into a
        // cancellation.
        EXPECT_FALSE(running.outcome().succeeded());
        EXPECT_FALSE(running.outcome().wasCancelled());
        EXPECT_TRUE(c.changed());
        EXPECT_TRUE(autosavePending());

        // The fake engine is put back as it was: the answer and the hold are removed, and a new
        // link is attached and registered, because a case may have destroyed the old one and the
        // next round needs it.
        answers.erase(c.method);
        held.clear();
        link = std::make_unique<embedding::MessengerLink>();
        TrameloEngine::attach(link->application());
        registerFakeEngine();
    }
}

} // namespace
} // namespace tramelo
