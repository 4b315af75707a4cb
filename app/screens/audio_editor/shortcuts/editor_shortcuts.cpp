/*
 * Turns each key event of the editor's window into at most one editor action and an answer on
 * whether the key stops here. handleEditorKeyEvent lets dispatch decide, then corrects that answer
 * for repeats from heldKeyOwners, which remembers who got the press. dispatch is a ladder of early
 * returns: page and start-up state first, then the surfaces that keep or swallow keys, then
 * Escape, then the bound actions. The session's references are read anew at every event, so a
 * change of state or binding counts from the next key.
 */
#include "app/screens/audio_editor/shortcuts/editor_shortcuts.h"

#include "app/core/debug_log.h"
#include "embedding/common/required_services.h"
#include "app/core/start_without_waiting.h"
#include "app/helpers/timeline/timeline_bar_navigation.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/shortcuts/desktop_shortcuts.h"
#include "app/screens/audio_timeline_pro/timeline_top_controls_state.h"
#include "embedding/async/error_hook.h"

namespace tramelo
{
namespace
{
using Phase = DesktopKeyEvent::Phase;

bool isDown(const DesktopKeyEvent& e) noexcept
{
    return e.phase == Phase::down;
}
bool isDownOrRepeat(const DesktopKeyEvent& e) noexcept
{
    return e.phase != Phase::up;
}
} // namespace

// The session holds references only, so the state, project and bindings must outlive this object.
// The check reads the member because svc has already been moved from.
EditorShortcuts::EditorShortcuts(Session s, Services svc) : session(s), services(std::move(svc))
{
    const auto& v = services;
    requireServices("The editor's key handler", {
        { v.isMounted != nullptr, "isMounted" },
        { v.editorPageHasKeyboard != nullptr, "editorPageHasKeyboard" },
        { v.isEditorTextEntryActive != nullptr, "isEditorTextEntryActive" },
        { v.isTextFieldFocused != nullptr, "isTextFieldFocused" },
        { v.shortcutSettingsOpen != nullptr, "shortcutSettingsOpen" },
        { v.startupCardFocus != nullptr, "startupCardFocus" },
        { v.retryAudioEditorStartup != nullptr, "retryAudioEditorStartup" },
        { v.handleBackPressed != nullptr, "handleBackPressed" },
        { v.closeTempoPopup != nullptr, "closeTempoPopup" },
        { v.closeProjectSettings != nullptr, "closeProjectSettings" },
        { v.closeAddActionsPanel != nullptr, "closeAddActionsPanel" },
        { v.collapseRightPanel != nullptr, "collapseRightPanel" },
        { v.collapseChatWindow != nullptr, "collapseChatWindow" },
        { v.playPause != nullptr, "playPause" },
        { v.restartSong != nullptr, "restartSong" },
        { v.nudgePlayheadByBar != nullptr, "nudgePlayheadByBar" },
        { v.panTimelineByMs != nullptr, "panTimelineByMs" },
        { v.toggleMagnet != nullptr, "toggleMagnet" },
        { v.toggleSelectedRowSolo != nullptr, "toggleSelectedRowSolo" },
        { v.toggleSelectedRowMute != nullptr, "toggleSelectedRowMute" },
        { v.undo != nullptr, "undo" },
        { v.redo != nullptr, "redo" },
        { v.copySelectedClips != nullptr, "copySelectedClips" },
        { v.pasteCopiedClips != nullptr, "pasteCopiedClips" },
    });
}

// The binding is looked up on every call, so a changed override works without any refresh here.
// Modifiers come from the event's held state.
bool EditorShortcuts::matches(std::string_view actionId, const DesktopKeyEvent& event) const
{
    return matchesDesktopShortcut(desktopShortcutBindingFor(session.bindings, actionId), event.keyId, event.held);
}

// The try block covers an action that throws while it is being called, before there is a task to
// hand over. Both routes report under the same name.
void EditorShortcuts::start(std::string_view what, const std::function<async::Task<>()>& action)
{
    const auto name = "[AudioEditor] Shortcut " + std::string(what);
    try
    {
        startWithoutWaiting(action(), name);
    }
    catch (...)
    {
        debugPrint(name + " failed: " + async::describeError(std::current_exception()));
    }
}

bool EditorShortcuts::handleEditorKeyEvent(const DesktopKeyEvent& event)
{
    // Runs before the owner is noted, so a press that opens a dialog is already handled and counts
    // as the editor's, wherever the keys are afterwards.
    const bool handled = dispatch(event);
    // A held key repeats only to whoever got its press. A view's key layer
    // that never saw the press takes the first repeat for one: the focused
    // view after a press the editor took (a held Control+V pasted twice, a
    // held Space clicked the focused button), the editor's views after a
    // dialog closed on the press (a held Escape closed an editor layer too),
    // a dialog opened by the press (a held Return submitted the number
    // field it focused).
    switch (event.phase)
    {
    case Phase::down:
        // Each press overwrites the entry, so an owner left behind by a release that never arrived
        // lasts only until the key is pressed again.
        heldKeyOwners[event.keyId] = handled                           ? KeyOwner::editor
                                     : services.editorPageHasKeyboard() ? KeyOwner::page
                                                                        : KeyOwner::elsewhere;
        return handled;
    case Phase::repeat:
        // A repeat that dispatch took needs no correction, and one without a recorded press keeps
        // dispatch's answer.
        if (const auto owner = heldKeyOwners.find(event.keyId); ! handled && owner != heldKeyOwners.end())
        {
            // The keys went from the page to a dialog, or back, since the press.
            const bool keysMoved = (owner->second == KeyOwner::page) != services.editorPageHasKeyboard();
            // Escape pressed in a dialog is stored as elsewhere; if that closes the dialog, the
            // page has the keys at the next repeat, false differs from true, and the repeat is
            // swallowed. While the dialog stays open both sides are false and it gets its repeats.
            return owner->second == KeyOwner::editor || keysMoved;
        }
        return handled;
    case Phase::up:
        heldKeyOwners.erase(event.keyId);
        return handled;
    }
    return handled;
}

// The order of the checks is the behaviour: an earlier one hides all later ones. A false at any
// step passes the key to the focused view, a true ends it here.
bool EditorShortcuts::dispatch(const DesktopKeyEvent& event)
{
    const auto& fields = session.fields;
    const auto& chrome = session.chrome;
    if (fields.cloud.editorInBackground)
        return false;
    if (! services.editorPageHasKeyboard())
        return false;
    // The tour's overlay has no keys of its own yet: every key waits.
    if (chrome.dawOnboardingActive)
        return true;
    if (! fields.startup.editorSessionReady)
        return handleStartupKey(event);
    // With the shortcut settings open every key goes on to the view, so pressing a bound key there
    // does not run its action.
    if (services.shortcutSettingsOpen())
        return false;
    // Stands above the plan and text entry checks, so Escape closes these popups even while a plan
    // runs or a field is being typed in.
    if (handleTopPopupEscape(event))
        return true;
    // A running plan swallows every key, text fields' included.
    if (chrome.aiV3ExecutionInProgress)
        return true;
    if (services.isEditorTextEntryActive())
        return false;
    // When there is nothing to close, Escape falls through and can still match an action bound to
    // it.
    if (isDown(event) && event.keyId == desktop_keys::escape && handleEscapeChain(event))
        return true;
    // With the chat collapsed this is skipped, and the same key may match an action further down.
    if (isDown(event) && chrome.chatExpanded && matches("close_chat", event))
    {
        services.collapseChatWindow();
        return true;
    }
    if (isDown(event))
    {
        // start returns nothing; the comma operator makes the whole expression true, so the key
        // counts as taken even if the action fails.
        if (matches("undo", event))
            return start("undo", services.undo), true;
        if (matches("redo", event))
            return start("redo", services.redo), true;
        if (matches("copy_clips", event))
        {
            // A read-only field (a clip's name) copies its selected text to
            // the system clipboard with the same key.
            if (services.isTextFieldFocused())
                return false;
            return services.copySelectedClips(), true;
        }
        if (matches("paste_clips", event))
            return services.pasteCopiedClips(), true;
    }
    // Seeking and scrolling also accept repeats, so holding the key moves on bar by bar.
    if (isDownOrRepeat(event))
    {
        if (matches("seek_bar_left", event) || matches("seek_bar_right", event))
        {
            // Left is tested first: a key bound to both seeks back.
            services.nudgePlayheadByBar(! matches("seek_bar_left", event));
            return true;
        }
        if (matches("scroll_timeline_left", event) || matches("scroll_timeline_right", event))
        {
            // The key is given up at once, not tried against the actions below, so it reaches the
            // focused view while the MIDI clip editor is open.
            if (! canHandleTimelineViewPanShortcut())
                return false;
            nudgeTimelineViewByBar(! matches("scroll_timeline_left", event));
            return true;
        }
    }
    if (! isDown(event))
        return false;
    // Solo, mute and the others ignore key-repeat: holding S toggles once.
    if (matches("toggle_solo_selected_row", event))
        return start("solo", services.toggleSelectedRowSolo), true;
    if (matches("toggle_mute_selected_row", event))
        return start("mute", services.toggleSelectedRowMute), true;
    if (matches("play_pause", event))
        return start("play/pause", services.playPause), true;
    if (matches("toggle_magnet", event))
        return services.toggleMagnet(), true;
    if (matches("restart_song", event))
        return start("restart", services.restartSong), true;
    return false;
}

// Until the session is ready the shortcuts are out of reach. While start-up still runs every key
// is swallowed; after a failure only the card's buttons respond.
bool EditorShortcuts::handleStartupKey(const DesktopKeyEvent& event)
{
    if (! session.fields.startup.editorStartupFailed)
        return true;
    const auto focus = services.startupCardFocus();
    const bool activates = event.keyId == desktop_keys::enter || event.keyId == desktop_keys::numpadEnter
                           || event.keyId == desktop_keys::space;
    if (isDown(event) && activates)
    {
        // With neither button focused, Enter or Space does nothing but is still taken.
        if (focus == StartupCardFocus::retry)
            services.retryAudioEditorStartup();
        else if (focus == StartupCardFocus::back)
            start("back", services.handleBackPressed);
        return true;
    }
    // Tab moves the focus between the card's two buttons.
    return ! (focus != StartupCardFocus::none && event.keyId == desktop_keys::tab);
}

// Only the two popups named here close this way; for any other value Escape stays available to the
// later checks in dispatch.
bool EditorShortcuts::handleTopPopupEscape(const DesktopKeyEvent& event)
{
    if (! isDown(event) || event.keyId != desktop_keys::escape)
        return false;
    switch (session.fields.popups.activeTopPopup)
    {
    case TopPopupType::tempo:
        services.closeTempoPopup();
        return true;
    case TopPopupType::projectSettings:
        start("closing the project settings", services.closeProjectSettings);
        return true;
    default:
        return false;
    }
}

// One press closes one surface: with both the add panel and the right panel open, the first Escape
// closes the former and the second collapses the latter.
bool EditorShortcuts::handleEscapeChain(const DesktopKeyEvent& event)
{
    if (session.chrome.addActionsPanelOpen)
    {
        services.closeAddActionsPanel();
        return true;
    }
    return handleRightPanelEscape(event);
}

bool EditorShortcuts::handleRightPanelEscape(const DesktopKeyEvent& event)
{
    if (event.keyId != desktop_keys::escape || session.fields.rightPanel.tabletRightPanelCollapsed)
        return false;
    services.collapseRightPanel();
    return true;
}

void EditorShortcuts::nudgeTimelineViewByBar(bool forward)
{
    const auto& p = session.project;
    // The step follows the project's current tempo and metre. If a bar lasts 2000 ms, the view
    // pans by 2000 or by -2000.
    const double bar = timelineMsPerBar(p.tempo, p.timeSignatureNumerator, p.timeSignatureDenominator);
    services.panTimelineByMs(forward ? bar : -bar);
}

bool EditorShortcuts::canHandleTimelineViewPanShortcut() const
{
    return ! session.fields.popups.midiClipEditorOpen;
}

// Acts on the change into the comment tool, not on every published state, so a chat reopened while
// the tool stays active is left open.
void EditorShortcuts::handleTimelineToolChanged(const TimelineTopControlsState& controls)
{
    const bool comment = controls.toolLabel == "Comment";
    // While unmounted the change is not stored, so the next state published after mounting still
    // counts as one.
    if (! services.isMounted() || comment == commentTool)
        return;
    commentTool = comment;
    if (comment)
        services.collapseChatWindow();
}

} // namespace tramelo
