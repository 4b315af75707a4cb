#pragma once

// The project settings popup: the top popup that drops down from the
// project's name with its name field and the editor's settings in sections.
// Owns the name draft and its one running commit, opening and closing, and
// the timeline behaviour switches; each section's rows are listed in
// project_settings_sections.cpp. Reached through the chrome
// (chrome().projectSettings()); message thread only.

#include "app/l10n/l10n_context.h"
#include "app/widgets/project_settings_menu.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class AudioEditorScreenState2;

// What decides whether the sharing section is offered.
struct ProjectSettingsSharingState
{
    bool accountMismatch = false;
    bool commentsController = false;
    bool editorRole = false;
    bool editorSessionReady = false;
    bool viewer = false;
    bool sharedFrozenEntryAvailable = false;
    bool canRetrySharedFrozenRecovery = false;
    bool sharedFrozenRecoveryMessage = false;
};
bool projectSettingsShowsSharing(const ProjectSettingsSharingState& state) noexcept;

// The popup's height limit below a top: the room down to 16 above the
// window's bottom (less the on-screen keyboard), from 80 up to 428.
double projectSettingsPopupMaxHeight(double windowHeight, double keyboardInset, double top) noexcept;

enum class TimelineBehaviorSetting
{
    allowMultipleExpandedRows,
    expandRowsOnTrackSelect,
    closeRowsOnOutsideTap,
};

class ProjectSettingsPopup
{
public:
    struct Hooks
    {
        // All required.
        std::function<bool()> isMounted;
        std::function<bool()> allowProjectMutation;
        std::function<void()> collapseChatWindow;
    };

    static constexpr double preferredWidth = 340.0;
    static constexpr double minHeight = 80.0;
    static constexpr double maxHeight = 428.0;
    static constexpr float scrollPadding = 14.0f;
    static constexpr float surfaceRadius = 24.0f;

    ProjectSettingsPopup(AudioEditorScreenState2& state, Hooks hooks);
    ~ProjectSettingsPopup();

    ProjectSettingsPopup(const ProjectSettingsPopup&) = delete;
    ProjectSettingsPopup& operator=(const ProjectSettingsPopup&) = delete;

    bool isOpen() const;
    bool allowsProjectMutation() const { return hooks.allowProjectMutation(); }
    // Starts from the project's name, on the root page.
    void openProjectSettings();
    // Saves a typed name first; no-op for the popup once it is closed by then.
    async::Task<> closeProjectSettings();
    // The header's settings button: closes an open popup, else opens it.
    void toggleProjectSettings();

    const std::string& nameDraft() const noexcept { return draft; }
    // Typing: the draft follows while the project may be changed (no rebuild).
    void nameTyped(std::string text);
    // "done" on the field.
    void nameSubmitted();
    // A second request while one runs joins it.
    async::Task<> commitProjectSettingsName();
    bool renameRunning() const noexcept { return renameFuture.has_value(); }

    bool timelineBehavior(TimelineBehaviorSetting setting) const;
    // Stores the "ui" key, rebuilds the popup and the editor, schedules the autosave.
    void setTimelineBehavior(TimelineBehaviorSetting setting, bool on);

    bool showsSharing() const;

    // The popup's body for the top popup layer: the menu on the popup's glass,
    // scrolling inside; its rebuilds come through the settings refresh.
    // The editor view is where the sections' dialogs open.
    std::unique_ptr<juce::Component> buildProjectSettingsPopup(juce::Component& editor, L10nContext context);
    widgets::ProjectSettingsMenu* menu() const noexcept;
    // A refresh of the editor: the page is made again when what enables its
    // controls (the project's rights, a recording, an engine apply) changed
    // since it was made.
    void followEditorRefresh();

private:
    async::Task<> commitProjectSettingsDraftName(async::CancellationToken alive);
    widgets::ProjectSettingsMenu::Options menuOptions();
    // Each build of the menu stores its own rebuild as the settings popup's setter.
    void registerRebuild();

    AudioEditorScreenState2& state;
    Hooks hooks;
    std::string draft;
    std::optional<async::Task<>> renameFuture;
    juce::Component::SafePointer<juce::Component> shownMenu, shownEditor;
    L10nContext shownContext;
    // What enables the shown page's controls, as it was when the page was made.
    struct ControlGates
    {
        bool canMutate = false, bufferSizeMenu = false, midiChannelMenu = false;
        bool operator==(const ControlGates&) const = default;
    };
    ControlGates controlGates(widgets::ProjectSettingsSection shown) const;
    ControlGates shownGates;
    async::CancellationSource lifetime;
};

} // namespace tramelo
