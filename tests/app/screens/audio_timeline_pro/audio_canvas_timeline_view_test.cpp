/*
 * Drives a timeline view through its public calls and checks layout, scrolling, zoom, playhead
 * follow, keyboard, drops, comments and paint strokes against worked pixel and millisecond
 * figures. A test shows a description, changes a copy of it and shows that, then sends pointer,
 * wheel, key or playhead input and reads the view's state back. The fixture owns the controller
 * and the playhead that its descriptions point to. Frames and queued work advance only when a test
 * asks, and the build counter tells a rebuild from a plain move. Most figures rest on a 272 px
 * header, rows 102 px high starting at 10 px, and 0.1 px per ms.
 */
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/frame/editor_body.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/ui/canvas_gesture_recognizer.h"
#include "app/ui/media_settings.h"
#include "embedding/async/completer.h"
#include "tests/app/screens/audio_timeline_pro/fake_timeline_comments.h"
#include "tests/support/canvas_pointer_event.h"
#include "tests/support/fake_time.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// Everything a test touches hangs off this one view, so a test that needs an untouched view, or
// one it can destroy, makes its own.
class AudioCanvasTimelineViewTest : public testing::FakeTimeTest
{
protected:
    // Ids count from 1, so the row at index 0 has id 1. Calls that take an index and calls that
    // take an id therefore need different numbers for the same row. No controller or playhead is
    // set here.
    static AudioCanvasTimeline description(std::vector<std::string> names)
    {
        AudioCanvasTimeline v;
        std::int64_t id = 1;
        for (auto& name : names)
        {
            TimelineRow r;
            r.rowId = id++;
            r.name = std::move(name);
            v.rows.push_back(std::move(r));
        }
        return v;
    }

    // A timeline of that many rows in a window of its own size.
    AudioCanvasTimelineView& shown(int rows, int width = 1200, int height = 800)
    {
        // The rows share one name, since the tests that use this helper tell them apart by index
        // or id.
        std::vector<std::string> names(static_cast<std::size_t>(rows), "Row");
        auto next = description(names);
        // The description holds only pointers to the fixture's controller and playhead, so both
        // must outlive the view.
        next.controller = &controller;
        next.playhead = &playhead;
        // The size is set before the description is shown, so the first build already lays out for
        // the wanted window.
        timeline.setSize(width, height);
        timeline.show(std::move(next));
        return timeline;
    }

    // Works on a copy of the description on show, so whatever the change leaves alone carries
    // over, including callbacks and clips. One must have been shown before, because the pointer is
    // dereferenced unchecked.
    void update(const std::function<void(AudioCanvasTimeline&)>& change)
    {
        auto next = *timeline.description();
        change(next);
        timeline.show(std::move(next));
    }

    // A 1000 px canvas (10,000 ms) of three rows, playing with continuous follow.
    bool playingWithContinuousFollow()
    {
        // 1272 less the 272 px header leaves 1000 px of canvas, which at 0.1 px per ms spans
        // 10,000 ms.
        shown(3, 1272);
        update([](AudioCanvasTimeline& v) {
            v.isPlaying = true;
            v.followPlayhead = true;
            v.followPlayheadContinuous = true;
        });
        // Renders a frame and drains the queued work, so the ticks a test sends next meet a
        // settled view. The result is handed back for the caller to assert on.
        frames.renderFrame();
        return settle();
    }

    // Both positions are in the coordinates of the component passed in, which is also given as the
    // event's originator. Drags need the press position in the third argument; for wheel and pinch
    // events the tests pass the same point twice.
    juce::MouseEvent pointer(juce::Component& on, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {}) const
    {
        return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on,
                 juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, true };
    }

    // One X11 wheel notch is 50/256 of JUCE's unit; positive deltaY turns away from the user.
    static juce::MouseWheelDetails notchesTowardsTheUser(float notches)
    {
        // Three notches towards the user give -150/256, which the view turns into 150 px further
        // down.
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = -notches * 50.0f / 256.0f;
        return wheel;
    }

    // Read from the scroll controller, which is the source; the viewport keeps a copy of the same
    // offset.
    double rowsOffset() { return timeline.state().verticalScrollController().offset(); }

    // A point of the canvas (the rows' content) on a row's lane at a time.
    TimelineClipGestures::Point onCanvas(double timeMs, int row)
    {
        // The x depends on the scroll and zoom at the moment of the call, so a point must be taken
        // after those are set. The y is 30 px below the row's top: row 1 starts at 112, which
        // gives 142.
        auto& s = timeline.state();
        return { s.viewport().xForTime(timeMs), s.rowGeometry().rowTopForIndex(row) + 30.0 };
    }
    // One mouse event through the canvas's recognizer, as the body hands it on.
    void canvasPointer(void (ui::CanvasGestureRecognizer::*step)(const ui::PointerEvent&), TimelineClipGestures::Point at, int buttons = 0)
    {
        // Each event is stamped 20 ms after the one before, so times rise steadily without moving
        // the fixture's fake clock.
        canvasNowMs += 20.0;
        // A named local, so the batch stays open until the recognizer has handled the event. An
        // unnamed temporary would end before the next line ran.
        const TimelineClipGestures::EventBatch batch(timeline.state().clipGestures());
        (canvas.*step)(testing::canvasPointerEvent(at, {}, 0, ui::PointerKind::mouse, buttons, canvasNowMs));
    }

    // The order of these members matters. They are destroyed in reverse, so the view goes before
    // the controller and playhead it points to, and the recognizer goes before the view whose
    // gestures it calls.
    AudioCanvasTimelineController controller;
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    AudioCanvasTimelineView timeline;
    double canvasNowMs = 100000.0;
    // Built from the handlers of the view's state, so it has to be declared after the view.
    ui::CanvasGestureRecognizer canvas { timeline.state().clipGestures().gestureHandlers() };
};

// Clips that start at their offset and last 300 ms, a copied clip that fits
// every row, and pastes that the test answers.
struct PaintingClipboard
{
    // The paste callback keeps a pointer to this object, so it must stay where it is for as long
    // as a paste can be asked for.
    void describe(AudioCanvasTimeline& v)
    {
        v.hasCopiedClips = true;
        // Offsets are in seconds and the timeline counts in milliseconds: an offset of 0.125
        // becomes 125 ms.
        v.callbacks.clipStartMs = [](const EditorClip& c) { return c->offset * 1000.0; };
        v.callbacks.clipTimelineDurationMs = [](const EditorClip&) { return 300.0; };
        v.callbacks.canPasteCopiedClipAtRow = [](std::int64_t) { return true; };
        v.callbacks.onPasteClipAt = [this](std::int64_t, double ms) {
            // Each request notes its time and adds an unanswered completer. The caller waits on
            // its task until the test completes it, and the last completer belongs to the latest
            // request.
            requested.push_back(ms);
            answers.emplace_back();
            return answers.back().task();
        };
    }
    std::vector<double> requested;
    std::vector<async::Completer<bool>> answers;
};

TEST_F(AudioCanvasTimelineViewTest, TheViewStartsItsStateOnTheFirstDescriptionAndEndsItWhenItGoes)
{
    // Hides the fixture's controller with a local one, so the bindings checked here come from this
    // view alone.
    AudioCanvasTimelineController controller;
    auto view = std::make_unique<AudioCanvasTimelineView>();
    EXPECT_EQ(view->getComponentID(), "audio_canvas_timeline");
    auto first = description({ "Drums" });
    first.controller = &controller;
    view->show(first);
    EXPECT_TRUE(view->state().isMounted());
    EXPECT_TRUE(controller.isBoundTo(&view->state()));

    auto second = description({ "Drums", "Bass" });
    // The same controller comes with the second description, and the binding must survive the
    // change.
    second.controller = &controller;
    view->show(second);
    ASSERT_NE(view->description(), nullptr);
    EXPECT_EQ(view->description()->rows.size(), 2u);
    EXPECT_TRUE(controller.isBoundTo(&view->state()));

    TimelineHorizontalScrollbarState shown;
    // Made visible first, because a hidden scrollbar could not show that ending the view resets
    // it.
    shown.visible = true;
    controller.setHorizontalScrollbarState(shown);
    // Kept only as an address to ask the controller about, since the view is gone by the time it
    // is used.
    const auto* bound = &view->state();
    view.reset();
    EXPECT_FALSE(controller.isBoundTo(bound));
    EXPECT_FALSE(controller.horizontalScrollbar().value().visible);
}

// A callback that makes the editor show a new description at once (the
// editor rebuilds inside it) leaves the rest of that step to the description
// it began with, which lives until the turn ends.
TEST_F(AudioCanvasTimelineViewTest, ACallbackThatShowsANewDescriptionLeavesTheOldOneToFinishItsStep)
{
    shown(2);
    std::vector<std::string> heard;
    update([&](AudioCanvasTimeline& v) {
        v.callbacks.onRowExpansionChanged = [&](std::int64_t row, bool expanded) {
            heard.push_back("changed " + std::to_string(row) + (expanded ? " open" : " shut"));
            // This runs inside the callback it replaces. The copy drops that callback, yet the one
            // still running belongs to the older description, which must stay alive until it
            // returns.
            update([&](AudioCanvasTimeline& newer) {
                newer.callbacks.onRowExpansionChanged = nullptr;
                newer.callbacks.onOnboardingRowExpansionChanged = [&](std::int64_t, bool) { heard.push_back("the newer one"); };
            });
        };
        v.callbacks.onOnboardingRowExpansionChanged = [&](std::int64_t row, bool) { heard.push_back("onboarding " + std::to_string(row)); };
    });
    timeline.state().ensureRowExpanded(1);
    // Had the step read the description again after its first callback, the second entry would be
    // "the newer one".
    EXPECT_EQ(heard, (std::vector<std::string> { "changed 1 open", "onboarding 1" }));
}

TEST_F(AudioCanvasTimelineViewTest, TheEditorBodyShowsTheTimelineInItsSlotBoundToTheEditorsController)
{
    // The body is given a reference to the highlighter, so the highlighter is declared first and
    // destroyed last.
    MixChangeHighlighter highlighter(scheduler);
    EditorBody body(highlighter);
    body.setSize(1200, 800);
    // No controller is set here; the body puts in its own, which the check on the description's
    // controller further down relies on.
    body.showTimeline(description({ "Drums", "Bass" }));

    auto& view = body.timeline();
    ASSERT_NE(view.getParentComponent(), nullptr);
    EXPECT_EQ(view.getParentComponent()->getComponentID(), "audio_editor_timeline_slot");
    EXPECT_EQ(view.headers().getParentComponent(), &view.body().headerColumn()) << "the row headers are in the header column";
    EXPECT_TRUE(body.timelineController().isBoundTo(&view.state()));
    ASSERT_NE(view.description(), nullptr);
    EXPECT_EQ(view.description()->controller, &body.timelineController());
    EXPECT_EQ(view.headers().headerNames(), juce::StringArray({ "Drums", "Bass" }));
    frames.renderFrame();
    ASSERT_TRUE(settle());
    // With nothing scrolled or selected, a frame must leave the top controls in their default
    // state.
    EXPECT_EQ(body.timelineController().topControlsState(), TimelineTopControlsState {});
}

TEST_F(AudioCanvasTimelineViewTest, TheSnackClearanceFollowsTheWindowWidth)
{
    // The widths sit on both sides of the two limits: 1700 and wider gives 128, 1360 to 1699 gives
    // 116, and anything narrower gives 104.
    for (const auto& [width, clearance] : { std::pair(1700, 128.0), std::pair(1699, 116.0), std::pair(1360, 116.0), std::pair(1359, 104.0) })
    {
        // A new view for each width, so the value from before the first build can be checked every
        // time.
        AudioCanvasTimelineView fresh;
        EXPECT_EQ(fresh.state().snackBarClearance(), 96.0) << "before the first build";
        fresh.setSize(width, 700);
        fresh.show(description({ "Drums" }));
        EXPECT_EQ(fresh.state().snackBarClearance(), clearance) << width;
    }
}

TEST_F(AudioCanvasTimelineViewTest, TheBodyLaysOutTheVisibleRowsUnderTheRulerBand)
{
    shown(0);
    auto& body = timeline.body();
    EXPECT_TRUE(body.visibleRowLayouts().empty()) << "no rows";
    // That makes 276 px: an empty timeline still keeps the height of one row.
    EXPECT_DOUBLE_EQ(body.scrollContentHeight(), 102.0 + 106.0 + 68.0) << "one row height, 106 and the bottom inset";
    // 35.5 rounds up to 36, which leaves 764 of the 800 px for the body. The later figures in this
    // file that use 764 come from here.
    EXPECT_EQ(body.getY(), 36) << "under the 35.5 px ruler band";

    update([](AudioCanvasTimeline& v) {
        for (int i = 0; i < 40; ++i)
            v.rows.push_back(TimelineRow { .rowId = 100 + i });
    });
    EXPECT_EQ(body.visibleRowLayouts().front().rowIndex, 0);
    EXPECT_EQ(body.canvas().getBounds(), juce::Rectangle<int>(272, 0, 928, 764)) << "right of the header, the body's height";
    EXPECT_EQ(body.headerColumn().getWidth(), 272);
    // Far past the end on purpose; the offset stops at the content height less the 764 px that
    // show.
    timeline.state().verticalScrollController().jumpTo(1e9);
    EXPECT_EQ(body.visibleRowLayouts().back().rowIndex, 39) << "scrolled to the end";
    EXPECT_EQ(body.scrollContent().getY(), -juce::roundToInt(body.scrollContentHeight() - 764)) << "the rows moved up by the offset";
    EXPECT_EQ(body.rail().getY(), 10);
    // The rail starts at 10 and leaves 13 px and the 68 px bottom inset free below it, which makes
    // 673 px.
    EXPECT_EQ(body.rail().getHeight(), 764 - 10 - 13 - 68);
}

// Each value here would spoil the layout if taken as it is: the inset would overflow an int, and
// NaN or infinity would spread through each sum it enters.
TEST_F(AudioCanvasTimelineViewTest, SizesAndTemposThatAreNotUsableStillLayTheBodyOut)
{
    shown(40);
    update([](AudioCanvasTimeline& v) {
        v.bottomInset = 1e300;
        v.headerWidth = std::numeric_limits<double>::quiet_NaN();
        v.tempoBpm = std::numeric_limits<double>::infinity();
    });
    auto& body = timeline.body();
    // A width that is not a number gives 144 px, not the usual 272, so the canvas becomes 1056 px
    // wide.
    EXPECT_EQ(body.headerColumn().getWidth(), 144);
    EXPECT_EQ(body.rail().getHeight(), 96) << "the rail's shortest";
    // Component bounds are ints, so the height is capped before it is converted.
    EXPECT_EQ(body.scrollContent().getHeight(), 1'000'000'000) << "the content stops short of overflowing";
    controller.panByMs(1e12);
    // The pan runs into the end of the timeline. The 1056 px canvas shows 10,560 ms, so the last
    // offset is 256,000 - 10,560 = 245,440 ms. The infinite tempo counts as 120 bpm.
    EXPECT_DOUBLE_EQ(timeline.state().viewport().scrollOffsetMs(), 256000.0 - (1200.0 - 144.0) / 0.1) << "at 120 bpm";
}

TEST_F(AudioCanvasTimelineViewTest, TheWheelScrollsTheRowsOnePixelPerPixelButNotWithTheDeleteTool)
{
    shown(40);
    auto& body = timeline.body();
    const auto at = juce::Point<float>(600, 300);
    body.mouseWheelMove(pointer(body, at, at), notchesTowardsTheUser(3));
    EXPECT_DOUBLE_EQ(rowsOffset(), 150.0) << "three notches of 50 px";
    EXPECT_DOUBLE_EQ(timeline.state().viewport().verticalOffset(), 150.0) << "the copy follows";
    body.mouseWheelMove(pointer(body, at, at), notchesTowardsTheUser(-1));
    EXPECT_DOUBLE_EQ(rowsOffset(), 100.0);
    juce::MouseWheelDetails sideways {};
    sideways.deltaX = 1.0f;
    // The sideways part outweighs the vertical one, so even the small vertical turn is dropped and
    // the rows stay at 100.
    sideways.deltaY = -0.1f;
    body.mouseWheelMove(pointer(body, at, at), sideways);
    EXPECT_DOUBLE_EQ(rowsOffset(), 100.0) << "a mostly sideways turn";

    body.mouseDown(pointer(body, at, at));
    // The pointer goes from 300 to 220, so the content follows it up and the offset grows from 100
    // to 180.
    body.mouseDrag(pointer(body, at.translated(0, -80), at));
    EXPECT_DOUBLE_EQ(rowsOffset(), 180.0) << "dragged up by 80";

    // With this tool neither the drag nor the wheel may move the rows; if either did, 180 would
    // change.
    timeline.state().tools().tool = TimelineTool::erase;
    body.mouseDown(pointer(body, at, at));
    body.mouseDrag(pointer(body, at.translated(0, -80), at));
    body.mouseWheelMove(pointer(body, at, at), notchesTowardsTheUser(3));
    EXPECT_DOUBLE_EQ(rowsOffset(), 180.0) << "the Delete tool holds the rows";

    // The headers and the rail take the wheel whatever the tool, never with Control.
    auto& headers = body.headerColumn();
    const auto onHeaders = juce::Point<float>(40, 300);
    // The event names the header column but is handed to the body, as it would be for a wheel turn
    // over a child. The body has to go by the event's component to let this one through while the
    // Delete tool is still chosen.
    body.mouseWheelMove(pointer(headers, onHeaders, onHeaders), notchesTowardsTheUser(1));
    EXPECT_DOUBLE_EQ(rowsOffset(), 230.0) << "over the headers";
    auto& rail = body.rail();
    const auto onRail = rail.getLocalBounds().getCentre().toFloat();
    rail.mouseWheelMove(pointer(rail, onRail, onRail), notchesTowardsTheUser(1));
    EXPECT_DOUBLE_EQ(rowsOffset(), 280.0) << "over the rail";
    // Control is tried over the rail and over the headers, and neither turn may add its 50 px.
    rail.mouseWheelMove(pointer(rail, onRail, onRail, juce::ModifierKeys::ctrlModifier), notchesTowardsTheUser(1));
    body.mouseWheelMove(pointer(headers, onHeaders, onHeaders, juce::ModifierKeys::ctrlModifier), notchesTowardsTheUser(1));
    EXPECT_DOUBLE_EQ(rowsOffset(), 280.0) << "Control held";

    // A clip drag armed or running holds the rows under the canvas' wheel.
    timeline.state().tools().tool = TimelineTool::pencil;
    auto& gestures = timeline.state().clipGestures();
    // An armed drag and a running one are separate flags, so each gets a turn of its own. Both
    // turns are refused, and the one after the flags are cleared moves the rows from 280 to 330.
    gestures.pendingClipDrag = true;
    body.mouseWheelMove(pointer(body, at, at), notchesTowardsTheUser(1));
    gestures.pendingClipDrag = false;
    gestures.gestureActive = true;
    gestures.gestureMode = "drag";
    body.mouseWheelMove(pointer(body, at, at), notchesTowardsTheUser(1));
    EXPECT_DOUBLE_EQ(rowsOffset(), 280.0) << "a clip drag";
    gestures.gestureActive = false;
    gestures.gestureMode = "";
    body.mouseWheelMove(pointer(body, at, at), notchesTowardsTheUser(1));
    EXPECT_DOUBLE_EQ(rowsOffset(), 330.0);
}

// The instrument lane's region popup belongs to a place on the rows: any
// scroll of them closes it, and so does a wheel turn over the ruler.
TEST_F(AudioCanvasTimelineViewTest, EveryScrollOfTheRowsAndAWheelOverTheRulerCloseTheRegionPopup)
{
    shown(40);
    auto& gestures = timeline.state().clipGestures();
    // Sets the popup's fields directly, with no click. The paste target belongs to the popup and
    // has to go with it.
    const auto open = [&] {
        gestures.regionPopupVisible = true;
        gestures.regionPopupRow = 2;
        gestures.regionPopupMs = 1000.0;
        gestures.pasteTargetRow = 2;
    };
    open();
    // Row 30 ends at 10 + 31 x 102 = 3172, far below the 764 px that show, so this call has to
    // scroll.
    controller.ensureRowVisible(30);
    EXPECT_GT(rowsOffset(), 0.0);
    EXPECT_FALSE(gestures.regionPopupVisible) << "the editor revealing a row";
    EXPECT_FALSE(gestures.pasteTargetRow.has_value());

    open();
    auto& rail = timeline.body().rail();
    const auto onRail = rail.getLocalBounds().getCentre().toFloat();
    // Turned away from the user, which scrolls up. The rows have room for it, as row 30 has just
    // been brought into view.
    rail.mouseWheelMove(pointer(rail, onRail, onRail), notchesTowardsTheUser(-1));
    EXPECT_FALSE(gestures.regionPopupVisible) << "the rail's wheel";

    open();
    auto& ruler = timeline.timeRuler();
    const auto onRuler = ruler.getLocalBounds().getCentre().toFloat();
    // Taken after the two scrolls above, so it compares only what the ruler's wheel does.
    const auto offset = rowsOffset();
    ruler.mouseWheelMove(pointer(ruler, onRuler, onRuler), notchesTowardsTheUser(1));
    EXPECT_FALSE(gestures.regionPopupVisible) << "the ruler's wheel";
    EXPECT_DOUBLE_EQ(rowsOffset(), offset) << "which scrolls nothing";
}

// JUCE reports a pinch in steps of scale; a pause ends the gesture.
TEST_F(AudioCanvasTimelineViewTest, ATrackpadPinchOverTheRowsOrTheRulerZoomsAboutThePointerUntilItPauses)
{
    shown(3, 1272);
    auto& viewport = timeline.state().viewport();
    auto& canvas = timeline.body().canvas();
    const auto onCanvas = juce::Point<float>(300.0f, 40.0f);
    // The view starts at 0, so 300 px at 0.1 px per ms is 3000 ms.
    const double timeUnderPointer = viewport.scrollOffsetMs() + 300.0 / viewport.pixelsPerMs();
    // The steps multiply to 2.0 and the zoom goes from 0.1 to 0.2 px per ms. For 3000 ms to stay
    // at 300 px, the offset has to become 3000 - 1500 = 1500 ms.
    for (const float step : { 1.25f, 1.25f, 1.28f })
        canvas.mouseMagnify(pointer(canvas, onCanvas, onCanvas), step);
    EXPECT_NEAR(viewport.pixelsPerMs(), 0.1 * 1.25 * 1.25 * 1.28, 1e-6) << "the steps multiply from the gesture's start";
    EXPECT_NEAR(viewport.scrollOffsetMs() + 300.0 / viewport.pixelsPerMs(), timeUnderPointer, 1e-6) << "the time under the pointer stays";
    EXPECT_TRUE(timeline.state().panZoomGesture().trackpadPinchActive);
    // No event ends a pinch, so the view does it by itself after a pause; the test gives it at
    // most 200 ms of fake time.
    ASSERT_TRUE(runUntil([&] { return ! timeline.state().panZoomGesture().trackpadPinchActive; }, std::chrono::milliseconds(200)));
    EXPECT_FALSE(timeline.state().panZoomGesture().scaleStartPixelsPerMs.has_value()) << "the pause ended the gesture";

    auto& ruler = timeline.timeRuler();
    // The ruler also covers the width of the header, so the canvas's 300 px lies 272 px further
    // right here.
    const auto onRuler = juce::Point<float>(272.0f + 300.0f, 20.0f);
    const auto zoom = viewport.pixelsPerMs();
    ruler.mouseMagnify(pointer(ruler, onRuler, onRuler), 0.5f);
    EXPECT_NEAR(viewport.pixelsPerMs(), zoom * 0.5, 1e-9) << "a new gesture from the zoom the last one left";
}

TEST_F(AudioCanvasTimelineViewTest, TheRowScaleRebuildsOnlyForChangesOfAtLeastTwoThousandths)
{
    shown(40);
    auto& state = timeline.state();
    const auto builds = timeline.buildCount();
    // Only 0.0019 away from the starting scale of 1, just under the limit.
    state.setTabletRowHeightScale(1.0019);
    EXPECT_EQ(timeline.buildCount(), builds);
    state.setTabletRowHeightScale(1.2);
    EXPECT_GT(timeline.buildCount(), builds);
    // 102 x 1.2 = 122.4, read straight after the call with no frame in between.
    EXPECT_DOUBLE_EQ(state.rowGeometry().rowTopForIndex(1), 10.0 + 122.4) << "taller rows at once";
}

TEST_F(AudioCanvasTimelineViewTest, ALaterTextScaleRaisesTheRows)
{
    shown(3);
    // The first row starts at 10 and is 102 high: 44 that grows with the text and 58 that does
    // not.
    EXPECT_DOUBLE_EQ(timeline.state().rowGeometry().rowTopForIndex(1), 112.0);
    // A copy of the current settings, so the text scale is the only thing that differs.
    auto settings = ui::MediaSettings::current();
    settings.textScaleFactor = 1.5f;
    // Named so that the override lasts to the end of the test; the listeners told on the next line
    // must still find it in force.
    const ui::ScopedMediaSettings scaled(settings);
    ui::MediaSettings::changes().notifyListeners();
    EXPECT_DOUBLE_EQ(timeline.state().rowGeometry().rowTopForIndex(1), 10.0 + 124.0) << "44 x 1.5 + 58";
}

TEST_F(AudioCanvasTimelineViewTest, TheRailIsOneAccessibleSliderFrom62To150Percent)
{
    shown(40);
    auto& rail = timeline.body().rail();
    EXPECT_EQ(rail.getTitle(), "Rows scrollbar and height");
    ASSERT_NE(rail.scrollbar(), nullptr);
    // A reader should meet one control for the rail, so the scrollbar inside it stays out of the
    // accessibility tree.
    EXPECT_FALSE(rail.scrollbar()->isAccessible());
    // Made here: JUCE makes a component's handler only once it is in a window.
    const auto handler = rail.createAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::slider);
    // The handler owns this interface, so the pointer is good only while the handler lives.
    auto* value = handler->getValueInterface();
    ASSERT_NE(value, nullptr);
    auto& state = timeline.state();

    EXPECT_EQ(value->getCurrentValueAsString(), "100%");
    // Eight points up is one step: 100% becomes 108%.
    value->setValue(value->getCurrentValue() + 8);
    EXPECT_DOUBLE_EQ(state.rowGeometry().rowHeightScale(), 1.08);
    // Below the range, so it is held at 0.62.
    state.setTabletRowHeightScale(0.1);
    EXPECT_EQ(value->getCurrentValueAsString(), "62%") << "at the bottom";
    // The second argument counts steps of eight points: one down from 62% stays at the limit, one
    // up reads 70%.
    EXPECT_EQ(TimelineRowRail::accessibleValueText(0.62, -1), "62%");
    EXPECT_EQ(TimelineRowRail::accessibleValueText(0.62, 1), "70%");
    state.setTabletRowHeightScale(1.5);
    EXPECT_EQ(value->getCurrentValueAsString(), "150%");
    EXPECT_EQ(TimelineRowRail::accessibleValueText(1.5, 1), "150%");
    const auto builds = timeline.buildCount();
    // 158 is one step above the top. It is held at 150, which is the height already there, so no
    // build follows.
    value->setValue(158);
    EXPECT_EQ(timeline.buildCount(), builds) << "increasing at 150% changes nothing";
    EXPECT_DOUBLE_EQ(state.rowGeometry().rowHeightScale(), 1.5);
}

// A reader's text steps the height towards the one it names; one naming no
// height (which JUCE's reading takes for 0) leaves the rows as they are.
TEST_F(AudioCanvasTimelineViewTest, AReadersTextNamingNoHeightLeavesTheRows)
{
    shown(40);
    const auto handler = timeline.body().rail().createAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    auto* value = handler->getValueInterface();
    ASSERT_NE(value, nullptr);
    auto& state = timeline.state();
    // A step is eight points however far off the named height is: "140%" goes from 100 to 108 and
    // "70" to 92. The last three name no number; read as 0 they would wrongly step down to 92.
    const struct
    {
        const char* text;
        double scale;
    } cases[] = {
        { "140%", 1.08 }, { "70", 0.92 }, { "100%", 1.0 }, { "smaller", 1.0 }, { "%", 1.0 }, { "", 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Puts the rows back to 100% so that each case steps from the same height.
        state.setTabletRowHeightScale(1.0);
        value->setValueAsString(c.text);
        EXPECT_DOUBLE_EQ(state.rowGeometry().rowHeightScale(), c.scale);
    }
}

TEST_F(AudioCanvasTimelineViewTest, TheControllerBringsARowIntoViewWithAnEightPixelMargin)
{
    shown(40);
    auto& scroll = timeline.state().verticalScrollController();
    controller.ensureRowVisible(10); // rows are 102 high from 10; the body is 764 high
    // Row 10 ends at 10 + 11 x 102 = 1132. With the 8 px margin at the bottom of a 764 px body the
    // offset is 376.
    EXPECT_DOUBLE_EQ(rowsOffset(), 10 + 11 * 102.0 + 8 - 764);
    controller.ensureRowVisible(2);
    // Row 2 lies above the view, so this time its top is lined up: 214 less the margin is 206.
    EXPECT_DOUBLE_EQ(rowsOffset(), 10 + 2 * 102.0 - 8);
    // Sits 0.4 px short of the place that the next call would choose for row 10.
    scroll.jumpTo(10 + 11 * 102.0 + 8 - 764 - 0.4);
    const auto builds = timeline.buildCount();
    controller.ensureRowVisible(10);
    EXPECT_DOUBLE_EQ(rowsOffset(), 10 + 11 * 102.0 + 8 - 764 - 0.4) << "0.5 px or less is left alone";
    EXPECT_EQ(timeline.buildCount(), builds);
    // One before the first row and one past the last, as the indices run from 0 to 39. Both are
    // ignored without a build.
    for (const std::int64_t outside : { -1, 40 })
        controller.ensureRowVisible(outside);
    EXPECT_EQ(timeline.buildCount(), builds);
}

TEST_F(AudioCanvasTimelineViewTest, FollowTurnsThePageOnPlayheadTicksAndSnapsWithoutRebuildingForHalfAMillisecond)
{
    shown(3, 1272); // a 1000 px canvas: 10,000 ms
    update([](AudioCanvasTimeline& v) {
        v.isPlaying = true;
        v.followPlayhead = true;
    });
    frames.renderFrame();
    ASSERT_TRUE(settle());
    auto& viewport = timeline.state().viewport();
    // Past the 10,000 ms that show, so the page turns. 8% of the canvas is 800 ms, and 10,500 -
    // 800 = 9700.
    playhead.setValue(std::chrono::microseconds(10'500'000));
    EXPECT_DOUBLE_EQ(viewport.scrollOffsetMs(), 9700.0) << "the playhead 8 % from the left";

    controller.panByMs(20000); // by hand, the playhead off screen
    // The tick would bring the view back if follow were still on, so the unchanged offset shows
    // that the pan suspended it.
    playhead.setValue(std::chrono::microseconds(12'000'000));
    EXPECT_DOUBLE_EQ(viewport.scrollOffsetMs(), 29700.0) << "suspended";
    // Both moves the view back at once and ends the suspension.
    controller.snapFollowPlayhead();
    EXPECT_DOUBLE_EQ(viewport.scrollOffsetMs(), 12000.0 - 800.0) << "snapped back";

    // Continuous follow holds the playhead at 42% of the canvas, which is 4200 of its 10,000 ms.
    update([](AudioCanvasTimeline& v) { v.followPlayheadContinuous = true; });
    frames.renderFrame();
    ASSERT_TRUE(settle());
    controller.snapFollowPlayhead();
    EXPECT_DOUBLE_EQ(viewport.scrollOffsetMs(), 12000.0 - 4200.0) << "42 %";
    // The view would have to move by 0.4 ms, under the half millisecond that counts. The offset
    // checked at the end shows that neither this tick nor the snap moved it.
    playhead.setValue(std::chrono::microseconds(12'000'400));
    const auto builds = timeline.buildCount();
    controller.snapFollowPlayhead();
    EXPECT_EQ(timeline.buildCount(), builds) << "0.4 ms makes no rebuild";
    EXPECT_DOUBLE_EQ(viewport.scrollOffsetMs(), 7800.0);
}

// Continuous follow moves the view without a build; the scrollbar follows it.
TEST_F(AudioCanvasTimelineViewTest, ContinuousFollowCarriesTheScrollbarsThumbWithTheViewWithoutABuild)
{
    ASSERT_TRUE(playingWithContinuousFollow());
    const auto before = controller.horizontalScrollbar().value();
    // A hidden scrollbar would make the comparison of the thumb's place at the end meaningless.
    ASSERT_TRUE(before.visible);
    const auto builds = timeline.buildCount();
    // Several ticks arrive before one frame is rendered; the thumb need only be right after that
    // frame.
    for (const int seconds : { 20, 40, 60 })
        playhead.setValue(std::chrono::seconds(seconds));
    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(timeline.state().viewport().scrollOffsetMs(), 60000.0 - 4200.0);
    EXPECT_EQ(timeline.buildCount(), builds);
    EXPECT_GT(controller.horizontalScrollbar().value().thumbLeft, before.thumbLeft) << "the thumb is where the view is";
}

// The volume lane of an open panel lies under the lanes' times, so it moves
// with a view that continuous follow carries on without a build.
TEST_F(AudioCanvasTimelineViewTest, ContinuousFollowCarriesAnOpenVolumeLaneWithTheView)
{
    ASSERT_TRUE(playingWithContinuousFollow());
    // One list for each of the three rows. Only the first has points, at 0 and 90,000 ms, so its
    // lane reaches past the time the playhead is moved to.
    update([](AudioCanvasTimeline& v) { v.rowVolumeAutomation = { { { 0.0, 0.5 }, { 90000.0, 0.8 } }, {}, {} }; });
    timeline.state().ensureRowExpanded(0, 0);
    // The row was opened by its index 0, but its panel is found by its id, which is 1.
    auto* panel = timeline.expandedRows().panelFor(1);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->volumeLane(), nullptr);
    // Counted after the panel has opened, since opening it may build; from here on the view may
    // only move.
    const auto builds = timeline.buildCount();
    playhead.setValue(std::chrono::seconds(60));
    frames.renderFrame();
    ASSERT_TRUE(settle());
    const auto& viewport = timeline.state().viewport();
    ASSERT_EQ(timeline.buildCount(), builds);
    ASSERT_DOUBLE_EQ(viewport.scrollOffsetMs(), 60000.0 - 4200.0);
    // The lane keeps its own scroll and zoom, so a lane left behind would still hold the values of
    // the last build.
    EXPECT_DOUBLE_EQ(panel->volumeLane()->model().scrollMs, viewport.scrollOffsetMs());
    EXPECT_DOUBLE_EQ(panel->volumeLane()->model().pixelsPerMs, viewport.pixelsPerMs());
}

TEST_F(AudioCanvasTimelineViewTest, AHandPanningTheCanvasSuspendsContinuousFollowUntilItSnapsAgain)
{
    ASSERT_TRUE(playingWithContinuousFollow());
    auto& viewport = timeline.state().viewport();
    playhead.setValue(std::chrono::seconds(10));
    ASSERT_DOUBLE_EQ(viewport.scrollOffsetMs(), 10000.0 - 4200.0);

    auto& gestures = timeline.state().clipGestures();
    // Sets the pan directly, with no pointer events, so the view can only move through follow.
    gestures.gestureActive = true;
    gestures.gestureMode = "pan";
    playhead.setValue(std::chrono::seconds(20));
    EXPECT_DOUBLE_EQ(viewport.scrollOffsetMs(), 10000.0 - 4200.0) << "the hand holds the view";
    gestures.gestureActive = false;
    gestures.gestureMode = "";
    // The hand has let go, but that alone does not bring follow back; only the snap below does.
    playhead.setValue(std::chrono::seconds(25));
    EXPECT_DOUBLE_EQ(viewport.scrollOffsetMs(), 10000.0 - 4200.0) << "suspended after the pan";
    controller.snapFollowPlayhead();
    EXPECT_DOUBLE_EQ(viewport.scrollOffsetMs(), 25000.0 - 4200.0);
}

// The playhead moves without a build; the selected clip's split follows it.
TEST_F(AudioCanvasTimelineViewTest, TheSelectedClipsSplitFollowsThePlayheadWithOneBuildWhenTheOfferChanges)
{
    shown(2);
    // The clip runs from 1000 to 3000 ms, so the split is offered at 1500 and 1600 but not at 0 or
    // 5000.
    update([](AudioCanvasTimeline& v) {
        AudioTrack clip;
        clip.offset = 1.0;
        v.clips.emplace_back(std::move(clip));
        v.callbacks.clipStartMs = [](const EditorClip& c) { return c->offset * 1000.0; };
        v.callbacks.clipTimelineDurationMs = [](const EditorClip&) { return 2000.0; };
        v.callbacks.clipTrimStartMs = [](const EditorClip&) { return 0.0; };
        v.callbacks.clipTrimEndMs = [](const EditorClip&) { return 2000.0; };
        // Does nothing when called, as the test only looks at whether the split is offered.
        v.callbacks.onCutClipAt = [](std::int64_t, double) {};
        v.selectedClipIndices = { 0 };
        v.primarySelectedClipIndex = 0;
    });
    using Action = TimelineClipGestures::ClipPopupAction;
    // Works out the layout anew on each call, so it cannot tell whether the view was built again.
    // The build count beside it checks that.
    const auto offersSplit = [this] {
        const auto actions = timeline.state().clipGestures().selectedClipPopupLayout(1000.0, 600.0).actions;
        return std::find(actions.begin(), actions.end(), Action::splitAtPlayhead) != actions.end();
    };
    ASSERT_FALSE(offersSplit()) << "the playhead is before the clip";
    const auto builds = timeline.buildCount();
    playhead.setValue(std::chrono::milliseconds(1500));
    EXPECT_TRUE(offersSplit());
    EXPECT_EQ(timeline.buildCount(), builds + 1) << "one build shows the split";
    // Still inside the clip, so the offer stays the same and no build is spent on it. Rebuilding
    // on each tick would make playback costly.
    playhead.setValue(std::chrono::milliseconds(1600));
    EXPECT_EQ(timeline.buildCount(), builds + 1) << "nothing changed for the popup";
    playhead.setValue(std::chrono::milliseconds(5000));
    EXPECT_FALSE(offersSplit());
    EXPECT_EQ(timeline.buildCount(), builds + 2);
}

TEST_F(AudioCanvasTimelineViewTest, ASampleDroppedBelowTheRowsMakesANewRowOneFrameLaterAndOnAMidiRowNothing)
{
    // Answers with whatever the test put in it, wherever the pointer is, so the test decides which
    // row a drop lands on.
    struct Placement : TimelineSampleDropPlacement
    {
        std::optional<SampleDropPlacement> placementFor(juce::Point<float>, const SampleDragData&, bool allowNewRow) override
        {
            newRowAllowed = allowNewRow;
            return next;
        }
        // Counts only the calls marked as an entry, so a move that wrongly announces the drag
        // again raises the count.
        void updatePreview(juce::Point<float>, const SampleDragData&, bool, bool entered) override { previews += entered ? 1 : 0; }
        std::optional<SampleDropPlacement> next;
        bool newRowAllowed = false;
        int previews = 0;
    } placement;
    std::vector<std::string> calls;
    shown(2);
    update([&](AudioCanvasTimeline& v) {
        // Row 1 becomes an instrument row, which must refuse a sample.
        v.rows[1].kind = TimelineRowKind::instrument;
        v.callbacks.onDropSampleOnNewRow = [&](const SampleDragData& d, double ms) {
            calls.push_back("new " + d.name + " " + std::to_string(static_cast<int>(ms)));
            return async::Task<>::completed();
        };
        v.callbacks.onDropSampleOnRow = [&](const SampleDragData& d, std::int64_t row, double ms) {
            calls.push_back("row " + std::to_string(row) + " " + d.name + " " + std::to_string(static_cast<int>(ms)));
            return async::Task<>::completed();
        };
    });
    frames.renderFrame();
    ASSERT_TRUE(settle());
    TimelineSampleDropTarget drop(timeline.state(), placement);
    const SampleDragData kick { "/samples/kick.wav", "kick", 500.0 };
    // Two rows end at 10 + 2 x 102 = 214, so y = 700 is well below them.
    const juce::Point<float> below(600, 700);

    EXPECT_TRUE(drop.sampleDragEntered(below, kick));
    drop.sampleDragMoved(below, kick);
    EXPECT_EQ(placement.previews, 1) << "only the entry announces the drag";
    // The start and end lie 500 ms apart, the sample's own length, and the start of 1500 is what
    // the callback must receive.
    placement.next = SampleDropPlacement { SampleDropTargetKind::appendNewAudioRow, std::nullopt, 1500.0, 2000.0, true };
    drop.sampleDropped(below, kick);
    EXPECT_TRUE(placement.newRowAllowed);
    // Queued work is drained without rendering a frame, so a drop that was merely queued would
    // already show up here.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(calls.empty()) << "not before the next frame";
    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls, (std::vector<std::string> { "new kick 1500" }));

    // The instrument row goes first and the audio row second. That the second is heard shows the
    // drop target still works after a refusal.
    for (const std::int64_t row : { 1, 0 })
    {
        placement.next = SampleDropPlacement { SampleDropTargetKind::existingRow, row, 250.0, 750.0, true };
        drop.sampleDropped(below, kick);
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(calls, (std::vector<std::string> { "new kick 1500", "row 0 kick 250" })) << "nothing on the MIDI row";
    placement.next.reset();
    drop.sampleDropped(below, kick);
    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls.size(), 2u) << "no placement, nothing";
}

TEST_F(AudioCanvasTimelineViewTest, TheSelectionBoxIsDrawnInTheRowsContentOnItsBuild)
{
    auto& view = shown(3);
    auto& gestures = view.state().clipGestures();
    gestures.selectionBoxActive = true;
    gestures.selectionBoxOrigin = TimelineClipGestures::Point { 10, 40 };
    gestures.selectionBoxCurrent = TimelineClipGestures::Point { 110, 90 };
    // Changes nothing in the description; it only makes the view build, and the box is drawn from
    // the gesture state at that point.
    update([](AudioCanvasTimeline&) {});
    auto& box = view.body().selectionBoxOverlay();
    EXPECT_EQ(box.getParentComponent(), &view.body().scrollContent());
    auto& content = view.body().scrollContent();
    EXPECT_LT(content.getIndexOfChildComponent(&box), content.getIndexOfChildComponent(&view.body().expandedPanels()))
        << "under the open rows' panels and the headers";
    EXPECT_TRUE(box.isVisible());
    // The box is kept in canvas coordinates, while the content also holds the header, so its left
    // edge moves from 10 to 282. Its size is 110 - 10 by 90 - 40.
    EXPECT_TRUE(box.getBounds().contains(juce::Rectangle<int>(272 + 10, 40, 100, 50)));

    gestures.clearSelectionBoxGestureState();
    update([](AudioCanvasTimeline&) {});
    EXPECT_FALSE(box.isVisible());
}

TEST_F(AudioCanvasTimelineViewTest, TheViewIsTheFocusNodeItsKeysReachTheStateAndThePinsShowOnlyWhileCommentsAreOn)
{
    auto& view = shown(2);
    EXPECT_TRUE(view.getWantsKeyboardFocus());
    EXPECT_EQ(view.getTitle(), "Audio timeline");
    // Replaces the check of the real keyboard, so the result does not depend on keys held on the
    // machine that runs the test.
    view.keys().isKeyDown = [](int) { return false; };
    EXPECT_FALSE(view.keys().keyPressed(juce::KeyPress('4'), nullptr)) << "no tool bindings yet";
    // Lets the first press count as released. Without it the next press of 4 would be taken for a
    // repeat and choose no tool.
    view.keys().keyStateChanged(false, nullptr);
    update([](AudioCanvasTimeline& v) { v.toolShortcuts = { { '1' }, { '2' }, { '3' }, { '4' }, { '5' } }; });
    EXPECT_TRUE(view.keys().keyPressed(juce::KeyPress('4'), nullptr));
    EXPECT_EQ(view.state().tools().tool, TimelineTool::cut);

    testing::FakeTimelineComments comments;
    comments.addThread("t", testing::FakeTimelineComments::timelineAnchor(2'000'000, "1"));
    update([&](AudioCanvasTimeline& v) { v.commentsController = &comments; });
    EXPECT_FALSE(view.commentOverlayLayer().isVisible()) << "comments are off";
    // The thread is already there, so it is the switch and not an empty list that keeps the pins
    // away.
    EXPECT_TRUE(view.commentPins().empty());
    comments.enabled = true;
    update([](AudioCanvasTimeline&) {});
    EXPECT_TRUE(view.commentOverlayLayer().isVisible());
    ASSERT_EQ(view.commentPins().size(), 1u);
    const double x = view.commentPins()[0].position.x;
    auto& viewport = view.state().viewport();
    // Scrolls the viewport directly, which places no pins. The playhead tick after it does, and
    // 500 ms at 0.1 px per ms moves the pin 50 px left.
    viewport.setScrollOffsetMs(viewport.scrollOffsetMs() + 500.0, view.state().viewportInputs());
    playhead.setValue(std::chrono::microseconds(1000));
    EXPECT_EQ(view.commentPins()[0].position.x, x - 50.0) << "placed again on the playhead change";
}

TEST_F(AudioCanvasTimelineViewTest, AKeyLetGoWhileTheKeysWereElsewherePressesAgainOnceTheTimelineHasThemBack)
{
    auto& view = shown(2);
    update([](AudioCanvasTimeline& v) { v.toolShortcuts = { { '1' }, { '2' }, { '3' }, { '4' }, { '5' } }; });
    bool fourDown = true;
    // Captures the flag by reference, so the test can lift and press the key later without
    // replacing the function.
    view.keys().isKeyDown = [&](int key) { return key == '4' && fourDown; };
    ASSERT_TRUE(view.keys().keyPressed(juce::KeyPress('4'), nullptr));
    ASSERT_EQ(view.state().tools().tool, TimelineTool::cut);

    // The key went up while a dialog had the keys; the tool changed meanwhile.
    fourDown = false;
    // Another tool, so that the second press has something to change; with cut still chosen its
    // effect could not be seen.
    view.state().selectTimelineTool(TimelineTool::pencil);
    // The view never heard the release, so it has to ask which keys are down when the focus comes
    // back. The flag must still be false at this moment.
    view.focusGained(juce::Component::focusChangedDirectly);
    fourDown = true;
    EXPECT_TRUE(view.keys().keyPressed(juce::KeyPress('4'), nullptr)) << "the press counted as a repeat";
    EXPECT_EQ(view.state().tools().tool, TimelineTool::cut);
}

// Each copy of a paint stroke reaches the timeline as a new description with
// one clip more; the stroke goes on from that copy's end.
TEST_F(AudioCanvasTimelineViewTest, APaintStrokeGoesOnFromEachCopyThatArrivesInANewDescription)
{
    shown(2);
    PaintingClipboard clipboard;
    update([&](AudioCanvasTimeline& v) { clipboard.describe(v); });
    auto& tools = timeline.state().tools();
    tools.tool = TimelineTool::paint;
    tools.gridMode = TimelineGridMode::fixed;
    // At four beats a bar this is 2000 ms divided by 16.
    tools.quantizeDivisionsPerBar = 16; // 125 ms at 120 bpm
    auto& gestures = timeline.state().clipGestures();
    // Brings the copy in the order the stroke has to cope with: first the new description with one
    // clip more, then the answer to the paste.
    const auto copyArrives = [&](double startMs) {
        update([&](AudioCanvasTimeline& v) {
            AudioTrack copy;
            copy.rowIndex = 1;
            copy.offset = startMs / 1000.0;
            v.clips.emplace_back(std::move(copy));
            // Tells the view that the set of clips has changed, which might end a gesture under
            // way; the stroke has to survive its own copies.
            v.clipTopologyRevision += 1;
        });
        clipboard.answers.back().complete(true);
        return settle();
    };

    canvasPointer(&ui::CanvasGestureRecognizer::pointerDown, onCanvas(130.0, 1), ui::pointer_buttons::primary);
    canvasPointer(&ui::CanvasGestureRecognizer::pointerMove, onCanvas(200.0, 1));
    // 130 and 200 both lie in the grid step from 125 to 250, so the press and the move together
    // ask for one copy.
    ASSERT_EQ(clipboard.requested, (std::vector<double> { 125.0 }));
    ASSERT_TRUE(copyArrives(125.0));
    EXPECT_EQ(gestures.gestureMode, "paint") << "its own copy does not end the stroke";
    // The first copy covers 125 to 425, and the next grid line after it is 500. A copy there ends
    // at 800, past the pointer at 700, so only one is asked for.
    canvasPointer(&ui::CanvasGestureRecognizer::pointerMove, onCanvas(700.0, 1));
    EXPECT_EQ(clipboard.requested, (std::vector<double> { 125.0, 500.0 }));
    ASSERT_TRUE(copyArrives(500.0));
    // The second copy ends at 800, and the next grid line is 875, which the pointer at 900 has
    // passed.
    canvasPointer(&ui::CanvasGestureRecognizer::pointerMove, onCanvas(900.0, 1));
    EXPECT_EQ(clipboard.requested, (std::vector<double> { 125.0, 500.0, 875.0 }));

    // The third paste has not been answered yet; letting go must end the stroke without waiting
    // for it.
    canvasPointer(&ui::CanvasGestureRecognizer::pointerUp, onCanvas(900.0, 1));
    EXPECT_EQ(gestures.gestureMode, "");
    EXPECT_FALSE(gestures.paintStrokeActive);
}

// A secondary-button press belongs to the delete stroke or, with Alt, to the
// audition: whatever the tool, its drag paints nothing and scrolls neither
// the time nor the rows, so it can reach clips on other rows.
TEST_F(AudioCanvasTimelineViewTest, ASecondaryButtonDragNeitherPaintsNorScrollsWhateverTheTool)
{
    shown(40);
    PaintingClipboard clipboard;
    update([&](AudioCanvasTimeline& v) { clipboard.describe(v); });
    auto& s = timeline.state();
    // These modifiers are one value for the whole process, so they are put back after each drag;
    // otherwise Alt would leak into later tests.
    const auto saved = juce::ModifierKeys::currentModifiers;
    for (const auto tool : { TimelineTool::pencil, TimelineTool::stretch, TimelineTool::paint, TimelineTool::cut, TimelineTool::erase })
        for (const bool alt : { false, true })
        {
            SCOPED_TRACE("tool " + std::to_string(static_cast<int>(tool)) + (alt ? " with Alt" : ""));
            // Away from the start in both directions, so a scroll either way would show and could
            // not be hidden by a limit. Set again for each case, so none depends on the one
            // before.
            s.verticalScrollController().jumpTo(200.0);
            s.viewport().setScrollOffsetMs(2000.0, s.viewportInputs());
            const double rows = rowsOffset();
            const double time = s.viewport().scrollOffsetMs();
            ASSERT_EQ(rows, 200.0);
            ASSERT_EQ(time, 2000.0);
            clipboard.requested.clear();
            s.tools().tool = tool;
            juce::ModifierKeys::currentModifiers = alt ? juce::ModifierKeys(juce::ModifierKeys::altModifier) : juce::ModifierKeys();
            std::vector<std::string> modes;
            // Taken after the scroll is set, as the point depends on it: 1000 ms into the view is
            // 100 px, and row 4 gives 418 + 30 = 448.
            const auto from = onCanvas(3000.0, 4); // empty lane space
            canvasPointer(&ui::CanvasGestureRecognizer::pointerDown, from, ui::pointer_buttons::secondary);
            for (int step = 1; step <= 4; ++step)
            {
                // Moves across and down at once, 100 px by 60 px in the end, so a pan of the time
                // or of the rows would both be caught.
                canvasPointer(&ui::CanvasGestureRecognizer::pointerMove, from + TimelineClipGestures::Point(25.0 * step, 15.0 * step));
                // Noted during the drag, because letting go clears the mode and would hide a
                // gesture that had run.
                modes.push_back(s.clipGestures().gestureMode);
            }
            canvasPointer(&ui::CanvasGestureRecognizer::pointerUp, from + TimelineClipGestures::Point(100.0, 60.0));
            juce::ModifierKeys::currentModifiers = saved;
            EXPECT_TRUE(clipboard.requested.empty());
            EXPECT_EQ(rowsOffset(), rows);
            EXPECT_EQ(s.viewport().scrollOffsetMs(), time);
            EXPECT_EQ(modes, (std::vector<std::string>(4, ""))) << "neither a paint stroke nor a pan";
        }
}

} // namespace
} // namespace tramelo
