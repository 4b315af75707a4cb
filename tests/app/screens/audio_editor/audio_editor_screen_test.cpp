// The editor's frame offscreen, on an engine behind the real channel: the
// layers in their order, the rows of a loaded project in the timeline's slot,
// the top bar, the barrier and the recovery card, the notices' clearance,
// the right panel's reservation, the row list's end at the smallest window,
// and the goldens of a loaded project and of the recovery card.
#include "app/screens/audio_editor/audio_editor_screen.h"

#include "app/screens/audio_editor/dock/editor_add_actions_panel.h"
#include "app/screens/audio_editor/dock/editor_dock.h"
#include "app/screens/audio_editor/dock/editor_dock_view.h"
#include "app/screens/audio_editor/dock/editor_top_control_pill.h"
#include "app/screens/audio_editor/frame/editor_body.h"
#include "app/screens/audio_editor/frame/editor_frame_layers.h"
#include "app/screens/audio_editor/frame/editor_top_bar.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/panel/right_daw_panel.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "app/screens/audio_timeline_pro/timeline_header_column.h"
#include "app/ui/animation_clock.h"
#include "app/ui/media_settings.h"
#include "app/ui/scaffold_messenger.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/audio_startup_recovery_card.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/editor_add_menu_ui.h"
#include "app/widgets/editor_bottom_ui.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/tramelo_dropdown_field.h"
#include "embedding/async/run_detached.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "tests/app/screens/audio_editor/editor_screen_fixture.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/project_load_engine_double.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <tuple>

using tramelo::testing::findViewWithId;

namespace tramelo
{
namespace
{
using Engine = testing::ProjectLoadEngineDouble;

// A test starts with a project of three rows on disk and no editor; open() loads it. A test that
// opens more than once in one body closes the editor, puts a fresh engine double in place and
// installs it on the channel before the next round. Without that, fixed replies, held calls and
// the list of recorded calls would carry over.
class AudioEditorScreenTest : public testing::EditorScreenTest
{
protected:
    void SetUp() override
    {
        EditorScreenTest::SetUp();
        writeProject(std::vector<std::string> { "Drums", "Bass", "Keys" });
    }

    // JUCE keeps children from back to front, so the list reads from the lowest layer to the
    // topmost. A child without an id appears as an empty text and keeps its place.
    std::vector<juce::String> layerIds() const
    {
        std::vector<juce::String> ids;
        for (auto* child : screen->getChildren())
            ids.push_back(child->getComponentID());
        return ids;
    }

    // Gives null when the tile isn't there, which tests use to show that an action isn't offered.
    juce::Component* addTile(const juce::String& id) const { return findViewWithId(*screen, "editor_add_action_" + id); }
};

// Checks the frame once in its resting state: layers, visibility, header and sizes. Other tests
// here change one of these and rely on this starting point.
TEST_F(AudioEditorScreenTest, AProjectOpensIntoTheFrameWithItsRowsAndTopBar)
{
    auto& editor = open();
    EXPECT_EQ(editor.getComponentID(), "audio_editor_screen");
    EXPECT_EQ(editor.getTitle(), "Morning Sketch");
    EXPECT_EQ(editor.body().timeline().headers().headerNames(), juce::StringArray({ "Drums", "Bass", "Keys" }));
    // Order matters as much as presence: a layer moved up or down changes what covers what and
    // where presses land. A new layer has to be entered here at its place. The recovery card is
    // missing because it isn't made until start-up fails, as the null check below shows.
    EXPECT_EQ(layerIds(), (std::vector<juce::String> { "", "audio_editor_page", "audio_editor_dock_slot",
                                                       "audio_editor_producer_capture_slot", "audio_editor_floating_windows_slot",
                                                       "audio_editor_top_popups_slot", "audio_editor_ai_execution_barrier",
                                                       "audio_editor_loading_layer", "audio_editor_ai_batch_slot",
                                                       "audio_editor_chat_tap_away_slot", "audio_editor_tour_slot",
                                                       "audio_editor_ui_guide_slot", "audio_editor_hold_notice_slot" }));
    // The lookup finds hidden views too, so the layer exists here and is merely not shown.
    EXPECT_FALSE(findViewWithId(editor, "audio_editor_loading_layer")->isVisible()) << "loaded: no loading layer";
    EXPECT_FALSE(findViewWithId(editor, "audio_editor_ai_execution_barrier")->isVisible());
    EXPECT_EQ(editor.recoveryCard(), nullptr);

    auto* back = findViewWithId(editor, "audio_editor_back_button");
    ASSERT_NE(back, nullptr);
    auto* header = dynamic_cast<widgets::EditorProjectHeader*>(findViewWithId(editor, "audio_editor_project_name_pill"));
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(header->hasSettingsButton());
    EXPECT_EQ(header->getSettingsButton().getComponentID(), "audio_editor_project_settings_button");
    EXPECT_EQ(editor.body().topBar().shownTitle(), "Morning Sketch");
    // The header sits in the leading area (272 - 12 wide at 12, 10), less its 10 px inset.
    EXPECT_EQ(header->getWidth(), 250);
    // Both positions are taken on the screen and subtracted, which gives the button's place within
    // the editor however deeply it is nested.
    EXPECT_EQ(back->getScreenBounds().getTopLeft() - editor.getScreenPosition(), juce::Point<int>(17, 15)) << "centred in its 260 x 58 box";

    // The timeline's slot starts under the top bar's 90 px band.
    EXPECT_EQ(editor.body().timelineArea().getBounds(), juce::Rectangle<int>(0, 90, 1440, 810));

    // A rename reaches the title and the header without a full build.
    const auto builds = editor.fullBuildCount();
    // Three blanks test two things at once: that the change arrives, and that a name made of
    // nothing but blanks counts as no name and gives way to the default one.
    editor.getState().refreshAudioEditorView([&] { editor.getState().project().projectName = "   "; });
    EXPECT_EQ(editor.getTitle(), "Untitled Project");
    EXPECT_EQ(editor.body().topBar().shownTitle(), "Untitled Project");
    // The count was taken before the rename, so equality shows that the title and header were
    // updated in place.
    EXPECT_EQ(editor.fullBuildCount(), builds);
}

// Before the load has read the document the header and the title name the
// project by its folder, in every language, also on the failure view of an
// engine that did not start; the loaded document's name then takes over.
TEST_F(AudioEditorScreenTest, UntilTheDocumentIsReadTheProjectIsNamedByItsFolder)
{
    // One flag tells the two ways apart in which the document stays unread: an engine whose answer
    // is still out, and an engine that answers with an error.
    struct Case
    {
        const char* name;
        bool engineFails;
    };
    const Case cases[] = { { "while the engine starts", false }, { "when the engine does not start", true } };
    // Differs on purpose from the document's name, Morning Sketch, so the shown text tells which
    // of the two sources was used.
    projectFolderName = "Evening Song";
    for (const auto* language : { "en", "ko", "ja" })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(language) + ", " + c.name);
            ui::Translation::setLanguage(language);
            writeProject({ "Drums" });
            // The reply has to be in place before the editor opens, because start-up calls
            // initialise at once. An error ends start-up; a held call leaves it waiting for as
            // long as the test likes.
            if (c.engineFails)
                engine.fixedReplies["initialise"] = platformError();
            else
                engine.held = { "initialise" };
            auto& editor = open(c.engineFails);
            // Shows that start-up really got as far as the engine. Without it the folder's name
            // could be on show merely because nothing had begun.
            ASSERT_EQ(engine.callsOf("initialise").size(), 1u);
            EXPECT_EQ(editor.getState().fields().startup.editorStartupFailed, c.engineFails);
            // A shown window's frame refreshes on its own; this one is never on screen.
            editor.getState().refreshAudioEditorView();
            EXPECT_EQ(editor.getTitle(), "Evening Song");
            EXPECT_EQ(editor.body().topBar().shownTitle(), "Evening Song");

            // After a failed start no document follows, so the change of name can be looked at in
            // the waiting case alone.
            if (! c.engineFails)
            {
                // The list of held methods is emptied before the waiting call is let go, so
                // nothing is named in it any more while the load runs on.
                engine.held.clear();
                engine.releaseHeld();
                // Waits for the session to finish first and then for what it set off, as the name
                // is read from the views afterwards.
                ASSERT_TRUE(finish(editor.getState().editorSessionCompletion()).succeeded());
                ASSERT_TRUE(settle());
                EXPECT_EQ(editor.getTitle(), "Morning Sketch");
                EXPECT_EQ(editor.body().topBar().shownTitle(), "Morning Sketch");
            }
            // Six rounds share this test, three languages with two cases each. The next one must
            // not meet this one's error reply or its recorded initialise call, which would break
            // the count of one above.
            closeEditor();
            engine = Engine {};
            engine.install(engineChannel());
        }
}

TEST_F(AudioEditorScreenTest, APlayheadChangeUpdatesTheTopBarsTextsWithoutARebuild)
{
    auto& editor = open();
    auto& bar = editor.body().topBar();
    // The count and the slot's address are both kept: a rebuild would raise the first, and a slot
    // made anew would change the second even if its text were right.
    const auto builds = bar.buildCount();
    auto* tempo = bar.tempoSlot();
    ASSERT_NE(tempo, nullptr);
    EXPECT_EQ(tempo->playheadText(), "00:00:00");
    // 61,250,000 microseconds are 61.25 seconds: one minute, one second and 25 hundredths, shown
    // as 01:01:25. Setting the clock is enough; no refresh of the editor is called.
    editor.chrome().chromeFields().globalAudioClock.setValue(std::chrono::microseconds(61'250'000));
    EXPECT_EQ(tempo->playheadText(), "01:01:25");
    EXPECT_EQ(bar.tempoSlot(), tempo) << "the same view, updated";
    EXPECT_EQ(bar.buildCount(), builds);
}

TEST_F(AudioEditorScreenTest, TheRecoveryCardTopsEveryLayerAndTheBarrierHoldsTheBody)
{
    auto& editor = open();
    auto& state = editor.getState();
    // In the editor's own coordinates, well below the 90 px top band and clear of the dock, so
    // without a barrier a press there would land in the timeline.
    const juce::Point<int> onTheBody(700, 400);

    // The flag is changed inside the refresh, so the views are brought up to date with the new
    // value. It stays set for the rest of the test, which is why the card is tested against a
    // barrier that is up.
    state.refreshAudioEditorView([&] { editor.chrome().chromeFields().aiV3ExecutionInProgress = true; });
    EXPECT_EQ(editor.getComponentAt(onTheBody), findViewWithId(editor, "audio_editor_ai_execution_barrier"))
        << "during an AI plan a press on the body reaches the barrier";
    auto* back = findViewWithId(editor, "audio_editor_back_button");
    // getBounds is relative to the button's parent, so the parent's screen position is added and
    // the editor's taken away to get a point that getComponentAt can use.
    EXPECT_NE(editor.getComponentAt(back->getBounds().getCentre() + back->getParentComponent()->getScreenPosition()
                                    - editor.getScreenPosition()),
              back);

    // The barrier is still up here: both blocking layers compete, and the card has to win.
    state.refreshAudioEditorView([&] { state.fields().startup.editorStartupFailed = true; });
    auto* card = editor.recoveryCard();
    ASSERT_NE(card, nullptr);
    // The last child is drawn on top and is asked first for a press, so being last is what makes
    // the card reachable.
    EXPECT_EQ(editor.getChildren().getLast(), card) << "the card lies above every other layer";
    auto* retry = findViewWithId(*card, AudioStartupRecoveryCard::retryId);
    ASSERT_NE(retry, nullptr);
    const auto retryCentre = retry->getScreenBounds().getCentre() - editor.getScreenPosition();
    // The hit may be the button or something nested inside it, such as its label. Either way the
    // press belongs to the button, so both answers count.
    EXPECT_TRUE(retry == editor.getComponentAt(retryCentre) || retry->isParentOf(editor.getComponentAt(retryCentre)))
        << "the card stays pressable above the barrier";
    // A screen reader reaches the card only: a press on a control behind it
    // would act on an editor whose start-up failed.
    EXPECT_TRUE(retry->isAccessible());
    EXPECT_FALSE(back->isAccessible()) << "the editor behind the card is out of a screen reader's reach";
    // Sets the value it already has. This catches a refresh that opens the editor to screen
    // readers again without asking whether the card is still there.
    state.refreshAudioEditorView([&] { state.fields().startup.editorStartupFailed = true; });
    EXPECT_FALSE(back->isAccessible()) << "and stays so while the card is refreshed";

    state.refreshAudioEditorView([&] { state.fields().startup.editorStartupFailed = false; });
    // The card is hidden and not destroyed, so the pointer from before can still be asked.
    EXPECT_FALSE(card->isVisible());
    EXPECT_TRUE(back->isAccessible()) << "the editor is reachable again once the card is gone";
}

TEST_F(AudioEditorScreenTest, TheRightPanelsReservationMovesTheTimelineAndTheTopBar)
{
    auto& editor = open();
    // The test depends on starting collapsed; with the panel open from the start the first two
    // checks would mean nothing.
    ASSERT_TRUE(editor.getState().fields().rightPanel.tabletRightPanelCollapsed);
    EXPECT_EQ(editor.body().timelineArea().getRight(), 1440) << "collapsed: the timeline reaches the right edge";
    EXPECT_EQ(editor.body().topBar().getRight(), 1440);

    editor.getState().rightPanel().selectTabletRightPanelTab("mixer");
    EXPECT_EQ(editor.layout().reservedRightPanelWidth, 326.0);
    // 1440 less the reserved 326 leaves 1114 as the right edge. Timeline and top bar have to give
    // way by the same amount, or one would run under the panel.
    EXPECT_EQ(editor.body().timelineArea().getRight(), 1440 - 326);
    EXPECT_EQ(editor.body().topBar().getRight(), 1440 - 326);
    // The slot holds the panel and the 32 px gutter of its edge handle.
    EXPECT_EQ(findViewWithId(editor, "audio_editor_right_panel_slot")->getBounds(), juce::Rectangle<int>(1440 - 326 - 32, 0, 358, 900));
}

// A tap on the edge handle collapses the panel; a right or a middle click on
// it is no tap and leaves the panel open. Nor is a press that mixes buttons:
// a primary press let go before a second button (whose release is the only
// one the handle sees), or a press begun with the right button that the
// primary carries on. Neither leaves the handle looking dragged.
TEST_F(AudioEditorScreenTest, OnlyAPrimaryTapOnTheEdgeHandleCollapsesThePanel)
{
    auto& editor = open();
    editor.getState().rightPanel().selectTabletRightPanelTab("mixer");
    // Lets the panel finish opening before the handle is looked up, as the presses below act on an
    // open panel.
    EXPECT_TRUE(settle());
    auto* handle = dynamic_cast<RightPanelEdgeHandle*>(findViewWithId(editor, "tablet_right_panel_edge_handle"));
    ASSERT_NE(handle, nullptr);
    using juce::ModifierKeys;
    // Builds an event as the handle would get it from JUCE. The press position is given as the
    // same point as the current one and the event says it wasn't dragged, so a drag can be noticed
    // solely through what the handle itself kept from mouseDown.
    const auto event = [&](ModifierKeys::Flags buttons, float x) {
        const juce::Point<float> at(x, 45.0f);
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, ModifierKeys(buttons), 0.0f, 0.0f, 0.0f,
                                0.0f, 0.0f, handle, handle, now, at, now, 1, false);
    };
    constexpr auto left = ModifierKeys::leftButtonModifier, right = ModifierKeys::rightButtonModifier,
                   middle = ModifierKeys::middleButtonModifier;
    // The buttons at press and at release are stored apart, since the mixed cases are exactly
    // those where the two differ. Without a dragWith no drag event is sent.
    struct Case
    {
        const char* what;
        ModifierKeys::Flags down, up;
        std::optional<ModifierKeys::Flags> dragWith;   // a drag 40 px to the left
    };
    // In the last case the right button goes down at x 20, the primary drags to x -20 and is let
    // go there. Judged by its release alone this looks like a primary gesture, so the button of
    // the press has to be taken into account.
    const Case cases[] = {
        { "a right click", right, right, std::nullopt },
        { "a middle click", middle, middle, std::nullopt },
        { "a primary press let go before the right button", left, right, std::nullopt },
        { "a press begun with the right button and dragged with the primary", right, left, left },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        handle->mouseDown(event(c.down, 20.0f));
        if (c.dragWith.has_value())
            handle->mouseDrag(event(*c.dragWith, -20.0f));
        // The release lies where the pointer was last: at -20 after a drag, otherwise still at 20.
        handle->mouseUp(event(c.up, c.dragWith.has_value() ? -20.0f : 20.0f));
        EXPECT_TRUE(settle());
        EXPECT_FALSE(editor.getState().rightPanel().collapsed());
        // The cases share one handle. A drag flag or a remembered press left over from one case
        // would colour the next, so all three traces are checked besides the panel itself.
        EXPECT_FALSE(editor.getState().fields().rightPanel.tabletRightPanelHandleDragging);
        EXPECT_FALSE(editor.getState().fields().rightPanel.rightPanelHandlePointerDown.has_value());
        EXPECT_FALSE(handle->dragging()) << "the tab keeps no drag look";
    }
    // The counter-check: the same handle, after the refused presses, still answers a plain primary
    // tap. It comes last because it collapses the panel that the cases need open.
    handle->mouseDown(event(left, 20.0f));
    handle->mouseUp(event(left, 20.0f));
    EXPECT_TRUE(settle());
    EXPECT_TRUE(editor.getState().rightPanel().collapsed());
}

// The right panel's edge handle reaches over the timeline's right edge: an
// expanded row's controls keep clear of that strip, so no row height puts
// one under the handle.
TEST_F(AudioEditorScreenTest, AnExpandedRowsControlsStayClearOfTheRightPanelsEdgeHandle)
{
    auto& editor = open();
    editor.getState().rightPanel().selectTabletRightPanelTab("mixer");
    EXPECT_TRUE(settle());
    auto* handle = findViewWithId(editor, "tablet_right_panel_edge_handle");
    ASSERT_NE(handle, nullptr);
    // Brought into the editor's coordinates, so it can be compared with controls from quite
    // another branch of the view tree.
    const auto handleArea = editor.getLocalArea(handle, handle->getLocalBounds());
    // Without this overlap no control could ever lie under the handle and the checks below would
    // pass for nothing.
    ASSERT_LT(handleArea.getX(), editor.body().timelineArea().getRight()) << "the handle lies over the timeline";

    // The tabs hold different controls, so both are opened in turn on the first row.
    for (const auto tab : { 0, 1 })
    {
        SCOPED_TRACE(tab);
        editor.body().timelineController().ensureRowExpanded(0, tab);
        EXPECT_TRUE(settle());
        auto* panel = findViewWithId(editor, "expanded_row_1");
        ASSERT_NE(panel, nullptr);
        // Starts again at zero for each tab, so the check at the end speaks of the tab at hand.
        int controls = 0;
        // A std::function captured by reference, because a lambda stored with auto can't call
        // itself by name.
        std::function<void(juce::Component&)> visit = [&](juce::Component& c) {
            for (auto* child : c.getChildren())
            {
                // A hidden child is skipped with everything inside it, as nothing in there can be
                // pressed.
                if (! child->isVisible())
                    continue;
                bool self = false, children = false;
                // JUCE fills two flags, one for the view itself and one for its children. Only the
                // first matters here; the children are looked at when the walk reaches them.
                child->getInterceptsMouseClicks(self, children);
                // Counts as a control if it takes presses itself, has some width, and either wants
                // the keyboard or is a slider's step button. Plain backgrounds that take clicks
                // fall out this way.
                if (self && child->getWidth() > 0 && (child->getWantsKeyboardFocus() || child->getComponentID().startsWith("slider_step")))
                {
                    ++controls;
                    const auto area = editor.getLocalArea(child, child->getLocalBounds());
                    // JUCE's right edge is the first column outside the area, so a control may end
                    // exactly where the handle begins.
                    EXPECT_LE(area.getRight(), handleArea.getX()) << child->getComponentID() << " " << child->getTitle();
                }
                // Goes on inside controls too, since a control may hold further ones.
                visit(*child);
            }
        };
        visit(*panel);
        // Keeps the walk from passing on an empty panel: if the step buttons got other ids or
        // weren't built, nothing would be measured and nothing would fail.
        if (tab == 0)
            EXPECT_GE(controls, 4) << "the gain and pan step buttons were looked at";
    }
}

// An editor's notices clear the dock and the chat bar by their own margin; a
// viewer's sit 16 px above the dock, which is the page's bottom bar for them.
// Neither covers the dock.
TEST_F(AudioEditorScreenTest, NoticesFloatAboveTheFramesClearance)
{
    auto& editor = open();
    struct Case
    {
        const char* who;
        bool viewer;
        float bottom;
    };
    // The editor's case comes first, because the viewer's one restricts writing and the test never
    // lifts that again. Its margin is 68 + 10 = 78 px, the viewer's is the dock's height plus 16.
    for (const auto& c : { Case { "an editor", false, 68.0f + 10.0f }, Case { "a viewer", true, EditorDockView::height + 16.0f } })
    {
        SCOPED_TRACE(c.who);
        if (c.viewer)
        {
            editor.getState().accessPolicy().restrictWorkspaceWrites();
            // A resize is a full build, which reads the role afresh.
            messenger.setBounds(0, 0, 1440, 901);
            ASSERT_TRUE(settle());
        }
        // The margin is read from the notice on show, so one has to be raised for each role.
        editor.getState().notices().showSmallNotice("Could not load this effect plugin.");
        ASSERT_TRUE(settle());
        const auto margin = messenger.getCurrentMargin();
        ASSERT_TRUE(margin.has_value());
        EXPECT_EQ(*margin, ui::EdgeInsets::only(16.0f, 0.0f, 16.0f, c.bottom));
        auto* notice = messenger.getCurrentContent();
        auto* dockView = findViewWithId(editor, "audio_editor_bottom_dock");
        ASSERT_NE(notice, nullptr);
        ASSERT_NE(dockView, nullptr);
        // Compares what is really laid out, in the messenger's coordinates, and not just the
        // margin asked for: the notice's lower edge may touch the dock's upper one and no more.
        EXPECT_LE(messenger.getLocalArea(notice, notice->getLocalBounds()).getBottom(),
                  messenger.getLocalArea(dockView, dockView->getLocalBounds()).getY());
        // Takes the notice away, so the next role's check can't read the margin of this one.
        messenger.clearSnackBars();
        ASSERT_TRUE(settle());
    }
}

// A notice waiting for the one it replaces to fade out is replaced in turn:
// a third notice in quick succession is the one that shows next.
TEST_F(AudioEditorScreenTest, QuickNoticesShowOnlyTheNewest)
{
    auto& editor = open();
    // With animations on, a leaving notice needs time to fade, and that is the stretch in which
    // others have to wait.
    ui::MediaSettings::current().disableAnimations = false;
    double nowMs = 1000.0;
    // setSource returns the source it replaces, and this object keeps it and puts it back when it
    // goes, also when an ASSERT leaves the test early. It is declared after nowMs and so destroyed
    // before it, which means the fake source never reads a variable that is gone.
    struct FakeClock
    {
        ui::AnimationClock::Source real;
        ~FakeClock() { ui::AnimationClock::setSource(std::move(real)); }
    } clock { ui::AnimationClock::setSource([&nowMs] { return nowMs; }) };
    auto& notices = editor.getState().notices();
    notices.showSmallNotice("First.");
    // One whole transition later the first notice is fully in; the check for visibility 1 makes
    // sure of it before the next ones come.
    nowMs += ui::ScaffoldMessenger::transitionMs;
    ASSERT_TRUE(settle());
    ASSERT_EQ(messenger.getCurrentVisibility(), 1.0f);
    // The first notice begins to leave for the second, which waits. The third takes the second's
    // place in the queue, so one is waiting and not two.
    for (const auto* message : { "Second.", "Third." })
        notices.showSmallNotice(message);
    EXPECT_TRUE(messenger.isCurrentLeaving());
    EXPECT_EQ(messenger.getNumQueued(), 1);
    // A queued one is not replaced: it shows when the current one has had its time.
    notices.queueTranslatedSnackBar("Fourth.", 2000);
    // Third and Fourth are waiting by now. Fifth replaces Third and leaves the queued Fourth
    // alone, so two remain; had it simply joined them there would be three.
    notices.showSmallNotice("Fifth.");
    EXPECT_EQ(messenger.getNumQueued(), 2);
    messenger.clearSnackBars();
    // Gives the cleared notice its time to fade, so the messenger is at rest before the real clock
    // returns.
    nowMs += ui::ScaffoldMessenger::transitionMs;
    ASSERT_TRUE(settle());
}

TEST_F(AudioEditorScreenTest, ARefreshAfterDisposeRunsNoUpdate)
{
    // Uses a state of its own without a screen, because the refresh callback has to be a counter
    // and the state has to be disposed of at a chosen moment.
    auto services = testing::editorServiceDoubles();
    int rebuilds = 0;
    // Has to be set before the services are moved into the state; a change to the local object
    // afterwards would not reach it.
    services.refreshAudioEditorView = [&] { ++rebuilds; };
    AudioEditorScreenState2 state(std::move(services), testing::unansweredDialogs());
    EditorOpening opening;
    opening.projectDir = folder.path();
    state.initState(std::move(opening));
    bool ran = false;
    // The counter-check before dispose: both the update and the callback run, so their silence
    // later means something.
    state.refreshAudioEditorView([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(rebuilds, 1);
    state.dispose();
    // Cleared again, since it is still true from the first refresh and would hide the result.
    ran = false;
    state.refreshAudioEditorView([&] { ran = true; });
    // The update itself is skipped too, not merely the redraw, so a late answer can't change
    // fields of a state that has been disposed of.
    EXPECT_FALSE(ran);
    EXPECT_EQ(rebuilds, 1);
    // Lets whatever initState set off come to its end while the state and the variables captured
    // above still exist.
    settle();
}

TEST_F(AudioEditorScreenTest, TheDockNarrowsBelow860AndKeepsItsSlotsForOtherViews)
{
    auto& editor = open();
    // 859 and 860 lie on either side of the switch and 1440 is a usual width. At 859 the gap is 8
    // and the spacer 14; from 860 on they are 10 and 22.
    for (const auto& [width, gap, spacer] : { std::tuple { 859, 8, 14 }, std::tuple { 860, 10, 22 }, std::tuple { 1440, 10, 22 } })
    {
        SCOPED_TRACE(width);
        messenger.setBounds(0, 0, width, 900);
        EXPECT_TRUE(settle());
        auto& dock = editor.bottomDock();
        EXPECT_EQ(dock.getBounds(), juce::Rectangle<int>(0, 900 - EditorDockView::height, width, EditorDockView::height));
        const auto& g = dock.geometry();
        EXPECT_EQ(g.gap, gap);
        EXPECT_EQ(g.spacer, spacer);
        auto* metronome = findViewWithId(dock, "bottom_metronome_slot");
        auto* loop = findViewWithId(dock, "bottom_loop_slot");
        auto* chat = findViewWithId(dock, "bottom_chat_bar_anchor");
        auto* mix = findViewWithId(dock, "bottom_mix_button_anchor");
        auto* add = &dock.addButton();
        ASSERT_TRUE(metronome && loop && chat && mix);
        // Adds up the row from the left: 16 px margin, the left box, then the spacer. The sum is
        // rounded once, as the view places itself on whole pixels.
        EXPECT_EQ(metronome->getX(), juce::roundToInt(16 + g.leftBoxWidth + spacer));
        EXPECT_EQ(loop->getX() - metronome->getRight(), gap);
        EXPECT_EQ(add->getRight(), width - 16) << "the add button ends the row";
        EXPECT_EQ(add->getX() - mix->getRight(), gap);
        // An upper limit and no exact width, because the chat bar may be narrower where the window
        // leaves less room.
        EXPECT_LE(chat->getWidth(), juce::roundToInt(g.chatMaxWidth));
        EXPECT_EQ(findViewWithId(dock, "bottom_transport_pill_slot")->getWidth(), 148);
    }
}

// The dock's slots hold the transport pill and its toggles; they are made
// again from the state after the press that changed it.
TEST_F(AudioEditorScreenTest, TheDockShowsTheTransportPillAndItsTogglesAndTheyFollowTheirPresses)
{
    // Set before the editor opens, so that both the route and the play call are answered with true
    // when the button is pressed and playback can count as started.
    engine.fixedReplies["preparePlaybackRoute"] = embedding::MethodReply::makeSuccess(embedding::EncodableValue(true));
    engine.fixedReplies["play"] = embedding::MethodReply::makeSuccess(embedding::EncodableValue(true));
    auto& editor = open();
    auto& dock = editor.bottomDock();
    // Looks the button up again each time. The slots are filled anew after a press, so a pointer
    // kept from before could point to a view that is gone.
    const auto button = [&](const char* id) { return dynamic_cast<juce::Button*>(findViewWithId(dock, id)); };
    ASSERT_NE(button("daw.transport.play_pause"), nullptr);
    EXPECT_EQ(button("daw.transport.play_pause")->getTitle(), "Play");
    EXPECT_EQ(findViewWithId(dock, "daw.transport.record"), nullptr) << "no recording side yet";
    EXPECT_EQ(findViewWithId(dock, "daw.transport.pill")->getWidth(), 148);
    ASSERT_NE(findViewWithId(dock, "daw.transport.loop"), nullptr);
    ASSERT_NE(findViewWithId(dock, "daw.transport.metronome"), nullptr);

    // triggerClick posts the click and returns at once, so the queue has to run before the result
    // can be read.
    button("daw.transport.play_pause")->triggerClick();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(editor.getState().fields().transport.isPlaying);
    EXPECT_EQ(button("daw.transport.play_pause")->getTitle(), "Pause");

    // Done while playback runs, so the toggle is tested on a live transport.
    tap("daw.transport.loop");
    EXPECT_TRUE(editor.getState().project().settings.loopEnabled);
    // Turning the loop on leaves a usable range, 8000 ms long, and not just a flag.
    EXPECT_EQ(editor.getState().project().settings.loopEndMs - editor.getState().project().settings.loopStartMs, 8000);
    button("daw.transport.play_pause")->triggerClick();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(editor.getState().fields().transport.isPlaying);
    EXPECT_EQ(button("daw.transport.play_pause")->getTitle(), "Play");
}

// Once the exit closes edits for its save, Undo, Redo and the metronome would
// be refused: the dock shows them inert, and live again when a failed save
// hands the editor back. The loop toggle keeps acting and shows what it did.
TEST_F(AudioEditorScreenTest, TheDocksProjectControlsAreInertWhileTheExitKeepsEditsOut)
{
    auto& editor = open();
    auto& state = editor.getState();
    // Makes something to undo. On an untouched project Undo would be inert anyway, and its state
    // while edits are closed would prove nothing.
    state.tempo().setProjectTimeSignatureFromUi(3, 4);
    ASSERT_TRUE(settle());
    // A missing view reads as not tappable, so an absent button would look inert; the checks that
    // expect true are the ones that show it exists.
    const auto tappable = [&](const char* id) {
        auto* segment = dynamic_cast<widgets::EditorBottomGlassControl*>(findViewWithId(editor, id));
        return segment != nullptr && segment->isTappable();
    };
    const auto enabled = [&](const char* id) {
        auto* control = findViewWithId(editor.bottomDock(), id);
        return control != nullptr && control->isEnabled();
    };
    ASSERT_TRUE(tappable("daw.transport.undo"));
    // Closed first and open second, on one editor: the second pass shows that the controls come
    // back, as they must after a failed save.
    for (const bool closed : { true, false })
    {
        SCOPED_TRACE(closed ? "edits closed" : "edits reopened");
        // The flag alone changes no view. The refresh has to follow before the dock shows the new
        // state.
        state.fields().cloud.editsClosedForExit = closed;
        state.refreshAudioEditorView();
        ASSERT_TRUE(settle());
        EXPECT_EQ(tappable("daw.transport.undo"), ! closed);
        EXPECT_EQ(enabled("daw.transport.metronome"), ! closed);
        EXPECT_TRUE(enabled("daw.transport.loop"));
    }
}

TEST_F(AudioEditorScreenTest, TheUndoPillFollowsTheHistoryAndAPendingTempoChange)
{
    auto& editor = open();
    const auto tappable = [&](const char* id) {
        auto* segment = dynamic_cast<widgets::EditorBottomGlassControl*>(findViewWithId(editor, id));
        return segment != nullptr && segment->isTappable();
    };
    // A project just loaded has no history, so both directions start inert.
    EXPECT_FALSE(tappable("daw.transport.undo"));
    EXPECT_FALSE(tappable("daw.transport.redo"));
    // A disabled segment's icon shows at 32 % in all, the button's own dimming included.
    const auto iconAlpha = [&](const char* id) {
        // Dimming may sit on the segment, on its content or on both, and what is seen is the
        // product of the two: 0.5 on both would show as 0.25.
        auto* segment = dynamic_cast<widgets::EditorBottomGlassControl*>(findViewWithId(editor, id));
        return segment->getAlpha() * segment->getContent().getAlpha();
    };
    EXPECT_NEAR(iconAlpha("daw.transport.undo"), 0.32f, 0.005f); // alphas are kept in 8 bits
    // The load left the project at a numerator of 4, so 3 is a real change, and the return to 4
    // below shows that it was undone.
    editor.getState().tempo().setProjectTimeSignatureFromUi(3, 4);
    EXPECT_TRUE(settle());
    EXPECT_TRUE(tappable("daw.transport.undo")) << "a pending change can be undone";
    EXPECT_FALSE(tappable("daw.transport.redo"));
    EXPECT_NEAR(iconAlpha("daw.transport.undo"), 1.0f, 0.005f);
    auto* undo = dynamic_cast<widgets::EditorBottomGlassControl*>(findViewWithId(editor, "daw.transport.undo"));
    EXPECT_NE(undo->getOptions().onLongPress, nullptr) << "a long press and a right click offer the history";
    EXPECT_NE(undo->getOptions().onSecondaryTap, nullptr);

    // Undo runs as a task, so the test waits for Redo to come alive before it reads the project.
    // Undo goes inert again, as this was the one change made.
    tap("daw.transport.undo");
    EXPECT_TRUE(runUntil([&] { return tappable("daw.transport.redo"); }));
    EXPECT_EQ(editor.getState().project().timeSignatureNumerator, 4);
    EXPECT_FALSE(tappable("daw.transport.undo"));
}

// A screen reader names the dock's undo, redo and add buttons in the user's
// language, also after the language changed under an open editor.
TEST_F(AudioEditorScreenTest, TheDocksUndoRedoAndAddAreNamedInTheUsersLanguage)
{
    // The names stand as UTF-8 text next to the ids, one column for each language.
    struct Case
    {
        const char* id;
        const char* korean;
        const char* japanese;
    };
    const Case cases[] = {
        { "daw.transport.undo", "실행 취소", "元に戻す" },
        { "daw.transport.redo", "다시 실행", "やり直す" },
        { "bottom_add_button", "추가", "追加" },
    };
    ui::Translation::setLanguage("ko");
    auto& editor = open();
    // The first pass reads the names the editor was built with; the second switches the language
    // under the same editor, which catches names set once and never renewed.
    for (const bool japanese : { false, true })
    {
        if (japanese)
        {
            ui::Translation::setLanguage("ja");
            // The update is empty: nothing in the state changes, and the refresh alone has to
            // bring the new language in.
            editor.getState().refreshAudioEditorView([] {});
            ASSERT_TRUE(settle());
        }
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(c.id) + (japanese ? " ja" : " ko"));
            auto* control = findViewWithId(editor.bottomDock(), c.id);
            ASSERT_NE(control, nullptr);
            // The plain constructor from a char pointer expects ASCII, so Korean and Japanese text
            // has to be read as UTF-8 explicitly.
            const auto shown = juce::String::fromUTF8(japanese ? c.japanese : c.korean);
            EXPECT_EQ(control->getTitle(), shown);
            EXPECT_EQ(control->getDescription(), shown);
        }
    }
}

// The whole screen: "+ Audio Row" moves the header caret to the new row with the Track tab.
TEST_F(AudioEditorScreenTest, AnAddedRowTakesTheHeaderCaretWithTheEditorsSelection)
{
    auto& editor = open();
    auto* timeline = testing::findView<AudioCanvasTimelineView>(editor);
    ASSERT_NE(timeline, nullptr);
    // Selecting in the timeline also moves the editor's selection, as the next check makes sure;
    // the caret then has an old place to move away from.
    timeline->state().selectSingleRow(1);
    ASSERT_EQ(editor.getState().fields().selection.selectedRowIndex, 1);

    tap("tablet_footer_add_audio_row_button");
    ASSERT_TRUE(settle());
    // The caret's move is read after a frame has run on top of the settled work.
    runFrame();
    ASSERT_EQ(editor.getState().project().rows.size(), 4u);
    // With three rows before, the new one ends up at index 3. Editor selection, focused row and
    // selected set are kept in different places, so each is checked.
    EXPECT_EQ(editor.getState().fields().selection.selectedRowIndex, 3);
    EXPECT_EQ(timeline->state().rowUi().focusedRow, 3);
    EXPECT_EQ(timeline->state().rowUi().selectedRows, (std::set<std::int64_t> { 3 }));
}

// The whole screen: a row inserted or copied from another row's menu above the
// selected row pushes it down; the header caret and the editor's selection
// stay on it.
TEST_F(AudioEditorScreenTest, ARowMadeAboveTheSelectedOneFromAnotherRowsMenuLeavesTheCaretOnIt)
{
    // Both actions put a new row above the selected one, though they make it in different ways.
    for (const auto* action : { "insert_above", "duplicate" })
    {
        SCOPED_TRACE(action);
        auto& editor = open();
        auto* timeline = testing::findView<AudioCanvasTimelineView>(editor);
        ASSERT_NE(timeline, nullptr);
        timeline->state().selectSingleRow(2);
        // The id is kept because the index is about to change: it proves later that index 3 holds
        // the same row and not just some row.
        const auto selectedId = editor.getState().project().rows.at(2).rowId;

        const auto menu = timeline->state().rowMenu().menuModel(0);
        ASSERT_TRUE(menu.has_value());
        // The task is started without being awaited, and settle runs it. The menu model stays in
        // scope until then.
        async::runDetached(timeline->state().rowMenu().applyRowAction(*menu, std::string(action)));
        ASSERT_TRUE(settle());
        runFrame();
        ASSERT_EQ(editor.getState().project().rows.size(), 4u);
        // The row chosen at index 2 is pushed to 3 by the one made above it. Had the selection
        // stayed at 2, it would now point at a neighbour.
        EXPECT_EQ(editor.getState().project().rows.at(3).rowId, selectedId);
        EXPECT_EQ(editor.getState().fields().selection.selectedRowIndex, 3);
        EXPECT_EQ(timeline->state().rowUi().focusedRow, 3);
        EXPECT_EQ(timeline->state().rowUi().selectedRows, (std::set<std::int64_t> { 3 }));
        closeEditor();
        engine = Engine {};
        engine.install(engineChannel());
        // Written again so the second action also starts from three rows, whatever the first one
        // left in the project.
        writeProject(std::vector<std::string> { "Drums", "Bass", "Keys" });
    }
}

TEST_F(AudioEditorScreenTest, TheAddButtonOpensTheTilesAndTheGroupTileStartsThePick)
{
    auto& editor = open();
    // The badge exists from the start and is merely transparent, so this one pointer serves for
    // the whole test. The tiles are looked up again whenever the menu has changed.
    auto* badge = &editor.bottomDock().groupingBadge();
    EXPECT_EQ(badge->getAlpha(), 0.0f);
    EXPECT_EQ(addTile("group_rows"), nullptr);

    tap("bottom_add_button");
    EXPECT_TRUE(editor.chrome().chromeFields().addActionsPanelOpen);
    auto* group = dynamic_cast<widgets::EditorAddMenuAction*>(addTile("group_rows"));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(addTile("audio")->isVisible());
    EXPECT_EQ(addTile("instrument"), nullptr) << "its action is not built yet";
    EXPECT_EQ(addTile("sample_browser"), nullptr);
    EXPECT_EQ(group->getOptions().title, "Select & Group Rows");
    EXPECT_EQ(group->getOptions().subtitle, juce::String("Choose rows to group"));
    EXPECT_FALSE(group->getOptions().count.has_value());
    // The menu rises from the add button: 8 px above it, but at least 90 px above the window's bottom.
    auto* menu = &editor.addActionsPanel().menu();
    const auto button = editor.getLocalArea(&editor.bottomDock().addButton(), editor.bottomDock().addButton().getLocalBounds());
    EXPECT_EQ(button.getY(), 900 - 10 - 48);
    const auto card = editor.getLocalArea(menu, menu->cardBounds());
    // The button's top is at 900 - 10 - 48 = 842, and 8 px above it would be 834. The lower limit
    // of 90 px above the window's bottom gives 810, which is higher up, so the card ends at 810.
    EXPECT_EQ(card.getBottom(), 900 - 90);
    EXPECT_EQ(card.getRight(), button.getRight());
    EXPECT_EQ(card.getWidth(), 288);
    EXPECT_TRUE(menu->isMenuVisible());

    tap("editor_add_action_group_rows");
    EXPECT_TRUE(editor.getState().fields().selection.rowGroupingSelectionActive);
    EXPECT_FALSE(editor.chrome().chromeFields().addActionsPanelOpen);
    EXPECT_FALSE(menu->isMenuVisible());
    // The layer that catches presses beside the menu has to go with it, or it would swallow the
    // picking of rows that has just begun.
    EXPECT_FALSE(findViewWithId(editor, "editor_add_actions_tap_away")->isVisible());

    // The menu can be opened in the middle of a pick; the same tile then shows the next step in
    // its subtitle.
    tap("bottom_add_button");
    group = dynamic_cast<widgets::EditorAddMenuAction*>(addTile("group_rows"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getOptions().subtitle, juce::String("Tap row headers to select rows"));

    // Three rows picked: the add button's badge says so.
    editor.getState().refreshAudioEditorView([&] { editor.getState().fields().selection.rowGroupingSelection = { 0, 1, 2 }; });
    // The badge follows the picked rows even while the menu is open, and its title carries their
    // number.
    EXPECT_EQ(badge->getAlpha(), 1.0f);
    EXPECT_EQ(badge->getTitle(), "3");
    group = dynamic_cast<widgets::EditorAddMenuAction*>(addTile("group_rows"));
    EXPECT_EQ(group->getOptions().title, "Group Rows");
    EXPECT_EQ(group->getOptions().count, (widgets::EditorAddMenuCount::Value { 3, true }));

    // A tap beside the menu closes it.
    tap("editor_add_actions_tap_away");
    // Closing this way leaves the pick alone; the panel's own flag is what it changes.
    EXPECT_FALSE(editor.chrome().chromeFields().addActionsPanelOpen);
}

TEST_F(AudioEditorScreenTest, TheTimelinesFooterGroupButtonPicksRowsAndGroupsThemAsTheGroupTileDoes)
{
    auto& editor = open();
    auto& state = editor.getState();
    const auto* footer = dynamic_cast<TimelineHeaderFooter*>(findViewWithId(editor, "timeline_tablet_header_footer"));
    ASSERT_NE(footer, nullptr);
    auto* group = findViewWithId(editor, "tablet_footer_group_rows_button");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isVisible()) << "the editor offers grouping";
    EXPECT_EQ(footer->groupLabel(), "Group Rows");

    // No rows picked yet: the button starts the pick.
    tap("tablet_footer_group_rows_button");
    EXPECT_TRUE(state.fields().selection.rowGroupingSelectionActive);
    EXPECT_EQ(footer->groupLabel(), "Select Rows");
    EXPECT_TRUE(findViewWithId(editor, "tablet_footer_cancel_group_rows_button")->isVisible());
    // The first press begins a pick and must not already make a group.
    EXPECT_TRUE(state.project().trackGroups.empty());

    state.rowCommands().toggleRowGroupingSelection(0);
    state.rowCommands().toggleRowGroupingSelection(1);
    // The footer's label and badge are read after a frame and the work that follows it, so that
    // the two picks have reached the view.
    frames.renderFrame();
    EXPECT_TRUE(settle());
    ASSERT_EQ(state.rowCommands().validRowGroupingSelection().size(), 2u);
    EXPECT_EQ(footer->groupLabel(), "Group Rows");
    EXPECT_EQ(footer->groupBadgeText(), "2");
    // The same button as before now has another meaning: with two valid rows picked it makes the
    // group instead of starting a pick.
    tap("tablet_footer_group_rows_button");
    // Grouping runs as a task, so the group is waited for. The end of the pick is waited for on
    // its own below, as it may come later.
    ASSERT_TRUE(runUntil([&] { return ! state.project().trackGroups.empty(); })) << "no group was made";
    EXPECT_EQ(state.project().trackGroups[0].rowIds.size(), 2u);
    EXPECT_TRUE(runUntil([&] { return ! state.fields().selection.rowGroupingSelectionActive; })) << "the pick did not end";
    EXPECT_FALSE(findViewWithId(editor, "tablet_footer_cancel_group_rows_button")->isVisible());
}

TEST_F(AudioEditorScreenTest, ANarrowWindowsMenuIsTheWindowLess20)
{
    auto& editor = open();
    // Narrower than the card's usual 288 px, so the window sets the width: 300 - 20 = 280.
    messenger.setBounds(0, 0, 300, 700);
    EXPECT_TRUE(settle());
    tap("bottom_add_button");
    EXPECT_EQ(editor.addActionsPanel().menu().cardBounds().getWidth(), 280);
    EXPECT_GE(editor.addActionsPanel().placement().right, 8.0);
}

TEST_F(AudioEditorScreenTest, TheTopControlPillTopsTheLeftRailUnlessAWindowFillsTheEditor)
{
    auto& editor = open();
    auto& pill = editor.topControlPill();
    const auto bounds = editor.getLocalArea(&pill, pill.getLocalBounds());
    // Computed from the layout's own values, so a change to the top bar or the rail moves the
    // expectation along. The height of 35.5 is rounded to 36 whole pixels.
    EXPECT_EQ(bounds, juce::Rectangle<double>(0, editor.layout().topBarReservedHeight, editor.layout().leftPanelWidth, 35.5).toNearestInt());
    EXPECT_TRUE(pill.isVisible());
    ASSERT_NE(findViewWithId(pill, "tablet_top_tool_button"), nullptr);
    ASSERT_NE(findViewWithId(pill, "tablet_top_quantize_button"), nullptr);

    // The browser has to be both visible and expanded to fill the editor, so the two flags are set
    // in one update.
    editor.getState().refreshAudioEditorView([&] {
        auto& browser = editor.getState().fields().sampleBrowser;
        browser.sampleBrowserVisible = browser.sampleBrowserExpanded = true;
    });
    EXPECT_FALSE(pill.isVisible());
}

// What a screen reader reads as a slider's, list's or field's value, read
// here directly: JUCE makes its handlers only for components in a window.
juce::String readOutValue(juce::Component& view)
{
    if (auto* slider = dynamic_cast<juce::Slider*>(&view))
    {
        // A slider with two thumbs has no single value, so its upper one is read.
        const double value = slider->isTwoValue() ? slider->getMaxValue() : slider->getValue();
        const auto* spoken = dynamic_cast<widgets::SpokenValueSlider*>(slider);
        // A text made for speech goes before the slider's own number text, as that is the one a
        // reader would hear.
        return spoken != nullptr && spoken->spokenValue != nullptr ? spoken->spokenValue(value) : slider->getTextFromValue(value);
    }
    if (auto* box = dynamic_cast<juce::ComboBox*>(&view))
        return box->getText();
    if (auto* field = dynamic_cast<juce::TextEditor*>(&view))
        return field->getText();
    // This view shows its value through its accessibility handler alone, so one is made by hand
    // here. It lives as long as the inner if, and the text is returned as a value of its own.
    // Without a value interface the function falls through to the empty text below.
    if (auto* dropdown = dynamic_cast<widgets::TrameloDropdownFieldView*>(&view))
        if (const auto handler = dropdown->createAccessibilityHandler(); handler->getValueInterface() != nullptr)
            return handler->getValueInterface()->getCurrentValueAsString();
    return {};
}

// What a screen reader reads is shown text too: in Korean and Japanese no
// view of the editor's main screens, its open panels or its add menu carries
// an English title, description, hint, tooltip or label. The project's own
// names are written without Latin letters (a blank row would read as its
// default name, which is data), so any word left is ours.
TEST_F(AudioEditorScreenTest, ReadersHearNoEnglishInKoreanOrJapanese)
{
    // Terms that stand in Latin letters in Korean and Japanese as well. The match is exact and
    // case matters, so Midi would still be reported.
    const std::set<std::string> kept = { "BPM", "MIDI", "dBFS", "dB", "FX", "EQ" };
    // Two letters or more: a single one, such as a note's name, doesn't count as a word.
    const std::regex word("[A-Za-z]{2,}");
    std::vector<std::string> english;
    const std::function<void(juce::Component&, const std::string&)> collect = [&](juce::Component& view, const std::string& where) {
        std::vector<juce::String> texts { view.getTitle(), view.getDescription(), view.getHelpText() };
        if (auto* button = dynamic_cast<juce::Button*>(&view))
            texts.push_back(button->getButtonText());
        if (auto* label = dynamic_cast<juce::Label*>(&view))
            texts.push_back(label->getText());
        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*>(&view))
            texts.push_back(tip->getTooltip());
        // Values are read solely from views a screen reader can reach, while titles, hints and
        // labels are checked on every visible one.
        if (view.isAccessible())
            texts.push_back(readOutValue(view));
        for (const auto& text : texts)
        {
            // The project's name comes from the test's document and not from the program, so it is
            // cut out before the search. The report still shows the whole text.
            const auto shown = text.replace("Morning Sketch", {}).toStdString();
            for (auto it = std::sregex_iterator(shown.begin(), shown.end(), word); it != std::sregex_iterator(); ++it)
                if (! kept.contains(it->str()))
                {
                    english.push_back(where + " " + view.getComponentID().toStdString() + ": " + text.toStdString());
                    // One stray word is enough to report a text, so a long English sentence gives
                    // one entry and not one for each word.
                    break;
                }
        }
        for (auto* child : view.getChildren())
            if (child->isVisible())
                collect(*child, where);
    };
    for (const auto* language : { "ko", "ja" })
    {
        ui::Translation::setLanguage(language);
        writeProject({ "드럼", "ベース", "키" });
        auto& editor = open();
        messenger.setBounds(0, 0, 1180, 720);
        EXPECT_TRUE(settle());
        // Starts from the messenger and not from the editor, so notices floating over the frame
        // are looked at too.
        const auto look = [&](const char* what) { collect(messenger, std::string(language) + " " + what); };
        look("editor");
        editor.getState().rightPanel().selectTabletRightPanelTab("mixer");
        EXPECT_TRUE(settle());
        look("mix tab");
        // A row is selected before the tab is opened, so that the tab has a track to show and its
        // controls are there to be read.
        editor.getState().fields().selection.selectedRowIndex = 1;
        editor.getState().rightPanel().selectTabletRightPanelTab("inspector");
        EXPECT_TRUE(settle());
        look("track tab");
        editor.getState().rightPanel().showMasterInRightPanel();
        EXPECT_TRUE(settle());
        look("master rack");
        tap("bottom_add_button");
        look("add menu");
        closeEditor();
        engine = Engine {};
        engine.install(engineChannel());
    }
    // Failures are gathered and reported at the end, so a single run lists the finds of both
    // languages and all the screens.
    for (const auto& text : english)
        ADD_FAILURE() << text;
}

// Offscreen at 1440 x 900 in each language, compared with
// tests/golden/editor/frame_<language>.png and recovery_card_<language>.png.
// Regenerate after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='AudioEditorScreenTest.Looks*'
TEST_F(AudioEditorScreenTest, LooksLikeItsGoldensInEveryLanguage)
{
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        // The third name is blank, so the picture also shows the name a row gets when it has none.
        writeProject({ "Drums", "Bass", "" });
        auto& editor = open();
        auto problem = testing::compareWithGolden(testing::renderOffscreen(editor, 1440, 900), juce::String("editor/frame_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;

        // Same window and same project as the first picture; the card over the frame is the one
        // difference.
        editor.getState().refreshAudioEditorView([&] { editor.getState().fields().startup.editorStartupFailed = true; });
        problem = testing::compareWithGolden(testing::renderOffscreen(editor, 1440, 900), juce::String("editor/recovery_card_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        editor.getState().refreshAudioEditorView([&] { editor.getState().fields().startup.editorStartupFailed = false; });
        // Hides the card itself as well as clearing the flag, because the pictures that follow are
        // of the same editor and must not contain it.
        if (auto* card = editor.recoveryCard())
            card->setVisible(false);

        // The dock wide and narrow, and the open menu with a badge.
        // The dock over the editor's backdrop: the bottom strip of the window.
        const auto dockStrip = [&](int width) {
            // The whole editor is drawn and the strip cut out, so the backdrop behind the dock is
            // part of the picture. A clipped JUCE image still refers to the pixels of the full
            // one; the copy makes it stand alone.
            return testing::renderOffscreen(editor, width, 900).getClippedImage({ 0, 900 - EditorDockView::height, width, EditorDockView::height }).createCopy();
        };
        problem = testing::compareWithGolden(dockStrip(1440), juce::String("editor/dock_1440_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        // 859 is the widest window that still gets the narrow dock, as the change comes at 860.
        messenger.setBounds(0, 0, 859, 900);
        EXPECT_TRUE(settle());
        problem = testing::compareWithGolden(dockStrip(859), juce::String("editor/dock_859_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        // Back to the full width, so the menu's picture is laid out for the size it is rendered
        // at.
        messenger.setBounds(0, 0, 1440, 900);
        EXPECT_TRUE(settle());
        editor.getState().refreshAudioEditorView([&] {
            auto& selection = editor.getState().fields().selection;
            selection.rowGroupingSelectionActive = true;
            // Nothing
            selection.rowGroupingSelection = { 0, 2 };
        });
        tap("bottom_add_button");
        problem = testing::compareWithGolden(testing::renderOffscreen(editor, 1440, 900), juce::String("editor/add_menu_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        closeEditor();
        engine = Engine {};
        engine.install(engineChannel());
    }
}

// At the smallest window the runner allows, the row list scrolled to its end
// leaves the footer's last button clear of the bottom dock, and a press there
// reaches it, with the last row closed and open.
TEST_F(AudioEditorScreenTest, AtTheSmallestWindowTheRowListsLastButtonStaysAboveTheDock)
{
    // Twelve rows are enough to overflow a window of 720 px, which the check on the scroll offset
    // confirms.
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back("Row " + std::to_string(i + 1));
    for (const bool lastRowOpen : { false, true })
    {
        SCOPED_TRACE(lastRowOpen ? "last row open" : "rows closed");
        writeProject(names);
        auto& editor = open();
        messenger.setBounds(0, 0, 1180, 720);
        EXPECT_TRUE(settle());
        auto& timeline = editor.body().timeline().state();
        if (lastRowOpen)
        {
            // Index 11 is the last of the twelve. Opened, it makes the list longer and pushes the
            // footer further down.
            timeline.ensureRowExpanded(11);
            EXPECT_TRUE(settle());
        }
        // A target far past the list's length asks for its end, whatever the row heights add up
        // to.
        timeline.verticalScrollController().jumpTo(1e9);
        EXPECT_TRUE(settle());
        // Had the list fitted without scrolling, the button's distance from the dock would say
        // nothing about the end of a long list.
        ASSERT_GT(timeline.verticalScrollController().offset(), 0.0) << "the rows are taller than the window";

        auto* group = findViewWithId(editor, "tablet_footer_group_rows_button");
        auto* dock = findViewWithId(editor, "audio_editor_bottom_dock");
        ASSERT_NE(group, nullptr);
        ASSERT_NE(dock, nullptr);
        const auto origin = editor.getScreenPosition();
        const auto button = group->getScreenBounds() - origin;
        EXPECT_LE(button.getBottom(), (dock->getScreenBounds() - origin).getY());
        // The point is looked up through the whole frame, so a transparent layer that takes
        // presses would show up here too.
        EXPECT_EQ(editor.getComponentAt(button.getCentre()), group) << "nothing lies over it";

        const auto centre = group->getLocalBounds().toFloat().getCentre();
        // Goes straight to the button and past the search for what lies under the pointer, so it
        // shows what a press does; the check above shows that a real one gets there.
        group->mouseDown(mouseAt(*group, centre));
        group->mouseUp(mouseAt(*group, centre));
        EXPECT_TRUE(settle());
        EXPECT_TRUE(editor.getState().fields().selection.rowGroupingSelectionActive) << "the press starts picking rows";
        closeEditor();
        engine = Engine {};
        engine.install(engineChannel());
    }
}
} // namespace
} // namespace tramelo
