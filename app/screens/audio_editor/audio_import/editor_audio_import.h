#pragma once

// The one road by which outside audio files enter the open project: the
// checks before an import, the automatic row, the confirmation the user sees,
// the file picker run one request at a time, and the sample audition on the
// editor's preview player, which every import stops first. The import itself
// (copy, load, clip) is the clips'. A part of the clips area; message thread only.

#include "app/core/json_text.h"
#include "app/helpers/media/sample_preview_player.h"
#include "app/screens/audio_editor/project_folder_renders.h"
#include "app/ui/change_notifier.h"
#include "app/widgets/kit_file_picker.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"
#include "embedding/async/waits.h"
#include "embedding/debug_output.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class AudioFileNamingBatch;
class EditorClips;
class EditorNotices;
class EditorRows;
class EditorUndoManager;
class RowCreateUndoAction;
struct EditorStateFields;
struct ProjectModel;

class EditorAudioImport
{
public:
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorNotices& notices;
        EditorRows& rows;
        EditorClips& clips;
        EditorUndoManager& undo;
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // Shared with the clips, which fill them in from their own.
        std::function<bool()> isShown {};
        std::function<bool()> canMutateProject {};
        std::function<void()> refreshAudioEditorView {};
        std::function<async::Task<>()> pausePlayback {};
        std::function<async::Task<bool>(std::string reason)> ensurePlaybackRouteReady {};
        // Its own.
        std::function<void(std::exception_ptr error)> captureException {};
        std::shared_ptr<SamplePreviewPlayer> previewPlayer {};
        std::shared_ptr<FilePicker> filePicker {};
        // The first-run tour runs: the picker stays shut.
        std::function<bool()> onboardingActive {};
        // Scrolls the timeline to show the row, then the playhead.
        std::function<void(std::int64_t row)> revealTimelineRow {};
    };

    EditorAudioImport(Session session, Services services);

    EditorAudioImport(const EditorAudioImport&) = delete;
    EditorAudioImport& operator=(const EditorAudioImport&) = delete;

    // The extensions an audio file may have, compared without case on the last one.
    static bool isSampleAudioFile(const std::filesystem::path& file);

    struct InsertOptions
    {
        std::optional<std::int64_t> row;  // none: the automatic row
        std::optional<double> timeMs;     // none: the transport position
        std::string uploadMethod = "import";
        bool showLoadingOverlay = true;
        bool notifyUi = true;
        bool deferFadeSync = false;
        bool enforceKnownAudioExtension = true;
        bool confirmPlacement = false;
        // Shared by the files of one drop, which keeps it; none: the file is
        // named on its own.
        std::weak_ptr<AudioFileNamingBatch> naming;
    };
    // One file onto a row as one undo step; true exactly when its clip joined
    // the project. A failure is reported to crash reporting and answers false,
    // as does a file given once the editor's exit has begun.
    async::Task<bool> insertAudioFileAtTimeline(std::filesystem::path file, InsertOptions options);
    // The same for one file of an import already held (a drop's batch).
    async::Task<bool> insertAudioFileAtTimeline(std::filesystem::path file, InsertOptions options,
                                                ProjectFolderRenders::ImportHold held);
    // A sample dropped under the rows: a new audio row at the end and the
    // sample's clip on it at the time (none before 0), as one undo step "Add
    // audio on new row"; true when the clip went in. A drop that adds no clip
    // takes its row away again, reports the failure and answers false.
    async::Task<bool> insertSampleOnNewRow(std::filesystem::path file, double timeMs);
    // The step that makes the row of a sample dropped under the rows, from
    // what it was made from; createdRowId: the row's id once made (a saved step).
    std::shared_ptr<RowCreateUndoAction> droppedRowStep(std::optional<std::int64_t> previousSelectedRowId, Json request,
                                                        std::optional<std::int64_t> createdRowId = std::nullopt);
    // The row resolveAutoAudioImportTarget names, made when it must be; none
    // (with a notice) when no row could be made.
    struct ResolvedImportRow
    {
        std::int64_t index = 0;
        bool made = false;
    };
    async::Task<std::optional<ResolvedImportRow>> resolveAutoAudioImportRow();
    // What the user sees after an import they asked for: the row opened and
    // selected, the clip focused, "Added to {name}".
    async::Task<> confirmUserAudioImport(std::int64_t row);
    // The picker for one file of any type, then its import, which the engine
    // decides it can read.
    async::Task<> pickAndInsertAudioTrack(std::optional<std::int64_t> explicitRow = {});

    // One platform picker request at a time: a second caller meanwhile gets
    // none. A platform refusal because a picker is still up is retried once
    // after the next frame.
    template <typename T>
    async::Task<std::optional<T>> runFilePickerRequest(std::function<async::Task<std::optional<T>>()> request);

    // Starts, restarts or stops the audition of a file (a second request for
    // the playing file stops it). Only the newest start reports a failure.
    async::Task<> auditionSampleFile(std::filesystem::path file);
    async::Task<> stopSampleAudition();
    SamplePreviewPlayer& previewPlayer() noexcept { return *services.previewPlayer; }

private:
    static Services required(Services services);
    // Bodies take the lifetime token: one whose wait outlives the editor ends
    // Cancelled there instead of reading the destroyed editor. The import's
    // hold, taken by value, lasts as long as its body runs.
    async::Task<> pickAndInsertAudioTrackBody(std::optional<std::int64_t> explicitRow, async::CancellationToken alive);
    async::Task<bool> insertAudioFileBody(std::filesystem::path file, InsertOptions options, ProjectFolderRenders::ImportHold held,
                                          async::CancellationToken alive);
    async::Task<bool> newRowDropBody(std::filesystem::path file, double timeMs, ProjectFolderRenders::ImportHold held,
                                     async::CancellationToken alive);
    // The capture's work: the row made through its step, then the clip on it.
    async::Task<> newRowDropSteps(std::shared_ptr<RowCreateUndoAction> rowStep, std::filesystem::path file, double timeMs,
                                  async::CancellationToken alive);
    // A row at the end for a dropped sample, under the id asked for when
    // there is one (a redo); answers its id.
    async::Task<std::int64_t> appendDroppedAudioRow(std::optional<std::int64_t> preferredRowId, async::CancellationToken alive);
    async::Task<> deleteDroppedAudioRow(std::int64_t rowId, async::CancellationToken alive);
    // Runs the work; a failure is logged after the prefix, reported, and answers false.
    async::Task<bool> reportFailureOf(std::function<async::Task<>()> work, std::string logPrefix);
    // What the user reads when an import failed with an error of its own.
    void showImportFailure(const std::exception_ptr& failure);
    async::Task<> auditionBody(std::filesystem::path file, async::CancellationToken alive);
    void clearAuditionState();
    bool isShown() const { return services.isShown(); }

    ProjectModel& openProject;
    EditorStateFields& stateFields;
    EditorNotices& editorNotices;
    EditorRows& editorRows;
    EditorClips& editorClips;
    EditorUndoManager& undoManager;
    async::CancellationToken lifetime;
    Services services;
    bool filePickerOpen = false;
    ui::ChangeNotifier::Subscription playerStateSubscription;
};

template <typename T>
async::Task<std::optional<T>> EditorAudioImport::runFilePickerRequest(std::function<async::Task<std::optional<T>>()> request)
{
    if (filePickerOpen)
        co_return std::nullopt;
    filePickerOpen = true;
    // A flag cleared on every way out, including a cancellation.
    // The picker stays up above the editor, which may be gone when it answers:
    // then nothing of it is touched.
    struct Open
    {
        bool& flag;
        async::CancellationToken alive;
        ~Open()
        {
            if (! alive.isCancelled())
                flag = false;
        }
    } open { filePickerOpen, lifetime };
    co_await async::nextFrame();
    open.alive.throwIfCancelled();
    try
    {
        auto first = request();
        co_return co_await first;
    }
    catch (const FilePickerAlreadyOpen&)
    {
    }
    // Only a refusal gets here.
    co_await async::nextFrame();
    open.alive.throwIfCancelled();
    try
    {
        auto second = request();
        co_return co_await second;
    }
    catch (const FilePickerAlreadyOpen&)
    {
        writeDebugOutput("A file picker is still open: the duplicate picker call is dropped.");
    }
    co_return std::nullopt;
}

} // namespace tramelo
