#pragma once

#include "app/ui/edge_insets.h"
#include "app/ui/preferred_height.h"
#include "app/widgets/editor_popup_ui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tramelo::widgets
{

// A standard dialog button as callers describe it (a text, filled,
// elevated or outlined button); the alert redraws it as an editor popup
// button: primary when filled or elevated, destructive when its style's
// background is red (red over 1.4 times green and blue).
struct EditorDialogButton
{
    enum class Kind
    {
        text,
        filled,
        elevated,
        outlined
    };

    Kind kind = Kind::text;
    juce::String key;                  // the converted button's component id
    std::function<void()> onPressed;   // none: disabled
    bool autofocus = false;
    std::unique_ptr<juce::Component> child;
    std::optional<juce::Colour> backgroundColour; // the style's background, for no particular state

    static bool isDestructiveBackground(juce::Colour c) noexcept;
};

// An alert action: a standard button, converted, or any other view, placed unchanged.
using EditorAlertAction = std::variant<EditorDialogButton, std::unique_ptr<juce::Component>>;

// The alert's margins; the defaults are the ones nearly every caller uses.
struct EditorGlassAlertPaddings
{
    ui::EdgeInsets inset = ui::EdgeInsets::symmetric(20.0f, 24.0f);
    ui::EdgeInsets title = ui::EdgeInsets::only(20.0f, 18.0f, 20.0f, 12.0f);
    ui::EdgeInsets content = ui::EdgeInsets::symmetric(20.0f, 0.0f);
    ui::EdgeInsets actions = ui::EdgeInsets::only(20.0f, 14.0f, 20.0f, 18.0f);
};

// The editor's alert dialog: a title, optional content and a right-aligned
// wrap of action buttons on the application's glass dialog frame (at most
// 420 wide, radius 24, white glass at 30 %). Sections that are not given
// leave out their margins too. It closes by whatever its actions do.
class EditorGlassAlertDialog : public juce::Component
{
public:
    using Paddings = EditorGlassAlertPaddings;

    static constexpr float maxWidth = 420.0f;
    static constexpr float actionGap = 8.0f;

    EditorGlassAlertDialog(std::unique_ptr<juce::Component> title, std::unique_ptr<juce::Component> content, std::vector<EditorAlertAction> actions,
                           Paddings paddings = {});
    ~EditorGlassAlertDialog() override;

    // Title text: near-white, 18 px, semibold. Content text: near-white, 14 px, line height 1.4.
    static ui::KitText::Style titleStyle();
    static ui::KitText::Style contentStyle();

    // The card the dialog is drawn on (its position in this view).
    juce::Rectangle<int> getCardBounds() const;
    // The actions as placed: converted buttons and unchanged views, in order.
    std::vector<juce::Component*> getActionViews() const;
    juce::Component* getContentView() const noexcept { return contentView; }

    void resized() override;
    bool hitTest(int x, int y) override { return getCardBounds().contains(x, y); }

private:
    class Body;
    std::unique_ptr<juce::Component> frame;
    Body* body = nullptr;
    juce::Component* contentView = nullptr;
};

} // namespace tramelo::widgets
