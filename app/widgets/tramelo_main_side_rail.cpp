/*
 * Builds and paints the shell's left rail and turns presses on its buttons into the owner's
 * callbacks. The stored options are the one source for the buttons: tabButtonOptions and
 * createButtonOptions derive a full set of button options from them, both at construction and on
 * each update. A press only calls the owner; the selected tab changes when the owner calls update.
 */
#include "app/widgets/tramelo_main_side_rail.h"

#include "app/ui/glass_painter.h"
#include "app/ui/layout.h"
#include "app/ui/tr.h"
#include "app/widgets/tramelo_shell_brand_mark.h"
#include "embedding/common/required_services.h"

namespace tramelo::widgets
{
namespace
{
constexpr float railRadius = 18.0f, buttonSize = 52.0f, tabSpacing = 14.0f, brandGap = 24.0f;

const char* tabName(TrameloMainTab tab)
{
    switch (tab)
    {
        case TrameloMainTab::home: return "home";
        case TrameloMainTab::platform: return "platform";
        case TrameloMainTab::projects: return "projects";
        case TrameloMainTab::account: break;
    }
    // Account leaves the switch by break, so this line serves it and also gives the function a
    // return value on every path. tabLabel is built the same way.
    return "account";
}
} // namespace

juce::String TrameloMainSideRail::tabLabel(TrameloMainTab tab)
{
    switch (tab)
    {
        case TrameloMainTab::home: return ui::tr("Home");
        case TrameloMainTab::platform: return ui::tr("Demos");
        case TrameloMainTab::projects: return ui::tr("Projects");
        case TrameloMainTab::account: break;
    }
    return ui::tr("Account");
}

juce::String TrameloMainSideRail::tabAsset(TrameloMainTab tab, bool active)
{
    // Home gives "assets/app_shell/nav_home_active.svg" when active and
    // "assets/app_shell/nav_home.svg" otherwise. The names from tabName are thus parts of file
    // names and are not translated.
    return juce::String("assets/app_shell/nav_") + tabName(tab) + (active ? "_active" : "") + ".svg";
}

TrameloMainSideRail::TrameloMainSideRail(Options o)
    : options(std::move(o)), shadow(railRadius, juce::Colours::black.withAlpha(0.22f), 18.0f, 0.0f, { 4.0f, 0.0f })
{
    requireServices("The side rail", { { options.onTabSelected != nullptr, "onTabSelected" }, { options.onCreateProject != nullptr, "onCreateProject" } });
    // The popover is moved out of the options, so options.brandPopover is null from here on and
    // brand is the owner. Without one, a plain brand mark of 54 stands in.
    brand = options.brandPopover != nullptr ? std::move(options.brandPopover) : TrameloShellRasterAsset::brandMark(54.0f);
    brand->setComponentID("tramelo-rail-info-popover");
    addAndMakeVisible(*brand);

    for (const auto tab : allMainTabs)
    {
        // The enum value is the slot number. update and getTabButton find buttons the same way,
        // and resized stacks them by it, so the enum's order is the order on screen.
        auto& slot = tabButtons[static_cast<size_t>(tab)];
        slot = std::make_unique<TrameloDesktopRailIconButton>(tabButtonOptions(tab));
        addAndMakeVisible(*slot);
    }
    createButton = std::make_unique<TrameloDesktopRailIconButton>(createButtonOptions());
    addAndMakeVisible(*createButton);
    setComponentID("tramelo-side-rail-panel");
}

TrameloDesktopRailIconButton::Options TrameloMainSideRail::tabButtonOptions(TrameloMainTab tab) const
{
    TrameloDesktopRailIconButton::Options b;
    b.label = tabLabel(tab);
    b.selected = options.currentTab == tab;
    // Uses the selected flag set just above, so the icon and the selected state cannot disagree.
    b.iconAsset = tabAsset(tab, b.selected);
    // The tab is captured by value because each button needs its own; the callback is looked up in
    // the options at the time of the press.
    b.onPressed = [this, tab] { options.onTabSelected(tab); };
    return b;
}

TrameloDesktopRailIconButton::Options TrameloMainSideRail::createButtonOptions() const
{
    TrameloDesktopRailIconButton::Options create;
    create.primary = true;
    create.selected = true;
    create.busy = options.creatingProject;
    create.label = options.creatingProject ? ui::tr("Creating project…") : ui::tr("New Project");
    create.icon = ui::KitIcon::add;
    // While a project is being created the button has no press handler, so a further press cannot
    // ask for a second one. The next update with the flag cleared puts it back.
    if (! options.creatingProject)
        create.onPressed = [this] { options.onCreateProject(); };
    return create;
}

void TrameloMainSideRail::update(TrameloMainTab currentTab, bool creatingProject)
{
    // Both values must be stored before the buttons are updated, since the option builders read
    // them from there.
    options.currentTab = currentTab;
    options.creatingProject = creatingProject;
    for (const auto tab : allMainTabs)
        tabButtons[static_cast<size_t>(tab)]->update(tabButtonOptions(tab));
    createButton->update(createButtonOptions());
}

TrameloMainSideRail::~TrameloMainSideRail() = default;

void TrameloMainSideRail::paint(juce::Graphics& g)
{
    // Only the right corners are round: the glass reaches 18 past the left edge.
    const auto b = getLocalBounds().toFloat();
    // Shadow and glass share one shape, from -18 to the right edge: 98 wide on a rail of 80.
    shadow.paint(g, b.withX(b.getX() - railRadius).withRight(b.getRight()), getLocalBounds());
    juce::Graphics::ScopedSaveState save(g);
    // Cuts off the strip left of 0 that holds the left round corners, leaving a straight edge
    // there. The saved state lifts the clip again at the end.
    g.reduceClipRegion(getLocalBounds());
    ui::GlassPainter::paint(g, b.withLeft(b.getX() - railRadius), { ui::GlassPreset::rail, ui::defaultTint(ui::GlassPreset::rail), railRadius });
}

void TrameloMainSideRail::resized()
{
    using namespace ui;
    // The brand keeps its own size if it has one; a component not yet sized gets 52, as a zero
    // size would make it invisible.
    const auto brandW = static_cast<float>(brand->getWidth() > 0 ? brand->getWidth() : buttonSize);
    const auto brandH = static_cast<float>(brand->getHeight() > 0 ? brand->getHeight() : buttonSize);
    std::vector<Layout> items { view(*brand, brandW, brandH), gap(brandGap) };
    for (size_t i = 0; i < tabButtons.size(); ++i)
    {
        // The first tab gets no gap here because brandGap already precedes it. With a top padding
        // of 56 and a brand 54 high, the tabs start at 134, 200, 266 and 332.
        if (i > 0)
            items.push_back(gap(tabSpacing));
        items.push_back(view(*tabButtons[i], buttonSize, buttonSize));
    }
    // The spacer takes up the height left over, which pushes the create button down to the bottom
    // padding of 26.
    items.push_back(spacer());
    items.push_back(view(*createButton, buttonSize, buttonSize));
    layout(padding(EdgeInsets::only(10.0f, options.topPadding, 10.0f, 26.0f), column(std::move(items), CrossAxis::centre)), getLocalBounds());
}

} // namespace tramelo::widgets
