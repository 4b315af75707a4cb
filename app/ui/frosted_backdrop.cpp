#include "app/ui/frosted_backdrop.h"

#include "app/ui/route.h"
#include "app/ui/snapshot_blur.h"

#include <vector>

namespace tramelo::ui
{
namespace
{
// Paints into g, whose origin is at the view's top left, what the window
// paints before the view.
void paintUnder(const juce::Component& view, juce::Graphics& g)
{
    std::vector<juce::Component*> chain; // from the window down to the view's parent
    for (auto* c = view.getParentComponent(); c != nullptr; c = c->getParentComponent())
        chain.insert(chain.begin(), c);
    // Where each level's origin lies in the view, as laid out.
    auto origin = -view.getPosition();
    for (auto it = chain.rbegin(); it + 1 != chain.rend(); ++it)
        origin -= (*it)->getPosition();
    for (std::size_t level = 0; level < chain.size(); ++level)
    {
        auto& host = *chain[level];
        const juce::Component& next = level + 1 < chain.size() ? *chain[level + 1] : view;
        // A child shows only inside its parent.
        g.reduceClipRegion(host.getLocalBounds() + origin);
        {
            juce::Graphics::ScopedSaveState saved(g);
            g.setOrigin(origin);
            // A route's barrier fades in with it: under its content it is taken as it stands once shown.
            if (auto* route = dynamic_cast<Route*>(&host))
                g.fillAll(route->getOptions().barrierColour);
            else
                host.paint(g);
        }
        for (auto* child : host.getChildren())
        {
            if (child == &next)
                break;
            if (! child->isVisible())
                continue;
            juce::Graphics::ScopedSaveState saved(g);
            g.setOrigin(origin);
            if (child->isTransformed())
                g.addTransform(child->getTransform());
            if (! g.reduceClipRegion(child->getBounds()))
                continue;
            g.setOrigin(child->getPosition());
            child->paintEntireComponent(g, false);
        }
        origin += next.getPosition();
    }
}
} // namespace

const juce::Image& FrostedBackdrop::under(const juce::Component& view, juce::Rectangle<int> card)
{
    auto* top = view.getTopLevelComponent();
    if (card.isEmpty() || top == &view)
    {
        frosted = {};
        area = {};
        return frosted;
    }
    // As laid out: an entrance's transform does not count as a move.
    auto inTop = card;
    for (auto* c = &view; c != top; c = c->getParentComponent())
        inTop += c->getPosition();
    if (inTop == area && frosted.isValid())
        return frosted;
    juce::Image backdrop(juce::Image::ARGB, card.getWidth(), card.getHeight(), true);
    {
        juce::Graphics g(backdrop);
        g.setOrigin(-card.getPosition());
        paintUnder(view, g);
    }
    frosted = boxBlurred(backdrop, radius);
    area = inTop;
    return frosted;
}

void FrostedBackdrop::paint(juce::Graphics& g, const juce::Component& view, juce::Rectangle<int> card, float cornerRadius,
                            const juce::AffineTransform& transform, float opacity)
{
    const auto& image = under(view, card);
    if (! image.isValid() || opacity <= 0.0f)
        return;
    juce::Path shape;
    shape.addRoundedRectangle(card.toFloat(), cornerRadius);
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(shape, transform);
    g.setOpacity(juce::jmin(1.0f, opacity));
    g.drawImageTransformed(image, juce::AffineTransform::translation(card.getPosition().toFloat()).followedBy(transform));
}

} // namespace tramelo::ui
