#pragma once

#include <array>

namespace tramelo::widgets
{

// The signed-in shell's tabs, in rail order.
enum class TrameloMainTab
{
    home,
    platform,
    projects,
    account
};

inline constexpr std::array<TrameloMainTab, 4> allMainTabs { TrameloMainTab::home, TrameloMainTab::platform, TrameloMainTab::projects, TrameloMainTab::account };

} // namespace tramelo::widgets
