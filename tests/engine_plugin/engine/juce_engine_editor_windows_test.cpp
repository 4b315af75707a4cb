/*
 * Opens, closes and orphans plug-in editor windows through the engine's plugin host and checks
 * what is left, using real X11 windows. The fixture starts the X server session before the base
 * suite, then gives each test an engine with two rows and a scanned gain plug-in. The tests put
 * that plug-in in a row's, a group's or the master chain, open its editor and compare the host's
 * diagnostics with the expected windows. Closing is partly asynchronous, so a test must run the
 * message loop before it expects a window to be gone.
 */
#include "engine_plugin/engine/editor_window_keys.h"
#include "tests/engine_plugin/engine/engine_test_access.h"
#include "tests/engine_plugin/engine/scanned_test_plugins.h"
#include "tests/support/xvfb_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tramelo_engine::testing
{
namespace
{
// Real top-level windows on a private X server, holding the test gain
// plug-in's editor.
class JuceEngineEditorWindowsTest : public EngineTest
{
protected:
    static void SetUpTestSuite()
    {
        // Set before the base suite setup, and read by SetUp in each test. The session is kept as
        // a plain pointer and is not owned here.
        xvfb = &tramelo::testing::XvfbSession::forProcess();
        EngineTest::SetUpTestSuite();
    }

    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so without a display none of the steps below run, and
        // gtest leaves out the test body as well.
        if (! xvfb->isRunning())
            GTEST_SKIP() << "Xvfb is not installed (Debian: xvfb); editor window tests skipped";
        EngineTest::SetUp();
        initialiseQuietly();
        // Two rows make indexes 0 and 1 valid in the tests; 2 and -1 are out of range.
        engine->addRow("Row", 0);
        engine->addRow("Row", 0);
        drainMessages();
        // One name is asked for, so the first result is the identifier that the insert calls take.
        gainPlugin = scanTestPlugins(*engine, dataHome.folder.getChildFile("plugins"), { "Tramelo Test Gain" })[0];
    }

    // Counts the windows the host still holds, not the visible ones: a window that is hidden but
    // not yet destroyed is included.
    int windowCount() const { return static_cast<int>(engine->pluginHost().getWindowsPluginEditorDiagnostics().size()); }

    static tramelo::testing::XvfbSession* xvfb;
    ScopedDataHome dataHome;
    juce::String gainPlugin;
};

tramelo::testing::XvfbSession* JuceEngineEditorWindowsTest::xvfb = nullptr;

TEST_F(JuceEngineEditorWindowsTest, OpeningTwiceGivesOneShownWindowNamedForItsChain)
{
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(1, gainPlugin, false));
    ASSERT_TRUE(engine->effectChains().insertMasterEffect(gainPlugin));
    ASSERT_TRUE(engine->pluginHost().openTrackPluginEditor(1, 0));
    // The repeated open also reports success but adds no window, so three successful opens leave
    // two windows.
    ASSERT_TRUE(engine->pluginHost().openTrackPluginEditor(1, 0));
    ASSERT_TRUE(engine->pluginHost().openMasterPluginEditor(0));

    const auto windows = engine->pluginHost().getWindowsPluginEditorDiagnostics();
    ASSERT_EQ(windows.size(), 2u);
    std::vector<juce::String> titles;
    for (const auto& window : windows)
    {
        titles.push_back(window.title);
        EXPECT_TRUE(window.visible);
        EXPECT_GT(window.width, 0);
        EXPECT_GT(window.height, 0);
        // The handle is reported as decimal text, and "0" would mean that no native window stands
        // behind the component.
        EXPECT_NE(window.nativeHandle, "0") << "a real X11 window";
        EXPECT_TRUE(window.nativeHandle.containsOnly("0123456789"));
    }
    // Sorted so that the check does not depend on the order in which the host lists its windows.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<juce::String> { "Master FX: Tramelo Test Gain", "Track FX: Tramelo Test Gain" }));
}

TEST_F(JuceEngineEditorWindowsTest, WhatHasNoEditorOrIsNotThereOpensNothing)
{
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Gain", false)); // the built-in draws no editor of its own
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(1, gainPlugin, false));
    // In order: an effect without an editor, an index past the end of a one-effect chain, a
    // negative effect index, a row past the last one, and a negative row.
    const struct
    {
        int row;
        int effect;
    } cases[] = { { 0, 0 }, { 1, 1 }, { 1, -1 }, { 2, 0 }, { -1, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.row) + "/" + juce::String(c.effect));
        EXPECT_FALSE(engine->pluginHost().openTrackPluginEditor(c.row, c.effect));
    }
    EXPECT_FALSE(engine->pluginHost().openMasterPluginEditor(0)) << "no master chain";
    // Catches an open that returns false but still leaves a window behind.
    EXPECT_EQ(windowCount(), 0);
}

TEST_F(JuceEngineEditorWindowsTest, CloseClicksAndKeyedClosesHideAtOnceAndDestroyOnTheNextMessage)
{
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, gainPlugin, false));
    ASSERT_TRUE(engine->pluginHost().openTrackPluginEditor(0, 0));
    WindowsHostedPluginEditorWindow* window = nullptr;
    // The diagnostics hold only values, so the window object itself is looked up in JUCE's list of
    // top-level windows; the cast passes over windows of other types.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && window == nullptr; ++i)
        window = dynamic_cast<WindowsHostedPluginEditorWindow*>(juce::TopLevelWindow::getTopLevelWindow(i));
    ASSERT_NE(window, nullptr);
    // Becomes null when the component is deleted, so destruction can be checked without touching
    // the raw pointer, which dangles after the messages have run.
    const juce::Component::SafePointer<WindowsHostedPluginEditorWindow> watched(window);

    window->closeButtonPressed();
    window->closeButtonPressed(); // before the close arrives: nothing more
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(windowCount(), 1) << "still there until the message runs";
    drainMessages();
    EXPECT_EQ(watched.getComponent(), nullptr);
    EXPECT_EQ(windowCount(), 0);

    // A keyed close of a key without a window does nothing.
    engine->pluginHost().closeEditorWindowAsync(liveRowEditorKey(7));
    engine->pluginHost().closeEditorWindowAsync(clipKey(3));
    drainMessages();

    // Removing the effect closes its window; the window's node keeps the
    // processor alive until then.
    ASSERT_TRUE(engine->pluginHost().openTrackPluginEditor(0, 0));
    engine->effectChains().removeTrackEffect(0, 0, false);
    EXPECT_TRUE(pumpUntil([this] { return windowCount() == 0; }));
}

// A window without its close callback could never leave the engine's map;
// it is refused before it is on the desktop, as one without an editor is.
TEST_F(JuceEngineEditorWindowsTest, AWindowIsRefusedWithoutItsCloseCallbackOrItsEditor)
{
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, gainPlugin, false));
    const auto& chain = JuceEngineTestAccess::rows(*engine)[0].chainNodeIds;
    ASSERT_EQ(chain.size(), 1);
    const JuceEngine::NodePtr node = JuceEngineTestAccess::graph(*engine).getNodeForId(chain[0]);
    ASSERT_NE(node, nullptr);
    // A baseline, so that top-level windows which already exist do not affect the comparison in
    // each case.
    const int windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();
    // Each case leaves out exactly one requirement, so the message shows which check refused the
    // window.
    const struct
    {
        bool editor, callback;
        const char* refusal;
    } cases[] = {
        { true, false, "A plug-in editor window needs a close callback." },
        { false, true, "A plug-in editor window needs an editor." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.refusal);
        std::unique_ptr<juce::AudioProcessorEditor> editor(c.editor ? node->getProcessor()->createEditor() : nullptr);
        // Without this, a plug-in that failed to create its editor would turn the callback case
        // into a second missing-editor case.
        ASSERT_EQ(editor != nullptr, c.editor);
        EditorSource source;
        source.node = node;
        std::function<void()> onClose;
        // Left unassigned, the std::function is empty, which is how the missing callback is
        // passed.
        if (c.callback)
            onClose = [] {};
        try
        {
            WindowsHostedPluginEditorWindow window("Refused", std::move(editor), std::move(source), true, std::move(onClose));
            ADD_FAILURE() << "built";
        }
        catch (const std::invalid_argument& refused)
        {
            EXPECT_STREQ(refused.what(), c.refusal);
        }
        // The refused window must not stay in JUCE's list either, even though its constructor had
        // already been entered.
        EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore);
    }
}

TEST_F(JuceEngineEditorWindowsTest, CloseAllFromAWorkerReturnsAndKeepsToItsTimeLimit)
{
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, gainPlugin, false));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(1, gainPlugin, false));
    ASSERT_TRUE(engine->pluginHost().openTrackPluginEditor(0, 0));
    ASSERT_TRUE(engine->pluginHost().openTrackPluginEditor(1, 0));

    // The message thread does not come round within the limit: the worker
    // gives up; the clear still happens when the message runs.
    bool closedInTime = true;
    std::thread impatient([this, &closedInTime] { closedInTime = engine->pluginHost().closeWindowsPluginEditors(50); });
    // Joining blocks this thread, which is the message thread, so the close cannot run before the
    // limit of 50 is up. It also makes the plain bool ready to read.
    impatient.join();
    EXPECT_FALSE(closedInTime);
    EXPECT_EQ(windowCount(), 2);
    // The request outlives the call that gave up on it: both windows go once messages run.
    drainMessages();
    EXPECT_EQ(windowCount(), 0);

    ASSERT_TRUE(engine->pluginHost().openTrackPluginEditor(0, 0));
    // -1 means no answer yet; the worker stores 1 for success and 0 for failure.
    std::atomic<int> answer { -1 };
    std::thread worker([this, &answer] { answer = engine->pluginHost().closeWindowsPluginEditors() ? 1 : 0; });
    // Messages must be pumped before the join: the worker waits for the message thread, and
    // joining first would stall it as in the first half.
    EXPECT_TRUE(pumpUntil([&answer] { return answer.load() >= 0; }));
    worker.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(windowCount(), 0);
}

TEST_F(JuceEngineEditorWindowsTest, TheLeadRowOfAGroupOpensTheGroupChainsEffect)
{
    // Row 0 comes first in the group and is its lead, so an insert at index 0 goes to the group's
    // chain, while index 1 still addresses the member's own chain.
    engine->configureTrackGroups({ groupVar("G", { rows()[0].rowId, rows()[1].rowId }) });
    drainMessages();
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, gainPlugin, false)); // into the group's chain
    ASSERT_EQ(JuceEngineTestAccess::groups(*engine).front().chainNodeIds.size(), 1);
    EXPECT_FALSE(engine->pluginHost().openTrackPluginEditor(1, 0)) << "a member's own chain is empty";
    EXPECT_TRUE(engine->pluginHost().openTrackPluginEditor(0, 0));
    EXPECT_EQ(windowCount(), 1);
}

// The group goes, and its chain with it: the effect's window must not stay
// behind as controls of an effect that no longer plays. A group that stays
// keeps its window.
TEST_F(JuceEngineEditorWindowsTest, RemovingAGroupClosesItsChainsWindows)
{
    const int lead = rows()[0].rowId;
    // Each group has a single row, which is therefore its lead, so the two inserts below fill G's
    // chain and H's chain.
    engine->configureTrackGroups({ groupVar("G", { lead }), groupVar("H", { rows()[1].rowId }) });
    drainMessages();
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, gainPlugin, false));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(1, gainPlugin, false));
    ASSERT_TRUE(engine->pluginHost().openTrackPluginEditor(0, 0));
    ASSERT_TRUE(engine->pluginHost().openTrackPluginEditor(1, 0));
    ASSERT_EQ(windowCount(), 2);

    // The call takes the full list of groups, so leaving G out removes it while H is kept.
    engine->configureTrackGroups({ groupVar("H", { rows()[1].rowId }) });
    EXPECT_TRUE(pumpUntil([this] { return windowCount() == 1; }));
    const auto windows = engine->pluginHost().getWindowsPluginEditorDiagnostics();
    // The wait above does not end the test when it fails, so the size is asserted before the first
    // element is read.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(windows[0].visible) << "H's window stays";
}

// While the project plays: windows open and close under the running graph,
// and deleting a row closes the windows of its effects; the effect under a
// window stays alive until the window has gone, and the other row's window
// and sound go on.
TEST_F(JuceEngineEditorWindowsTest, WhilePlayingARowDeletedUnderItsWindowClosesItAndTheOtherRowPlaysOn)
{
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, gainPlugin, false));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(1, gainPlugin, false));
    // Rows are deleted by id, whereas editors are opened by index, so the id is saved while index
    // 1 still refers to this row.
    const int deleted = rows()[1].rowId;
    ASSERT_TRUE(engine->play());
    render(4);

    ASSERT_TRUE(engine->pluginHost().openTrackPluginEditor(0, 0));
    // Read while only one window is open, so the first entry is certain to be row 0's. The handle
    // later proves that this same window survived, not a new one in its place.
    const auto kept = engine->pluginHost().getWindowsPluginEditorDiagnostics().at(0).nativeHandle;
    ASSERT_TRUE(engine->pluginHost().openTrackPluginEditor(1, 0));
    render(4);
    ASSERT_EQ(windowCount(), 2);

    ASSERT_TRUE(engine->deleteRow(deleted));
    render(4);
    EXPECT_TRUE(pumpUntil([this] { return windowCount() == 1; }));
    const auto windows = engine->pluginHost().getWindowsPluginEditorDiagnostics();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].nativeHandle, kept) << "the remaining row's window stays";
    EXPECT_TRUE(windows[0].visible);
    render(4);

    // Closed and opened again while playing.
    engine->pluginHost().closeWindowsPluginEditors();
    render(4);
    EXPECT_EQ(windowCount(), 0);
    ASSERT_TRUE(engine->pluginHost().openTrackPluginEditor(0, 0));
    render(4);
    EXPECT_EQ(windowCount(), 1);
    EXPECT_FALSE(engine->pluginHost().openTrackPluginEditor(1, 0)) << "the deleted row's place is empty";
    EXPECT_TRUE(engine->isPlaying());
}

} // namespace
} // namespace tramelo_engine::testing
