/*
 * Loads, holds and saves one account's editor preferences. A load reads the three values one after
 * another, then applies them in a single view update if the account it began with is still
 * current. That update also records the account in loadedFor and marks the values that could not
 * be read, and both decide whether a later save is let through. Saves copy their value and user
 * when asked and go through one queue, so a change has to be made in memory before its save is
 * requested.
 */
#include "app/screens/audio_editor/shortcuts/editor_desktop_preferences.h"

#include "app/core/debug_log.h"
#include "embedding/common/required_services.h"
#include "app/core/start_without_waiting.h"
#include "embedding/async/async_error.h"
#include "embedding/async/error_hook.h"

#include <cmath>

namespace tramelo
{

// The checks read the members, not the parameters, which have been moved from by then. The
// process-wide sensitivity is touched only after they pass, so a constructor that throws leaves it
// as it was.
EditorDesktopPreferences::EditorDesktopPreferences(Services s, async::CancellationToken editorLifetime, Store st)
    : services(std::move(s)), lifetime(std::move(editorLifetime)), store(std::move(st))
{
    requireServices("The editor's desktop preferences", {
        { services.isMounted != nullptr, "isMounted" },
        { services.currentAccount != nullptr, "currentAccount" },
        { services.refreshAudioEditorView != nullptr, "refreshAudioEditorView" },
        { services.captureException != nullptr, "captureException" },
    });
    // The sliders read the process-wide value: until this editor's load
    // applies, they use its defaults, not what an earlier editor (perhaps of
    // another account) left there.
    DesktopSliderWheelSensitivityStore::setCurrent(sensitivity);
}

// Neither refreshes the view nor saves. Callers that need a redraw call it inside
// refreshAudioEditorView, and saving is a separate request.
void EditorDesktopPreferences::setSliderWheelSensitivity(const DesktopSliderWheelSensitivity& value)
{
    sensitivity = value;
    DesktopSliderWheelSensitivityStore::setCurrent(value);
}

bool EditorDesktopPreferences::isCurrent(const Account& account) const
{
    // Compares the whole account, so the same user under another generation counts as a change and
    // a load begun earlier is dropped. saveScope is looser and compares the user id alone.
    return services.isMounted() && services.currentAccount() == account;
}

template <typename T>
async::Task<std::optional<T>> EditorDesktopPreferences::loadOptional(Account account, std::string step,
                                                                     std::function<async::Task<T>()> loader,
                                                                     async::CancellationToken)
{
    // An empty result stands for a skipped step as well as a failed one, so callers cannot tell
    // them apart from the value.
    if (! isCurrent(account))
        co_return std::nullopt;
    // A coroutine cannot wait inside a catch block, and the handling is kept out of it: the
    // exception is stored here and dealt with below. The try also covers a loader that throws
    // before it returns its task.
    std::exception_ptr error;
    try
    {
        auto loading = loader();
        co_return co_await loading;
    }
    catch (...)
    {
        error = std::current_exception();
    }
    // Cancellation is not a failed read. It is passed on so that the caller stops too, instead of
    // going on to its next step, and nothing is printed or reported.
    if (async::isCancellation(error))
        std::rethrow_exception(error);
    debugPrint("Desktop editor " + step + " unavailable: " + async::describeError(error));
    services.captureException(error);
    co_return std::nullopt;
}

async::Task<bool> EditorDesktopPreferences::runLoadStep(Account account, std::string step, std::function<async::Task<>()> loader)
{
    // The loader yields no value, so it is wrapped to give true, which lets success be told from
    // an empty result. Capturing it by reference holds because it lives in this coroutine's frame,
    // which waits here until the step ends.
    auto ran = co_await loadOptional<bool>(std::move(account), std::move(step), [&loader]() -> async::Task<bool> {
        co_await loader();
        co_return true;
    }, lifetime);
    co_return ran.value_or(false);
}

async::Task<> EditorDesktopPreferences::loadDesktopEditorPrefs()
{
    // The token is handed over as an argument because the body's cancellation depends on having it
    // among its parameters.
    return loadBody(lifetime);
}

// The token among the parameters ends the body as Cancelled after any wait
// that outlived the editor.
async::Task<> EditorDesktopPreferences::loadBody(async::CancellationToken alive)
{
    // Taken once, before the first wait. Every step and the final check compare against this copy,
    // and all three reads use its user id, so one load cannot mix two accounts.
    const auto account = services.currentAccount();
    const auto user = account.userId;
    auto windows = co_await loadOptional<DesktopEditorWindowLayouts>(
        account, "window preferences", [this, user] { return store.loadWindowLayouts(user); }, alive);
    auto shortcuts = co_await loadOptional<DesktopShortcutBindings>(
        account, "shortcut preferences", [this, user] { return store.loadShortcuts(user); }, alive);
    auto slider = co_await loadOptional<DesktopSliderWheelSensitivity>(
        account, "slider preferences", [this, user] { return store.loadSliderWheelSensitivity(user); }, alive);
    // Each step checks the account only before its read, so a change during the last read is
    // caught here, before anything is applied.
    if (! isCurrent(account))
        co_return;
    // The update refers to locals of this body, so it must run before the call returns.
    services.refreshAudioEditorView([&] {
        // A key read before for the same user holds what was stored, whatever this read did.
        const bool sameUser = loadedFor.has_value() && loadedFor->userId == account.userId;
        // A failed first read sets the flag and blocks saves of that value. If an earlier read for
        // the same user succeeded, the flag is false and a failed reload leaves it false; a
        // successful read clears it. sameUser has to be worked out before loadedFor is replaced
        // below.
        windowsUnread = ! windows.has_value() && (! sameUser || windowsUnread);
        shortcutsUnread = ! shortcuts.has_value() && (! sameUser || shortcutsUnread);
        sliderUnread = ! slider.has_value() && (! sameUser || sliderUnread);
        loadedFor = account;
        if (windows.has_value())
            layouts = std::move(*windows);
        if (shortcuts.has_value())
            bindings = std::move(*shortcuts);
        if (slider.has_value())
            setSliderWheelSensitivity(*slider);
    });
}

std::optional<std::optional<std::string>> EditorDesktopPreferences::saveScope() const
{
    // The two levels of optional mean different things. An empty outer one means do not save: no
    // load has applied yet, or the user has changed. A filled outer one around an empty id is the
    // scope of a session loaded without a user, which does save.
    if (! loadedFor.has_value() || services.currentAccount().userId != loadedFor->userId)
        return std::nullopt;
    return loadedFor->userId;
}

// The operation holds copies only: it may start after the editor went.
template <typename T>
async::Task<> EditorDesktopPreferences::queueSave(const std::function<async::Task<>(std::optional<std::string>, T)>& save, const T& value,
                                                  bool storedUnread)
{
    // Scope and flag are judged when the save is asked for, not when it runs. A save already
    // queued when the account changes still goes to the user it was made for. A save that is held
    // back returns a finished task, so waiting on it looks like success.
    const auto scope = saveScope();
    if (! scope.has_value() || storedUnread)
        return async::Task<>::completed();
    return saves.enqueue<void>([save, user = *scope, value] { return save(user, value); });
}

async::Task<> EditorDesktopPreferences::persistDesktopShortcutPrefs()
{
    return queueSave(store.saveShortcuts, bindings, shortcutsUnread);
}

async::Task<> EditorDesktopPreferences::persistDesktopSliderWheelSensitivityPrefs()
{
    return queueSave(store.saveSliderWheelSensitivity, sensitivity, sliderUnread);
}

async::Task<> EditorDesktopPreferences::persistDesktopWindowLayoutPrefs()
{
    return queueSave(store.saveWindowLayouts, layouts, windowsUnread);
}

async::Task<> EditorDesktopPreferences::applyShortcutSettings(DesktopShortcutBindings newBindings,
                                                              DesktopSliderWheelSensitivity newSensitivity)
{
    return applyBody(std::move(newBindings), newSensitivity, lifetime);
}

async::Task<> EditorDesktopPreferences::applyBody(DesktopShortcutBindings newBindings, DesktopSliderWheelSensitivity newSensitivity,
                                                  async::CancellationToken)
{
    // With the editor gone, the dialog's result is neither applied nor saved.
    if (! services.isMounted())
        co_return;
    services.refreshAudioEditorView([&] {
        bindings = std::move(newBindings);
        setSliderWheelSensitivity(newSensitivity);
    });
    // The second save is not requested until the first has finished. If the first wait throws, the
    // sensitivity is not saved by this call, though both values are already in use.
    co_await persistDesktopShortcutPrefs();
    co_await persistDesktopSliderWheelSensitivityPrefs();
}

DesktopEditorWindowLayout EditorDesktopPreferences::normalizeDesktopWindowLayout(std::string_view windowId,
                                                                               const DesktopEditorWindowLayout& layout)
{
    if (windowId != "sample_browser")
        return layout;
    // The browser's earlier default was shorter; a layout still on it takes the new one.
    const auto near = [](double a, double b) { return std::abs(a - b) < 0.001; };
    // All four fractions must match within 0.001, to allow for rounding in stored values: a width
    // of 0.3405 still counts as 0.34, while 0.342 is taken as the user's own size and kept.
    if (near(layout.leftFraction, 1.0) && near(layout.topFraction, 0.0) && near(layout.widthFraction, 0.34)
        && near(layout.heightFraction, 0.78))
        return DesktopEditorWindowLayout::defaultFor(windowId);
    return layout;
}

DesktopEditorWindowLayout EditorDesktopPreferences::desktopWindowLayoutFor(std::string_view windowId) const
{
    // The replacement happens on each lookup and is not written back: the map, and so the next
    // save, keeps the stored layout until the window is updated or reset.
    if (const auto it = layouts.find(std::string(windowId)); it != layouts.end())
        return normalizeDesktopWindowLayout(windowId, it->second);
    return DesktopEditorWindowLayout::defaultFor(windowId);
}

void EditorDesktopPreferences::updateDesktopWindowLayout(const std::string& windowId, const DesktopEditorWindowLayout& layout)
{
    // The update has to come before the save, which copies the map as it stands when asked. Before
    // any load has applied, the save is held back and the layout lives in memory only, where a
    // load that reads stored layouts replaces it.
    services.refreshAudioEditorView([&] {
        auto next = layouts;
        next[windowId] = layout;
        layouts = std::move(next);
    });
    // Not awaited and not shown: the layout stays for this session either way.
    startWithoutWaiting(persistDesktopWindowLayoutPrefs(), "Desktop editor window preferences save");
}

void EditorDesktopPreferences::resetDesktopWindowLayout(const std::string& windowId)
{
    services.refreshAudioEditorView([&] {
        auto next = layouts;
        // Removing the entry makes the next lookup fall back to the default. An id without an
        // entry changes nothing, but the save is requested all the same.
        next.erase(windowId);
        layouts = std::move(next);
    });
    // Not awaited and not shown: the layout stays for this session either way.
    startWithoutWaiting(persistDesktopWindowLayoutPrefs(), "Desktop editor window preferences save");
}

} // namespace tramelo
