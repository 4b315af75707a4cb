#include "app/screens/audio_editor/recording/editor_capture_quiescence.h"

#include "app/helpers/recording/recording_readiness_controller.h"
#include "app/screens/audio_editor/editor_session_hooks.h"
#include "embedding/common/required_services.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/tramelo_engine.h"

namespace tramelo
{

EditorCaptureQuiescence::EditorCaptureQuiescence(Session s, Services given) : session(s), services(std::move(given))
{
    requireServices("The editor's capture quiescence", {
        { static_cast<bool>(services.closePluginWindows), "closePluginWindows" },
    });
}

async::Task<> EditorCaptureQuiescence::quiesce()
{
    if (run.has_value())
        return *run;
    auto started = perform(session.alive);
    run = started;
    started.onComplete([this, alive = session.alive](const async::Outcome<void>& outcome) {
        // A failed run is forgotten so that the next call runs again; its
        // callers see the error themselves.
        if (! alive.isCancelled() && ! outcome.succeeded())
            run.reset();
    });
    return started;
}

async::Task<> EditorCaptureQuiescence::perform([[maybe_unused]] Alive alive)
{
    if (auto* readiness = session.hooks.recordingReadiness)
    {
        auto invalidating = readiness->invalidate();
        co_await invalidating;
    }
    auto disarming = TrameloEngine::disarmLiveMidiInstrumentRow();
    co_await disarming;
    // A window left open would go on changing a plug-in of a project that
    // can no longer be saved. An engine without the operation has none open.
    try
    {
        auto closing = services.closePluginWindows();
        co_await closing;
    }
    catch (const EngineMissingImplementationError&)
    {
    }
    auto forwarding = TrameloEngine::setDesktopKeyboardMidiForwardingEnabled(false);
    co_await forwarding;
}

} // namespace tramelo
