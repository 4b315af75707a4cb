#include "app/core/json_text.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/project_document_reader.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <benchmark/benchmark.h>

namespace tramelo
{
namespace
{

// A large session: 64 rows, the given number of clips with automation and,
// on instrument rows, MIDI notes.
ProjectModel largeProject(std::int64_t clipCount)
{
    ProjectModel project;
    project.projectFolder = "/projects/large";
    project.projectId = "1";
    for (std::int64_t r = 0; r < 64; ++r)
    {
        TimelineRow row;
        row.rowId = r;
        row.name = "Track " + std::to_string(r + 1);
        row.kind = r % 4 == 0 ? TimelineRowKind::instrument : TimelineRowKind::audio;
        row.instrumentId = row.isInstrumentLane() ? "tramelo.velvet_ep" : "";
        project.rows.push_back(row);
        RowMixState mix;
        for (int p = 0; p < 64; ++p)
            mix.volumeAutomation.push_back({ p * 250.0, (p % 10) / 10.0 });
        project.rowStates.push_back(mix);
    }
    for (std::int64_t i = 0; i < clipCount; ++i)
    {
        AudioTrack clip;
        clip.rowIndex = i % 64;
        clip.rowId = clip.rowIndex;
        clip.clipKind = clip.rowIndex % 4 == 0 ? ClipKind::midi : ClipKind::audio;
        clip.clipId = "clip_" + std::to_string(i);
        clip.file = "/projects/large/audio/take_" + std::to_string(i) + ".wav";
        clip.label = "Take " + std::to_string(i);
        clip.offset = static_cast<double>(i) * 0.37;
        clip.trimEndRequested = std::chrono::microseconds(4000000);
        if (clip.isMidi())
            for (int n = 0; n < 32; ++n)
                clip.midiNotes.push_back({ "n" + std::to_string(n), 48 + n % 24, n * 0.25, 0.25, 0.8 });
        project.clips.push_back(clip);
    }
    return project;
}

void buildAndWriteDocument(benchmark::State& state)
{
    AudioEditorScreenState2 editor(testing::editorServiceDoubles([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
    editor.project() = largeProject(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        const auto text = writeJsonText(editor.buildProjectJsonSnapshot());
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(buildAndWriteDocument)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void parseAndReadDocument(benchmark::State& state)
{
    AudioEditorScreenState2 editor(testing::editorServiceDoubles([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
    editor.project() = largeProject(state.range(0));
    const auto text = writeJsonText(editor.buildProjectJsonSnapshot());
    ProjectReadContext context;
    context.projectFolder = "/projects/large";
    for (auto _ : state)
    {
        auto loaded = readProjectDocumentText(text, context);
        benchmark::DoNotOptimize(loaded.ok());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(parseAndReadDocument)->Arg(500)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo
