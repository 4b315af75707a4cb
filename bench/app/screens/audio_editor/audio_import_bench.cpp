#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/audio_import/editor_audio_import.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "embedding/installed_program.h"
#include "embedding/messenger_link.h"
#include "tramelo_engine/tramelo_engine.h"
#include "bench/support/editor_services_as_shipped.h"
#include "tests/app/screens/audio_editor/project_load_engine_double.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A 10-minute stereo FLAC at 44.1 kHz, as a user picks one.
fs::path writeLongFlac(const fs::path& folder)
{
    fs::create_directories(folder);
    const auto file = folder / "Long Take.flac";
    const auto run = runChildProgram(installedProgramPath("ffmpeg"),
                                     { "-v", "error", "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=600",
                                       "-ac", "2", "-c:a", "flac", "-y", file.string() },
                                     120000, false);
    return run.started && run.finishedInTime && run.exitCode == 0 ? file : fs::path();
}

// Importing that file onto a row through the editor's entry: the real media
// tools convert it to a 48 kHz WAV copy and measure it, against an engine
// handler that answers on the real channel, on the JUCE message loop.
// Reports the total time (goal under 4 s) and the longest message-thread
// stall, the largest gap between two runs of a message that posts itself
// again while the import runs, in wall-clock time and in the message
// thread's CPU time (goal under 16 ms).
void importLongFlac(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();
    const auto folder = fs::temp_directory_path() / ("tramelo-import-bench-" + std::to_string(::getpid()));
    const auto source = writeLongFlac(folder / "incoming");
    if (source.empty())
    {
        state.SkipWithError("ffmpeg could not make the source file");
        for (auto _ : state)
        {
        }
        return;
    }
    {
        embedding::MessengerLink link;
        TrameloEngine::attach(link.application());
        double worstStallMs = 0.0;
        double longestSliceCpuMs = 0.0;
        double totalMs = 0.0;
        for (auto _ : state)
        {
            testing::ProjectLoadEngineDouble engine;
            engine.addEngineRow(1, "Track 1");
            engine.install(embedding::MethodChannel(link.platform(), "tramelo_engine"));
            AudioEditorScreenState2 editor(bench::editorServicesAsShipped(), testing::unansweredDialogs());
            std::error_code ignored;
            fs::remove_all(folder / "project", ignored);
            editor.project().projectFolder = folder / "project";

            const bench::MessageThreadStallProbe probe;
            const auto started = Clock::now();
            EditorAudioImport::InsertOptions options;
            options.row = 0;
            options.confirmPlacement = true;
            const auto importing = editor.clips().audioImport().insertAudioFileAtTimeline(source, options);
            importing.onComplete([finish = probe.finisher()](const auto&) { finish(); });
            probe.runUntilFinished();
            totalMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            if (! importing.outcome().succeeded() || ! importing.outcome().value() || editor.project().clips.size() != 1)
                state.SkipWithError("the file was not imported");
            worstStallMs = std::max(worstStallMs, probe.longestStallMs());
            longestSliceCpuMs = std::max(longestSliceCpuMs, probe.longestSliceCpuMs());
        }
        state.counters["totalMs"] = totalMs;
        state.counters["longestStallMs"] = worstStallMs;
        state.counters["longestSliceCpuMs"] = longestSliceCpuMs;
        TrameloEngine::attach({});
    }
    messageManager->runDispatchLoopUntil(1);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(importLongFlac)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace tramelo
