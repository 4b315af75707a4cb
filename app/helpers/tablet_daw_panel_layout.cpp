/*
 * Works out panel widths from a screen width and an optional dragged width, with no state kept
 * between calls. The right panel's width is settled last: it gets what a fixed reserve and the
 * left panel's width leave over, so a change to the left rule moves the right panel too. Unusable
 * input leads to fixed fallback widths.
 */
#include "app/helpers/tablet_daw_panel_layout.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
bool usable(double w) noexcept { return std::isfinite(w) && w > 0.0; }
bool usable(std::optional<double> w) noexcept { return w.has_value() && usable(*w); }
} // namespace

double TabletDawPanelLayout::boundedPreferredRightPanelWidth(std::optional<double> preferred) noexcept
{
    return usable(preferred) ? std::clamp(*preferred, 248.0, 920.0) : 326.0;
}

double TabletDawPanelLayout::expandedLeftPanelWidth(double screenWidth) noexcept
{
    if (! usable(screenWidth))
        return 272.0;
    // Below 520 nothing is free and the panel gets 0. A screen of 947 gives 427 * 0.5 = 213.5, one
    // of 948 gives 272.
    const auto free = std::max(0.0, screenWidth - 520.0);
    // The full width only once 428 are free: half of that would still be under 272.
    return free >= 428.0 ? 272.0 : free * 0.5;
}

double TabletDawPanelLayout::expandedRightPanelWidth(std::optional<double> preferred, double screenWidth) noexcept
{
    const auto width = boundedPreferredRightPanelWidth(preferred);
    if (! usable(screenWidth))
        return width;
    // A usable dragged width lowers the reserve, so it may take 120 more than the default could.
    const auto reserve = usable(preferred) ? 400.0 : 520.0;
    const auto available = std::max(0.0, screenWidth - reserve);
    const auto left = expandedLeftPanelWidth(screenWidth);
    if (available >= left + width)
        return width;
    // A preference of 600 on a 1200 screen has 800 available and 272 on the left, so 528 remain.
    // The lower bound gives 0 when the left panel already takes everything, so the result can fall
    // below 248.
    return std::clamp(available - left, 0.0, width);
}

bool TabletDawPanelLayout::usesCompactRightPanelHeader(double panelWidth) noexcept
{
    return std::isfinite(panelWidth) && panelWidth < 224.0;
}

double TabletDawPanelLayout::rightPanelHeaderSelectorWidth(bool compact, double panelWidth) noexcept
{
    // A compact header at 200 gives 200 - 20 - 48 - 6 = 126. A NaN width gives 82, because the
    // comparison inside std::max is false.
    return std::max(82.0, panelWidth - 20.0 - 48.0 - (compact ? 6.0 : 10.0));
}

double TabletDawPanelLayout::bottomTabletChatMaxWidthForScreen(double screenWidth) noexcept
{
    return usable(screenWidth) ? std::clamp(0.58 * screenWidth, 150.0, 760.0) : 150.0;
}

} // namespace tramelo
