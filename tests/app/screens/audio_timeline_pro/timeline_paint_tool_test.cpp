#include "tests/app/screens/audio_timeline_pro/timeline_clip_gestures_fixture.h"
#include "tests/support/fake_time.h"

#include "app/ui/canvas_gesture_recognizer.h"
#include "embedding/async/completer.h"

#include <chrono>

namespace tramelo
{
namespace
{
// 120 bpm in 4/4 with the grid fixed at 16 divisions: a step of 125 ms. A
// 300 ms clip is copied; each paste is held until the test answers it, and a
// true answer adds the copy to the clip list as the editor's queue would.
class TimelinePaintTool : public testing::TimelineClipGesturesFixture<testing::FakeTimeTest>
{
public:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        setRows(3);
        tools.gridMode = TimelineGridMode::fixed;
        tools.quantizeDivisionsPerBar = 16;
        tools.tool = TimelineTool::paint;
        view.hasCopiedClips = true;
        view.callbacks.canPasteCopiedClipAtRow = [](std::int64_t) { return true; };
        view.callbacks.onPasteClipAt = [this](std::int64_t row, double ms) {
            requests.push_back({ row, ms });
            answers.emplace_back();
            return answers.back().task();
        };
    }

    // The editor answers the latest request; a copy that was made shows up.
    void answer(bool pasted, bool showsUp = true)
    {
        ASSERT_FALSE(answers.empty());
        if (pasted && showsUp)
        {
            addClip(requests.back().first, requests.back().second, 300.0);
            changeTopology();
            gestures.resolvePendingPaintPastes();
        }
        answers.back().complete(pasted);
        ASSERT_TRUE(settle());
    }

    void strokeTo(double timeMs, int row = 1) { gestures.continuePaintStroke(pointAt(timeMs, row)); }

    std::vector<double> requestedStarts() const
    {
        std::vector<double> starts;
        for (const auto& r : requests)
            starts.push_back(r.second);
        return starts;
    }

    std::vector<std::pair<std::int64_t, double>> requests;
    std::vector<async::Completer<bool>> answers;
};

TEST_F(TimelinePaintTool, AStrokeLaysCopiesEndToEndOnceEachShowsUpAndThePointerReachesItsEnd)
{
    gestures.startPaintStroke(pointAt(130.0, 1));
    EXPECT_EQ(requestedStarts(), (std::vector<double> { 125.0 }));
    // The copy has not shown up: the pointer beyond its end waits.
    strokeTo(600.0);
    EXPECT_EQ(requests.size(), 1u);
    answer(true);
    strokeTo(490.0);
    EXPECT_EQ(requests.size(), 1u); // leftwards of the last pointer time: nothing
    strokeTo(700.0);
    EXPECT_EQ(requestedStarts(), (std::vector<double> { 125.0, 500.0 }));
    answer(true);
    strokeTo(870.0);
    EXPECT_EQ(requests.size(), 2u); // 875 not reached yet
    strokeTo(900.0, 2);
    EXPECT_EQ(requests.size(), 2u); // another row
    strokeTo(900.0);
    EXPECT_EQ(requestedStarts(), (std::vector<double> { 125.0, 500.0, 875.0 }));
    EXPECT_TRUE(gestures.paintTapConsumed);
}

TEST_F(TimelinePaintTool, ACopySkipsEveryClipThatCoversItsStart)
{
    tools.snapEnabled = false;
    addClip(1, 100.0, 400.0);
    addClip(1, 500.0, 200.0);
    addClip(0, 0.0, 5000.0);
    EXPECT_EQ(gestures.nextPaintStartForRow(1, 250.0), 700.0);
    EXPECT_EQ(gestures.nextPaintStartForRow(1, 800.0), 800.0);
    EXPECT_EQ(gestures.nextPaintStartForRow(1, -50.0), 0.0);
    // A clip that ends where an earlier-listed clip starts, and is listed
    // above it: the copy goes past both, not onto the one below.
    addClip(2, 1000.0, 1000.0);
    addClip(2, 0.0, 1000.0);
    EXPECT_EQ(gestures.nextPaintStartForRow(2, 500.0), 2000.0);
    EXPECT_EQ(gestures.nextPaintStartForRow(2, 1000.0), 2000.0);
    tools.snapEnabled = true;
    EXPECT_EQ(gestures.nextPaintStartForRow(1, 250.0), 750.0);
    gestures.tryPaintAt(pointAt(250.0, 1));
    EXPECT_EQ(requestedStarts(), (std::vector<double> { 750.0 }));
}

TEST_F(TimelinePaintTool, ARefusedCopyIsAskedAgainAtTheSameStartOnTheNextUpdate)
{
    gestures.startPaintStroke(pointAt(130.0, 1));
    answer(true);
    strokeTo(600.0);
    ASSERT_EQ(requests.size(), 2u);
    answer(false);
    EXPECT_TRUE(gestures.pendingPaintPastes.empty());
    EXPECT_FALSE(gestures.paintedSlotKeys.contains("1:500"));
    EXPECT_EQ(gestures.paintLastStartMs, 125.0);
    strokeTo(610.0);
    EXPECT_EQ(requestedStarts(), (std::vector<double> { 125.0, 500.0, 500.0 }));

    // The first copy of a stroke refused: asked again at its start too.
    gestures.resetPaintStrokeState();
    gestures.startPaintStroke(pointAt(2010.0, 2));
    answer(false);
    strokeTo(2020.0, 2);
    EXPECT_EQ(requestedStarts().back(), 2000.0);
    EXPECT_EQ(requests.size(), 5u);
}

TEST_F(TimelinePaintTool, ACopyThatNeverShowsUpBlocksTheStrokeUntilItEnds)
{
    gestures.startPaintStroke(pointAt(130.0, 1));
    answer(true, false);
    for (double t = 200.0; t < 3000.0; t += 100.0)
        strokeTo(t);
    EXPECT_EQ(requests.size(), 1u);
    gestures.resetPaintStrokeState();
    EXPECT_TRUE(gestures.pendingPaintPastes.empty());
    gestures.startPaintStroke(pointAt(1000.0, 1));
    EXPECT_EQ(requests.size(), 2u);
}

// The editor makes the copies asked for between a stroke's start and end one undo step.
TEST_F(TimelinePaintTool, TheEditorHearsAStrokeStartBeforeItsFirstCopyAndItsEndOnce)
{
    std::vector<std::string> heard;
    view.callbacks.onPaintStrokeStarted = [&](std::weak_ptr<const void>) { heard.push_back("start"); };
    view.callbacks.onPaintStrokeEnded = [&] { heard.push_back("end"); };
    const auto paste = view.callbacks.onPasteClipAt;
    view.callbacks.onPasteClipAt = [&heard, paste](std::int64_t row, double ms) {
        heard.push_back("paste");
        return paste(row, ms);
    };
    gestures.startPaintStroke(pointAt(130.0, 1));
    answer(true);
    strokeTo(700.0);
    gestures.resetPaintStrokeState();
    gestures.resetPaintStrokeState();
    EXPECT_EQ(heard, (std::vector<std::string> { "start", "paste", "paste", "end" }));

    // A tap is no stroke; neither is a press that found nothing to paint on.
    heard.clear();
    answer(true);
    gestures.tryPaintAt(pointAt(2000.0, 2));
    gestures.startPaintStroke({ 10.0f, -50.0f });
    gestures.resetPaintStrokeState();
    EXPECT_EQ(heard, (std::vector<std::string> { "paste" }));
}

TEST_F(TimelinePaintTool, TheSameSlotIsRefusedTwiceInAStrokeEvenAfterItsCopyWasRemoved)
{
    gestures.startPaintStroke(pointAt(130.0, 1));
    answer(true);
    view.clips.clear();
    changeTopology();
    gestures.resolvePendingPaintPastes();
    EXPECT_FALSE(gestures.paintPasteAt(1, 125.0));
    EXPECT_EQ(gestures.paintedSlotKeys, (std::set<std::string> { "1:125" }));
    EXPECT_TRUE(gestures.paintPasteAt(1, 1000.0));
    // One copy in flight at a time.
    EXPECT_FALSE(gestures.paintPasteAt(1, 2000.0));
}

TEST_F(TimelinePaintTool, NothingPaintsWithoutAClipboardOrWithTheGateClosedAndTheHintWaits800Ms)
{
    view.callbacks.canMutateProject = [] { return false; };
    gestures.startPaintStroke(pointAt(130.0, 1));
    EXPECT_FALSE(gestures.paintStrokeActive);
    view.callbacks.canMutateProject = nullptr;
    view.hasCopiedClips = false;
    gestures.startPaintStroke(pointAt(130.0, 1));
    gestures.tryPaintAt(pointAt(130.0, 1));
    EXPECT_TRUE(requests.empty());

    const auto hintAt = [&] { return gestures.paintHintShownAt.value_or(std::chrono::milliseconds(-1)); };
    const auto start = scheduler.now();
    gestures.showPaintClipboardHint();
    EXPECT_EQ(hintAt(), start);
    scheduler.advance(std::chrono::milliseconds(799));
    gestures.showPaintClipboardHint();
    EXPECT_EQ(hintAt(), start);
    scheduler.advance(std::chrono::milliseconds(1));
    gestures.showPaintClipboardHint();
    EXPECT_EQ(hintAt(), start + std::chrono::milliseconds(800));
}

TEST_F(TimelinePaintTool, ATapWithoutAClipboardShowsTheHintInsteadOfPainting)
{
    view.hasCopiedClips = false;
    const auto press = pointAt(400.0, 1);
    gestures.onTimelineTap({ press, press, ui::PointerKind::mouse });
    EXPECT_TRUE(gestures.paintHintShownAt.has_value());
    view.hasCopiedClips = true;
    gestures.onTimelineTap({ press, press, ui::PointerKind::mouse });
    EXPECT_EQ(requestedStarts(), (std::vector<double> { 375.0 }));
}

// The copy a press lays shows up under the still pointer and the editor
// selects it; the stroke that the press began goes on when the pointer
// moves, instead of the move becoming a pan over the selected copy.
TEST_F(TimelinePaintTool, AStrokeGoesOnWhenItsFirstCopyShowsUpSelectedUnderThePointerBeforeItMoves)
{
    ui::CanvasGestureRecognizer recognizer { gestures.gestureHandlers() };
    const auto at = [&](double timeMs, int pointerButtons) {
        return pointerEvent(pointAt(timeMs, 1), Point(1000.0, 500.0), 0, ui::PointerKind::mouse, pointerButtons, 0.0);
    };
    {
        const TimelineClipGestures::EventBatch batch(gestures);
        recognizer.pointerDown(at(130.0, ui::pointer_buttons::primary));
    }
    ASSERT_EQ(requestedStarts(), (std::vector<double> { 125.0 }));
    answer(true);
    view.selectedClipIndices = { 0 };
    view.primarySelectedClipIndex = 0;
    gestures.syncSelectionFromWidgetConfig();

    for (const double t : { 200.0, 350.0, 520.0 })
    {
        const TimelineClipGestures::EventBatch batch(gestures);
        recognizer.pointerMove(at(t, 0));
    }
    EXPECT_EQ(gestures.gestureMode, "paint");
    EXPECT_EQ(requestedStarts(), (std::vector<double> { 125.0, 500.0 }));
    {
        const TimelineClipGestures::EventBatch batch(gestures);
        recognizer.pointerUp(at(520.0, 0));
    }
    EXPECT_FALSE(gestures.paintStrokeActive);
}

} // namespace
} // namespace tramelo
