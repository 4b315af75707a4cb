#pragma once

// Stopping the editor's live capture once it may no longer write the project
// (writes restricted, shared access reduced, the draft kept after a loss),
// without shutting the engine down: recording readiness is given up, the
// live instrument row disarmed, the plug-ins' own windows closed and the
// computer keyboard no longer played into the engine. One run is shared by
// every caller and kept once it succeeded; a failed run is forgotten, so the
// next call runs again. Message thread only.

#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <functional>
#include <optional>

namespace tramelo
{

struct EditorSessionHooks;

class EditorCaptureQuiescence
{
public:
    struct Session
    {
        EditorSessionHooks& hooks;
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // Closes the plug-ins' own windows (the exit's service).
        std::function<async::Task<>()> closePluginWindows;
    };

    EditorCaptureQuiescence(Session session, Services services);

    EditorCaptureQuiescence(const EditorCaptureQuiescence&) = delete;
    EditorCaptureQuiescence& operator=(const EditorCaptureQuiescence&) = delete;

    async::Task<> quiesce();

private:
    using Alive = async::CancellationToken;
    async::Task<> perform(Alive alive);

    Session session;
    Services services;
    std::optional<async::Task<>> run;
};

} // namespace tramelo
