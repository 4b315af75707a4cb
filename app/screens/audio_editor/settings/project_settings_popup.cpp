/*
 * Opens, closes and fills the project settings popup, and holds the typed project name until it is
 * committed. Opening copies the project's name into the draft, typing changes only the draft, and
 * closing, submitting or switching pages commits it; requests made while a rename runs share its
 * task. The menu's pages are built from the rows of projectSettingsRows. Later changes reach the
 * shown page through a rebuild function stored in the chrome's fields, which queues its work on
 * the message thread and checks that both the popup and that menu still exist.
 */
#include "app/screens/audio_editor/settings/project_settings_popup.h"

#include "embedding/common/required_services.h"
#include "app/core/start_without_waiting.h"
#include "app/core/text_units.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/frame/editor_top_popup_layer.h"
#include "app/screens/audio_editor/settings/project_settings_sections.h"
#include "app/screens/audio_editor/transport/editor_transport.h"
#include "app/screens/audio_editor/transport/editor_transport_bar.h"
#include "app/ui/state_follower.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/project_settings_menu.h"

#include <algorithm>

namespace tramelo
{
namespace
{
// The footer's button at its own width, centred.
class CentredFooter : public juce::Component, public ui::PreferredHeight
{
public:
    explicit CentredFooter(std::unique_ptr<widgets::EditorPopupButton> b) : button(std::move(b)) { addAndMakeVisible(*button); }
    float getPreferredHeight(float width) const override { return button->getPreferredHeight(width); }
    void resized() override
    {
        // A button wider than the footer is held to the footer's width. At a width of 340, a
        // button preferring 100 starts at (340 - 100) / 2 = 120.
        const auto w = std::min(button->getPreferredWidth(), static_cast<float>(getWidth()));
        button->setBounds(juce::Rectangle<float>((static_cast<float>(getWidth()) - w) * 0.5f, 0.0f, w,
                                                 static_cast<float>(getHeight()))
                              .toNearestInt());
    }

private:
    std::unique_ptr<widgets::EditorPopupButton> button;
};

// The popup's glass, told of every refresh of the editor while it is shown.
class SettingsPopupSurface final : public widgets::EditorPopupSurface, public ui::StateFollower
{
public:
    SettingsPopupSurface(std::unique_ptr<juce::Component> child, std::function<void()> onRefresh)
        : widgets::EditorPopupSurface(std::move(child), ui::EdgeInsets::all(0.0f), ProjectSettingsPopup::surfaceRadius),
          refreshed(std::move(onRefresh))
    {
    }
    // Leads to followEditorRefresh, which leaves the page alone unless what enables its controls
    // has changed.
    void stateChanged() override { refreshed(); }

private:
    std::function<void()> refreshed;
};
} // namespace

// The first group of flags shows the section whatever else is set. An available frozen entry shows
// it to all but editors, and the recovery flags count only for someone who is neither editor nor
// viewer. So a viewer with just canRetrySharedFrozenRecovery gets false, but a viewer with
// sharedFrozenEntryAvailable gets true.
bool projectSettingsShowsSharing(const ProjectSettingsSharingState& s) noexcept
{
    if (s.accountMismatch || s.commentsController || (s.editorRole && s.editorSessionReady))
        return true;
    if (s.sharedFrozenEntryAvailable && ! s.editorRole)
        return true;
    const bool ownerOrNone = ! s.editorRole && ! s.viewer;
    return ownerOrNone && (s.canRetrySharedFrozenRecovery || s.sharedFrozenRecoveryMessage);
}

// For a window of 800, a keyboard of 300 and a top of 60, the room is 800 - 300 - 60 - 16 = 424
// and is used as it is. Without the keyboard it is 724 and is cut to 428; a negative room gives
// 80.
double projectSettingsPopupMaxHeight(double windowHeight, double keyboardInset, double top) noexcept
{
    const auto room = windowHeight - keyboardInset - top - 16.0;
    if (! (room > ProjectSettingsPopup::minHeight)) // NaN takes the minimum
        return ProjectSettingsPopup::minHeight;
    return std::min(room, ProjectSettingsPopup::maxHeight);
}

// The checks read the member, since h has been moved from by then. The hooks are called later
// without a null test.
ProjectSettingsPopup::ProjectSettingsPopup(AudioEditorScreenState2& s, Hooks h) : state(s), hooks(std::move(h))
{
    requireServices("The project settings popup", {
        { static_cast<bool>(hooks.isMounted), "isMounted" },
        { static_cast<bool>(hooks.allowProjectMutation), "allowProjectMutation" },
        { static_cast<bool>(hooks.collapseChatWindow), "collapseChatWindow" },
    });
}

// Queued rebuilds and the rename's completion callback hold copies of this token. Cancelling it
// makes them return before they use the destroyed popup.
ProjectSettingsPopup::~ProjectSettingsPopup()
{
    lifetime.cancel();
}

// The chrome's active popup is the one record of being open, so opening another top popup closes
// this one with no flag to keep in step.
bool ProjectSettingsPopup::isOpen() const
{
    return state.fields().popups.activeTopPopup == TopPopupType::projectSettings;
}

void ProjectSettingsPopup::openProjectSettings()
{
    // Once the exit began, a name typed here could never be saved: the exit
    // writes the project as it is and leaves.
    if (! hooks.isMounted() || state.fields().cloud.editorExitInProgress)
        return;
    hooks.collapseChatWindow();
    // The draft is set in the same refresh that shows the popup, because the name field takes its
    // first text from it. Anything left in the draft from an earlier opening is replaced.
    state.refreshAudioEditorView([this] {
        draft = state.project().projectName;
        state.chrome().setActiveTopPopup(TopPopupType::projectSettings);
    });
}

// The name is committed while the popup is still open, and the wait may outlast this object, hence
// the test before any member is used. Dropping the stored rebuild stops later setting changes from
// remaking a closed menu. isOpen is asked again inside the refresh, so a different popup opened
// during the rename stays open.
async::Task<> ProjectSettingsPopup::closeProjectSettings()
{
    const auto alive = lifetime.token();
    co_await commitProjectSettingsName();
    if (alive.isCancelled())
        co_return;
    state.chrome().chromeFields().projectSettingsPopupSetState = nullptr;
    if (! hooks.isMounted())
        co_return;
    state.refreshAudioEditorView([this] {
        if (isOpen())
            state.chrome().setActiveTopPopup(TopPopupType::none);
    });
}

void ProjectSettingsPopup::toggleProjectSettings()
{
    // Read once, before anything changes, so the tracked click and the action taken agree.
    const bool opening = ! isOpen();
    state.trackUiClick("project_settings_button", "top_bar", "toggle", Json::object(), opening);
    if (opening)
        openProjectSettings();
    else
        startWithoutWaiting(closeProjectSettings(), "Closing the project settings");
}

// Without the right to change the project the typed text is dropped, and the draft keeps the name
// it had.
void ProjectSettingsPopup::nameTyped(std::string text)
{
    if (hooks.allowProjectMutation())
        draft = std::move(text);
}

void ProjectSettingsPopup::nameSubmitted()
{
    if (hooks.allowProjectMutation())
        startWithoutWaiting(commitProjectSettingsName(), "Project name commit");
}

// Only one rename runs at a time. If a page switch has started one and the popup is then closed,
// the close gets the same task and waits for it, and no second rename starts.
async::Task<> ProjectSettingsPopup::commitProjectSettingsName()
{
    if (renameFuture.has_value())
        return *renameFuture;
    auto commit = commitProjectSettingsDraftName(lifetime.token());
    // One that finished at once holds nothing a later request could join.
    if (commit.isDone())
        return commit;
    // Stored before the completion callback is attached. The other way round, a rename finishing
    // in between would clear nothing and leave a finished task for every later request to join.
    renameFuture = commit;
    commit.onComplete([this, alive = lifetime.token()](const async::Outcome<void>&) {
        if (! alive.isCancelled())
            renameFuture.reset();
    });
    return commit;
}

async::Task<> ProjectSettingsPopup::commitProjectSettingsDraftName(async::CancellationToken)
{
    // A name equal to the project's needs no rename. A blank draft is not a name either: it skips
    // the rename and goes straight to the last line, which puts the project's name back.
    const auto name = trimmed(draft);
    if (! name.empty() && name == state.project().projectName)
        co_return;
    // The rename shows its own notice and never fails; a refused or failed
    // one leaves the name as it was.
    if (! name.empty())
        co_await state.exit().renameProjectAndSyncState(name, true);
    draft = state.project().projectName;
}

bool ProjectSettingsPopup::timelineBehavior(TimelineBehaviorSetting setting) const
{
    const auto& settings = state.project().settings;
    switch (setting)
    {
        case TimelineBehaviorSetting::allowMultipleExpandedRows: return settings.allowMultipleExpandedRows;
        case TimelineBehaviorSetting::expandRowsOnTrackSelect: return settings.expandRowsOnTrackSelect;
        case TimelineBehaviorSetting::closeRowsOnOutsideTap: return settings.closeRowsOnOutsideTap;
    }
    // Reached only by a value outside the enumerators, which reads as off.
    return false;
}

// The refusal comes first, so a refused switch neither changes the project nor schedules a save.
// The value is written inside the refresh, so the rebuilt popup and editor show it, and the
// autosave follows once it is stored.
void ProjectSettingsPopup::setTimelineBehavior(TimelineBehaviorSetting setting, bool on)
{
    if (state.chrome().refusesSettingAfterExitSave())
        return;
    state.chrome().refreshProjectSettingsAndEditor([this, setting, on] {
        auto& settings = state.project().settings;
        switch (setting)
        {
            case TimelineBehaviorSetting::allowMultipleExpandedRows:
                settings.allowMultipleExpandedRows = on;
                // Turning the setting off must also deal with rows that are already expanded, in
                // the same refresh. Turning it on leaves the rows as they are.
                if (! on)
                    state.rowCommands().enforceSingleEditorExpandedRow();
                break;
            case TimelineBehaviorSetting::expandRowsOnTrackSelect: settings.expandRowsOnTrackSelect = on; break;
            case TimelineBehaviorSetting::closeRowsOnOutsideTap: settings.closeRowsOnOutsideTap = on; break;
        }
    });
    state.save().scheduleProjectAutosave();
}

// The policy is read only after hasPolicy, and its role only after the context is known to hold a
// value. With the remaining flags false, the answer comes down to an account mismatch or an editor
// whose session is ready.
bool ProjectSettingsPopup::showsSharing() const
{
    ProjectSettingsSharingState sharing;
    sharing.accountMismatch = state.viewerCopy().hasAccountMismatch();
    sharing.editorRole = state.access().hasPolicy() && state.accessPolicy().context().has_value()
                         && state.accessPolicy().context()->role == DawProjectRole::editor;
    sharing.viewer = state.access().hasPolicy() && state.accessPolicy().isViewer();
    sharing.editorSessionReady = state.fields().startup.editorSessionReady;
    // Comments and frozen mixes of shared projects are not offered yet: their flags stay false.
    return projectSettingsShowsSharing(sharing);
}

// shownMenu becomes null by itself when the menu is deleted, and the cast passes that null on, so
// callers have to test the result.
widgets::ProjectSettingsMenu* ProjectSettingsPopup::menu() const noexcept
{
    return dynamic_cast<widgets::ProjectSettingsMenu*>(shownMenu.getComponent());
}

// The editor and context are stored before the menu is made, because its options copy the context
// and its page content needs the editor. The raw pointer is taken before the menu moves into the
// scroll view, and registerRebuild comes after shownMenu is set because it captures it.
std::unique_ptr<juce::Component> ProjectSettingsPopup::buildProjectSettingsPopup(juce::Component& editor, L10nContext context)
{
    shownEditor = &editor;
    shownContext = std::move(context);
    auto built = std::make_unique<widgets::ProjectSettingsMenu>(menuOptions());
    shownMenu = built.get();
    registerRebuild();
    auto scroll = std::make_unique<widgets::EditorPopupScrollView>(std::move(built), ui::EdgeInsets::all(scrollPadding));
    return std::make_unique<SettingsPopupSurface>(std::move(scroll), [this] { followEditorRefresh(); });
}

// Away from the audio page both engine flags are false whatever the engine does, so only a change
// in the right to edit makes those pages again.
ProjectSettingsPopup::ControlGates ProjectSettingsPopup::controlGates(widgets::ProjectSettingsSection shown) const
{
    const auto& bar = state.transport().bar();
    // Only the audio page holds the engine's menus: a recording or an engine
    // apply remakes no other page (one with a name being typed, say).
    const bool engineMenus = shown == widgets::ProjectSettingsSection::audio;
    return { hooks.allowProjectMutation(), engineMenus && bar.bufferSizeMenuEnabled(),
             engineMenus && bar.midiInputChannelMenuEnabled() };
}

// Compares the gates of now with those noted when the page was built. The stored rebuild is empty
// after a close, hence the test; calling it only queues work, so the function is not replaced
// while it runs.
void ProjectSettingsPopup::followEditorRefresh()
{
    const auto* shown = menu();
    if (shown == nullptr || controlGates(shown->currentSection()) == shownGates)
        return;
    if (const auto& rebuild = state.chrome().chromeFields().projectSettingsPopupSetState)
        rebuild();
}

widgets::ProjectSettingsMenu::Options ProjectSettingsPopup::menuOptions()
{
    widgets::ProjectSettingsMenu::Options options;
    options.context = shownContext;
    options.showSharing = showsSharing();
    // Sections appear in the order in which the row table first names them, each once: a second or
    // third audio row adds nothing here.
    for (const auto& row : projectSettingsRows())
        if (std::find(options.sections.begin(), options.sections.end(), row.section) == options.sections.end())
            options.sections.push_back(row.section);
    options.content = [this](widgets::ProjectSettingsSection section) {
        // Noted as the page is built, so followEditorRefresh compares against the state these very
        // controls were made from.
        shownGates = controlGates(section);
        widgets::ProjectSettingsMenu::Rows built;
        if (shownEditor == nullptr)
            return built;
        const ProjectSettingsRowContext rowContext { state, *this, *shownEditor.getComponent(), shownContext };
        for (const auto& row : projectSettingsRows())
            if (row.section == section)
                if (auto view = row.build(rowContext))
                    built.push_back(std::move(view));
        return built;
    };
    // Switching pages saves a typed name.
    options.onSectionChange = [this](widgets::ProjectSettingsSection) {
        startWithoutWaiting(commitProjectSettingsName(), "Project name commit");
    };
    options.footer = [this] {
        widgets::EditorPopupButton::Options close;
        close.padding = ui::EdgeInsets::symmetric(12.0f, 10.0f);
        close.onPressed = [this] { startWithoutWaiting(closeProjectSettings(), "Closing the project settings"); };
        auto button = std::make_unique<widgets::EditorPopupButton>(
            juce::String::fromUTF8(L10n::translate(shownContext, "Close").c_str()), std::move(close));
        button->setComponentID("project_settings_close_button");
        return std::make_unique<CentredFooter>(std::move(button));
    };
    // The popup grows or shrinks with its page.
    options.onPageBuilt = [this] {
        // Lays out the scroll view first and then the layer around it. Either may be missing, for
        // instance while the menu has not yet been placed in a scroll view.
        auto* shown = menu();
        if (shown == nullptr)
            return;
        if (auto* scroll = shown->findParentComponentOfClass<widgets::EditorPopupScrollView>())
            scroll->resized();
        if (auto* layer = shown->findParentComponentOfClass<EditorTopPopupLayer>())
            layer->resized();
    };
    return options;
}

void ProjectSettingsPopup::registerRebuild()
{
    // Later changes rebuild the shown page on the next turn: the control that
    // made the change is among what the rebuild replaces.
    state.chrome().chromeFields().projectSettingsPopupSetState = [this, menu = shownMenu, alive = lifetime.token()] {
        juce::MessageManager::callAsync([this, menu, alive] {
            // The token is tested first, since shownMenu belongs to an object that may be gone.
            // The other tests drop a rebuild queued by a menu that has since been deleted or
            // replaced by a newer one.
            if (alive.isCancelled() || menu == nullptr || menu != shownMenu)
                return;
            if (auto* shown = this->menu())
                shown->update(menuOptions());
            registerRebuild();
        });
    };
}

} // namespace tramelo
