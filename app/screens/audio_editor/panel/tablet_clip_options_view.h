#pragma once

// The clip inspector's view in the right panel: the clip's name with its
// inline rename, its tone (normalise, gain, pitch), its tempo mode and its
// actions. Built for one clip; a refresh updates its values in place.

#include "app/screens/audio_editor/panel/right_panel_blocks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace tramelo
{

class AudioEditorScreenState2;
class EditorClipInspector;

std::unique_ptr<RightPanelLiveBody> tabletClipOptionsView(AudioEditorScreenState2& state, EditorClipInspector& inspector,
                                                          std::int64_t clipIndex);

} // namespace tramelo
