#pragma once

// What the editor's lifecycle and start-up take from the screen that opens
// it, and the services of other subsystems they call. The editor state binds
// the export itself; a hook of a subsystem not built yet stays unset and its
// step is skipped, so it never blocks the start-up.

#include "app/helpers/daw_project_access.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_hook_merge.h"
#include "app/screens/projects/project_editor_route.h"
#include "embedding/async/task.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace tramelo
{

class AuthService;

// What the screen hands the editor when it is shown.
struct EditorOpening
{
    std::filesystem::path projectDir;
    // Absent for a local project the user owns.
    std::optional<DawProjectAccessContext> accessContext;
    // The screen marks the folder as part of the shared cloud cache.
    bool sharedCache = false;
    std::optional<AudioEditorInitialAction> initialAction;
    // The signed-in account's service; null when the provider tree has none.
    AuthService* authService = nullptr;
};

struct EditorLifecycleHooks
{
    // Exports the mix with the given settings: the editor's own export,
    // which an opening's initial export runs.
    std::function<async::Task<>(AudioExportSettings)> exportAudio {};
    // Uploads the producer-capture sessions left by earlier runs, with the
    // capture account and the collector. Unset until producer capture is
    // built; capture cannot be switched on until then, so none is queued.
    std::function<async::Task<>()> drainPendingProducerUploads {};

    // Takes each hook the other set, keeping this one's where it set none.
    void takeSetFrom(EditorLifecycleHooks other)
    {
        takeIfSet(exportAudio, std::move(other.exportAudio));
        takeIfSet(drainPendingProducerUploads, std::move(other.drainPendingProducerUploads));
    }
};

} // namespace tramelo
