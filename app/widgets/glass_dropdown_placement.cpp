/*
 * Fixes the safe bounds L, T, R and B first, then the width and x, then the side and height. A
 * card attached to a corner or centre leaves early.
 */
#include "app/widgets/glass_dropdown_placement.h"

namespace tramelo::widgets
{

GlassDropdownPlacement GlassDropdownPlacement::compute(const Input& in) noexcept
{
    const auto W = in.overlaySize.x, H = in.overlaySize.y;
    const auto L = in.viewPadding.left + sideMargin;
    // Never left of L, so a tiny overlay gives a width of zero, not a negative one.
    const auto R = juce::jmax(L, W - sideMargin - in.viewPadding.right);
    const auto T = in.viewPadding.top + endMargin;
    const auto B = juce::jmax(T, H - endMargin - juce::jmax(in.keyboardInset, in.viewPadding.bottom));

    const auto cap = juce::jmin(in.maxWidth.value_or(R - L), R - L);
    // A minimum above the cap yields to it, keeping jlimit's limits in order.
    const auto floor = juce::jmin(in.minWidth.value_or(0.0f), cap);
    const auto w = juce::jlimit(floor, cap, in.anchor.getWidth());
    const auto a = in.anchor;
    const auto left = in.attach == Attach::topRightCorner ? a.getRight() - w : in.attach == Attach::topCentre ? a.getCentreX() - w * 0.5f : a.getX();
    const auto x = juce::jlimit(L, juce::jmax(L, R - w), left);

    if (in.attach != Attach::edge)
    {
        const auto available = juce::jmax(1.0f, juce::jlimit(0.0f, B - T, B - juce::jmax(T, a.getY())));
        const auto h = in.preferredHeight.has_value() ? juce::jmin(*in.preferredHeight, available) : available;
        return { { x, juce::jlimit(T, juce::jmax(T, B - h), a.getY()), w, h }, false };
    }

    const auto spaceBelow = juce::jlimit(0.0f, B - T, B - a.getBottom() - in.verticalGap);
    const auto spaceAbove = juce::jlimit(0.0f, B - T, a.getY() - in.verticalGap - T);
    const bool fitsBelow = ! in.preferredHeight.has_value() || spaceBelow >= *in.preferredHeight;
    // With preferAbove, 220 above suffices against 400 below, as 0.55 * 400 is 220. Otherwise the
    // card goes above only when its preferred height does not fit below and there is more room
    // above.
    const bool above = in.preferAbove ? spaceAbove >= 0.55f * spaceBelow : (! fitsBelow && spaceBelow < spaceAbove);

    const auto available = juce::jmax(1.0f, above ? spaceAbove : spaceBelow);
    const auto h = in.preferredHeight.has_value() ? juce::jmin(*in.preferredHeight, available) : available;
    auto y = above ? a.getY() - in.verticalGap - h : a.getBottom() + in.verticalGap;
    // The inner jmax keeps the limits ordered when the card is taller than B - T.
    y = juce::jlimit(T, juce::jmax(T, B - h), y);
    return { { x, y, w, h }, above };
}

} // namespace tramelo::widgets
