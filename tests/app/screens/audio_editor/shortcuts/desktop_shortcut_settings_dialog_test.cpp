/*
 * Drives the shortcut settings dialog through its own calls, over preferences whose store lives in
 * memory, and checks what it shows and what it hands to that store. A dialog test opens it with
 * openDialog, edits it by captures, key events or slider moves, closes it, and pumps until the
 * task returned by the opening is done. Saves are read after that point, since closing is what
 * writes them. The store's lambdas record into the fixture's saved and savedSensitivity. The
 * language and the wheel sensitivity are process-wide, so TearDown puts both back for the next
 * test.
 */
#include "app/screens/audio_editor/shortcuts/desktop_shortcut_settings_dialog.h"

#include "app/screens/audio_editor/shortcuts/desktop_shortcuts.h"
#include "app/screens/audio_editor/shortcuts/editor_desktop_preferences.h"
#include "app/ui/tr.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/editor_popup_ui.h"
#include "embedding/async/completer.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// Without a second argument no modifier is held, so keyDown('q') is a plain Q. The events are
// presses only; no test here sends a matching release through handleKey.
DesktopKeyEvent keyDown(std::int64_t key, desktop_keys::HeldModifiers held = {})
{
    return { DesktopKeyEvent::Phase::down, key, held };
}

// The dialog over a home page, on preferences whose store keeps what is saved.
class DesktopShortcutSettingsDialogTest : public testing::KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        prefs = preferencesOver(savingStore());
        // The load has to be finished before a dialog closes, because the preferences write
        // nothing until a load has applied.
        ASSERT_TRUE(pumpUntil([task = prefs->loadDesktopEditorPrefs()] { return task.isDone(); }));
    }

    // Loads complete at once with empty values, so the dialog opens on the defaults. The save
    // lambdas hold this, so the store must not be used after the fixture is gone.
    EditorDesktopPrefsStore savingStore()
    {
        EditorDesktopPrefsStore store;
        store.loadWindowLayouts = [](auto) { return async::Task<DesktopEditorWindowLayouts>::completed({}); };
        store.loadShortcuts = [](auto) { return async::Task<DesktopShortcutBindings>::completed({}); };
        store.loadSliderWheelSensitivity = [](auto) { return async::Task<DesktopSliderWheelSensitivity>::completed({}); };
        store.saveShortcuts = [this](std::optional<std::string> scope, DesktopShortcutBindings b) {
            // The entry is added before it is filled, so saving an empty map still leaves one
            // entry, {}, which differs from no save at all. A save without a scope shows up as
            // "?".
            saved.emplace_back(scope.value_or("?"), Json::object());
            for (const auto& [id, binding] : b)
                saved.back().second[id] = binding.toJson();
            return async::Task<>::completed();
        };
        store.saveWindowLayouts = [](auto, auto) { return async::Task<>::completed(); };
        store.saveSliderWheelSensitivity = [this](auto, DesktopSliderWheelSensitivity s) {
            savedSensitivity = s;
            return async::Task<>::completed();
        };
        return store;
    }

    // Builds preferences for an editor that is always mounted, signed in as user-7, runs its
    // updates at once and drops reported errors. A test can call it again with a changed store and
    // replace prefs.
    static std::shared_ptr<EditorDesktopPreferences> preferencesOver(EditorDesktopPrefsStore store)
    {
        return std::make_shared<EditorDesktopPreferences>(
            EditorDesktopPreferences::Services { [] { return true; }, [] { return EditorDesktopPreferences::Account { 1, "user-7" }; },
                                                 [](std::function<void()> update) { update(); }, [](std::exception_ptr) {} },
            async::CancellationToken {}, std::move(store));
    }

    void TearDown() override
    {
        // A test that stops at a failed ASSERT leaves its dialog open, so the routes are closed
        // before the base fixture is torn down.
        closeAllRoutes();
        // Without these two resets, a test that chose Korean or moved a wheel speed would change
        // what the next test in the process sees.
        ui::Translation::setLanguage("en");
        DesktopSliderWheelSensitivityStore::setCurrent({});
        KitTest::TearDown();
    }

    // Searches the view tree on each call and gives null while no dialog is up, so it is used only
    // after openDialog has waited for one.
    DesktopShortcutSettingsDialog* dialog() { return testing::findView<DesktopShortcutSettingsDialog>(messenger); }

    // The returned task is done once the dialog has closed, and the tests wait on it before
    // reading what was saved. The language here reaches only the dialog's own context; a test in
    // another language also sets ui::Translation, and does so before opening.
    async::Task<> openDialog(bool keyboardMidi = false, const char* language = "en")
    {
        auto shown = showDesktopShortcutSettingsDialog(home, prefs, keyboardMidi, L10nContext { Locale::parse(language), nullptr });
        EXPECT_TRUE(pumpUntil([&] { return dialog() != nullptr; }));
        return shown;
    }

    // A change of the dialog is shown after the press that made it returned.
    void capture(const char* action)
    {
        dialog()->beginCapture(action);
        EXPECT_TRUE(pumpPending());
    }

    std::shared_ptr<EditorDesktopPreferences> prefs;
    // One entry for each saveShortcuts call, in call order: the scope, then a JSON object from
    // action id to binding. The size therefore also tells how often the dialog saved.
    std::vector<std::pair<std::string, Json>> saved;
    // Empty until a save comes, so a saved default can be told from no save.
    std::optional<DesktopSliderWheelSensitivity> savedSensitivity;
};

TEST_F(DesktopShortcutSettingsDialogTest, ACaptureRecordsTheKeyWithItsModifiersAndModifiersAloneRecordNothing)
{
    auto shown = openDialog();
    EXPECT_TRUE(prefs->shortcutSettingsOpen);
    capture("redo");
    EXPECT_EQ(dialog()->bindingText("redo"), "Press keys...");
    dialog()->handleKey(keyDown(desktop_keys::shiftLeft, { .shift = true }));
    EXPECT_EQ(dialog()->bindingText("redo"), "Press keys...") << "Shift alone keeps the capture";
    // Control pressed on top of Shift is still only a modifier. The Y that follows ends the
    // capture, and its binding takes the modifiers held in that same event: Control and Shift with
    // Y read "Ctrl + Shift + Y".
    dialog()->handleKey(keyDown(desktop_keys::controlLeft, { .control = true, .shift = true }));
    dialog()->handleKey(keyDown('y', { .control = true, .shift = true }));
    EXPECT_EQ(dialog()->bindingText("redo"), "Ctrl + Shift + Y");
    // Once a key is recorded the capture is over, so a further key would not overwrite redo.
    EXPECT_FALSE(dialog()->workingState().capturedAction.has_value());

    // "Done" stores the map and closes; the key handler gets its keys again.
    dialog()->close();
    ASSERT_TRUE(pumpUntil([&] { return shown.isDone(); }));
    EXPECT_FALSE(prefs->shortcutSettingsOpen);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, "user-7");
    // Only the overridden action is written, not the whole table. Letters are stored by their
    // lower-case code, so Y is 121 and Shift is a flag of its own.
    EXPECT_EQ(saved[0].second.dump(), R"({"redo":{"keyId":121,"meta":false,"control":true,"shift":true,"alt":false}})");
    // The preferences in memory must hold the new binding as well as the store, so that it takes
    // effect without another load.
    EXPECT_EQ(desktopShortcutLabel(desktopShortcutBindingFor(prefs->shortcutBindings(), "redo")), "Ctrl + Shift + Y");
    EXPECT_TRUE(savedSensitivity.has_value()) << "the sensitivity is saved after the bindings";
}

TEST_F(DesktopShortcutSettingsDialogTest, AWheelSpeedSliderMovesInPlaceSoADragGoesOnAndTheSpeedIsSaved)
{
    auto shown = openDialog();
    auto* coarse = dynamic_cast<widgets::DesktopScrollableSlider*>(testing::findViewWithId(*dialog(), "desktop_slider_wheel_Coarse"));
    ASSERT_NE(coarse, nullptr);
    // Two steps of one drag: the slider under the pointer is still the one shown.
    coarse->slider().setValue(6.0, juce::sendNotificationSync);
    EXPECT_TRUE(pumpPending());
    coarse->slider().setValue(7.0, juce::sendNotificationSync);
    EXPECT_TRUE(pumpPending());
    // The address is compared, not the value: after a rebuild another component would answer to
    // this id, and the drag would be left on the old one.
    EXPECT_EQ(testing::findViewWithId(*dialog(), "desktop_slider_wheel_Coarse"), coarse) << "a step rebuilt the slider being dragged";
    EXPECT_DOUBLE_EQ(dialog()->workingState().sensitivity.coarse(), 7.0);

    dialog()->close();
    ASSERT_TRUE(pumpUntil([&] { return shown.isDone(); }));
    ASSERT_TRUE(savedSensitivity.has_value());
    EXPECT_DOUBLE_EQ(savedSensitivity->coarse(), 7.0);
}

// The dialog in a window: JUCE gives a view its screen reader's node only there.
class DesktopShortcutSettingsReaderTest : public testing::XvfbDesktopTest<DesktopShortcutSettingsDialogTest>
{
protected:
    // The dialog lives inside messenger, so putting messenger in the window brings the sliders'
    // accessibility nodes with it.
    juce::Component& desktopWindow() override { return messenger; }
};

// A reader hears each wheel speed under its name as the figure painted beside
// it, and sets it by that figure; a text naming no figure sets nothing.
TEST_F(DesktopShortcutSettingsReaderTest, AReaderHearsAndSetsAWheelSpeedAsItIsPainted)
{
    ui::Translation::setLanguage("ko");
    auto shown = openDialog(false, "ko");
    auto* fine = dynamic_cast<widgets::DesktopScrollableSlider*>(testing::findViewWithId(*dialog(), "desktop_slider_wheel_Fine"));
    ASSERT_NE(fine, nullptr);
    // This is null for a component outside a window, which is why the test runs on the window
    // fixture.
    auto* node = fine->slider().getAccessibilityHandler();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getTitle(), ui::tr("Fine"));
    auto* value = node->getValueInterface();
    ASSERT_NE(value, nullptr);
    // The default fine speed is 0.1, and speeds below one are written with two decimals.
    EXPECT_EQ(value->getCurrentValueAsString(), "0.10x");
    // The "x" may be missing, capital or set off by a space. "9x" is a figure beyond the fine
    // speed's range and is held to 2.0. "fast" and "x" name no figure, so the 1.0 set before them
    // stays.
    const struct
    {
        const char* text;
        double speed;
    } cases[] = {
        { "0.25x", 0.25 }, { "1.5", 1.5 }, { "0.5 X", 0.5 }, { "9x", 2.0 }, { "fast", 1.0 }, { "x", 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Each case starts from 1.0, so a refused text shows as no change and an accepted one as a
        // move away from it.
        value->setValueAsString("1.0x");
        ASSERT_TRUE(pumpPending());
        ASSERT_DOUBLE_EQ(dialog()->workingState().sensitivity.fine(), 1.0);
        value->setValueAsString(c.text);
        ASSERT_TRUE(pumpPending());
        EXPECT_NEAR(dialog()->workingState().sensitivity.fine(), c.speed, 1e-9);
        // The text read back follows the value that was kept, not the text sent: after "9x" it is
        // "2.0x".
        EXPECT_EQ(value->getCurrentValueAsString(), juce::String(sliderWheelSensitivityLabel(c.speed)));
    }
    dialog()->close();
    ASSERT_TRUE(pumpUntil([&] { return shown.isDone(); }));
}

TEST_F(DesktopShortcutSettingsDialogTest, AConflictDisablesDoneAndEscapeStillKeepsIt)
{
    auto shown = openDialog();
    // Rows of keys the editor does not act on yet are not offered.
    ASSERT_TRUE(pumpPending());
    // Finding the undo row first proves that the rows are built, so the two null results below
    // mean rows left out and not rows still to come.
    ASSERT_NE(testing::findViewWithId(messenger, "desktop_shortcut_row_undo"), nullptr);
    EXPECT_EQ(testing::findViewWithId(messenger, "desktop_shortcut_row_toggle_record"), nullptr);
    EXPECT_EQ(testing::findViewWithId(messenger, "desktop_shortcut_row_open_chat"), nullptr);
    capture("undo");
    // Plain Q is the default of "Toggle Snap to Grid". Both rows report the clash, each naming the
    // other, so the user can mend it from either side.
    dialog()->handleKey(keyDown('q'));
    EXPECT_EQ(dialog()->conflictMessage("undo"), "Already used by \"Toggle Snap to Grid\".");
    EXPECT_EQ(dialog()->conflictMessage("toggle_magnet"), "Already used by \"Undo\".");
    EXPECT_FALSE(dialog()->doneEnabled());
    // doneEnabled answers from the dialog's state, while the button shows it only after a refresh,
    // so the pump comes before the lookup.
    ASSERT_TRUE(pumpPending());
    auto* done = dynamic_cast<widgets::EditorPopupButton*>(testing::findViewWithId(messenger, "desktop_shortcut_done"));
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(done->isTappable());

    // Escape with nothing captured closes, keeping the working copy.
    dialog()->handleKey(keyDown(desktop_keys::escape));
    ASSERT_TRUE(pumpUntil([&] { return shown.isDone(); }));
    // The clashing Q reaches the preferences: leaving by Escape is not held back by the conflict
    // that disables Done.
    EXPECT_EQ(desktopShortcutBindingFor(prefs->shortcutBindings(), "undo").keyId, 'q');
}

TEST_F(DesktopShortcutSettingsDialogTest, AKeyWithAFixedUseIsShownAsAConflictInTheUsersLanguage)
{
    ui::Translation::setLanguage("ko");
    auto shown = openDialog(false, "ko");
    capture("undo");
    // Plain Delete is recorded like another key and then flagged, so the user sees why Done is
    // disabled.
    dialog()->handleKey(keyDown(desktop_keys::deleteKey));
    EXPECT_EQ(dialog()->conflictMessage("undo"), "이 키는 편집기에서 정해진 용도로 쓰입니다.");
    EXPECT_FALSE(dialog()->doneEnabled());
    capture("undo");
    // The fixed use belongs to plain Delete. With Control held the same key is free, and recording
    // it over the earlier binding clears the conflict.
    dialog()->handleKey(keyDown(desktop_keys::deleteKey, { .control = true }));
    EXPECT_EQ(dialog()->conflictMessage("undo"), std::nullopt);
    EXPECT_TRUE(dialog()->doneEnabled());
    dialog()->close();
    ASSERT_TRUE(pumpUntil([&] { return shown.isDone(); }));
}

TEST_F(DesktopShortcutSettingsDialogTest, EscapeIsRecordedWhileCapturingAndResetDefaultsStoresTheEmptyObject)
{
    auto shown = openDialog();
    capture("restart_song");
    // During a capture Escape is a key like another and does not close the dialog; with no capture
    // running it closes it.
    dialog()->handleKey(keyDown(desktop_keys::escape));
    EXPECT_EQ(dialog()->bindingText("restart_song"), "Esc");
    dialog()->resetDefaults();
    EXPECT_EQ(dialog()->bindingText("restart_song"), "A");
    EXPECT_TRUE(dialog()->doneEnabled());
    dialog()->close();
    ASSERT_TRUE(pumpUntil([&] { return shown.isDone(); }));
    ASSERT_EQ(saved.size(), 1u);
    // Defaults are stored as the lack of an override, so a full reset writes an empty object and
    // not a list of default keys.
    EXPECT_EQ(saved[0].second.dump(), "{}");
}

// The stored shortcuts are read on a worker: they can arrive while the
// dialog, opened on the defaults, is still up. Closing it keeps what arrived
// and lays only the user's own changes over it.
TEST_F(DesktopShortcutSettingsDialogTest, ShortcutsStoredArrivingWhileTheDialogIsOpenKeepAllButWhatTheUserChanged)
{
    // One way of editing the open dialog and the exact text that must be saved afterwards. The
    // text is compared with its order: the entries that arrived come first, and a key recorded by
    // the user is appended after them.
    struct Case
    {
        const char* what;
        std::function<void(DesktopShortcutSettingsDialog&)> edit;
        const char* savedText;
    };
    // Records a plain X, stored as 120, for restart_song. The capture goes through dialog(), which
    // is the same dialog as the one passed in.
    const auto recordX = [this](DesktopShortcutSettingsDialog& d) {
        capture("restart_song");
        d.handleKey(keyDown('x'));
    };
    const Case cases[] = {
        { "nothing changed", [](DesktopShortcutSettingsDialog&) {},
          R"({"undo":{"keyId":117,"meta":false,"control":true,"shift":false,"alt":false},)"
          R"("later_action":{"keyId":107,"meta":false,"control":false,"shift":true,"alt":false}})" },
        { "one key recorded", recordX,
          R"({"undo":{"keyId":117,"meta":false,"control":true,"shift":false,"alt":false},)"
          R"("later_action":{"keyId":107,"meta":false,"control":false,"shift":true,"alt":false},)"
          R"("restart_song":{"keyId":120,"meta":false,"control":false,"shift":false,"alt":false}})" },
        { "reset, then one key recorded",
          [&recordX](DesktopShortcutSettingsDialog& d) {
              // A reset counts as a change to every entry, so undo and later_action do not come
              // back on closing. Only the X recorded after it is saved.
              d.resetDefaults();
              recordX(d);
          },
          R"({"restart_song":{"keyId":120,"meta":false,"control":false,"shift":false,"alt":false}})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The fixture lasts for the whole loop, so the list is emptied for the size check below to
        // count this pass alone.
        saved.clear();
        // Holds the shortcut read open: loadShortcuts returns this completer's task, which is not
        // done until complete is called.
        async::Completer<DesktopShortcutBindings> stored;
        auto store = savingStore();
        store.loadShortcuts = [&stored](auto) { return stored.task(); };
        prefs = preferencesOver(std::move(store));
        // The order is the point of the test: the load starts, the dialog opens on the defaults,
        // and only then does the read finish.
        auto loading = prefs->loadDesktopEditorPrefs();
        auto shown = openDialog();
        DesktopShortcutBindings kept;
        // The fields are key, meta, control, shift, alt. So undo is Control + U, saved as 117, and
        // later_action is Shift + K, saved as 107.
        kept["undo"] = { 'u', false, true, false, false };
        kept["later_action"] = { 'k', false, false, true, false };
        stored.complete(kept);
        ASSERT_TRUE(pumpUntil([&] { return loading.isDone(); }));
        c.edit(*dialog());
        dialog()->close();
        ASSERT_TRUE(pumpUntil([&] { return shown.isDone(); }));
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].second.dump(), c.savedText);
        // The merged map must also be the one in memory, not just the one written.
        EXPECT_EQ(prefs->shortcutBindings().size(), saved[0].second.size());
    }
}

// A held Escape captured as a shortcut repeats: the repeats are not presses
// of their own, so they do not close the dialog; a new press after the release does.
TEST_F(DesktopShortcutSettingsDialogTest, AHeldKeyCountsOnceAndOnlyANewPressClosesTheDialog)
{
    auto shown = openDialog();
    bool held = true;
    // Stands in for asking the keyboard whether a key is still down, so the test decides when
    // Escape counts as released.
    dialog()->keyHeldTest() = [&held](int) { return held; };
    capture("restart_song");
    const juce::KeyPress escape(juce::KeyPress::escapeKey);
    // This press is taken by the capture. The three after it come while the key is still held, so
    // they count as repeats of it.
    dialog()->keyPressed(escape);
    for (int repeat = 0; repeat < 3; ++repeat)
        dialog()->keyPressed(escape);
    // Pumping first gives a wrongly requested close the time to finish, so the check below would
    // see it.
    ASSERT_TRUE(pumpPending());
    EXPECT_FALSE(shown.isDone()) << "the repeats closed the dialog";
    EXPECT_EQ(dialog()->bindingText("restart_song"), "Esc");

    // The release has two parts: the key must read as up, and the dialog must hear of a key change
    // to look again. After both, the next Escape is a new press and closes the dialog.
    held = false;
    dialog()->keyStateChanged(false);
    dialog()->keyPressed(escape);
    ASSERT_TRUE(pumpUntil([&] { return shown.isDone(); }));
}

TEST_F(DesktopShortcutSettingsDialogTest, WithKeyboardMidiTheLetterDefaultsConflictButSoloDoesNot)
{
    auto shown = openDialog(true);
    for (const auto* flagged : { "restart_song", "open_file_browser", "add_instrument_clip" })
        EXPECT_EQ(dialog()->conflictMessage(flagged), "This key is currently part of the computer-keyboard MIDI layout.") << flagged;
    EXPECT_EQ(dialog()->conflictMessage("toggle_solo_selected_row"), std::nullopt);
    EXPECT_FALSE(dialog()->doneEnabled());
    // close() called directly ends the dialog even while Done is disabled.
    dialog()->close();
    ASSERT_TRUE(pumpUntil([&] { return shown.isDone(); }));
}

// One itself already takes the short form: 1.0 gives "1.0x", while 0.1 gives "0.10x".
TEST(SliderWheelSensitivityLabel, OneDecimalFromOneUpElseTwo)
{
    EXPECT_EQ(sliderWheelSensitivityLabel(5.0), "5.0x");
    EXPECT_EQ(sliderWheelSensitivityLabel(1.0), "1.0x");
    EXPECT_EQ(sliderWheelSensitivityLabel(0.1), "0.10x");
    EXPECT_EQ(sliderWheelSensitivityLabel(0.25), "0.25x");
}

// The dialog with "Undo" captured as Q, the row showing its conflict:
// tests/golden/editor/shortcut_dialog_<language>.png.
TEST_F(DesktopShortcutSettingsDialogTest, LooksAsDesignedWithAConflictInEachLanguage)
{
    // The size is set before the dialog opens, so it is laid out at the same 900 by 900 that is
    // rendered below.
    messenger.setBounds(0, 0, 900, 900);
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        auto shown = openDialog(false, language);
        capture("undo");
        dialog()->handleKey(keyDown('q'));
        ASSERT_TRUE(pumpPending());
        auto* viewport = testing::findView<juce::Viewport>(*dialog());
        auto* undoRow = testing::findViewWithId(*dialog(), "desktop_shortcut_row_undo");
        ASSERT_TRUE(viewport != nullptr && undoRow != nullptr);
        // Scrolls until the undo row lies 120 pixels below the top of the view, with its conflict
        // text in sight. A row at 400 puts the view at 280.
        viewport->setViewPosition(0, undoRow->getY() - 120);
        EXPECT_EQ(testing::compareWithGolden(testing::renderOffscreen(messenger, 900, 900), juce::String("editor/shortcut_dialog_") + language),
                  "");
        // Closing saves the working copy into prefs, which the next language shares. Without the
        // reset its dialog would open with Q already on undo.
        dialog()->resetDefaults();
        dialog()->close();
        // Waiting for the route to go as well keeps the next openDialog from finding the dialog
        // that is just leaving.
        ASSERT_TRUE(pumpUntil([&] { return shown.isDone() && navigator.getNumRoutes() == 0; }));
        saved.clear();
    }
}

} // namespace
} // namespace tramelo
