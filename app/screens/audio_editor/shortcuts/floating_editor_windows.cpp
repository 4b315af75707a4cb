/*
 * Builds the parameters for the two floating window shells and the area they may occupy.
 * windowShell fills in what both share, including the callbacks that save or reset a layout under
 * the window's id; each public function then adds its own sizes and grips.
 */
#include "app/screens/audio_editor/shortcuts/floating_editor_windows.h"

#include "app/screens/audio_editor/shortcuts/editor_desktop_preferences.h"

namespace tramelo
{
namespace
{
// The callbacks keep a reference to the preferences, which must outlive the shell, but their own
// copy of the id. That id is also the key for reading the saved layout, so changing it would lose
// the user's placement.
widgets::DesktopPanelShell::Params windowShell(EditorDesktopPreferences& prefs, const std::string& windowId, juce::Rectangle<float> bounds,
                                               bool maximized, std::function<void(bool)> onMaximizedChanged)
{
    widgets::DesktopPanelShell::Params p;
    p.bounds = bounds;
    p.layout = prefs.desktopWindowLayoutFor(windowId);
    p.fullscreen = maximized;
    p.onFullscreenChanged = std::move(onMaximizedChanged);
    p.onLayoutChanged = [&prefs, windowId](const DesktopEditorWindowLayout& layout) { prefs.updateDesktopWindowLayout(windowId, layout); };
    p.onResetDefault = [&prefs, windowId] { prefs.resetDesktopWindowLayout(windowId); };
    p.shadows = widgets::DesktopPanelShell::standardShadows();
    p.cornerRadius = 18.0f;
    p.dragBandLeftInset = 22.0f;
    return p;
}
} // namespace

juce::Rectangle<float> floatingEditorWindowBounds(float layerWidth, float layerHeight) noexcept
{
    // A layer of 1000 by 700 gives 984 by 684; one only 300 high gives 320, not 284.
    return { 8.0f, 8.0f, std::max(layerWidth - 16.0f, 1.0f), std::max(layerHeight - 16.0f, 320.0f) };
}

widgets::DesktopPanelShell::Params sampleBrowserWindowShell(EditorDesktopPreferences& prefs, juce::Rectangle<float> bounds,
                                                            bool expanded, std::function<void(bool)> onExpandedChanged)
{
    auto p = windowShell(prefs, "sample_browser", bounds, expanded, std::move(onExpandedChanged));
    p.minWidth = 360.0f;
    p.minHeight = 320.0f;
    p.menuBandHeight = 52.0f;
    p.dragBandHeight = 52.0f;
    p.dragBandRightInset = 190.0f;
    p.cornerHandleSize = 32.0f;
    return p;
}

// Here the menu band is taller than the drag band, 88 against 42.
widgets::DesktopPanelShell::Params pianoRollWindowShell(EditorDesktopPreferences& prefs, juce::Rectangle<float> bounds, bool maximized,
                                                        std::function<void(bool)> onMaximizedChanged)
{
    auto p = windowShell(prefs, "piano_roll", bounds, maximized, std::move(onMaximizedChanged));
    p.minWidth = 520.0f;
    p.minHeight = 280.0f;
    p.menuBandHeight = 88.0f;
    p.dragBandHeight = 42.0f;
    p.dragBandRightInset = 320.0f;
    p.cornerHandleSize = 20.0f;
    return p;
}

} // namespace tramelo
