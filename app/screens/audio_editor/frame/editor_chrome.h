#pragma once

// The editor frame's own state and the small chrome operations the screen's
// layers share: the one open top popup's closer, the back handler, panel
// visibility analytics, the settings sheets' refresh and the progress pulse
// of a running export. A plain object of the editor; it owns the frame's
// fields and reaches the editor only through its hooks. Message thread only.

#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/ui/change_notifier.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class ProjectSettingsPopup;

enum class ContainedExportStage
{
    idle,
    exporting,
    success,
    failure,
};

struct EditorChromeFields
{
    bool dawOnboardingActive = false;
    bool aiV3ExecutionInProgress = false;
    bool audioImportBusy = false;
    bool aiBatchOverlayVisible = false;
    bool chatExpanded = false;
    double chatBarGrowth = 0.0;
    bool addActionsPanelOpen = false;
    // The add action that is running ("group_rows" while rows are picked for a group).
    std::optional<std::string> activeAddActionId;
    // The width the user dragged the right panel to; none until then.
    std::optional<double> tabletRightPanelWidth;
    // Trimmed panel id → when it became visible (UTC, microseconds).
    std::map<std::string, std::int64_t> dawPanelOpenedAt;
    // The open settings sheets' own rebuilds, while one is open.
    std::function<void()> projectSettingsPopupSetState;
    std::function<void()> audioRoutingSheetSetState;
    ContainedExportStage containedExportStage = ContainedExportStage::idle;
    // The published playhead; the top bar and the timeline listen to it.
    ui::ValueNotifier<std::chrono::microseconds> globalAudioClock { std::chrono::microseconds(0) };
};

// What the export button does for the right panel as it is now.
enum class ExportButtonStep
{
    collapsePanel,      // the export tab is shown and idle: hide it
    showRunningExport,  // an export runs: show its tab
    openExportPanel,
};
ExportButtonStep exportButtonStep(const std::string& rightPanelTab, bool rightPanelCollapsed, ContainedExportStage stage) noexcept;

// True once the exit has written the project: a setting switched in the
// settings popup still open would leave unsaved with the editor, so the
// caller drops it, after showStoredSettings rebuilt the popup to show the
// stored value again.
bool refusesSettingAfterExitSave(const EditorStateFields& fields, const std::function<void()>& showStoredSettings);

class EditorChrome
{
public:
    struct Hooks
    {
        // All required: the chrome is not made without them.
        std::function<bool()> isMounted;
        // The editor's cheap rebuild, running the change first.
        std::function<void(std::function<void()> update)> refreshAudioEditorView;
        std::function<std::int64_t()> nowMicros; // wall clock, UTC microseconds
        std::function<std::string()> projectId;
        // Leaves the editor (saving and naming as it must).
        std::function<async::Task<>()> handleBackPressed;
        // Ends the onboarding tour and stays in the editor.
        std::function<async::Task<>()> finishDawOnboarding;
    };

    EditorChrome(EditorStateFields& fields, Hooks hooks);
    ~EditorChrome();
    EditorChrome(const EditorChrome&) = delete;
    EditorChrome& operator=(const EditorChrome&) = delete;

    // The project settings popup (settings/), given once by the editor that
    // owns this chrome; reading it before throws.
    void bindProjectSettings(std::unique_ptr<ProjectSettingsPopup> popup);
    ProjectSettingsPopup& projectSettings();

    EditorChromeFields& chromeFields() noexcept { return own; }
    const EditorChromeFields& chromeFields() const noexcept { return own; }

    // The panel id analytics report for a popup; none for none.
    static std::optional<std::string> topPopupPanelId(TopPopupType type);
    // Switches the open popup and reports the panels closed and opened; the
    // caller runs it inside a rebuild. Leaving the settings popup forgets its
    // own rebuild.
    void setActiveTopPopup(TopPopupType type);
    // Opens the tempo popup, or closes it when it is open; true when it opened.
    bool toggleTopPopup();
    // With a type, only when that popup is the open one.
    void closeTopPopup(std::optional<TopPopupType> type = std::nullopt);

    // The screen's back (button or Escape) never pops the route: it finishes
    // the tour, else leaves when no popup is open, else closes the popup.
    // A failure of the awaited step goes to the debug output, never out of
    // the key or button callback that started it.
    async::Task<> handleSystemBack();

    // "daw_panel_opened" once per opening, "daw_panel_closed" with how long it was open.
    void setDawPanelVisible(const std::string& panelId, bool visible);
    // Opens the add-actions panel in place of the chat (when the editor is shown).
    void openAddActionsPanel();
    // Closes the add-actions panel when it is open (and the editor is shown).
    void closeAddActionsPanel();

    // Runs the change so that an open settings sheet rebuilds (the audio
    // routing sheet first); without one it is an ordinary editor rebuild.
    void setStateAndRefreshProjectSettings(const std::function<void()>& change);
    void refreshProjectSettingsAndEditor(const std::function<void()>& change);
    // Rebuilds the open settings popup or routing sheet alone; nothing while none is open.
    void refreshOpenSettingsSheet();
    // The rule above, rebuilding the open popup.
    bool refusesSettingAfterExitSave();

    // Reports 0.84, then every 320 ms 0.02 more up to 0.97, while the task runs.
    template <typename T>
    static async::Task<T> runProgressPulse(std::function<async::Task<T>()> task, std::function<void(double)> progress);

private:
    const std::function<void()>& openSettingsSheet() const;
    async::Task<> runBack();

    EditorStateFields& fields;
    Hooks hooks;
    EditorChromeFields own;
    std::unique_ptr<ProjectSettingsPopup> settingsPopup;
};

namespace detail
{
// The pulse's timer: cancelled when the handle goes.
class ProgressPulseTimer
{
public:
    explicit ProgressPulseTimer(std::function<void(double)> progress);
    ~ProgressPulseTimer();
    ProgressPulseTimer(const ProgressPulseTimer&) = delete;
    ProgressPulseTimer& operator=(const ProgressPulseTimer&) = delete;

    struct Shared;

private:
    std::shared_ptr<Shared> shared;
};
} // namespace detail

template <typename T>
async::Task<T> EditorChrome::runProgressPulse(std::function<async::Task<T>()> task, std::function<void(double)> progress)
{
    detail::ProgressPulseTimer pulse(std::move(progress));
    // The timer is cancelled when the coroutine frame ends, on success and failure alike.
    if constexpr (std::is_void_v<T>)
        co_await task();
    else
        co_return co_await task();
}

} // namespace tramelo
