#pragma once

#include "app/l10n/l10n_context.h"
#include "app/screens/audio_editor/visualizer/top_bar_master_visualizer_painter.h"
#include "app/screens/audio_editor/visualizer/top_bar_master_visualizer_state.h"
#include "app/ui/button_keys.h"
#include "app/ui/visibility_watch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

// The top bar's master output analyser: a button that shows the master in
// one of five modes, switches on a tap and offers the modes on a hold or a
// right click. The picture repaints in a layer of its own.
class EditorMasterOutputVisualizer : public juce::Component, public juce::SettableTooltipClient
{
public:
    EditorMasterOutputVisualizer(MeterBus& meters, bool active, ui::AppLifecycle& lifecycle, L10nContext context);
    ~EditorMasterOutputVisualizer() override;

    void update(MeterBus& meters, bool active);
    // A language change: the texts follow, the mode and picture stay.
    void setContext(L10nContext next);
    TopBarMasterVisualizerState& state() noexcept { return *visualizerState; }
    TopBarMasterVisualizerPainter& painter() noexcept { return *picturePainter; }

    juce::String accessibleValue() const;
    juce::String accessibleHint() const;

    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    // Return or Space switches the mode as a tap does; Shift+F10, the
    // keyboard's secondary click, opens the menu of the modes.
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType) override { keys.focusGained(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The menu's list of modes, with the current one checked.
    static std::unique_ptr<juce::Component> buildModeMenu(const L10nContext& context, TopBarVisualizerMode current);

private:
    void refresh();
    void showModeMenu();

    L10nContext context;
    TopBarMasterVisualizerPainter* picturePainter = nullptr;
    std::unique_ptr<juce::Component> surface;
    std::unique_ptr<TopBarMasterVisualizerState> visualizerState;
    juce::Component::SafePointer<EditorMasterOutputVisualizer> self { this };
    ui::ButtonKeys keys { *this };
    // It polls only while it shows.
    ui::VisibilityWatch visibility { *this, [this] {
        if (visualizerState != nullptr)
            visualizerState->setTickersEnabled(isShowing());
    } };
};

} // namespace tramelo
