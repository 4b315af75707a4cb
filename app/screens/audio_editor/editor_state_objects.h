#pragma once

#include "app/core/http_client.h"
#include "app/helpers/project_library/project_account_mismatch.h"
#include "app/models/audio_track.h"
#include "app/models/effect_snapshot.h"
#include "app/screens/audio_editor/clips/copied_clip.h"
#include "app/screens/audio_editor/effects/editor_fx_panel_registrations.h"
#include "app/screens/audio_editor/effects/effects_clipboard_entry.h"
#include "app/screens/audio_editor/project_audio_file_holds.h"
#include "app/screens/audio_editor/project_folder_renders.h"
#include "tramelo_engine/audio_route_info.h"
#include "tramelo_engine/platform_capabilities.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class AuthService;
class CloudDownloadOperation;
class EditorRightPanel;
class EditorUndoCommands;
class EditorCloudAutoSaveSchedule;
class EditorDesktopPreferences;
class EditorCaptureMix;
class EditorExport;
class EditorEffectChains;
class EditorEffectChainEdits;
class EditorDesktopPlugins;
class ProjectPresence;
class SharedCloudCacheRecord;

// Fields of the editor state that hold values of the application's own
// types (clips, effect and note records, engine reports, services), with
// the defaults a new editor starts with. Plain fields are in
// EditorStateFields; these sit apart so that file stays free of the
// heavier headers.
struct EditorStateObjects
{
    // The clip clipboard: the anchor clip with its trims at copy time, and
    // the group's entries when at least two clips were copied.
    std::optional<CopiedClip> copiedClip;
    std::optional<std::vector<CopiedClipGroupEntry>> copiedClipGroup;
    // Saved effect slots that are not live (not rebuilt by the last restore,
    // or of a plug-in this device cannot load), by identity: saving writes them back.
    EffectSlotSet unavailableEffectSnapshots;
    // The effects clipboard, shared by rows and the master; none until the first copy.
    std::optional<EffectsClipboardEntry> effectsClipboard;

    // A shared editor session's cloud side: the record of the open shared
    // copy, the schedule of its automatic cloud saves (both none for a local
    // project) and the running cloud save's operation (none when none runs).
    std::shared_ptr<SharedCloudCacheRecord> sharedCacheRecord;
    std::shared_ptr<EditorCloudAutoSaveSchedule> editorCloudAutoSave;
    std::shared_ptr<CloudDownloadOperation> editorCloudSaveOperation;

    // The project belongs to another account than the signed-in one.
    std::optional<ProjectAccountMismatch> accountMismatch;
    // The session service, read when the editor is initialised; none before.
    AuthService* authService = nullptr;
    // The editor's web client; it sends nothing until asked.
    std::shared_ptr<HttpClient> networkClient = std::make_shared<CurlHttpClient>();

    // The current audio route (unknown until the engine reports one) and the
    // platform's capabilities as last read.
    AudioRouteInfo audioRouteInfo;
    PlatformCapabilities platformCapabilities = PlatformCapabilities::current();

    // What the effect panels registered with the editor, each withdrawn with its panel.
    std::shared_ptr<EditorFxPanelRegistrations> fxPanelRegistrations = std::make_shared<EditorFxPanelRegistrations>();
    // The right DAW panel's area, made on first use (audio_editor_screen_state2_right_panel.cpp).
    std::shared_ptr<EditorRightPanel> rightPanel;
    // The user's shortcut overrides, wheel sensitivity and window layouts (shortcuts/).
    std::shared_ptr<EditorDesktopPreferences> desktopPreferences;
    // The undo and redo commands and the history sheet (undo/), made with the editor.
    std::shared_ptr<EditorUndoCommands> undoCommands;
    // The mix export and its panel (export/), made with the editor.
    std::shared_ptr<EditorExport> editorExport;
    // The capture of the mix into a new row, made with the editor.
    std::shared_ptr<EditorCaptureMix> captureMix;
    // The renders into the project's folder and the rename that moves it.
    std::shared_ptr<ProjectFolderRenders> projectFolderRenders = std::make_shared<ProjectFolderRenders>();
    // The audio files that imports, glues and captures are making, which the save's clean-up keeps.
    std::shared_ptr<ProjectAudioFileHolds> projectAudioFileHolds = std::make_shared<ProjectAudioFileHolds>();
    // Tells other running copies that this one has the project open, so their saves keep its audio; taken by the load.
    std::shared_ptr<ProjectPresence> projectPresence;
    // The saved effect chains, their captures, restores and restore ledger (effects/), made with the editor.
    std::shared_ptr<EditorEffectChains> effectChains;
    // The chain edits and the effects clipboard's operations (effects/), made with the editor.
    std::shared_ptr<EditorEffectChainEdits> effectChainEdits;
    // The desktop plug-in catalogue, its rescans and the restore retry (plugins/), made with the editor.
    std::shared_ptr<EditorDesktopPlugins> desktopPlugins;
};

} // namespace tramelo
