#pragma once

#include "app/screens/audio_editor/project_document_builder.h"
#include "app/screens/audio_editor/project_model.h"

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
    };

    explicit AudioEditorScreenState2(Services services);

    ProjectModel& project() noexcept { return openProject; }
    const ProjectModel& project() const noexcept { return openProject; }

    bool canMutateProject() const noexcept { return mutable_; }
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
    Services services;
    ProjectModel openProject;
    ProjectDocumentBuildContext buildContext;
    bool mutable_ = true;
};

} // namespace tramelo
