#pragma once

// The contained export panel's success stage: the title, a preview player of
// the exported file (a new one for a new file) and its actions: share, show
// in the file manager, and export again.

#include "app/screens/audio_editor/panel/right_panel_blocks.h"

#include <memory>

namespace tramelo
{

class EditorExport;
struct EditorStateFields;

std::unique_ptr<RightPanelLiveBody> containedExportSuccessPanel(EditorExport& exporter, EditorStateFields& fields);

} // namespace tramelo
