#pragma once

// The desktop editor's per-user preferences while the editor is open: the
// shortcut overrides, the slider wheel sensitivity and the floating window
// layouts. Loaded once per session start for the account signed in then;
// every save goes to that same account's keys, and a save made after that
// account signed out (or another signed in) is dropped, so one user's
// choices never overwrite another's. Message thread only.

#include "app/core/quit_flush.h"
#include "app/core/serial_task_queue.h"
#include "app/helpers/desktop_editor_prefs.h"
#include "app/helpers/desktop_slider_wheel_sensitivity.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

// The preference store's operations the editor uses, replaceable in tests.
struct EditorDesktopPrefsStore
{
    std::function<async::Task<DesktopEditorWindowLayouts>(std::optional<std::string>)> loadWindowLayouts =
        DesktopEditorPrefs::loadWindowLayouts;
    std::function<async::Task<DesktopShortcutBindings>(std::optional<std::string>)> loadShortcuts =
        DesktopEditorPrefs::loadShortcuts;
    std::function<async::Task<DesktopSliderWheelSensitivity>(std::optional<std::string>)> loadSliderWheelSensitivity =
        DesktopEditorPrefs::loadSliderWheelSensitivity;
    std::function<async::Task<>(std::optional<std::string>, DesktopShortcutBindings)> saveShortcuts =
        DesktopEditorPrefs::saveShortcuts;
    std::function<async::Task<>(std::optional<std::string>, DesktopEditorWindowLayouts)> saveWindowLayouts =
        DesktopEditorPrefs::saveWindowLayouts;
    std::function<async::Task<>(std::optional<std::string>, DesktopSliderWheelSensitivity)> saveSliderWheelSensitivity =
        DesktopEditorPrefs::saveSliderWheelSensitivity;
};

class EditorDesktopPreferences
{
public:
    // The signed-in account as the sign-in service reports it now.
    struct Account
    {
        std::int64_t generation = 0;
        std::optional<std::string> userId;
        bool operator==(const Account&) const = default;
    };

    // All required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> isMounted;
        std::function<Account()> currentAccount;
        // The editor's cheap rebuild, running the change first.
        std::function<void(std::function<void()> update)> refreshAudioEditorView;
        std::function<void(std::exception_ptr)> captureException;
    };

    using Store = EditorDesktopPrefsStore;
    // Work waiting when the editor goes (its lifetime cancelled) ends as
    // Cancelled, never touching this again.
    EditorDesktopPreferences(Services services, async::CancellationToken editorLifetime, Store store = {});

    const DesktopShortcutBindings& shortcutBindings() const noexcept { return bindings; }
    const DesktopEditorWindowLayouts& windowLayouts() const noexcept { return layouts; }
    const DesktopSliderWheelSensitivity& sliderWheelSensitivity() const noexcept { return sensitivity; }
    // Sets the editor's sensitivity and the process-wide one together.
    void setSliderWheelSensitivity(const DesktopSliderWheelSensitivity& value);
    void setShortcutBindings(DesktopShortcutBindings value) { bindings = std::move(value); }

    // The shortcut dialog is open (the key handler leaves keys to it).
    bool shortcutSettingsOpen = false;

    // Loads windows, shortcuts and sensitivity, each step on its own: a
    // failing step prints "Desktop editor <step> unavailable: <error>", is
    // reported and leaves its default. An account change during the load
    // applies nothing.
    async::Task<> loadDesktopEditorPrefs();

    // The editor start's later load steps (the plug-in preferences) run as
    // the ones above: skipped once the account the start began with is gone;
    // a failure is printed and reported. True when the step ran and succeeded.
    Account currentAccount() const { return services.currentAccount(); }
    bool isCurrent(const Account& account) const;
    async::Task<bool> runLoadStep(Account account, std::string step, std::function<async::Task<>()> loader);

    // Each writes the whole value under the loaded account's scope; nothing
    // when that account is no longer the signed-in one, nor for a key whose
    // read failed and was not read since. Saves run one after
    // another in the order asked, each with the value of its asking, so the
    // last change is the last write.
    async::Task<> persistDesktopShortcutPrefs();
    async::Task<> persistDesktopSliderWheelSensitivityPrefs();
    async::Task<> persistDesktopWindowLayoutPrefs();

    // The shortcut dialog's result: both values in one view update, then
    // the bindings are saved, then the sensitivity.
    async::Task<> applyShortcutSettings(DesktopShortcutBindings newBindings, DesktopSliderWheelSensitivity newSensitivity);

    // ---- Floating windows
    // The saved layout (the browser's earlier default counts as the current one), else the default.
    DesktopEditorWindowLayout desktopWindowLayoutFor(std::string_view windowId) const;
    // Store a new map in one view update, then start the save.
    void updateDesktopWindowLayout(const std::string& windowId, const DesktopEditorWindowLayout& layout);
    void resetDesktopWindowLayout(const std::string& windowId);

    static DesktopEditorWindowLayout normalizeDesktopWindowLayout(std::string_view windowId, const DesktopEditorWindowLayout& layout);
    // The room kept above the bottom edge for the dock (68) and a gap (12).
    static double desktopBottomPanelInset(double reserve) noexcept { return reserve + 80.0; }

private:
    // One load step: skipped once the account changed; a failure is printed and reported and yields none.
    template <typename T>
    async::Task<std::optional<T>> loadOptional(Account account, std::string step, std::function<async::Task<T>()> loader,
                                               async::CancellationToken alive);
    async::Task<> loadBody(async::CancellationToken alive);
    async::Task<> applyBody(DesktopShortcutBindings newBindings, DesktopSliderWheelSensitivity newSensitivity,
                            async::CancellationToken alive);
    // The scope saves go to, or none when that account is gone.
    std::optional<std::optional<std::string>> saveScope() const;
    template <typename T>
    async::Task<> queueSave(const std::function<async::Task<>(std::optional<std::string>, T)>& save, const T& value,
                            bool storedUnread);

    Services services;
    async::CancellationToken lifetime;
    Store store;
    DesktopShortcutBindings bindings;
    DesktopEditorWindowLayouts layouts;
    DesktopSliderWheelSensitivity sensitivity;
    // The account of the last load that applied; none before.
    std::optional<Account> loadedFor;
    // Keys whose read failed for that account: what they hold was never seen,
    // so this session's defaults and changes are not written over it.
    bool windowsUnread = false;
    bool shortcutsUnread = false;
    bool sliderUnread = false;
    // Writes go to a pool of workers: queued, none overtakes an earlier one.
    SerialTaskQueue saves;
    // A save still queued at quit would never start once the loop ends.
    QuitFlush::Registration quitFlushRegistration = QuitFlush::shared().add([this] { return saves.settled(); });
};

} // namespace tramelo
