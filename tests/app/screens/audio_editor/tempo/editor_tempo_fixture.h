/*
 * Connects an EditorTempo to a project model through callbacks that write into plain fields, so a
 * test drives the tempo area and then reads what it asked for. The callbacks read switches such as
 * canMutate and shown when they are called, so a test can flip them halfway through. Engine
 * requests go through push, which records them and then fails, completes or holds them open;
 * releaseHeld ends the held ones, and finish runs fake time until a task is done. The tempo area
 * must be gone before the fake time base is torn down.
 */
#pragma once

// The tempo area on its own, on fake time: the engine pushes are recorded
// and can be held open, the view refresh counts, and the undo history is the real one.
#include "app/screens/audio_editor/tempo/editor_tempo.h"

#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/completer.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tramelo::testing
{

class EditorTempoTest : public FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        tempo = makeTempo();
    }

    void TearDown() override
    {
        tempo.reset();
        FakeTimeTest::TearDown();
    }

    // Can be called again within a test: reset tempo, put the fields back, then build a new one
    // over the same project and history.
    std::unique_ptr<EditorTempo> makeTempo()
    {
        EditorTempo::Services s;
        s.allowProjectMutation = [this] { return canMutate; };
        s.canMutateProject = [this] { return canMutate; };
        s.isShown = [this] { return shown; };
        // While the editor is not shown the change is dropped, so the project stays as it was and
        // stateChanges counts only changes that ran.
        s.setStateAndRefreshProjectSettings = [this](std::function<void()> change) {
            if (! shown)
                return;
            change();
            ++stateChanges;
        };
        s.refreshAudioEditorView = [this] { ++rebuilds; };
        s.scheduleProjectAutosave = [this] { ++autosaves; };
        s.updateOverallDuration = [this](bool force) { durationRefreshes.push_back(force); };
        s.reindexMovedClips = [] {}; // the clip indexes are the editor's
        s.syncNativeLoopRegion = [this] { return push("loop"); };
        s.syncMetronomeTimingToEngine = [this] {
            // The text is built when the push is made, so it shows the project at that moment.
            // std::to_string writes six decimals: tempo 120 in 4/4 gives "metronome 120.000000
            // 4/4".
            return push("metronome " + std::to_string(project.tempo) + " " + std::to_string(project.timeSignatureNumerator)
                        + "/" + std::to_string(project.timeSignatureDenominator));
        };
        s.syncClipTimelinesAndFadesToEngine = [this] { return push("clips"); };
        s.syncAutomationToEngine = [this] { return push("automation"); };
        s.captureTempoStretchUiModeSnapshot = [this] {
            TempoStretchUiModeSnapshot snapshot { project.tempoStretchEnabled, project.tempoStretchPreservePitchDefault, {} };
            // Keyed by list position. Applying the snapshot below writes back by the same index,
            // so the clips must still stand in the order they had at capture.
            for (std::size_t i = 0; i < project.clips.size(); ++i)
                snapshot.clipSnapshots[static_cast<std::int64_t>(i)].preservePitch = project.clips[i]->tempoStretchPreservePitch;
            return snapshot;
        };
        s.applyTempoStretchUiModeSnapshot = [this](TempoStretchUiModeSnapshot snapshot) {
            project.tempoStretchEnabled = snapshot.enabled;
            project.tempoStretchPreservePitchDefault = snapshot.preservePitchDefault;
            for (const auto& [index, values] : snapshot.clipSnapshots)
                project.clips[static_cast<std::size_t>(index)]->tempoStretchPreservePitch = values.preservePitch;
            return async::Task<>::completed();
        };
        s.translate = [this](std::string_view english) { return translation(english); };
        s.showGlassDialog = [this](std::unique_ptr<juce::Component> dialog, std::optional<juce::Colour> barrier) {
            shownDialogs.push_back(std::move(dialog));
            barriers.push_back(barrier);
            // Stays empty when no answer is queued. The task returned is already complete, so a
            // dialog never keeps its caller waiting here.
            std::optional<std::string> answer;
            if (! dialogAnswers.empty())
            {
                answer = dialogAnswers.front();
                dialogAnswers.pop_front();
            }
            return async::Task<std::optional<std::string>>::completed(answer);
        };
        s.showSnackBar = [this](const std::string& message) { snackBars.push_back(message); };
        s.trackUiClick = [this](const std::string& control, const std::string& area, const std::string& type, bool value) {
            clicks.push_back(control + " " + area + " " + type + (value ? " true" : " false"));
        };
        s.toggleTempoPopup = [this] { popupOpen = ! popupOpen; };
        s.tempoPopupOpen = [this] { return popupOpen; };
        s.detectProjectTempo = [this] { ++projectDetections; };
        s.projectTempoDetectionRunning = [this] { return projectDetectionRunning; };
        s.endHeldTrimOrStretch = [] {};
        // The token is taken from lifetime now. After a cancel, a fresh source reaches only a
        // tempo area built afterwards.
        return std::make_unique<EditorTempo>(EditorTempo::Session { project, undo, lifetime.token() }, std::move(s));
    }

    // A push is recorded; while holdPushes is set it stays open until released.
    async::Task<> push(std::string what)
    {
        // Recorded before the outcome is decided, so failed and held pushes are listed too.
        pushes.push_back(what);
        // failNextPush is used up by one failure, while failPushesOf stays until the test clears
        // it. The empty check is needed because every string starts with an empty prefix. Failing
        // comes before holding, so a failing push ends at once even with holdPushes set.
        if (failNextPush || (! failPushesOf.empty() && what.starts_with(failPushesOf)))
        {
            failNextPush = false;
            return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("engine gone")));
        }
        if (! holdPushes)
            return async::Task<>::completed();
        held.emplace_back();
        return held.back().task();
    }
    void releaseHeld()
    {
        // Oldest first, and the queue is looked at again after each one. With holdPushes still
        // set, completing a held "metronome" lets the code go on to "clips", which is queued here
        // and released in turn, until the whole pass has ended.
        while (! held.empty())
        {
            // Taken off the queue before it completes, since the code that wakes up may add its
            // own held push to the same queue.
            auto next = held.front();
            held.pop_front();
            next.complete();
            ASSERT_TRUE(settle());
        }
    }

    EditorClip addClip(double offsetSec, std::string clipId, AutomationPoints automation = { { 0.0, 1.0 }, { 1000.0, 0.5 } })
    {
        AudioTrack clip;
        clip.offset = offsetSec;
        clip.clipId = std::move(clipId);
        clip.volumeAutomation = std::move(automation);
        project.clips.emplace_back(std::move(clip));
        // Refers to the clip now in the project, so a test can go on setting its fields through
        // the returned value.
        return project.clips.back();
    }

    // Matching by prefix lets "metronome" count pushes at any tempo and metre.
    std::size_t pushesOf(const std::string& prefix) const
    {
        std::size_t count = 0;
        for (const auto& each : pushes)
            count += each.starts_with(prefix) ? 1 : 0;
        return count;
    }

    template <typename T>
    void finish(async::Task<T> task)
    {
        // A failed assertion here returns from finish only; the calling test is marked failed but
        // carries on.
        ASSERT_TRUE(runUntil([&] { return task.isDone(); }, std::chrono::seconds(5)));
        ASSERT_TRUE(task.outcome().succeeded()) << async::describeError(task.outcome().error());
    }

    std::vector<std::string> undoDescriptions() const
    {
        std::vector<std::string> names;
        for (const auto& record : undo.manager().undoHistoryNewestFirst())
            names.push_back(record.description);
        return names;
    }

    ProjectModel project;
    // The history's clock is a fixed start plus the scheduler's time, so it moves only when a test
    // advances fake time. It also asks canMutate, so one switch closes both the tempo area and the
    // history.
    EditorUndoHistory undo { { [this] { return 1'700'000'000'000'000 + std::chrono::microseconds(scheduler.now()).count(); },
                               [this] { return canMutate; }, [] { return std::filesystem::path("/nonexistent"); },
                               [] { return std::function<void()>([] {}); }, [] {},
                               [](std::int64_t) { return true; }, [] { return std::vector<std::int64_t> {}; },
                               [](std::function<async::Task<>()> write) { return write(); },
                               [] { return std::string(); } } };
    async::CancellationSource lifetime;
    DebugCapture debug;
    bool canMutate = true;
    bool shown = true;
    bool holdPushes = false;
    bool failNextPush = false;
    // Every push whose name starts with it fails (empty: none).
    std::string failPushesOf;
    std::deque<async::Completer<>> held;
    int stateChanges = 0;
    int rebuilds = 0;
    int autosaves = 0;
    std::vector<bool> durationRefreshes;
    std::vector<std::string> pushes;
    std::function<std::string(std::string_view)> translation = [](std::string_view english) {
        return "[" + std::string(english) + "]";
    };
    // What the next dialogs answer (none when the queue is empty), and what was shown.
    std::deque<std::optional<std::string>> dialogAnswers;
    std::vector<std::unique_ptr<juce::Component>> shownDialogs;
    std::vector<std::optional<juce::Colour>> barriers;
    std::vector<std::string> snackBars;
    std::vector<std::string> clicks;
    bool popupOpen = false;
    int projectDetections = 0;
    bool projectDetectionRunning = false;
    // Declared last so that it is destroyed first: its callbacks use the fields above.
    std::unique_ptr<EditorTempo> tempo;
};

} // namespace tramelo::testing
