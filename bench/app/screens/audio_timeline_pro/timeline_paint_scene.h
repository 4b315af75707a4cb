/*
 * Runs a timeline state without a window so benchmarks can time how its frames are built and
 * painted into an image. Construction ties a description to the scene's playhead and controller,
 * then attaches and scrolls the state. After that a benchmark changes the viewport, playhead,
 * gestures or description, calls build() for a painter and hands it to paint(). State and
 * description carry over between frames, while the painter is new each time. A scene swaps the
 * installed frame scheduler for its lifetime, so scenes alive together must end in reverse order
 * of creation.
 */
#pragma once

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_painter.h"
#include "embedding/async/fake_frame_scheduler.h"
#include "tests/support/counting_timeline_state_host.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tramelo::bench
{

// Rows of clips 2.5 s apart (64 of 200 by default, 12,800; every fifth a MIDI clip of 16 notes),
// a timeline of 1440 x 900 with its 272 px headers: a canvas of 1168 x 864.
// Each frame builds the painter from the state as a rebuild does, then
// paints the canvas and the playhead layer. Goals: under 8 ms a frame at
// scale 1, 16 ms at scale 2; a playhead tick (painter and rule, no paint)
// under 0.2 ms.
class PaintScene
{
public:
    static constexpr double canvasWidth = 1168.0;
    static constexpr double canvasHeight = 864.0;

    explicit PaintScene(int rows = 64, int clipsPerRow = 200) : PaintScene(gridDescription(rows, clipsPerRow)) {}

    // Any description, scrolled to 20 s: it takes the scene's playhead and controller.
    explicit PaintScene(std::shared_ptr<AudioCanvasTimeline> description) : previousFrames(async::FrameScheduler::install(&frames))
    {
        // From here the description holds plain pointers into this object: it must not be used
        // after the scene ends, and the scene must stay at its address.
        description->playhead = &playhead;
        description->controller = &controller;
        view = description;
        timeline.initState(*view);
        scroll().attach();
        timeline.prepareBuild();
        scroll().setDimensions(canvasHeight, timeline.rowGeometry().scrollContentHeight(view->bottomInset));
        timeline.viewport().setScrollOffsetMs(20000.0, timeline.viewportInputs());
    }

    static std::shared_ptr<AudioCanvasTimeline> gridDescription(int rows, int clipsPerRow)
    {
        auto description = std::make_shared<AudioCanvasTimeline>();
        description->scrollbarInsets = ui::EdgeInsets::only(10.0f, 0.0f, 16.0f, 0.0f);
        description->crossfadeMode = "equal_power";
        for (int r = 0; r < rows; ++r)
            description->rows.push_back(TimelineRow { .rowId = r + 1, .color = r % 3 == 0 ? 0xFF3A8F6B : 0 });
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < clipsPerRow; ++c)
            {
                AudioTrack clip;
                clip.rowIndex = r;
                // Clip 8 of row 2 starts at 20,074 ms, stored as 20.074 s. Clips last 2 s in steps
                // of 2.5 s, so a row has 500 ms gaps and no overlaps.
                clip.offset = (c * 2500.0 + r * 37.0) / 1000.0;
                clip.trimEndRequested = std::chrono::milliseconds(2000);
                // The number equals the clip's index in the list: with 200 per row, row 2, clip 8
                // is 408.
                clip.clipId = "c" + std::to_string(r * clipsPerRow + c);
                if ((r * clipsPerRow + c) % 5 == 0)
                {
                    clip.clipKind = ClipKind::midi;
                    // The second value stays within 48 to 83: n = 7 gives 83, n = 8 wraps to 52.
                    for (int n = 0; n < 16; ++n)
                        clip.midiNotes.push_back(MidiNote { "n", 48 + (n * 5) % 36, n * 0.25, 0.25, 0.6 });
                }
                description->clips.emplace_back(std::move(clip));
            }
        description->callbacks.clipStartMs = [](const EditorClip& c) { return c->offset * 1000.0; };
        // Microseconds to milliseconds: 2 s counts 2,000,000 and gives 2000.0. With trims starting
        // at 0, the same function serves as the trim end below.
        description->callbacks.clipTimelineDurationMs = [](const EditorClip& c) {
            return static_cast<double>(c->trimEndRequested.count()) / 1000.0;
        };
        description->callbacks.clipTrimStartMs = [](const EditorClip&) { return 0.0; };
        description->callbacks.clipTrimEndMs = description->callbacks.clipTimelineDurationMs;
        return description;
    }

    // The state is disposed while its view, host and scheduler still exist; the previous scheduler
    // goes back before frames is destroyed, or the installed pointer would dangle.
    ~PaintScene()
    {
        timeline.dispose();
        async::FrameScheduler::install(previousFrames);
    }

    // The next build's description, as the editor hands one over after an edit.
    void show(std::shared_ptr<AudioCanvasTimeline> next)
    {
        next->playhead = &playhead;
        next->controller = &controller;
        // Keeps the replaced description alive until update() has compared it with the new one.
        const auto old = std::exchange(view, std::move(next));
        timeline.update(*old, *view);
    }
    const AudioCanvasTimeline& description() const { return *view; }

    TimelineVerticalScroll& scroll() { return timeline.verticalScrollController(); }
    AudioCanvasTimelineState& state() { return timeline; }

    std::shared_ptr<const TimelinePainter> build()
    {
        timeline.prepareBuild();
        timeline.syncVerticalScrollOffsetFromController();
        // Needs the vertical offset synced just above; layouts is refilled each frame.
        timeline.rowGeometry().visibleRowLayouts(canvasHeight, timeline.viewport().verticalOffset(), layouts);
        return std::make_shared<const TimelinePainter>(timeline.painterInputs(view, layouts, canvasWidth));
    }

    void paint(const TimelinePainter& painter, juce::Image& image, int scale)
    {
        // Clears in device pixels, before the transform; the painter then works in unscaled canvas
        // coordinates, and the playhead goes on top.
        image.clear(image.getBounds());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        painter.paint(g, { 0.0f, 0.0f, static_cast<float>(canvasWidth), static_cast<float>(canvasHeight) });
        painter.drawPlayhead(g, static_cast<float>(canvasHeight));
    }

    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(25'000'000) };
    AudioCanvasTimelineController controller;

private:
    // Declared before the state, so the scheduler is installed when the state is constructed and
    // outlives it.
    async::FakeFrameScheduler frames;
    async::FrameScheduler* previousFrames;
    testing::CountingTimelineStateHost host { 1440.0 };
    std::shared_ptr<const AudioCanvasTimeline> view;
    AudioCanvasTimelineState timeline { host };
    std::vector<TimelineVisibleRowLayout> layouts;
};

inline juce::Image canvasImage(int scale)
{
    // Use the same scale in paint(): 2 gives 2336 x 1728 pixels.
    return juce::Image(juce::Image::ARGB, static_cast<int>(PaintScene::canvasWidth) * scale, static_cast<int>(PaintScene::canvasHeight) * scale,
                       true);
}

} // namespace tramelo::bench
