#pragma once

// What saving asks of other editor areas, set by their owners after the save
// is built. The effect state refreshes are bound by the effect chains and a
// save refuses to run without them (it would write stale chains). The rest
// belong to features that are not built yet (compatibility audio, hosted
// instrument state, the cloud side of shared projects, the frozen-mix copy):
// until they arrive a hook is unset and the save skips its step, which is
// what a project without that feature needs. What the save cannot do without
// from the start is a required service of EditorSave.

#include "app/helpers/project_json_text.h"
#include "embedding/async/task.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tramelo
{

// How an explicit save runs: on the way out of the editor, without asking
// for a cloud sync, and whether its failure reaches the caller.
struct EditorSaveOptions
{
    bool forExit = false;
    bool localOnly = false;
    bool propagateFailure = false;
};

struct EditorSaveHooks
{
    // Before every write: folds prepared compatibility audio into the project.
    std::function<async::Task<>()> promoteCompatibilityAudioIntoCurrentProject {};
    // The autosave's effect state refresh (the cached chain snapshots of the rows; required).
    std::function<async::Task<>()> syncEffectSnapshotCacheToCurrentRows {};
    // The explicit save's effect state refresh (every persisted chain snapshot; required).
    std::function<async::Task<>()> refreshAllPersistedEffectSnapshots {};
    // Hosted instrument states: only the open MIDI clip's, or every clip's.
    std::function<async::Task<>(bool captureAll)> refreshHostedInstrumentStatesForPersistence {};
    // After a write, with the document written.
    std::function<async::Task<>(const Json& project)> refreshCompatibilityAudioStatus {};

    // Cloud sync of the project: whether one runs, marking one pending while
    // playback runs, starting one, and the explicit save's immediate one
    // (answers once its upload is prepared).
    std::function<bool()> isCloudAutoSyncRunning {};
    std::function<void()> markCloudAutoSyncPending {};
    std::function<void(const std::string& reason)> scheduleCloudAutoSync {};
    std::function<async::Task<>(const std::string& reason)> requestCloudAutoSyncNow {};
    // Finishes once no owner publication of the project runs.
    std::function<async::Task<>()> waitForOwnerPublication {};

    // The cloud save of a shared editor session's copy (unset: none), and
    // whether the cloud project features are on (unset: the build's switch;
    // a failure to tell counts as off).
    std::function<async::Task<>(bool automatic, bool exiting)> saveEditorToCloud {};
    std::function<bool()> areCloudProjectsEnabled {};
    // Offers an editable frozen-mix copy of a listen-only project; true when
    // the project may now be edited (unset: never).
    std::function<async::Task<bool>()> confirmFrozenMixCopyForEdits {};
    // The same, replaying the parked edits once granted (else dropping them).
    std::function<void()> confirmFrozenMixCopyForEditsAndReplay {};

    // The local version history switch. Unset, the device preference is
    // read, which is the product's answer; tests answer it without the file.
    std::function<bool()> versionHistoryEnabled {};
};

} // namespace tramelo
