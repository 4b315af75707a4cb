#pragma once

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/helpers/media/scripted_export_save_chooser.h"
#include "tests/app/screens/audio_editor/plugins/scripted_plugin_folder_chooser.h"
#include "tests/app/helpers/media/scripted_preview_player.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "tests/app/screens/audio_editor/export/export_success_doubles.h"
#include "tests/app/screens/audio_editor/wav_header_duration_probe.h"
#include "tests/app/screens/audio_editor/wav_waveform_decoders.h"
#include "tests/app/widgets/scripted_file_picker.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace tramelo::testing
{

// The services every editor needs, as doubles for a test that watches none
// of them: no view to rebuild, no notice host, a route nobody pops, no
// background route (the foreground exit), no messenger after an exit (the
// editor's notices while it lives), no crash reporting, always mounted, the
// system's language, the duration probe that reads WAV headers itself and
// the waveform decoders that decode WAV files themselves (the real tool for
// every other file), a preview player that plays
// nothing, a picker and a save chooser nobody answers, success views on doubles and no timeline to close a lane of, to
// scroll or to follow. A test replaces the ones it watches; nowMicros, when
// given, is the editor's clock.
// The frames every editor of a test runs its ticker on; a test draws them.
inline ui::ManualFrameSource& editorFrames()
{
    static ui::ManualFrameSource frames;
    return frames;
}

inline AudioEditorScreenState2::Services editorServiceDoubles(std::function<std::int64_t()> nowMicros = {})
{
    AudioEditorScreenState2::Services services;
    services.refreshAudioEditorView = [] {};
    services.noticeHost = []() -> EditorNoticeHost* { return nullptr; };
    services.popEditorRoute = [] {};
    services.replaceEditorRoute = [](std::filesystem::path) { return async::Task<>::completed(); };
    services.backgroundRoute = []() -> EditorBackgroundLeave* { return nullptr; };
    services.messengerAfterExit = [] { return std::function<EditorNoticeHost*()> {}; };
    services.captureException = [](std::exception_ptr) {};
    services.isMounted = [] { return true; };
    services.l10nContext = [] { return L10nContext {}; };
    services.closeMasterAutomationLane = [] {};
    services.snapTimelineFollowPlayhead = [] {};
    services.nowMicros = std::move(nowMicros);
    services.frames = &editorFrames();
    services.probeSampleDuration = wavHeaderDurationProbe();
    services.waveformDecoders = wavWaveformDecoders();
    services.previewPlayer = std::make_shared<ScriptedPreviewPlayer>();
    services.filePicker = std::make_shared<ScriptedFilePicker>();
    services.exportSaveChooser = std::make_shared<ScriptedExportSaveChooser>();
    services.pluginFolderChooser = std::make_shared<ScriptedPluginFolderChooser>();
    services.exportSuccess = ExportSuccessDoubles {}.services();
    services.revealTimelineRow = [](std::int64_t) {};
    services.timelineController = []() -> AudioCanvasTimelineController* { return nullptr; };
    services.revealTimelinePlayhead = [] {};
    services.isEditorTextEntryActive = [] { return false; };
    return services;
}

} // namespace tramelo::testing
