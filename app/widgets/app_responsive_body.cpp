#include "app/widgets/app_responsive_body.h"

#include "app/ui/preferred_height.h"

#include <cmath>

namespace tramelo::widgets
{

AppResponsiveBody::AppResponsiveBody(std::unique_ptr<juce::Component> c, float w, ui::EdgeInsets p, bool fill)
    : child(std::move(c)), maxWidth(w), padding(p), fillHeight(fill)
{
    addAndMakeVisible(*child);
}

juce::Rectangle<float> AppResponsiveBody::placeIn(juce::Rectangle<float> area, std::optional<float> available) const
{
    const auto w = juce::jmin(maxWidth, area.getWidth());
    const auto x = area.getX() + (area.getWidth() - w) * 0.5f;
    const bool bounded = available.has_value() && std::isfinite(*available);
    const auto inner = w - padding.horizontal();
    const auto h = fillHeight && bounded ? *available : ui::preferredHeightOf(*child, inner) + padding.vertical();
    return { x, area.getY(), w, h };
}

void AppResponsiveBody::resized()
{
    // Inside a component the height is always known; a scrolling parent
    // sizes this body to the content and so leaves fillHeight without effect.
    const auto box = placeIn(getLocalBounds().toFloat(), static_cast<float>(getHeight()));
    child->setBounds(padding.deflate(box).toNearestInt());
}

} // namespace tramelo::widgets
