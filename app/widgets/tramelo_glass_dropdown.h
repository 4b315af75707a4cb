#pragma once

#include "app/ui/navigator.h"
#include "app/widgets/glass_dropdown_placement.h"

#include <memory>

namespace tramelo::widgets
{

struct GlassDropdownOptions
{
    juce::Colour colour = juce::Colour(0xFFF4F4F4).withAlpha(0.50f);
    std::optional<float> maxWidth, minWidth, preferredHeight;
    ui::EdgeInsets padding = ui::EdgeInsets::symmetric(4.0f, 1.0f);
    bool preferAbove = false;
    GlassDropdownPlacement::Attach attach = GlassDropdownPlacement::Attach::edge;
    float radius = 24.0f;
    float verticalGap = 0.0f;
    // The card closes on the next turn when its anchor goes (its owner was
    // rebuilt or taken away): a choice made there would reach no one. Off
    // only where the choice is kept for whatever replaced the anchor.
    bool closesWithAnchor = true;
};

// The route of a dropdown: the content on a glass card placed by its anchor
// (re-measured on every layout, so it follows the anchor), closed without a
// value by any press outside the card or by Escape. The card frosts what lies
// under it, so the screen below never reads through its items. Content that
// is DropdownRows takes the keys of its rows.
class GlassDropdownRoute : public ui::Route, private juce::ComponentListener
{
public:
    GlassDropdownRoute(const juce::Component& anchor, juce::Rectangle<float> anchorAtOpening, std::unique_ptr<juce::Component> content,
                       GlassDropdownOptions options);
    ~GlassDropdownRoute() override;

    juce::Rectangle<int> getCardBounds() const { return getContent().getBounds(); }

    bool keyPressed(const juce::KeyPress& key) override;
    // Tab moves among the card's controls and never to the page behind.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

protected:
    juce::Rectangle<int> placeContent(juce::Rectangle<int> area) override;
    juce::AffineTransform transitionTransform(float value, juce::Rectangle<float> bounds) const override;
    float transitionBlur(float value) const override;

private:
    void componentBeingDeleted(juce::Component& gone) override;

    juce::Component::SafePointer<juce::Component> anchor;
    juce::Rectangle<float> anchorRect;
    GlassDropdownOptions options;
    GlassDropdownPlacement placement;
};

namespace detail
{
// The route for the anchor, or nullptr when the anchor is not laid out in a navigator.
std::unique_ptr<ui::Route> makeGlassDropdownRoute(const juce::Component& anchor, std::unique_ptr<juce::Component> content, GlassDropdownOptions options);
}

// Opens the content as a glass card anchored to the control. Completes with
// the value the content closes it with (ui::Route::popFrom), or none when
// dismissed, or at once with none when the anchor has not been laid out.
template <typename T>
ui::RouteResult<T> showTrameloGlassDropdown(const juce::Component& anchor, std::unique_ptr<juce::Component> content, GlassDropdownOptions options = {})
{
    auto route = detail::makeGlassDropdownRoute(anchor, std::move(content), options);
    if (route == nullptr)
        return ui::RouteResult<T>::completed(std::nullopt);
    return ui::Navigator::of(anchor)->push<T>(std::move(route));
}

} // namespace tramelo::widgets
