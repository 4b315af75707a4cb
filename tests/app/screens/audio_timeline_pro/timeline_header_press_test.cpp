// The row headers' pointer gestures on the timeline's state: synthetic
// pointer events on the fake clock, a layer stack at a fixed place on the
// screen and a description whose row callbacks record what they hear.
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "tests/support/counting_timeline_state_host.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// Ids in these tests start at 1 while indices start at 0, so the row at index 1 has id 2. The
// callbacks report indices, which lets an expectation such as "selected 1" tell the two apart.
TimelineRow pressRow(std::int64_t id, std::string group = {})
{
    TimelineRow r;
    r.rowId = id;
    r.name = "Row " + std::to_string(id);
    r.groupId = std::move(group);
    return r;
}

// The layer stack lies at (100, 50) on the screen, 600 x 700.
const juce::Rectangle<double> stack(100.0, 50.0, 600.0, 700.0);

// Holds one description, one state fed with it and the list of what the callbacks heard. A test
// presses through press(), lets time pass with hold() and compares calls; a changed row list goes
// in through rebuild(). Members are destroyed in reverse order of declaration, so the state must
// stay declared after the host it is built with.
class TimelineHeaderPressTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        current = std::make_unique<AudioCanvasTimeline>();
        current->rows = { pressRow(1), pressRow(2), pressRow(3), pressRow(4) };
        current->controller = &controller;
        auto& c = current->callbacks;
        c.onMoveRow = [this](std::int64_t f, std::int64_t t) { calls.push_back("move " + std::to_string(f) + " " + std::to_string(t)); };
        c.onMoveRows = [this](const std::vector<std::int64_t>& rows, std::int64_t d) {
            std::string s = "moveRows";
            for (auto r : rows)
                s += " " + std::to_string(r);
            calls.push_back(s + " by " + std::to_string(d));
        };
        c.onRowSelected = [this](std::int64_t r) { calls.push_back("selected " + std::to_string(r)); };
        c.onToggleRowGroupingSelection = [this](std::int64_t r) { calls.push_back("grouping " + std::to_string(r)); };
        c.onToggleRowGroupCollapsed = [this](const std::string& g) { calls.push_back("fold " + g); };
        // Reads the flag at the time of the call, so a test can close the gate between two presses
        // by setting gateOpen.
        c.canMutateProject = [this] { return gateOpen; };
        state->initState(*current);
        frames.renderFrame();
        // A fatal failure here ends SetUp, and googletest then skips the test body.
        ASSERT_TRUE(settle());
        state->prepareBuild();
        TimelineHeaderPress::Views views;
        // The image has 544 x 204 pixels for a header of 272 x 102, a device ratio of 2. A preview
        // that took its size from the pixels would come out twice as wide as the header.
        views.snapshotHeader = [](int) {
            return TimelineHeaderPress::Picture { juce::Image(juce::Image::ARGB, 544, 204, true), { 0.0, 0.0, 272.0, 102.0 } };
        };
        views.stackBounds = [] { return std::optional(stack); };
        views.showRowMenu = [this](int r) { calls.push_back("menu " + std::to_string(r)); };
        press().setViews(views);
        // Drops whatever the set-up itself reported, so each test starts from an empty list.
        calls.clear();
    }

    void TearDown() override
    {
        // Destroys the state while the base fixture still stands. Left to the member destructors,
        // it would go only after the base's TearDown had run.
        state.reset();
        FakeTimeTest::TearDown();
    }

    // Changes the description as the editor does: a copy of the current one is altered and handed
    // to update() beside the old one. Changing current in place would leave update() no difference
    // to find.
    void rebuild(const std::function<void(AudioCanvasTimeline&)>& change)
    {
        auto next = std::make_unique<AudioCanvasTimeline>(*current);
        change(*next);
        // Keeps the old description alive to the end of the function, because update() takes both
        // by reference.
        const auto old = std::exchange(current, std::move(next));
        state->update(*old, *current);
        state->prepareBuild();
    }

    TimelineHeaderPress& press() { return state->headerPress(); }
    double rowH() const { return state->rowGeometry().rowHeight(); }
    double rowTop(int r) const { return state->rowGeometry().rowTopForIndex(r); }

    // A pointer event at a header-local point of the row (the header's top-left at the row's top in the stack).
    TimelineHeaderPointer at(int row, double x, double y, int buttons = ui::pointer_buttons::primary)
    {
        TimelineHeaderPointer p;
        p.buttons = buttons;
        p.local = { x, y };
        // Adds the row's top without any scroll offset, so presses are placed for an unscrolled
        // stack. The point (40, 20) on row 1 lies at x 140 and y 70 + rowTop(1) on the screen.
        p.global = stack.getTopLeft() + juce::Point<double>(x, rowTop(row) + y);
        return p;
    }
    // Shifts the local and the global point by the same amount, as a real move would. The pointer
    // is passed by value, so the caller keeps the point of the press.
    TimelineHeaderPointer moved(TimelineHeaderPointer p, double dx, double dy)
    {
        p.local += { dx, dy };
        p.global += { dx, dy };
        return p;
    }

    // Waits a full hold delay and runs what came due. After a press that has already waited part
    // of the delay, this still passes the threshold.
    void hold() { scheduler.advance(TimelineHeaderPress::holdDelay); settle(); }

    // Lifts the row's header with a hold at a point that may lift (left of a lead's fold caret).
    TimelineHeaderPointer lift(int row)
    {
        auto p = at(row, 20.0, 20.0);
        press().handlePointerDown(row, p);
        hold();
        EXPECT_TRUE(press().isLifted());
        return p;
    }

    // Drags the lifted header so the pointer lies at the stack's content y.
    TimelineHeaderPointer dragTo(TimelineHeaderPointer p, double contentY)
    {
        // Turns a content y into a screen y: with the stack at 50 and no scrolling, content y 200
        // becomes 250. The local point stays that of the press, so what follows the drag must come
        // from the global one.
        p.global = { p.global.x, stack.getY() + contentY - state->viewport().verticalOffset() };
        press().onPointerMove(p);
        return p;
    }

    AudioCanvasTimelineController controller;
    std::unique_ptr<AudioCanvasTimeline> current;
    testing::CountingTimelineStateHost host;
    std::unique_ptr<AudioCanvasTimelineState> state = std::make_unique<AudioCanvasTimelineState>(host);
    std::vector<std::string> calls;
    bool gateOpen = true;
};

TEST_F(TimelineHeaderPressTest, AHoldLiftsOnlyWithTheGateOpenAndReleasedInPlaceSelectsNothing)
{
    auto p = at(1, 40.0, 20.0);
    press().handlePointerDown(1, p);
    // One millisecond short of the delay must not lift yet. The hold() below passes the threshold
    // within its first millisecond.
    scheduler.advance(TimelineHeaderPress::holdDelay - std::chrono::milliseconds(1));
    settle();
    EXPECT_FALSE(press().isLifted());
    hold();
    ASSERT_TRUE(press().isLifted());
    EXPECT_EQ(press().liftedRow(), 1);
    ASSERT_TRUE(press().previewBounds().has_value());
    EXPECT_EQ(press().previewBounds()->getWidth(), 272.0) << "the picture at the device ratio shows at the header's size";
    // The preview's place is counted from the stack's top-left and not from the screen's, so its x
    // is 0 and not 100.
    EXPECT_EQ(press().previewBounds()->getTopLeft(), juce::Point<double>(0.0, rowTop(1))) << "the header stays where it was grabbed";
    press().onPointerUp(p);
    EXPECT_TRUE(calls.empty()) << "a hold released in place is no tap and no move";
    EXPECT_FALSE(press().isLifted());

    // With the gate closed the timer still marks the press as held, which is why its release is no
    // tap, but the header does not lift.
    gateOpen = false;
    press().handlePointerDown(1, p);
    hold();
    EXPECT_TRUE(press().isHeld());
    EXPECT_FALSE(press().isLifted());
    press().onPointerUp(p);
    EXPECT_TRUE(calls.empty());
}

// Each case presses row 1 once, may move or wait, and releases. An empty heard means that no
// callback may run at all; otherwise the first call is compared. The pairs 12 and 13 px and x 38
// and 39 pin both sides of a limit.
TEST_F(TimelineHeaderPressTest, TravelZonesAndButtonsDecideWhatAPressMayBecome)
{
    const double w = state->headerWidth(), h = rowH();
    // The table's bottom zone from x 39 applies to rows of at least 70 px; lower rows are checked
    // after the loop.
    ASSERT_GE(h, 70.0);
    struct Case
    {
        const char* name;
        double x, y, travel;
        int buttons;
        bool holdFirst;
        const char* heard;
    };
    const Case cases[] = {
        { "still press is a tap", 40.0, 20.0, 0.0, 1, false, "selected 1" },
        { "13 px before the hold: neither", 40.0, 20.0, 13.0, 1, true, "" },
        { "12 px is still a tap", 40.0, 20.0, 12.0, 1, false, "selected 1" },
        { "right 54 px", w - 54.0, 20.0, 0.0, 1, true, "" },
        { "lowest 38 px from x 39", 39.0, h - 38.0, 0.0, 1, true, "" },
        { "lowest 38 px left of x 39", 38.0, h - 38.0, 0.0, 1, false, "selected 1" },
        { "secondary click opens the menu, never a hold", 40.0, 20.0, 0.0, 2, true, "menu 1" },
        { "middle button does nothing", 40.0, 20.0, 0.0, 4, false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Puts the selection back on row 0, so a tap on row 1 is a change again after a case that
        // selected it. The list is cleared afterwards because this selection may be reported too.
        state->selectSingleRow(0);
        calls.clear();
        auto p = at(1, c.x, c.y, c.buttons);
        press().handlePointerDown(1, p);
        if (c.travel > 0.0)
            press().onPointerMove(moved(p, c.travel, 0.0));
        if (c.holdFirst)
        {
            hold();
            EXPECT_FALSE(press().isLifted()) << "never lifts";
        }
        // Releases at the travelled point, which is the point of the press itself when travel is
        // 0.
        press().onPointerUp(moved(p, c.travel, 0.0));
        EXPECT_EQ(calls.empty() ? std::string() : calls.front(), c.heard);
    }
    // Rows under 70 px move the bottom zone's start to x 73.
    state->setTabletRowHeightScale(0.62);
    ASSERT_LT(rowH(), 70.0);
    // One pixel above the row's bottom, x 72 is the last point that may still hold and x 73 the
    // first that may not.
    EXPECT_TRUE(press().isHoldEligibleInHeader(72.0, rowH() - 1.0));
    EXPECT_FALSE(press().isHoldEligibleInHeader(73.0, rowH() - 1.0));
}

// The target is the index the row has after the move, and the line is a content y. Row 0 dropped
// below the last of four rows therefore gives 3 and not 4, with the line at the total height. A
// slot directly above or below the lifted row is its own place and gives neither.
TEST_F(TimelineHeaderPressTest, DropTargetsAndTheLine)
{
    const double h = rowH();
    struct Case
    {
        const char* name;
        int row;
        double y; // content y of the pointer
        std::optional<int> target;
        std::optional<double> line;
    };
    const Case cases[] = {
        { "own slot", 1, rowTop(1) + h * 0.45, std::nullopt, std::nullopt },
        { "just below itself", 1, rowTop(2) + 10.0, std::nullopt, std::nullopt },
        { "above row 0", 2, rowTop(0) + 10.0, 0, rowTop(0) },
        { "below the last row", 0, rowTop(3) + h * 0.8, 3, state->rowGeometry().totalHeight() },
    };
    // The callbacks only record, so the rows keep their order and each case starts from the same
    // list.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        calls.clear();
        auto p = lift(c.row);
        p = dragTo(p, c.y);
        EXPECT_TRUE(press().dragMoved());
        EXPECT_EQ(press().dropTargetIndex(), c.target);
        EXPECT_EQ(press().dropIndicatorY(), c.line);
        press().onPointerUp(p);
        if (c.target)
            EXPECT_EQ(calls, (std::vector<std::string> { "move " + std::to_string(c.row) + " " + std::to_string(*c.target) }));
        else
            EXPECT_TRUE(calls.empty());
    }

    // Released outside the stack: nothing moves.
    calls.clear();
    auto p = lift(2);
    p = dragTo(p, rowTop(0) + 10.0);
    // The stack ends at x 700 and the release comes at 720. No move event tells of it beforehand,
    // so the release has to judge its own position.
    p.global.x = stack.getRight() + 20.0;
    press().onPointerUp(p);
    EXPECT_TRUE(calls.empty());
}

TEST_F(TimelineHeaderPressTest, ALeadCarriesItsGroupAndLandsBesideOtherGroups)
{
    TrackGroup a, b;
    a.id = "a";
    // Groups name rows by id: ids 1 and 2 stand at indices 0 and 1, ids 4 and 5 at indices 3 and
    // 4. The rows carry the matching group id as well.
    a.rowIds = { 1, 2 };
    b.id = "b";
    b.rowIds = { 4, 5 };
    rebuild([&](AudioCanvasTimeline& v) {
        v.rows = { pressRow(1, "a"), pressRow(2, "a"), pressRow(3), pressRow(4, "b"), pressRow(5, "b") };
        v.trackGroups = { a, b };
    });
    // The lead of a: a slot inside its own block gives nothing; onto b's middle lands after b moving down.
    auto p = lift(0);
    p = dragTo(p, rowTop(1) + rowH() * 0.8);
    EXPECT_EQ(press().dropTargetIndex(), std::nullopt) << "inside its own block";
    // This point is near the top of row 4, between the two rows of b. A drop there would split the
    // group, so a downward drag goes on to b's end, which is also the end of the list.
    p = dragTo(p, rowTop(4) + 5.0);
    ASSERT_TRUE(press().dropTargetIndex().has_value());
    EXPECT_EQ(press().dropIndicatorY(), state->rowGeometry().totalHeight()) << "after group b, the end";
    press().onPointerUp(p);
    ASSERT_EQ(calls.size(), 1u);

    // Row 2 (no group) onto a's middle moving up lands before a.
    calls.clear();
    p = lift(2);
    // The same in the other direction: the gap between rows 0 and 1 lies inside a, so an upward
    // drag goes on to a's top.
    p = dragTo(p, rowTop(1) + 5.0);
    EXPECT_EQ(press().dropIndicatorY(), rowTop(0)) << "before group a";
    press().onPointerUp(p);
    ASSERT_EQ(calls.size(), 1u);
}

TEST_F(TimelineHeaderPressTest, AutoScrollStepsTwelvePixelsEveryFortyMillisecondsToTheBound)
{
    rebuild([](AudioCanvasTimeline& v) {
        for (int i = 5; i <= 12; ++i)
            v.rows.push_back(pressRow(i));
    });
    auto& scroll = state->verticalScrollController();
    scroll.attach();
    // A view of 700 px over 730 px of content leaves 30 px to scroll, which is no multiple of the
    // 12 px step.
    scroll.setDimensions(stack.getHeight(), stack.getHeight() + 30.0);
    ASSERT_EQ(scroll.maxScrollExtent(), 30.0);
    auto p = lift(0);
    // Ten pixels above the stack's lower edge is near enough to start the scrolling. The first
    // step comes one period later and not at once, or the offset below would be 24.
    p.global = { p.global.x, stack.getBottom() - 10.0 };
    press().onPointerMove(p);
    ASSERT_TRUE(press().dragScrollRunning());
    scheduler.advance(TimelineHeaderPress::dragScrollPeriod);
    settle();
    EXPECT_EQ(scroll.offset(), 12.0);
    // Three more steps would reach 48; the offset goes from 12 to 24 and then stops at 30.
    scheduler.advance(TimelineHeaderPress::dragScrollPeriod * 3);
    settle();
    EXPECT_EQ(scroll.offset(), 30.0) << "stops at the bound";
    press().onPointerUp(p);
    EXPECT_FALSE(press().dragScrollRunning());
}

TEST_F(TimelineHeaderPressTest, TapsShiftWinsOverControlAndGroupingTapsOnlyToggleTheGroupingPick)
{
    state->selectSingleRow(0);
    calls.clear();
    auto p = at(2, 40.0, 20.0);
    // From row 0, a range to row 2 takes in row 1 as well, while a toggle would give rows 0 and 2
    // only.
    p.shift = true;
    p.control = true;
    press().handlePointerDown(2, p);
    press().onPointerUp(p);
    EXPECT_EQ(state->rowUi().selectedRows, (std::set<std::int64_t> { 0, 1, 2 })) << "a range, not a toggle";

    rebuild([](AudioCanvasTimeline& v) { v.rowGroupingSelectionActive = true; });
    calls.clear();
    const auto before = state->rowUi().selectedRows;
    p = at(3, 40.0, 20.0);
    press().handlePointerDown(3, p);
    // The hold delay passes here too, yet the release below still counts as a grouping tap.
    hold();
    EXPECT_FALSE(press().isLifted()) << "no hold while grouping";
    press().onPointerUp(p);
    EXPECT_EQ(calls, (std::vector<std::string> { "grouping 3" }));
    EXPECT_EQ(state->rowUi().selectedRows, before);
}

// The editor may replace its rows while a header is held (an undo key, a
// chat edit): the press names the row it began on, never the one that now
// stands at its old index.
TEST_F(TimelineHeaderPressTest, APressFollowsItsRowWhenTheRowListChangesUnderIt)
{
    // Erasing the first row moves every other row up by one index, so id 3 goes from index 2 to
    // index 1.
    const auto dropFirstRow = [](AudioCanvasTimeline& v) { v.rows.erase(v.rows.begin()); };
    const auto addRowOnTop = [](AudioCanvasTimeline& v) { v.rows.insert(v.rows.begin(), pressRow(9)); };

    // A hold that fires after the change lifts the pressed row (id 3), and the drop moves it.
    auto p = at(2, 20.0, 20.0);
    press().handlePointerDown(2, p);
    rebuild(dropFirstRow);
    hold();
    ASSERT_TRUE(press().isLifted());
    EXPECT_EQ(press().liftedRow(), 1);
    p = dragTo(p, rowTop(0) + 10.0);
    press().onPointerUp(p);
    EXPECT_EQ(calls, (std::vector<std::string> { "move 1 0" }));

    // A header already lifted and dragged drops where the pointer is on the new list.
    rebuild([](AudioCanvasTimeline& v) { v.rows = { pressRow(1), pressRow(2), pressRow(3), pressRow(4) }; });
    calls.clear();
    p = lift(1);
    p = dragTo(p, rowTop(3) + rowH() * 0.8);
    ASSERT_EQ(press().dropTargetIndex(), 3);
    // The new row on top moves the lifted header from index 1 to 2. The target 3 was counted on
    // four rows, so it is dropped until the next move finds one on five.
    rebuild(addRowOnTop);
    EXPECT_EQ(press().liftedRow(), 2);
    EXPECT_EQ(press().dropTargetIndex(), std::nullopt) << "found on the old list";
    p = dragTo(p, rowTop(4) + rowH() * 0.8);
    press().onPointerUp(p);
    EXPECT_EQ(calls, (std::vector<std::string> { "move 2 4" }));

    // A tap selects the row it pressed; a press whose row went does nothing.
    rebuild([](AudioCanvasTimeline& v) { v.rows = { pressRow(1), pressRow(2), pressRow(3), pressRow(4) }; });
    calls.clear();
    p = at(2, 40.0, 20.0);
    press().handlePointerDown(2, p);
    rebuild(dropFirstRow);
    press().onPointerUp(p);
    EXPECT_EQ(calls, (std::vector<std::string> { "selected 1" }));
    calls.clear();
    // Pressed on the very row that the change removes. Index 0 then belongs to id 2, which must
    // neither lift nor be selected.
    p = at(0, 40.0, 20.0);
    press().handlePointerDown(0, p);
    rebuild(dropFirstRow);
    hold();
    EXPECT_FALSE(press().isLifted());
    press().onPointerUp(p);
    EXPECT_TRUE(calls.empty());

    // A press on a lead's fold caret folds that lead's group.
    TrackGroup g;
    g.id = "g";
    g.rowIds = { 5, 6 };
    rebuild([&](AudioCanvasTimeline& v) {
        v.rows = { pressRow(1), pressRow(2), pressRow(5, "g"), pressRow(6, "g") };
        v.trackGroups = { g };
    });
    calls.clear();
    p = at(2, 50.0, 20.0);
    // The mark alone begins this press, without handlePointerDown. The lead moves from index 2 to
    // 1 before the release, and the callback gets the group's id, which no row change can shift.
    press().markGroupFoldPointer(p.pointer, 2);
    rebuild(dropFirstRow);
    press().onPointerUp(p);
    EXPECT_EQ(calls, (std::vector<std::string> { "fold g" }));
}

TEST_F(TimelineHeaderPressTest, OneStepMovesNeverPassTheEnds)
{
    // Two of the eight moves go through: {1} up and {1, 2} down. The others start at an end, name
    // a row that does not exist or have a delta of 0. A block at an end is refused whole: {0, 1}
    // cannot go up although row 1 alone could.
    const std::pair<std::vector<std::int64_t>, std::int64_t> moves[] = {
        { { 1 }, -1 }, { { 0 }, -1 }, { { 3 }, 1 }, { { 1, 2 }, 1 }, { { 0, 1 }, -1 }, { { 2, 3 }, 1 }, { { 9 }, 1 }, { { 1 }, 0 },
    };
    for (const auto& [rows, delta] : moves)
        press().moveHeaderRowsBy(rows, delta);
    // A single row is reported with its old and new index, several rows with their list and the
    // delta.
    EXPECT_EQ(calls, (std::vector<std::string> { "move 1 0", "moveRows 1 2 by 1" }));
    gateOpen = false;
    // This move succeeded in the loop above; with the gate closed the count stays at 2.
    press().moveHeaderRowsBy({ 1 }, 1);
    EXPECT_EQ(calls.size(), 2u);
}

} // namespace
} // namespace tramelo
