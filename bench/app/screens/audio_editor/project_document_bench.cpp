#include "app/core/json_text.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/project_manager.h"
#include "app/screens/audio_editor/load/project_document_decoding.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/project_document_builder.h"
#include "app/screens/audio_editor/project_document_reader.h"
#include "bench/app/screens/audio_editor/large_editor_project.h"
#include "bench/support/editor_services_as_shipped.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace tramelo
{
namespace
{

void buildAndWriteDocument(benchmark::State& state)
{
    AudioEditorScreenState2 editor(bench::editorServicesAsShipped([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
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
    AudioEditorScreenState2 editor(bench::editorServicesAsShipped([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
    editor.project() = largeEditorProject(state.range(0));
    const auto text = writeJsonText(tramelo::buildProjectJsonSnapshot(editor.snapshotProjectDocument()));
    // The clips' files are never written: every one counts as there.
    ProjectReadContext context([](const std::filesystem::path&) { return true; });
    context.projectFolder = "/projects/large";
    for (auto _ : state)
    {
        auto loaded = readProjectDocumentText(text, context);
        benchmark::DoNotOptimize(loaded.ok());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(parseAndReadDocument)->Arg(500)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// A temp folder holding the document the editor's save writes; empty when none could be made.
std::filesystem::path writtenProjectFolder(AudioEditorScreenState2& editor)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tramelo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    const std::filesystem::path folder = pattern;
    JsonAudioProjectPersistence().writeProjectState(AudioProjectSaveMode::autosave, folder,
                                                    tramelo::buildProjectJsonSnapshot(editor.snapshotProjectDocument()));
    return folder;
}

// A session of audio clips only, saved and opened as the editor does it: the
// document its save writes to the project folder, then everything the load
// does with it off the message thread (the file read, the parse, the digest,
// the migrations and the reading rules).
void readEditorWrittenProject(benchmark::State& state)
{
    AudioEditorScreenState2 editor(bench::editorServicesAsShipped([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
    editor.project() = largeEditorProject(state.range(0), true);
    const auto folder = writtenProjectFolder(editor);
    if (folder.empty())
        return state.SkipWithError("no temp folder");
    // Only the document is written: every clip's file counts as there.
    ProjectReadContext context([](const std::filesystem::path&) { return true; });
    context.projectFolder = folder;
    for (auto _ : state)
    {
        auto decoded = std::make_unique<DecodedProject>(
            decodeProjectDocument(JsonAudioProjectPersistence::readProjectState(folder).state, context));
        benchmark::DoNotOptimize(decoded->loaded.project.clips.size());
        // The editor keeps what it opened: freeing it is not part of the read.
        state.PauseTiming();
        decoded.reset();
        state.ResumeTiming();
    }
    state.counters["megabytes"] = static_cast<double>(std::filesystem::file_size(folder / "project.json")) / 1.0e6;
    std::filesystem::remove_all(folder);
}
BENCHMARK(readEditorWrittenProject)->Arg(40000)->Unit(benchmark::kMillisecond);

// What each write of the undo history adds on its worker: the check of the
// project the folder's document holds, repeated on an unchanged document as
// undo after undo makes it (the first reads and parses it whole).
void checkFolderHoldsProject(benchmark::State& state)
{
    AudioEditorScreenState2 editor(bench::editorServicesAsShipped([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
    editor.project() = largeEditorProject(state.range(0));
    const auto folder = writtenProjectFolder(editor);
    if (folder.empty())
        return state.SkipWithError("no temp folder");
    for (auto _ : state)
        ProjectManager::requireFolderHoldsProject(folder, editor.project().projectId);
    state.counters["megabytes"] = static_cast<double>(std::filesystem::file_size(folder / "project.json")) / 1.0e6;
    std::filesystem::remove_all(folder);
}
BENCHMARK(checkFolderHoldsProject)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo
