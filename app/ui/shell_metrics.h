#pragma once

namespace tramelo::ui
{

// Layout questions about the shell. The desktop has fixed answers: no
// tablet-landscape layouts, a bottom padding of 28 kept free by shell pages
// (and by notices) and no bottom dock to keep clear of.
constexpr bool trameloUsesTabletLandscapeShell() noexcept { return false; }
constexpr float trameloShellBottomPadding() noexcept { return 28.0f; }
constexpr float trameloShellDockBottomInset() noexcept { return 0.0f; }

} // namespace tramelo::ui
