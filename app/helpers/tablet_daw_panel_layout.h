#pragma once

#include <optional>

namespace tramelo
{

// The width rules of the editor's docked panels in its tablet-style layout.
// A width is usable when it is finite and greater than 0.
struct TabletDawPanelLayout
{
    TabletDawPanelLayout() = delete;

    // The user's dragged right-panel width, bounded to 248..920; 326 without one.
    static double boundedPreferredRightPanelWidth(std::optional<double> preferred) noexcept;
    static double expandedLeftPanelWidth(double screenWidth) noexcept;
    static double expandedRightPanelWidth(std::optional<double> preferred, double screenWidth) noexcept;
    static bool usesCompactRightPanelHeader(double panelWidth) noexcept;
    static double rightPanelHeaderSelectorWidth(bool compact, double panelWidth) noexcept;
    static double bottomTabletChatMaxWidthForScreen(double screenWidth) noexcept;
};

} // namespace tramelo
