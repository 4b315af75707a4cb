/*
 * Builds a settings menu as one vertical stack of owned components and throws the whole stack away
 * whenever the page or the options change. A page button goes through later to showSection, which
 * sets page, tells the owner and calls build; update replaces the options and calls build on the
 * same page. build asks the owner's callbacks for rows and footer, adds the menu's own headings
 * and buttons, then sizes itself. getPreferredHeight and resized walk the same items with the same
 * gap, so the height asked for matches the layout.
 */
#include "app/widgets/project_settings_menu.h"

#include "app/l10n/l10n.h"
#include "app/ui/next_turn.h"
#include "app/widgets/asset_image.h"
#include "app/widgets/editor_glass_button.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/waits.h"
#include "app/ui/primary_presses_only.h"

#include <algorithm>

namespace tramelo::widgets
{
namespace
{
using EditorChromeColours::offWhite;

juce::String text(const L10nContext& context, const char* english)
{
    // fromUTF8 keeps accented and Japanese letters whole, which the plain char pointer constructor
    // of juce::String does not promise. It copies the characters, so nothing points into the
    // translation afterwards.
    return juce::String::fromUTF8(L10n::translate(context, english).c_str());
}

void drawIcon(juce::Graphics& g, const juce::Drawable* icon, juce::Rectangle<float> box, float alpha)
{
    // A missing drawable leaves its slot blank. The callers have already cut the slot from their
    // box, so the label stays where it is.
    if (icon != nullptr)
        AssetImage::drawWithin(g, *icon, box, alpha);
}

// A centred heading line.
class MenuHeading : public juce::Component
{
public:
    MenuHeading(juce::String t, float size, juce::Justification j) : title(std::move(t)), fontSize(size), justification(j)
    {
        // The heading lets the mouse through to whatever lies behind it.
        setInterceptsMouseClicks(false, false);
        setTitle(title);
        // A 17-point heading gets 17 * 1.4 + 4 = 27.8, rounded to 28. The width of 300 only lasts
        // until the menu lays out its items.
        setSize(300, juce::roundToInt(fontSize * 1.4f + 4.0f));
    }
    void paint(juce::Graphics& g) override
    {
        g.setColour(offWhite);
        g.setFont(juce::Font(fontSize, juce::Font::bold));
        // One line at most: a long translation is squeezed, then cut, but does not wrap.
        g.drawFittedText(title, getLocalBounds(), justification, 1);
    }

private:
    juce::String title;
    float fontSize;
    juce::Justification justification;
};

// One row of the root page: the section's icon, its label and a chevron.
class SectionButton : public ui::PrimaryClickButton
{
public:
    SectionButton(const juce::String& label, const juce::String& iconPath, std::function<void()> onTap)
        : ui::PrimaryClickButton(label), icon(AssetImage::loadDrawable(iconPath)),
          chevron(AssetImage::loadDrawable("assets/daw/row_chevron_right.svg"))
    {
        setTitle(label);
        setWantsKeyboardFocus(false);
        onClick = std::move(onTap);
        setSize(300, juce::roundToInt(ProjectSettingsMenu::sectionButtonHeight));
    }
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override
    {
        auto box = getLocalBounds().toFloat();
        // Pressed wins over highlighted, as a pressed button is usually under the pointer too.
        g.setColour(offWhite.withAlpha(down ? 0.16f : highlighted ? 0.11f : 0.07f));
        g.fillRoundedRectangle(box, 14.0f);
        box.reduce(14.0f, 0.0f);
        // Each remove call shrinks box, so the order sets the layout. A 300-wide row has 272 after
        // the side margins, and 224 for the label once icon (20), chevron (16) and gap (12) are
        // taken.
        drawIcon(g, icon.get(), box.removeFromLeft(20.0f).withSizeKeepingCentre(20.0f, 20.0f), 0.9f);
        drawIcon(g, chevron.get(), box.removeFromRight(16.0f).withSizeKeepingCentre(16.0f, 16.0f), 0.6f);
        box.removeFromLeft(12.0f);
        g.setColour(offWhite);
        g.setFont(juce::Font(15.0f, juce::Font::bold));
        g.drawText(getButtonText(), box, juce::Justification::centredLeft, true);
    }

private:
    std::unique_ptr<juce::Drawable> icon, chevron;
};

// A section page's way back: a chevron and "Project Settings".
class BackButton : public ui::PrimaryClickButton
{
public:
    BackButton(const juce::String& label, std::function<void()> onTap)
        : ui::PrimaryClickButton(label), chevron(AssetImage::loadDrawable("assets/daw/editor_back.svg"))
    {
        setComponentID("project_settings_back");
        setTitle(label);
        setWantsKeyboardFocus(false);
        onClick = std::move(onTap);
        setSize(300, 32);
    }
    void paintButton(juce::Graphics& g, bool highlighted, bool) override
    {
        auto box = getLocalBounds().toFloat();
        drawIcon(g, chevron.get(), box.removeFromLeft(18.0f).withSizeKeepingCentre(10.0f, 16.0f), 0.85f);
        box.removeFromLeft(6.0f);
        g.setColour(offWhite.withAlpha(highlighted ? 1.0f : 0.8f));
        g.setFont(juce::Font(14.0f));
        g.drawText(getButtonText(), box, juce::Justification::centredLeft, true);
    }

private:
    std::unique_ptr<juce::Drawable> chevron;
};

// A page's buttons change the page on the next turn: the change removes the
// button that was pressed.
std::function<void()> later(ProjectSettingsMenu& menu, ProjectSettingsSection section)
{
    // Held by a button of the menu: only ever called while the menu is there.
    return [&menu, section] { ui::onNextTurnWhileAlive(menu, [&menu, section] { menu.showSection(section); }); };
}

// The SafePointer is taken by value, so it lives in the coroutine across the wait and turns null
// if the menu is deleted meanwhile. A plain reference would dangle.
async::Task<> scrollToTopAfterFrame(juce::Component::SafePointer<juce::Component> menu)
{
    co_await async::nextFrame();
    if (menu == nullptr)
        co_return;
    // A menu that sits in no viewport has nothing to scroll.
    if (auto* viewport = menu->findParentComponentOfClass<juce::Viewport>())
        viewport->setViewPosition(0, 0);
}
} // namespace

// These names are keys, not texts: they are not translated, and build makes component IDs from
// them. The return after the switch only serves values outside the enum.
std::string_view projectSettingsSectionName(ProjectSettingsSection section) noexcept
{
    switch (section)
    {
        case ProjectSettingsSection::project: return "project";
        case ProjectSettingsSection::audio: return "audio";
        case ProjectSettingsSection::timeline: return "timeline";
        case ProjectSettingsSection::midi: return "midi";
        case ProjectSettingsSection::sharing: return "sharing";
        case ProjectSettingsSection::help: return "help";
    }
    return "project";
}

const char* projectSettingsSectionLabel(ProjectSettingsSection section) noexcept
{
    switch (section)
    {
        case ProjectSettingsSection::project: return "Project Settings";
        case ProjectSettingsSection::audio: return "Audio & Devices";
        case ProjectSettingsSection::timeline: return "Timeline & Playback";
        case ProjectSettingsSection::midi: return "MIDI & Plugins";
        case ProjectSettingsSection::sharing: return "Sharing & Comments";
        case ProjectSettingsSection::help: return "Help & Diagnostics";
    }
    return "Project Settings";
}

juce::String projectSettingsSectionIcon(ProjectSettingsSection section)
{
    switch (section)
    {
        case ProjectSettingsSection::project: return "assets/daw/editor_settings.svg";
        case ProjectSettingsSection::audio: return "assets/daw/settings_audio.svg";
        case ProjectSettingsSection::timeline: return "assets/daw/settings_timeline.svg";
        case ProjectSettingsSection::midi: return "assets/daw/settings_midi.svg";
        case ProjectSettingsSection::sharing: return "assets/daw/settings_sharing.svg";
        case ProjectSettingsSection::help: return "assets/daw/settings_help.svg";
    }
    return {};
}

ProjectSettingsMenu::ProjectSettingsMenu(Options o) : options(std::move(o))
{
    // Checked before build, which calls content without testing it.
    if (! options.content)
        throw std::invalid_argument("The project settings menu needs its content.");
    setComponentID("project_settings_menu");
    // onPageBuilt already runs from here, before the constructor returns, so its handler cannot
    // count on the owner holding the menu yet.
    build();
}

ProjectSettingsMenu::~ProjectSettingsMenu() = default;

bool ProjectSettingsMenu::listsSection(ProjectSettingsSection section) const
{
    // The project page is the root itself, so it gets no button. Sharing needs both its flag and
    // its place in sections: with { audio, sharing } and showSharing false, only audio is listed.
    if (section == ProjectSettingsSection::project || (section == ProjectSettingsSection::sharing && ! options.showSharing))
        return false;
    return std::find(options.sections.begin(), options.sections.end(), section) != options.sections.end();
}

void ProjectSettingsMenu::showSection(ProjectSettingsSection section)
{
    // build destroys the focused child, so it loses focus first, while it still exists to handle
    // that.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && isParentOf(focused))
        focused->giveAwayKeyboardFocus();
    // Set before the callback, so currentSection already gives the new page there and build reads
    // it afterwards. Showing the current page again is not filtered out: it notifies and rebuilds
    // too.
    page = section;
    if (options.onSectionChange)
        options.onSectionChange(section);
    build();
    async::runDetached(scrollToTopAfterFrame(this));
}

void ProjectSettingsMenu::update(Options next)
{
    // Tested before the assignment, so a throw leaves the old options and rows in place.
    if (! next.content)
        throw std::invalid_argument("The project settings menu needs its content.");
    options = std::move(next);
    build();
}

void ProjectSettingsMenu::build()
{
    // items owns the components and the parent only holds plain pointers, so they are detached and
    // then destroyed. Any pointer kept to an earlier row or footer is invalid from here on.
    for (auto& item : items)
        removeChildComponent(item.get());
    items.clear();
    // A reference into options, used until the buttons are made. The content and footer callbacks
    // must not call update or showSection, which would start a second build inside this one.
    const auto& context = options.context;
    if (page == ProjectSettingsSection::project)
        items.push_back(std::make_unique<MenuHeading>(text(context, "Project Settings"), 17.0f, juce::Justification::centred));
    else
    {
        items.push_back(std::make_unique<BackButton>(text(context, "Project Settings"),
                                                     later(*this, ProjectSettingsSection::project)));
        items.push_back(std::make_unique<MenuHeading>(text(context, projectSettingsSectionLabel(page)), 16.0f,
                                                      juce::Justification::centredLeft));
    }
    // The loop keeps the returned vector alive while its rows are moved out. Null rows are
    // skipped, so items holds no null and later loops need no test.
    for (auto& row : options.content(page))
        if (row != nullptr)
            items.push_back(std::move(row));
    // The buttons follow the order of projectSettingsSections, not the owner's: sections { help,
    // audio } shows audio first, and a section named twice still gets one button.
    if (page == ProjectSettingsSection::project)
        for (const auto section : projectSettingsSections)
            if (listsSection(section))
            {
                auto button = std::make_unique<SectionButton>(text(context, projectSettingsSectionLabel(section)),
                                                              projectSettingsSectionIcon(section), later(*this, section));
                button->setComponentID("project_settings_" + juce::String(std::string(projectSettingsSectionName(section))));
                items.push_back(std::move(button));
            }
    // Both the callback and the component it returns may be missing.
    if (options.footer)
        if (auto footer = options.footer())
            items.push_back(std::move(footer));
    for (auto& item : items)
        addAndMakeVisible(*item);
    // Keeps the width and takes the height of the new items. In the constructor the width is still
    // 0, and the size is left to the owner.
    if (getWidth() > 0)
        setSize(getWidth(), juce::roundToInt(getPreferredHeight(static_cast<float>(getWidth()))));
    // setSize calls resized only when the size changes, and a new page can be exactly as tall as
    // the last one. Without this call its items would keep their starting bounds.
    resized();
    // Last, so the handler can read the new page's height and bounds.
    if (options.onPageBuilt)
        options.onPageBuilt();
}

float ProjectSettingsMenu::getPreferredHeight(float width) const
{
    float height = 0.0f;
    for (const auto& item : items)
        height += ui::preferredHeightOf(*item, width);
    // There is one gap fewer than items: heights 28, 48 and 48 give 124 + 2 * 12 = 148. The max
    // keeps the unsigned subtraction from wrapping round when there are no items.
    return height + gap * static_cast<float>(std::max<std::size_t>(items.size(), 1) - 1);
}

void ProjectSettingsMenu::resized()
{
    const auto width = static_cast<float>(getWidth());
    float y = 0.0f;
    for (auto& item : items)
    {
        // Must stay the same measure as in getPreferredHeight, or the last items would be cut off
        // or leave a space. y stays a float, so rounding one item does not push the next ones
        // along.
        const auto h = ui::preferredHeightOf(*item, width);
        item->setBounds(juce::Rectangle<float>(0.0f, y, width, h).toNearestInt());
        y += h + gap;
    }
}

} // namespace tramelo::widgets
