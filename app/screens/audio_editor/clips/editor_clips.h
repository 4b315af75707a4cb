#pragma once

// The editor's clips: admission from files, the clip state sent to the
// engine, the structural clip edits (delete, cut, paste, glue), tempo follow
// and stretch, the waveform detail of the visible window and the clip edits'
// reach into the piano roll, the pitch editor and live MIDI. Message thread
// only.

#include "app/core/json_text.h"
#include "app/helpers/media/sample_duration_cache.h"
#include "app/screens/audio_editor/audio_import/editor_audio_import.h"
#include "app/screens/audio_editor/clip_editor_hooks.h"
#include "app/screens/audio_editor/clip_presence_actions.h"
#include "app/screens/audio_editor/clip_stretch_resize_action.h"
#include "app/screens/audio_editor/clip_timing.h"
#include "app/screens/audio_editor/clips/clip_loop_preview.h"
#include "app/screens/audio_editor/clips/paint_stroke_step.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "app/screens/audio_editor/editor_undo_action.h"
#include "app/screens/audio_editor/free_audio_file_path.h"
#include "app/screens/audio_editor/move_clip_action.h"
#include "app/screens/audio_editor/project_folder_renders.h"
#include "app/screens/audio_editor/project_load_issue.h"
#include "app/screens/audio_editor/rows/row_ref.h"
#include "app/core/serial_task_queue.h"
#include "app/screens/audio_editor/text_field_value.h"
#include "app/screens/audio_editor/timeline/timeline_clip_move_request.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"
#include "tramelo_engine/juce_mutation_result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

class ClipOperationIndex;
class ClipWaveformExtractor;
class EditorNotices;
class EditorRows;
class EditorUndoHistory;
struct EditorStateFields;
struct EditorStateObjects;
struct ProjectModel;

class EditorClips
{
public:
    // The open session the clips read and change; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorStateObjects& objects;   // the clip clipboard
        EditorNotices& notices;
        EditorUndoHistory& undo;
        EditorRows& rows;
        ClipOperationIndex& clipIndex;
        ClipWaveformExtractor& waveforms;
        WaveformDetailProvider& waveformDetail;
        // The editor's lifetime: work left waiting after it ends as Cancelled.
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<void()> refreshAudioEditorView;
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        std::function<bool()> canMutateProject;
        std::function<std::int64_t()> nowMicros;   // wall clock, microseconds since the epoch
        // The open project's folder (throws before the load set it).
        std::function<std::filesystem::path()> projectDir;
        // A notice of the running project load.
        std::function<void(ProjectLoadIssue issue)> addLoadIssue;
        // Sets or clears the frame's progress layer over the editor (with a rebuild).
        std::function<void(bool busy)> setAudioImportBusy;
        std::function<async::Task<>()> pausePlayback;
        // Whether playback may start for the reason; an import asks but goes on either way.
        std::function<async::Task<bool>(std::string reason)> ensurePlaybackRouteReady;
        // Measures an audio file's length for the duration cache.
        SampleDurationCache::Probe probeSampleDuration;
        // Runs the change so that an open project-settings view rebuilds too.
        std::function<void(std::function<void()> change)> setStateAndRefreshProjectSettings;
        std::function<void()> scheduleProjectAutosave;
        // The tempo heard in the clip's audio; none when no tempo is found.
        std::function<async::Task<std::optional<double>>(EditorClip clip)> detectClipTempoBpm;
        // The import's entry, the file picker and the audition player.
        EditorAudioImport::Services audioImport;
        // The transport and meter steps of the clip loop preview; the clips
        // fill in the view, tempo, audition and route services it shares.
        ClipLoopPreview::TransportSteps loopPreview;
        // Runs the glue's render with the engine playing the project's own
        // mix (the global effect bypass lifted for it); its written path.
        std::function<async::Task<std::string>(std::function<async::Task<std::string>()> render)> renderProjectMix;
    };

    EditorClips(Session session, Services services, ClipEditorHooks clipEditors);

    EditorClips(const EditorClips&) = delete;
    EditorClips& operator=(const EditorClips&) = delete;

    using Alive = async::CancellationToken;

    // The piano roll, the pitch editor, live MIDI and comment anchoring as clip edits reach them.
    ClipEditorHooks& hooks() noexcept { return clipEditors; }
    // The entry of outside audio files, the file picker and the sample audition.
    EditorAudioImport& audioImport() noexcept { return importEntry; }
    // What an import that the user starts holds from its first step, so that
    // leaving the editor waits for its clips; none once the exit has begun:
    // the import then adds nothing.
    std::optional<ProjectFolderRenders::ImportHold> beginImport();
    // The audition of one clip in a loop while every other clip is silent.
    ClipLoopPreview& loopPreview() noexcept { return preview; }
    // Audio file lengths, measured once per path until the next project load.
    SampleDurationCache& sampleDurations() noexcept { return durations; }
    // A loaded clip's source length: the measured file, else the engine's
    // answer. The editor may close while the file is measured.
    async::Task<std::chrono::milliseconds> resolveClipSourceDuration(std::int64_t engineClipId, std::filesystem::path file)
    {
        return clipSourceDurationBody(engineClipId, std::move(file), lifetime);
    }

    template <typename T>
    static async::Task<T> measureManualPerformanceOperation(std::function<async::Task<T>()> operation)
    {
        auto running = operation();
        co_return co_await running;
    }

    // A clip's index is its position in the clip list; the indexes answer
    // per-row and per-id questions without a scan.
    ClipTempoContext clipTempoContext() const noexcept;
    // What a new file of the audio folder is named clear of: the clips' files,
    // the preserved clips' and the undo history's names.
    ProjectAudioNamesInUse audioNamesInUse() const;
    std::int64_t clipRowIdForFadeSync(const AudioTrack& clip) const;
    bool isValidClipIndex(std::int64_t index) const noexcept;
    bool rowHasTimelineClip(std::int64_t rowIndex);
    bool rowAllowsClipKind(std::int64_t rowIndex, ClipKind kind) const;
    void showClipAdmissionFailure(JuceMutationResult result);
    // An add of several clips holds its copies' admission notices until it
    // ends: each says nothing was added, true only when no other copy landed.
    struct HeldAdmissionFailures
    {
        bool holding = true;
        std::optional<JuceMutationResult> first;
    };
    // For an add of several clips of which some landed.
    void showClipsNotAdded(std::size_t notAdded, std::size_t total);
    std::string audioClipDisplayName(const AudioTrack& clip) const;
    // Re-files the changed clips and unfiles the removed ones (or rebuilds),
    // then takes the project length from the last clip end; the view is
    // rebuilt when the length changed, notifyUi is set and it is shown.
    void updateOverallDurationIfNeeded(const std::vector<EditorClip>& changedClips = {},
                                       const std::vector<EditorClip>& removedClips = {}, bool forceRebuild = false,
                                       bool notifyUi = true);

    // Admits one audio clip from a file: the engine loads it under a newly
    // reserved id, then it joins the list and the indexes. A refused load
    // leaves no clip and is reported to onAdmissionResult.
    struct AudioClipAdd
    {
        std::filesystem::path file;
        std::int64_t rowIndex = 0;
        double startMs = 0.0;
        std::string label;
        std::optional<AudioTrack> settings;   // gain, pitch, stretch, ... and the clip id to keep
        std::optional<std::chrono::microseconds> trimStart;
        std::optional<std::chrono::microseconds> trimEnd;
        bool startWaveform = true;
        std::function<void(JuceMutationResult)> onAdmissionResult;
        // The caller made sure the row exists (it may run inside the row
        // queue, which the row check would wait on). The project load's
        // admissions also leave the view, the project length, the timeline and
        // mix pushes and the fades to the load's one pass after all clips.
        bool rowAlreadyEnsured = false;
        bool notifyUi = true;
        bool updateProjectDuration = true;
        // A new engine slot holds the mix defaults: only differences are sent.
        bool assumeFreshEngineDefaults = false;
        // An id the caller reserved; this add ends its reservation.
        std::optional<std::int64_t> reservedEngineClipId;
        // The length of the file when the caller knows it (a copy's source):
        // the file is not measured again.
        std::optional<std::chrono::microseconds> knownSourceLength;
        // Instead of a waveform extraction: the overview of the clip this one copies.
        std::optional<EditorClip> waveformOf;
        // Shown (translated) instead of the admission notice when no engine clip id is left.
        std::optional<std::string> noEngineClipIdNotice;
        bool deferFadeSync = false;
        // Told of the clip the moment it is in the list. An observer: the
        // adds judged by their own clip (an import, a paste, a glue, a mix
        // capture) always set it; a load or an undo's re-add has nothing to
        // judge.
        ClipJoined onJoined;
    };
    async::Task<> addAudioTrackFromProjectFile(AudioClipAdd add);

    // An outside audio file onto a row: copied into the project's audio folder
    // as a 48 kHz WAV (unless transcodeTo48k is off), loaded, and made a clip
    // named after the source. What cannot be read adds nothing and leaves no copy.
    struct AudioFileImport
    {
        std::filesystem::path file;
        // The target row, taken before the caller's waits: a row with an id
        // gets the clip wherever it stands by then, and nowhere once it is
        // gone; without an id the index is a place, its rows made when past
        // the last one.
        RowRef row { -1, 0 };
        double startMs = 0.0;
        std::string uploadMethod = "import"; // "ai_library" reuses one copy per source; "recording" names takes
        bool transcodeTo48k = true;
        bool notifyUi = true;
        bool showLoadingOverlay = true;
        bool pausePlaybackBeforeInsert = true;
        // Callers inserting many clips sync the touched rows' fades once at the end.
        bool deferFadeSync = false;
        std::optional<std::chrono::microseconds> trimStart;
        std::optional<std::chrono::microseconds> trimEnd;
        double recordingLatencyMs = 0.0;
        double alignmentOffsetMs = 0.0;
        // The batch the copy is named in, kept by the operation that names
        // it, not by the undo step: gone (or none), the copy is named against
        // a reading of its own.
        std::weak_ptr<AudioFileNamingBatch> naming;
    };
    async::Task<> addAudioTrackFromFile(AudioFileImport import, ClipJoined joined);
    // The same as one undo step "Add audio clip", recorded only when its clip
    // joined the project; true then. Redo brings the clip back from its copy.
    async::Task<bool> insertAudioFileOnRow(AudioFileImport import);
    // A copied clip's re-add from its file, at its place and with its settings and source length.
    static AudioClipAdd clipAddFromCopy(AudioTrack copy);
    // Re-adds an audio clip of a deleted row from its file, on the row its
    // copy names, onto a fresh engine slot and without the view's pass.
    // Throws when the clip did not come back (its file named when gone).
    async::Task<> readdDeletedRowClip(AudioTrack settings);
    // Re-adds a clip from a copy of it: same clip id and settings, new engine id.
    async::Task<> addClipFromUndoPayload(AudioTrack payload);
    // The same for an add step's redo: the clip goes back onto the row its copy
    // names by id, by index only without one; "clip_restore_row_missing" when
    // that row is gone, never onto the row standing at its old place now.
    async::Task<> addClipBackOnItsRow(AudioTrack payload);
    // Where a saved clip's row stands now, by its id when it has one;
    // "clip_restore_row_missing" when there is no such row.
    std::int64_t undoPayloadRowIndex(std::optional<std::int64_t> rowId, std::optional<std::int64_t> rowIndex) const;
    // Moves the clip with this id to the index when both are valid.
    void restoreClipOrderIndex(const std::string& clipId, std::int64_t index);

    // Persisted undo steps of clips: their kinds go to the undo history's
    // reader (the editor registers them once). A saved payload re-adds its clip (nothing when
    // the id is taken; "clip_restore_row_missing" when its row is gone; a
    // missing file throws); the removal finds the clip by its id (by index
    // only for a blank id); the timing handler pushes a clip's timing after
    // a rebuilt step changed it.
    void registerPersistedUndoKinds();
    async::Task<> addClipFromUndoPayloadJson(Json payload);
    async::Task<> removeClipForUndo(std::string clipId, std::int64_t fallbackIndex);
    async::Task<> handlePersistedClipTimingUndo(std::int64_t clipIndex, std::string clipId);
    // A move step's place for a clip the load kept aside: its saved entry.
    MoveClipAction::PlaceAside movePreservedClip();
    // Where a trim or stretch step on a clip the load kept aside writes.
    PreservedTrackFieldsWriter writePreservedClipFields();

    // Clip state pushed to the engine.
    // A clip's engine state once it joined: its timeline and mix (left to the
    // load's one batch while a project loads on fresh engine slots), then a
    // MIDI clip's hosted instrument state.
    async::Task<> syncClipEngineStateAfterLoad(EditorClip clip, bool assumeEngineDefaults = false,
                                               bool deferHostedInstrumentStateRestore = false)
    {
        return clipEngineStateAfterLoadBody(std::move(clip), assumeEngineDefaults, deferHostedInstrumentStateRestore,
                                            lifetime);
    }
    async::Task<> syncClipTimelineModelToEngine(EditorClip clip);
    async::Task<> syncClipTimingToEngine(std::int64_t index, std::set<std::int64_t> additionalFadeRowIds = {});
    async::Task<> syncClipMixToEngine(EditorClip clip, bool assumeEngineDefaults = false);
    async::Task<> syncClipFadesForRowsToEngine(std::set<std::int64_t> rowIds);
    async::Task<> syncAllClipFadesToEngine();
    async::Task<> syncRemovedClipFadesAfterUndo(EditorClip removed);
    async::Task<> syncDeferredClipTimelineBatchToEngine(std::vector<std::int64_t> indices, bool includeMix = false);
    // Clips per batch message: bounded while a project loads, else all at once.
    std::size_t engineClipMessageSize() const noexcept;
    void repairClipRow(AudioTrack& clip);

    // Structural clip edits, each one undo step.
    async::Task<> handleDeleteClips(std::vector<std::int64_t> indices);
    std::shared_ptr<DeleteClipAction> buildDeleteClipAction(const EditorClip& clip, std::int64_t at = -1);
    // False after an instrument switch failed (rolled back when asked); any
    // other failure is thrown, after the roll-back when one was asked for.
    async::Task<bool> runClipMoveActions(std::vector<EditorUndoActionPtr> actions, std::string description,
                                         bool rollBackOnInstrumentSwitchFailure = false,
                                         bool rollBackOnAnyFailure = false);
    async::Task<> handleCutClipAt(std::int64_t index, double timeMs);
    std::shared_ptr<AddClipAction> buildPasteAction(EditorClip source, std::int64_t row, double timeMs,
                                                    std::chrono::microseconds trimStart, std::chrono::microseconds trimEnd,
                                                    std::optional<Json> commentSource,
                                                    std::shared_ptr<HeldAdmissionFailures> held = nullptr);
    // Selects the clips a paste or import appended; a MIDI clip among them
    // becomes the primary one (the last such), else the last clip.
    void focusInsertedClipsAfterPaste(const std::vector<EditorClip>& inserted);
    async::Task<> pasteAudioTrack(EditorClip source, std::int64_t row, std::optional<Json> commentSource,
                                  std::chrono::microseconds trimEnd, std::chrono::microseconds trimStart, double timeMs,
                                  ClipJoined joined, std::shared_ptr<HeldAdmissionFailures> held);

    // Clip commands of the timeline's drags (editor_clip_moves.cpp): moves
    // with the "cut" crossfade mode's trims, trim commits and live stretch.
    // A move is one undo step; a trim commit is one step for its clip, even
    // one that changed nothing, and a group trim commits each clip apart.
    async::Task<> handleMoveClips(std::vector<TimelineClipMoveRequest> requests);
    // The moved clips by index, in request order, with the request each follows.
    using MovedClips = std::vector<std::pair<std::int64_t, TimelineClipMoveRequest>>;
    // In "cut" mode the trims of the other audio clips the moved ones land
    // on: each keeps its longer side outside the overlap (its head on a tie),
    // at most one trim per clip in clip order; nothing in other modes.
    std::vector<EditorUndoActionPtr> buildCutOverlapTrimActions(const MovedClips& moved);
    // The trim step of one clip, also when it ends where it began.
    EditorUndoActionPtr timelineClipTrimAction(const TimelineClipTrimCommit& commit);
    // The engine and the project length after a timeline trim or its undo.
    void timelineTrimApplied(const EditorClip& trimmed, std::int64_t hint);
    // The clip's start and trims from before the gesture, over its live values.
    void putTrimmedClipBack(const TimelineClipTrimCommit& commit);
    async::Task<> commitTimelineClipTrim(std::int64_t index, double newTrimStartMs, double newTrimEndMs,
                                         double oldTrimStartMs, double oldTrimEndMs, double oldStartMs,
                                         std::optional<double> newStartMs = std::nullopt);
    // Where the clip is once the capture running from outside has ended; none
    // when it went. The caller resumes a turn later, when another capture may
    // have begun: it looks again before it records.
    async::Task<std::optional<std::int64_t>> clipIndexAfterCapture(std::string clipId, Alive alive);
    // A drop's requests once that capture has ended, each on its clip and
    // target row wherever they are then; none when one of them went. The
    // caller looks again as above.
    async::Task<std::optional<std::vector<TimelineClipMoveRequest>>> moveRequestsAfterCapture(
        std::vector<TimelineClipMoveRequest> requests, Alive alive);
    // A live update of a stretch drag: the clip follows the project tempo at
    // the source tempo that gives it the dragged length (within 20..999 BPM).
    // The engine hears of it at the commit.
    void handleStretchClipResize(std::int64_t index, double lengthMs, std::optional<double> newStartMs = std::nullopt);
    async::Task<> handleStretchClipResizeCommit(std::int64_t index);

    // The clip clipboard and step duplication (editor_clip_clipboard.cpp).
    // Pastes and step duplications run one after another in call order.
    void handleCopyClips(const std::vector<std::int64_t>& indices);
    void handleCopyClip(std::int64_t index);
    void clearCopiedClip();
    bool canPasteCopiedClipAtRow(std::int64_t rowIndex) const;
    // True when new clips appeared.
    async::Task<bool> handlePasteClipAt(std::int64_t rowIndex, double timeMs);
    async::Task<bool> handleStepDuplicateClips(std::vector<std::int64_t> indices, double timeMs);
    // A paint stroke's pastes, asked for between these two, are one undo step.
    // timeline: lives as long as the timeline painting the stroke.
    void beginPaintStroke(std::weak_ptr<const void> timeline);
    void endPaintStroke();
    // Once every paste and stroke end asked for so far has run and recorded its step.
    async::Task<> pastesSettled() { return clipPasteQueue.settled(); }
    // A MIDI clip plays on an instrument row of its own instrument, or where
    // either instrument id is blank.
    bool instrumentLaneCanAcceptClip(std::int64_t rowIndex, const AudioTrack& clip) const;

    // The timeline's visible window: the detail tiles of the visible audio
    // clips become the provider's wanted set; a newer window wins.
    async::Task<> handleWaveformDetailViewport(WaveformDetailViewport viewport);

    // Tempo follow and stretch of audio clips.
    ClipStretchSnapshot captureClipStretchSnapshot(const AudioTrack& clip) const;
    // The clip's snapshot when its tempo may be edited now (an audio clip of
    // a project that may change); none otherwise.
    std::optional<ClipStretchSnapshot> audioClipStretchSnapshotForEdit(std::int64_t index) const;
    // The clip found by its id (by index without one) takes the snapshot; a
    // clip the load kept aside takes it into its saved entry.
    async::Task<> applyClipStretchSnapshot(std::int64_t index, const std::string& clipId, ClipStretchSnapshot snapshot);
    // The project's stretch switch and pitch default as the snapshot gives
    // them, the switch else on while any audio clip follows the tempo (a
    // kept-aside one too). Answers the switch as it was.
    bool applyStretchSnapshotSwitches(const ClipStretchSnapshot& snapshot);
    bool anyAudioClipFollowsTempo(const EditorClip* apartFrom = nullptr) const;
    async::Task<bool> executeStretchAction(std::int64_t index, std::string description, ClipStretchSnapshot before,
                                           ClipStretchSnapshot after);
    TempoStretchUiModeSnapshot captureTempoStretchUiModeSnapshot() const;
    async::Task<> applyTempoStretchUiModeSnapshot(TempoStretchUiModeSnapshot snapshot);
    // Every clip's timeline, stretch and mix, then every clip's fades.
    async::Task<> syncAllTempoStretchToEngine();
    // When the project's stretch switch is no longer what it was, every clip
    // that follows the tempo has a new length: the project length is worked
    // out again and every clip goes to the engine.
    // filedAlready: the caller filed the followers' lengths before its waits.
    async::Task<> resendTempoFollowersIfStretchSwitchTurned(bool stretchWasEnabled, bool filedAlready = false);
    // After a clip's tempo settings changed: its timing and mix to the
    // engine, the project length and the view, then the other followers
    // when the project's switch turned with it.
    async::Task<> resendClipAndTempoFollowers(std::int64_t index, EditorClip clip, bool stretchWasEnabled);
    // Where the clip sits in the list now: the index when it still holds it, else a scan; -1 when gone.
    std::int64_t currentClipIndex(const EditorClip& clip, std::int64_t hint) const;
    // Makes every audio clip that does not follow the tempo follow it at the
    // length it has now; answers how many clips changed.
    async::Task<std::int64_t> enableTempoFollowForProjectAudio(bool skipEnginePush, bool preservePitch);
    async::Task<> setClipSourceTempo(std::int64_t index, double bpm);
    // A library sample the assistant inserted for a request about a loop
    // follows the project tempo: at the request's smallest tempo, else the
    // one detected in the clip. With deferEngineSync the caller pushes the
    // engine state later.
    async::Task<> autoConfigureInsertedLibraryClip(EditorClip clip, std::string requestText, bool deferEngineSync);
    async::Task<> setClipTempoFollowMode(std::int64_t index, bool preservePitch, bool useExistingSourceTempo = false);
    async::Task<> handleDisableClipTempoFollow(std::int64_t index);
    async::Task<bool> applyExactClipStretch(std::int64_t index, std::optional<double> newStartMs, bool preservePitch,
                                            double targetMs);

    // Clip glue, single-clip deletion, the clip name field, and the clip
    // edits' reach into the piano roll, the pitch editor and live MIDI.
    async::Task<> handleDeleteClip(std::int64_t index);
    async::Task<> handleDeleteClipsUnmeasured(std::vector<std::int64_t> indices);
    async::Task<> handleGlueClips(std::vector<std::int64_t> indices);
    std::string buildGlueExportClipSnapshotJson(const std::set<std::int64_t>& indices, double windowStartSec) const;
    // The same of the given clips, which need not be in the list.
    std::string buildGlueExportClipSnapshotJson(const std::vector<EditorClip>& clips, const std::set<std::int64_t>& indices,
                                                double windowStartSec) const;
    // The undo callbacks every "add a clip from a file" step shares, around its own add.
    AddClipAction::Steps clipAddSteps(std::function<async::Task<>(ClipPlacement placement, ClipJoined joined)> add);
    // The glued render's add; fails when no clip of it came to be.
    async::Task<> addGluedClip(AudioClipAdd add, Alive alive);
    // `joinedOnce` is set when the glued clip joins the project. The first
    // add fails, adding nothing, unless `asRendered` answers true.
    std::shared_ptr<AddClipAction> buildGluedClipAddAction(std::filesystem::path file, std::int64_t row, double startMs,
                                                           std::chrono::milliseconds trimEnd, std::shared_ptr<bool> joinedOnce,
                                                           std::function<bool()> asRendered);
    // The glue's one step, of those of its parts still to run.
    EditorUndoActionPtr glueStep(std::vector<EditorUndoActionPtr> steps,
                                 std::vector<std::shared_ptr<DeleteClipAction>> deletions,
                                 std::shared_ptr<AddClipAction> add);
    // What a failed glue step's roll-back could not undo, recorded as a
    // step that names the clips' files and brings them back; the user is told.
    void keepGlueLeftOver(const std::vector<std::shared_ptr<DeleteClipAction>>& deletions,
                          const std::shared_ptr<AddClipAction>& add);
    // Undoes what a failed glue step had done; false when something could not be undone.
    async::Task<bool> rollBackPartialGlue(std::vector<std::shared_ptr<DeleteClipAction>> deletions,
                                          std::shared_ptr<AddClipAction> add, Alive alive);
    // A MIDI clip goes back through the MIDI adder, never as an audio clip.
    async::Task<> addMidiTrack(AudioTrack payload);
    void setTabletAudioClipNameField(const std::string& text);
    const TextFieldValue& tabletAudioClipNameField() const noexcept { return tabletAudioClipNameController; }
    void closeMidiClipEditor();
    void closePitchLabEditor();
    void retargetOpenMidiClipEditorToSelection(std::int64_t clipIndex);
    void retargetOpenPitchLabEditorToSelection(std::int64_t clipIndex);
    async::Task<> reconcileLiveMidiArmForSelectedRow();
    async::Task<> syncLiveMidiInputTargetClip();

private:
    friend struct AudioEditorScreenState2TestAccess;
    static Services required(Services services);
    static EditorAudioImport::Services importServices(const Services& services);
    async::Task<> addAudioTrackBody(AudioClipAdd add, Alive alive);
    // After a re-add: throws unless a clip of the id is in the project, naming
    // the audio file when it is gone.
    async::Task<> requireRestoredClip(std::string clipId, std::filesystem::path audioFile, Alive alive);
    async::Task<> audioFileImportBody(AudioFileImport import, ClipJoined joined, Alive alive);
    // An import's work in the project folder (its copy, the clip's add, the
    // removal of a copy no clip took) and what it leaves the import to settle.
    struct ImportFolderTurn
    {
        AudioFileImport import;
        ClipJoined joined;
        // Its place may change while the copy is made.
        RowRef row;
        std::int64_t engineId = -1;
        bool handedOver = false; // the add owns the id's reservation from then on
        std::optional<EditorClip> own; // the import's clip, once it joined
        std::exception_ptr failure;
    };
    async::Task<> importIntoProjectFolder(std::shared_ptr<ImportFolderTurn> turn, Alive alive);
    async::Task<> importCopyAndClip(std::shared_ptr<ImportFolderTurn> turn, Alive alive);
    // A clip needs a row: with none, the first one is made.
    async::Task<> ensureRowExistsForClipInsertion();
    async::Task<> deleteClipsBody(std::vector<std::int64_t> indices, Alive alive);
    async::Task<> detailViewportBody(WaveformDetailViewport viewport, Alive alive);
    async::Task<> glueClipsBody(std::vector<std::int64_t> indices, Alive alive);
    // The render of the glued span and the one undo step that replaces the clips.
    async::Task<> renderGluedClip(std::vector<EditorClip> glued, Alive alive);
    // Where a row a clip is meant for stands now: by its id, -1 once it is
    // gone; a row without an id keeps its place.
    std::int64_t rowIndexNow(RowRef row) const;
    bool isShown() const { return services.isShown(); }
    bool allowProjectMutation() const { return services.canMutateProject(); }
    void refreshAudioEditorView() { services.refreshAudioEditorView(); }
    std::filesystem::path projectDir() const { return services.projectDir(); }
    ClipLoopPreview::Services loopPreviewServices();
    // The clip's timing, then its mix, to the engine; then the project length and the view.
    async::Task<> resendClipTimingAndMix(std::int64_t index, EditorClip clip);
    // After a move or trim step: one entry of the run's engine batch while a
    // move runs, else the clip's own timing push, started without waiting.
    void clipTimingChanged(const EditorClip& clip, std::int64_t index, std::set<std::int64_t> fadeRows);
    async::Task<> moveClipsBody(std::vector<TimelineClipMoveRequest> requests, Alive alive);
    async::Task<bool> clipMoveActionsBody(std::vector<EditorUndoActionPtr> actions, std::string description,
                                          bool rollBackOnInstrumentSwitchFailure, bool rollBackOnAnyFailure, Alive alive);
    // The engine pushes' bodies take the editor's lifetime token: one left
    // waiting on the engine ends Cancelled before its callers resume.
    async::Task<> deferredTimelineBatchBody(std::vector<std::int64_t> indices, bool includeMix, Alive alive);
    // Whether the clip still holds the engine id its push began with; a clip
    // still joining is not in the list yet.
    bool stillHoldsEngineClipId(const EditorClip& clip, std::int64_t id, bool joining);
    async::Task<> clipTimelineModelBody(EditorClip clip, bool joining, Alive alive);
    async::Task<> clipTimingBody(std::int64_t index, std::set<std::int64_t> additionalFadeRowIds, Alive alive);
    async::Task<> clipMixBody(EditorClip clip, bool assumeEngineDefaults, bool joining, Alive alive);
    async::Task<> clipEngineStateAfterLoadBody(EditorClip clip, bool assumeEngineDefaults,
                                               bool deferHostedInstrumentStateRestore, Alive alive);
    async::Task<std::chrono::milliseconds> clipSourceDurationBody(std::int64_t engineClipId, std::filesystem::path file,
                                                                  Alive alive);
    async::Task<> rowFadesBody(std::set<std::int64_t> rowIds, Alive alive);
    async::Task<> allFadesBody(Alive alive);
    async::Task<> stretchCommitBody(std::int64_t index, Alive alive);
    // The hold, taken by value, lasts as long as the paste runs or waits its turn.
    async::Task<bool> pasteBody(RowRef row, double timeMs, ProjectFolderRenders::ImportHold held, Alive alive);
    async::Task<bool> stepDuplicateBody(std::vector<EditorClip> sources, double timeMs, ProjectFolderRenders::ImportHold held,
                                        Alive alive);
    // Executes the paste steps (one alone, several as one compound) and
    // focuses the clips that joined; true when the list grew. A failure takes
    // back what the steps laid before it reaches the caller. joinsPaintStroke:
    // a paste of an open paint stroke is recorded with the stroke. refusals:
    // the steps' admission failures, told once they have all run.
    async::Task<bool> executePasteActions(std::vector<EditorUndoActionPtr> actions, std::string description,
                                          bool compoundEvenForOne, bool joinsPaintStroke,
                                          std::shared_ptr<HeldAdmissionFailures> refusals = nullptr);

    ProjectModel& openProject;
    EditorStateFields& stateFields;
    EditorStateObjects& stateObjects;
    EditorNotices& editorNotices;
    EditorUndoHistory& undoHistory;
    EditorRows& editorRows;
    ClipOperationIndex& clipIndex;
    ClipWaveformExtractor& waveforms;
    WaveformDetailProvider& waveformDetailProvider;
    async::CancellationToken lifetime;
    Services services;
    ClipEditorHooks clipEditors;
    TextFieldValue tabletAudioClipNameController;
    SampleDurationCache durations;
    EditorAudioImport importEntry;
    // A running stretch drag's snapshot of its clip from before its first
    // update, by clip index. The clip is kept with it: a change of the clip
    // list can move the clip before the commit, or leave another at the index.
    struct PendingStretch
    {
        EditorClip clip;
        ClipStretchSnapshot before;
        // The project's stretch switch before the drag, which turns it on live.
        bool stretchWasEnabled = false;
    };
    std::map<std::int64_t, PendingStretch> stretchResizeSnapshots;
    void rememberStretchStart(std::int64_t index, const EditorClip& clip);
    std::optional<PendingStretch> takeStretchStart(const EditorClip& clip);
    SerialTaskQueue clipPasteQueue;
    PaintStrokeStep paintStroke;
    // Imports of one library file take turns, by its one copy: while one
    // converts the copy and may remove it again on a refusal, no other may
    // write it or give its clip that file.
    std::map<std::filesystem::path, SerialTaskQueue> libraryCopyTurns;
    // Imports under way that asked for the progress layer: it goes only with the last.
    std::int64_t importsShowingProgress = 0;
    ClipLoopPreview preview;
};

} // namespace tramelo
