#include "app/core/json_text.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/project_document_builder.h"
#include "app/screens/audio_editor/project_document_reader.h"
#include "bench/app/screens/audio_editor/large_editor_project.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <benchmark/benchmark.h>

namespace tramelo
{
namespace
{

void buildAndWriteDocument(benchmark::State& state)
{
    AudioEditorScreenState2 editor(testing::editorServiceDoubles([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
    editor.project() = largeEditorProject(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        const auto text = writeJsonText(tramelo::buildProjectJsonSnapshot(editor.snapshotProjectDocument()));
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(buildAndWriteDocument)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void parseAndReadDocument(benchmark::State& state)
{
    AudioEditorScreenState2 editor(testing::editorServiceDoubles([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
    editor.project() = largeEditorProject(state.range(0));
    const auto text = writeJsonText(tramelo::buildProjectJsonSnapshot(editor.snapshotProjectDocument()));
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
