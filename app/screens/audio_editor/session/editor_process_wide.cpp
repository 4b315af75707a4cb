/*
 * Keeps one record for the whole process, through which a closing editor's engine shutdown or
 * background exit reaches the next editor.
 */
#include "app/screens/audio_editor/session/editor_process_wide.h"

#include "tramelo_engine/tramelo_engine.h"

namespace tramelo
{

EditorProcessWide& EditorProcessWide::shared()
{
    static EditorProcessWide process;
    return process;
}

EditorExit::PendingBackgroundLeave EditorProcessWide::pendingBackgroundLeaveOfProcess()
{
    auto& wide = shared();
    return { wide.pendingBackgroundLeave, wide.pendingBackgroundLeaveRetry, wide.pendingBackgroundLeaveSerial };
}

async::Task<> EditorProcessWide::shutdownEngineForEditor()
{
    auto running = TrameloEngine::shutdown();
    auto& wide = shared();
    // If shutdown 1 ends after shutdown 2 was registered, its callback holds serial 1, finds 2 and
    // leaves the newer task in place.
    const auto serial = ++wide.pendingEngineShutdownSerial;
    wide.pendingEngineShutdown = running;
    // Only the shutdown still registered is forgotten: a later one stays.
    running.onComplete([serial](const async::Outcome<void>&) {
        auto& current = shared();
        if (current.pendingEngineShutdownSerial == serial)
            current.pendingEngineShutdown.reset();
    });
    return running;
}

} // namespace tramelo
