/*
 * Puts two write checks behind one mutex and a closed flag that is never reset: require picks a
 * check by the calling thread and runs it, and close refuses every later call.
 */
#include "app/screens/audio_editor/editor_write_gate.h"

#include "app/helpers/daw_project_access.h"
#include "embedding/async/scheduler.h"
#include "embedding/common/required_services.h"

namespace tramelo
{

EditorWriteGate::EditorWriteGate(std::function<void()> checkToUse, std::function<void()> workerCheckToUse)
    : check(std::move(checkToUse)), workerCheck(std::move(workerCheckToUse))
{
    // Tests the members, not the parameters, which the initializer list has already moved from.
    requireServices("The editor's write gate",
                    { { static_cast<bool>(check), "check" }, { static_cast<bool>(workerCheck), "workerCheck" } });
}

void EditorWriteGate::require() const
{
    // Held while the check runs, so a check must not call back into this gate: std::mutex is not
    // recursive.
    const std::lock_guard lock(mutex);
    if (closed)
        throw ProjectAccessDenied("The editor was closed.");
    // Both are cleared only when the gate closes, which refuses above.
    (async::Scheduler::current().isMessageThread() ? check : workerCheck)();
}

void EditorWriteGate::close()
{
    const std::lock_guard lock(mutex);
    closed = true;
    // Dropping the functions also releases whatever they captured.
    check = nullptr;
    workerCheck = nullptr;
}

} // namespace tramelo
