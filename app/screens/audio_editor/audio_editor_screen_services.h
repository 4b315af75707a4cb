#pragma once

#include "app/core/json_text.h"
#include "app/helpers/media/sample_duration_cache.h"
#include "app/helpers/media/sample_preview_player.h"
#include "app/widgets/kit_file_picker.h"
#include "app/l10n/l10n_context.h"
#include "app/screens/audio_editor/clip_editor_hooks.h"
#include "app/screens/audio_editor/waveform_decoding.h"
#include "embedding/async/task.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tramelo
{
class AudioCanvasTimelineController;
class ExportSaveChooser;
class PluginFolderChooser;
struct ExportSuccessServices;
class EditorBackgroundLeave;
class EditorCloudProjects;
class EditorNoticeHost;
namespace ui
{
class FrameSource;
}

// What the screen gives the editor's state object.
struct AudioEditorScreenServices
{
    // ---- Required: the editor is not made without them (std::invalid_argument
    // naming the first one missing). Tests pass doubles.
    // Rebuilds the editor's views from the state.
    std::function<void()> refreshAudioEditorView;
    // The host of the editor's notices; it answers null while there is none.
    std::function<EditorNoticeHost*()> noticeHost;
    // Pops the editor's route when it can be popped; every exit ends here.
    std::function<void()> popEditorRoute;
    // Replaces the editor's route by a background editor route showing a new
    // editor for the folder, as a project of the user's own library; completes
    // once this editor's route has gone. A viewer copy ends this way.
    std::function<async::Task<>(std::filesystem::path folder)> replaceEditorRoute;
    // The route the editor is shown in when it can be left in the
    // background; null when it leaves in the foreground.
    std::function<EditorBackgroundLeave*()> backgroundRoute;
    // The notices of a background exit after the editor has gone: asked
    // when the exit starts, the answer answers null once its messenger
    // has gone (an empty answer: the editor's notices while it lives).
    std::function<std::function<EditorNoticeHost*()>()> messengerAfterExit;
    // Crash reporting of a failure the user does not see.
    std::function<void(std::exception_ptr error)> captureException;
    // The display frames the transport ticker runs on while playing.
    ui::FrameSource* frames = nullptr;
    // Whether the editor is on screen.
    std::function<bool()> isMounted;
    // The language of the editor's texts.
    std::function<L10nContext()> l10nContext;
    // Closes the master's automation lane on the timeline.
    std::function<void()> closeMasterAutomationLane;
    // Brings the timeline's follow view back to the playhead.
    std::function<void()> snapTimelineFollowPlayhead;
    // Measures an audio file's length (the probing tool on it).
    SampleDurationCache::Probe probeSampleDuration;
    // Decodes the clips' waveforms (the media tool on the file); blocking, run as worker jobs.
    waveform_decoding::Decoders waveformDecoders;
    // The editor's one audio-file player for auditions and previews.
    std::shared_ptr<SamplePreviewPlayer> previewPlayer;
    // The platform's picker of one file.
    std::shared_ptr<FilePicker> filePicker;
    // Where the user saves an export.
    std::shared_ptr<ExportSaveChooser> exportSaveChooser;
    // Where the user picks a folder of plug-ins.
    std::shared_ptr<PluginFolderChooser> pluginFolderChooser;
    // The export success panel's preview player, waveform and desktop actions.
    std::shared_ptr<const ExportSuccessServices> exportSuccess;
    // Scrolls the timeline to show the row, then the playhead.
    std::function<void(std::int64_t row)> revealTimelineRow;
    // The shown timeline's controller; none while no timeline is shown.
    std::function<AudioCanvasTimelineController*()> timelineController;
    // Scrolls the timeline to show the playhead.
    std::function<void()> revealTimelinePlayhead;
    // Whether one of the editor's text fields has the keyboard focus.
    std::function<bool()> isEditorTextEntryActive;

    // ---- Optional, each with the answer it gives when unset.
    std::function<std::int64_t()> nowMicros;            // wall clock, microseconds since the epoch
    // The write check of the project's source files: throws when the
    // project may not be written (unset: it may). Called on a worker
    // thread while the undo history is saved.
    std::function<void()> requireProjectSourceWrite;

    // Whether the open project may be changed now (mounted, the access
    // policy allows editing, not a listen-only compatibility session).
    // Unset: the flag of setCanMutateProject.
    std::function<bool()> canMutateProject {};

    // Whether the user edits a shared project as one of its editors (unset: not).
    std::function<bool()> isSharedEditor {};
    // Whether a row may be deleted now; the recording side turns the row's
    // input monitoring off first. Unset: it may.
    std::function<async::Task<bool>(std::int64_t rowId)> disableMonitoringBeforeRemovingRow {};

    // The automation targets of hosted plug-ins. Whether the row has a
    // lane other than "volume" whose target has no description or an
    // orphaned one (unset: none has).
    std::function<bool(std::size_t rowIndex)> hasPendingAutomationTargetRemap {};
    // Rediscovers the master's and every row's targets; with native sync
    // it also sends each row's plug-in automation (unset: nothing to do).
    std::function<async::Task<>(bool syncNativeWhenDone)> refreshAutomationTargetsForAllRows {};

    // Saves, names the project on its first exit and leaves the editor
    // (unset: the editor's own back action).
    std::function<async::Task<>()> handleBackPressed {};

    // Retries the restore of the project's desktop plug-ins (unset: the
    // editor's own retry after a rescan).
    std::function<async::Task<>()> retryDesktopPluginRestore {};
    // The screen's cloud-projects side (unset: the screen carries none,
    // and a viewer's request for edit access does nothing).
    std::function<EditorCloudProjects*()> cloudProjects {};
    // Puts a centred system line into the co-producer chat.
    std::function<void(const std::string& text, const Json& metadata)> insertSystemChatText {};
    // The piano roll, the pitch editor, live MIDI and comment anchoring as
    // clip edits reach them (the clips' own hooks from then on).
    ClipEditorHooks clipEditors {};
};

} // namespace tramelo
