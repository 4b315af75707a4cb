#pragma once

// A row's effect chain panel: the device strip in the expanded row, or, in
// params-only mode, the focused effect alone; read-only while the project
// may not be changed. The chain menu floats at its top right. All state and
// every operation live in RowEffectsPanelState; this view draws it, shows
// its dialogs and reports its height after each frame it was rebuilt in.

#include "app/ui/visibility_watch.h"
#include "app/widgets/effects_panel/row_effects_panel_state.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tramelo
{
class MixChangeHighlighter;
}

namespace tramelo::widgets
{

class AddEffectDialog;
class EffectChainMenu;
class EffectPresetStrip;
class EffectPageHolder;
class EffectParamsPage;
class EditorEffectMenuReveal;
class EffectsInspection;
class RowDeviceChainStrip;

class RowEffectsPanel : public juce::Component
{
public:
    static constexpr int headerHeight = 32, headerGap = 7, menuWidth = 220;

    RowEffectsPanel(RowEffectsPanelInputs inputs, MixChangeHighlighter* mixHighlighter);
    ~RowEffectsPanel() override;

    void update(RowEffectsPanelInputs inputs);
    RowEffectsPanelState& state() noexcept { return *panelState; }
    // The height its content asks for, at least the minimum.
    double contentHeight() const;

    RowDeviceChainStrip* strip() const noexcept { return chain.get(); }
    EffectsInspection* inspection() const noexcept { return readOnly.get(); }
    // The open effect's parameter page, while one is shown with its edits.
    EffectParamsPage* paramsPage() const noexcept;
    EditorEffectMenuReveal* menu() const noexcept;
    // The preset strip while the chain is shown and a load can run.
    EffectPresetStrip* presetStrip() const noexcept { return presets.get(); }
    // The message of the params-only mode ("Select an effect", "No effects on this row"), empty otherwise.
    juce::String message() const;
    // The add-effect dialog while it is open.
    AddEffectDialog* openDialog() const noexcept;

    // Off while the host hides the panel (another tab): no visuals run then.
    void setVisualsActive(bool active);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    enum class Mode
    {
        loading,
        readOnly,
        message,
        page,
        inspection,
        chain
    };
    Mode mode() const;
    void rebuild();
    void buildMenu();
    // Onstage: the host has it active and it and every parent are visible.
    void syncVisualsOnstage();
    async::Task<bool> confirmDelete(const juce::String& content);
    void openAddEffect(AddEffectDialogRequest request);
    void showPage();

    MixChangeHighlighter* highlighter;
    std::unique_ptr<RowEffectsPanelState> panelState;
    std::unique_ptr<RowDeviceChainStrip> chain;
    std::unique_ptr<juce::Component> chainHalo;
    std::unique_ptr<EffectsInspection> readOnly;
    std::unique_ptr<EffectPageHolder> pageHolder;
    std::unique_ptr<EffectPresetStrip> presets;
    std::unique_ptr<EffectChainMenu> chainMenu;
    juce::Component::SafePointer<juce::Component> dialog;
    std::int64_t menuRow = -1;
    bool heightPending = false;
    // What the last height report measured.
    struct MeasuredLayout
    {
        Mode mode;
        int width;
        double height;
        bool operator==(const MeasuredLayout&) const = default;
    };
    MeasuredLayout layoutNow() const;
    std::optional<MeasuredLayout> measuredLayout;
    // What paint() last drew from: a rebuild repaints the panel only when it
    // changes (children repaint what changed in them; a visual frame then
    // redraws only its card).
    std::optional<std::pair<Mode, juce::String>> paintedFrom;
    bool visualsAllowed = true;
    ui::VisibilityWatch visibility { *this, [this] { syncVisualsOnstage(); } };
};

} // namespace tramelo::widgets
