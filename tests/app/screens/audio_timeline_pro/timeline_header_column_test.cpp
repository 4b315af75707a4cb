/*
 * Shows descriptions of tracks in an AudioCanvasTimelineView and checks the column of row headers
 * and its footer. A test builds a description and hands it to show(), which wires in the fixture's
 * controller, playhead and meter bus; later changes go through update(), which shows an altered
 * copy. Components are looked up by id and given mouse events directly, while fake time carries
 * holds, wheel bursts and edge scrolling forward. An update may replace components, so a pointer
 * kept across one relies on its component having stayed. Language and media settings are shared by
 * the whole process and must be put back after a test.
 */
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"

#include "app/screens/audio_editor/meters/meter_bus.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/timeline_mix_gesture.h"
#include "app/screens/audio_timeline_pro/timeline_row_tab_panel.h"
#include "app/widgets/meters/technical_level.h"
#include "app/ui/animation_clock.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/editor_panel_ui.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/fake_time.h"
#include "tests/support/expect_refused.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/repaint_recorder.h"
#include "tests/support/still_press.h"
#include "app/screens/audio_timeline_pro/timeline_header_press.h"
#include "app/ui/window_activity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>

namespace tramelo
{
namespace
{
using testing::findViewWithId;

// Animations on, reading the test's time; both as before afterwards.
struct AnimationsOnATestClock
{
    // The member initialisers run before this body, so reduced already holds the earlier setting
    // when animations are switched on here. Assigning in an initialiser placed ahead of reduced
    // would save the wrong value.
    AnimationsOnATestClock() { ui::MediaSettings::current().disableAnimations = false; }
    ~AnimationsOnATestClock()
    {
        ui::MediaSettings::current().disableAnimations = reduced;
        ui::AnimationClock::setSource(realTime);
    }
    double nowMs = 1000.0;
    bool reduced = ui::MediaSettings::current().disableAnimations;
    // setSource hands back the source it replaces, which the destructor puts in again. The lambda
    // holds this, so the object must stay where it was made, and the old source must be back
    // before nowMs is gone.
    ui::AnimationClock::Source realTime = ui::AnimationClock::setSource([this] { return nowMs; });
};

class TimelineHeaderColumnTest : public testing::FakeTimeTest
{
protected:
    // The automation tab switch and the language outlive the view and the fixture. Without this
    // reset a test that sets Korean or shows the Automation tab would change the labels and tabs
    // the next test finds.
    void TearDown() override
    {
        TimelineRowTabPanel::automationTabShown() = false;
        ui::Translation::setLanguage("en");
        FakeTimeTest::TearDown();
    }

    // The left button on a gain slider, at x, pressed at x = 10.
    static juce::MouseEvent dragAt(juce::Component& slider, float x, juce::ModifierKeys buttons)
    {
        // The press position stays at x = 10 whatever x is, so one helper serves for down, drag
        // and up: a drag to x = 40 reads as 30 px from its press. The closing arguments are a
        // single click and no drag flag.
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { x, 5.0f }, buttons, 1.0f,
                                0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, juce::Time::getCurrentTime(), { 10.0f, 5.0f },
                                juce::Time::getCurrentTime(), 1, false);
    }
    static juce::MouseEvent leftDragAt(juce::Component& slider, float x) { return dragAt(slider, x, juce::ModifierKeys::leftButtonModifier); }

    static AudioCanvasTimeline description(std::vector<std::string> names)
    {
        AudioCanvasTimeline v;
        // Ids start at 1 while row indexes start at 0, so the two differ for every row made here.
        // Callbacks and picks in these tests speak in indexes, TrackGroup::rowIds in ids; mixing
        // them up shows as an error of one row.
        std::int64_t id = 1;
        for (auto& name : names)
        {
            TimelineRow r;
            r.rowId = id++;
            r.name = std::move(name);
            v.rows.push_back(std::move(r));
            // A gain of 2.0 reads as 0.0 dB in the header, 0.0 as -60.0 dB and 3.0 as 6.0 dB, so a
            // row starts at unity unless a test says otherwise.
            v.rowGains.push_back(2.0);
        }
        // The footer's four actions get handlers that do nothing; a test that counts one replaces
        // just that one before show().
        v.callbacks.onAddRow = [] {};
        v.callbacks.onAddInstrumentLane = [] {};
        v.callbacks.onGroupRows = [] {};
        v.callbacks.onCancelRowGrouping = [] {};
        return v;
    }

    // Rows 0 and 1 in the group "Rhythm", expanded.
    static void groupTheFirstTwoRows(AudioCanvasTimeline& v)
    {
        // Membership is written on both sides: the group lists the ids of its rows and each row
        // names its group. A test that alters one side, such as the group's id, checks how the two
        // are matched.
        TrackGroup group;
        group.id = "g";
        group.name = "Rhythm";
        group.rowIds = { v.rows[0].rowId, v.rows[1].rowId };
        v.trackGroups = { group };
        v.rows[0].groupId = "g";
        v.rows[1].groupId = "g";
    }

    // Takes the description by value because it fills in the controller, playhead and meters
    // itself; what a test set there is overwritten. The size is set first, so the view has its
    // 1200 by 800 px when it lays out the rows. Tests that need a view of their own do this wiring
    // by hand.
    AudioCanvasTimelineView& show(AudioCanvasTimeline next)
    {
        next.controller = &controller;
        next.playhead = &playhead;
        next.meters = shownBus();
        view.setSize(1200, 800);
        view.show(std::move(next));
        return view;
    }

    // The change is made to a copy and shown as a new description, so the view can compare it with
    // the old one. An update that changes nothing is still useful: it makes the view ask its
    // callbacks again, such as canMutateProject. It needs a show() before it, as description() is
    // dereferenced.
    void update(const std::function<void(AudioCanvasTimeline&)>& change)
    {
        auto next = *view.description();
        change(next);
        view.show(std::move(next));
    }

    juce::Component* find(const juce::String& id) { return findViewWithId(view, id); }

    // A primary press held on the header until it lifts; the pointer it was.
    TimelineHeaderPointer holdHeader(int row)
    {
        // The pointer carries the place both within the header and on the screen, and the two must
        // agree, so the screen one is the header's corner plus the local one. It is returned
        // because the move or release that follows has to come from the same pointer.
        TimelineHeaderPointer p;
        p.buttons = ui::pointer_buttons::primary;
        p.local = { 20.0, 20.0 };
        p.global = view.headers().headerFor(row)->getScreenBounds().getTopLeft().toDouble() + p.local;
        view.state().headerPress().handlePointerDown(row, p);
        // The hold is over exactly at holdDelay on the fake scheduler; settle() then lets the lift
        // reach the components before the caller looks at them.
        scheduler.advance(TimelineHeaderPress::holdDelay);
        settle();
        return p;
    }
    // A click at the centre, pressed and released without moving.
    static void click(juce::Component& on)
    {
        // The handlers are called straight on the component, with no hit test in between. A
        // disabled button therefore still gets the press and has to turn it down itself, which the
        // footer test relies on.
        const auto at = on.getLocalBounds().getCentre().toFloat();
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on,
                                 juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
        on.mouseDown(e);
        on.mouseUp(e);
    }
    TimelineHeaderFooter& footer() { return view.headers().footer(); }
    // Dereferenced unchecked, so a view must have been shown first; otherwise there is no button
    // to find.
    juce::Component& groupButton() { return *find("tablet_footer_group_rows_button"); }

    AudioCanvasTimelineController controller;
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    // Updates reach this bus as packed frames of five values. In the tests below the second five
    // belong to row 0 and the third five to row 1; the first five belong to neither.
    MeterBus bus { 4, [](const MeterBus&) { return false; } };
    // The fixture's bus, named without being owned.
    std::shared_ptr<MeterBus> shownBus() { return std::shared_ptr<MeterBus>(std::shared_ptr<MeterBus> {}, &bus); }
    // Declared last so that it is destroyed first: it holds the addresses of the controller,
    // playhead and bus above, which must still be there while it goes.
    AudioCanvasTimelineView view;
};

TEST_F(TimelineHeaderColumnTest, WithoutRowsOnlyTheFooterShowsAtTheTopLeft)
{
    show(description({}));
    const auto& column = view.headers();
    EXPECT_EQ(column.headerNames(), juce::StringArray());
    // The footer sits below the total height of the rows, which is zero here.
    EXPECT_EQ(view.headers().footer().getPosition(), juce::Point<int>(0, 0));
    EXPECT_EQ(view.headers().footer().getHeight(), 106);
}

TEST_F(TimelineHeaderColumnTest, TheGroupButtonCountsOnlyValidPicksInTheGroupingMode)
{
    show(description({ "Drums", "Bass", "Keys" }));
    EXPECT_EQ(footer().groupLabel(), "Group Rows");
    EXPECT_EQ(groupButton().getTitle(), "Group Rows");
    EXPECT_FALSE(find("tablet_footer_cancel_group_rows_button")->isVisible());
    struct Case
    {
        std::set<std::int64_t> picks;
        const char* label;
        const char* semantics;
        std::optional<juce::String> badge;
    };
    // Picks are row indexes and three rows are shown, so 7 names no row: { 1, 7 } counts as one
    // pick, too few to group, and the button goes on asking for rows. { 0, 2 } has two valid
    // picks, enough for a group. With no valid pick there is no badge at all, rather than one
    // reading 0.
    for (const auto& c : { Case { {}, "Select Rows", "Select rows to group", std::nullopt }, Case { { 1, 7 }, "Select Rows", "Select rows to group", "1" },
                           Case { { 0, 2 }, "Group Rows", "Group selected rows", "2" } })
    {
        update([&](AudioCanvasTimeline& v) {
            v.rowGroupingSelectionActive = true;
            v.rowGroupingSelection = c.picks;
        });
        EXPECT_EQ(footer().groupLabel(), c.label);
        EXPECT_EQ(groupButton().getTitle(), c.semantics);
        const auto* badge = footer().groupBadge();
        EXPECT_EQ(badge != nullptr, c.badge.has_value()) << c.label;
        EXPECT_EQ(footer().groupBadgeText(), c.badge.value_or(juce::String()));
        EXPECT_TRUE(find("tablet_footer_cancel_group_rows_button")->isVisible());
        if (c.badge.has_value())
        {
            // The badge keeps 5 px from the button's right and top edges. Measuring from the right
            // edge makes the check hold whatever the width of the button.
            EXPECT_EQ(badge->getBounds().getRight(), groupButton().getWidth() - 5);
            EXPECT_EQ(badge->getY(), 5);
        }
        ASSERT_NE(find("timeline_tablet_row_grouping_check_0"), nullptr);
    }
    // What a screen reader says is translated as the label is.
    ui::Translation::setLanguage("ko");
    // The language is switched without a new view, so it takes this update to bring the titles
    // into it. Two valid picks choose the wording for a group that can be made.
    update([](AudioCanvasTimeline& v) { v.rowGroupingSelection = { 0, 1 }; });
    EXPECT_EQ(groupButton().getTitle(), juce::String::fromUTF8("선택한 행 그룹화"));
    EXPECT_EQ(find("tablet_footer_cancel_group_rows_button")->getTitle(), juce::String::fromUTF8("행 그룹화 선택 취소"));
}

TEST_F(TimelineHeaderColumnTest, TheFooterIsDimmedAndInertWhileTheProjectMayNotChange)
{
    int adds = 0;
    bool allowed = false;
    auto v = description({ "Drums" });
    v.callbacks.onAddRow = [&] { ++adds; };
    v.callbacks.canMutateProject = [&] { return allowed; };
    show(std::move(v));
    auto* add = find("tablet_footer_add_audio_row_button");
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->isEnabled());
    click(*add);
    EXPECT_EQ(adds, 0);
    allowed = true;
    // Nothing in the description changes; the update is there so that the gate is asked again and
    // the button enabled.
    update([](AudioCanvasTimeline&) {});
    EXPECT_TRUE(add->isEnabled());
    click(*add);
    EXPECT_EQ(adds, 1);
    allowed = false;
    // No update comes between closing the gate and this click, so the button still looks enabled.
    // Its state is as old as the last update, and the answer that counts is the one given at the
    // tap.
    click(*add);
    EXPECT_EQ(adds, 1) << "the gate is asked again on the tap";
}

TEST_F(TimelineHeaderColumnTest, AFooterButtonTakesAStillPrimaryPressHoweverLongItWasHeldAndNoOtherButton)
{
    int adds = 0;
    auto v = description({ "Drums" });
    v.callbacks.onAddRow = [&] { ++adds; };
    show(std::move(v));
    auto* add = find("tablet_footer_add_audio_row_button");
    ASSERT_NE(add, nullptr);
    // The shared table says of each press whether it counts as a tap. The count starts at zero for
    // each one, so a press that wrongly adds a row cannot hide behind an earlier one.
    for (const auto& press : testing::stillPresses)
    {
        SCOPED_TRACE(press.what);
        adds = 0;
        testing::pressStill(*add, add->getLocalBounds().getCentre().toFloat(), press);
        EXPECT_EQ(adds, press.isTap ? 1 : 0);
    }
}

TEST_F(TimelineHeaderColumnTest, TheGainReadoutPromptsOnAStillPrimaryPressHoweverLongItWasHeldAndOnNoOtherButton)
{
    // The dialog comes and goes at once.
    const ui::ScopedMediaSettings media(ui::MediaSettings::withReducedMotion(true));
    show(description({ "Drums" }));
    // The dialog opens in the navigator around the view, not in the view, so the field is searched
    // for from the navigator. Being local, the navigator is destroyed before the fixture's view
    // that it has as its home.
    ui::Navigator navigator;
    navigator.setHome(&view);
    navigator.setSize(1200, 800);
    auto* readout = find("timeline_tablet_row_gain_value_0");
    ASSERT_NE(readout, nullptr);
    for (const auto& press : testing::stillPresses)
    {
        SCOPED_TRACE(press.what);
        testing::pressStill(*readout, readout->getLocalBounds().getCentre().toFloat(), press);
        settle();
        const bool prompted = findViewWithId(navigator, "tablet_header_gain_db_field") != nullptr;
        EXPECT_EQ(prompted, press.isTap);
        // The dialog must be gone before the next press, or its field would still be found and a
        // press that prompts nothing would seem to have prompted.
        if (prompted)
            navigator.back();
        settle();
    }
}

// Outside the grouping mode a press going down on the gain readout ends the
// header press under way, held or still waiting for its hold: the readout
// takes the press, so the header's gestures never heard of it and a held
// header stayed lifted. In the grouping mode the readout does nothing.
TEST_F(TimelineHeaderColumnTest, APressOnTheGainReadoutEndsAnyHeaderPressOutsideTheGroupingMode)
{
    // The columns say whether the grouping mode is on, whether the hold has run out before the
    // readout is pressed, and whether that press must end the header's.
    const struct
    {
        const char* what;
        bool grouping, held, ends;
    } cases[] = {
        { "a held header", false, true, true },
        { "a press waiting for its hold", false, false, true },
        { "the grouping mode", true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto v = description({ "Drums", "Bass" });
        v.rowGroupingSelectionActive = c.grouping;
        show(std::move(v));
        auto& press = view.state().headerPress();
        TimelineHeaderPointer p;
        p.buttons = ui::pointer_buttons::primary;
        p.local = { 20.0, 20.0 };
        p.global = view.headers().headerFor(1)->getScreenBounds().getTopLeft().toDouble() + p.local;
        press.handlePointerDown(1, p);
        if (c.held)
        {
            scheduler.advance(TimelineHeaderPress::holdDelay);
            settle();
            ASSERT_EQ(press.liftedRow(), 1);
        }
        ASSERT_EQ(press.pressRow(), 1);
        auto* readout = find("timeline_tablet_row_gain_value_0");
        ASSERT_NE(readout, nullptr);
        // The readout belongs to row 0 while the header press is on row 1: a press under way ends
        // whichever row it is on, not just the readout's own.
        readout->mouseDown(leftDragAt(*readout, 10.0f));
        settle();
        // Time runs past the hold once more, so a waiting press that had been left alive would
        // lift its header now and fail the checks below. In the grouping mode the press lives on,
        // yet the header does not lift even then.
        scheduler.advance(TimelineHeaderPress::holdDelay);
        settle();
        EXPECT_EQ(press.pressRow().has_value(), ! c.ends);
        EXPECT_FALSE(press.isLifted());
        // The view is the fixture's and serves the next case too. The grouping case ends with its
        // press still under way, which would otherwise meet the next pointer down.
        press.cancelAndReset();
        settle();
    }
}

TEST_F(TimelineHeaderColumnTest, BelowSeventyEightPixelsTheHeaderIsCompact)
{
    show(description({ "Drums", "Bass" }));
    // A scale of 1 stands for 102 px, so the fractions give rows of 77 and 78 px, one on either
    // side of the limit: 77 is compact and 78 is not.
    for (const auto& [scale, compact] : { std::pair(77.0 / 102.0, true), std::pair(78.0 / 102.0, false) })
    {
        view.state().setTabletRowHeightScale(scale);
        const auto* header = view.headers().headerFor(0);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->model().compact, compact) << header->model().height;
        EXPECT_EQ(find("timeline_tablet_row_kind_0") != nullptr, ! compact);
        EXPECT_EQ(find("timeline_tablet_row_gain_value_0") != nullptr, ! compact);
        auto* mix = find("timeline_tablet_row_mix_controls_0");
        ASSERT_NE(mix, nullptr);
        // Looked up inside the row's own mix controls, since "M" and "S" are not numbered by row
        // as the other ids are and a search from the view could meet another row's buttons.
        auto* m = findViewWithId(*mix, "M");
        auto* s = findViewWithId(*mix, "S");
        ASSERT_TRUE(m != nullptr && s != nullptr);
        EXPECT_EQ(m->getY() == s->getY(), compact) << "side by side when compact, stacked otherwise";
    }
}

TEST_F(TimelineHeaderColumnTest, GroupsColoursRecordingAndGainReadoutsShowAsTheRowsSay)
{
    auto v = description({ "Drums", "Bass", "Keys", "Pads" });
    TrackGroup group;
    group.id = "g";
    group.name = " ";
    group.rowIds = { 1, 2, 3, 4 };
    group.collapsed = true;
    v.trackGroups = { group };
    for (auto& row : v.rows)
        row.groupId = "g";
    // One gain for each of the four rows. The first three are the ends and the unity point of the
    // scale, read back as text at the end of the test.
    v.rowGains = { 0.0, 2.0, 3.0, 2.0 };
    show(std::move(v));
    const auto* lead = view.headers().headerFor(0);
    ASSERT_NE(lead, nullptr);
    EXPECT_TRUE(lead->model().isGroupLead);
    EXPECT_TRUE(lead->model().groupCollapsed);
    // Four rows are in the group and its lead stays visible, which leaves three hidden.
    EXPECT_EQ(lead->model().hiddenCount, 3);
    EXPECT_EQ(lead->model().displayName, "Group");
    EXPECT_NE(find("timeline_tablet_row_hidden_count_0"), nullptr);
    EXPECT_EQ(lead->model().dotColour, juce::Colour(0xFF6F879B)) << "a colourless group keeps the row colour for the dot";
    EXPECT_EQ(view.headers().headerFor(1), nullptr) << "hidden members have no header";

    // Opening the group brings the members' headers back, and the recording mark follows the row
    // index: 2 is "Keys", whose id is 3.
    update([](AudioCanvasTimeline& v) {
        v.trackGroups[0].collapsed = false;
        v.isRecording = true;
        v.recordingPreviewRowIndex = 2;
    });
    EXPECT_EQ(view.headers().headerFor(1)->model().accent, juce::Colour(0xFF4ED8E2));
    EXPECT_TRUE(view.headers().headerFor(1)->model().isGroupMember);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(view.headers().headerFor(r)->model().recording, r == 2);
    EXPECT_EQ(view.headers().headerFor(2)->getTitle(), "Track header Keys, recording");
    EXPECT_EQ(view.headers().headerFor(1)->getTitle(), "Track header Bass");
    for (const auto& [row, text] : { std::pair(0, "-60.0dB"), std::pair(1, "0.0dB"), std::pair(2, "6.0dB") })
    {
        auto* readout = find("timeline_tablet_row_gain_readout_" + juce::String(row));
        ASSERT_NE(readout, nullptr);
        EXPECT_EQ(readout->getTitle(), text);
    }
}

// The header and the row's volume panel show one gain: a half rounds away
// from zero in both (-0.25 dB read "-0.2dB" beside the panel's "-0.3 dB").
TEST(TimelineRowHeaderGainReadout, RoundsHalvesAwayFromZeroAsThePanelDoes)
{
    // The finite halves used here are exact in binary, so they are true ties and not values a hair
    // to one side: -12.75 lies midway between -12.7 and -12.8 and goes to -12.8. What is not
    // finite, a NaN or minus infinity, reads as 0.0dB.
    const std::pair<double, const char*> cases[] = {
        { -0.25, "-0.3dB" }, { 0.25, "0.3dB" }, { 1.25, "1.3dB" }, { -12.75, "-12.8dB" },
        { -60.0, "-60.0dB" }, { 6.0, "6.0dB" }, { std::nan(""), "0.0dB" }, { -INFINITY, "0.0dB" },
    };
    for (const auto& [db, text] : cases)
        EXPECT_EQ(TimelineRowHeaderModel::gainReadout(db), juce::String(text)) << db;
}

TEST_F(TimelineHeaderColumnTest, ASelectedInstrumentRowShowsItsInstrumentButtonInsteadOfTheCaretAndNeitherWhileGrouping)
{
    std::vector<std::int64_t> opened, frozenInfo;
    auto v = description({ "Drums", "Keys" });
    v.rows[1].kind = TimelineRowKind::instrument;
    // The row is given by index: row 1 is "Keys", the instrument row, whose id is 2. Row 0 alone
    // has a frozen description, so the two extra buttons stand on different rows.
    v.callbacks.canOpenInstrumentUiForRow = [](std::int64_t r) { return r == 1; };
    v.callbacks.onOpenInstrumentUiForRow = [&](std::int64_t r) { opened.push_back(r); };
    v.callbacks.frozenRowDescription = [](std::int64_t r) { return r == 0 ? std::optional<std::string>("Frozen to audio") : std::nullopt; };
    v.callbacks.onShowFrozenRowInfo = [&](std::int64_t r) { frozenInfo.push_back(r); };
    show(std::move(v));
    EXPECT_NE(find("timeline_tablet_row_caret_0"), nullptr) << "row 0 starts selected";
    // Selecting a row moves where the caret belongs; the update after it rebuilds the headers, so
    // that the old row's caret and the new row's button are judged together.
    view.state().selectSingleRow(1);
    update([](AudioCanvasTimeline&) {});
    EXPECT_EQ(find("timeline_tablet_row_caret_0"), nullptr);
    EXPECT_EQ(find("timeline_tablet_row_caret_1"), nullptr) << "the instrument button stands instead";
    auto* button = dynamic_cast<widgets::EditorGlassButton*>(find("timeline_row_instrument_ui_1"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getTitle(), "Open instrument UI");
    EXPECT_EQ(find("timeline_row_instrument_icon_1")->getTitle(), "Instrument");

    auto* frozen = dynamic_cast<widgets::EditorGlassButton*>(find("timeline_row_frozen_info_0"));
    ASSERT_NE(frozen, nullptr);
    EXPECT_EQ(frozen->getTitle(), "Frozen to audio");

    // Row 1 is still selected and its instrument can still be opened, so it is the grouping mode
    // alone that takes the button away. The check stands there in its stead.
    update([](AudioCanvasTimeline& v) { v.rowGroupingSelectionActive = true; });
    EXPECT_EQ(find("timeline_row_instrument_ui_1"), nullptr);
    EXPECT_EQ(find("timeline_tablet_row_caret_1"), nullptr);
    EXPECT_NE(find("timeline_tablet_row_grouping_check_1"), nullptr);
}

// The footer's buttons show by its model; each one's action is always needed.
TEST(TimelineHeaderFooterActions, AFooterWithoutAnyOfItsActionsIsRefused)
{
    using A = TimelineHeaderFooter::Actions;
    // Each entry clears one action from a complete set made afresh by the second argument, and the
    // third builds a footer from what is left. The name beside each entry tells which action is
    // meant. A new action in the struct needs an entry here as well as a value in the complete
    // set, or the set would be refused for the wrong reason.
    testing::expectEachRefused<A>(
        {
            { "allowMutation", [](A& a) { a.allowMutation = nullptr; } },
            { "onAddRow", [](A& a) { a.onAddRow = nullptr; } },
            { "onAddInstrumentLane", [](A& a) { a.onAddInstrumentLane = nullptr; } },
            { "onGroupRows", [](A& a) { a.onGroupRows = nullptr; } },
            { "onCancelRowGrouping", [](A& a) { a.onCancelRowGrouping = nullptr; } },
        },
        [] {
            A a;
            a.allowMutation = [] { return true; };
            a.onAddRow = a.onAddInstrumentLane = a.onGroupRows = a.onCancelRowGrouping = [] {};
            return a;
        },
        [](A a) { TimelineHeaderFooter footer(std::move(a)); });
}

// The questions bound without the presses' actions: both buttons would be dead.
TEST_F(TimelineHeaderColumnTest, TheInstrumentButtonAndTheFrozenBadgeStayHiddenWithoutTheirPressesAction)
{
    // Both questions answer yes for every row, so the one thing keeping the button and the badge
    // away is that nothing is bound to their presses.
    auto v = description({ "Drums", "Keys" });
    v.rows[1].kind = TimelineRowKind::instrument;
    v.callbacks.canOpenInstrumentUiForRow = [](std::int64_t) { return true; };
    v.callbacks.frozenRowDescription = [](std::int64_t) { return std::optional<std::string>("Frozen to audio"); };
    show(std::move(v));
    view.state().selectSingleRow(1);
    update([](AudioCanvasTimeline&) {});
    EXPECT_EQ(find("timeline_row_instrument_ui_1"), nullptr);
    EXPECT_NE(find("timeline_tablet_row_caret_1"), nullptr) << "the caret of the selected row stands instead";
    EXPECT_EQ(find("timeline_row_frozen_info_0"), nullptr);
    // The frozen text is left out of the model itself, not just of the picture, so a header built
    // from the model has nothing to show a badge for.
    EXPECT_FALSE(view.headers().headerFor(0)->model().frozenText.has_value());
}

TEST_F(TimelineHeaderColumnTest, AGroupIdWithSpacesAroundItStillNamesItsLeadAndTheGainSliderIsAnnouncedTranslated)
{
    ui::Translation::setLanguage("ko");
    auto v = description({ "Drums", "Bass" });
    groupTheFirstTwoRows(v);
    // The rows still say "g" without spaces, so the lead finds its name only if the ids are
    // compared trimmed. If they were compared as they are, the group would have no description and
    // "Rhythm" would not show.
    v.trackGroups[0].id = "  g ";
    show(std::move(v));
    EXPECT_EQ(view.headers().headerFor(0)->model().displayName, "Rhythm");
    EXPECT_TRUE(view.headers().headerFor(0)->model().isGroupLead);
    EXPECT_EQ(find("timeline_tablet_row_gain_0")->getTitle(), juce::String::fromUTF8("게인"));
}

// A screen reader reads the header's title in the user's language around the
// name; the default names of a blank group or row are never translated.
TEST_F(TimelineHeaderColumnTest, TheHeadersTitleIsTranslatedAroundItsUntranslatedName)
{
    struct Case
    {
        const char* language;
        const char* groupLead;
        const char* row;
        const char* recordingRow;
    };
    // The default names stay in English in every row of the table: "Group" for a blank group and
    // "Track 3" for a blank row at index 2, numbered from one. Only the words around them change.
    const Case cases[] = {
        { "en", "Group group row", "Track header Track 3", "Track header Keys, recording" },
        { "ko", "Group 그룹 행", "트랙 헤더 Track 3", "트랙 헤더 Keys, 녹음 중" },
        { "ja", "Group グループ行", "トラックヘッダー Track 3", "トラックヘッダー Keys、録音中" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        ui::Translation::setLanguage(c.language);
        auto v = description({ "Drums", "Bass", " ", "Keys" });
        groupTheFirstTwoRows(v);
        v.trackGroups[0].name = " ";
        // Row 3 is marked as recording, so one view shows the three forms of the title: a group's
        // lead, a plain row and a row being recorded.
        v.isRecording = true;
        v.recordingPreviewRowIndex = 3;
        show(std::move(v));
        const auto* lead = view.headers().headerFor(0);
        const auto* row = view.headers().headerFor(2);
        const auto* recording = view.headers().headerFor(3);
        ASSERT_NE(lead, nullptr);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(recording, nullptr);
        EXPECT_EQ(lead->model().displayName, "Group");
        EXPECT_EQ(lead->getTitle(), juce::String::fromUTF8(c.groupLead));
        EXPECT_EQ(row->model().displayName, "Track 3");
        EXPECT_EQ(row->getTitle(), juce::String::fromUTF8(c.row));
        EXPECT_EQ(recording->getTitle(), juce::String::fromUTF8(c.recordingRow));
        // The ids the component map finds a header by stay as they are.
        EXPECT_EQ(row->getComponentID(), "timeline_tablet_row_header_2");
    }
}

TEST_F(TimelineHeaderColumnTest, TheFoldButtonsChevronShowsOverItsBadge)
{
    auto v = description({ "Drums", "Bass" });
    groupTheFirstTwoRows(v);
    show(std::move(v));
    auto* fold = find("timeline_group_fold_button");
    ASSERT_NE(fold, nullptr);
    auto* header = view.headers().headerFor(0);
    // The snapshot draws the header with its children in their order, so it shows which of chevron
    // and badge ends up on top; looking at either component alone could not tell.
    const auto picture = header->createComponentSnapshot(header->getLocalBounds(), true, 1.0f);
    // The badge is centred 5.5 px right of and below the button's centre.
    const auto centre = header->getLocalPoint(fold, fold->getLocalBounds().toFloat().getCentre() + juce::Point<float>(5.5f, 5.5f));
    // Looks at a square of 7 by 7 px around the badge's centre. If the badge covered the chevron,
    // hardly any of these 49 pixels would be bright.
    int white = 0;
    for (int y = juce::roundToInt(centre.y) - 3; y <= juce::roundToInt(centre.y) + 3; ++y)
        for (int x = juce::roundToInt(centre.x) - 3; x <= juce::roundToInt(centre.x) + 3; ++x)
            if (picture.getPixelAt(x, y).getPerceivedBrightness() > 0.6f)
                ++white;
    // The chevron is a thin glyph in the middle of its canvas: a few light pixels.
    EXPECT_GT(white, 3) << "the white chevron lies on the dark badge";
}

TEST_F(TimelineHeaderColumnTest, AnExpandedGroupShowsNoCountAndTheFooterSitsUnderTheRows)
{
    auto v = description({ "Drums", "Bass", "Keys" });
    groupTheFirstTwoRows(v);
    show(std::move(v));
    EXPECT_EQ(view.headers().headerFor(0)->model().displayName, "Rhythm");
    EXPECT_FALSE(view.headers().headerFor(0)->model().groupCollapsed);
    EXPECT_EQ(find("timeline_tablet_row_hidden_count_0"), nullptr);
    // The footer's place comes from the height of all the rows, rounded to whole pixels, so it
    // moves down as rows are added or opened.
    EXPECT_EQ(view.headers().footer().getY(), juce::roundToInt(view.state().rowGeometry().totalHeight()));
    EXPECT_NE(find("timeline_row_drag_source_0"), nullptr);
}

TEST_F(TimelineHeaderColumnTest, APressOnAHeaderBlockKeepsRowsOpenAndAStillPressOnTheCanvasClosesThem)
{
    show(description({ "Drums", "Bass" }));
    // What the window hands a press to is found only among shown views.
    view.setVisible(true);
    // The expanded row's panel is what the first press lands on, and the outside press is watched
    // for on behalf of this row.
    view.state().ensureRowExpanded(0, 0);
    ASSERT_NE(view.headers().tabPanelFor(0), nullptr);
    ASSERT_TRUE(settle()) << "the presses below come in later turns than the row's opening";
    const auto onPanel = view.headers().tabPanelFor(0)->getScreenBounds().getCentre().toFloat();
    // On the next row's lane: the open row's panel under its lane is row chrome too.
    const auto canvas = view.body().canvas().getScreenBounds();
    // Takes the top of row 1 in the scrolled content, goes 10 px into its lane and subtracts the
    // scroll offset to get a height within the canvas. The canvas's place on the screen is added
    // next, since presses are judged in screen coordinates.
    const auto laneY = view.state().rowGeometry().rowTopForIndex(1) + 10.0 - view.state().viewport().verticalOffset();
    const auto onCanvas = juce::Point<float>(static_cast<float>(canvas.getCentreX()), static_cast<float>(canvas.getY() + laneY));
    EXPECT_TRUE(view.state().pointerKeepsOpenRowChrome(onPanel, 0));
    EXPECT_FALSE(view.state().pointerKeepsOpenRowChrome(onCanvas, 0));

    view.state().onOutsideRowPointerDown(0, onPanel);
    view.state().onOutsideRowPointerUp(0, onPanel);
    EXPECT_NE(view.headers().tabPanelFor(0), nullptr) << "a press on the row's chrome";
    // Down and up come at the same point, which makes it a tap. The pair is needed: the row is
    // looked for only after the release.
    view.state().onOutsideRowPointerDown(0, onCanvas);
    view.state().onOutsideRowPointerUp(0, onCanvas);
    EXPECT_EQ(view.headers().tabPanelFor(0), nullptr) << "a tap on the canvas closes the row";
}

// A reader meets the header as a button; pressing it is a still tap on it.
TEST_F(TimelineHeaderColumnTest, AReadersPressOnAHeaderDoesWhatAStillTapDoes)
{
    std::vector<std::string> heard;
    auto v = description({ "Drums", "Bass", "Keys" });
    v.callbacks.onRowSelected = [&heard](std::int64_t r) { heard.push_back("selected " + std::to_string(r)); };
    v.callbacks.onToggleRowGroupingSelection = [&heard](std::int64_t r) { heard.push_back("grouping " + std::to_string(r)); };
    show(std::move(v));
    // Made here: JUCE makes a component's handler only once it is in a window.
    const auto readerPresses = [this](int row) {
        const auto handler = view.headers().headerFor(row)->createAccessibilityHandler();
        EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::button);
        EXPECT_TRUE(handler->getCurrentState().isSelectable());
        return handler->getActions().invoke(juce::AccessibilityActionType::press);
    };
    // A new handler is made for every question, so the answer is the header's present state and
    // not one kept from before the press.
    const auto announcedSelected = [this](int row) { return view.headers().headerFor(row)->createAccessibilityHandler()->getCurrentState().isSelected(); };
    auto& rows = view.state().rowUi();
    ASSERT_EQ(rows.focusedRow, 0);

    ASSERT_TRUE(readerPresses(1));
    EXPECT_EQ(rows.selectedRows, (std::set<std::int64_t> { 1 })) << "another row is selected";
    EXPECT_TRUE(announcedSelected(1));
    EXPECT_FALSE(announcedSelected(0));
    EXPECT_EQ(view.headers().tabPanelFor(1), nullptr);
    // The same press has two meanings. The first one selected row 1 and gave it the focus without
    // opening it; now that the row has the focus, the second opens its panel.
    ASSERT_TRUE(readerPresses(1));
    EXPECT_NE(view.headers().tabPanelFor(1), nullptr) << "the focused row opens";

    update([](AudioCanvasTimeline& d) { d.rowGroupingSelectionActive = true; });
    // The presses above reported selections as well, so the list is emptied first. What follows
    // must be the grouping toggle alone: a selection reported beside it would fail the comparison.
    heard.clear();
    ASSERT_TRUE(readerPresses(2));
    EXPECT_EQ(heard, (std::vector<std::string> { "grouping 2" }));
    EXPECT_EQ(rows.selectedRows, (std::set<std::int64_t> { 1 })) << "grouping picks change no selection";
}

TEST_F(TimelineHeaderColumnTest, TheTabPanelShowsVolumeForAStoredTabFiveAndAutomationReportsInOrder)
{
    std::vector<std::string> calls;
    auto v = description({ "Drums", "Bass" });
    v.callbacks.onAutomationTargetSelected = [&](std::int64_t r, const std::string& t) { calls.push_back("target " + std::to_string(r) + " " + t); };
    v.callbacks.onRowTabSelected = [&](std::int64_t r, std::int64_t t) { calls.push_back("tab " + std::to_string(r) + " " + std::to_string(t)); };
    v.callbacks.onOnboardingRowTabSelected = [&](std::int64_t r, std::int64_t t) {
        calls.push_back("onboarding " + std::to_string(r) + " " + std::to_string(t));
    };
    show(std::move(v));
    view.state().ensureRowExpanded(1, 0);
    // Writes the stored tab straight into the row's state, as no button leads to 5, and the update
    // makes the panel read it.
    view.state().rowUi().tabs[1] = 5;
    update([](AudioCanvasTimeline&) {});
    ASSERT_NE(view.headers().tabPanelFor(1), nullptr);
    auto* volume = dynamic_cast<widgets::EditorPanelAction*>(find("timeline_row_tab_volume_tab_1"));
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(volume->getOptions().selected) << "tab 5 reads as Volume";
    EXPECT_EQ(find("timeline_row_tab_automation_tab_1"), nullptr) << "Automation waits for its panel";

    TimelineRowTabPanel::automationTabShown() = true;
    // The switch is shared and the open panel was built while it was off. Closing and opening the
    // row gives a panel built with the Automation tab in it.
    view.state().collapseExpandedRows();
    view.state().ensureRowExpanded(1, 0);
    // Drops whatever closing and opening the row reported, so the list compared below holds the
    // tap's own reports in their order: first the target, then the tab, then the onboarding.
    calls.clear();
    auto* automation = dynamic_cast<widgets::EditorPanelAction*>(find("timeline_row_tab_automation_tab_1"));
    ASSERT_NE(automation, nullptr);
    automation->getOptions().onTap();
    EXPECT_EQ(calls, (std::vector<std::string> { "target 1 volume", "tab 1 2", "onboarding 1 2" }));
}

TEST_F(TimelineHeaderColumnTest, AMeterNotificationReachesOnlyTheMeterColumnsAndReadsSilenceAsMinusInfinity)
{
    show(description({ "Drums", "Bass" }));
    view.state().ensureRowExpanded(0, 0);
    // Counts the header blocks built so far. Levels arrive many times a second, so a notification
    // that rebuilt the headers would cost far more than the meter it moves.
    const int builds = view.headers().blockBuilds();
    auto* panel = view.headers().tabPanelFor(0);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->meterColumn().readoutText(), juce::String::fromUTF8("-∞ dBFS"));
    // Turns -6 dB into a plain amplitude: 10 to the power of -0.3 is about 0.501. The readout
    // turns it back and shows -6.0 dBFS.
    const double half = std::pow(10.0, -6.0 / 20.0);
    bus.updateFromPacked(std::vector<double> { 0, 0, 0, 0, 0, half, half, half, half, 0 });
    EXPECT_EQ(panel->meterColumn().readoutText(), "-6.0 dBFS");
    EXPECT_EQ(view.headers().blockBuilds(), builds) << "no header was made again";
    // With everything at zero the amplitude has no finite level in decibels, so the readout must
    // say minus infinity again and not keep the last number.
    bus.zeroAll();
    EXPECT_EQ(panel->meterColumn().readoutText(), juce::String::fromUTF8("-∞ dBFS"));
}

// The readout's text has one decimal, its colour bands do not: -2.96 and
// -3.04 dBFS both read -3.0 dBFS, one orange and one yellow.
TEST(TimelineRowMeterColumn, TheReadoutTakesTheColourOfEachHeldPeakUnderTheSameText)
{
    TimelineRowMeterColumn column;
    const auto frame = MeterBus::zeroFrame();
    // The text stays the same through all three, so a column that skipped its work on unchanged
    // text would keep the first colour at the second value. The third goes back to the first to
    // check the change in both directions.
    const double heldPeaks[] = { -2.96, -3.04, -2.96 };
    for (const double held : heldPeaks)
    {
        column.show(frame, held);
        EXPECT_EQ(column.readoutText(), "-3.0 dBFS") << held;
        EXPECT_EQ(column.readoutColour(), technicalLevelColor(held)) << held;
    }
}

// A changed row count replaces the editor's bus; the allocator readily puts
// the new one where an earlier one was, so the column must not know its bus
// by address alone.
TEST_F(TimelineHeaderColumnTest, ABusMadeWhereTheOldOneWasIsFollowed)
{
    show(description({ "Drums", "Bass" }));
    view.state().ensureRowExpanded(0, 0);
    auto* panel = view.headers().tabPanelFor(0);
    ASSERT_NE(panel, nullptr);
    // Ends the old bus and builds the new one in the same storage, which makes the address equal
    // by design rather than by luck. The view still points here, so nothing may use the bus
    // between the two lines. The fixture later destroys the new one in the old one's place.
    bus.~MeterBus();
    new (&bus) MeterBus(4, [](const MeterBus&) { return false; });
    update([](AudioCanvasTimeline& v) { v.rows[1].name = "Keys"; });
    // Looked up again, since the update with a renamed row may have built another panel. The level
    // sent next must reach the panel that is shown now.
    panel = view.headers().tabPanelFor(0);
    ASSERT_NE(panel, nullptr);
    const double half = std::pow(10.0, -6.0 / 20.0);
    bus.updateFromPacked(std::vector<double> { 0, 0, 0, 0, 0, half, half, half, half, 0 });
    EXPECT_EQ(panel->meterColumn().readoutText(), "-6.0 dBFS");
}

// A row's level runs through the 4 px track of its gain slider, so a new
// level repaints that track, not the whole slider and the card behind it.
TEST_F(TimelineHeaderColumnTest, ANewLevelRepaintsOnlyTheGainSlidersTracks)
{
    show(description({ "Drums", "Bass" }));
    auto& column = view.headers();
    auto& repaints = testing::RepaintRecorder::attach(column);
    juce::RectangleList<int> tracks;
    for (int row = 0; row < 2; ++row)
    {
        auto* slider = find("timeline_tablet_row_gain_" + juce::String(row));
        ASSERT_NE(slider, nullptr);
        // The track is 4 px high in the middle of the slider. In a slider of odd height the middle
        // falls on half a pixel, so the strip is 5 px: a height of 25 gives 10 to 15, around a
        // track from 10.5 to 14.5.
        const auto track = juce::Rectangle<int>(0, (slider->getHeight() - 4) / 2, slider->getWidth(), 4 + (slider->getHeight() % 2));
        tracks.add(column.getLocalArea(slider, track));
    }
    const double half = std::pow(10.0, -6.0 / 20.0);
    // Fifteen values this time: nothing in the first five, then the same level for row 0 and for
    // row 1, so both tracks have something new to draw.
    bus.updateFromPacked(std::vector<double> { 0, 0, 0, 0, 0, half, half, half, half, 0, half, half, half, half, 0 });
    auto asked = repaints.take();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked.getBounds().intersects(tracks.getBounds()));
    // Taking the tracks away leaves whatever was asked for outside them. The two checks before it
    // matter, as no repaint at all would leave nothing over either.
    asked.subtract(tracks);
    EXPECT_TRUE(asked.isEmpty()) << "repainted beyond the tracks: " << asked.getBounds().toString();
}

// tests/golden/timeline/header_column_<language>.png; regenerate with
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='TimelineHeaderColumnTest.Looks*'
TEST_F(TimelineHeaderColumnTest, ALiftedHeaderFadesTo22PercentOver100MsAndAtOnceWithReducedMotion)
{
    AnimationsOnATestClock clock;
    double& nowMs = clock.nowMs;
    auto& motion = ui::MediaSettings::current().disableAnimations;
    auto v = description({ "Drums", "Bass" });
    v.callbacks.onMoveRow = [](std::int64_t, std::int64_t) {};
    show(std::move(v));
    auto& press = view.state().headerPress();
    // Holds row 1 until it lifts and returns the pointer for its release. No time passes on the
    // animation clock meanwhile, since that clock moves only with nowMs, so the fade is still at
    // its start.
    const auto lift = [&] {
        const auto p = holdHeader(1);
        EXPECT_EQ(press.liftedRow(), 1);
        return p;
    };
    const auto alpha = [&] { return find("timeline_row_drag_source_1")->getAlpha(); };

    const auto p = lift();
    EXPECT_FLOAT_EQ(alpha(), 1.0f) << "the fade starts where the header was";
    // The hold ran on the scheduler and the fade runs on the animation clock, so the fade needs
    // this step of its own. The pump then waits for the frame that applies it.
    nowMs += 100.0;
    EXPECT_TRUE(pumpUntil([&] { return std::abs(alpha() - 0.22f) < 0.001f; })) << alpha();
    EXPECT_FLOAT_EQ(find("timeline_row_drag_source_0")->getAlpha(), 1.0f);
    press.onPointerUp(p);
    settle();
    // Half of the 100 ms on the way from 0.22 back to 1. The bounds are wide because the check is
    // that the header is still on its way, not which curve it follows.
    nowMs += 50.0;
    EXPECT_TRUE(pumpUntil([&] { return alpha() > 0.5f && alpha() < 1.0f; })) << "half way back: " << alpha();
    nowMs += 50.0;
    EXPECT_TRUE(pumpUntil([&] { return alpha() == 1.0f; })) << alpha();

    // Set through the reference to the shared setting; the clock object puts the earlier value
    // back when the test ends.
    motion = true;
    lift();
    EXPECT_NEAR(alpha(), 0.22f, 0.001f) << "no fade with reduced motion";
}

TEST_F(TimelineHeaderColumnTest, TheWindowGoingInactiveEndsAHeldHeaderDragAndItsLateReleaseMovesNothing)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> moves;
    auto v = description({ "Drums", "Bass" });
    v.callbacks.onMoveRow = [&moves](std::int64_t from, std::int64_t to) { moves.emplace_back(from, to); };
    show(std::move(v));
    auto& press = view.state().headerPress();
    auto* header = view.headers().headerFor(1);
    ASSERT_NE(header, nullptr);
    // Positions are within the header and the press is put at 20, 20 in each event, so the later
    // drag to y = -200 reads as 220 px upwards.
    const auto event = [header](juce::Point<float> at) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, header, header,
                                juce::Time::getCurrentTime(), { 20.0f, 20.0f }, juce::Time::getCurrentTime(), 1, false);
    };
    const auto hold = [&] {
        header->mouseDown(event({ 20.0f, 20.0f }));
        scheduler.advance(TimelineHeaderPress::holdDelay);
        settle();
    };

    hold();
    ASSERT_EQ(press.liftedRow(), 1);
    ui::WindowActivity::instance().windowDeactivated();
    EXPECT_FALSE(press.pressRow().has_value()) << "the press ends with the window's activity";
    EXPECT_FALSE(press.isLifted());
    // A release this far above row 1 would count as a move to another place if the drag were still
    // alive. Both events still arrive after the window has gone inactive, so they have to be
    // ignored by a press that has ended.
    header->mouseDrag(event({ 20.0f, -200.0f }));
    header->mouseUp(event({ 20.0f, -200.0f }));
    EXPECT_TRUE(moves.empty()) << "the release that follows belongs to no press";

    hold();
    EXPECT_EQ(press.liftedRow(), 1) << "the next press lifts again";
}

// A long project: the rows scroll under a lifted header held at the bottom
// edge until its row has left the view.
TEST_F(TimelineHeaderColumnTest, ALiftedHeaderCarriedOutOfViewByTheEdgeScrollKeepsItsDragAndItsReleaseMovesTheRow)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> moves;
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back("Row " + std::to_string(i + 1));
    auto v = description(names);
    v.callbacks.onMoveRow = [&moves](std::int64_t from, std::int64_t to) { moves.emplace_back(from, to); };
    show(std::move(v));
    auto& state = view.state();
    // Held through a SafePointer because the header may be deleted once its row is out of view or
    // the drag is over; the pointer then turns null and can be checked instead of dangling.
    juce::Component::SafePointer<juce::Component> header = view.headers().headerFor(1);
    ASSERT_NE(header, nullptr);
    const auto pressedAt = juce::Point<float>(20.0f, 20.0f);
    const auto event = [&](juce::Point<float> onScreen) {
        // The header moves as the rows scroll, so its local position for one and the same point on
        // the screen changes. It is worked out anew for each event, and the header must still
        // exist when it is.
        const auto at = header->getLocalPoint(nullptr, onScreen);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                header.getComponent(), header.getComponent(), juce::Time::getCurrentTime(), pressedAt, juce::Time::getCurrentTime(), 1, false);
    };
    header->mouseDown(event(header->localPointToGlobal(pressedAt)));
    scheduler.advance(TimelineHeaderPress::holdDelay);
    settle();
    ASSERT_EQ(state.headerPress().liftedRow(), 1);
    EXPECT_EQ(header->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::DraggingHandCursor)) << "a lifted header is grabbed";

    const auto stack = view.body().getScreenBounds();
    const auto nearTheBottom = juce::Point<float>(40.0f, static_cast<float>(stack.getBottom() - 10));
    // The pointer moves once, to 10 px above the bottom edge, and then rests. All the scrolling
    // that follows has to come from the timer and not from further drag events.
    header->mouseDrag(event(nearTheBottom));
    const auto farEnough = state.rowGeometry().rowTopForIndex(8);
    // Goes on in steps of 40 ms until the top of row 8 has reached the top of the view, which puts
    // row 1 well out of it. The cap of 400 steps, 16 seconds of fake time, keeps a scroll that
    // stopped from hanging the test.
    for (int step = 0; step < 400 && header != nullptr && state.viewport().verticalOffset() < farEnough; ++step)
    {
        scheduler.advance(std::chrono::milliseconds(40));
        settle();
    }
    ASSERT_NE(header, nullptr) << "the pressed header outlives its row's leaving the view";
    ASSERT_GE(state.viewport().verticalOffset(), farEnough);
    ASSERT_TRUE(state.headerPress().isLifted());
    header->mouseUp(event(nearTheBottom));
    settle();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, 1);
    // The exact target depends on how far the last step scrolled. It must lie past row 8, since
    // row 8 or a later one is at the top of the view and the pointer is near its bottom.
    EXPECT_GT(moves[0].second, 8);
    if (header != nullptr)
        EXPECT_EQ(header->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor)) << "the cursor is the view's again";
}

// The pointer in the lower half of a row cut off by the bottom edge: the
// row lands below it, out of view, and the line stays at the edge.
TEST_F(TimelineHeaderColumnTest, TheDropLineStaysInViewWhenItsTargetLiesBelowTheVisibleRows)
{
    std::vector<std::string> names(12, "Row");
    auto v = description(names);
    v.callbacks.onMoveRow = [](std::int64_t, std::int64_t) {};
    show(std::move(v));
    auto& state = view.state();
    const auto& geometry = state.rowGeometry();
    const auto body = view.body().getScreenBounds();
    const double middleOfRow8 = geometry.rowTopForIndex(8) + geometry.rowHeight() / 2.0;
    // Scrolls so that the middle of row 8 lies 20 px above the bottom edge. The pointer goes to 10
    // px above that edge below, which is 10 px under the middle and so in the lower half of the
    // row.
    state.verticalScrollController().jumpTo(middleOfRow8 - (body.getHeight() - 20.0));
    settle();

    auto& press = state.headerPress();
    auto p = holdHeader(6);
    ASSERT_EQ(press.liftedRow(), 6);
    p.global.y = body.getBottom() - 10.0;
    press.onPointerMove(p);
    settle();
    // The lower half of row 8 means dropping below it. With row 6 taken out of its old place, the
    // rows after it move up by one, so the dragged row ends at index 8 and not 9.
    ASSERT_EQ(press.dropTargetIndex(), 8);
    ASSERT_GT(*press.dropIndicatorY() - state.viewport().verticalOffset(), body.getHeight()) << "the row lands out of view";
    auto* line = find("timeline_row_drop_indicator");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->getHeight(), 2);
    // The indicator's own position lies past the visible height, as just checked, so the line has
    // to be held back: its 2 px end exactly at the bottom edge.
    EXPECT_EQ(line->getBottom(), body.getHeight()) << "at the edge";
    press.onPointerUp(p);
}

TEST_F(TimelineHeaderColumnTest, AGroupingCheckChangesOver120MsAcrossTheRebuiltHeaderAndAtOnceWithReducedMotion)
{
    AnimationsOnATestClock clock;
    double& nowMs = clock.nowMs;
    auto& motion = ui::MediaSettings::current().disableAnimations;
    auto v = description({ "Drums", "Bass" });
    v.rowGroupingSelectionActive = true;
    show(std::move(v));
    // How far the check has come, from 0 to 1; -1 stands for a header without a check, so a
    // missing one cannot pass for an empty one. The header is looked up at each call because
    // picking a row may build it anew.
    const auto shown = [&] { return view.headers().headerFor(1)->groupingCheckShown().value_or(-1.0f); };
    const auto pick = [&](bool picked) {
        update([picked](AudioCanvasTimeline& next) {
            if (picked)
                next.rowGroupingSelection.insert(1);
            else
                next.rowGroupingSelection.erase(1);
        });
    };
    EXPECT_EQ(shown(), 0.0f);

    pick(true);
    EXPECT_EQ(shown(), 0.0f) << "the new header's check starts where the old one was";
    nowMs += 60.0;
    const auto halfWay = shown();
    EXPECT_GT(halfWay, 0.0f);
    EXPECT_LT(halfWay, 1.0f);
    // Unpicked half way: back from there, in the time the way back takes.
    pick(false);
    EXPECT_FLOAT_EQ(shown(), halfWay);
    // The way back takes as long as the share already covered: unpicked at 0.5 it would need 60 ms
    // of the 120. Waiting just that long shows that the change turns round where it was and does
    // not start from a full check.
    nowMs += 120.0 * halfWay;
    EXPECT_EQ(shown(), 0.0f);

    motion = true;
    pick(true);
    EXPECT_EQ(shown(), 1.0f) << "at once with reduced motion";
}

TEST_F(TimelineHeaderColumnTest, LooksLikeItsGoldensInEveryLanguage)
{
    // Installed before anything is drawn, so that the text comes out in the typefaces the goldens
    // were made with, Korean and Japanese included.
    ui::TypefaceSetup::install();
    // Colours blend in over time; the picture is of where they settle.
    const ui::ScopedMediaSettings still(ui::MediaSettings::withReducedMotion(true));
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        // The three rows differ on purpose: a plain one that is opened below, one with a blank
        // name that is muted, and a soloed instrument. Their gains differ too, so one picture
        // covers most looks of a header.
        auto v = description({ "Drums", "", "Keys" });
        v.rows[2].kind = TimelineRowKind::instrument;
        v.rowGains = { 2.0, 1.0, 3.0 };
        v.rowMuted = { false, true, false };
        v.rowSoloed = { false, false, true };
        show(std::move(v));
        view.state().ensureRowExpanded(0, 1);
        auto& column = view.headers();
        // Over an opaque panel: see-through pixels do not survive the PNG round trip exactly.
        juce::Image picture(juce::Image::ARGB, 272, 560, true);
        {
            juce::Graphics g(picture);
            g.fillAll(juce::Colour(0xFF0B1A2A));
            column.paintEntireComponent(g, true);
        }
        const auto problem = testing::compareWithGolden(picture, juce::String("timeline/header_column_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }
}

TEST_F(TimelineHeaderColumnTest, TheHeaderGainSliderTakesTheWheelAndAPressAndIsInertWhileReadOnly)
{
    auto v = description({ "Drums", "Bass" });
    std::vector<std::pair<std::int64_t, double>> live, committed;
    bool allowed = true;
    v.callbacks.onRowGainLive = [&](std::int64_t r, double g) { live.emplace_back(r, g); };
    v.callbacks.onRowGainCommitted = [&](std::int64_t r, double, double after) { committed.emplace_back(r, after); };
    v.callbacks.canMutateProject = [&] { return allowed; };
    show(std::move(v));
    auto* slider = find("timeline_tablet_row_gain_1");
    ASSERT_NE(slider, nullptr);
    const juce::Point<float> at(1.0f, 5.0f);
    // One event without a button serves for the wheel; the notch itself is in the wheel details,
    // whose other fields start at zero.
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, slider, slider,
                             juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    juce::MouseWheelDetails up {};
    // This turn is worth 0.03 of gain, from 2.0 to 2.03. It is heard live at once, while the
    // commit waits for the end of the burst so that a run of notches is recorded as one change.
    up.deltaY = 50.0f / 256.0f;
    slider->mouseWheelMove(e, up);
    ASSERT_EQ(live, (std::vector<std::pair<std::int64_t, double>> { { 1, 2.03 } }));
    auto* readout = find("timeline_tablet_row_gain_readout_1");
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->getTitle(), "0.2dB") << "the header shows the live value at once";
    EXPECT_EQ(find("timeline_tablet_row_gain_1"), slider) << "moved in place, not made again";
    ASSERT_TRUE(runUntil([&] { return ! committed.empty(); }));
    EXPECT_EQ(committed.size(), 1u) << "the notch commits once its burst is over";

    // A press at the far left: -60 dB at once.
    const juce::Point<float> left(0.0f, 5.0f);
    const juce::MouseEvent down(juce::Desktop::getInstance().getMainMouseSource(), left, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f,
                                0.0f, 0.0f, slider, slider, juce::Time::getCurrentTime(), left, juce::Time::getCurrentTime(), 1, false);
    slider->mouseDown(down);
    // The press alone sets the gain to the place under the pointer, with no drag: the far left is
    // 0.0, which reads as -60 dB.
    slider->mouseUp(down.withNewPosition(left));
    EXPECT_EQ(live.back(), (std::pair<std::int64_t, double> { 1, 0.0 }));
    auto* thumb = find("timeline_tablet_row_gain_thumb_1");
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->getBounds().getCentreX(), 0) << "the thumb's centre marks -60 dB";

    allowed = false;
    // The read-only state is taken up with the next description. Another row is renamed to bring
    // one about, and the slider is looked up again because its header may be a new one.
    update([](AudioCanvasTimeline& d) { d.rows[0].name = "Drums again"; });
    slider = find("timeline_tablet_row_gain_1");
    ASSERT_NE(slider, nullptr);
    EXPECT_NEAR(slider->getAlpha(), 0.5f, 0.01f);
    EXPECT_FALSE(slider->isEnabled());
    // Both start as true, so a false can only have come from the slider's own answer.
    bool self = true, children = true;
    slider->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self) << "read-only: no pointer reaches it";
}

// The wheel turned while a header gain drag runs: the drag owns the gain,
// and its release commits it once, from where the drag began, however long
// after the notch it comes.
TEST_F(TimelineHeaderColumnTest, AWheelNotchDuringAGainDragLeavesTheDragsCommitWhole)
{
    const struct
    {
        const char* what;
        bool releasedAfterTheBurst;
    } cases[] = { { "released at once", false }, { "released after a wheel burst would have ended", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto v = description({ "Drums", "Bass" });
        std::vector<std::pair<double, double>> commits;
        v.callbacks.onRowGainLive = [](std::int64_t, double) {};
        v.callbacks.onRowGainCommitted = [&](std::int64_t, double before, double after) { commits.emplace_back(before, after); };
        v.callbacks.canMutateProject = [] { return true; };
        show(std::move(v));
        auto* slider = find("timeline_tablet_row_gain_1");
        ASSERT_NE(slider, nullptr);
        const auto at = [&](float x) { return leftDragAt(*slider, x); };
        slider->mouseDown(at(10.0f));
        // The press set and committed a gain of its own, which the drag starts from.
        const auto pressed = view.state().shownRowGain(1);
        // The press reported a commit of its own before the drag. It is dropped here, while its
        // gain is kept in pressed as the value the drag's commit must start from.
        commits.clear();
        slider->mouseDrag(at(40.0f));
        juce::MouseWheelDetails up {};
        up.deltaY = 50.0f / 256.0f;
        slider->mouseWheelMove(at(40.0f), up);
        // Lets twice the burst's length go by in one of the cases. If the notch had opened a burst
        // of its own, its commit would fall here, in the middle of the drag.
        if (c.releasedAfterTheBurst)
            scheduler.advance(TimelineMixGesture::wheelBurstEnd * 2);
        slider->mouseDrag(at(70.0f));
        const auto dragged = view.state().shownRowGain(1);
        slider->mouseUp(at(70.0f));
        // Waits again after the release, so a late commit from the wheel would be in the list as a
        // second entry. The comparison asks for exactly one, from the pressed gain to the dragged
        // one.
        scheduler.advance(TimelineMixGesture::wheelBurstEnd * 2);
        settle();
        EXPECT_EQ(commits, (std::vector<std::pair<double, double>> { { pressed, dragged } }));
    }
}

// A right or middle press is a gesture of its own: on the header gain slider
// it moves no gain and records nothing, pressed still or dragged.
TEST_F(TimelineHeaderColumnTest, OnlyThePrimaryButtonMovesTheHeaderGain)
{
    const struct
    {
        const char* button;
        juce::ModifierKeys::Flags flag;
        bool moves;
    } cases[] = {
        { "primary", juce::ModifierKeys::leftButtonModifier, true },
        { "right", juce::ModifierKeys::rightButtonModifier, false },
        { "middle", juce::ModifierKeys::middleButtonModifier, false },
    };
    for (const auto& c : cases)
        for (const bool drags : { false, true })
        {
            SCOPED_TRACE(std::string(c.button) + (drags ? ", dragged" : ", pressed still"));
            auto v = description({ "Drums", "Bass" });
            int live = 0, commits = 0;
            v.callbacks.onRowGainLive = [&](std::int64_t, double) { ++live; };
            v.callbacks.onRowGainCommitted = [&](std::int64_t, double, double) { ++commits; };
            v.callbacks.canMutateProject = [] { return true; };
            show(std::move(v));
            auto* slider = find("timeline_tablet_row_gain_1");
            ASSERT_NE(slider, nullptr);
            const auto before = view.state().shownRowGain(1);
            // The button goes into the down, the drags and the up alike, as it would in one
            // gesture.
            slider->mouseDown(dragAt(*slider, 10.0f, c.flag));
            if (drags)
            {
                slider->mouseDrag(dragAt(*slider, 40.0f, c.flag));
                slider->mouseDrag(dragAt(*slider, 70.0f, c.flag));
            }
            slider->mouseUp(dragAt(*slider, drags ? 70.0f : 10.0f, c.flag));
            scheduler.advance(TimelineMixGesture::wheelBurstEnd * 2);
            settle();
            // Asks for more than none, not for a number: a primary press commits a gain of its own
            // and a drag after it commits another. The other buttons must leave the callbacks
            // unheard and the shown gain as it was.
            EXPECT_EQ(live > 0, c.moves);
            EXPECT_EQ(commits > 0, c.moves);
            EXPECT_EQ(view.state().shownRowGain(1) != before, c.moves);
        }
}

// A timeline closed while a header gain drag runs: the drag is committed
// once as the timeline goes, as its release would; the slider's own end,
// which comes as the headers go after the timeline was put away, reaches
// nothing (no rebuild of a view half gone).
TEST_F(TimelineHeaderColumnTest, ATimelineClosedMidGainDragCommitsItOnceAndItsSliderEndsQuietly)
{
    auto v = description({ "Drums", "Bass" });
    int live = 0;
    std::vector<std::pair<double, double>> commits;
    v.callbacks.onRowGainLive = [&](std::int64_t, double) { ++live; };
    v.callbacks.onRowGainCommitted = [&](std::int64_t, double before, double after) { commits.emplace_back(before, after); };
    v.callbacks.canMutateProject = [] { return true; };
    v.controller = &controller;
    v.playhead = &playhead;
    v.meters = shownBus();
    // A view of its own, because the test destroys it mid-drag and the fixture's must last until
    // tear-down. It is declared after the counters its callbacks write to, so they still exist
    // even if the test stops early.
    auto closing = std::make_unique<AudioCanvasTimelineView>();
    closing->setSize(1200, 800);
    closing->show(std::move(v));
    auto* slider = findViewWithId(*closing, "timeline_tablet_row_gain_1");
    ASSERT_NE(slider, nullptr);
    const auto at = [&](float x) { return leftDragAt(*slider, x); };
    slider->mouseDown(at(10.0f));
    slider->mouseDrag(at(40.0f));
    ASSERT_GT(live, 0) << "the drag is live";
    live = 0;
    commits.clear();
    // The drag has had no release. From here on the slider pointer dangles and must not be used;
    // what closing did is read from the counters alone.
    closing.reset();
    EXPECT_EQ(live, 0);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_NE(commits[0].first, commits[0].second) << "from where the drag started to where it went";
}

// Rows that look alike: the first one deleted mid-drag, the dragged row
// moves up and the row below takes its place looking the same but for its
// gain. The header there is another row's: the drag ends, and its row goes
// back to the gain the drag started from, at its new place; the other row
// is left alone.
TEST_F(TimelineHeaderColumnTest, ARowMovedUnderAGainDragEndsTheDragOnItsOwnRow)
{
    auto v = description({ "Vox", "Vox", "Vox" });
    v.rowGains = { 2.0, 3.0, 2.0 };
    std::vector<std::pair<std::int64_t, double>> live;
    int commits = 0;
    v.callbacks.onRowGainLive = [&](std::int64_t r, double gain) { live.emplace_back(r, gain); };
    v.callbacks.onRowGainCommitted = [&](std::int64_t, double, double) { ++commits; };
    v.callbacks.canMutateProject = [] { return true; };
    v.controller = &controller;
    v.playhead = &playhead;
    v.meters = shownBus();
    AudioCanvasTimelineView timeline;
    timeline.setSize(1200, 800);
    // Shown as a copy, as v is changed further down and shown again. The gain the drag sets does
    // not get into v, since the live callback here merely takes notes.
    timeline.show(v);
    auto* slider = findViewWithId(timeline, "timeline_tablet_row_gain_1");
    ASSERT_NE(slider, nullptr);
    const auto at = [&](float x) { return leftDragAt(*slider, x); };
    slider->mouseDown(at(10.0f));
    // The press set and committed a gain of its own, which the drag starts from.
    const auto pressed = timeline.state().shownRowGain(1);
    commits = 0;
    slider->mouseDrag(at(40.0f));
    ASSERT_FALSE(live.empty());
    ASSERT_EQ(live.back().first, 1);
    ASSERT_NE(timeline.state().shownRowGain(1), pressed);
    live.clear();

    // The dragged row, id 2, moves from index 1 to 0, and the row with id 3 comes to index 1. Both
    // are called "Vox", so neither the name nor the index gives the change away.
    v.rows.erase(v.rows.begin());
    v.rowGains.erase(v.rowGains.begin());
    timeline.show(v);
    EXPECT_NE(findViewWithId(timeline, "timeline_tablet_row_gain_1"), slider) << "another row's header";
    // One live report, for index 0, where the dragged row is now. Sent to index 1 it would change
    // the gain of a row nobody touched, and nothing is committed because the drag was broken off.
    EXPECT_EQ(live, (std::vector<std::pair<std::int64_t, double>> { { 0, pressed } }));
    EXPECT_EQ(commits, 0);
    EXPECT_DOUBLE_EQ(timeline.state().shownRowGain(1), 2.0);
}

} // namespace
} // namespace tramelo
