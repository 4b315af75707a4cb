#pragma once

#include "app/widgets/cached_shadow.h"
#include "app/widgets/tramelo_desktop_rail_icon_button.h"
#include "app/widgets/tramelo_main_tab.h"

#include <array>
#include <functional>
#include <memory>

namespace tramelo::widgets
{

// The vertical glass rail at the left of the shell, 80 wide: the brand
// popover at the top, one button per tab, the create button at the bottom.
// It holds no navigation state: the shell rebuilds it when the tab or the
// creating flag changes.
class TrameloMainSideRail : public juce::Component
{
public:
    struct Options
    {
        TrameloMainTab currentTab = TrameloMainTab::projects;
        // Both required: a missing one is a construction error.
        std::function<void(TrameloMainTab)> onTabSelected;
        std::function<void()> onCreateProject;
        std::unique_ptr<juce::Component> brandPopover; // the shell's brand button with its popover
        float topPadding = 56.0f;
        bool creatingProject = false;
    };

    static constexpr int width = 80;

    explicit TrameloMainSideRail(Options options);
    ~TrameloMainSideRail() override;

    // The shell's new tab and creating flag; the buttons change in place, so
    // their backgrounds cross-fade.
    void update(TrameloMainTab currentTab, bool creatingProject);

    static juce::String tabLabel(TrameloMainTab tab);
    static juce::String tabAsset(TrameloMainTab tab, bool active);

    TrameloDesktopRailIconButton& getTabButton(TrameloMainTab tab) { return *tabButtons.at(static_cast<size_t>(tab)); }
    TrameloDesktopRailIconButton& getCreateButton() { return *createButton; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    TrameloDesktopRailIconButton::Options tabButtonOptions(TrameloMainTab tab) const;
    TrameloDesktopRailIconButton::Options createButtonOptions() const;

    Options options;
    std::unique_ptr<juce::Component> brand;
    std::array<std::unique_ptr<TrameloDesktopRailIconButton>, 4> tabButtons;
    std::unique_ptr<TrameloDesktopRailIconButton> createButton;
    // Kept: the buttons' hovers and cross-fades repaint the rail under them.
    CachedShadow shadow;
};

} // namespace tramelo::widgets
