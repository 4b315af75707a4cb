#include "tests/app/screens/audio_timeline_pro/timeline_painter_fixture.h"

#include <benchmark/benchmark.h>

namespace tramelo
{
namespace
{

// 64 rows of 31 clips (1,984), all handed to the painter as visible, on a
// canvas of 1168 x 864; every other clip overlaps the next by a third, and
// every fourth row holds MIDI clips, so it stacks. Crossfades "equal_power".
// Goals: the three overlap computations under 1 ms a paint; the full
// repaint under 8 ms. The repaint runs with rows 13.5 px high (all 64 in
// view) and 102 px high (eight and a half in view); its argument is the row
// height in tenths of a pixel.
testing::PainterScene overlapScene()
{
    testing::PainterScene scene(64);
    scene.width = 1168;
    scene.height = 864;
    scene.in.canvasWidth = 1168;
    scene.in.pixelsPerMs = 0.03;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 31; ++c)
        {
            const auto start = c * 1250.0 - (c % 2 == 1 ? 420.0 : 0.0);
            scene.addClip(r, start, 1250.0, r % 4 == 0);
        }
    return scene;
}

TimelinePainter overlapPainter(testing::PainterScene& scene, double rowHeight = 13.5)
{
    auto painter = scene.painter();
    auto inputs = painter.inputs();
    inputs.rowTops.clear();
    inputs.visibleRowLayouts.clear();
    inputs.rowHeight = rowHeight;
    for (int r = 0; r < 64; ++r)
    {
        inputs.rowTops.push_back(r * rowHeight);
        inputs.visibleRowLayouts.push_back({ r, r * rowHeight, rowHeight });
    }
    return TimelinePainter(std::move(inputs));
}

void TimelineOverlaps(benchmark::State& state)
{
    auto scene = overlapScene();
    const auto painter = overlapPainter(scene);
    std::size_t found = 0;
    for (auto _ : state)
    {
        found = painter.overlapByClip().size() + painter.midiStackByClip().size() + painter.crossfadeVisuals("equal_power").size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["clips"] = static_cast<double>(scene.view.clips.size());
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(TimelineOverlaps)->Unit(benchmark::kMicrosecond);

void TimelineOverlapsFullRepaint(benchmark::State& state)
{
    auto scene = overlapScene();
    juce::Image image(juce::Image::ARGB, 1168, 864, true);
    for (auto _ : state)
    {
        const auto painter = overlapPainter(scene, static_cast<double>(state.range(0)) / 10.0);
        image.clear(image.getBounds());
        juce::Graphics g(image);
        painter.paint(g, { 0.0f, 0.0f, 1168.0f, 864.0f }, &image);
    }
}
BENCHMARK(TimelineOverlapsFullRepaint)->Arg(135)->Arg(1020)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo
