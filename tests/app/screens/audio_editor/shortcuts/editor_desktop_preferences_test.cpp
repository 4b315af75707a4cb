/*
 * Runs the editor's desktop preferences over an in-memory store and checks what a load applies,
 * when a save may be written and to whose scope, and in which order layout saves arrive. The
 * fixture's flags and completers decide whether a store call fails, waits or completes, and its
 * lists record what reached the store. prefs() builds the object on first use, so a test sets up
 * the account and stored values before calling it. Cancelling editor plays the editor going away,
 * and assigning account plays another sign-in. The last test carries the layouts on into the
 * bounds of the floating windows.
 */
#include "app/screens/audio_editor/shortcuts/editor_desktop_preferences.h"

#include "app/core/quit_flush.h"
#include "app/screens/audio_editor/shortcuts/floating_editor_windows.h"

#include "embedding/async/completer.h"
#include "tests/support/debug_capture.h"
#include "tests/support/task_loop_fixture.h"

#include "embedding/async/cancellation_source.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

namespace tramelo
{
namespace
{
using Account = EditorDesktopPreferences::Account;
using Scope = std::optional<std::string>;

// The editor's preferences over a store that keeps its values per scope in memory.
class EditorDesktopPreferencesTest : public testing::TaskLoopTest
{
protected:
    // A load sets the process-wide sensitivity; the next test starts from the defaults.
    void TearDown() override
    {
        DesktopSliderWheelSensitivityStore::setCurrent({});
        TaskLoopTest::TearDown();
    }

    // The lambdas read the fixture's members when they are called, not when the store is made. A
    // test can therefore change a flag after prefs() exists, and the next load or save follows it.
    EditorDesktopPrefsStore store()
    {
        EditorDesktopPrefsStore s;
        s.loadWindowLayouts = [this](Scope scope) {
            // Recorded before the outcome is chosen, so a load that fails or hangs is listed too.
            loadedScopes.push_back(scope);
            if (failWindowsLoad)
                return async::Task<DesktopEditorWindowLayouts>::failed(std::make_exception_ptr(std::runtime_error("unreadable file")));
            // With a completer in place the read stays open until the test completes it; otherwise
            // the stored layouts are there at once.
            return windowsLoad ? windowsLoad->task() : async::Task<DesktopEditorWindowLayouts>::completed(storedWindows);
        };
        s.loadShortcuts = [this](Scope) {
            if (failShortcutLoad)
                return async::Task<DesktopShortcutBindings>::failed(std::make_exception_ptr(std::runtime_error("unreadable file")));
            return async::Task<DesktopShortcutBindings>::completed(storedShortcuts);
        };
        s.loadSliderWheelSensitivity = [this](Scope) {
            if (failSliderLoad)
                return async::Task<DesktopSliderWheelSensitivity>::failed(std::make_exception_ptr(std::runtime_error("unreadable file")));
            // The first figure becomes the coarse speed, 5.0, and the last the normal one, 3.0,
            // which the load test reads back.
            return async::Task<DesktopSliderWheelSensitivity>::completed(DesktopSliderWheelSensitivity::sanitized(5, 0.1, 0.25, 3));
        };
        s.saveShortcuts = [this](Scope scope, DesktopShortcutBindings b) {
            // Noted before the task is returned, so a save that is still waiting already counts as
            // having reached the store.
            savedShortcuts.emplace_back(scope, b);
            return shortcutsSave ? shortcutsSave->task() : async::Task<>::completed();
        };
        s.saveWindowLayouts = [this](Scope scope, DesktopEditorWindowLayouts w) {
            savedWindows.emplace_back(scope, w);
            if (! holdWindowSaves)
                return async::Task<>::completed();
            // Each held save gets a completer of its own. With holding switched on before the
            // first save, windowSaves[n] belongs to savedWindows[n]. A deque keeps the earlier
            // completers in place as it grows.
            return windowSaves.emplace_back().task();
        };
        s.saveSliderWheelSensitivity = [this](Scope scope, DesktopSliderWheelSensitivity) {
            savedSensitivityScopes.push_back(scope);
            return async::Task<>::completed();
        };
        return s;
    }

    // Makes the preferences on the first call and returns the same object after that. Resetting
    // made plays a new editor: the next call builds a fresh object over the same fixture.
    EditorDesktopPreferences& prefs()
    {
        if (! made)
            made.emplace(EditorDesktopPreferences::Services {
                             [this] {
                                 // Counts how often the editor is asked whether it is still there,
                                 // so a test can show that it was not asked again after it went.
                                 ++mountedChecks;
                                 return true;
                             },
                             [this] { return account; },
                             [this](std::function<void()> update) {
                                 // The update runs at once, so its effect is in place before
                                 // rebuilds goes up.
                                 update();
                                 ++rebuilds;
                             },
                             [this](std::exception_ptr) { ++reported; } },
                         editor.token(), store());
        return *made;
    }

    // A sign-in session number and a user id. The id is the scope for loads and saves; the number
    // changes with each sign-in, even of the same user.
    Account account { 1, "user-a" };
    DesktopShortcutBindings storedShortcuts;
    DesktopEditorWindowLayouts storedWindows;
    // Left empty, the window read completes at once. Filled, it holds the load at that step.
    // shortcutsSave does the same for saving shortcuts.
    std::optional<async::Completer<DesktopEditorWindowLayouts>> windowsLoad;
    std::optional<async::Completer<void>> shortcutsSave;
    bool holdWindowSaves = false;
    std::deque<async::Completer<void>> windowSaves;
    bool failWindowsLoad = false;
    bool failShortcutLoad = false;
    bool failSliderLoad = false;
    std::vector<Scope> loadedScopes;
    std::vector<std::pair<Scope, DesktopShortcutBindings>> savedShortcuts;
    std::vector<std::pair<Scope, DesktopEditorWindowLayouts>> savedWindows;
    std::vector<Scope> savedSensitivityScopes;
    int rebuilds = 0, reported = 0, mountedChecks = 0;
    async::CancellationSource editor;
    // Declared last and so destroyed first, while the members its callbacks refer to still exist.
    std::optional<EditorDesktopPreferences> made;
};

TEST_F(EditorDesktopPreferencesTest, TheLoadAppliesWhatLoadedAndAFailingStepLeavesItsDefault)
{
    testing::DebugCapture debug;
    storedWindows["piano_roll"] = { 0.1, 0.2, 0.5, 0.5 };
    failShortcutLoad = true;
    // Starts the process-wide value from the defaults, so what is read after the load is not left
    // over from elsewhere.
    DesktopSliderWheelSensitivityStore::setCurrent({});
    // The load as a whole succeeds although its shortcut step fails. That failure is reported and
    // logged, and the steps around it still apply.
    ASSERT_TRUE(finish(prefs().loadDesktopEditorPrefs()).succeeded());
    EXPECT_EQ(loadedScopes, std::vector<Scope> { "user-a" });
    EXPECT_EQ(prefs().windowLayouts().size(), 1u);
    EXPECT_TRUE(prefs().shortcutBindings().empty());
    EXPECT_EQ(prefs().sliderWheelSensitivity().coarse(), 5.0);
    EXPECT_EQ(prefs().sliderWheelSensitivity().normal(), 3.0);
    EXPECT_EQ(DesktopSliderWheelSensitivityStore::current().normal(), 3.0);
    EXPECT_EQ(reported, 1);
    EXPECT_NE(debug.text().find("Desktop editor shortcut preferences unavailable: unreadable file"), std::string::npos);
    // The loaded values are applied in a single update, so the editor rebuilds once and not once
    // for each step.
    EXPECT_EQ(rebuilds, 1);
}

// The editor can go while a file is still being read: what the read
// finishes afterwards must not reach the editor that is gone.
TEST_F(EditorDesktopPreferencesTest, ALoadThatOutlivesTheEditorEndsCancelledWithoutAskingTheEditorAnything)
{
    // Keeps the window read open, so the load is still under way when the editor goes.
    windowsLoad.emplace();
    auto loading = prefs().loadDesktopEditorPrefs();
    // Taken after the load has started, because starting it may itself ask whether the editor is
    // mounted.
    const int checksBefore = mountedChecks;
    // The cancel must come before the read completes, so that the load finds the editor gone as
    // soon as it goes on.
    editor.cancel();
    windowsLoad->complete({});
    const auto outcome = finish(loading);
    EXPECT_TRUE(outcome.wasCancelled());
    EXPECT_EQ(mountedChecks, checksBefore) << "nothing of the editor is asked after it went";
    EXPECT_EQ(rebuilds, 0);
    EXPECT_EQ(reported, 0);
}

TEST_F(EditorDesktopPreferencesTest, ShortcutSettingsAppliedAsTheEditorGoesSaveNothingAfterTheirFirstWrite)
{
    ASSERT_TRUE(finish(prefs().loadDesktopEditorPrefs()).succeeded());
    // Stops applyShortcutSettings in the middle: the bindings are written first, and the
    // sensitivity waits for that write.
    shortcutsSave.emplace();
    auto applying = prefs().applyShortcutSettings({}, DesktopSliderWheelSensitivity::sanitized(5, 0.1, 0.25, 3));
    editor.cancel();
    shortcutsSave->complete();
    EXPECT_TRUE(finish(applying).wasCancelled());
    // This write was with the store before the cancel, so it stands; only the step after it is
    // dropped.
    EXPECT_EQ(savedShortcuts.size(), 1u);
    EXPECT_TRUE(savedSensitivityScopes.empty()) << "the sensitivity's save would ask the editor that went for its account";
}

TEST_F(EditorDesktopPreferencesTest, AnAccountChangeDuringTheLoadAppliesNothingAndSavesGoOnlyToTheLoadedAccount)
{
    storedShortcuts["undo"] = { 'u', false, true, false, false };
    ASSERT_TRUE(finish(prefs().loadDesktopEditorPrefs()).succeeded());
    ASSERT_EQ(prefs().shortcutBindings().size(), 1u);

    // A second start-up whose account changes while the windows load.
    windowsLoad.emplace();
    // With nothing stored any more, a load that applied would bring the count down from one to
    // zero. That makes the check below able to see it.
    storedShortcuts.clear();
    auto loading = prefs().loadDesktopEditorPrefs();
    // The change falls after the load has begun for user-a and before its window read has come
    // back.
    account = { 2, "user-b" };
    windowsLoad->complete({});
    ASSERT_TRUE(finish(loading).succeeded());
    EXPECT_EQ(prefs().shortcutBindings().size(), 1u) << "nothing of the interrupted load applies";

    // user-b is signed in: user-a's values must not land in either user's keys.
    ASSERT_TRUE(finish(prefs().persistDesktopShortcutPrefs()).succeeded());
    ASSERT_TRUE(finish(prefs().persistDesktopSliderWheelSensitivityPrefs()).succeeded());
    EXPECT_TRUE(savedShortcuts.empty());
    EXPECT_TRUE(savedSensitivityScopes.empty());

    // Back as user-a (a new sign-in session): the save goes to user-a's keys.
    account = { 3, "user-a" };
    ASSERT_TRUE(finish(prefs().persistDesktopShortcutPrefs()).succeeded());
    ASSERT_EQ(savedShortcuts.size(), 1u);
    EXPECT_EQ(savedShortcuts[0].first, Scope("user-a"));
    EXPECT_EQ(savedShortcuts[0].second.size(), 1u);
}

// The sliders read one process-wide sensitivity: a new editor must not go on
// with the one an earlier editor, of another account, left there.
TEST_F(EditorDesktopPreferencesTest, ANewEditorsSlidersUseItsOwnDefaultsUntilItsLoadAppliesAndWhenThatStepFails)
{
    // Plays what an earlier editor left behind, with figures that differ from the defaults.
    DesktopSliderWheelSensitivityStore::setCurrent(DesktopSliderWheelSensitivity::sanitized(20, 2, 4, 8));
    account = { 2, "user-b" };
    // The first call to prefs() builds the object, which by itself must replace the process-wide
    // value before a load is even started.
    const auto shown = prefs().sliderWheelSensitivity();
    EXPECT_EQ(DesktopSliderWheelSensitivityStore::current(), shown) << "before the load";
    EXPECT_EQ(DesktopSliderWheelSensitivityStore::current(), DesktopSliderWheelSensitivity());

    testing::DebugCapture debug;
    failSliderLoad = true;
    ASSERT_TRUE(finish(prefs().loadDesktopEditorPrefs()).succeeded());
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(DesktopSliderWheelSensitivityStore::current(), prefs().sliderWheelSensitivity()) << "after a failed step";
    // The failed read leaves the defaults in both places, not the 20, 2, 4, 8 set at the start.
    EXPECT_EQ(DesktopSliderWheelSensitivityStore::current(), DesktopSliderWheelSensitivity());
}

// A read that failed says nothing of what is stored: the defaults held then
// must not replace it (a window move would drop every other window's layout,
// the dialog's close every override). The other keys save as ever.
TEST_F(EditorDesktopPreferencesTest, AKeyWhoseReadFailedIsNotWrittenOverUntilAReadSucceeds)
{
    testing::DebugCapture debug;
    // The order matches that of savedKeys, so one index picks both the flag to set and the place
    // in the result that must be false.
    const std::pair<const char*, bool*> failing[] = {
        { "windows", &failWindowsLoad }, { "shortcuts", &failShortcutLoad }, { "slider", &failSliderLoad } };
    const auto saveAll = [this] {
        ASSERT_TRUE(finish(prefs().persistDesktopWindowLayoutPrefs()).succeeded());
        ASSERT_TRUE(finish(prefs().persistDesktopShortcutPrefs()).succeeded());
        ASSERT_TRUE(finish(prefs().persistDesktopSliderWheelSensitivityPrefs()).succeeded());
    };
    // Tells for windows, shortcuts and slider, in that order, whether something was saved since
    // the lists were last cleared.
    const auto savedKeys = [this] {
        return std::vector<bool> { ! savedWindows.empty(), ! savedShortcuts.empty(), ! savedSensitivityScopes.empty() };
    };
    for (std::size_t index = 0; index < std::size(failing); ++index)
    {
        SCOPED_TRACE(failing[index].first);
        // A fresh object for each pass, so a read that failed in the pass before does not still
        // block its key.
        made.reset();
        *failing[index].second = true;
        ASSERT_TRUE(finish(prefs().loadDesktopEditorPrefs()).succeeded());
        savedWindows.clear();
        savedShortcuts.clear();
        savedSensitivityScopes.clear();
        saveAll();
        // For the failing shortcut read, index 1, the expected result is true, false, true.
        std::vector<bool> expected(std::size(failing), true);
        expected[index] = false;
        EXPECT_EQ(savedKeys(), expected);

        // A retried start whose read succeeds lets that key save again.
        *failing[index].second = false;
        ASSERT_TRUE(finish(prefs().loadDesktopEditorPrefs()).succeeded());
        // The list of the key that was blocked now fills as well; the other two still hold their
        // saves from above.
        saveAll();
        EXPECT_EQ(savedKeys(), std::vector<bool>(std::size(failing), true));
    }
}

TEST_F(EditorDesktopPreferencesTest, NothingIsSavedBeforeALoadApplied)
{
    ASSERT_TRUE(finish(prefs().persistDesktopShortcutPrefs()).succeeded());
    // This call hands back no task to wait for, so the pump below gives a save it might have
    // started the time to reach the store.
    prefs().updateDesktopWindowLayout("piano_roll", { 0.0, 0.0, 1.0, 1.0 });
    ASSERT_TRUE(pumpPending());
    EXPECT_TRUE(savedShortcuts.empty());
    EXPECT_TRUE(savedWindows.empty());
}

TEST_F(EditorDesktopPreferencesTest, WindowLayoutsDefaultNormaliseAndResetOneEntry)
{
    // Nothing is loaded yet, so these are the defaults. The browser stands at the right edge over
    // the full height, and the piano roll at the bottom.
    const auto browser = prefs().desktopWindowLayoutFor("sample_browser");
    EXPECT_EQ(browser, (DesktopEditorWindowLayout { 1.0, 0.0, 0.34, 1.0 }));
    EXPECT_EQ(prefs().desktopWindowLayoutFor("piano_roll"), (DesktopEditorWindowLayout { 0.0, 1.0, 0.84, 0.46 }));

    // These four numbers are exactly the browser's earlier default. They are replaced when the
    // layout is asked for, with the height raised from 0.78 to 1.0.
    storedWindows["sample_browser"] = { 1.0, 0.0, 0.34, 0.78 };
    storedWindows["piano_roll"] = { 0.2, 0.2, 0.6, 0.6 };
    ASSERT_TRUE(finish(prefs().loadDesktopEditorPrefs()).succeeded());
    EXPECT_EQ(prefs().desktopWindowLayoutFor("sample_browser").heightFraction, 1.0) << "the earlier default opens at full height";
    // Only the exact earlier default is replaced. A height of 0.77 is taken as the user's own
    // choice and kept, and so are the same four numbers for another window.
    const DesktopEditorWindowLayout nearly { 1.0, 0.0, 0.34, 0.77 };
    EXPECT_EQ(EditorDesktopPreferences::normalizeDesktopWindowLayout("sample_browser", nearly), nearly);
    EXPECT_EQ(EditorDesktopPreferences::normalizeDesktopWindowLayout("piano_roll", { 1.0, 0.0, 0.34, 0.78 }).heightFraction, 0.78);
    // The replacement is not written back.
    EXPECT_EQ(prefs().windowLayouts().find("sample_browser")->second.heightFraction, 0.78);

    // A reset removes the window's entry and does not write its default into the map, so the saved
    // map is left with the browser alone.
    prefs().resetDesktopWindowLayout("piano_roll");
    ASSERT_TRUE(pumpUntil([&] { return ! savedWindows.empty(); }));
    EXPECT_EQ(savedWindows.back().first, Scope("user-a"));
    EXPECT_EQ(savedWindows.back().second.size(), 1u);
    EXPECT_EQ(savedWindows.back().second.count("sample_browser"), 1u);
    EXPECT_EQ(prefs().desktopWindowLayoutFor("piano_roll"), DesktopEditorWindowLayout::defaultFor("piano_roll"));

    prefs().updateDesktopWindowLayout("piano_roll", { 0.5, 0.5, 0.5, 0.5 });
    EXPECT_EQ(prefs().desktopWindowLayoutFor("piano_roll"), (DesktopEditorWindowLayout { 0.5, 0.5, 0.5, 0.5 }));
    ASSERT_TRUE(pumpUntil([&] { return savedWindows.size() == 2; }));
    EXPECT_EQ(EditorDesktopPreferences::desktopBottomPanelInset(20), 100);
}

// Each gesture's end starts a save on the worker threads; a later save that
// overtook an earlier one left the earlier layout in the file.
TEST_F(EditorDesktopPreferencesTest, LayoutSavesReachTheStoreOneAfterAnotherInTheOrderOfTheChanges)
{
    testing::DebugCapture debug;
    ASSERT_TRUE(finish(prefs().loadDesktopEditorPrefs()).succeeded());
    // Switched on before the first change, so all the saves below wait for the test to end them.
    holdWindowSaves = true;
    const DesktopEditorWindowLayout first { 0.1, 0.1, 0.5, 0.5 }, second { 0.9, 0.9, 0.4, 0.4 };
    // Three changes in a row, with no pumping between them, ask for three saves.
    prefs().updateDesktopWindowLayout("piano_roll", first);
    prefs().updateDesktopWindowLayout("piano_roll", second);
    prefs().resetDesktopWindowLayout("sample_browser");
    ASSERT_TRUE(pumpUntil([&] { return ! savedWindows.empty(); }));
    // Gives a second save the chance to start too early, which the size check would then show.
    pumpPending();
    ASSERT_EQ(savedWindows.size(), 1u) << "the next save waits for the one writing now";
    // The first write carries the layout as it stood at the first change, although the second
    // change was made before the loop ran.
    EXPECT_EQ(savedWindows[0].second.find("piano_roll")->second, first);

    windowSaves.front().fail(std::make_exception_ptr(std::runtime_error("disk full")));
    ASSERT_TRUE(pumpUntil([&] { return savedWindows.size() == 2; })) << "a failed save does not hold up the next";
    EXPECT_EQ(savedWindows[1].second.find("piano_roll")->second, second);
    windowSaves[1].complete();
    ASSERT_TRUE(pumpUntil([&] { return savedWindows.size() == 3; }));
    // The third save came from the browser's reset. It writes the whole map, so the piano roll's
    // second layout is in it too.
    windowSaves[2].complete();
    pumpPending();
    EXPECT_EQ(savedWindows.back().second.find("piano_roll")->second, second) << "the last change is the last write";
    EXPECT_NE(debug.text().find("Desktop editor window preferences save failed: disk full"), std::string::npos);
}

// The quit waits for the saves still queued behind a slow write: once the
// message loop ends, a save not yet started never would be.
TEST_F(EditorDesktopPreferencesTest, TheQuitWaitsForTheSavesStillQueued)
{
    ASSERT_TRUE(finish(prefs().loadDesktopEditorPrefs()).succeeded());
    holdWindowSaves = true;
    const DesktopEditorWindowLayout first { 0.1, 0.1, 0.5, 0.5 }, second { 0.9, 0.9, 0.4, 0.4 };
    prefs().updateDesktopWindowLayout("piano_roll", first);
    prefs().updateDesktopWindowLayout("piano_roll", second);
    ASSERT_TRUE(pumpUntil([&] { return ! savedWindows.empty(); }));
    // The flush is asked for while one save is being written and another is still queued behind
    // it.
    auto quitting = QuitFlush::shared().flushAll(std::chrono::seconds(30));
    // Lets the flush run as far as it can, so one that ended too early would be seen in the next
    // check.
    pumpPending();
    EXPECT_FALSE(quitting.isDone());
    windowSaves.front().complete();
    ASSERT_TRUE(pumpUntil([&] { return savedWindows.size() == 2; }));
    pumpPending();
    EXPECT_FALSE(quitting.isDone()) << "the queued save is written before the quit goes on";
    windowSaves[1].complete();
    const auto& quit = finish(quitting);
    // With both saves completed well within the thirty seconds, the flush ends and its value is
    // true.
    ASSERT_TRUE(quit.succeeded());
    EXPECT_TRUE(quit.value());
    EXPECT_EQ(savedWindows.back().second.find("piano_roll")->second, second);
}

TEST_F(EditorDesktopPreferencesTest, TheFloatingWindowsOpenWhereTheirLayoutsSayAndAMinimumYieldsToANarrowArea)
{
    // A margin of 8 is kept on each side: 1440 - 16 = 1424 and 900 - 16 = 884. A height of 300
    // would leave 284 and is raised to 320. A width of 10 would leave -6 and is raised to 1.
    EXPECT_EQ(floatingEditorWindowBounds(1440, 900), juce::Rectangle<float>(8, 8, 1424, 884));
    EXPECT_EQ(floatingEditorWindowBounds(1440, 300).getHeight(), 320.0f) << "a short editor's windows may reach past its bottom";
    EXPECT_EQ(floatingEditorWindowBounds(10, 900).getWidth(), 1.0f);

    using Shell = widgets::DesktopPanelShell;
    const auto bounds = floatingEditorWindowBounds(1440, 900);
    // Turns a shell's layout into a rectangle with its own bounds and minimum sizes, so the tests
    // compare pixels and not fractions.
    const auto place = [](const Shell::Params& p) { return Shell::rectFromLayout(p.layout, p.bounds, p.minWidth, p.minHeight); };
    const auto browser = place(sampleBrowserWindowShell(prefs(), bounds, false, [](bool) {}));
    // A left fraction of 1.0 puts the window against the right edge, not beyond it; the same holds
    // for the piano roll's 1.0 from the top and the bottom edge.
    EXPECT_FLOAT_EQ(browser.getRight(), bounds.getRight());
    EXPECT_FLOAT_EQ(browser.getHeight(), bounds.getHeight());
    EXPECT_NEAR(browser.getWidth(), 0.34 * 1424, 0.01);
    const auto pianoRoll = place(pianoRollWindowShell(prefs(), bounds, false, [](bool) {}));
    EXPECT_FLOAT_EQ(pianoRoll.getX(), bounds.getX());
    EXPECT_FLOAT_EQ(pianoRoll.getBottom(), bounds.getBottom());
    // 0.84 of 1424 is 1196.16 wide, and 0.46 of 884 is 406.64 high.
    EXPECT_NEAR(pianoRoll.getWidth(), 0.84 * 1424, 0.01);
    EXPECT_NEAR(pianoRoll.getHeight(), 0.46 * 884, 0.01);

    // 300 wide: less room than the browser's 360 minimum (376 with the margins).
    const auto narrow = floatingEditorWindowBounds(300, 900);
    const auto squeezed = place(sampleBrowserWindowShell(prefs(), narrow, false, [](bool) {}));
    EXPECT_FLOAT_EQ(squeezed.getX(), narrow.getX());
    EXPECT_FLOAT_EQ(squeezed.getWidth(), narrow.getWidth());

    // The shells store through the preferences: a moved piano roll, then its reset.
    ASSERT_TRUE(finish(prefs().loadDesktopEditorPrefs()).succeeded());
    const auto shell = pianoRollWindowShell(prefs(), bounds, false, [](bool) {});
    // The shell's callbacks are called directly, as the end of a move or a reset would. The new
    // layout can be read from the preferences at once, without waiting for its save.
    shell.onLayoutChanged({ 0.3, 0.3, 0.5, 0.5 });
    EXPECT_EQ(prefs().desktopWindowLayoutFor("piano_roll").leftFraction, 0.3);
    shell.onResetDefault();
    EXPECT_EQ(prefs().desktopWindowLayoutFor("piano_roll"), DesktopEditorWindowLayout::defaultFor("piano_roll"));
}

} // namespace
} // namespace tramelo
