#include "app/screens/audio_editor/editor_write_gate.h"

#include "app/helpers/daw_project_access.h"
#include "embedding/async/scheduler.h"

namespace tramelo
{

void EditorWriteGate::require() const
{
    const std::lock_guard lock(mutex);
    if (closed)
        throw ProjectAccessDenied("The editor was closed.");
    const auto& run = async::Scheduler::current().isMessageThread() ? check : workerCheck;
    if (run)
        run();
}

void EditorWriteGate::close()
{
    const std::lock_guard lock(mutex);
    closed = true;
    check = nullptr;
    workerCheck = nullptr;
}

} // namespace tramelo
