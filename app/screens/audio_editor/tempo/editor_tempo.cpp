/*
 * Changes the project's tempo, metre, key and stretch mode, and carries each change to the view,
 * the engine, the autosave and the undo history. Quick changes from the tempo and metre controls
 * form a run: the first stores pendingSnapshot, each one restarts a timer, and the whole run
 * becomes one undo step. Other recorded steps first close an open run, so that the history keeps
 * the order in which things happened. Engine pushes share one loop that merges requests arriving
 * while it is busy. Much of this resumes after an await, when the editor may be gone, so a copy of
 * the alive token is checked before any member is touched again.
 */
#include "app/screens/audio_editor/tempo/editor_tempo.h"

#include "embedding/common/required_services.h"
#include "app/core/start_without_waiting.h"
#include "app/screens/audio_editor/autosave_after.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/persisted_undo_values.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/project_reading_rules.h"
#include "app/screens/audio_editor/tempo/project_tempo_actions.h"
#include "app/screens/audio_editor/tempo/project_tempo_rules.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tramelo
{
namespace
{

// Called from the constructor's initialiser list, so a missing service throws before the picker
// and the history hold exist.
EditorTempo::Services requiredTempoServices(EditorTempo::Services services)
{
    requireServices("The tempo area", {
        { static_cast<bool>(services.allowProjectMutation), "allowProjectMutation" },
        { static_cast<bool>(services.canMutateProject), "canMutateProject" },
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.setStateAndRefreshProjectSettings), "setStateAndRefreshProjectSettings" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.scheduleProjectAutosave), "scheduleProjectAutosave" },
        { static_cast<bool>(services.updateOverallDuration), "updateOverallDuration" },
        { static_cast<bool>(services.reindexMovedClips), "reindexMovedClips" },
        { static_cast<bool>(services.syncNativeLoopRegion), "syncNativeLoopRegion" },
        { static_cast<bool>(services.syncMetronomeTimingToEngine), "syncMetronomeTimingToEngine" },
        { static_cast<bool>(services.syncClipTimelinesAndFadesToEngine), "syncClipTimelinesAndFadesToEngine" },
        { static_cast<bool>(services.syncAutomationToEngine), "syncAutomationToEngine" },
        { static_cast<bool>(services.captureTempoStretchUiModeSnapshot), "captureTempoStretchUiModeSnapshot" },
        { static_cast<bool>(services.applyTempoStretchUiModeSnapshot), "applyTempoStretchUiModeSnapshot" },
        { static_cast<bool>(services.translate), "translate" },
        { static_cast<bool>(services.showGlassDialog), "showGlassDialog" },
        { static_cast<bool>(services.showSnackBar), "showSnackBar" },
        { static_cast<bool>(services.trackUiClick), "trackUiClick" },
        { static_cast<bool>(services.toggleTempoPopup), "toggleTempoPopup" },
        { static_cast<bool>(services.tempoPopupOpen), "tempoPopupOpen" },
        { static_cast<bool>(services.detectProjectTempo), "detectProjectTempo" },
        { static_cast<bool>(services.projectTempoDetectionRunning), "projectTempoDetectionRunning" },
        { static_cast<bool>(services.endHeldTrimOrStretch), "endHeldTrimOrStretch" },
    });
    return services;
}

// Both numbers must agree: 3/4 and 6/8 count as different although their bars last equally long.
bool sameMetre(const ProjectTempoSnapshot& a, const ProjectTempoSnapshot& b)
{
    return a.timeSignatureNumerator == b.timeSignatureNumerator && a.timeSignatureDenominator == b.timeSignatureDenominator;
}

} // namespace

EditorTempo::EditorTempo(Session openSession, Services given)
    : session(openSession),
      services(requiredTempoServices(std::move(given))),
      picker(std::make_shared<TempoPickerController>(tempoPickerItemFor(session.project.tempo)))
{
    // An edit inside the 450 ms window comes after the tempo change: recorded
    // below it, the tempo step's undo would put its clips back to their
    // places from before both.
    pendingStepHold = session.undo.manager().holdPendingStep([this] {
        // Without an open run there is nothing to record and no task is started.
        if (pendingSnapshot.has_value())
            startWithoutWaiting(commitPendingProjectTempoUndo(), "Tempo undo commit");
    });
}

EditorTempo::~EditorTempo()
{
    // The timer's callback captures this. A run still open here is not recorded.
    cancelUndoTimer();
}

// ---- Rules and labels

double EditorTempo::clampTempo(double bpm) noexcept
{
    return clampProjectTempo(bpm);
}

std::string EditorTempo::formatTempoBpm(double bpm)
{
    // The namespace is needed: unqualified, the name would find this member and call itself
    // without end. The same holds for timeSignatureLabel and captureProjectTempoSnapshot.
    return tramelo::formatTempoBpm(bpm);
}

std::string EditorTempo::timeSignatureLabel() const
{
    return tramelo::timeSignatureLabel(session.project.timeSignatureNumerator, session.project.timeSignatureDenominator);
}

double EditorTempo::beatDurationMsForProject() const noexcept
{
    return beatDurationMsForTempo(session.project.tempo);
}

double EditorTempo::barDurationMsForProject() const noexcept
{
    return barDurationMsForTempo(session.project.tempo);
}

std::string EditorTempo::projectKeyLabel() const
{
    // Normalised first, so a stored key that normalises to nothing also shows the translated "No
    // key".
    const auto key = normalizeProjectKey(session.project.projectKey);
    return key.empty() ? services.translate("No key") : projectKeyDisplayLabel(key);
}

TempoStretchUiMode EditorTempo::tempoStretchUiMode() const noexcept
{
    // The pitch setting is looked at only while stretching is on; when it is off, its value is
    // kept but does not show.
    if (! session.project.tempoStretchEnabled)
        return TempoStretchUiMode::off;
    return session.project.tempoStretchPreservePitchDefault ? TempoStretchUiMode::stretch : TempoStretchUiMode::resample;
}

void EditorTempo::syncTempoPickerSelection()
{
    // The wheel is moved only if it is attached and shows another item, so a change that came from
    // the wheel itself does not make it jump again.
    const int item = tempoPickerItemFor(session.project.tempo);
    if (picker->isAttached() && picker->selectedItem() != item)
        picker->jumpToItem(item);
}

bool EditorTempo::mutationAllowed() const
{
    return services.allowProjectMutation() && services.isShown();
}

// ---- Changes

async::Task<> EditorTempo::applyProjectTempoChange(double tempo, bool recordUndo)
{
    if (! mutationAllowed())
        co_return;
    // Clamped before the comparison, so asking for more than the maximum while already there ends
    // here as no change.
    const double next = clampTempo(tempo);
    if (sameProjectTempo(next, session.project.tempo))
        co_return;
    services.endHeldTrimOrStretch();
    // A copy in the coroutine's own frame: it can still be read after an await during which this
    // object was destroyed.
    const auto alive = session.alive;
    if (recordUndo)
    {
        // A wheel or metre run still in its window becomes its own, earlier
        // step: committed later, its snapshots would span this change too and
        // undo and redo would pass the states out of order.
        auto committing = commitPendingProjectTempoUndo();
        co_await committing;
        if (alive.isCancelled())
            co_return;
        // Made in its turn on the history: an edit, an undo or another
        // recorded change begun during the push comes after this step. The
        // turn may come after the editor closed: then nothing changes.
        auto recording = session.undo.manager().addAfterChange([this, alive, next] {
            // An empty ChangeMade carries no step and no further work.
            return alive.isCancelled() ? EditorUndoManager::ChangeMade {} : recordedTempoChange(next);
        });
        co_await recording;
        co_return;
    }
    // Without recordUndo no step is made here; the caller, setProjectTempoFromUi, has opened the
    // run that will record it.
    auto applying = autosaveAfter(rescaleToTempo(next), session.alive, services.scheduleProjectAutosave);
    co_await applying;
}

// Makes the change and hands back its undo steps together with the push still to be awaited. With
// a run from 120 to 125 open and a change to 130, the steps are 120 to 125, then 125 to 130.
EditorUndoManager::ChangeMade EditorTempo::recordedTempoChange(double next)
{
    EditorUndoManager::ChangeMade made;
    // Whatever happened while the change waited its turn is looked at again.
    if (! mutationAllowed() || sameProjectTempo(next, session.project.tempo))
        return made;
    // A run opened meanwhile ends where this change begins. One opened during
    // the push starts from this change and is recorded above it by its timer.
    if (auto run = takePendingRunStep())
        made.steps.push_back(std::move(run));
    // Taken after the run's step, so this one begins exactly where that one ended.
    auto before = captureProjectTempoSnapshot();
    // rescaleToTempo is an ordinary function: the project is rescaled during this call, not when
    // the task is awaited. The snapshot on the next statement relies on that to hold the new
    // values.
    auto applying = rescaleToTempo(next);
    // Recorded before the push: what is begun during it is a later step.
    made.steps.push_back(tempoStep(std::move(before), captureProjectTempoSnapshot()));
    made.rest = autosaveAfter(std::move(applying), session.alive, services.scheduleProjectAutosave);
    return made;
}

async::Task<> EditorTempo::rescaleToTempo(double next)
{
    auto& project = session.project;
    const double previous = clampTempo(project.tempo);
    return applyTimedChange([this, &project, next, previous] {
        // What the last rescale returned goes into this one and the result is kept, so a run of
        // wheel ticks carries the loop on from tick to tick.
        unroundedLoop = rescaleProjectForTempoChange(project, next, previous, unroundedLoop);
    });
}

// The common path of a new tempo and of an undo or redo. The values change inside the call; the
// returned task stands for the engine sync only, as the loop region's push is started separately.
async::Task<> EditorTempo::applyTimedChange(std::function<void()> change)
{
    // The rebuild that shows the moved clips finds them there too, not only
    // once the engine has heard of them.
    services.setStateAndRefreshProjectSettings([this, change = std::move(change)] {
        // The order matters: the clips are indexed at the places the change has just given them.
        change();
        services.reindexMovedClips();
    });
    startWithoutWaiting(services.syncNativeLoopRegion(), "Loop region push");
    syncTempoPickerSelection();
    return queueTempoEngineSync();
}

void EditorTempo::setProjectTempoFromUi(double tempo)
{
    // Compares the unclamped value, so a request beyond the limit can open a run that changes
    // nothing; takePendingRunStep drops it later.
    if (! mutationAllowed() || sameProjectTempo(tempo, session.project.tempo))
        return;
    services.endHeldTrimOrStretch();
    // Must come before the change starts. Later ticks keep the first snapshot: 120 to 121 to 125
    // in one run is undone straight to 120.
    if (! pendingSnapshot.has_value())
        pendingSnapshot = captureProjectTempoSnapshot();
    startWithoutWaiting(applyProjectTempoChange(tempo, false), "Tempo change");
    // Each tick starts the wait afresh, so the run ends only after a pause.
    scheduleProjectTempoUndoCommit();
}

void EditorTempo::setProjectTimeSignatureFromUi(std::int64_t numerator, std::int64_t denominator)
{
    if (! mutationAllowed())
        return;
    // Wrapped as Json because the normalisers take a pointer to a Json value.
    const Json numeratorValue = numerator;
    const Json denominatorValue = denominator;
    const auto nextNumerator = normalizeTimeSignatureNumerator(&numeratorValue);
    const auto nextDenominator = normalizeTimeSignatureDenominator(&denominatorValue);
    auto& project = session.project;
    // Compared after normalising, so input that comes out as the current metre opens no run.
    if (nextNumerator == project.timeSignatureNumerator && nextDenominator == project.timeSignatureDenominator)
        return;
    services.endHeldTrimOrStretch();
    // The snapshot is shared with the tempo wheel: a tempo and a metre change in the same window
    // become one undo step.
    if (! pendingSnapshot.has_value())
        pendingSnapshot = captureProjectTempoSnapshot();
    services.setStateAndRefreshProjectSettings([&project, nextNumerator, nextDenominator] {
        project.timeSignatureNumerator = nextNumerator;
        project.timeSignatureDenominator = nextDenominator;
    });
    // Clips are not moved by a new metre here, so the metronome alone is pushed, not the full
    // engine sync.
    startWithoutWaiting(services.syncMetronomeTimingToEngine(), "Metronome timing push");
    services.updateOverallDuration(false);
    services.scheduleProjectAutosave();
    scheduleProjectTempoUndoCommit();
}

async::Task<> EditorTempo::setProjectKeyFromUi(std::string key)
{
    if (! mutationAllowed())
        co_return;
    // Both sides are normalised, so another spelling of the same key is not a change.
    const auto next = normalizeProjectKey(key);
    const auto previous = normalizeProjectKey(session.project.projectKey);
    if (next == previous)
        co_return;
    const auto alive = session.alive;
    // An open tempo run has to lie below the key step in the history, since it happened first.
    auto committing = commitPendingProjectTempoUndo();
    co_await committing;
    if (alive.isCancelled())
        co_return;
    // Refused before the key changes, not once it has changed.
    session.undo.manager().requireActiveCaptureOwner();
    auto& project = session.project;
    services.setStateAndRefreshProjectSettings([&project, next] { project.projectKey = next; });
    services.scheduleProjectAutosave();
    const EditorUndoActionPtr action = std::make_shared<ProjectKeyChangeAction>(previous, next, keyStepApplier());
    // The key is already set, so the step is added without being run.
    auto recording = session.undo.manager().addWithoutExecute(action);
    co_await recording;
}

async::Task<> EditorTempo::setTempoStretchUiMode(bool enabled, bool preservePitchDefault)
{
    if (! mutationAllowed())
        co_return;
    auto& project = session.project;
    // Gathers the audio clips that follow the project's tempo. MIDI clips and clips that do not
    // follow it keep their own pitch setting.
    std::vector<EditorClip> following;
    for (const auto& clip : project.clips)
        if (! clip->isMidi() && clip->stretchToProjectTempo)
            following.push_back(clip);
    // The project's settings may already match while a single clip still differs; then the change
    // goes ahead to bring that clip into line. With no following clips this is true and the
    // project's two settings decide alone.
    const bool allMatch = std::all_of(following.begin(), following.end(), [preservePitchDefault](const EditorClip& clip) {
        return clip->tempoStretchPreservePitch == preservePitchDefault;
    });
    if (enabled == project.tempoStretchEnabled && preservePitchDefault == project.tempoStretchPreservePitchDefault
        && allMatch)
        co_return;
    session.undo.manager().requireActiveCaptureOwner();
    // Has to be taken before the state changes, as it is what undo goes back to.
    auto before = services.captureTempoStretchUiModeSnapshot();
    services.setStateAndRefreshProjectSettings([this, &project, &following, enabled, preservePitchDefault] {
        project.tempoStretchEnabled = enabled;
        project.tempoStretchPreservePitchDefault = preservePitchDefault;
        for (const auto& clip : following)
            clip->tempoStretchPreservePitch = preservePitchDefault;
        // The switch sets the length of every clip that follows the tempo.
        services.reindexMovedClips();
    });
    const auto alive = session.alive;
    // The engine gets the new mode and the autosave is requested before the step is recorded.
    auto pushing = autosaveAfter(syncAllTempoStretchToEngine(), session.alive, services.scheduleProjectAutosave);
    co_await pushing;
    if (alive.isCancelled())
        co_return;
    const EditorUndoActionPtr action = std::make_shared<TempoStretchUiModeAction>(
        std::move(before), services.captureTempoStretchUiModeSnapshot(),
        whileAlive(session.alive, services.applyTempoStretchUiModeSnapshot));
    // A capture begun during the push would refuse the step, the mode staying
    // changed: it is recorded once the capture has ended.
    while (session.undo.manager().capturesFromOutside())
    {
        // Another capture can begin before this coroutine resumes, which is why the condition is
        // tested again after each wait.
        auto capturing = session.undo.manager().afterCaptureFromOutside();
        co_await capturing;
        if (alive.isCancelled())
            co_return;
    }
    auto recording = session.undo.manager().addWithoutExecute(action);
    co_await recording;
}

// ---- Engine pushes

async::Task<> EditorTempo::queueTempoEngineSync()
{
    // A shared copy of the flags, because the guard below still writes to them when the coroutine
    // ends after the editor has been destroyed.
    const auto flags = engineSync;
    // A caller that finds a push running leaves only a mark, and its task completes before the
    // engine has its change. Three such calls during one round cause a single further round, which
    // reads the state of that time.
    if (flags->running)
    {
        flags->rerun = true;
        co_return;
    }
    flags->running = true;
    // Cleared on every path: a failed or cancelled push leaves it idle.
    struct ClearRunning
    {
        std::shared_ptr<EngineSyncFlags> flags;
        ~ClearRunning() { flags->running = false; }
    } clearRunning { flags };
    const auto alive = session.alive;
    do
    {
        // Cleared before the first push, so that a change arriving during any of the three asks
        // for another round.
        flags->rerun = false;
        auto metronome = services.syncMetronomeTimingToEngine();
        co_await metronome;
        if (alive.isCancelled())
            co_return;
        auto stretch = syncAllTempoStretchToEngine();
        co_await stretch;
        if (alive.isCancelled())
            co_return;
        // The engine plays curves at absolute times: rescaled ones go again.
        auto automation = services.syncAutomationToEngine();
        co_await automation;
        if (alive.isCancelled())
            co_return;
    } while (flags->rerun);
}

async::Task<> EditorTempo::syncAllTempoStretchToEngine()
{
    // Without clips there is nothing to push, and the duration and the view are left alone too.
    if (session.project.clips.empty())
        co_return;
    const auto alive = session.alive;
    auto pushing = services.syncClipTimelinesAndFadesToEngine();
    co_await pushing;
    if (alive.isCancelled())
        co_return;
    // Comes after the push and the alive check, because it uses this object's services.
    services.updateOverallDuration(true);
    if (services.isShown())
        services.refreshAudioEditorView();
}

// ---- Snapshots and the pending step

ProjectTempoSnapshot EditorTempo::captureProjectTempoSnapshot() const
{
    return tramelo::captureProjectTempoSnapshot(session.project);
}

// Undo and redo come through here. The snapshot is taken by value so that it lives in the
// coroutine's frame, since the change below refers to it by reference.
async::Task<> EditorTempo::applyProjectTempoSnapshot(ProjectTempoSnapshot snapshot)
{
    auto& project = session.project;
    const auto alive = session.alive;
    auto applying = autosaveAfter(applyTimedChange([&project, &snapshot] { applyProjectTempoSnapshotValues(project, snapshot); }),
                                  session.alive, services.scheduleProjectAutosave);
    co_await applying;
    if (alive.isCancelled())
        co_return;
    // Repeated here because applyTimedChange reaches the duration update only through the engine
    // sync, which skips it for a project without clips or when another push is already running.
    services.updateOverallDuration(false);
    if (services.isShown())
        services.refreshAudioEditorView();
}

// Nothing is awaited; co_return makes this a coroutine and so gives the step the task it expects.
// No undo step is recorded, as this is itself the playback of one.
async::Task<> EditorTempo::applyProjectKeySnapshot(std::string key)
{
    auto& project = session.project;
    services.setStateAndRefreshProjectSettings([&project, next = normalizeProjectKey(key)] { project.projectKey = next; });
    services.scheduleProjectAutosave();
    co_return;
}

void EditorTempo::scheduleProjectTempoUndoCommit()
{
    // Replaces the earlier deadline. With the 450 ms window, ticks at 0, 300 and 600 ms lead to
    // one commit at about 1050 ms.
    cancelUndoTimer();
    undoTimer = async::Scheduler::current().postAfter(undoCommitDelay, [this, alive = session.alive] {
        if (alive.isCancelled())
            return;
        // This timer has fired, so its id is forgotten before the commit below calls
        // cancelUndoTimer.
        undoTimer.reset();
        // During a capture a direct commit would return without recording, and no timer would be
        // left to try again.
        if (session.undo.manager().capturesFromOutside())
            startWithoutWaiting(commitPendingRunOnceFree(session.alive), "Tempo undo commit");
        else
            startWithoutWaiting(commitPendingProjectTempoUndo(), "Tempo undo commit");
    });
}

// The token is a parameter so that the coroutine has its own copy to check once the wait is over.
async::Task<> EditorTempo::commitPendingRunOnceFree([[maybe_unused]] async::CancellationToken alive)
{
    auto waiting = session.undo.manager().afterCaptureFromOutside();
    co_await waiting;
    if (alive.isCancelled())
        co_return;
    auto committing = commitPendingProjectTempoUndo();
    co_await committing;
}

// May be called with no timer set, and clears the id either way, so one timer is cancelled at most
// once.
void EditorTempo::cancelUndoTimer()
{
    if (undoTimer.has_value())
        async::Scheduler::current().cancelTimer(*undoTimer);
    undoTimer.reset();
}

// Not a coroutine: the run is taken during the call itself, before the caller awaits the result.
async::Task<> EditorTempo::commitPendingProjectTempoUndo()
{
    // A capture refuses steps from outside it: taken now, the run would be
    // lost. It stays open and is recorded before the next step, or by its
    // timer once the capture has ended.
    if (session.undo.manager().capturesFromOutside())
        return async::Task<>::completed();
    // A stretch or trim the run's first tick ended may still wait for the
    // engine before its step is recorded: the run's step goes above it.
    if (const auto step = takePendingRunStep())
        return session.undo.manager().addWithoutExecute(step, EditorUndoManager::AddTurn::afterEarlierEdits);
    // Nothing to record is a normal outcome; callers can await this just like a real step.
    return async::Task<>::completed();
}

EditorUndoActionPtr EditorTempo::takePendingRunStep()
{
    // Leaves before touching anything, so the run and its timer remain while the project may not
    // be changed.
    if (! services.canMutateProject())
        return nullptr;
    cancelUndoTimer();
    // Empties the member as it reads it, so a run can be recorded only once, whichever of the
    // timer, the history's hold or another change comes first.
    auto before = std::exchange(pendingSnapshot, std::nullopt);
    if (! before.has_value())
        return nullptr;
    auto after = captureProjectTempoSnapshot();
    // A difference that is not a number counts as a change.
    const double difference = std::abs(before->tempo - after.tempo);
    // A run that returns to its start, such as 120 to 125 and back to 120 in the same metre,
    // leaves no step.
    if (difference < project_tempo::sameTempoTolerance && sameMetre(*before, after))
        return nullptr;
    return tempoStep(std::move(*before), std::move(after));
}

// Forgets the open run without recording it; the tempo and metre it has set stay as they are.
void EditorTempo::dropPendingProjectTempoUndo()
{
    cancelUndoTimer();
    pendingSnapshot.reset();
}

EditorUndoActionPtr EditorTempo::tempoStep(ProjectTempoSnapshot before, ProjectTempoSnapshot after)
{
    return std::make_shared<ProjectTempoChangeAction>(std::move(before), std::move(after), tempoStepApplier());
}

// One applier serves both directions, since it takes whichever snapshot it is to restore. It
// captures this, hence the wrapper with the alive token.
std::function<async::Task<>(ProjectTempoSnapshot)> EditorTempo::tempoStepApplier()
{
    return whileAlive(session.alive,
                      [this](ProjectTempoSnapshot snapshot) { return applyProjectTempoSnapshot(std::move(snapshot)); });
}

std::function<async::Task<>(std::string)> EditorTempo::keyStepApplier()
{
    return whileAlive(session.alive, [this](std::string key) { return applyProjectKeySnapshot(std::move(key)); });
}

void EditorTempo::registerPersistedUndoKinds()
{
    auto& reader = session.undo.commands();
    // Saved steps are rebuilt with the same appliers as new ones, so undoing them takes the same
    // path.
    reader.registerKind("projectTempo", [this](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto& project = session.project;
        // Read when a command is rebuilt, not when the kind is registered, so the fallback is the
        // project's tempo and metre at that moment.
        const ProjectTempoDefaults defaults { project.tempo, project.timeSignatureNumerator,
                                              project.timeSignatureDenominator };
        return std::make_shared<ProjectTempoChangeAction>(
            commandProjectTempoSnapshot(commandValueAt(command, "before"), defaults),
            commandProjectTempoSnapshot(commandValueAt(command, "after"), defaults), tempoStepApplier());
    });
    reader.registerKind("projectKey", [this](const Json& command, const std::string&) -> EditorUndoActionPtr {
        // The stored texts are passed on as they are; applyProjectKeySnapshot normalises the key
        // when the step is applied.
        return std::make_shared<ProjectKeyChangeAction>(
            commandText(command, "before"), commandText(command, "after"), keyStepApplier());
    });
}

} // namespace tramelo
