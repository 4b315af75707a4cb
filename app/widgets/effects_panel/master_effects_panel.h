#pragma once

// The master bus's effect chain panel: a header row ending with the chain
// menu button, and below it a vertically scrolling area with the chain list
// and the "Add Effect" tile; an open effect's parameter page instead, which
// scrolls in the panel too (the rack gives the panel a fixed height); the
// read-only inspection while the project may not be changed. The "Master
// effects" menu floats at its top right. All state lives in
// MasterEffectsPanelState (the row panel's chain core in the master scope).

#include "app/ui/visibility_watch.h"
#include "app/widgets/effects_panel/master_effects_panel_state.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{
class MixChangeHighlighter;
}

namespace tramelo::widgets
{

class AddEffectDialog;
class EffectChainMenu;
class EffectPageHolder;
class EffectParamsPage;
class EffectPresetStrip;
class EditorEffectMenuReveal;
class EffectsInspection;
class MasterEffectsList;

class MasterEffectsPanel : public juce::Component
{
public:
    static constexpr int headerHeight = 32, headerGap = 6, menuWidth = 223;

    MasterEffectsPanel(MasterEffectsPanelInputs inputs, MixChangeHighlighter* mixHighlighter);
    ~MasterEffectsPanel() override;

    void update(MasterEffectsPanelInputs inputs);
    MasterEffectsPanelState& state() noexcept { return *panelState; }

    MasterEffectsList* list() const noexcept { return chainList.get(); }
    juce::Viewport* scroller() const noexcept { return chainScroller.get(); }
    EffectsInspection* inspection() const noexcept { return readOnly.get(); }
    EffectParamsPage* paramsPage() const noexcept;
    EditorEffectMenuReveal* menu() const noexcept;
    // The preset strip while the chain is shown and a load can run.
    EffectPresetStrip* presetStrip() const noexcept { return presets.get(); }
    AddEffectDialog* openDialog() const noexcept;
    // The height the header and the whole chain ask for.
    int contentHeight() const;

    void resized() override;

private:
    enum class Mode
    {
        readOnly,
        inspection,
        page,
        chain
    };
    Mode mode() const;
    void rebuild();

    MixChangeHighlighter* highlighter;
    std::unique_ptr<MasterEffectsPanelState> panelState;
    std::unique_ptr<juce::Viewport> chainScroller;
    std::unique_ptr<MasterEffectsList> chainList;
    std::unique_ptr<EffectsInspection> readOnly;
    // The open page's scroll view and the column it scrolls, the holder's host.
    std::unique_ptr<juce::Viewport> pageScroller;
    std::unique_ptr<juce::Component> pageColumn;
    std::unique_ptr<EffectPageHolder> pageHolder;
    std::unique_ptr<EffectPresetStrip> presets;
    std::unique_ptr<EffectChainMenu> chainMenu;
    juce::Component::SafePointer<juce::Component> dialog;
    // Its visuals run only while it shows.
    ui::VisibilityWatch visibility { *this, [this] { panelState->chain().setVisualsOnstage(isShowing()); } };
};

} // namespace tramelo::widgets
