// The header mix controls on the timeline's state, against a description
// whose mix callbacks record what they hear.
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "embedding/async/task.h"
#include "embedding/common/gain_scale.h"
#include "tests/support/counting_timeline_state_host.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tramelo
{
namespace
{

// The name is built from the id, not from the row's position, so it still identifies the row after
// a move.
TimelineRow mixRow(std::int64_t id)
{
    TimelineRow r;
    r.rowId = id;
    r.name = "Row " + std::to_string(id);
    return r;
}

// The control's scale runs from 0 to 3 in two straight parts: 30 dB per unit from 0 (-60 dB) to 2
// (0 dB), then 6 dB per unit up to 3 (+6 dB). So -6 dB is 1.8 and +3 dB is 2.5; the expected
// numbers in the tests follow from this.
double gainOfDb(double db)
{
    return decibelsToGainUi(db);
}

// One recorded callback. A commit keeps the value before in a and the value after in b. A live
// call keeps its value in a, and mute and solo keep 1 or 0 there, with b left at 0.
struct Heard
{
    std::string what;
    std::int64_t row;
    double a, b;
};

// The callbacks only record: nothing writes a change back into the description. A test that needs
// the editor's answer to a commit plays it itself through rebuild.
class TimelineMixGestureTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        current = std::make_unique<AudioCanvasTimeline>();
        // The selection, the header calls and the callbacks use row numbers 0 to 2, while the ids
        // are 11 to 13. The ranges don't overlap, so taking one for the other shows up. The
        // vectors that follow run parallel to the rows, one entry each.
        current->rows = { mixRow(11), mixRow(12), mixRow(13) };
        current->rowGains = { 2.0, 2.0, 2.0 };
        current->rowPans = { 0.5, 0.5, 0.5 };
        current->rowMuted = { false, false, false };
        current->rowSoloed = { false, false, false };
        current->controller = &controller;
        auto& c = current->callbacks;
        c.onRowGainLive = [this](std::int64_t r, double g) { heard.push_back({ "live", r, g, 0.0 }); };
        c.onRowGainCommitted = [this](std::int64_t r, double before, double after) { heard.push_back({ "commit", r, before, after }); };
        c.onRowMuted = [this](std::int64_t r, bool m) {
            heard.push_back({ "mute", r, m ? 1.0 : 0.0, 0.0 });
            // Thrown after the call was recorded, so a failing call still counts as heard.
            if (failMute)
                throw std::runtime_error("engine gone");
        };
        c.onRowSoloed = [this](std::int64_t r, bool s) { heard.push_back({ "solo", r, s ? 1.0 : 0.0, 0.0 }); };
        c.onRowPanLive = [this](std::int64_t r, double p) -> async::Task<> {
            heard.push_back({ "pan live", r, p, 0.0 });
            co_return;
        };
        c.onRowPanCommitted = [this](std::int64_t r, double before, double after) { heard.push_back({ "pan commit", r, before, after }); };
        // Reads the flag on each call, so a test can close the gate in the middle of a gesture.
        c.canMutateProject = [this] { return gateOpen; };
        state->initState(*current);
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    void TearDown() override
    {
        // Destroying the state can commit drags still held, and those callbacks write to heard.
        // Members are destroyed in reverse order, so without this reset heard would be gone before
        // the state. It also has to come before the base class takes its own set-up down.
        state.reset();
        FakeTimeTest::TearDown();
    }

    void setGains(std::vector<double> gains)
    {
        rebuild([&](AudioCanvasTimeline& v) { v.rowGains = gains; });
    }

    // Swaps in a changed copy of the description and hands the state both versions; the old one
    // lives until update has returned. The record is cleared last, so it also loses anything sent
    // during update, and later counts start from zero.
    void rebuild(const std::function<void(AudioCanvasTimeline&)>& change)
    {
        auto next = std::make_unique<AudioCanvasTimeline>(*current);
        change(*next);
        const auto old = std::exchange(current, std::move(next));
        state->update(*old, *current);
        heard.clear();
    }

    // Takes row numbers. If the row a gesture acts on is selected, all selected rows change with
    // it; otherwise it changes alone.
    void select(std::set<std::int64_t> rows) { state->rowUi().selectedRows = std::move(rows); }
    TimelineMixGesture& mix() { return state->mixGesture(); }
    double shown(std::int64_t r) { return state->shownRowGain(r); }

    // Keeps the order in which the calls came, which the tests rely on when they read the first
    // entry as the lower row.
    std::vector<Heard> heardOf(const std::string& what) const
    {
        std::vector<Heard> out;
        for (const auto& h : heard)
            if (h.what == what)
                out.push_back(h);
        return out;
    }

    void holdGainAndPanDrags();
    void expectHeldDragsCommittedOnce();

    AudioCanvasTimelineController controller;
    std::unique_ptr<AudioCanvasTimeline> current;
    testing::CountingTimelineStateHost host;
    // Built from host, so host must stay declared above it.
    std::unique_ptr<AudioCanvasTimelineState> state = std::make_unique<AudioCanvasTimelineState>(host);
    std::vector<Heard> heard;
    bool gateOpen = true, failMute = false;
};

constexpr double width = 300.0;
// The x at which a press means this gain: over 300 px one unit is 100 px, so 1.9 lies at 190.
double xFor(double gain) { return gain / 3.0 * width; }

// The dragged row takes the gain under the pointer, and the others add its change in decibels to
// their own start. The first case looks like equal steps of 0.1 only because both rows lie on the
// 30 dB part of the scale; the later cases cross into the other part.
TEST_F(TimelineMixGestureTest, ADragOverSeveralRowsMovesTheOthersByTheSameDecibelsFromTheSnapshot)
{
    setGains({ 1.8, 1.6, 2.0 });
    select({ 0, 1 });
    mix().headerGainDragStart(0);
    // Set to zero after the drag's start, so only the update's rebuilds are counted.
    host.rebuilds = 0;
    mix().headerGainDragUpdate(0, xFor(1.9), width);
    EXPECT_NEAR(shown(0), 1.9, 1e-9);
    EXPECT_NEAR(shown(1), 1.7, 1e-9) << "-12 dB moved by +3 dB is -9 dB";
    EXPECT_EQ(host.rebuilds, 1) << "one rebuild for both rows";
    EXPECT_EQ(current->rowGains, (std::vector<double> { 1.8, 1.6, 2.0 })) << "the description is never written";
    mix().headerGainDragEnd(0);
    const auto commits = heardOf("commit");
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0].row, 0);
    EXPECT_NEAR(commits[0].a, 1.8, 1e-9);
    EXPECT_NEAR(commits[0].b, 1.9, 1e-9);
    EXPECT_NEAR(commits[1].a, 1.6, 1e-9);
    EXPECT_NEAR(commits[1].b, 1.7, 1e-9);

    // A row pushed against +6 dB stops there and comes back below it.
    setGains({ 1.8, gainOfDb(5.0), 2.0 });
    mix().headerGainDragStart(0);
    mix().headerGainDragUpdate(0, xFor(1.9), width);
    EXPECT_NEAR(shown(1), 3.0, 1e-9);
    // Row 0 is now at -9 dB, 3 dB under its start, so row 1 belongs at 5 - 3 = 2 dB. Counting on
    // from the limited +6 dB, the 6 dB step from -3 to -9 would put it at 0 dB instead.
    mix().headerGainDragUpdate(0, xFor(1.7), width);
    EXPECT_NEAR(shown(1), gainOfDb(2.0), 1e-9);
    mix().headerGainDragEnd(0);

    // -60 dB raised by +3 dB.
    setGains({ 2.0, 0.0, 2.0 });
    mix().headerGainDragStart(0);
    // A gain of 0 counts as -60 dB rather than as silence, so a difference can raise it: -57 dB is
    // 0.1. The same 3 dB is half a unit for row 0 and a tenth for row 1.
    mix().headerGainDragUpdate(0, xFor(2.5), width);
    EXPECT_NEAR(shown(1), 0.1, 1e-9);
    mix().headerGainDragEnd(0);
}

TEST_F(TimelineMixGestureTest, PressesDoubleTapsAndTheOverlayGivingWayToTheDescription)
{
    const std::pair<double, double> presses[] = { { 0.0, 0.0 }, { width / 3.0, 1.0 }, { width, 3.0 } };
    for (const auto& [x, gain] : presses)
    {
        SCOPED_TRACE(x);
        mix().headerGainPress(2, x, width);
        EXPECT_NEAR(shown(2), gain, 1e-9);
        ASSERT_EQ(heardOf("commit").size(), 1u) << "a row outside the selection changes alone";
        // Plays the editor taking up the commit. It also clears the record, so each round sees one
        // commit.
        rebuild([&](AudioCanvasTimeline& v) { v.rowGains[2] = gain; });
    }
    // Differs from the last press's 3.0, so an overlay left behind would show.
    rebuild([](AudioCanvasTimeline& v) { v.rowGains[2] = 1.25; });
    EXPECT_EQ(shown(2), 1.25) << "after the commit the description's value shows";

    setGains({ 1.0, 0.5, 2.5 });
    select({ 0, 1, 2 });
    // Sets each selected row to 2.0, which is 0 dB, whatever it had before; the rows are not moved
    // by a common difference.
    mix().headerGainDoubleTap(1);
    for (std::int64_t r = 0; r < 3; ++r)
        EXPECT_EQ(shown(r), 2.0) << r;
    EXPECT_EQ(heardOf("commit").size(), 3u);

    // While a drag runs, a new description leaves the dragged value shown.
    mix().headerGainDragStart(1);
    mix().headerGainDragUpdate(1, xFor(2.4), width);
    // The gains in this description are still 1.0, 0.5 and 2.5, so 2.4 can come only from the
    // running drag.
    rebuild([](AudioCanvasTimeline& v) { v.rows[0].name = "Renamed"; });
    EXPECT_NEAR(shown(1), 2.4, 1e-9);
}

TEST_F(TimelineMixGestureTest, ACancelledDragSendsTheStartValuesLiveAndCommitsNothing)
{
    setGains({ 1.8, 1.6, 2.0 });
    select({ 0, 1 });
    mix().headerGainDragStart(0);
    mix().headerGainDragUpdate(0, xFor(2.6), width);
    // Drops the update's live calls, so the two found below are the cancel's own.
    heard.clear();
    mix().headerGainDragCancel();
    EXPECT_TRUE(heardOf("commit").empty());
    const auto live = heardOf("live");
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].a, 1.8);
    EXPECT_EQ(live[1].a, 1.6);
    EXPECT_EQ(shown(0), 1.8);

    // Once the rights went, the editor takes no live value: the end goes
    // there from the start values, for the editor to refuse and put back.
    mix().headerGainDragStart(0);
    mix().headerGainDragUpdate(0, xFor(2.6), width);
    gateOpen = false;
    heard.clear();
    mix().headerGainDragEnd(0);
    const auto refused = heardOf("commit");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].a, 1.8);
    EXPECT_EQ(refused[1].a, 1.6);
    EXPECT_TRUE(heardOf("live").empty());
    // No rebuild has come since the end, so the overlay gave way by itself.
    EXPECT_EQ(shown(0), 1.8);
    heard.clear();
    mix().headerGainPress(0, width, width);
    EXPECT_TRUE(heard.empty()) << "no live change while the gate is closed";
}

TEST_F(TimelineMixGestureTest, TheWheelStepsByTheModifiersAndABurstIsOneCommitPerRow)
{
    struct Case
    {
        const char* name;
        double dy, start, expected;
        DesktopWheelModifiers held;
    };
    // A notch of -50 adds 0.03 in units of the scale, not in decibels; Shift makes it a tenth of
    // that and Control five times as much. The modifiers are filled by position, Control second
    // and Shift third. The last two cases leave the gain as it was, so they must not commit.
    const Case cases[] = {
        { "up", -50.0, 2.0, 2.03, {} },
        { "up with Shift", -50.0, 2.0, 2.003, { false, false, true, false } },
        { "up with Control", -50.0, 2.0, 2.15, { false, true, false, false } },
        { "down at the bottom", 50.0, 0.0, 0.0, {} },
        { "under a pixel", -0.5, 2.0, 2.0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setGains({ c.start, 2.0, 2.0 });
        // The wheel counts as handled even where the gain can't or doesn't change.
        EXPECT_TRUE(mix().applyWheelGain(0, c.dy, c.held));
        EXPECT_NEAR(shown(0), c.expected, 1e-9);
        // A burst has no release to end it, so time is run on until it closes by itself.
        ASSERT_TRUE(runUntil([&] { return ! mix().gainGestureRunning(); }));
        EXPECT_EQ(heardOf("commit").size(), c.expected == c.start ? 0u : 1u);
    }

    setGains({ 1.0, 1.5, 2.0 });
    select({ 0, 1 });
    for (int notch = 0; notch < 10; ++notch)
    {
        mix().applyWheelGain(0, -50.0, {});
        // Time also passes after the last notch, so the burst is still open when the commits are
        // checked. Ten notches on two rows make 20 live calls, and ten steps of 0.03 take row 0
        // from 1.0 to 1.3.
        scheduler.advance(std::chrono::milliseconds(100));
        settle();
    }
    EXPECT_TRUE(heardOf("commit").empty()) << "notches 100 ms apart are one burst";
    EXPECT_EQ(heardOf("live").size(), 20u);
    ASSERT_TRUE(runUntil([&] { return ! heardOf("commit").empty(); }));
    const auto commits = heardOf("commit");
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_NEAR(commits[0].a, 1.0, 1e-9);
    EXPECT_NEAR(commits[0].b, 1.3, 1e-9);
    EXPECT_NEAR(commits[1].a, 1.5, 1e-9);

    // Any other gesture ends a burst first.
    heard.clear();
    mix().applyWheelGain(0, -50.0, {});
    // Two commits close the burst for the selected rows, and two more are the press's own.
    mix().headerGainPress(0, 0.0, width);
    EXPECT_EQ(heardOf("commit").size(), 4u);

    // The volume panel's slider too: the notch keeps an undo step of its own.
    setGains({ 1.0, 2.0, 2.0 });
    select({ 0 });
    mix().applyWheelGain(0, -50.0, {});
    // A slider gesture is these three calls in order: snapshot, live value, commit. The notch's
    // commit on row 0 has to stand ahead of the slider's on row 1.
    mix().snapshotGain({ 1 });
    mix().setGainLive({ 1 }, 2.5);
    mix().commitGainFromSnapshot({ 1 });
    const auto panel = heardOf("commit");
    ASSERT_EQ(panel.size(), 2u);
    EXPECT_EQ(panel[0].row, 0);
    EXPECT_NEAR(panel[0].a, 1.0, 1e-9);
    EXPECT_NEAR(panel[0].b, 1.03, 1e-9);
    EXPECT_EQ(panel[1].row, 1);
    EXPECT_NEAR(panel[1].a, 2.0, 1e-9);
    EXPECT_NEAR(panel[1].b, 2.5, 1e-9);
}

// The rows change under an open burst (a deletion, a move): its gains stay
// with their rows, found again by id, and a row that went leaves the burst.
TEST_F(TimelineMixGestureTest, AWheelBurstKeepsToItsRowsWhenTheRowsChangeUnderIt)
{
    // Makes a change for rebuild that takes the row out of each parallel vector, so the values of
    // the rows below it move up together with them.
    const auto eraseRow = [](std::size_t r) {
        return [r](AudioCanvasTimeline& v) {
            const auto at = static_cast<std::ptrdiff_t>(r);
            v.rows.erase(v.rows.begin() + at);
            v.rowGains.erase(v.rowGains.begin() + at);
            v.rowPans.erase(v.rowPans.begin() + at);
            v.rowMuted.erase(v.rowMuted.begin() + at);
            v.rowSoloed.erase(v.rowSoloed.begin() + at);
        };
    };
    struct Case
    {
        const char* name;
        std::set<std::int64_t> selected;
        std::function<void(AudioCanvasTimeline&)> change;
        std::vector<std::int64_t> committed; // the rows the burst lands on, as they are now
    };
    // The wheel turns over row 2 each time. With row 0 deleted it becomes row 1, after the swap it
    // is row 0, and once deleted itself it leaves nothing to commit.
    const Case cases[] = {
        { "a row above deleted", {}, eraseRow(0), { 1 } },
        { "the rows reordered", {}, [](AudioCanvasTimeline& v) { std::swap(v.rows[0], v.rows[2]); }, { 0 } },
        { "the wheeled row deleted", {}, eraseRow(2), {} },
        { "a selection with a row above deleted", { 1, 2 }, eraseRow(0), { 0, 1 } },
    };
    const auto original = current->rows;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        rebuild([&](AudioCanvasTimeline& v) {
            v.rows = original;
            v.rowGains = { 2.0, 2.0, 2.0 };
            v.rowPans = { 0.5, 0.5, 0.5 };
            v.rowMuted = v.rowSoloed = { false, false, false };
        });
        select(c.selected);
        mix().applyWheelGain(2, -50.0, {});
        // Comes while the burst is open. The notch's live call is dropped from the record here,
        // and the commits are still to come.
        rebuild(c.change);
        for (const auto r : c.committed)
            EXPECT_NEAR(shown(r), 2.03, 1e-9) << "row " << r << " shows the burst's gain";
        ASSERT_TRUE(runUntil([&] { return ! mix().gainGestureRunning(); }));
        const auto commits = heardOf("commit");
        std::vector<std::int64_t> rows;
        for (const auto& commit : commits)
        {
            rows.push_back(commit.row);
            EXPECT_NEAR(commit.a, 2.0, 1e-9);
            EXPECT_NEAR(commit.b, 2.03, 1e-9);
        }
        // Compares the whole list, so a missing commit, an extra one or a wrong order fails.
        EXPECT_EQ(rows, c.committed);
    }
}

TEST_F(TimelineMixGestureTest, TheTypedGainFindsItsRowAgainById)
{
    setGains({ 2.0, 2.0, 2.0 });
    // Id 12 is row 1. +3 dB gives 2.5, and the +12 dB typed next stops at the top of the scale,
    // 3.0.
    mix().applyPromptedGainDb(12, 3.0);
    EXPECT_NEAR(shown(1), 2.5, 1e-9);
    mix().applyPromptedGainDb(12, 12.0);
    EXPECT_NEAR(shown(1), 3.0, 1e-9);

    setGains({ gainOfDb(-6.0), gainOfDb(-12.0), 2.0 });
    select({ 0, 1, 2 });
    // The typed value is meant for the named row: going from -6 to 0 dB raises it by 6 dB, and the
    // other selected rows rise by the same 6 dB.
    mix().applyPromptedGainDb(11, 0.0);
    EXPECT_NEAR(gainUiToDecibels(shown(0)), 0.0, 1e-9);
    EXPECT_NEAR(gainUiToDecibels(shown(1)), -6.0, 1e-9);
    EXPECT_NEAR(gainUiToDecibels(shown(2)), 6.0, 1e-9);

    // Moved while the dialog was open, then deleted.
    setGains({ 2.0, 2.0, 2.0 });
    select({});
    // Takes id 11 from row 0 to row 2, so the typed -30 dB, a gain of 1.0, has to land there.
    rebuild([](AudioCanvasTimeline& v) { std::swap(v.rows[0], v.rows[2]); });
    mix().applyPromptedGainDb(11, -30.0);
    EXPECT_NEAR(shown(2), 1.0, 1e-9);
    // The last row is id 11 since the swap, so the next call finds no such row.
    rebuild([](AudioCanvasTimeline& v) { v.rows.pop_back(); v.rowGains.pop_back(); });
    mix().applyPromptedGainDb(11, -30.0);
    EXPECT_TRUE(heard.empty());
    // Row 12 still exists, so it is the empty value alone that keeps this quiet.
    mix().applyPromptedGainDb(12, std::nullopt);
    EXPECT_TRUE(heard.empty());
}

TEST_F(TimelineMixGestureTest, MuteAndSoloActOnAllActionRowsAndAFailingCallStopsQuietly)
{
    select({ 0, 1 });
    rebuild([](AudioCanvasTimeline& v) { v.rowMuted = { true, false, false }; });
    // Row 0 is already muted, yet both rows are sent a mute: the group is unmuted only if all of
    // its rows are muted, whichever row was pressed.
    mix().toggleHeaderMute(0);
    auto mutes = heardOf("mute");
    ASSERT_EQ(mutes.size(), 2u);
    EXPECT_EQ(mutes[0].a, 1.0);
    EXPECT_EQ(mutes[1].a, 1.0);
    // The mute callback doesn't change the description, so the test enters the result itself
    // before the second press.
    rebuild([](AudioCanvasTimeline& v) { v.rowMuted = { true, true, false }; });
    mix().toggleHeaderMute(1);
    mutes = heardOf("mute");
    ASSERT_EQ(mutes.size(), 2u);
    EXPECT_EQ(mutes[0].a, 0.0) << "all muted: M unmutes both";
    EXPECT_EQ(mutes[1].a, 0.0);

    mix().toggleHeaderSolo(2);
    ASSERT_EQ(heardOf("solo").size(), 1u) << "a row outside the selection alone";

    failMute = true;
    heard.clear();
    // Both rows 0 and 1 are selected, so a single recorded call means that row 1 was not tried
    // after row 0 failed.
    mix().toggleHeaderMute(0);
    EXPECT_EQ(heardOf("mute").size(), 1u) << "the failure ends the request; nothing escapes";

    gateOpen = false;
    failMute = false;
    heard.clear();
    mix().toggleHeaderMute(2);
    EXPECT_EQ(heardOf("mute").size(), 1u) << "the editor decides, not the gate";
}

TEST_F(TimelineMixGestureTest, PanIsLiveOverTheDescriptionUntilItsCommitComesBack)
{
    mix().setPanLive({ 0, 2, 7 }, 0.25);
    EXPECT_EQ(state->shownRowPan(0), 0.25);
    EXPECT_EQ(state->shownRowPan(2), 0.25);
    EXPECT_EQ(heardOf("pan live").size(), 2u) << "the invalid row is skipped";
    rebuild([](AudioCanvasTimeline& v) { v.rows[1].name = "Renamed"; });
    EXPECT_EQ(state->shownRowPan(0), 0.25) << "still being dragged";
    // The caller hands in the value the pan started from, unlike the gain, whose start comes from
    // a snapshot.
    mix().commitPan({ 0, 2 }, 0.5, 0.25);
    ASSERT_EQ(heardOf("pan commit").size(), 2u);
    // Differs from both the dragged 0.25 and the earlier 0.5, so only the new description can give
    // it.
    rebuild([](AudioCanvasTimeline& v) { v.rowPans[0] = 0.3; });
    EXPECT_EQ(state->shownRowPan(0), 0.3) << "the description's value after the commit";

    gateOpen = false;
    heard.clear();
    mix().setPanLive({ 1 }, 0.0);
    // Row 1 has no live pan to close, so the commit is dropped. In the case below a live value
    // went out before the gate closed, and the commit is sent.
    mix().commitPan({ 1 }, 0.5, 0.0);
    EXPECT_TRUE(heard.empty());

    // A pan whose rights went after it changed live: its end goes to the
    // editor, which refuses it, and the overlay gives way at once.
    gateOpen = true;
    mix().setPanLive({ 1 }, 0.0);
    gateOpen = false;
    heard.clear();
    mix().commitPan({ 1 }, 0.5, 0.0);
    const auto refused = heardOf("pan commit");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].a, 0.5);
    EXPECT_EQ(state->shownRowPan(1), 0.5);
}

// Row 0's header gain dragged from 1.8 to 1.9 and row 2's pan from 0.5 to
// 0.25, both still held; what they sent so far is forgotten.
void TimelineMixGestureTest::holdGainAndPanDrags()
{
    setGains({ 1.8, 1.6, 2.0 });
    mix().headerGainDragStart(0);
    mix().headerGainDragUpdate(0, xFor(1.9), width);
    auto& panels = state->rowPanels();
    panels.panChangeStarted(0.5);
    panels.panChanged({ 2 }, 0.25);
    heard.clear();
}

// A failed ASSERT leaves only this helper, and the calling test runs on. The gain is compared with
// a tolerance since it was worked out from a pixel position, while the pan values come through as
// given.
void TimelineMixGestureTest::expectHeldDragsCommittedOnce()
{
    const auto commits = heardOf("commit");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_NEAR(commits[0].a, 1.8, 1e-9);
    EXPECT_NEAR(commits[0].b, 1.9, 1e-9);
    const auto pans = heardOf("pan commit");
    ASSERT_EQ(pans.size(), 1u);
    EXPECT_EQ(pans[0].row, 2);
    EXPECT_EQ(pans[0].a, 0.5);
    EXPECT_EQ(pans[0].b, 0.25);
}

// The editor being left ends a gain or pan drag still held as its release
// would: one commit from where it started, and the rest of the drag (its
// moves and its release) sends nothing.
TEST_F(TimelineMixGestureTest, ADragStillHeldWhenTheEditorLeavesIsCommittedOnceAndItsRestSendsNothing)
{
    holdGainAndPanDrags();
    controller.finishHeldGestures();
    expectHeldDragsCommittedOnce();
    auto& panels = state->rowPanels();

    heard.clear();
    // Values well away from the committed 1.9 and 0.25, so a drag still alive would be heard or
    // shown.
    mix().headerGainDragUpdate(0, xFor(2.5), width);
    panels.panChanged({ 2 }, 0.1);
    mix().headerGainDragEnd(0);
    panels.panChangeEnded(2);
    EXPECT_TRUE(heard.empty());
    EXPECT_NEAR(shown(0), 1.9, 1e-9) << "the committed value stays shown";

    // The next gesture is live again.
    mix().headerGainDragStart(0);
    mix().headerGainDragUpdate(0, xFor(2.2), width);
    panels.panChangeStarted(0.25);
    panels.panChanged({ 2 }, 0.75);
    EXPECT_EQ(heardOf("live").size(), 1u);
    EXPECT_EQ(heardOf("pan live").size(), 1u);
}

// The timeline torn down with a gain and a pan drag still held: each is
// committed from where it started, as its release would.
TEST_F(TimelineMixGestureTest, DragsStillHeldWhenTheTimelineGoesAreCommitted)
{
    holdGainAndPanDrags();
    // TearDown resets the pointer again, which does nothing once it is empty.
    state.reset();
    expectHeldDragsCommittedOnce();
}

} // namespace
} // namespace tramelo
