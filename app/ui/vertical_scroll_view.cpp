#include "app/ui/vertical_scroll_view.h"

#include <utility>

namespace tramelo::ui
{

VerticalScrollView::VerticalScrollView(std::unique_ptr<juce::Component> c) : content(std::move(c))
{
    viewport.setViewedComponent(content.get(), false);
    viewport.setScrollBarsShown(false, false, true, false);
    viewport.setScrollBarThickness(6);
    addAndMakeVisible(viewport);
}

void VerticalScrollView::resized()
{
    viewport.setBounds(getLocalBounds());
    const auto w = static_cast<float>(getWidth());
    content->setBounds(0, 0, getWidth(), juce::roundToInt(juce::jmax(static_cast<float>(getHeight()), preferredHeightOf(*content, w))));
    // A visible scroll bar would narrow the content; it scrolls by wheel and drag instead.
    viewport.setScrollBarsShown(false, false, true, false);
    if (startY.has_value() && getHeight() > 0)
        viewport.setViewPosition(0, *std::exchange(startY, std::nullopt));
}

} // namespace tramelo::ui
