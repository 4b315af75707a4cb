#include "app/ui/frosted_backdrop.h"

#include "app/ui/snapshot_blur.h"

namespace tramelo::ui
{

const juce::Image& FrostedBackdrop::under(const juce::Component& route, juce::Rectangle<int> card)
{
    auto* below = route.getParentComponent();
    if (card.isEmpty() || below == nullptr)
    {
        frosted = {};
        area = {};
        return frosted;
    }
    if (card == area && frosted.isValid())
        return frosted;
    juce::Image backdrop(juce::Image::ARGB, card.getWidth(), card.getHeight(), true);
    {
        juce::Graphics g(backdrop);
        for (auto* sibling : below->getChildren())
        {
            if (sibling == &route)
                break;
            if (! sibling->isVisible())
                continue;
            juce::Graphics::ScopedSaveState saved(g);
            g.setOrigin(sibling->getPosition() - route.getPosition() - card.getPosition());
            sibling->paintEntireComponent(g, true);
        }
    }
    frosted = boxBlurred(backdrop, radius);
    area = card;
    return frosted;
}

} // namespace tramelo::ui
