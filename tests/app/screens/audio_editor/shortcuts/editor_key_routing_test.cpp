// The editor's keys through the real screen: the key layer on the window,
// JUCE key presses in, the owners' operations out.
#include "app/screens/audio_editor/shortcuts/editor_key_routing.h"

#include "app/screens/audio_editor/frame/editor_body.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "app/screens/audio_editor/shortcuts/editor_shortcuts.h"
#include "tests/app/screens/audio_editor/editor_screen_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
class EditorKeyRoutingTest : public testing::EditorScreenTest
{
protected:
    void SetUp() override
    {
        EditorScreenTest::SetUp();
        writeProject(std::vector<std::string> { "Drums", "Bass" });
    }
    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};
        EditorScreenTest::TearDown();
    }

    // A key press as JUCE hands it to the listener, with these keys held.
    bool press(AudioEditorScreen& editor, int keyCode, juce::ModifierKeys held = {})
    {
        juce::ModifierKeys::currentModifiers = held;
        auto& routing = editor.keyRouting();
        return routing.keyListener().keyPressed(juce::KeyPress(keyCode, held, 0), routing.listeningOn());
    }
    // Every key let go (no window: nothing reads as held).
    void releaseKeys(AudioEditorScreen& editor)
    {
        auto& routing = editor.keyRouting();
        routing.keyListener().keyStateChanged(false, routing.listeningOn());
        auto& timeline = editor.body().timeline();
        timeline.keys().isKeyDown = [](int) { return false; };
        timeline.keys().keyStateChanged(false, &timeline);
    }
    // A key press as JUCE hands it out while the timeline has the focus: the
    // editor's layer, which listens on the focused view, is asked first, then
    // the timeline's own.
    bool pressOnTimeline(AudioEditorScreen& editor, int keyCode)
    {
        auto& timeline = editor.body().timeline();
        const juce::KeyPress key(keyCode);
        return editor.keyRouting().keyListener().keyPressed(key, &timeline) || timeline.keys().keyPressed(key, &timeline);
    }
    static bool rowExpanded(AudioEditorScreen& editor)
    {
        const auto* panel = testing::findViewWithId(editor, "expanded_row_1");
        return panel != nullptr && panel->isVisible();
    }
};

TEST_F(EditorKeyRoutingTest, ControlZReachesTheUndoAndSpaceThePlayPause)
{
    engine.fixedReplies["preparePlaybackRoute"] = embedding::MethodReply::makeSuccess(embedding::EncodableValue(true));
    engine.fixedReplies["play"] = embedding::MethodReply::makeSuccess(embedding::EncodableValue(true));
    auto& editor = open();
    ASSERT_EQ(editor.keyRouting().listeningOn(), editor.getTopLevelComponent()) << "nothing has the focus: the window listens";

    editor.getState().tempo().setProjectTimeSignatureFromUi(3, 4);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(press(editor, 'z')) << "Z alone is no shortcut";
    releaseKeys(editor);
    ASSERT_TRUE(press(editor, 'z', juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE(runUntil([&] { return editor.getState().project().timeSignatureNumerator == 4; })) << "Control + Z undid the change";

    releaseKeys(editor);
    ASSERT_TRUE(press(editor, juce::KeyPress::spaceKey));
    EXPECT_TRUE(runUntil([&] { return editor.getState().fields().transport.isPlaying; }));
    // A key still held repeats; Space ignores the repeat, and keeps it from
    // the focused view (a focused button would click at every repeat).
    EXPECT_TRUE(press(editor, juce::KeyPress::spaceKey));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(editor.getState().fields().transport.isPlaying) << "the repeat paused";
}

// The timeline's own key layer never sees a press the editor took, so it
// took the first repeat of a held key for a press of its own: a held Escape
// collapsed the right panel and then the expanded rows as well (and a held
// Control+V pasted twice). A fresh press still reaches the timeline.
TEST_F(EditorKeyRoutingTest, AHeldEscapeClosesOneLayerAndOnlyAFreshPressReachesTheTimeline)
{
    auto& editor = open();
    editor.getState().rightPanel().selectTabletRightPanelTab("fx");
    editor.body().timelineController().ensureRowExpanded(0, 0);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(editor.getState().fields().rightPanel.tabletRightPanelCollapsed);
    ASSERT_TRUE(rowExpanded(editor));

    ASSERT_TRUE(pressOnTimeline(editor, juce::KeyPress::escapeKey));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(editor.getState().fields().rightPanel.tabletRightPanelCollapsed);
    for (int repeat = 0; repeat < 3; ++repeat)
        pressOnTimeline(editor, juce::KeyPress::escapeKey);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(rowExpanded(editor)) << "the held Escape collapsed the rows too";

    releaseKeys(editor);
    EXPECT_TRUE(pressOnTimeline(editor, juce::KeyPress::escapeKey));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(rowExpanded(editor)) << "the next press did not reach the timeline";
}

// JUCE hands the focus to the window itself when the window takes it back
// with no view to restore it to (a press on a settings switch, which takes
// no focus, while the popup rebuilds): the keys are still the editor's. A
// view of another page or window keeps them.
TEST_F(EditorKeyRoutingTest, TheWindowHoldingTheFocusLeavesTheKeysToTheEditor)
{
    auto& editor = open();
    auto* window = editor.getTopLevelComponent();
    ASSERT_NE(window, &editor);
    juce::Component elsewhere;
    juce::Component sibling;
    window->addChildComponent(sibling);

    EXPECT_TRUE(editor.pageHoldsKeyboard(nullptr));
    EXPECT_TRUE(editor.pageHoldsKeyboard(editor.getChildComponent(0)));
    EXPECT_TRUE(editor.pageHoldsKeyboard(window)) << "focus on the window itself: Space would do nothing";
    EXPECT_TRUE(editor.pageHoldsKeyboard(editor.getParentComponent()));
    EXPECT_FALSE(editor.pageHoldsKeyboard(&sibling)) << "a view beside the editor has the keys";
    EXPECT_FALSE(editor.pageHoldsKeyboard(&elsewhere)) << "a view of another window has the keys";
    window->removeChildComponent(&sibling);
}

// Some layouts give '<' a key of its own (beside the left Shift): pressed
// without Shift it is that key, not the comma that US Shift makes it, and
// seeks nothing. With Shift it is the comma key with Shift, no binding either.
TEST_F(EditorKeyRoutingTest, ALayoutsOwnLessThanKeyIsNotTheCommaThatSeeks)
{
    auto& editor = open();
    EXPECT_FALSE(press(editor, '<')) << "'<' seeks as the comma";
    releaseKeys(editor);
    EXPECT_FALSE(press(editor, '<', juce::ModifierKeys::shiftModifier));
    releaseKeys(editor);
    EXPECT_TRUE(press(editor, ',')) << "the comma itself seeks";
}

// Where JUCE's rules for a press put the keys when the pressed view takes
// none itself: the first view up from it that wants them, or the default
// view of the first one up whose traverser names one.
juce::Component* focusAfterPressOn(juce::Component* pressed)
{
    for (auto* c = pressed; c != nullptr; c = c->getParentComponent())
    {
        if (c->getWantsKeyboardFocus())
            return c;
        if (auto* given = c->createKeyboardFocusTraverser()->getDefaultComponent(c))
            return given;
    }
    return nullptr;
}

// A press on a section of the project settings handed the keys to the
// popup's name field, which its page change then removed: the keys were
// nobody's, and the timeline's (the tools' digits, copy, Delete) stayed dead
// after the popup closed.
TEST_F(EditorKeyRoutingTest, APressOnAProjectSettingsSectionLeavesTheKeysWithTheTimeline)
{
    auto& editor = open();
    tap("audio_editor_project_settings_button");
    ASSERT_TRUE(settle());
    auto* section = testing::findViewWithId(editor, "project_settings_timeline");
    ASSERT_NE(section, nullptr);
    auto* given = focusAfterPressOn(section);
    EXPECT_EQ(given, &editor.body().timeline()) << (given == nullptr ? juce::String("nothing") : given->getComponentID());
}

TEST_F(EditorKeyRoutingTest, EscapeCollapsesTheOpenRightPanelAndAnEscapeWithNothingToCloseIsIgnored)
{
    auto& editor = open();
    editor.getState().rightPanel().selectTabletRightPanelTab("fx");
    ASSERT_TRUE(settle());
    ASSERT_FALSE(editor.getState().fields().rightPanel.tabletRightPanelCollapsed);
    ASSERT_TRUE(press(editor, juce::KeyPress::escapeKey));
    EXPECT_TRUE(editor.getState().fields().rightPanel.tabletRightPanelCollapsed);

    // The next goes on past the editor's keys to the route, which keeps it from its own back.
    releaseKeys(editor);
    EXPECT_FALSE(press(editor, juce::KeyPress::escapeKey));
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey), &editor));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(editor.getState().fields().gestures.backExitSequenceRunning) << "Escape started leaving the project";
}

} // namespace
} // namespace tramelo
