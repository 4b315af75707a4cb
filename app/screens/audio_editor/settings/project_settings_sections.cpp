/*
 * Lists the rows of the project settings popup and builds the control for each. The table pairs a
 * section with a builder function; the popup walks it in order and calls the builders of the
 * section being shown. The row context passed in lives only while a page is being built, so
 * callbacks capture the state, popup or editor it refers to and not the context itself. The
 * project settings written here are changed inside a chrome refresh, with the autosave scheduled
 * separately.
 */
#include "app/screens/audio_editor/settings/project_settings_sections.h"

#include "app/core/start_without_waiting.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/frame/editor_control_wrappers.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "app/screens/audio_editor/settings/crossfade_mode_selector.h"
#include "app/screens/audio_editor/settings/desktop_diagnostics_dialog.h"
#include "app/screens/audio_editor/shortcuts/desktop_shortcut_settings_dialog.h"
#include "app/screens/audio_editor/settings/project_settings_name_field.h"
#include "app/screens/audio_editor/settings/project_settings_popup.h"
#include "app/screens/audio_editor/settings/transport_settings_rows.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/effects_panel/plugin_manager_dialog.h"
#include "app/widgets/project_settings_action_card.h"
#include "app/widgets/project_recovery_launcher_card.h"
#include "tramelo_engine/tramelo_engine.h"

namespace tramelo
{
namespace
{
using Section = widgets::ProjectSettingsSection;

// Translations are UTF-8, which JUCE's plain char constructor does not expect, so the conversion
// is explicit.
juce::String sectionText(const L10nContext& context, const char* english)
{
    return juce::String::fromUTF8(L10n::translate(context, english).c_str());
}

// Rows one under the other at their own heights, 8 apart.
class SettingsColumn : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float gap = 8.0f;

    // The row is stored before the size is worked out, so the new height includes it. The width of
    // 320 is only a starting size; resized lays the rows out again at the width the column is
    // given.
    void add(std::unique_ptr<juce::Component> row)
    {
        addAndMakeVisible(*row);
        rows.push_back(std::move(row));
        setSize(320, juce::roundToInt(getPreferredHeight(320.0f)));
    }
    float getPreferredHeight(float width) const override
    {
        float height = 0.0f;
        for (const auto& row : rows)
            height += ui::preferredHeightOf(*row, width);
        // Gaps lie between rows only: heights of 40, 50 and 60 give 150 + 2 * 8 = 166. The max
        // keeps an empty column at 0, where the unsigned size minus one would wrap to a huge
        // number.
        return height + gap * static_cast<float>(std::max<std::size_t>(rows.size(), 1) - 1);
    }
    void resized() override
    {
        // The running position stays a float and each row is rounded on its own, so fractions of a
        // pixel do not add up down the column.
        float y = 0.0f;
        for (auto& row : rows)
        {
            const auto h = ui::preferredHeightOf(*row, static_cast<float>(getWidth()));
            row->setBounds(juce::Rectangle<float>(0.0f, y, static_cast<float>(getWidth()), h).toNearestInt());
            y += h + gap;
        }
    }

private:
    std::vector<std::unique_ptr<juce::Component>> rows;
};

// The small heading over a group of rows.
class SectionLabel : public juce::Component
{
public:
    explicit SectionLabel(juce::String t) : title(std::move(t))
    {
        // A plain heading: clicks go through to what lies behind it. The component's title gives
        // the same text to screen readers.
        setInterceptsMouseClicks(false, false);
        setTitle(title);
        setSize(320, 22);
    }
    void paint(juce::Graphics& g) override
    {
        g.setColour(widgets::EditorChromeColours::offWhite.withAlpha(0.6f));
        g.setFont(juce::Font(12.0f, juce::Font::bold));
        g.drawText(title, getLocalBounds().reduced(12, 0), juce::Justification::bottomLeft, true);
    }

private:
    juce::String title;
};

// The popup is captured by reference and has to outlive the field. Typing only updates the draft,
// while Return and a tap outside start the commit. Whether the field is enabled is fixed here;
// when that right changes, the popup builds the page again.
std::unique_ptr<juce::Component> nameField(const ProjectSettingsRowContext& c)
{
    ProjectSettingsNameField::Options field;
    field.label = sectionText(c.l10n, "Project Name");
    field.text = juce::String::fromUTF8(c.popup.nameDraft().c_str());
    field.enabled = c.popup.allowsProjectMutation();
    auto& popup = c.popup;
    field.onChanged = [&popup](const juce::String& text) { popup.nameTyped(text.toStdString()); };
    field.onSubmitted = [&popup] { popup.nameSubmitted(); };
    field.onTapOutside = [&popup] { startWithoutWaiting(popup.commitProjectSettingsName(), "Project name commit"); };
    return std::make_unique<ProjectSettingsNameField>(std::move(field));
}

std::unique_ptr<juce::Component> engineSettings(const ProjectSettingsRowContext& c)
{
    return buildDawAudioEngineSettingsControls(c.state.transport().bar(), c.state.project().settings, c.l10n);
}

std::unique_ptr<juce::Component> metronome(const ProjectSettingsRowContext& c)
{
    return buildMetronomeToggle(c.state.transport().bar(), c.state.project().settings, c.l10n);
}

std::unique_ptr<juce::Component> metronomeVolume(const ProjectSettingsRowContext& c)
{
    return buildMetronomeVolumeSlider(c.state.transport().bar(), c.state.project().settings, c.l10n);
}

// The entries are matched to the setting's members by position, so their order matters. The mode
// and the right to edit are read at each call, not fixed when the row is built. The last entry
// holds a safe pointer, so it can still be asked after the editor is gone and then answers false.
std::unique_ptr<juce::Component> crossfadeMode(const ProjectSettingsRowContext& c)
{
    auto& state = c.state;
    auto& popup = c.popup;
    CrossfadeModeSetting setting {
        [&state] { return state.project().settings.crossfadeMode; },
        [&popup] { return popup.allowsProjectMutation(); },
        // The timeline beside the popup draws overlaps by the mode: it rebuilds too.
        [&state](const std::function<void()>& change) { state.chrome().refreshProjectSettingsAndEditor(change); },
        [&state](std::string mode) { state.project().settings.crossfadeMode = std::move(mode); },
        [&state] { return state.clips().syncAllClipFadesToEngine(); },
        [&state] { state.save().scheduleProjectAutosave(); },
        [mounted = juce::Component::SafePointer<juce::Component>(&c.editor)] { return mounted != nullptr; },
    };
    return buildCrossfadeModeSelector(std::move(setting), c.l10n, popup.allowsProjectMutation());
}

std::unique_ptr<juce::Component> timelineBehavior(const ProjectSettingsRowContext& c)
{
    return buildTimelineBehaviorSettings(c.popup, c.l10n);
}

std::unique_ptr<juce::Component> followPlayhead(const ProjectSettingsRowContext& c)
{
    return buildDesktopFollowPlayheadToggle(c.state.transport().bar(), c.state.project().settings, c.l10n);
}

std::unique_ptr<juce::Component> followPlayheadContinuous(const ProjectSettingsRowContext& c)
{
    return buildDesktopFollowPlayheadContinuousToggle(c.state.transport().bar(), c.state.project().settings, c.l10n);
}

std::unique_ptr<juce::Component> spacebarStop(const ProjectSettingsRowContext& c)
{
    auto& state = c.state;
    return buildDesktopSpacebarStopToggle(state.project().settings.desktopSpacebarStopReturnsToStart, c.l10n, [&state](bool on) {
        // Tested before the write, so a refused switch leaves the setting as it was and schedules
        // no save.
        if (state.chrome().refusesSettingAfterExitSave())
            return;
        state.chrome().setStateAndRefreshProjectSettings([&state, on] { state.project().settings.desktopSpacebarStopReturnsToStart = on; });
        state.save().scheduleProjectAutosave();
    });
}

std::unique_ptr<juce::Component> shortcutsLauncher(const ProjectSettingsRowContext& c)
{
    const juce::Component::SafePointer<juce::Component> editor(&c.editor);
    auto& state = c.state;
    // The click comes long after this call has returned, so the callback holds its own copy of the
    // translations and a safe pointer to the editor. With the editor gone it does nothing.
    return buildDesktopKeyboardShortcutsLauncher(c.l10n, [editor, &state, l10n = c.l10n] {
        if (editor == nullptr)
            return;
        // The computer keyboard plays no notes yet, so it reserves none of its
        // keys, whatever a project saved with its MIDI input switched on says.
        constexpr bool keyboardPlaysNotes = false;
        startWithoutWaiting(showDesktopShortcutSettingsDialog(*editor, state.objects().desktopPreferences, keyboardPlaysNotes, l10n),
                            "The keyboard shortcuts dialog");
    });
}

std::unique_ptr<juce::Component> recoveryLauncher(const ProjectSettingsRowContext& c)
{
    auto card = c.state.projectLoad().buildProjectRecoveryLauncher();
    card->setComponentID("project_settings_recovery");
    card->setSize(320, 64);
    return card;
}

std::unique_ptr<juce::Component> diagnosticsLauncher(const ProjectSettingsRowContext& c)
{
    const juce::Component::SafePointer<juce::Component> editor(&c.editor);
    auto& load = c.state.projectLoad();
    // The source holds functions and not values, so each call reads the engine or the notice count
    // afresh. The editor is tested before load is used.
    DesktopDiagnosticsSource source {
        [] { return TrameloEngine::getEngineDiagnostics(); },
        [] { return TrameloEngine::resetRealtimePerformanceStats(); },
        // The dialog is modal over the editor; a count read after the editor went is none.
        [editor, &load]() -> std::int64_t { return editor != nullptr ? load.totalProjectRecoveryNoticeCount() : 0; },
    };
    return buildDesktopDiagnosticsLauncher(c.editor, std::move(source), c.l10n);
}

std::unique_ptr<juce::Component> pluginManagerLauncher(const ProjectSettingsRowContext& c)
{
    // desktopPlugins has to be set by the time this page is built, as it is dereferenced without a
    // test.
    auto& plugins = *c.state.objects().desktopPlugins;
    const auto& fields = plugins.state();
    // The card gets the catalogue and the rescan flag as they are now. The click goes to the live
    // plugins object, so the dialog does not depend on these values.
    widgets::DesktopPluginManagerState shown;
    shown.catalogue = fields.desktopPlugins;
    shown.rescanRunning = fields.desktopPluginRescanRunning;
    auto card = widgets::buildDesktopPluginManagerLauncher(shown, c.l10n, [&plugins] {
        startWithoutWaiting(plugins.showDesktopPluginManagerDialog(), "The plug-in manager");
    });
    card->setSize(320, 64);
    return card;
}

// Order matters twice: rows appear in this order within their section, and the sections themselves
// follow their first entry here. Putting a help row above the midi row would move the whole help
// section ahead of midi.
constexpr ProjectSettingsRow rows[] = {
    { Section::project, nameField },
    { Section::audio, engineSettings },
    { Section::audio, metronome },
    { Section::audio, metronomeVolume },
    { Section::timeline, crossfadeMode },
    { Section::timeline, timelineBehavior },
    { Section::timeline, spacebarStop },
    { Section::timeline, followPlayhead },
    { Section::timeline, followPlayheadContinuous },
    { Section::midi, pluginManagerLauncher },
    { Section::help, recoveryLauncher },
    { Section::help, shortcutsLauncher },
    { Section::help, diagnosticsLauncher },
};
} // namespace

// The span points into a constant array with static storage, so it stays valid for the whole run.
std::span<const ProjectSettingsRow> projectSettingsRows()
{
    return rows;
}

std::unique_ptr<juce::Component> buildTimelineBehaviorSettings(ProjectSettingsPopup& popup, const L10nContext& context)
{
    struct Toggle
    {
        const char* title;
        const char* subtitle;
        const char* key;
        TimelineBehaviorSetting setting;
    };
    // Titles and subtitles are English keys, translated as each row is built. The third text is
    // handed to the switch row untranslated as its key, and the last entry ties the row to one
    // project setting.
    static constexpr Toggle toggles[] = {
        { "Allow Multiple Expanded Rows", "Keep more than one track row expanded on desktop and tablet layouts.",
          "project_settings_allow_multiple_expanded_rows_switch", TimelineBehaviorSetting::allowMultipleExpandedRows },
        { "Expand on Track Select", "Expand a track row when selecting it from the header.",
          "project_settings_expand_rows_on_track_select_switch", TimelineBehaviorSetting::expandRowsOnTrackSelect },
        { "Close Rows on Outside Tap", "Close expanded track rows when tapping outside them.",
          "project_settings_close_rows_on_outside_tap_switch", TimelineBehaviorSetting::closeRowsOnOutsideTap },
    };
    auto column = std::make_unique<SettingsColumn>();
    column->setComponentID("project_settings_timeline_behavior");
    column->add(std::make_unique<SectionLabel>(sectionText(context, "Timeline")));
    for (const auto& toggle : toggles)
    {
        const auto setting = toggle.setting;
        // The switch starts from the project's current value. Flipping it calls
        // setTimelineBehavior, whose refresh brings a new page, so the popup has to outlive this
        // column.
        column->add(suppressDesktopSpaceActivation(std::make_unique<SettingsSwitchRow>(
            toggle.key, sectionText(context, toggle.title), sectionText(context, toggle.subtitle), popup.timelineBehavior(setting),
            [&popup, setting](bool on) { popup.setTimelineBehavior(setting, on); })));
    }
    return column;
}

} // namespace tramelo
