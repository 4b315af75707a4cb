/*
 * Turns the window size, text scale, keyboard lift and panel state into distances for the editor's
 * frame. EditorFrameLayout::compute gathers one build's values from the smaller functions, while
 * menu placement, window areas and top bar rules are asked for separately. Rectangles hold edges
 * in window coordinates, whereas menu and clearance values are distances from the bottom or right
 * edge. Nothing here keeps state between calls.
 */
#include "app/screens/audio_editor/frame/editor_layout_spec.h"

#include "app/core/text_units.h"
#include "app/helpers/tablet_daw_panel_layout.h"
#include "app/ui/media_settings.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
bool usable(double width) noexcept
{
    return std::isfinite(width) && width > 0.0;
}

// On a window too small for both bounds they cross; the lower bound is the
// one that keeps the menu above the dock, so it wins instead of throwing.
double clampLowerWins(double value, double low, double high)
{
    if (high < low)
        return low;
    return checkedClamp(value, low, high);
}
} // namespace

double EditorLayoutSpec::scaleFor(double w) noexcept
{
    if (w >= 1900.0)
        return 1.26;
    if (w >= 1600.0)
        return 1.16;
    if (w >= 1360.0)
        return 1.08;
    return 1.0;
}

EditorLayoutSpec EditorLayoutSpec::fromSize(double windowWidth, double) noexcept
{
    // Only the width sets the scale: at 1600 it is 1.16, so the gap becomes 11.6 and the bar 48.72
    // high.
    const auto s = scaleFor(windowWidth);
    EditorLayoutSpec layoutSpec;
    layoutSpec.insets = ui::EdgeInsets::only(static_cast<float>(16.0 * s), static_cast<float>(12.0 * s),
                                       static_cast<float>(16.0 * s), static_cast<float>(8.0 * s));
    layoutSpec.gap = 10.0 * s;
    layoutSpec.barHeight = 42.0 * s;
    return layoutSpec;
}

double tabletPanelSizingWidthFor(double w) noexcept
{
    return usable(w) ? std::max(900.0, w) : w;
}

double tabletLeftPanelWidthFor(double w) noexcept
{
    return TabletDawPanelLayout::expandedLeftPanelWidth(tabletPanelSizingWidthFor(w));
}

double tabletReservedRightPanelWidthFor(bool collapsed, std::optional<double> userWidth, double w) noexcept
{
    if (collapsed)
        return 0.0;
    return TabletDawPanelLayout::expandedRightPanelWidth(userWidth, tabletPanelSizingWidthFor(w));
}

double topControlSurfaceHeight(float textScale) noexcept
{
    return widgets::EditorToolbarStyle::surfaceHeight(textScale);
}

double tabletDesktopTopBarContentHeight(float textScale) noexcept
{
    return std::max(58.0, topControlSurfaceHeight(textScale));
}

double topBarReservedHeight(float textScale) noexcept
{
    // At the 58 minimum this gives 90, the same as EditorFrameLayout's default.
    return tabletDesktopTopBarContentHeight(textScale) + 10.0 + 6.0 + 16.0;
}

double editorKeyboardLift(bool chatTracksKeyboard, double keyboardBottomInset) noexcept
{
    // A non-finite inset counts as no keyboard; an inset of 300 lifts by 294, one of 4 by nothing.
    if (! chatTracksKeyboard || ! std::isfinite(keyboardBottomInset))
        return 0.0;
    return std::max(0.0, keyboardBottomInset - 6.0);
}

EditorFrameLayout EditorFrameLayout::compute(const EditorFrameInputs& in) noexcept
{
    EditorFrameLayout layout;
    layout.width = in.width;
    layout.height = in.height;
    layout.viewer = in.viewer;
    layout.layoutSpec = EditorLayoutSpec::fromSize(in.width, in.height);
    layout.keyboardLift = in.keyboardLift;
    layout.topBarReservedHeight = tramelo::topBarReservedHeight(in.textScale);
    layout.leftPanelWidth = tabletLeftPanelWidthFor(in.width);
    layout.reservedRightPanelWidth = tabletReservedRightPanelWidthFor(in.rightPanelCollapsed, in.userRightPanelWidth, in.width);
    // With no growth or lift this is 16 for a viewer and 78 otherwise, since the viewer case
    // leaves out the chat bar's growth.
    layout.noticeBottomClearance = in.viewer ? in.keyboardLift + 16.0 : in.chatBarGrowth + 68.0 + in.keyboardLift + 10.0;
    layout.chatTapAwayBottom = in.chatBarGrowth + 448.0 + 88.0 + 20.0 + in.keyboardLift;
    return layout;
}

EditorAddMenuPlacement addActionsMenuPlacement(double W, double H, double lift, std::optional<EditorRect> button) noexcept
{
    EditorAddMenuPlacement placement;
    placement.right = 10.0;
    placement.bottom = lift + 94.0;
    if (button.has_value())
    {
        // Turns the button's top edge into a distance from the bottom: with H 800, lift 0 and a
        // top of 700, 108 lies within 90 to 752 and is kept, which leaves a maxHeight of 644.
        placement.bottom = clampLowerWins(H - button->top + 8.0, lift + 90.0, H - 48.0);
        placement.right = clampLowerWins(W - button->right, 8.0, W - 8.0);
    }
    placement.width = std::clamp(288.0, 0.0, std::max(0.0, W - 20.0));
    placement.maxHeight = std::max(0.0, H - placement.bottom - 48.0);
    return placement;
}

EditorRect pitchLabWindowArea(double W, double H, double top) noexcept
{
    return { 8.0, top + 8.0, W - 8.0, top + 8.0 + std::max(320.0, H - 0.0 - top - 16.0) };
}

EditorRect captureDeckWindowArea(double W, double H, double top, double lift) noexcept
{
    // Above the 300 floor the bottom edge works out as H - lift - 8, so H 900, top 90 and lift 300
    // give 592.
    return { 8.0, top + 8.0, W - 8.0, top + 8.0 + std::max(300.0, H - lift - top - 16.0) };
}

EditorRect topPopupTapAwayRegion(double W, double H, double top) noexcept
{
    // The max keeps the region from turning inside out on a short window: with H 200 and top 90 it
    // is empty.
    return { 0.0, top, W, std::max(top, H - 156.0) };
}

double topBarLeadingWidth(double w) noexcept
{
    // The 12 matches the bar's left inset in EditorTopBar::build, so the leading area ends one
    // left panel width from the bar's left edge.
    return std::max(0.0, tabletLeftPanelWidthFor(w) - 12.0);
}

bool usesCompactTopCenterBar(double w) noexcept
{
    return w < 1100.0;
}

double projectHeaderRightInset(double headerWidth) noexcept
{
    return headerWidth >= 236.0 ? 10.0 : 0.0;
}

std::string projectHeaderTitle(const std::string& projectName)
{
    return trimmed(projectName).empty() ? std::string("Untitled Project") : projectName;
}

std::chrono::milliseconds editorMotionDuration(int ms)
{
    return ui::MediaSettings::animationsDisabled() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(ms);
}

} // namespace tramelo
