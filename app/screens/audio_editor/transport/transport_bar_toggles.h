#pragma once

// The bottom dock's loop and metronome toggles: glass controls that show
// the project's state as selected and hand a tap to the transport bar. The
// metronome of a project that may not be changed is shown inert.

#include "app/l10n/l10n_context.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

class EditorTransportBar;
struct EditorProjectSettings;

std::unique_ptr<juce::Component> buildBottomLoopToggle(EditorTransportBar& bar, const EditorProjectSettings& settings,
                                                       const L10nContext& context);
std::unique_ptr<juce::Component> buildBottomMetronomeToggle(EditorTransportBar& bar, const EditorProjectSettings& settings,
                                                            const L10nContext& context);

} // namespace tramelo
