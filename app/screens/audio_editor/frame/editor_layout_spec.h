#pragma once

// The editor frame's layout values as pure functions of the window and a few
// editor flags. A full build (resize, language, text scale, keyboard)
// recomputes them once; the cheap rebuild reuses the last ones.

#include "app/ui/edge_insets.h"

#include <chrono>
#include <optional>
#include <string>

namespace tramelo
{

struct EditorLayoutSpec
{
    ui::EdgeInsets insets;
    double gap = 10.0;
    double barHeight = 42.0;

    // The window width's scale: 1.26 from 1900, 1.16 from 1600, 1.08 from
    // 1360, else (NaN included) 1.
    static double scaleFor(double windowWidth) noexcept;
    static EditorLayoutSpec fromSize(double windowWidth, double windowHeight) noexcept;
};

// The width the panel rules are computed for: at least 900; a width that is
// not a finite positive number is returned unchanged.
double tabletPanelSizingWidthFor(double windowWidth) noexcept;
double tabletLeftPanelWidthFor(double windowWidth) noexcept;
// 0 while collapsed; userWidth is the width the user dragged the panel to.
double tabletReservedRightPanelWidthFor(bool collapsed, std::optional<double> userWidth, double windowWidth) noexcept;

// The toolbar surface at the text scale, and the bar's content height (at least 58).
double topControlSurfaceHeight(float textScale) noexcept;
double tabletDesktopTopBarContentHeight(float textScale) noexcept;
// The content height plus the bar's insets (10 and 6) and a 16 px margin below.
double topBarReservedHeight(float textScale) noexcept;

// The on-screen keyboard's lift while the chat tracks it: its inset − 6, at least 0.
double editorKeyboardLift(bool chatTracksKeyboard, double keyboardBottomInset) noexcept;

struct EditorFrameInputs
{
    double width = 0.0, height = 0.0;
    float textScale = 1.0f;
    bool rightPanelCollapsed = true;
    std::optional<double> userRightPanelWidth;
    bool viewer = false;
    double chatBarGrowth = 0.0;
    double keyboardLift = 0.0;
};

// The values of one full build, handed to every layer.
struct EditorFrameLayout
{
    double width = 0.0, height = 0.0;
    bool viewer = false;
    EditorLayoutSpec layoutSpec;
    double keyboardLift = 0.0;
    double topBarReservedHeight = 90.0;
    double leftPanelWidth = 272.0;
    double reservedRightPanelWidth = 0.0;
    double dockBottomOffset = 0.0;
    double noticeBottomClearance = 0.0;
    double chatTapAwayBottom = 0.0;
    double producerCaptureOverlayBottom = 74.0;

    static EditorFrameLayout compute(const EditorFrameInputs& inputs) noexcept;
};

// Where the add-actions menu sits: distances from the window's right and
// bottom edges, its width and its maximum height.
struct EditorAddMenuPlacement
{
    double right = 10.0, bottom = 94.0, width = 288.0, maxHeight = 0.0;
    bool operator==(const EditorAddMenuPlacement&) const = default;
};

struct EditorRect
{
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    double width() const noexcept { return right - left; }
    double height() const noexcept { return bottom - top; }
    bool operator==(const EditorRect&) const = default;
};

// Anchored to the add button's window rectangle while one is laid out; bounds
// that cross on a tiny window resolve to the lower one.
EditorAddMenuPlacement addActionsMenuPlacement(double windowWidth, double windowHeight, double keyboardLift,
                                               std::optional<EditorRect> addButton) noexcept;

// The areas the pitch editor's and the capture deck's floating windows move in.
EditorRect pitchLabWindowArea(double windowWidth, double windowHeight, double topBarReserved) noexcept;
EditorRect captureDeckWindowArea(double windowWidth, double windowHeight, double topBarReserved, double keyboardLift) noexcept;

// The strip a top popup's tap-away region covers: from under the top bar to
// 156 px above the bottom, so the dock stays reachable.
EditorRect topPopupTapAwayRegion(double windowWidth, double windowHeight, double topBarReserved) noexcept;

// Top bar rules.
double topBarLeadingWidth(double windowWidth) noexcept;
bool usesCompactTopCenterBar(double windowWidth) noexcept;
double projectHeaderRightInset(double headerWidth) noexcept;
// The name as given unless it is blank, then "Untitled Project" (never translated).
std::string projectHeaderTitle(const std::string& projectName);

// Zero while the platform asks for reduced motion, else the given time.
std::chrono::milliseconds editorMotionDuration(int milliseconds);

} // namespace tramelo
