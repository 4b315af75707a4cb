#pragma once

// What saving asks of the editor's other services: compatibility audio,
// effect and instrument state, the cloud side of shared projects, version
// history and crash reporting. Every hook may be unset, and an unset hook is
// inert: it does nothing and answers the harmless value, so a local project
// saves without any cloud service.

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
    // The autosave's effect state refresh (the cached chain snapshots of the rows).
    std::function<async::Task<>()> syncEffectSnapshotCacheToCurrentRows {};
    // The explicit save's effect state refresh (every persisted chain snapshot).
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

    // The local version history switch (unset: the device preference).
    std::function<bool()> versionHistoryEnabled {};
    // Crash reporting of a failure the user does not see.
    std::function<void(std::exception_ptr error)> captureException {};
};

} // namespace tramelo
