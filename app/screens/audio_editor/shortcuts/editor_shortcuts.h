#pragma once

// The editor's one global key handler on the desktop. It sees every key of
// the editor's window before the focused view (see EditorKeyRouting) and
// decides, in a fixed order, whether the editor takes shortcuts at all,
// closes one transient surface on Escape, or runs a shortcut action.
// Returning false lets the key go on to the focused view. Actions that run
// asynchronously are started and not awaited: their failures go to the
// debug output, never out of the key callback. Message thread only.

#include "app/helpers/desktop_editor_prefs.h"
#include "app/screens/audio_editor/shortcuts/desktop_shortcut_keys.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

namespace tramelo
{

struct EditorChromeFields;
struct EditorStateFields;
struct ProjectModel;
struct TimelineTopControlsState;

struct DesktopKeyEvent
{
    enum class Phase
    {
        down,
        repeat,
        up
    };
    Phase phase = Phase::down;
    std::int64_t keyId = 0;
    // Read from the keyboard when the event arrived, not from the event.
    desktop_keys::HeldModifiers held;
};

class EditorShortcuts
{
public:
    struct Session
    {
        const EditorStateFields& fields;
        const EditorChromeFields& chrome;
        const ProjectModel& project;
        // The user's overrides; actions without one use their default.
        const DesktopShortcutBindings& bindings;
    };

    // Which button of the start-up failure card has the focus.
    enum class StartupCardFocus
    {
        none,
        retry,
        back
    };

    // All required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> isMounted;
        // The editor's page is on top and the focus (when any view has it) is inside it.
        std::function<bool()> editorPageHasKeyboard;
        std::function<bool()> isEditorTextEntryActive;
        // Any text field has the keys, a read-only one included: the copy key is its own.
        std::function<bool()> isTextFieldFocused;
        std::function<bool()> shortcutSettingsOpen;
        std::function<StartupCardFocus()> startupCardFocus;
        std::function<void()> retryAudioEditorStartup;
        std::function<async::Task<>()> handleBackPressed;
        // Escape's surfaces.
        std::function<void()> closeTempoPopup;
        std::function<async::Task<>()> closeProjectSettings;
        std::function<void()> closeAddActionsPanel;
        // Collapses the right panel, hides the master in it and ends an edge-handle drag, in one update.
        std::function<void()> collapseRightPanel;
        std::function<void()> collapseChatWindow;
        // The actions.
        std::function<async::Task<>()> playPause;
        std::function<async::Task<>()> restartSong;
        std::function<void(bool forward)> nudgePlayheadByBar;
        std::function<void(double deltaMs)> panTimelineByMs;
        std::function<void()> toggleMagnet;
        std::function<async::Task<>()> toggleSelectedRowSolo;
        std::function<async::Task<>()> toggleSelectedRowMute;
        std::function<async::Task<>()> undo;
        std::function<async::Task<>()> redo;
        std::function<void()> copySelectedClips;
        std::function<void()> pasteCopiedClips;
    };

    EditorShortcuts(Session session, Services services);

    // True when the key was taken; false lets it go on to the focused view.
    bool handleEditorKeyEvent(const DesktopKeyEvent& event);

    // The timeline's published tool: entering the comment tool collapses the chat.
    void handleTimelineToolChanged(const TimelineTopControlsState& controls);
    bool commentToolActive() const noexcept { return commentTool; }

    bool matches(std::string_view actionId, const DesktopKeyEvent& event) const;
    // One bar at the project's tempo and metre, forwards or back; the playhead stays.
    void nudgeTimelineViewByBar(bool forward);
    bool canHandleTimelineViewPanShortcut() const;

private:
    // Who got a held key's press: the editor's shortcuts, a view of its
    // page, or a dialog or another page on top.
    enum class KeyOwner
    {
        editor,
        page,
        elsewhere
    };

    bool dispatch(const DesktopKeyEvent& event);
    bool handleStartupKey(const DesktopKeyEvent& event);
    bool handleEscapeChain(const DesktopKeyEvent& event);
    bool handleTopPopupEscape(const DesktopKeyEvent& event);
    bool handleRightPanelEscape(const DesktopKeyEvent& event);
    // Starts the action without waiting; a failure goes to the debug output.
    void start(std::string_view what, const std::function<async::Task<>()>& action);

    Session session;
    Services services;
    std::map<std::int64_t, KeyOwner> heldKeyOwners;
    bool commentTool = false;
};

} // namespace tramelo
