#pragma once

// The right panel's "FX" body: the selected row's focused effect alone, its
// parameter page in a RowEffectsPanel in params-only mode (keyed
// "tablet_right_row_fx_params_<row>_<index>", in a vertical scroll view);
// "No Plugin Selected" while the selected row has no focused effect; nothing
// without rows. Every input of the panel is an editor operation or an engine
// read; the panel's refetch after an undo, its read-back and its parameter
// reveal are registered with the editor under the page's own lifetime, so
// they are withdrawn with the page.

#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/panel/right_panel_blocks.h"
#include "app/widgets/effects_panel/row_effects_panel_state.h"
#include "embedding/async/cancellation_source.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tramelo
{

class AudioEditorScreenState2;

namespace widgets
{
class RowEffectsPanel;
}

// The panel's inputs for row r and live index i; registrations carry the page's lifetime.
widgets::RowEffectsPanelInputs tabletRowFxPanelInputs(AudioEditorScreenState2& state, std::int64_t row, std::int64_t index,
                                                      async::CancellationToken pageAlive);

class TabletRowEffectsPage : public RightPanelLiveBody
{
public:
    static constexpr double minHeight = 220.0;

    // Shows what the area's target is when it is built; a new target is a new page.
    explicit TabletRowEffectsPage(AudioEditorScreenState2& state);
    ~TabletRowEffectsPage() override;

    // The same target with new values: the panel's inputs again.
    void updateValues() override;

    widgets::RowEffectsPanel* effectsPanel() const noexcept { return panel.get(); }
    // "No Plugin Selected" (translated) while it shows it, else empty.
    juce::String message() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    widgets::RowEffectsPanelInputs pageInputs();
    void layOutPanel();

    AudioEditorScreenState2& state;
    std::optional<EditorRightPanel::RowEffectsPageTarget> target;
    async::CancellationSource alive;
    std::unique_ptr<juce::Viewport> scroller;
    std::unique_ptr<widgets::RowEffectsPanel> panel;
};

} // namespace tramelo
