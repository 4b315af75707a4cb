#include "app/screens/audio_editor/editor_write_gate.h"

#include "app/helpers/daw_project_access.h"

namespace tramelo
{

void EditorWriteGate::require() const
{
    const std::lock_guard lock(mutex);
    if (closed)
        throw ProjectAccessDenied("The editor was closed.");
    if (check)
        check();
}

void EditorWriteGate::close()
{
    const std::lock_guard lock(mutex);
    closed = true;
    check = nullptr;
}

} // namespace tramelo
