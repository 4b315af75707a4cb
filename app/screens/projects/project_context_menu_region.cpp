#include "app/screens/projects/project_context_menu_region.h"

#include "app/ui/navigator.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/tramelo_glass_dropdown.h"

namespace tramelo
{
namespace
{
constexpr float rowHeight = 36.0f;
constexpr float menuWidth = 216.0f;

// As tall as its rows: the dropdown sizes its card by the content's preferred height.
class ProjectMenuList : public juce::Component, public ui::PreferredHeight
{
public:
    explicit ProjectMenuList(std::vector<ProjectMenuEntry> entriesToShow) : entries(std::move(entriesToShow))
    {
        setComponentID("project_menu");
    }

    float getPreferredHeight(float) const override { return rowHeight * static_cast<float>(entries.size()); }

    void paint(juce::Graphics& g) override
    {
        g.setFont(juce::Font(12.0f));
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const auto row = rowBounds(i);
            g.setColour(entries[i].destructive ? juce::Colour(0xFFFF9B9B) : juce::Colour(0xFFF4F4F4));
            g.drawText(ui::tr(entries[i].label), row.reduced(16.0f, 0.0f), juce::Justification::centredLeft, true);
        }
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (rowBounds(i).contains(e.position))
                return ui::Route::popFrom(*this, i);
    }

private:
    juce::Rectangle<float> rowBounds(std::size_t i) const
    {
        return { 0.0f, rowHeight * static_cast<float>(i), static_cast<float>(getWidth()), rowHeight };
    }

    std::vector<ProjectMenuEntry> entries;
};
} // namespace

ui::RouteResult<std::size_t> showProjectMenu(const juce::Component& anchor, const std::vector<ProjectMenuEntry>& entries)
{
    widgets::GlassDropdownOptions options;
    options.minWidth = menuWidth;
    options.maxWidth = menuWidth;
    options.preferredHeight = rowHeight * static_cast<float>(entries.size());
    options.padding = {};
    return widgets::showTrameloGlassDropdown<std::size_t>(anchor, std::make_unique<ProjectMenuList>(entries), options);
}

ProjectContextMenuRegion::ProjectContextMenuRegion(std::unique_ptr<juce::Component> childToWrap, Entries entriesToShow, Choose onChoose)
    : child(std::move(childToWrap)), entries(std::move(entriesToShow)), choose(std::move(onChoose)),
      alive(std::make_shared<ProjectContextMenuRegion*>(this))
{
    setWantsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::focusContainer);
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
