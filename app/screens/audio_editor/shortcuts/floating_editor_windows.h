#pragma once

// The floating editor windows above everything else in the editor: where
// they may go, and the shells of the sample browser and piano-roll windows
// (their places from the user's saved layouts, their sizes and grips). The
// views inside come with the sample browser and the piano roll.

#include "app/widgets/desktop_panel_shell.h"

#include <functional>

namespace tramelo
{

class EditorDesktopPreferences;

// The room of both windows in a layer of that size: 8 in from the top left,
// the width less 16 (at least 1), the height less 16 but at least 320, so on
// a short editor a window may reach past the bottom edge.
juce::Rectangle<float> floatingEditorWindowBounds(float layerWidth, float layerHeight) noexcept;

// The shells' parameters; the callbacks store layouts through the preferences.
widgets::DesktopPanelShell::Params sampleBrowserWindowShell(EditorDesktopPreferences& prefs, juce::Rectangle<float> bounds,
                                                            bool expanded, std::function<void(bool)> onExpandedChanged);
widgets::DesktopPanelShell::Params pianoRollWindowShell(EditorDesktopPreferences& prefs, juce::Rectangle<float> bounds, bool maximized,
                                                        std::function<void(bool)> onMaximizedChanged);

} // namespace tramelo
