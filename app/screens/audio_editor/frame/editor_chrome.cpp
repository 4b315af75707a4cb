/*
 * Switches the editor's popups and add-actions panel by changing shared fields inside the editor's
 * rebuild hook, then pairs the matching open and close analytics through one map of opening times.
 * Popup switches meet in setActiveTopPopup, which the toggle, the closer and the back handler
 * reach. Setting changes go to the open sheet's own rebuild when one is registered and to the
 * editor's otherwise. The progress pulse at the end stands apart: a scheduler timer that re-arms
 * itself until its handle is destroyed.
 */
#include "app/screens/audio_editor/frame/editor_chrome.h"

#include "app/core/analytics/analytics_sink.h"
#include "app/core/start_without_waiting.h"
#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "app/screens/audio_editor/settings/project_settings_popup.h"
#include "embedding/async/outcome.h"

#include <algorithm>
#include <utility>

namespace tramelo
{

// The order of the tests matters: a running export wins over an already visible export tab, so
// pressing the button mid-export doesn't hide its progress. With the tab visible, success and
// failure collapse the panel just as idle does.
ExportButtonStep exportButtonStep(const std::string& tab, bool collapsed, ContainedExportStage stage) noexcept
{
    if (tab == "export" && ! collapsed && stage != ContainedExportStage::exporting)
        return ExportButtonStep::collapsePanel;
    if (stage == ContainedExportStage::exporting)
        return ExportButtonStep::showRunningExport;
    return ExportButtonStep::openExportPanel;
}

EditorChrome::EditorChrome(EditorStateFields& f, Hooks h) : fields(f), hooks(std::move(h))
{
    // The checks read the member, because the parameter has already been moved from.
    requireServices("The editor's chrome", {
        { static_cast<bool>(hooks.isMounted), "isMounted" },
        { static_cast<bool>(hooks.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(hooks.nowMicros), "nowMicros" },
        { static_cast<bool>(hooks.projectId), "projectId" },
        { static_cast<bool>(hooks.handleBackPressed), "handleBackPressed" },
        { static_cast<bool>(hooks.finishDawOnboarding), "finishDawOnboarding" },
    });
}

EditorChrome::~EditorChrome() = default;

void EditorChrome::bindProjectSettings(std::unique_ptr<ProjectSettingsPopup> popup)
{
    if (settingsPopup != nullptr || popup == nullptr)
        throw std::logic_error("The project settings popup is bound once, to a popup");
    settingsPopup = std::move(popup);
}

ProjectSettingsPopup& EditorChrome::projectSettings()
{
    if (settingsPopup == nullptr)
        throw std::logic_error("The project settings popup is read before the editor binds it");
    return *settingsPopup;
}

std::optional<std::string> EditorChrome::topPopupPanelId(TopPopupType type)
{
    switch (type)
    {
        case TopPopupType::projectSettings: return "project_settings";
        case TopPopupType::tempo: return "tempo_popup";
        case TopPopupType::master: return "master_rack";
        case TopPopupType::none: break;
    }
    return std::nullopt;
}

// Takes the new type while the old one is still in the fields, so the closing report comes before
// the opening one. Going from tempo to master reports "tempo_popup" closed, then "master_rack"
// opened; choosing the popup that is already open reports nothing.
void EditorChrome::setActiveTopPopup(TopPopupType type)
{
    const auto old = fields.popups.activeTopPopup;
    const auto oldId = topPopupPanelId(old);
    const auto newId = topPopupPanelId(type);
    if (oldId.has_value() && oldId != newId)
        setDawPanelVisible(*oldId, false);
    fields.popups.activeTopPopup = type;
    if (old == TopPopupType::projectSettings && type != TopPopupType::projectSettings)
        own.projectSettingsPopupSetState = nullptr;
    if (newId.has_value() && newId != oldId)
        setDawPanelVisible(*newId, true);
}

bool EditorChrome::toggleTopPopup()
{
    // Decided before the rebuild, since the update changes the field being tested. With the master
    // popup open this is true, so tempo replaces it.
    const bool opening = fields.popups.activeTopPopup != TopPopupType::tempo;
    hooks.refreshAudioEditorView([this, opening] { setActiveTopPopup(opening ? TopPopupType::tempo : TopPopupType::none); });
    return opening;
}

void EditorChrome::closeTopPopup(std::optional<TopPopupType> type)
{
    // Returning early here also spares a rebuild when nothing would change.
    const auto open = fields.popups.activeTopPopup;
    if (open == TopPopupType::none || (type.has_value() && *type != open))
        return;
    hooks.refreshAudioEditorView([this] { setActiveTopPopup(TopPopupType::none); });
}

async::Task<> EditorChrome::handleSystemBack()
{
    // One task is both started here and returned, so a button callback can ignore it while another
    // caller awaits the same run.
    auto back = runBack();
    startWithoutWaiting(back, "[AudioEditor] back handling");
    return back;
}

async::Task<> EditorChrome::runBack()
{
    // The tour comes first even with a popup open, so one back press ends the tour and leaves the
    // popup to the next press.
    if (own.dawOnboardingActive)
        co_await hooks.finishDawOnboarding();
    else if (fields.popups.activeTopPopup == TopPopupType::none)
        co_await hooks.handleBackPressed();
    else
        closeTopPopup();
}

// An entry in the map means the panel counts as open, which makes repeated calls harmless: showing
// twice keeps the first opening time, and hiding a panel that was not recorded sends nothing.
void EditorChrome::setDawPanelVisible(const std::string& panelId, bool visible)
{
    const auto id = trimmed(panelId);
    if (id.empty())
        return;
    const auto found = own.dawPanelOpenedAt.find(id);
    if (visible)
    {
        if (found != own.dawPanelOpenedAt.end())
            return;
        own.dawPanelOpenedAt.emplace(id, hooks.nowMicros());
        analytics::track("daw_panel_opened", Json { { "panel_id", id }, { "project_id", hooks.projectId() } });
        return;
    }
    // Whole milliseconds, rounded down: opened at 5,000,000 and closed at 7,345,678 microseconds
    // gives 2345.
    if (found == own.dawPanelOpenedAt.end())
        return;
    // A clock moved backwards while the panel was open reports 0, never a negative time.
    const auto durationMs = std::max<std::int64_t>(0, (hooks.nowMicros() - found->second) / 1000);
    // Erasing invalidates the iterator, so the duration has to be computed first.
    own.dawPanelOpenedAt.erase(found);
    analytics::track("daw_panel_closed",
                     Json { { "panel_id", id }, { "duration_ms", durationMs }, { "project_id", hooks.projectId() } });
}

void EditorChrome::openAddActionsPanel()
{
    if (! hooks.isMounted())
        return;
    hooks.refreshAudioEditorView([this] {
        own.addActionsPanelOpen = true;
        own.activeAddActionId.reset();
        own.chatExpanded = false;
    });
    // Sends a close event only if the chat panel was recorded as open.
    setDawPanelVisible("chat_panel", false);
    setDawPanelVisible("add_actions", true);
}

void EditorChrome::closeAddActionsPanel()
{
    if (! hooks.isMounted() || ! own.addActionsPanelOpen)
        return;
    hooks.refreshAudioEditorView([this] {
        own.addActionsPanelOpen = false;
        own.activeAddActionId.reset();
    });
    setDawPanelVisible("add_actions", false);
}

// Yields an empty function when neither sheet is registered, so callers test it before calling.
const std::function<void()>& EditorChrome::openSettingsSheet() const
{
    return own.audioRoutingSheetSetState ? own.audioRoutingSheetSetState : own.projectSettingsPopupSetState;
}

void EditorChrome::setStateAndRefreshProjectSettings(const std::function<void()>& change)
{
    if (! hooks.isMounted())
        return;
    const auto& sheet = openSettingsSheet();
    if (! sheet)
    {
        hooks.refreshAudioEditorView(change);
        return;
    }
    // The change runs before the sheet rebuilds so that the sheet shows the new values. The editor
    // itself is not rebuilt on this path.
    change();
    sheet();
}

void EditorChrome::refreshOpenSettingsSheet()
{
    if (const auto& sheet = openSettingsSheet(); sheet && hooks.isMounted())
        sheet();
}

bool refusesSettingAfterExitSave(const EditorStateFields& fields, const std::function<void()>& showStoredSettings)
{
    if (! fields.cloud.editsClosedForExit)
        return false;
    showStoredSettings();
    return true;
}

// The qualified call below is needed because this member hides the free function of the same name.
bool EditorChrome::refusesSettingAfterExitSave()
{
    return tramelo::refusesSettingAfterExitSave(fields, [this] { refreshOpenSettingsSheet(); });
}

void EditorChrome::refreshProjectSettingsAndEditor(const std::function<void()>& change)
{
    setStateAndRefreshProjectSettings(change);
    // The update is empty because the change was handed to the call above; this rebuild covers the
    // case where only the sheet was refreshed.
    hooks.refreshAudioEditorView({});
}

namespace detail
{
// State held by the handle and reached by the pending timer callback; timer holds the id of the
// latest tick posted.
struct ProgressPulseTimer::Shared
{
    std::function<void(double)> progress;
    double last = 0.84;
    async::Scheduler::TimerId timer = 0;
    bool stopped = false;
};

namespace
{
void schedulePulse(const std::shared_ptr<ProgressPulseTimer::Shared>& shared);
}

// Reports the first value synchronously, so progress must be callable and is invoked before the
// constructor returns.
ProgressPulseTimer::ProgressPulseTimer(std::function<void(double)> progress) : shared(std::make_shared<Shared>())
{
    shared->progress = std::move(progress);
    shared->progress(shared->last);
    schedulePulse(shared);
}

ProgressPulseTimer::~ProgressPulseTimer()
{
    shared->stopped = true;
    async::Scheduler::current().cancelTimer(shared->timer);
}

namespace
{
void schedulePulse(const std::shared_ptr<ProgressPulseTimer::Shared>& shared)
{
    // A weak pointer keeps a pending tick from extending the state's life; a tick that finds it
    // gone or stopped neither reports nor posts another.
    const std::weak_ptr<ProgressPulseTimer::Shared> weak = shared;
    shared->timer = async::Scheduler::current().postAfter(std::chrono::milliseconds(320), [weak] {
        const auto s = weak.lock();
        if (s == nullptr || s->stopped)
            return;
        // Climbs 0.84, 0.86 and so on to 0.96, then the seventh tick, after about 2.2 seconds, is
        // capped at 0.97. Later ticks repeat 0.97, so the pulse by itself does not show
        // completion.
        s->last = std::min(0.97, s->last + 0.02);
        s->progress(s->last);
        // Each tick posts the next and stores its new id, which is the one the destructor cancels.
        schedulePulse(s);
    });
}
} // namespace
} // namespace detail

} // namespace tramelo
