// One step of a live clip trim through the editor's timeline callback, on
// one clip of 64 rows x 200 clips, without paint (goal: under 100 us, well
// inside a 16 ms frame). /0: the callback with a rebuild that does nothing;
// /1: with the timeline description (and its callbacks) the rebuild makes for the view.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/audio_editor/timeline/audio_editor_timeline_description.h"
#include "bench/app/screens/audio_editor/large_editor_project.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "bench/support/editor_services_as_shipped.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace tramelo
{
namespace
{

void BM_TimelineTrimClipLiveStep(benchmark::State& state)
{
    static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(juceInitialiser);
    const bool describe = state.range(0) != 0;

    EditorChromeFields chrome;
    EditorFrameInputs in;
    in.width = 1440.0;
    in.height = 900.0;
    const auto layout = EditorFrameLayout::compute(in);
    std::unique_ptr<AudioEditorScreenState2> editor;
    std::size_t described = 0;
    auto services = bench::editorServicesAsShipped([] { return std::int64_t { 1 }; });
    services.canMutateProject = [] { return true; };
    services.refreshAudioEditorView = [&] {
        if (describe)
            described += buildAudioEditorTimelineDescription(*editor, chrome, layout, editor->timelineCallbacks()).clips.size();
    };
    editor = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
    editor->project() = largeEditorProject(64 * 200);
    editor->rows().syncRowLocalStateToRowCount();
    const auto callbacks = editor->timelineCallbacks();
    const std::int64_t clip = 64 * 100;

    double trimStart = 0.0;
    for (auto _ : state)
    {
        // A drag of the start edge: 1 ms more trim and a later start per step.
        trimStart = trimStart >= 500.0 ? 0.0 : trimStart + 1.0;
        auto step = callbacks.onTrimClipLive(clip, trimStart, 0.0, 1000.0 + trimStart);
        benchmark::DoNotOptimize(step);
    }
    benchmark::DoNotOptimize(described);
}
BENCHMARK(BM_TimelineTrimClipLiveStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The callbacks alone, as every build makes them.
void BM_TimelineCallbacksBuild(benchmark::State& state)
{
    AudioEditorScreenState2 editor(bench::editorServicesAsShipped([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
    for (auto _ : state)
    {
        auto callbacks = editor.timelineCallbacks();
        benchmark::DoNotOptimize(callbacks);
    }
}
BENCHMARK(BM_TimelineCallbacksBuild)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo
