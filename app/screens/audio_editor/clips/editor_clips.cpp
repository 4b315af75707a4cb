/*
 * Keeps the project's clip list, the engine's copy of it and the derived clip index in step while
 * clips are added, pasted, cut, moved and deleted. Edits are built as undo actions and run through
 * the undo manager, and their callbacks come back here to re-add clips, push timing, mix and
 * fades, and update the project length. A clip's engine id ties the two sides together, so long
 * pushes check after a wait that the clip still holds it. Many public methods only pass the
 * editor's lifetime token to a coroutine body. An add loads the engine first and joins the list
 * last, so a failed load leaves no clip behind.
 */
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/helpers/media/sample_duration_cache.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "embedding/common/required_services.h"
#include "app/core/file_system.h"
#include "app/core/text_units.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/clip_cut_plan.h"
#include "app/screens/audio_editor/clip_fades.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/undo_audio_file.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/waits.h"
#include "embedding/common/file_times.h"
#include "tramelo_engine/reply_values.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <utility>

namespace tramelo
{
namespace
{
using embedding::EncodableMap;
using embedding::EncodableValue;

// Integer division drops the part below a millisecond and rounds toward zero: 1999 becomes 1, and
// -1500 becomes -1.
std::int64_t wholeMs(std::chrono::microseconds value) { return value.count() / 1000; }

// The tolerance is absolute. A gain of 2.0004 counts as 2.0, while 2.001 counts as different and
// is sent.
bool nearly(double a, double b) { return std::abs(a - b) <= 5e-4; }

// A MIDI row's instrument could not be switched: the capture could not roll
// back, or the engine refused to refresh the instrument lane.
bool isInstrumentSwitchFailure(const std::exception_ptr& failure)
{
    try
    {
        // An exception pointer cannot be inspected directly, so it is thrown again and sorted by
        // the handlers. Nothing leaves this function: the last handler turns every other failure
        // into false.
        std::rethrow_exception(failure);
    }
    catch (const EditorUndoCaptureRollbackException&)
    {
        return true;
    }
    catch (const EditorStateError& error)
    {
        // Other state errors share this type, so the text decides. They answer false and are
        // handled as ordinary failures by the move code.
        return std::string_view(error.what()) == "instrument_lane_engine_refresh_failed";
    }
    catch (...)
    {
        return false;
    }
}
} // namespace

// Members are initialised in the order the class declares them, not the order written here. The
// services must be declared ahead of the duration cache, the import entry and the preview, which
// read them, and the lifetime token ahead of the last two, which copy it.
EditorClips::EditorClips(Session session, Services s, ClipEditorHooks editors)
    : openProject(session.project),
      stateFields(session.fields),
      stateObjects(session.objects),
      editorNotices(session.notices),
      undoHistory(session.undo),
      editorRows(session.rows),
      clipIndex(session.clipIndex),
      waveforms(session.waveforms),
      waveformDetailProvider(session.waveformDetail),
      lifetime(std::move(session.alive)),
      services(required(std::move(s))),
      clipEditors(std::move(editors)),
      durations(services.probeSampleDuration),
      importEntry({ openProject, stateFields, editorNotices, editorRows, *this, undoHistory.manager(), lifetime }, importServices(services)),
      paintStroke(undoHistory.manager()),
      preview({ openProject.clips, stateFields, editorRows, lifetime }, loopPreviewServices())
{
}

ClipLoopPreview::Services EditorClips::loopPreviewServices()
{
    // The tempo and the import entry are reached through lambdas, so the preview gets the tempo as
    // it is at the call and not as it was at construction.
    return { services.refreshAudioEditorView, [this] { return clipTempoContext(); },
             [this] { return importEntry.stopSampleAudition(); }, services.ensurePlaybackRouteReady, services.loopPreview };
}

EditorClips::Services EditorClips::required(Services services)
{
    // The check runs inside the constructor's initialiser list, before any member is built from
    // the services. Callbacks that are not listed are not checked here; the loop preview and audio
    // import groups are passed on as they came.
    requireServices("The editor's clips", {
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.canMutateProject), "canMutateProject" },
        { static_cast<bool>(services.nowMicros), "nowMicros" },
        { static_cast<bool>(services.projectDir), "projectDir" },
        { static_cast<bool>(services.addLoadIssue), "addLoadIssue" },
        { static_cast<bool>(services.setAudioImportBusy), "setAudioImportBusy" },
        { static_cast<bool>(services.pausePlayback), "pausePlayback" },
        { static_cast<bool>(services.ensurePlaybackRouteReady), "ensurePlaybackRouteReady" },
        { static_cast<bool>(services.probeSampleDuration), "probeSampleDuration" },
        { static_cast<bool>(services.setStateAndRefreshProjectSettings), "setStateAndRefreshProjectSettings" },
        { static_cast<bool>(services.scheduleProjectAutosave), "scheduleProjectAutosave" },
        { static_cast<bool>(services.detectClipTempoBpm), "detectClipTempoBpm" },
        { static_cast<bool>(services.renderProjectMix), "renderProjectMix" },
    });
    return services;
}

EditorAudioImport::Services EditorClips::importServices(const Services& services)
{
    // The import's own group is the base, and six callbacks are then overwritten with the clips'
    // versions. Whatever the group held in those six is lost, which makes both parts ask the same
    // functions.
    auto own = services.audioImport;
    own.isShown = services.isShown;
    own.canMutateProject = services.canMutateProject;
    own.refreshAudioEditorView = services.refreshAudioEditorView;
    own.pausePlayback = services.pausePlayback;
    own.ensurePlaybackRouteReady = services.ensurePlaybackRouteReady;
    return own;
}

ClipTempoContext EditorClips::clipTempoContext() const noexcept
{
    // The context is a snapshot by value. A coroutine that takes it once uses the same tempo for
    // its whole push, even if the project's tempo changes during a wait.
    return { openProject.tempo, openProject.tempoStretchEnabled };
}

std::int64_t EditorClips::clipRowIdForFadeSync(const AudioTrack& clip) const
{
    // The namespace must be written out: inside the class the bare name finds this member first
    // and hides the free function.
    return tramelo::clipRowIdForFadeSync(clip, openProject.rows);
}

bool EditorClips::isValidClipIndex(std::int64_t index) const noexcept
{
    // The size is cast to a signed type before comparing. Compared as unsigned, a lookup's -1
    // would become a huge number, and the explicit lower bound refuses it first.
    return index >= 0 && index < static_cast<std::int64_t>(openProject.clips.size());
}

std::size_t EditorClips::engineClipMessageSize() const noexcept
{
    // Messages are cut into batches only while a project loads. At other times the limit is the
    // largest size, which callers reduce to the number of clips they really have.
    return stateFields.startup.isProjectLoading ? engineClipBatchSize : std::numeric_limits<std::size_t>::max();
}

bool EditorClips::rowHasTimelineClip(std::int64_t rowIndex)
{
    if (! editorRows.isValidRowIndex(rowIndex))
        return false;
    // Clips are looked up by row id, since a row's position shifts when rows are added or removed
    // above it.
    const auto rowId = editorRows.rowIdAt(rowIndex);
    return rowId >= 0 && clipIndex.rowHasClips(rowId);
}

bool EditorClips::rowAllowsClipKind(std::int64_t rowIndex, ClipKind kind) const
{
    if (! editorRows.isValidRowIndex(rowIndex))
        return false;
    const bool instrumentRow = openProject.rows[static_cast<std::size_t>(rowIndex)].kind == TimelineRowKind::instrument;
    // Both sides are booleans, so the rule works in both directions: an instrument row takes only
    // MIDI clips, and any other row takes only clips that are not MIDI. An audio clip on an
    // instrument row compares true with false and is refused.
    return instrumentRow == (kind == ClipKind::midi);
}

void EditorClips::showClipAdmissionFailure(JuceMutationResult result)
{
    // Success is filtered out here, so callers can pass on each result without testing it first.
    if (! isShown() || succeeded(result))
        return;
    switch (result)
    {
        case JuceMutationResult::invalidInput:
            editorNotices.showSmallNotice(editorNotices.translated("This clip could not be added because its data is invalid."));
            break;
        case JuceMutationResult::missingMedia:
            editorNotices.showSmallNotice(editorNotices.translated("The clip media is unavailable. Nothing was added."));
            break;
        case JuceMutationResult::resourceExhausted:
            editorNotices.showSmallNotice(editorNotices.translated("This device could not add another clip right now. The project was not changed."));
            break;
        // Results without a text of their own end here, among them the internal failure reported
        // when a row disappears during an add.
        default:
            editorNotices.showSmallNotice(editorNotices.translated("The clip could not be added safely. The project was not changed."));
            break;
    }
}

void EditorClips::showClipsNotAdded(std::size_t notAdded, std::size_t total)
{
    if (! isShown() || notAdded == 0)
        return;
    editorNotices.showSmallNotice(L10n::translateWithParams(
        editorNotices.l10nContext(), "{count} of {total} clips could not be added.",
        { { "count", std::to_string(notAdded) }, { "total", std::to_string(total) } }));
}

std::string EditorClips::audioClipDisplayName(const AudioTrack& clip) const
{
    if (auto label = trimmed(clip.label); ! label.empty())
        return label;
    return editorNotices.translated(clip.isMidi() ? "MIDI Clip" : "Audio Clip");
}

void EditorClips::updateOverallDurationIfNeeded(const std::vector<EditorClip>& changedClips,
                                                            const std::vector<EditorClip>& removedClips, bool forceRebuild,
                                                            bool notifyUi)
{
    // Two empty lists do not mean that nothing changed; they mean that the caller cannot say what
    // did, and they lead to a full rebuild. The same happens before the index has been set up, as
    // single updates need a complete base.
    if (forceRebuild || ! stateFields.clips.clipOperationIndexesInitialized || (changedClips.empty() && removedClips.empty()))
        clipIndex.rebuild();
    else
    {
        // Removals go first, so a clip named in both lists ends up indexed and not missing.
        for (const auto& clip : removedClips)
            clipIndex.removeClip(clip);
        for (const auto& clip : changedClips)
            clipIndex.indexClip(clip);
    }
    // The index counts whole milliseconds, so the project length moves in steps of 1000
    // microseconds.
    const std::chrono::microseconds length = std::chrono::milliseconds(clipIndex.lastClipEndMs());
    if (length == openProject.projectDuration)
        return;
    openProject.projectDuration = length;
    // The view is rebuilt only when the length actually changed.
    if (notifyUi && isShown())
        refreshAudioEditorView();
}

void EditorClips::restoreClipOrderIndex(const std::string& clipId, std::int64_t index)
{
    // The clip is found by its persistent id because its present position is what is about to be
    // corrected. An unknown id or a negative target leaves the list as it is.
    const auto from = clipIndexForPersistentId(openProject.clips, clipId);
    if (from < 0 || index < 0)
        return;
    auto& clips = openProject.clips;
    // The target counts positions in the full list and stops at the last one. With four clips,
    // moving the first to index 9 gives target 3; after the erase three remain, and inserting at 3
    // appends, which is still a valid position.
    const auto to = std::min<std::int64_t>(index, static_cast<std::int64_t>(clips.size()) - 1);
    if (from == to)
        return;
    // The handle is copied before the erase, which would otherwise destroy the element that is to
    // be inserted again.
    auto clip = clips[static_cast<std::size_t>(from)];
    clips.erase(clips.begin() + from);
    clips.insert(clips.begin() + to, std::move(clip));
    clipIndex.markVisualMutation(false, nullptr, true);
}

async::Task<> EditorClips::addAudioTrackFromProjectFile(AudioClipAdd add)
{
    // The token is given to the body as a parameter, so a copy lives in the coroutine's frame for
    // the whole run and does not depend on this object. The other wrapper and body pairs follow
    // the same pattern.
    return addAudioTrackBody(std::move(add), lifetime);
}

async::Task<> EditorClips::clipEngineStateAfterLoadBody(EditorClip clip, bool assumeEngineDefaults,
                                                        bool deferHostedInstrumentStateRestore,
                                                        [[maybe_unused]] Alive alive)
{
    // The loading flag is read once before the waits, so a load that finishes meanwhile does not
    // change how this clip is treated halfway through.
    const bool projectLoad = stateFields.startup.isProjectLoading;
    // The pushes are skipped only when both hold: a project is loading and the caller says the
    // engine slot is fresh. An undo that re-adds a clip with the same assumption still pushes its
    // timeline, and sends those mix values that differ from the defaults.
    if (! (projectLoad && assumeEngineDefaults))
    {
        // Not in the list yet: its adder holds the id.
        auto timeline = clipTimelineModelBody(clip, true, lifetime);
        co_await timeline;
        auto mix = clipMixBody(clip, assumeEngineDefaults, true, lifetime);
        co_await mix;
    }
    // Audio clips have no plugin state, and without the hook there is nobody to restore it; both
    // end here.
    if (! clip->isMidi() || ! clipEditors.restoreHostedInstrumentState)
        co_return;
    auto restoring = clipEditors.restoreHostedInstrumentState(clip, deferHostedInstrumentStateRestore);
    const bool restored = co_await restoring;
    // A failed restore does not undo the add. It is listed as a load issue during a project load
    // and passes without a report at other times.
    if (! restored && projectLoad)
        services.addLoadIssue({ ProjectLoadIssueType::missingPlugin, "Plugin State Restore Failed",
                               "Tramelo reopened \"" + clip->instrumentName
                                   + "\" but could not reapply its saved plugin state exactly." });
}

async::Task<> EditorClips::addAudioTrackBody(AudioClipAdd add, Alive alive)
{
    // The lambda refers to the parameter by reference, which holds because the parameter lives in
    // this coroutine's frame until the end.
    const auto report = [&add](JuceMutationResult result) {
        if (add.onAdmissionResult)
            add.onAdmissionResult(result);
    };
    const auto reserved = add.reservedEngineClipId;
    if (! add.rowAlreadyEnsured)
    {
        if (! co_await editorRows.ensureRowIndexExists(add.rowIndex))
            co_return;
        auto ensuring = ensureRowExistsForClipInsertion();
        co_await ensuring;
    }
    // A position outside the list is pulled to the nearest row: with three rows, 7 becomes 2 and
    // -1 becomes 0. The empty list is handled apart because clamping to an upper bound of -1 is
    // not allowed.
    const auto rowIndex = openProject.rows.empty()
                              ? std::int64_t { 0 }
                              : std::clamp<std::int64_t>(add.rowIndex, 0, editorRows.rowCount() - 1);
    const bool projectLoad = stateFields.startup.isProjectLoading;
    // The rule is waived during a project load, so a saved audio clip on an instrument row is
    // kept. A later add of the same kind gets a notice and gives back its reserved id.
    if (! projectLoad && ! rowAllowsClipKind(rowIndex, ClipKind::audio))
    {
        if (reserved.has_value())
            clipIndex.releaseReservedEngineClipId(*reserved, true);
        if (isShown())
            editorNotices.showSmallNotice(editorNotices.translated("Audio clips cannot be placed on instrument lanes."));
        co_return;
    }
    // A start before zero is moved to zero, then turned from milliseconds to seconds: 2500 becomes
    // 2.5.
    const auto startSec = std::max(0.0, add.startMs) / 1000.0;
    const auto rowId = editorRows.rowIdAt(rowIndex);
    // Found again by its id after each wait: a row deleted meanwhile took the
    // engine's clip with it, and the row now in its place must not get it.
    const RowRef row { rowId, rowIndex };

    const auto engineId = reserved.has_value() ? *reserved : clipIndex.allocateEngineClipId();
    // Running out of ids has two ways out. A caller that set a notice gets that text on screen and
    // no result; one that did not gets the result through its callback.
    if (engineId < 0)
    {
        if (! add.noEngineClipIdNotice)
            report(JuceMutationResult::resourceExhausted);
        else if (isShown())
            editorNotices.showSmallNotice(editorNotices.translated(*add.noEngineClipIdNotice));
        co_return;
    }

    // These two flags tell the cleanup at the end how far the add came: whether the engine holds a
    // clip under the id, and whether the list has taken it over.
    bool loaded = false;
    bool joined = false;
    std::exception_ptr failure;
    try
    {
        const auto trimStartMs = add.trimStart ? wholeMs(*add.trimStart) : 0;
        // Without a trim end the length is sent as zero. With a trim from 1,500,000 to 4,000,000
        // microseconds the start is 1500 ms and the length 2500 ms, which reach the engine as 1.5
        // and 2.5 seconds.
        const auto lengthMs = add.trimEnd ? wholeMs(*add.trimEnd) - trimStartMs : 0;
        const auto path = add.file.string();
        auto loading = TrameloEngine::loadClipDetailed(engineId, rowId, path, startSec,
                                                       std::max<std::int64_t>(lengthMs, 0) / 1000.0,
                                                       std::max<std::int64_t>(trimStartMs, 0) / 1000.0);
        const auto result = co_await loading;
        if (! succeeded(result))
        {
            // The engine kept nothing, so the id can go back for reuse without an unload.
            report(result);
            clipIndex.releaseReservedEngineClipId(engineId, true);
            co_return;
        }
        loaded = true;

        std::chrono::microseconds sourceLength { 0 };
        // A known length, such as that of a paste's source, saves the measurement and one more
        // wait.
        if (add.knownSourceLength.has_value())
            sourceLength = *add.knownSourceLength;
        else
        {
            // The file's measured length: the engine's answer is the loaded
            // span, short of the file for a trimmed clip.
            auto resolving = resolveClipSourceDuration(engineId, add.file);
            sourceLength = co_await resolving;
        }
        // A trim that starts at or past the file's end leaves nothing to
        // play: such a clip would sit at a negative length, unseen and
        // unselectable. It is refused as invalid (a load keeps it as saved).
        const bool nothingToPlay = add.trimStart.has_value() && sourceLength.count() > 0 && *add.trimStart >= sourceLength;
        const bool rowGone = rowIndexNow(row) < 0;
        if (nothingToPlay || rowGone)
        {
            // The id may be used again only if the engine confirms the unload. Otherwise the next
            // clip could be given an id that the engine still has in use.
            const bool reusable = succeeded(co_await TrameloEngine::unloadClipDetailed(engineId));
            clipIndex.releaseReservedEngineClipId(engineId, reusable);
            report(rowGone ? JuceMutationResult::internalFailure : JuceMutationResult::invalidInput);
            co_return;
        }

        // The settings are the base, and the fields that belong to this add are written over them.
        // A copy of another clip therefore brings its gain and pitch, but not its engine id, row,
        // position or trims.
        auto fields = add.settings.value_or(AudioTrack {});
        fields.clipKind = ClipKind::audio;
        fields.file = add.file;
        fields.sourceLength = sourceLength;
        fields.engineClipId = engineId;
        fields.label = add.label;
        fields.rowId = rowId;
        fields.rowIndex = rowIndex;
        fields.offset = startSec;
        fields.trimStartRequested = add.trimStart.value_or(std::chrono::microseconds(0));
        // Without a trim end the clip runs to the end of its source, so the length has to be
        // settled first.
        fields.trimEndRequested = add.trimEnd.value_or(fields.sourceLength);
        fields.normalizeGain = std::clamp(fields.normalizeGain, 0.0, 64.0);
        const EditorClip clip(AudioTrack::create(std::move(fields)));

        // The engine gets the clip's state before the clip enters the list, so code that walks the
        // list does not meet one that is only half set up.
        auto syncing = syncClipEngineStateAfterLoad(clip, add.assumeFreshEngineDefaults);
        co_await syncing;

        // Rows added or removed during the load move its row's place; the
        // rows' own re-filing passed over this clip, not yet in the list.
        clip->rowIndex = rowIndexNow(row);
        if (clip->rowIndex < 0)
            report(JuceMutationResult::internalFailure);
        else
        {
            // From here on the list owns the clip. A later failure in this block is passed to the
            // caller, but no longer unloads the clip from the engine.
            openProject.clips.push_back(clip);
            joined = true;
            // Only a running preview has anything to send: an await of a
            // finished task would still put every add a turn later.
            std::optional<async::Task<>> silencing;
            if (preview.running())
                silencing.emplace(preview.silenceJoinedClip(clip));
            // The result is reported before the joined callback, and both run after the clip is in
            // the list, so a callback can look it up there.
            report(result);
            if (add.onJoined)
                add.onJoined(clip);
            clipIndex.indexClip(clip);
            if (add.notifyUi)
                refreshAudioEditorView();
            if (silencing.has_value())
                co_await *silencing;
            if (! projectLoad && ! add.deferFadeSync)
            {
                // One row is enough because a new clip can only change fades on the row it lands
                // on. Callers that add many clips put this off, and a project load leaves it out
                // here.
                std::set<std::int64_t> fadeRows { clipRowIdForFadeSync(*clip) };
                auto fading = syncClipFadesForRowsToEngine(std::move(fadeRows));
                co_await fading;
            }
            // A paste plays the same file as its source, so it shares that clip's waveform, and
            // this takes precedence over starting an extraction.
            if (add.waveformOf.has_value())
                waveforms.shareWaveform(**add.waveformOf, clip);
            else if (add.startWaveform)
                waveforms.startWaveformExtraction(clip);
            if (add.updateProjectDuration)
            {
                const std::vector<EditorClip> added { clip };
                updateOverallDurationIfNeeded(added, {}, false, add.notifyUi);
            }
            // The reservation has done its work once the clip in the list holds the id itself.
            clipIndex.releaseReservedEngineClipId(engineId, true);
            co_return;
        }
    }
    catch (const async::Cancelled&)
    {
        // Cancellation leaves at once and skips the cleanup below, which would use members of an
        // editor that may have closed.
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }

    // Two paths lead here: an exception, or a row that vanished while the engine state was being
    // sent. If the load itself threw, nothing was loaded and the id stays reusable.
    bool reusable = true;
    if (loaded && ! joined)
    {
        try
        {
            reusable = succeeded(co_await TrameloEngine::unloadClipDetailed(engineId));
        }
        catch (...)
        {
            // A second failure must not hide the first. It only marks the id as not reusable, and
            // the original exception is still the one that is rethrown.
            reusable = false;
        }
    }
    clipIndex.releaseReservedEngineClipId(engineId, reusable);
    // A vanished row has no exception, so the add then ends normally. Undo steps notice this
    // afterwards, when they look for the clip in the list.
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

async::Task<> EditorClips::addClipFromUndoPayload(AudioTrack payload)
{
    const auto alive = lifetime;
    const auto clipId = trimmed(payload.clipId);
    // The path is brought up to date before anything uses it: a step made before a project folder
    // was renamed still names the old folder. The later check then looks for the file in its
    // present place.
    payload.file = followProjectFolderMoves(std::move(payload.file), stateFields.clips.projectFolderMoves);
    // This copy is taken before the payload is moved away. It is empty for MIDI, which makes the
    // check at the end skip its look at the file.
    const auto audioFile = payload.isMidi() ? std::filesystem::path() : payload.file;
    if (payload.isMidi())
    {
        auto adding = addMidiTrack(std::move(payload));
        co_await adding;
    }
    else
    {
        auto adding = addAudioTrackFromProjectFile(clipAddFromCopy(std::move(payload)));
        co_await adding;
    }
    // Both branches end in the same check, since an add can return normally without having added
    // anything.
    auto checking = requireRestoredClip(clipId, audioFile, alive);
    co_await checking;
}

async::Task<> EditorClips::requireRestoredClip(std::string clipId, std::filesystem::path audioFile, Alive alive)
{
    // The token must be tested before the list is read, as this runs right after the caller's
    // wait.
    alive.throwIfCancelled();
    // The add gives up quietly in places (a refused file, a row that became an
    // instrument lane): a step that brought nothing back must not pass as done.
    if (clipId.empty() || clipIndexForPersistentId(openProject.clips, clipId) >= 0)
        co_return;
    // A file removed since the step was made is what the user can put right:
    // the failure names it.
    if (! audioFile.empty())
    {
        // The file is looked at only after the clip has turned out to be missing, so a successful
        // undo does not pay for a trip to the worker.
        auto checking = async::runOnWorker("undo clip file", [audioFile] { return FileSystem::current().isRegularFile(audioFile); });
        const bool present = co_await checking;
        alive.throwIfCancelled();
        if (! present)
            throw missingUndoAudioFile(audioFile.filename().string());
    }
    throw EditorStateError("clip_restore_failed");
}

void EditorClips::repairClipRow(AudioTrack& clip)
{
    if (openProject.rows.empty())
        return;
    // The index is pulled into range first, and the id is then taken from it only if the clip's
    // own id is unset or unknown. A clip with a known id keeps it even when its index points at
    // another row.
    clip.rowIndex = std::clamp<std::int64_t>(clip.rowIndex, 0, editorRows.rowCount() - 1);
    if (clip.rowId < 0 || editorRows.rowIndexForId(clip.rowId) < 0)
        clip.rowId = editorRows.rowIdAt(clip.rowIndex);
}

async::Task<> EditorClips::syncClipTimelineModelToEngine(EditorClip clip)
{
    // The clip is already in the list here, so the push may check it against the index. A clip
    // that is still being added would fail that check.
    return clipTimelineModelBody(std::move(clip), false, lifetime);
}

bool EditorClips::stillHoldsEngineClipId(const EditorClip& clip, std::int64_t id, bool joining)
{
    if (clip->engineClipId != id)
        return false;
    // A clip deleted while its push waited gave the id back, and the next add
    // may hold it by now: the rest of the push would go to that clip.
    if (joining)
        return true;
    const auto live = clipIndex.clipForEngineId(id);
    // The same number is not proof enough, because another clip may have taken it over. The clip
    // now indexed under the id must be this very object.
    return live.has_value() && live->isSameObject(clip);
}

async::Task<> EditorClips::clipTimelineModelBody(EditorClip clip, bool joining, [[maybe_unused]] Alive alive)
{
    // The id is fixed at the start and compared after the waits, so one push does not begin under
    // one id and end under another.
    const auto id = clip->engineClipId;
    if (id < 0 || openProject.rows.empty())
        co_return;
    // The engine is told the row by id, so that id must name an existing row before the first
    // call. This writes to the clip itself, not to a copy.
    repairClipRow(*clip);
    const auto context = clipTempoContext();
    co_await TrameloEngine::moveClipToRow(id, clip->rowId);
    // This check stands after every wait that is followed by another call. Without it, the start
    // and length could land on a clip that was given the id in the meantime.
    if (! stillHoldsEngineClipId(clip, id, joining))
        co_return;
    // The length is the one on the timeline, after tempo and stretching, and not less than zero.
    // The offset into the file is cut to whole milliseconds, just as in the batch path.
    co_await TrameloEngine::setClipTime(id, clip->offset, std::max(0.0, clipTimelineDurationSec(*clip, context)),
                                        std::max<std::int64_t>(0, wholeMs(clip->trimStartRequested)) / 1000.0);
    if (! stillHoldsEngineClipId(clip, id, joining))
        co_return;
    co_await TrameloEngine::setClipStretchOptions(id, tempoPlaybackRatioForEngine(*clip, context),
                                                  clipPreserveTempoPitchInEngine(*clip, context));
}

async::Task<> EditorClips::syncClipMixToEngine(EditorClip clip, bool assumeEngineDefaults)
{
    return clipMixBody(std::move(clip), assumeEngineDefaults, false, lifetime);
}

async::Task<> EditorClips::clipMixBody(EditorClip clip, bool assumeEngineDefaults, bool joining, [[maybe_unused]] Alive alive)
{
    const auto id = clip->engineClipId;
    if (id < 0)
        co_return;
    const auto context = clipTempoContext();
    // A gain that is not a finite number is replaced by 2.0, the value that the comparison below
    // takes as the default. Clamping alone would let NaN through.
    const auto gain = std::clamp(std::isfinite(clip->gain) ? clip->gain : 2.0, 0.0, 3.0);
    const auto normalize = clipNormalizeGainLinear(*clip);
    const bool reversed = clip->playsReversed();
    const auto ratio = tempoPlaybackRatioForEngine(*clip, context);
    const bool preserve = clipPreserveTempoPitchInEngine(*clip, context);
    const auto pitch = effectiveClipPitchSemitones(*clip);
    // The lambda captures by reference, which holds because the locals stay in the coroutine's
    // frame. It is asked just before each later call, as an earlier one may have waited.
    const auto held = [&] { return stillHoldsEngineClipId(clip, id, joining); };
    // A fresh engine slot already holds the defaults: only differences are sent.
    if (! assumeEngineDefaults || ! nearly(gain, 2.0))
        co_await TrameloEngine::setClipGain(id, gain);
    // The flag forces a send even when the computed gain is 1.0. The id check stands last in the
    // condition, so it is made only if there is something to send.
    if ((! assumeEngineDefaults || ! nearly(normalize, 1.0) || clip->normalizeVolume) && held())
        co_await TrameloEngine::setClipExtraGainLinear(id, normalize);
    if ((! assumeEngineDefaults || reversed) && held())
        co_await TrameloEngine::setClipReversed(id, reversed);
    // The assumed default for keeping the pitch differs by kind: on for MIDI and off for audio. A
    // fresh audio clip at ratio 1.0 with the option off therefore sends nothing.
    if ((! assumeEngineDefaults || ! nearly(ratio, 1.0) || preserve != clip->isMidi()) && held())
        co_await TrameloEngine::setClipStretchOptions(id, ratio, preserve);
    if ((! assumeEngineDefaults || ! nearly(pitch, 0.0)) && held())
        co_await TrameloEngine::setClipPitch(id, pitch);
}

async::Task<> EditorClips::syncClipFadesForRowsToEngine(std::set<std::int64_t> rowIds)
{
    return rowFadesBody(std::move(rowIds), lifetime);
}

async::Task<> EditorClips::rowFadesBody(std::set<std::int64_t> rowIds, [[maybe_unused]] Alive alive)
{
    // A negative id stands for no row. Once these are gone an empty set ends the push, so callers
    // may insert a row without testing it.
    std::erase_if(rowIds, [](std::int64_t id) { return id < 0; });
    if (rowIds.empty())
        co_return;
    std::vector<EditorClip> clips;
    // A whole row is collected even when one clip changed, because crossfades depend on a clip's
    // neighbours.
    for (const auto rowId : rowIds)
        for (auto& clip : clipIndex.clipsOnRow(rowId))
            clips.push_back(std::move(clip));
    co_await applyClipFadesToEngine(
        resolveClipFades(clips, openProject.rows, openProject.settings.crossfadeMode, clipTempoContext()));
    // The row whose fades were last sent is remembered under the engine id. A later move reads it
    // to find the row the clip has left.
    for (const auto& clip : clips)
        if (clip->engineClipId >= 0)
            stateFields.clips.clipFadeRowByEngineId[clip->engineClipId] = clipRowIdForFadeSync(*clip);
}

async::Task<> EditorClips::syncAllClipFadesToEngine()
{
    return allFadesBody(lifetime);
}

async::Task<> EditorClips::allFadesBody([[maybe_unused]] Alive alive)
{
    // The list is copied because clips may be added or deleted during the wait. The memory below
    // is rebuilt from the list as it stands afterwards.
    const auto clips = openProject.clips;
    co_await applyClipFadesToEngine(
        resolveClipFades(clips, openProject.rows, openProject.settings.crossfadeMode, clipTempoContext()),
        engineClipMessageSize());
    auto& remembered = stateFields.clips.clipFadeRowByEngineId;
    // Clearing first drops the entries of engine ids that no clip holds any longer.
    remembered.clear();
    for (const auto& clip : openProject.clips)
        if (const auto rowId = clipRowIdForFadeSync(*clip); clip->engineClipId >= 0 && rowId >= 0)
            remembered[clip->engineClipId] = rowId;
}

async::Task<> EditorClips::syncClipTimingToEngine(std::int64_t index, std::set<std::int64_t> additionalFadeRowIds)
{
    return clipTimingBody(index, std::move(additionalFadeRowIds), lifetime);
}

async::Task<> EditorClips::clipTimingBody(std::int64_t index, std::set<std::int64_t> additionalFadeRowIds,
                                          [[maybe_unused]] Alive alive)
{
    if (! isValidClipIndex(index))
        co_return;
    // The handle is taken before the wait, since the index may point at another clip afterwards.
    const auto clip = openProject.clips[static_cast<std::size_t>(index)];
    // The timeline goes first because it may repair the clip's row, and the fade row below is read
    // from the repaired clip.
    auto timeline = syncClipTimelineModelToEngine(clip);
    co_await timeline;
    auto rows = std::move(additionalFadeRowIds);
    // After a move from row id 4 to row id 9 the memory still says 4. Both rows are then sent, so
    // the clips left behind lose their crossfade with the moved one.
    if (const auto found = stateFields.clips.clipFadeRowByEngineId.find(clip->engineClipId);
        found != stateFields.clips.clipFadeRowByEngineId.end())
        rows.insert(found->second);
    rows.insert(clipRowIdForFadeSync(*clip));
    auto fading = syncClipFadesForRowsToEngine(std::move(rows));
    co_await fading;
}

async::Task<> EditorClips::syncRemovedClipFadesAfterUndo(EditorClip removed)
{
    const auto alive = lifetime;
    const std::vector<EditorClip> removedClips { removed };
    // The clip leaves the index first; the fades are collected from the index and would otherwise
    // still count it as a neighbour.
    updateOverallDurationIfNeeded({}, removedClips);
    std::set<std::int64_t> fadeRows { clipRowIdForFadeSync(*removed) };
    auto fading = syncClipFadesForRowsToEngine(std::move(fadeRows));
    co_await fading;
    alive.throwIfCancelled();
    // The entry goes last, after the check that the editor is still open. If it stayed, a later
    // clip with the same engine id would inherit a row it was never on.
    stateFields.clips.clipFadeRowByEngineId.erase(removed->engineClipId);
}

async::Task<> EditorClips::syncDeferredClipTimelineBatchToEngine(std::vector<std::int64_t> indices,
                                                                            bool includeMix)
{
    return deferredTimelineBatchBody(std::move(indices), includeMix, lifetime);
}

async::Task<> EditorClips::deferredTimelineBatchBody(std::vector<std::int64_t> indices, bool includeMix,
                                                     [[maybe_unused]] Alive alive)
{
    if (openProject.rows.empty())
        co_return;
    std::vector<EditorClip> listed;
    std::set<std::int64_t> seen;
    for (const auto index : indices)
    {
        // An index that is out of range or listed twice is passed over, so a clip is sent at most
        // once. With three clips, the list 2, 2, 5 leaves just 2.
        if (! isValidClipIndex(index) || ! seen.insert(index).second)
            continue;
        const auto clip = openProject.clips[static_cast<std::size_t>(index)];
        // Without an engine id there is nothing on the other side to update.
        if (clip->engineClipId < 0)
            continue;
        repairClipRow(*clip);
        listed.push_back(clip);
    }
    // Each message is built just before it is sent; clips of a message the
    // engine did not wholly apply are sent one by one.
    const auto context = clipTempoContext();
    // The lower bound of 1 keeps the loop's step above zero when no clip is left. If the limit
    // were 100 with 250 clips listed, the messages would hold 100, 100 and 50.
    const auto messageSize = std::max<std::size_t>(1, std::min(engineClipMessageSize(), listed.size()));
    for (std::size_t first = 0; first < listed.size(); first += messageSize)
    {
        const auto end = std::min(listed.size(), first + messageSize);
        // Columns, one entry per clip: a message of thousands of clips costs
        // a few allocations instead of a map per clip.
        embedding::RecordColumns entries;
        auto& clipIds = entries.integers("clip");
        auto& rowIds = entries.integers("rowId");
        auto& starts = entries.reals("startSec");
        auto& lengths = entries.reals("lengthSec");
        auto& fileOffsets = entries.reals("inFileOffsetSec");
        auto& tempoRatios = entries.reals("tempoRatio");
        auto& preservePitch = entries.flags("preservePitch");
        // The columns belong together by position, so one entry goes into each of them for every
        // clip. A skipped entry would shift the later values onto the wrong clips.
        for (auto i = first; i < end; ++i)
        {
            const auto& clip = listed[i];
            clipIds.push_back(clip->engineClipId);
            rowIds.push_back(clip->rowId);
            starts.push_back(clip->offset);
            lengths.push_back(std::max(0.0, clipTimelineDurationSec(*clip, context)));
            fileOffsets.push_back(std::max<std::int64_t>(0, wholeMs(clip->trimStartRequested)) / 1000.0);
            tempoRatios.push_back(tempoPlaybackRatioForEngine(*clip, context));
            preservePitch.push_back(clipPreserveTempoPitchInEngine(*clip, context) ? 1 : 0);
        }
        // The mix columns exist only on request. They run over the same range in the same order,
        // so their entries line up with the ids above.
        if (includeMix)
        {
            auto& gains = entries.reals("gain");
            auto& extraGains = entries.reals("extraGainLinear");
            auto& reversed = entries.flags("reversed");
            auto& pitches = entries.reals("pitchSemitones");
            for (auto i = first; i < end; ++i)
            {
                const auto& clip = listed[i];
                gains.push_back(std::clamp(clip->gain, 0.0, 3.0));
                extraGains.push_back(clipNormalizeGainLinear(*clip));
                reversed.push_back(clip->playsReversed() ? 1 : 0);
                pitches.push_back(effectiveClipPitchSemitones(*clip));
            }
        }
        std::int64_t applied = 0;
        const auto sent = static_cast<std::int64_t>(end - first);
        try
        {
            applied = co_await TrameloEngine::updateClipTimelineBatch(std::move(entries));
        }
        catch (const async::Cancelled&)
        {
            // Cancellation must get out here. Taken as a refused message, it would start the
            // single pushes on an editor that may have closed.
            throw;
        }
        catch (...)
        {
            // Any other failure counts as nothing applied and leads to the single pushes below, so
            // one bad message does not end the whole run.
            applied = 0;
        }
        // The answer is a count and does not say which clips were left out. If 99 of 100 were
        // applied, all 100 are sent again, which only repeats the same values.
        if (applied >= sent)
            continue;
        for (auto i = first; i < end; ++i)
        {
            auto timeline = syncClipTimelineModelToEngine(listed[i]);
            co_await timeline;
            if (includeMix)
            {
                // The engine may hold other values here, so nothing is assumed about defaults and
                // the whole mix is sent.
                auto mix = syncClipMixToEngine(listed[i], false);
                co_await mix;
            }
        }
    }
}

std::shared_ptr<DeleteClipAction> EditorClips::buildDeleteClipAction(const EditorClip& clip, std::int64_t at)
{
    return std::make_shared<DeleteClipAction>(
        openProject.clips, clip,
        [this](EditorClip templateClip, ClipPlacement placement) {
            // The clip's data is copied before it is changed, so the template keeps its own place
            // and trims for the next undo or redo.
            auto payload = *templateClip;
            payload.rowIndex = placement.row;
            // The placement counts in milliseconds and the clip in seconds: 7250 becomes 7.25.
            payload.offset = placement.timeMs / 1000.0;
            payload.trimStartRequested = placement.trimStart;
            payload.trimEndRequested = placement.trimEnd;
            return addClipFromUndoPayload(std::move(payload));
        },
        [this](const EditorClip& changed, bool removed) {
            // A removal names its clip and updates the index for that one. A restored clip is a
            // new object made by the add, so the index is rebuilt in full.
            if (removed)
                updateOverallDurationIfNeeded({}, { changed });
            else
                updateOverallDurationIfNeeded({}, {}, true);
            syncClipFadesForRowsToEngine({ clipRowIdForFadeSync(*changed) });
            if (removed)
                stateFields.clips.clipFadeRowByEngineId.erase(changed->engineClipId);
        },
        ClipPresenceSteps { [this](const std::string& clipId, std::int64_t index) { restoreClipOrderIndex(clipId, index); },
                            lifetime },
        at);
}

async::Task<> EditorClips::handleDeleteClips(std::vector<std::int64_t> indices)
{
    return measureManualPerformanceOperation<void>(
        [this, indices = std::move(indices)]() mutable { return handleDeleteClipsUnmeasured(std::move(indices)); });
}

async::Task<> EditorClips::handleDeleteClipsUnmeasured(std::vector<std::int64_t> indices)
{
    return deleteClipsBody(std::move(indices), lifetime);
}

// The editor may close during the step or the wait before the rebuild.
async::Task<> EditorClips::deleteClipsBody(std::vector<std::int64_t> indices, [[maybe_unused]] Alive alive)
{
    if (! allowProjectMutation())
        co_return;
    // Descending order has two uses. Deleting from the back leaves the lower indices valid, and
    // removing duplicates needs equal values side by side: 2, 5, 2, 9 becomes 9, 5, 2.
    std::sort(indices.begin(), indices.end(), std::greater<> {});
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    std::erase_if(indices, [this](std::int64_t index) { return ! isValidClipIndex(index); });
    if (indices.empty())
        co_return;

    std::vector<std::shared_ptr<DeleteClipAction>> deletions;
    std::set<std::int64_t> rowIds;
    bool pianoRollShowsDeleted = false;
    bool pitchEditorShowsDeleted = false;
    const auto& popups = stateFields.popups;
    for (const auto index : indices)
    {
        const auto& clip = openProject.clips[static_cast<std::size_t>(index)];
        // Whether an editor shows a doomed clip has to be found out now, while the indices still
        // lead to the clips. The editors are closed only after the deletion has succeeded.
        pianoRollShowsDeleted = pianoRollShowsDeleted || popups.midiClipEditorClipId == clip->engineClipId;
        // The pitch editor names its clips by their persistent ids.
        const auto id = trimmed(clip->clipId);
        // An empty id is ruled out first, as it would match a pitch editor that has no clip open.
        pitchEditorShowsDeleted = pitchEditorShowsDeleted
                                  || (! id.empty() && (popups.pitchLabClipId == id || popups.pitchLabAudioSourceClipId == id));
        deletions.push_back(buildDeleteClipAction(clip, index));
        if (const auto rowId = clipRowIdForFadeSync(*clip); rowId >= 0)
            rowIds.insert(rowId);
    }
    EditorUndoActionPtr action = deletions.front();
    // A single deletion runs as its own action. Several are wrapped into one step that opens and
    // closes an engine batch around them, so one undo brings them all back.
    if (deletions.size() > 1)
    {
        // Built before the wait: temporaries inside an awaited expression are
        // not kept safely across the suspension by every compiler we build with.
        auto clipsChanged = [this, rowIds](std::vector<EditorClip> clips, bool removed) -> async::Task<> {
            if (removed)
            {
                for (const auto& clip : clips)
                    stateFields.clips.clipFadeRowByEngineId.erase(clip->engineClipId);
                updateOverallDurationIfNeeded({}, clips);
            }
            else
                updateOverallDurationIfNeeded({}, {}, true);
            return syncClipFadesForRowsToEngine(rowIds);
        };
        action = std::make_shared<DeleteClipsAction>(
            deletions, [] { return TrameloEngine::beginGraphMutationBatch(); },
            [] { return TrameloEngine::endGraphMutationBatch(); }, std::move(clipsChanged),
            ClipPresenceSteps { .restoreClipOrder = {}, .alive = lifetime });
    }
    // If the action throws, nothing below runs, and the editors stay open on clips that may still
    // exist.
    co_await undoHistory.manager().execute(action);
    if (pianoRollShowsDeleted)
        closeMidiClipEditor();
    if (pitchEditorShowsDeleted)
        closePitchLabEditor();
    // The armed MIDI input is left alone while a recording runs.
    if (isShown() && ! stateFields.midiRecording.isRecordingMidi)
    {
        auto reconciling = reconcileLiveMidiArmForSelectedRow();
        co_await reconciling;
    }
    if (isShown())
    {
        // The wait is long enough for the view to go away, so whether it is shown is asked again
        // before it is rebuilt.
        co_await async::delay(std::chrono::milliseconds(50));
        if (isShown())
            refreshAudioEditorView();
    }
}

async::Task<bool> EditorClips::runClipMoveActions(std::vector<EditorUndoActionPtr> actions, std::string description,
                                                 bool rollBackOnInstrumentSwitchFailure, bool rollBackOnAnyFailure)
{
    return clipMoveActionsBody(std::move(actions), std::move(description), rollBackOnInstrumentSwitchFailure,
                               rollBackOnAnyFailure, lifetime);
}

async::Task<bool> EditorClips::clipMoveActionsBody(std::vector<EditorUndoActionPtr> actions, std::string description,
                                                   bool rollBackOnInstrumentSwitchFailure, bool rollBackOnAnyFailure,
                                                   Alive alive)
{
    if (actions.empty())
        co_return false;
    // The deferred clips of a move still running are its own: they stay.
    stateFields.clips.clipMoveInFlight = true;
    std::exception_ptr failure;
    try
    {
        // A lone action is run directly and keeps its own description; the one passed in is used
        // only for a compound of several.
        EditorUndoActionPtr action = actions.front();
        if (actions.size() > 1)
            action = std::make_shared<CompoundUndoAction>(std::move(description), actions, false);
        co_await undoHistory.manager().execute(action);
    }
    catch (...)
    {
        // The editor closed during the run: there is nothing left to roll back into.
        if (alive.isCancelled())
            throw;
        // The failure is kept and not thrown yet, because the rollback, the flag and the deferred
        // clips below have to be dealt with either way.
        failure = std::current_exception();
    }
    // This is settled before the rollback, which may replace the failure. The choice of notice or
    // exception further down goes by the original cause.
    const bool instrumentSwitchFailed = failure != nullptr && isInstrumentSwitchFailure(failure);
    if (failure != nullptr && (rollBackOnAnyFailure || (rollBackOnInstrumentSwitchFailure && instrumentSwitchFailed)))
    {
        bool rolledBack = true;
        // The actions are undone one by one, last to first, so each finds the state it left
        // behind. One that fails is noted and the rest are still undone.
        for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        {
            try
            {
                auto undoing = (*it)->undo();
                co_await undoing;
            }
            catch (const async::Cancelled&)
            {
                // The flag is a member of shared state, so it is reset only while the editor is
                // still open.
                if (! alive.isCancelled())
                    stateFields.clips.clipMoveInFlight = false;
                throw;
            }
            catch (...)
            {
                rolledBack = false;
            }
        }
        // An incomplete rollback outweighs the first failure, since the project may now be between
        // two states, and the caller gets this exception in its place.
        if (! rolledBack)
            failure = std::make_exception_ptr(EditorUndoCaptureRollbackException());
    }
    stateFields.clips.clipMoveInFlight = false;
    // Taken before the push: a move that defers clips while it waits
    // pushes them itself, and clearing after the wait would lose them.
    const auto deferred = std::exchange(stateFields.clips.clipMoveDeferredClipIndices, {});
    std::vector<std::int64_t> deferredIndices(deferred.begin(), deferred.end());
    // The deferred clips are pushed after a failed move too. They were held back only because a
    // move was running, and the engine would otherwise keep their old timing.
    auto pushing = syncDeferredClipTimelineBatchToEngine(std::move(deferredIndices));
    co_await pushing;
    if (failure == nullptr)
        co_return true;
    if (! instrumentSwitchFailed)
        std::rethrow_exception(failure);
    if (isShown())
        editorNotices.showSmallNotice("Could not switch instrument for this MIDI clip.");
    try
    {
        // The failure is known to be about the instrument here. An incomplete rollback is passed
        // on after the notice; the plain kind is swallowed, and the caller learns of it through
        // the false below.
        std::rethrow_exception(failure);
    }
    catch (const EditorUndoCaptureRollbackException&)
    {
        throw;
    }
    catch (...)
    {
    }
    co_return false;
}

std::shared_ptr<AddClipAction> EditorClips::buildPasteAction(EditorClip source, std::int64_t row, double timeMs,
                                                                         std::chrono::microseconds trimStart,
                                                                         std::chrono::microseconds trimEnd,
                                                                         std::optional<Json> commentSource,
                                                                         std::shared_ptr<HeldAdmissionFailures> held)
{
    AddClipAction::Steps steps;
    // The closure owns the source clip and the comment source, since the step may be redone long
    // after the paste, when the source itself may have been deleted.
    steps.add = [this, source, commentSource, held](ClipPlacement placement, ClipJoined joined) -> async::Task<> {
        if (! source->isMidi())
            return pasteAudioTrack(source, placement.row, commentSource, placement.trimEnd, placement.trimStart,
                                   placement.timeMs, std::move(joined), held);
        if (clipEditors.pasteMidiTrack)
            return clipEditors.pasteMidiTrack(source, placement, commentSource, std::move(joined));
        // Without the MIDI hook the step adds nothing and still completes, so the caller has a
        // task to wait for.
        return async::Task<>::completed();
    };
    // A clip that comes back from a saved copy finds its row by id, so it returns to its own row
    // even if rows above it were added or removed.
    steps.addClipFromPayload = [this](AudioTrack payload) { return addClipBackOnItsRow(std::move(payload)); };
    steps.syncRemovedClipFades = [this](EditorClip removed) { return syncRemovedClipFadesAfterUndo(std::move(removed)); };
    steps.presence.restoreClipOrder = [this](const std::string& clipId, std::int64_t index) {
        restoreClipOrderIndex(clipId, index);
    };
    steps.presence.alive = lifetime;
    const ClipPlacement placement { row, timeMs, trimStart, trimEnd };
    if (source->isMidi())
        return makePasteMidiClipAction(openProject.clips, placement, std::move(steps));
    return makePasteAudioClipAction(openProject.clips, placement, std::move(steps));
}

async::Task<> EditorClips::pasteAudioTrack(EditorClip source, std::int64_t row, std::optional<Json> commentSource,
                                                       std::chrono::microseconds trimEnd, std::chrono::microseconds trimStart,
                                                       double timeMs, ClipJoined joined,
                                                       std::shared_ptr<HeldAdmissionFailures> held)
{
    // A copy plays its source's file with its sound settings; crossfade,
    // latency, alignment and enhancement start from the defaults, and it gets
    // a clip id of its own.
    AudioTrack settings;
    settings.gain = source->gain;
    settings.normalizeVolume = source->normalizeVolume;
    settings.normalizeGain = source->normalizeGain;
    settings.preNormalizeGain = source->preNormalizeGain;
    settings.pitchSemitones = source->pitchSemitones;
    settings.isReversed = source->isReversed;
    settings.sourceTempoBpm = source->sourceTempoBpm;
    settings.stretchToProjectTempo = source->stretchToProjectTempo;
    settings.tempoStretchPreservePitch = source->tempoStretchPreservePitch;
    settings.tempoWarpMode = source->tempoWarpMode;
    settings.volumeAutomation = source->volumeAutomation;
    settings.commentSource = std::move(commentSource);
    AudioClipAdd add;
    // A copied clip deleted before a rename still names the old folder.
    add.file = followProjectFolderMoves(source->file, stateFields.clips.projectFolderMoves);
    add.rowIndex = row;
    add.startMs = timeMs;
    add.label = source->label;
    add.trimStart = trimStart;
    add.trimEnd = trimEnd;
    add.settings = std::move(settings);
    add.waveformOf = source;
    // The source has already been measured, and the copy plays the same file.
    add.knownSourceLength = source->sourceLength;
    // When several clips are pasted together, only the first reported result is kept, so one
    // message can stand for all of them. No notice for missing ids is set on this path, so that
    // case arrives as a result as well.
    if (held != nullptr && held->holding)
        add.onAdmissionResult = [held](JuceMutationResult result) {
            if (! held->first.has_value())
                held->first = result;
        };
    else
    {
        add.onAdmissionResult = [this](JuceMutationResult result) { showClipAdmissionFailure(result); };
        add.noEngineClipIdNotice = "This device could not add another clip right now. Nothing was changed.";
    }
    add.onJoined = std::move(joined);
    auto adding = addAudioTrackFromProjectFile(std::move(add));
    co_await adding;
}

void EditorClips::focusInsertedClipsAfterPaste(const std::vector<EditorClip>& inserted)
{
    if (inserted.empty() || ! isShown())
        return;
    std::vector<std::int64_t> indices;
    for (const auto& clip : inserted)
    {
        // The engine id is the normal key. A clip without one is looked for by object identity,
        // because an id of -1 may be shared by several clips.
        auto index = clip->engineClipId >= 0 ? clipIndexForEngineId(openProject.clips, clip->engineClipId) : -1;
        if (clip->engineClipId < 0)
            for (std::size_t i = 0; i < openProject.clips.size(); ++i)
                if (openProject.clips[i].isSameObject(clip))
                    index = static_cast<std::int64_t>(i);
        if (isValidClipIndex(index))
            indices.push_back(index);
    }
    if (indices.empty())
        return;
    // Searching from the back picks the last MIDI clip, or the last clip of all if none is MIDI.
    // With indices 3, 4 and 5 where only 4 is MIDI, 4 becomes the primary one.
    const auto midi = std::find_if(indices.rbegin(), indices.rend(), [this](std::int64_t index) {
        return openProject.clips[static_cast<std::size_t>(index)]->isMidi();
    });
    const auto primary = midi != indices.rend() ? *midi : indices.back();
    const auto& primaryClip = *openProject.clips[static_cast<std::size_t>(primary)];
    auto& selection = stateFields.selection;
    selection.selectedClipIndices = indices;
    selection.primarySelectedClipIndex = primary;
    // The selection is stamped with the present revision of the clip list, since its indices are
    // meaningful only for that state of the list.
    selection.selectedClipsListRevision = stateFields.clips.clipTopologyRevision;
    if (! openProject.rows.empty())
        selection.selectedRowIndex = std::clamp<std::int64_t>(primaryClip.rowIndex, 0, editorRows.rowCount() - 1);
    if (primaryClip.isMidi() && primaryClip.engineClipId >= 0)
    {
        stateFields.popups.midiClipEditorClipId = primaryClip.engineClipId;
        stateFields.popups.midiClipEditorClipIndex = primary;
    }
    // The selection is complete before the view is refreshed, and the open editors are retargeted
    // only after that.
    refreshAudioEditorView();
    retargetOpenMidiClipEditorToSelection(primary);
    retargetOpenPitchLabEditorToSelection(primary);
    // Started, not awaited: focusing is part of a paste that has already finished.
    syncLiveMidiInputTargetClip();
}

async::Task<> EditorClips::handleCutClipAt(std::int64_t index, double timeMs)
{
    if (! allowProjectMutation() || ! isValidClipIndex(index))
        co_return;
    const auto clip = openProject.clips[static_cast<std::size_t>(index)];
    // No plan means that the clip cannot be cut at this time, and the project stays untouched with
    // no undo step made.
    const auto plan = planClipCut(*clip, clipTempoContext(), timeMs);
    if (! plan.has_value())
        co_return;
    // Without the splitting hook the left part keeps the whole comment source and the right part
    // gets none.
    auto [leftComment, rightComment] = clipEditors.splitCommentSources
                                           ? clipEditors.splitCommentSources(
                                                 *clip, std::chrono::milliseconds(plan->cutSourceMs))
                                           : std::pair { clip->commentSource, std::optional<Json> {} };

    // A clip without a comment source is recorded as a null Json and not as an empty optional, so
    // that undo puts the absence back instead of leaving the cut's value in place.
    const TrimClipAction::Values before { clip->offset, clip->trimStartRequested, clip->trimEndRequested,
                                          clip->commentSource.value_or(Json()) };
    // The offset is the same on both sides: the left part keeps its start, and only its trims
    // change.
    const TrimClipAction::Values after { clip->offset, plan->leftTrimStart, plan->leftTrimEnd, leftComment.value_or(Json()) };
    // The cut's refresh step, after every redo and undo of the left part's trim.
    auto trim = std::make_shared<TrimClipAction>(
        openProject.clips, lifetime, index, before, after,
        [this, index](const EditorClip& trimmed) {
            // The index from the time of the cut may be stale on a later undo, so the clip's
            // present one is worked out. The push is started on its own and the step does not wait
            // for it.
            async::runDetached(syncClipTimingToEngine(currentClipIndex(trimmed, index)));
            const std::vector<EditorClip> trimmedClips { trimmed };
            updateOverallDurationIfNeeded(trimmedClips);
            return async::Task<>::completed();
        },
        writePreservedClipFields());
    auto paste = buildPasteAction(clip, clip->rowIndex, plan->rightStartMs, plan->rightTrimStart, plan->rightTrimEnd, rightComment);
    // The trim of the left part and the paste of the right part form one action, so a single undo
    // joins the clip again.
    const EditorUndoActionPtr cut = std::make_shared<CutClipAction>(paste, trim);
    co_await undoHistory.manager().execute(cut);
}

} // namespace tramelo

namespace tramelo
{
namespace
{
// What the viewport needs of a source file, read on a worker.
struct SourceFileStatus
{
    bool exists = false;
    std::int64_t size = 0;
    std::int64_t modifiedMs = 0;
};

SourceFileStatus sourceFileStatus(const std::string& path)
{
    struct stat info {};
    // A path that cannot be read, or that leads to a directory or a device, gives the default
    // status, whose exists flag is false.
    if (::stat(path.c_str(), &info) != 0 || ! S_ISREG(info.st_mode))
        return {};
    return { true, static_cast<std::int64_t>(info.st_size), millisecondsOf(info.st_mtim) };
}
} // namespace

async::Task<> EditorClips::handleWaveformDetailViewport(WaveformDetailViewport viewport)
{
    return detailViewportBody(std::move(viewport), lifetime);
}

async::Task<> EditorClips::detailViewportBody(WaveformDetailViewport viewport, Alive alive)
{
    // The count goes up even for a viewport that asks for nothing. An older request still waiting
    // for its file statuses then finds a different number and gives up.
    const auto generation = ++stateFields.waveforms.waveformDetailViewportGeneration;
    // The range is tested as not greater, so a NaN at either end counts as empty too.
    if (viewport.pixelsPerMs < 0.5 || ! (viewport.endMs > viewport.startMs) || viewport.clipIds.empty())
    {
        // The empty request replaces the former one, so tiles of a view that has been left are no
        // longer asked for.
        waveformDetailProvider.requestTiles({});
        co_return;
    }
    std::map<std::string, EditorClip> clipsById;
    for (const auto& clip : openProject.clips)
        if (auto id = trimmed(clip->clipId); ! clip->isMidi() && ! id.empty())
            clipsById.try_emplace(std::move(id), clip);

    std::vector<std::pair<std::string, EditorClip>> visible;
    std::vector<std::string> paths;
    for (const auto& id : viewport.clipIds)
        if (const auto found = clipsById.find(id); found != clipsById.end())
        {
            visible.emplace_back(id, found->second);
            const auto path = found->second->file.string();
            // Clips cut from one recording share its file, and a path listed once is read once.
            if (std::find(paths.begin(), paths.end(), path) == paths.end())
                paths.push_back(path);
        }
    // One status request per path, off the message thread.
    auto reading = async::runOnWorker("waveform detail file status", [paths] {
        std::map<std::string, SourceFileStatus> found;
        for (const auto& path : paths)
            found[path] = sourceFileStatus(path);
        return found;
    });
    const auto statuses = co_await reading;
    // If viewport 5 is still waiting when viewport 6 arrives, 5 stops here, and its late answer
    // cannot replace the tiles of 6.
    if (! isShown() || stateFields.waveforms.waveformDetailViewportGeneration != generation)
        co_return;

    const auto context = clipTempoContext();
    std::vector<WaveformDetailTileRequest> requests;
    std::set<std::string> keys;
    for (const auto& [id, clip] : visible)
    {
        if (clipIndexForPersistentId(openProject.clips, id) < 0)
            continue;   // deleted while the statuses were read
        // A save may have named the clip's copy anew meanwhile: its file was
        // not read here, and the view asks again with the new name.
        const auto path = clip->file.string();
        const auto read = statuses.find(path);
        if (read == statuses.end())
            continue;
        const auto& status = read->second;
        const auto durationMs = static_cast<double>(clip->sourceLength.count()) / 1000.0;
        if (! status.exists || ! (durationMs > 0.0))
            continue;
        // The key joins path, size and modification time. A file rewritten in place gets a
        // different key, so tiles made from its former content do not match.
        const WaveformDetailSource source { path,
                                            ClipWaveformExtractor::normalizedPath(path) + "|" + std::to_string(status.size)
                                                + "|" + std::to_string(status.modifiedMs),
                                            durationMs };
        // The end comes before the start in both the trim pair and the viewport pair. All six are
        // plain numbers, so swapping them would compile without complaint.
        const auto range = waveformDetailSourceRangeForTimelineIntersection(
            clip->isReversed, clipTimelineStartMs(*clip), durationMs, clipTimelineDurationMs(*clip, context),
            static_cast<double>(clip->trimEndRequested.count()) / 1000.0,
            static_cast<double>(clip->trimStartRequested.count()) / 1000.0, viewport.endMs, viewport.startMs);
        if (! range.has_value())
            continue;
        for (const auto index : waveformDetailTileIndicesForRange(durationMs, range->startMs, range->endMs))
        {
            WaveformDetailTileRequest request { source, index };
            // Two clips that show the same stretch of one file lead to the same tile, and the set
            // lets it through once.
            if (keys.insert(request.key()).second)
                requests.push_back(std::move(request));
        }
    }
    waveformDetailProvider.requestTiles(requests);
}

ProjectAudioNamesInUse EditorClips::audioNamesInUse() const
{
    // Files that only the undo history could bring back count as used as well; a name freed too
    // early would leave an undo without its sound.
    return ProjectAudioNamesInUse(openProject, undoHistory.manager().restorableAudioFileNames());
}

EditorClips::AudioClipAdd EditorClips::clipAddFromCopy(AudioTrack copy)
{
    AudioClipAdd add;
    // Single fields are read before the copy is moved into the settings at the end. After the move
    // its path and label could be empty.
    add.file = copy.file;
    add.rowIndex = copy.rowIndex;
    // The clip keeps its start in seconds and the add expects milliseconds: 12.5 becomes 12500.
    add.startMs = copy.offset * 1000.0;
    add.label = copy.label;
    add.trimStart = copy.trimStartRequested;
    add.trimEnd = copy.trimEndRequested;
    // A length of zero is treated as unknown and left unset, which makes the add measure the file.
    if (copy.sourceLength.count() > 0)
        add.knownSourceLength = copy.sourceLength;
    add.settings = std::move(copy);
    return add;
}

async::Task<> EditorClips::readdDeletedRowClip(AudioTrack settings)
{
    const auto alive = lifetime;
    // The id and the file are copied out first, because the check after the add needs them and the
    // settings are moved away in the next step.
    auto clipId = trimmed(settings.clipId);
    auto audioFile = settings.file;
    auto add = clipAddFromCopy(std::move(settings));
    // The caller has put the row back already. View refresh and project length are switched off
    // here, which leaves both to the code that restores the row with all its clips.
    add.rowAlreadyEnsured = true;
    add.notifyUi = false;
    add.updateProjectDuration = false;
    // Only mix values that differ from the engine's defaults are sent, which saves calls when a
    // row brings back many clips.
    add.assumeFreshEngineDefaults = true;
    auto adding = addAudioTrackFromProjectFile(std::move(add));
    co_await adding;
    // A clip that did not come back turns into an exception here, so a restored row cannot pass as
    // complete while one of its clips is missing.
    auto checking = requireRestoredClip(std::move(clipId), std::move(audioFile), alive);
    co_await checking;
}

} // namespace tramelo
