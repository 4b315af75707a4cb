/*
 * Shows content on a frosted card, as a route placed against an anchor component.
 * makeGlassDropdownRoute measures the anchor and builds the route; placeContent() measures it
 * again at each layout and keeps the computed placement, which the transition reads to grow the
 * card from the right edge. Keys are offered to the content's rows before the route handles them.
 */
#include "app/widgets/tramelo_glass_dropdown.h"

#include "app/ui/contained_focus_traverser.h"
#include "app/ui/find_descendant.h"
#include "app/ui/media_settings.h"
#include "app/ui/next_turn.h"
#include "app/ui/tr.h"
#include "app/widgets/dropdown_rows.h"
#include "app/widgets/feedback_dialog_route.h"
#include "app/widgets/tramelo_feedback_surface.h"

namespace tramelo::widgets
{
namespace
{
constexpr int enterMs = 250, exitMs = 350;

// No value means the anchor cannot be placed: it has no navigator, or it or the navigator has no
// size yet.
std::optional<juce::Rectangle<float>> anchorInNavigator(const juce::Component& anchor)
{
    auto* nav = ui::Navigator::of(anchor);
    if (nav == nullptr || anchor.getWidth() <= 0 || anchor.getHeight() <= 0 || nav->getWidth() <= 0)
        return std::nullopt;
    return nav->getLocalArea(&anchor, anchor.getLocalBounds()).toFloat();
}

ui::Route::Options routeOptions()
{
    ui::Route::Options o;
    o.barrierColour = juce::Colours::transparentBlack;
    o.barrierDismissible = true;
    o.barrierLabel = ui::tr("Dismiss dropdown");
    o.enterMs = enterMs; // reduced motion makes every move jump
    o.exitMs = exitMs;
    return o;
}
} // namespace

// The cast is there because registering a listener needs a non-const component. atOpening serves
// as the position until placeContent() gets a newer one.
GlassDropdownRoute::GlassDropdownRoute(const juce::Component& a, juce::Rectangle<float> atOpening, std::unique_ptr<juce::Component> content, GlassDropdownOptions o)
    : Route(std::make_unique<TrameloFeedbackSurface>(std::move(content), o.padding, o.radius, o.colour, ui::FrostedBackdrop::defaultRadius), routeOptions()),
      anchor(const_cast<juce::Component*>(&a)), anchorRect(atOpening), options(o)
{
    // The keys stay with the open card: from the page behind, Tab's next Space
    // opened the same dropdown again over this one.
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    if (options.closesWithAnchor)
        anchor->addComponentListener(this);
}

GlassDropdownRoute::~GlassDropdownRoute()
{
    // Runs even when closesWithAnchor was off, as removing a listener that was never added does
    // nothing.
    if (anchor != nullptr)
        anchor->removeComponentListener(this);
}

void GlassDropdownRoute::componentBeingDeleted(juce::Component&)
{
    // On the next turn: the anchor may go while its window is taken down,
    // and this card with it.
    ui::onNextTurnWhileAlive(*this, [this] { pop(); });
}

std::unique_ptr<juce::ComponentTraverser> GlassDropdownRoute::createKeyboardFocusTraverser()
{
    return std::make_unique<ui::ContainedFocusTraverser>(*this);
}

bool GlassDropdownRoute::keyPressed(const juce::KeyPress& key)
{
    // The rows may sit deep inside the card, as a menu in a scroll view does, hence the search. A
    // key they do not take goes on to the route's own handling.
    if (isCurrent())
        if (auto* rows = ui::findSelfOrDescendant<DropdownRows>(getContent()); rows != nullptr && rows->rowKeyPressed(key))
            return true;
    return Route::keyPressed(key);
}

juce::Rectangle<int> GlassDropdownRoute::placeContent(juce::Rectangle<int> area)
{
    // If the anchor is gone or cannot be measured, the last known rectangle stands and the card
    // keeps its place.
    if (anchor != nullptr)
        if (auto now = anchorInNavigator(*anchor))
            anchorRect = *now;
    const auto& media = ui::MediaSettings::current();
    GlassDropdownPlacement::Input in;
    in.anchor = anchorRect;
    in.overlaySize = { static_cast<float>(area.getWidth()), static_cast<float>(area.getHeight()) };
    in.viewPadding = media.viewPadding;
    in.keyboardInset = media.keyboardBottomInset;
    in.verticalGap = options.verticalGap;
    in.minWidth = options.minWidth;
    in.maxWidth = options.maxWidth;
    in.preferredHeight = options.preferredHeight;
    in.preferAbove = options.preferAbove;
    in.attach = options.attach;
    // Kept in a member because transitionTransform() needs to know which side the card is on.
    placement = GlassDropdownPlacement::compute(in);

    // At most the placement's height; shorter when the content is.
    auto box = placement.box;
    // The edge next to the anchor stays and the far one moves. For a box from 100 to 300 and
    // content 120 high, a card above the anchor covers 180 to 300 and one below it 100 to 220.
    const auto h = juce::jmin(box.getHeight(), ui::preferredHeightOf(getContent(), box.getWidth()));
    if (placement.above)
        box = box.withTop(box.getBottom() - h);
    else
        box = box.withHeight(h);
    return box.toNearestInt();
}

juce::AffineTransform GlassDropdownRoute::transitionTransform(float value, juce::Rectangle<float> b) const
{
    // Grows out of the anchor: from the bottom centre above it, the top centre below, or its top-right corner.
    const float fromX = options.attach == GlassDropdownPlacement::Attach::topRightCorner ? 1.0f : 0.5f;
    return FeedbackDialogRoute::materialise.transformAt(value, b, { fromX, placement.above ? 1.0f : 0.0f });
}

float GlassDropdownRoute::transitionBlur(float value) const { return FeedbackDialogRoute::materialise.blurAt(value); }

namespace detail
{
// Returns null when the anchor cannot be measured, so callers must check; the content is then
// destroyed with the parameter.
std::unique_ptr<ui::Route> makeGlassDropdownRoute(const juce::Component& anchor, std::unique_ptr<juce::Component> content, GlassDropdownOptions options)
{
    const auto rect = anchorInNavigator(anchor);
    if (! rect.has_value())
        return nullptr;
    return std::make_unique<GlassDropdownRoute>(anchor, *rect, std::move(content), options);
}
} // namespace detail

} // namespace tramelo::widgets
