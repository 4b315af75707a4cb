#pragma once

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/project_document_builder.h"

namespace tramelo::testing
{

// The document the editor's saves would write now, without "undoHistory",
// built the one way they build it: from a snapshot.
inline Json projectDocumentOf(AudioEditorScreenState2& editor)
{
    return buildProjectJsonSnapshot(editor.snapshotProjectDocument());
}

} // namespace tramelo::testing
