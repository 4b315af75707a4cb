#pragma once

// The right panel's bodies (the mixer list of row cards, the selected-row
// inspector, the master rack) and the small blocks they share with the clip
// options: section title, label row, compact pill button, card decoration.

#include "app/screens/audio_editor/panel/right_daw_panel.h"
#include "app/widgets/editor_chrome_icon.h"
#include "app/widgets/editor_panel_ui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

struct ProjectModel;

// "MIDI Lane" for an instrument row, else "Audio Row" (translated).
std::string rightPanelRowTypeText(const ProjectModel& project, std::int64_t row);
// The name of the row's group (its trimmed group id's first match), else "None" (translated).
std::string rightPanelRowGroupText(const ProjectModel& project, std::int64_t row);

// A body whose components stay while its values change: a refresh with the
// same rows updates the values, a meter update the meters and readouts.
class RightPanelLiveBody : public juce::Component
{
public:
    virtual void updateValues() = 0;
};

// The header row: the selector (when it fits) and the export button at its end.
class RightPanelHeaderRow : public juce::Component
{
public:
    explicit RightPanelHeaderRow(RightPanelHeaderLayout layout);
    void setSelector(std::unique_ptr<juce::Component> selector);
    void setExportButton(std::unique_ptr<juce::Component> button);
    juce::Component* selector() const noexcept { return selectorView.get(); }
    juce::Component* exportButton() const noexcept { return exportView.get(); }
    const RightPanelHeaderLayout& layout() const noexcept { return values; }
    void resized() override;

private:
    RightPanelHeaderLayout values;
    std::unique_ptr<juce::Component> selectorView, exportView;
};

// ---- Shared blocks
std::unique_ptr<juce::Component> panelSectionTitle(const juce::String& title, std::optional<juce::String> value = std::nullopt);
// The label translated; the value as given.
std::unique_ptr<juce::Component> panelLabel(const std::string& label, const juce::String& value);
// The translated label, after the icon when one is given, on one centred line;
// its id is "tablet_right_panel_" and the English label, lower-cased without blanks.
std::unique_ptr<widgets::EditorPanelAction> compactPillButton(const std::string& label, std::optional<widgets::EditorChromeIcon> icon,
                                                              std::function<void()> onTap);
widgets::EditorBoxDecoration panelCardDecoration(std::optional<juce::Colour> accent);

struct RightPanelBlocks
{
    AudioEditorScreenState2& state;
    EditorRightPanel& area;
    MixChangeHighlighter& highlighter;
    double panelWidth;

    std::unique_ptr<RightPanelLiveBody> mixerList() const;
    std::unique_ptr<RightPanelLiveBody> selectedRowInspector() const;
    std::unique_ptr<RightPanelLiveBody> tabletMasterPanel() const;
    std::unique_ptr<juce::Component> emptySlot(const std::string& key) const;
};

} // namespace tramelo
