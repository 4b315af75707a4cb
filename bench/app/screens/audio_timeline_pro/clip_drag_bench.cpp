#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/ui/canvas_gesture_recognizer.h"
#include "embedding/async/error_hook.h"
#include "bench/app/screens/audio_editor/fake_engine_session.h"
#include "bench/app/screens/audio_editor/large_editor_project.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "bench/app/screens/audio_timeline_pro/clip_timeline_fixture.h"
#include "bench/app/screens/audio_timeline_pro/timeline_paint_scene.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "bench/support/editor_services_as_shipped.h"
#include "tests/support/canvas_pointer_event.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace tramelo
{
namespace
{
using bench::ClipTimeline;

ui::PointerEvent mouseAt(TimelineClipGestures::Point local, int buttons, double now)
{
    return testing::canvasPointerEvent(local, {}, 0, ui::PointerKind::mouse, buttons, now);
}

// A mouse drag of one clip through the canvas's recognizer over 10,000 clips
// (50 rows of 200), one pointer move an iteration, the clip going to and fro
// over 300 px and across rows. Arg 0: the gesture's work alone (goal under
// 0.5 ms); arg 1: with the canvas frame the move asks for, the painter built
// and the 1168 x 864 canvas of a 1440 x 900 timeline painted (goal under
// 16 ms, one frame at 60 Hz).
void TimelineClipDragFrame(benchmark::State& state)
{
    const bool paint = state.range(0) == 1;
    std::unique_ptr<ClipTimeline> plain;
    std::unique_ptr<bench::PaintScene> scene;
    TimelineClipGestures* gestures = nullptr;
    const TimelineRowGeometry* geometry = nullptr;
    TimelineClipGestures::Point start;
    if (paint)
    {
        scene = std::make_unique<bench::PaintScene>(50, 200);
        scene->build();
        gestures = &scene->state().clipGestures();
        geometry = &scene->state().rowGeometry();
        // Row 2's tenth clip, at 22,574 ms: on screen in the scene's view from 20 s.
        start = { scene->state().viewport().xForTime(22'574.0 + 400.0), geometry->rowTopForIndex(2) + 30.0 };
    }
    else
    {
        plain = std::make_unique<ClipTimeline>(50, 200);
        gestures = &plain->gestures;
        geometry = &plain->geometry;
        start = { plain->viewport.xForTime(4500.0 + 250.0), geometry->rowTopForIndex(25) + 30.0 };
    }
    double now = 0.0;
    ui::CanvasGestureRecognizer recognizer(gestures->gestureHandlers());
    {
        const TimelineClipGestures::EventBatch batch(*gestures);
        recognizer.pointerDown(mouseAt(start, ui::pointer_buttons::primary, now));
    }
    juce::Image image = paint ? bench::canvasImage(1) : juce::Image();
    double dx = 0.0;
    int step = 0;
    for (auto _ : state)
    {
        now += 16.0;
        dx = dx >= 300.0 ? 5.0 : dx + 7.3;
        step = (step + 1) % 8;
        {
            const TimelineClipGestures::EventBatch batch(*gestures);
            recognizer.pointerMove(mouseAt(start + TimelineClipGestures::Point(dx, step * geometry->rowHeight() / 4.0), 0, now));
        }
        if (paint)
        {
            const auto painter = scene->build();
            scene->paint(*painter, image, 1);
        }
    }
    if (gestures->gestureMode != "drag")
        state.SkipWithError("the clip was not dragged");
    state.SetLabel(paint ? "gesture and canvas frame" : "gesture");
}
BENCHMARK(TimelineClipDragFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The end of a clip drag: the move through the editor's handler (the
// callback the timeline calls), recorded on the undo manager, and its one
// timeline batch to an engine answering on the real channel, over 12,800
// clips. The undo between moves is not timed. Goal: under 16 ms.
void TimelineClipDragCommit(benchmark::State& state)
{
    bench::FakeEngineSession session;
    int batches = 0;
    session.handleEngineCalls([&batches](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
        // Batches answer how many entries they applied; the count is not checked here.
        if (call.method() == "updateClipTimelineBatch" || call.method() == "updateClipFadesBatch")
        {
            batches += call.method() == "updateClipTimelineBatch" ? 1 : 0;
            result->success(embedding::EncodableValue(std::int64_t { 1 }));
            return;
        }
        result->success(embedding::EncodableValue(true));
    });
    auto editor = std::make_unique<AudioEditorScreenState2>(bench::editorServicesAsShipped(), testing::unansweredDialogs());
    auto model = largeEditorProject(64 * 200, true);
    AudioEditorScreenState2TestAccess::installRowList(*editor, model.rows, true);
    editor->project().clips = model.clips;
    for (std::size_t i = 0; i < editor->project().clips.size(); ++i)
        editor->project().clips[i]->engineClipId = static_cast<std::int64_t>(i);
    editor->clips().updateOverallDurationIfNeeded({}, {}, true);
    const auto callbacks = editor->timelineCallbacks();
    const auto finish = [&](const auto& task) {
        do
        {
            session.scheduler.runPending();
            bench::drainJuceQueue();
        } while (! task.isDone() || session.scheduler.hasPendingTurns());
    };
    const std::int64_t clip = 6400;
    const double from = editor->project().clips[clip]->offset * 1000.0;
    for (auto _ : state)
    {
        batches = 0;
        auto moving = callbacks.onMoveClip(clip, from + 1500.0, 3);
        finish(moving);
        state.PauseTiming();
        if (! moving.outcome().succeeded() || editor->undoManager().undoDepth() != 1 || batches != 1)
        {
            const auto what = "the move was not one step and one batch: " + (moving.outcome().succeeded() ? std::string("ok") : async::describeError(moving.outcome().error())) + " "
                            + std::to_string(editor->undoManager().undoDepth()) + " " + std::to_string(batches);
            state.SkipWithError(what.c_str());
            break;
        }
        auto undoing = editor->undoManager().undo();
        finish(undoing);
        editor->undoManager().clear();
        state.ResumeTiming();
    }
    editor.reset();
}
BENCHMARK(TimelineClipDragCommit)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo
