/*
 * Builds an EditorTransport whose engine calls go to a fake channel and whose host services are
 * small lambdas over the fixture's own members. A test sets up the project, the fields and the
 * engine's answers, presses, and then reads the calls the fake engine got next to the counters and
 * lists the lambdas filled. Both clocks follow the fake scheduler, so a delay passes only when the
 * scheduler moves on. The lambdas hold a pointer to the fixture, so the transport has to be gone
 * before the members they use.
 */
#pragma once

// The transport area on its own, against a fake engine behind the real
// channel, on fake time, with manual frames.
#include "app/screens/audio_editor/transport/editor_timeline_end.h"
#include "app/screens/audio_editor/transport/editor_transport.h"

#include "app/helpers/transport/transport_end_points.h"
#include "app/screens/audio_editor/clip_timing.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/effects/editor_fx_panel_registrations.h"
#include "app/screens/audio_editor/project_model.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/error_hook.h"
#include "tramelo_engine/reply_values.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace tramelo::testing
{

using std::chrono::microseconds;
using std::chrono::milliseconds;

class EditorTransportTest : public FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        // By default both engine steps that can refuse a start succeed; a test overwrites an entry
        // to make that step refuse or fail.
        answers["preparePlaybackRoute"] = success(EncodableValue(true));
        answers["play"] = success(EncodableValue(true));
        transport = makeTransport();
    }

    void TearDown() override
    {
        // Destroyed before the base tears down, so that nothing the transport does on its way out
        // meets a base already taken apart.
        transport.reset();
        FakeEngineTest::TearDown();
    }

    std::unique_ptr<EditorTransport> makeTransport()
    {
        EditorTransport::Services services;
        services.isMounted = [this] { return mounted; };
        services.refreshAudioEditorView = [this] { ++rebuilds; };
        services.showSmallNotice = [this](const std::string& text) { notices.push_back(text); };
        services.rejectTransportStartWhileProjectLoading = [this] {
            if (loading)
                notices.push_back("Project is still loading. Please wait.");
            return loading;
        };
        services.rejectTransportStartWhileRendering = [] { return false; };
        services.quiesceEditorAutoPreparation = [] {};
        services.scheduleEditorAutoSave = [] {};
        // The stopwatch is scheduler time alone, while the wall clock below adds a fixed base and
        // wallClockJump, so a test can move the second without the first.
        services.stopwatch = [this] { return microseconds(scheduler.now()); };
        services.nowMicros = [this] { return 1'700'000'000'000'000 + wallClockJump.count() + microseconds(scheduler.now()).count(); };
        services.frames = &frames;
        services.refreshRate = [] { return 60.0; };
        services.captureException = [this](std::exception_ptr error) { capturedErrors.push_back(async::describeError(error)); };
        // Each check uses up one queued answer. With true queued and the flag false, the first
        // check passes and the second fails.
        services.validatePlaybackV2 = [this] {
            ++v2Validations;
            bool valid = v2RouteValid;
            if (! v2Validity.empty())
            {
                valid = v2Validity.front();
                v2Validity.pop_front();
            }
            return async::Task<bool>::completed(valid);
        };
        services.recordingTakeEpoch = [] { return std::int64_t { 0 }; };
        services.engineShutdownInProgress = [] { return false; };
        // Computed from the clips and tempo at each call, so clips added after the transport was
        // made count too.
        services.timelineEndPoint = [this] {
            return editorTimelineEndMs(project.clips, ClipTempoContext { project.tempo, project.tempoStretchEnabled });
        };
        services.clipLoopPreviewRunning = [] { return false; };
        services.syncNativeLoopRegion = [this] {
            // The failure comes through the returned task, not as a throw from the call, so it
            // surfaces where the task is awaited.
            if (loopPushThrows)
                return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("loop push failed")));
            // Goes through the member, so it may run only once SetUp has stored the transport.
            // Dividing by 1000.0 keeps fractions: 1500 ms goes out as 1.5 s.
            const auto l = transport->loop();
            return TrameloEngine::setLoopRegion(l.isActive(), l.startMs / 1000.0, l.endMs / 1000.0);
        };
        services.stopRecording = [this] {
            ++recordingStops;
            return async::Task<>::completed();
        };
        services.scheduleProjectAutosave = [this](milliseconds debounce) { autosaves.push_back(debounce); };
        services.stopMeterPolling = [this] { meterPolling.push_back("stop"); };
        services.syncMeterPollingForVisibility = [this] { meterPolling.push_back("sync"); };
        services.snapTimelineFollowPlayhead = [this] { ++followSnaps; };
        services.ensureTimelinePlayheadVisible = [this] { ++playheadReveals; };
        services.isEditorTextEntryActive = [this] { return textEntryActive; };
        // Takes copies of isMounted, syncNativeLoopRegion and showSmallNotice, so those three must
        // be assigned above this line.
        services.bar = { services.isMounted, [] { return true; },
                         [](const std::function<void()>& change) { change(); },
                         [](const std::string&, const std::string&, const std::string&, bool) {},
                         services.syncNativeLoopRegion, [this] { autosaves.push_back(milliseconds(1000)); },
                         [](std::string) { return async::Task<bool>::completed(true); }, [] { return false; },
                         services.showSmallNotice, [](const std::function<void()>& change) { change(); } };
        return std::make_unique<EditorTransport>(EditorTransport::Session { project, fields, rowTable, playhead, lifetime.token(), fxPanels },
                                                 std::move(services));
    }

    void addClip(double startSeconds, double lengthSeconds)
    {
        AudioTrack clip;
        clip.offset = startSeconds;
        clip.sourceLength = std::chrono::duration_cast<microseconds>(std::chrono::duration<double>(lengthSeconds));
        // The trim end equals the source length, so nothing is cut off: a length of 20.0 gives
        // 20'000'000 microseconds in both.
        clip.trimEndRequested = clip.sourceLength;
        project.clips.emplace_back(std::move(clip));
    }

    void setLoop(bool on, std::int64_t startMs, std::int64_t endMs)
    {
        project.settings.loopEnabled = on;
        project.settings.loopStartMs = startMs;
        project.settings.loopEndMs = endMs;
    }

    void syncPosition(microseconds position) { transport->syncTransportClock(position, false); }

    // Waits for the whole press, so its engine calls are complete on return. A test that needs
    // presses to overlap calls togglePlayPauseAudio itself.
    void press() { finish(transport->togglePlayPauseAudio()); }

    static double argument(const Call& call, const char* key)
    {
        // A missing argument comes back as -1.0, which cannot pass for an expected time of zero or
        // more.
        return reply::realOr(reply::entry(call.arguments.as<EncodableMap>(), key), -1.0);
    }

    void answerPosition(double seconds) { queuedAnswers["getTransportSeconds"].push_back(success(EncodableValue(seconds))); }

    ProjectModel project;
    EditorStateFields fields;
    // Refers to project and fields, so it must stay declared after both: members are initialised
    // in the order of their declaration.
    EditorRowTable rowTable { project, fields.selection.selectedRowIndex, [](std::size_t) {}, [](auto) {} };
    // Its token goes into the transport; cancelling it is how a test closes the editor.
    async::CancellationSource lifetime;
    ui::ManualFrameSource frames;
    ui::ValueNotifier<std::chrono::microseconds> playhead { microseconds(0) };
    EditorFxPanelRegistrations fxPanels;
    bool mounted = true;
    // The wall clock set forward or back by this much, the scheduler's clock going on.
    microseconds wallClockJump { 0 };
    bool loading = false;
    bool loopPushThrows = false;
    // What the engine client's V2 route check answers: the queue first, then the flag.
    bool v2RouteValid = false;
    std::deque<bool> v2Validity;
    int v2Validations = 0;
    std::vector<std::string> capturedErrors;
    int rebuilds = 0;
    int recordingStops = 0;
    std::vector<std::string> notices;
    std::vector<std::int64_t> mixRefreshes;
    std::vector<milliseconds> autosaves;
    // Holds "stop" and "sync" in the order the transport asked for them, so tests can compare
    // order as well as number.
    std::vector<std::string> meterPolling;
    int followSnaps = 0;
    int playheadReveals = 0;
    bool textEntryActive = false;
    // Declared last, so that even without the reset in TearDown it would be destroyed before the
    // members it works on.
    std::unique_ptr<EditorTransport> transport;
};

} // namespace tramelo::testing
