#include "app/screens/projects/project_context_menu_region.h"

#include "app/ui/navigator.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/asset_image.h"
#include "app/widgets/dropdown_rows.h"
#include "app/widgets/tramelo_glass_dropdown.h"

namespace tramelo
{
namespace
{
// The menu's measures: roomier once the screen is 700 wide.
struct MenuMetrics
{
    float width, rowHeight, fontSize, iconSize;

    static MenuMetrics forScreenWidth(int screenWidth)
    {
        return screenWidth >= ProjectMenuLayout::wideFromWidth ? MenuMetrics { 240.0f, 44.0f, 14.0f, 20.0f } : MenuMetrics { 216.0f, 36.0f, 12.0f, 18.0f };
    }
};

// As tall as its rows: the dropdown sizes its card by the content's preferred
// height. The keys' highlight is a light fill over the row.
class ProjectMenuList : public juce::Component, public ui::PreferredHeight, public widgets::DropdownRows
{
public:
    ProjectMenuList(std::vector<ProjectMenuEntry> entriesToShow, MenuMetrics m) : entries(std::move(entriesToShow)), metrics(m)
    {
        setComponentID("project_menu");
        // An entry names its icon by asset path; the icons of the platform's
        // set (the tiles' actions) join with those actions.
        for (const auto& entry : entries)
        {
            auto icon = juce::String(entry.icon).endsWith(".svg") ? widgets::AssetImage::loadDrawable(entry.icon) : nullptr;
            if (icon != nullptr)
                widgets::AssetImage::tint(*icon, textColour(entry));
            icons.push_back(std::move(icon));
        }
    }

    float getPreferredHeight(float) const override { return metrics.rowHeight * static_cast<float>(entries.size()); }

    void paint(juce::Graphics& g) override
    {
        g.setFont(juce::Font(metrics.fontSize));
        if (const auto lit = highlightedRow())
        {
            g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.08f));
            g.fillRect(rowBounds(static_cast<std::size_t>(*lit)));
        }
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            auto row = rowBounds(i).reduced(16.0f, 0.0f);
            if (icons[i] != nullptr)
            {
                const auto box = row.removeFromLeft(metrics.iconSize).withSizeKeepingCentre(metrics.iconSize, metrics.iconSize);
                widgets::AssetImage::drawWithin(g, *icons[i], box);
                row.removeFromLeft(12.0f);
            }
            g.setColour(textColour(entries[i]));
            g.drawText(ui::tr(entries[i].label), row, juce::Justification::centredLeft, true);
        }
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (rowBounds(i).contains(e.position))
                return ui::Route::popFrom(*this, i);
    }

private:
    int rowCount() const override { return static_cast<int>(entries.size()); }
    void chooseRow(int row) override { ui::Route::popFrom(*this, static_cast<std::size_t>(row)); }
    void highlightChanged() override { repaint(); }

    static juce::Colour textColour(const ProjectMenuEntry& entry)
    {
        return entry.destructive ? juce::Colour(0xFFFF9B9B) : juce::Colour(0xFFF4F4F4);
    }

    juce::Rectangle<float> rowBounds(std::size_t i) const
    {
        return { 0.0f, metrics.rowHeight * static_cast<float>(i), static_cast<float>(getWidth()), metrics.rowHeight };
    }

    std::vector<ProjectMenuEntry> entries;
    MenuMetrics metrics;
    std::vector<std::unique_ptr<juce::Drawable>> icons;
};
} // namespace

ui::RouteResult<std::size_t> showProjectMenu(const juce::Component& anchor, const std::vector<ProjectMenuEntry>& entries)
{
    // The screen's width is the window's, where the menu opens.
    const auto* window = anchor.getTopLevelComponent();
    const auto metrics = MenuMetrics::forScreenWidth(window != nullptr ? window->getWidth() : 0);
    widgets::GlassDropdownOptions options;
    options.minWidth = metrics.width;
    options.maxWidth = metrics.width;
    options.preferredHeight = metrics.rowHeight * static_cast<float>(entries.size());
    options.padding = {};
    return widgets::showTrameloGlassDropdown<std::size_t>(anchor, std::make_unique<ProjectMenuList>(entries, metrics), options);
}

ProjectContextMenuRegion::ProjectContextMenuRegion(std::unique_ptr<juce::Component> childToWrap, Entries entriesToShow, Choose onChoose)
    : child(std::move(childToWrap)), entries(std::move(entriesToShow)), choose(std::move(onChoose)),
      alive(std::make_shared<ProjectContextMenuRegion*>(this))
{
    // Not a Tab stop of its own: the tile inside is, and a right click gives
    // the keys to it, from where Escape reaches the region. Nor a container
    // to readers: a reader meets the tile and the member rows inside it
    // beside each other in the list, with no unnamed group around each.
    addAndMakeVisible(*child);
    // Clicks over the child's transparent parts reach the region too.
    child->addMouseListener(this, true);
    anchor.setInterceptsMouseClicks(false, false);
    addChildComponent(anchor);
}

ProjectContextMenuRegion::~ProjectContextMenuRegion()
{
    *alive = nullptr;
    closeMenu();
}

std::unique_ptr<juce::AccessibilityHandler> ProjectContextMenuRegion::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}

void ProjectContextMenuRegion::resized()
{
    child->setBounds(getLocalBounds());
}

void ProjectContextMenuRegion::mouseUp(const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    // Nested regions: the innermost one under the pointer opens its menu.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
        if (dynamic_cast<ProjectContextMenuRegion*>(c) != nullptr)
            return;
    grabKeyboardFocus();
    openMenuAt(e.getEventRelativeTo(this).getPosition());
}

void ProjectContextMenuRegion::openMenuAt(juce::Point<int> position)
{
    const auto shown = entries ? entries() : std::vector<ProjectMenuEntry> {};
    if (shown.empty() || menuOpen || ui::Navigator::of(*this) == nullptr)
        return;
    anchor.setBounds(position.x, position.y, 1, 1);
    auto result = showProjectMenu(anchor, shown);
    if (result.isComplete())
        return;
    menuOpen = true;
    auto* navigator = ui::Navigator::of(*this);
    juce::Component::SafePointer<ui::Route> route(navigator != nullptr ? navigator->currentRoute() : nullptr);
    closeOpenMenu = [route] {
        if (route != nullptr)
            route->pop();
    };
    result.then([weak = std::weak_ptr<ProjectContextMenuRegion*>(alive), shown](std::optional<std::size_t> chosen) {
        const auto self = weak.lock();
        if (self == nullptr || *self == nullptr)
            return;
        (*self)->menuOpen = false;
        (*self)->closeOpenMenu = nullptr;
        if (chosen.has_value() && *chosen < shown.size() && (*self)->choose)
            (*self)->choose(shown[*chosen].action);
    });
}

void ProjectContextMenuRegion::closeMenu()
{
    if (auto close = std::exchange(closeOpenMenu, nullptr))
        close();
}

bool ProjectContextMenuRegion::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && menuOpen)
    {
        closeMenu();
        return true;
    }
    return false;
}

} // namespace tramelo
