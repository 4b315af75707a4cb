#pragma once

// Gives a tile its right-click menu: a secondary click anywhere on the child
// opens, at the pointer, the menu the tile's options button would open, and
// Escape closes it while the tile holds the focus. The innermost region under
// the pointer wins, so a member row's menu opens over its family tile's.

#include "app/screens/projects/project_menus.h"
#include "app/ui/preferred_height.h"
#include "app/ui/route_result.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tramelo
{

struct ProjectMenuLayout
{
    // From this window width on the menu is 240 wide with 44 px rows, 14 pt
    // labels and 20 px icons; below it 216, 36, 12 and 18.
    static constexpr int wideFromWidth = 700;
};

// The projects screen's glass menu under an anchor: a row per entry (its
// icon, then its label translated); completes with the chosen row's index,
// or none when dismissed or when the anchor is not laid out in a navigator.
ui::RouteResult<std::size_t> showProjectMenu(const juce::Component& anchor, const std::vector<ProjectMenuEntry>& entries);

class ProjectContextMenuRegion : public juce::Component, public ui::PreferredHeight
{
public:
    // The entries the menu shows now; an empty list opens nothing.
    using Entries = std::function<std::vector<ProjectMenuEntry>()>;
    using Choose = std::function<void(ProjectMenuAction)>;

    ProjectContextMenuRegion(std::unique_ptr<juce::Component> child, Entries entries, Choose choose);
    ~ProjectContextMenuRegion() override;

    juce::Component& getChild() noexcept { return *child; }
    bool isMenuOpen() const noexcept { return menuOpen; }
    // Where the open menu is anchored, in this region.
    juce::Point<int> menuAnchor() const { return anchor.getPosition(); }

    // Opens the menu at a point of the region (a right click's place).
    void openMenuAt(juce::Point<int> position);
    void closeMenu();

    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    // As tall as its child wants to be.
    float getPreferredHeight(float width) const override { return ui::preferredHeightOf(*child, width); }

private:
    std::unique_ptr<juce::Component> child;
    Entries entries;
    Choose choose;
    juce::Component anchor;
    std::function<void()> closeOpenMenu;
    bool menuOpen = false;
    std::shared_ptr<ProjectContextMenuRegion*> alive;
};

} // namespace tramelo
