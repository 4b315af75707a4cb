/*
 * Shows the project's crossfade mode on a settings card and lets the user pick another from a
 * dropdown. A tap or a press key reaches openMenu, which shows the modes; the chosen row closes
 * the menu with the mode's name, and the waiting callback hands that name to
 * chooseProjectCrossfadeMode, which stores it, re-sends the clip fades and schedules the autosave.
 * Stored text is normalised whenever it is shown, so an alias looks like its mode. Card and menu
 * take labels and icons from the same two functions.
 */
#include "app/screens/audio_editor/settings/crossfade_mode_selector.h"

#include "embedding/common/required_services.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/frame/editor_control_wrappers.h"
#include "app/screens/audio_editor/project_reading_rules.h"
#include "app/ui/route.h"
#include "app/ui/tap.h"
#include "app/widgets/dropdown_rows.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/tramelo_glass_dropdown.h"
#include "embedding/async/run_detached.h"

namespace tramelo
{
namespace
{
const juce::Colour crossfadeText(0xFFF4F4F4);
// Also fixes the dropdown's height: the menu sizes itself, and openMenu asks for, the same sum of
// 5 rows of 52 plus 6 above and below, 272 px. A change to one formula needs the other.
constexpr float crossfadeMenuRowHeight = 52.0f;
constexpr float crossfadeMenuMargin = 6.0f;

juce::String crossfadeUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// The five modes, each with its icon and label; the current one lit and
// ticked, the keys' highlight a fainter fill.
class CrossfadeModeMenu final : public juce::Component, public widgets::DropdownRows
{
public:
    // Expects currentMode already normalised: rows are compared with it by exact text, so an alias
    // would leave no row lit or ticked.
    CrossfadeModeMenu(std::string currentMode, const L10nContext& context) : current(std::move(currentMode))
    {
        for (std::size_t i = 0; i < projectCrossfadeModes.size(); ++i)
        {
            const auto mode = projectCrossfadeModes[i];
            labels[i] = crossfadeUtf8(projectCrossfadeModeLabel(mode, context));
            icons[i] = std::make_unique<widgets::EditorAssetIcon>(projectCrossfadeModeIcon(mode), 20.0f, 20.0f);
            icons[i]->setTint(crossfadeText);
            addAndMakeVisible(*icons[i]);
        }
        tick = std::make_unique<widgets::EditorAssetIcon>("assets/daw/crossfade_check.svg", 18.0f, 18.0f);
        tick->setTint(crossfadeText);
        addAndMakeVisible(*tick);
        // Sizing comes last because it runs resized, which uses the tick and every icon.
        setSize(static_cast<int>(CrossfadeModeSelector::menuMinWidth),
                static_cast<int>(crossfadeMenuRowHeight * static_cast<float>(projectCrossfadeModes.size()) + 2.0f * crossfadeMenuMargin));
    }

    // Layout, painting and clicks all take a row's place from here, so they cannot drift apart.
    // Row 2 starts at 6 + 2 * 52 = 110 px; at the minimum width of 260 a row is 248 px wide.
    juce::Rectangle<float> rowBounds(std::size_t index) const
    {
        return { crossfadeMenuMargin, crossfadeMenuMargin + crossfadeMenuRowHeight * static_cast<float>(index),
                 static_cast<float>(getWidth()) - 2.0f * crossfadeMenuMargin, crossfadeMenuRowHeight };
    }

    void resized() override
    {
        // Hidden first, so that the tick shows only when a row matches the current mode.
        tick->setVisible(false);
        for (std::size_t i = 0; i < icons.size(); ++i)
        {
            auto row = rowBounds(i);
            row.removeFromLeft(12.0f);
            icons[i]->setBounds(row.removeFromLeft(20.0f).withSizeKeepingCentre(20.0f, 20.0f).toNearestInt());
            if (projectCrossfadeModes[i] == current)
            {
                tick->setBounds(row.removeFromRight(36.0f).withSizeKeepingCentre(18.0f, 18.0f).toNearestInt());
                tick->setVisible(true);
            }
        }
    }

    void paint(juce::Graphics& g) override
    {
        g.setFont(juce::Font(15.0f));
        for (std::size_t i = 0; i < labels.size(); ++i)
        {
            auto row = rowBounds(i);
            if (projectCrossfadeModes[i] == current)
            {
                g.setColour(crossfadeText.withAlpha(0.10f));
                g.fillRoundedRectangle(row.reduced(0.0f, 3.0f), 16.0f);
            }
            if (highlightedRow() == static_cast<int>(i))
            {
                g.setColour(crossfadeText.withAlpha(0.08f));
                g.fillRoundedRectangle(row.reduced(0.0f, 3.0f), 16.0f);
            }
            // Leaves out the icon's share, 12 px of inset, 20 of icon and 12 of space, and on the
            // right a little more than the 36 px strip that holds the tick. Unticked rows give up
            // the same room, so the labels line up and wrap alike.
            row.removeFromLeft(44.0f);
            row.removeFromRight(40.0f);
            g.setColour(crossfadeText);
            g.drawFittedText(labels[i], row.toNearestInt(), juce::Justification::centredLeft, 2, 1.0f);
        }
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        if (ui::isSecondaryClick(e))
            return;
        for (std::size_t i = 0; i < projectCrossfadeModes.size(); ++i)
            if (rowBounds(i).contains(e.position))
                return chooseRow(static_cast<int>(i));
    }

private:
    int rowCount() const override { return static_cast<int>(projectCrossfadeModes.size()); }
    // The route's result has to be a std::string, the type openMenu's dropdown waits for, hence
    // the conversion. The row indexes the array directly and must lie in 0 to rowCount() - 1.
    void chooseRow(int row) override { ui::Route::popFrom(*this, std::string(projectCrossfadeModes[static_cast<std::size_t>(row)])); }
    void highlightChanged() override { repaint(); }

    std::string current;
    std::array<juce::String, projectCrossfadeModes.size()> labels;
    std::array<std::unique_ptr<widgets::EditorAssetIcon>, projectCrossfadeModes.size()> icons;
    std::unique_ptr<widgets::EditorAssetIcon> tick;
};
} // namespace

std::string projectCrossfadeModeLabel(std::string_view mode, const L10nContext& context)
{
    // Four names are matched and the rest falls to the last label, which is how "equal_power" gets
    // its text.
    const auto normalised = normalizeProjectCrossfadeMode(mode);
    const char* label = normalised == "off"      ? "Off"
                        : normalised == "cut"    ? "Cut"
                        : normalised == "linear" ? "Linear Crossfade"
                        : normalised == "s_curve" ? "S-Curve Crossfade"
                                                  : "Equal Power Crossfade";
    return L10n::translate(context, label);
}

juce::String projectCrossfadeModeIcon(std::string_view mode)
{
    // The normalised name is part of the file name, "s_curve" giving
    // assets/daw/crossfade_s_curve.svg, so a new mode needs an asset named after it.
    return "assets/daw/crossfade_" + juce::String(normalizeProjectCrossfadeMode(mode)) + ".svg";
}

bool chooseProjectCrossfadeMode(std::string_view chosen, const CrossfadeModeSetting& setting)
{
    // A listen-only session's change would be kept by the next writable save.
    if (! setting.allowProjectMutation())
        return false;
    auto mode = normalizeProjectCrossfadeMode(chosen);
    // Compares with the text as stored, so picking the mode already shown still rewrites an alias;
    // only an exact match, such as "linear" over "linear", changes nothing.
    if (mode == setting.storedMode())
        return false;
    // The lambda refers to the local mode, so it must be run before this call returns, not kept
    // for later. The fade sync and the autosave are started after it, once the new mode is stored.
    setting.setStateAndRefreshProjectSettings([&setting, &mode] { setting.storeMode(mode); });
    async::runDetached(setting.syncAllClipFadesToEngine());
    setting.scheduleProjectAutosave();
    return true;
}

CrossfadeModeSelector::CrossfadeModeSelector(CrossfadeModeSetting s, L10nContext c) : setting(std::move(s)), context(std::move(c))
{
    // Checked before anything is called: storedMode is needed a few lines below, the others only
    // once the menu has been used.
    requireServices("The crossfade mode selector", {
        { static_cast<bool>(setting.storedMode), "storedMode" },
        { static_cast<bool>(setting.allowProjectMutation), "allowProjectMutation" },
        { static_cast<bool>(setting.setStateAndRefreshProjectSettings), "setStateAndRefreshProjectSettings" },
        { static_cast<bool>(setting.storeMode), "storeMode" },
        { static_cast<bool>(setting.syncAllClipFadesToEngine), "syncAllClipFadesToEngine" },
        { static_cast<bool>(setting.scheduleProjectAutosave), "scheduleProjectAutosave" },
        { static_cast<bool>(setting.editorMounted), "editorMounted" },
    });
    setComponentID("project_settings_crossfade_selector");
    const auto stored = setting.storedMode();
    setTitle(crossfadeUtf8(L10n::translate(context, "Crossfade")));
    setDescription(crossfadeUtf8(projectCrossfadeModeLabel(stored, context)));
    icon = std::make_unique<widgets::EditorAssetIcon>(projectCrossfadeModeIcon(stored), 22.0f, 22.0f);
    icon->setTint(crossfadeText);
    arrow = std::make_unique<widgets::EditorAssetIcon>("assets/daw/row_chevron_down.svg", 18.0f, 18.0f);
    arrow->setTint(crossfadeText.withAlpha(0.7f));
    addAndMakeVisible(*icon);
    addAndMakeVisible(*arrow);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // A Tab stop; a click leaves the keys where they were (the timeline's shortcuts).
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    setSize(320, juce::roundToInt(height));
}

// Defined here, where EditorAssetIcon is a complete type; the header only declares it, and
// unique_ptr must be able to delete it.
CrossfadeModeSelector::~CrossfadeModeSelector() = default;

void CrossfadeModeSelector::resized()
{
    auto area = getLocalBounds().toFloat().reduced(14.0f, 0.0f);
    icon->setBounds(area.removeFromLeft(22.0f).withSizeKeepingCentre(22.0f, 22.0f).toNearestInt());
    arrow->setBounds(area.removeFromRight(18.0f).withSizeKeepingCentre(18.0f, 18.0f).toNearestInt());
}

void CrossfadeModeSelector::paint(juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat();
    g.setColour(crossfadeText.withAlpha(0.08f));
    g.fillRoundedRectangle(box, 16.0f);
    // Fits between the two images that resized places: on a card 320 px wide the icon ends at 36
    // and the arrow starts at 288, so the text runs from 48 to 280. Of the 40 px left in height,
    // 16 go to the title and 24 to the mode.
    auto text = box.reduced(14.0f, 8.0f);
    text.removeFromLeft(22.0f + 12.0f);
    text.removeFromRight(18.0f + 8.0f);
    g.setColour(crossfadeText.withAlpha(0.62f));
    g.setFont(juce::Font(12.0f));
    g.drawFittedText(getTitle(), text.removeFromTop(16.0f).toNearestInt(), juce::Justification::centredLeft, 1, 1.0f);
    g.setColour(crossfadeText);
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    g.drawFittedText(getDescription(), text.toNearestInt(), juce::Justification::centredLeft, 1, 1.0f);
}

void CrossfadeModeSelector::mouseUp(const juce::MouseEvent& e)
{
    if (ui::isPrimaryTapOn(*this, e))
        openMenu();
}

bool CrossfadeModeSelector::keyPressed(const juce::KeyPress& key)
{
    // Returning false lets JUCE offer the key to the parent components, so a disabled card does
    // not swallow it.
    if (! ui::isPressKey(key) || ! isEnabled())
        return false;
    openMenu();
    return true;
}

void CrossfadeModeSelector::openMenu()
{
    if (menuOpen)
        return;
    widgets::GlassDropdownOptions options;
    options.minWidth = menuMinWidth;
    options.maxWidth = menuMaxWidth;
    options.preferredHeight = crossfadeMenuRowHeight * static_cast<float>(projectCrossfadeModes.size()) + 2.0f * crossfadeMenuMargin;
    // A choice still reaches the project once the settings replaced this card.
    options.closesWithAnchor = false;
    const auto current = normalizeProjectCrossfadeMode(setting.storedMode());
    menuOpen = true;
    widgets::showTrameloGlassDropdown<std::string>(*this, std::make_unique<CrossfadeModeMenu>(current, context), options)
        .then([self = juce::Component::SafePointer<CrossfadeModeSelector>(this), setting = setting](std::optional<std::string> chosen) {
            // Cleared when nothing was chosen too; left set, the flag would keep the card from
            // opening another menu.
            if (self != nullptr)
                self->menuOpen = false;
            // The copy, not the card: a rebuild of the settings may have replaced the card
            // while the menu was open, and a stored mode rebuilds them again.
            if (chosen.has_value() && setting.editorMounted())
                chooseProjectCrossfadeMode(*chosen, setting);
        });
}

std::unique_ptr<juce::Component> buildCrossfadeModeSelector(CrossfadeModeSetting setting, L10nContext context, bool canMutateProject)
{
    return readOnlyEditingControl(std::make_unique<CrossfadeModeSelector>(std::move(setting), std::move(context)), canMutateProject);
}

} // namespace tramelo
