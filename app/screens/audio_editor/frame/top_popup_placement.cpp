/*
 * Turns measured rectangles into a popup's top, left and width, and decides whether a press and
 * release make a tap. The layout expects rectangles in the host's coordinates, as
 * topPopupAnchorRect gives them, while the hit test takes a screen position. The tap record holds
 * at most one press, the latest.
 */
#include "app/screens/audio_editor/frame/top_popup_placement.h"

#include <algorithm>
#include <utility>

namespace tramelo
{
namespace
{
constexpr double topPopupSideInset = 11.0;
constexpr double topPopupGapBelow = 10.0;
} // namespace

TopPopupLayout resolveTopPopupLayout(const TopPopupAnchors& anchors, bool matchToolbarPillWidth, double preferredWidth, bool alignLeftToAnchor)
{
    if (! anchors.hostSize.has_value() || anchors.hostSize->x <= 0.0 || anchors.hostSize->y <= 0.0)
        return { 48.0, topPopupSideInset, preferredWidth };
    const auto hostWidth = anchors.hostSize->x;
    const auto& pill = anchors.toolbarPill;
    const auto& anchor = anchors.anchor;

    auto width = matchToolbarPillWidth && pill.has_value() ? pill->getWidth() : preferredWidth;
    width = std::min(width, std::max(0.0, hostWidth - 2.0 * topPopupSideInset));

    // The pill wins over the anchor for the centre and, further down, for the top; only left
    // alignment goes by the anchor.
    const auto centreX = pill.has_value() ? pill->getCentreX() : anchor.has_value() ? anchor->getCentreX() : hostWidth / 2.0;
    auto left = alignLeftToAnchor && anchor.has_value() ? anchor->getX() : centreX - width / 2.0;
    // In a host 400 wide, a popup 300 wide centred on x = 70 would start at -80 and is moved to
    // 11. The inner max keeps the upper limit from falling below the lower one in a very narrow
    // host, as std::clamp requires.
    left = std::clamp(left, topPopupSideInset, std::max(topPopupSideInset, hostWidth - width - topPopupSideInset));

    const auto& below = pill.has_value() ? pill : anchor;
    const auto top = below.has_value() ? below->getBottom() + topPopupGapBelow : 56.0;
    return { top, left, width };
}

std::optional<juce::Rectangle<double>> topPopupAnchorRect(const juce::Component* box, const juce::Component* host)
{
    if (box == nullptr || host == nullptr || box->getBounds().isEmpty() || host->getBounds().isEmpty())
        return std::nullopt;
    if (box->getTopLevelComponent() != host->getTopLevelComponent())
        return std::nullopt;
    // The smallest rectangle around the four transformed corners.
    return host->getLocalArea(box, box->getLocalBounds().toFloat()).toDouble();
}

bool isGlobalPointInsideKeyRect(const juce::Component* box, juce::Point<float> globalPoint)
{
    if (box == nullptr || box->getBounds().isEmpty())
        return false;
    const auto topLeft = box->getScreenPosition().toFloat();
    return juce::Rectangle<float>(topLeft.x, topLeft.y, static_cast<float>(box->getWidth()), static_cast<float>(box->getHeight())).contains(globalPoint);
}

void TopPopupTapAway::pointerDown(int pointer, juce::Point<float> position)
{
    pointerId = pointer;
    downAt = position;
    moved = false;
}

void TopPopupTapAway::pointerMove(int pointer, juce::Point<float> position)
{
    if (pointerId != pointer || ! downAt.has_value() || moved)
        return;
    // Once set, this stays set: dragging 15 px out and back is no tap, while exactly 10 px still
    // is.
    moved = downAt->getDistanceFrom(position) > slopPx;
}

void TopPopupTapAway::pointerCancel(int pointer)
{
    if (pointerId != pointer)
        return;
    *this = {};
}

bool TopPopupTapAway::consumePointerUp(int pointer, juce::Point<float> position)
{
    const auto pressed = std::exchange(*this, {});
    // The distance is tested again because the release may land away from the last reported move.
    return pressed.pointerId == pointer && pressed.downAt.has_value() && ! pressed.moved && pressed.downAt->getDistanceFrom(position) <= slopPx;
}

} // namespace tramelo
