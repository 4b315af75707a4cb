// The editor frame's three paths at 1440 x 900 over 64 rows of 200 clips each:
// a full build (layout values, top bar and body views, the timeline's
// description) with its paint (goal: under 8 ms), the cheap rebuild of an
// edit (a fresh description handed to the body) with the window's repaint of
// what the edit changed (goal: under 4 ms), and a playhead change of the top bar with its repaint (goal: under
// 1 ms).
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/frame/editor_body.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/frame/editor_top_bar.h"
#include "app/screens/audio_editor/timeline/audio_editor_timeline_description.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "app/widgets/tramelo_shell_background.h"
#include "bench/app/screens/audio_editor/large_editor_project.h"
#include "bench/support/juce_gui_for_benchmarks.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "bench/support/editor_services_as_shipped.h"

#include <benchmark/benchmark.h>

namespace tramelo
{
namespace
{
struct Frame
{
    Frame() : editor(bench::editorServicesAsShipped([] { return std::int64_t { 1 }; }), testing::unansweredDialogs())
    {
        editor.project() = largeEditorProject(64 * 200);
        editor.rows().syncRowLocalStateToRowCount();
        window.setBounds(0, 0, 1440, 900);
        window.addAndMakeVisible(background);
        background.setBounds(window.getLocalBounds());
        body = std::make_unique<EditorBody>(editor.mixHighlighter());
        window.addAndMakeVisible(*body);
        body->setBounds(window.getLocalBounds());
        EditorFrameInputs in;
        in.width = 1440.0;
        in.height = 900.0;
        layout = EditorFrameLayout::compute(in);
    }

    void fullBuild()
    {
        body->setLayout(layout);
        EditorTopBar::Inputs bar;
        bar.projectName = editor.project().projectName;
        bar.backLabel = "Back";
        bar.onBack = [] {};
        bar.layout = layout;
        body->topBar().build(std::move(bar));
        cheapRebuild();
    }

    void cheapRebuild()
    {
        body->topBar().setProjectName(editor.project().projectName);
        body->showTimeline(buildAudioEditorTimelineDescription(editor, chrome, layout, {}));
    }

    // The component with what lies over it, inside an area of it (all of it by default).
    void paint(juce::Component& what, juce::Rectangle<int> area = {})
    {
        juce::Graphics g(image);
        if (! area.isEmpty())
            g.reduceClipRegion(area);
        what.paintEntireComponent(g, true);
    }

    AudioEditorScreenState2 editor;
    EditorChromeFields chrome;
    EditorFrameLayout layout;
    juce::Component window;
    widgets::TrameloShellBackground background;
    std::unique_ptr<EditorBody> body;
    juce::Image image { juce::Image::ARGB, 1440, 900, true };
};

void BM_EditorFrameFullBuildAndPaint(benchmark::State& state)
{
    bench::initialiseJuceGuiWithTypefaces();
    Frame frame;
    for (auto _ : state)
    {
        frame.fullBuild();
        frame.paint(frame.window);
    }
}
BENCHMARK(BM_EditorFrameFullBuildAndPaint)->Unit(benchmark::kMillisecond);

void BM_EditorFrameCheapRebuildAndPaint(benchmark::State& state)
{
    bench::initialiseJuceGuiWithTypefaces();
    Frame frame;
    frame.fullBuild();
    int edit = 0;
    for (auto _ : state)
    {
        // An edit that renames a row, as a rebuild after it sees it.
        frame.editor.project().rows[0].name = "Take " + std::to_string(++edit % 2);
        frame.cheapRebuild();
        // What the window repaints for it: the renamed row's header.
        auto* header = frame.body->timeline().headers().headerFor(0);
        frame.paint(frame.window, frame.window.getLocalArea(header, header->getLocalBounds()));
    }
}
BENCHMARK(BM_EditorFrameCheapRebuildAndPaint)->Unit(benchmark::kMillisecond);

void BM_EditorTopBarPlayheadUpdateAndRepaint(benchmark::State& state)
{
    bench::initialiseJuceGuiWithTypefaces();
    Frame frame;
    frame.fullBuild();
    std::int64_t micros = 0;
    for (auto _ : state)
    {
        micros += 16'667; // one display frame of playback
        frame.body->topBar().setTimes(std::chrono::microseconds(micros), std::chrono::minutes(3));
        frame.paint(frame.body->topBar());
    }
}
BENCHMARK(BM_EditorTopBarPlayheadUpdateAndRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo
