#pragma once

#include "app/screens/audio_editor/project_document_builder.h"
#include "app/screens/audio_editor/project_model.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tramelo
{

// The editor's state object: owns the open project and the editor's
// services. A plain class, not a component, so building, saving and loading
// a project run without a window. Views and engine wiring come later.
class AudioEditorScreenState2
{
public:
    struct Services
    {
        std::function<std::int64_t()> nowMicros;            // wall clock, microseconds since the epoch
        std::function<void()> yieldToEventLoop;
        // The undo history snapshot of the persistable undo and redo tails;
        // null when both are empty.
        std::function<Json()> persistedUndoHistory;

        // Whether the open project may be changed now (mounted, the access
        // policy allows editing, not a listen-only compatibility session).
        // Unset: the flag of setCanMutateProject.
        std::function<bool()> canMutateProject {};

        // Makes the engine row with this name and appends its audio row to
        // the editor, both or neither; true when the row was added. Unset:
        // no row can be added.
        std::function<async::Task<bool>(const std::string& name)> createAudioRow {};

        // The automation targets of hosted plug-ins. Whether the row has a
        // lane other than "volume" whose target has no description or an
        // orphaned one (unset: none has).
        std::function<bool(std::size_t rowIndex)> hasPendingAutomationTargetRemap {};
        // Rediscovers the master's and every row's targets; with native sync
        // it also sends each row's plug-in automation (unset: nothing to do).
        std::function<async::Task<>(bool syncNativeWhenDone)> refreshAutomationTargetsForAllRows {};
    };

    // Plug-ins that publish their parameters late get this many rounds of
    // this wait (plus a refresh each) after a load to resolve saved lanes.
    static constexpr int automationTargetStabilizationRounds = 4;
    static constexpr std::chrono::milliseconds automationTargetStabilizationWait { 120 };

    explicit AudioEditorScreenState2(Services services);
    ~AudioEditorScreenState2();

    AudioEditorScreenState2(const AudioEditorScreenState2&) = delete;
    AudioEditorScreenState2& operator=(const AudioEditorScreenState2&) = delete;

    ProjectModel& project() noexcept { return openProject; }
    const ProjectModel& project() const noexcept { return openProject; }

    bool canMutateProject() const { return services.canMutateProject ? services.canMutateProject() : mutable_; }
    void setCanMutateProject(bool canMutate) noexcept { mutable_ = canMutate; }

    // Saving context that comes from the load and the plug-in catalogue.
    ProjectDocumentBuildContext& saveContext() noexcept { return buildContext; }

    // The version 6 document of the open project, without "undoHistory".
    // Folds automation clips into lane points first when the project can
    // be changed.
    Json buildProjectJsonSnapshot();

    // Sets or removes "undoHistory".
    void attachPersistedUndoHistoryToProjectJson(Json& document) const;

    // Keeps a clip entry the load could not admit, to be written back at its place.
    void preserveRejectedProjectTrack(const Json& entry, std::int64_t position, std::string reason);

private:
    friend struct AudioEditorScreenState2TestAccess;

    // Appends one audio row named "Track <row count + 1>"; false, adding
    // nothing, when the project cannot be changed.
    async::Task<bool> addRowImpl();

    // After a load: up to four rounds of waiting and refreshing while any
    // row still has an unresolved automation target. Lanes left unresolved
    // stay orphaned and the load goes on.
    async::Task<> stabilizeAutomationTargetsAfterProjectLoad();

    // After the row states are restored (which folds their clips into lane
    // points): a last row that still carries automation clips gets a new
    // audio row below it.
    async::Task<> ensureLoadedAutomationDisplayRowsExist();

    bool anyRowHasPendingAutomationTarget() const;

    // The tasks above take this token so that one left waiting ends
    // (Cancelled) instead of resuming into a destroyed state.
    async::Task<> stabilizeAutomationTargets(async::CancellationToken alive);
    async::Task<> ensureAutomationDisplayRow(async::CancellationToken alive);

    Services services;
    ProjectModel openProject;
    ProjectDocumentBuildContext buildContext;
    bool mutable_ = true;
    async::CancellationSource lifetime;
};

} // namespace tramelo
