#pragma once

// How a choice parameter's value is picked: a list dialog, a menu anchored
// to the control that opened it, three fields that show the value and open
// a picker, and the chips of a mode selector. They hand the chosen text back
// and never reach the engine themselves. A choice is shown through the
// caller's ChoiceText (as given without one) and handed back as given.

#include "app/ui/route_result.h"
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_popup_ui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

using ChoiceList = std::vector<std::string>;
// How a choice reads on screen; empty: as given.
using ChoiceText = std::function<juce::String(const std::string& choice)>;

// The list's height limit in the dialog: min(n x 58 + 24, 360).
float choiceDialogListHeightLimit(std::size_t choiceCount) noexcept;

// The dialog's content: one row per choice, the current one bold with a
// check mark; a row closes the dialog's route with its choice.
class ChoiceDialog : public juce::Component
{
public:
    static constexpr float rowHeight = 58.0f, listPadding = 12.0f;

    ChoiceDialog(const ChoiceList& choices, std::optional<std::string> current, const juce::String& title, const ChoiceText& shown = {});
    ~ChoiceDialog() override;

    EditorGlassAlertDialog& getAlert() noexcept { return *alert; }
    // The rows as buttons, in list order, and the scrolling list around them.
    const std::vector<EditorGlassButton*>& getRows() const noexcept { return rows; }
    juce::Viewport& getList() noexcept;
    EditorGlassButton& getCloseButton() noexcept { return *closeButton; }

    void resized() override;
    bool hitTest(int x, int y) override;

private:
    class List;
    std::vector<EditorGlassButton*> rows;
    List* list = nullptr;
    EditorGlassButton* closeButton = nullptr;
    std::unique_ptr<EditorGlassAlertDialog> alert;
};

// The title of the dialog that picks a parameter's value: "Select" and the
// name as shown, the name first in a language that puts the verb last.
juce::String choiceDialogTitle(const juce::String& parameterName);

// Opens the choice dialog (medium haptic); none at once for an empty list.
ui::RouteResult<std::string> showTrameloChoiceDialog(const ChoiceList& choices, const juce::Component& context,
                                                     std::optional<std::string> current, const juce::String& title,
                                                     ChoiceText shown = {});

// Where the anchored menu goes in an overlay of the size: at least 124 and
// the anchor wide, 8 inside the edges, its top on the anchor's bottom - 1.
struct AnchoredMenuPlacement
{
    EditorMenuPosition position;
    float width;
};
AnchoredMenuPlacement anchoredChoiceMenuPlacement(juce::Rectangle<float> anchor, juce::Point<float> overlaySize) noexcept;

// Opens a menu under the anchor (light haptic); the picked item, the current
// one too, goes to onSelected. Without the anchor or the page's overlay it
// falls back to the dialog titled "Select". None at once for an empty list.
ui::RouteResult<std::string> showTrameloAnchoredChoiceMenu(const juce::Component* anchor, const ChoiceList& choices,
                                                           const juce::Component& pageContext, std::optional<std::string> current,
                                                           std::function<void(const std::string&)> onSelected);

// The value with a drop-down mark, taking the free width.
std::unique_ptr<EditorEffectControl> buildTrameloChoiceField(std::function<void()> onTap, const std::string& value);
// The value at most 76 wide with a drop-down mark, only as wide as it needs.
std::unique_ptr<EditorEffectControl> buildTrameloInlineChoiceField(std::function<void()> onTap, const std::string& value);
// A full-width row: the name on the left, the value bold on the right.
std::unique_ptr<EditorEffectControl> buildTrameloChoiceSettingTile(const std::string& parameterName, std::function<void()> onTap,
                                                                   const std::string& value);

// The mode selector: one pill chip per choice, the current one selected.
// Compact: the name in 54 px and the chips sharing one row; otherwise the
// name above chips that wrap.
class ModeSelectorTile : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float chipHeight = 32.0f, chipGap = 6.0f, compactNameWidth = 54.0f, nameHeight = 20.0f;

    ModeSelectorTile(const ChoiceList& choices, const juce::String& parameterName, std::function<void(const std::string&)> onSelected,
                     bool compact, std::optional<std::string> current, const ChoiceText& shown = {});

    const std::vector<EditorEffectControl*>& getChips() const noexcept { return chips; }
    juce::Component& getName() noexcept { return *name; }

    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    // The chips' boxes at a width, below the given top.
    std::vector<juce::Rectangle<float>> flow(float width, float top) const;

    bool compact;
    ChoiceList texts; // as shown
    std::unique_ptr<juce::Component> name;
    std::vector<std::unique_ptr<EditorEffectControl>> owned;
    std::vector<EditorEffectControl*> chips;
};

std::unique_ptr<ModeSelectorTile> buildDegradeModeSelectorTile(const ChoiceList& choices, const juce::String& parameterName,
                                                               std::function<void(const std::string&)> onSelected, bool compact,
                                                               std::optional<std::string> current, const ChoiceText& shown = {});

// The effect panels' inset box (radius 18): a faint light fill and border,
// brighter when selected.
EditorBoxDecoration trameloFxInsetDecoration(bool selected = false);
// The quiet pill text button of the effect panels: at least 34 high, neither
// primary nor destructive.
EditorPopupButton::Options trameloFxGhostButtonStyle();

} // namespace tramelo::widgets
