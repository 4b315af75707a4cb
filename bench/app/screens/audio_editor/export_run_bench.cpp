// The editor's mix export against sox on the same files: 32 rows, each one
// 60-second 48 kHz stereo WAV clip, mixed to one file. The export is what the
// editor runs: the engine plug-in's offline render on the virtual device
// (loaded as the host loads it) and, for FLAC and MP3, the media tool's
// conversion with the export plan's arguments. One run each; the goals are a
// WAV export at least 3 times faster than the faster of sox and ecasound, and
// FLAC and MP3 (192 kbit/s) at least 1.5 times faster than sox writing them.
// The engine library is found beside this program's build
// (engine_plugin/libtramelo_engine_plugin.so), or at $TRAMELO_ENGINE_PLUGIN.
#include "app/ffmpeg/media_conversion.h"
#include "app/helpers/media/audio_export_plan.h"
#include "embedding/media_tool_input.h"
#include "tramelo_engine/tramelo_engine.h"

#include "bench/support/loaded_engine_plugin.h"
#include "bench/support/mix_export_sources.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>

namespace tramelo
{
namespace
{
using bench::awaitTask;
using mix_export_bench::benchFolder;
using mix_export_bench::clipSeconds;
using mix_export_bench::exportRate;
using mix_export_bench::exportRows;
using mix_export_bench::timeProgram;
using mix_export_bench::writeSources;
constexpr const char* sourcesFolder = "tramelo-export-run-bench";

// The engine plug-in on the virtual device with the 32 clips loaded, as a project load leaves it.
class LoadedEngine
{
public:
    explicit LoadedEngine(const juce::Array<juce::File>& sources)
    {
        if (! plugin.started)
        {
            failure = plugin.failure;
            return;
        }
        for (int row = 0; row < exportRows; ++row)
        {
            const auto rowId = awaitTask(TrameloEngine::addRow("Row " + std::to_string(row), 0)).value();
            const auto loaded = awaitTask(
                TrameloEngine::loadClipDetailed(row, rowId, sources[row].getFullPathName().toStdString(), 0.0, clipSeconds, 0.0));
            if (! loaded.succeeded() || ! succeeded(loaded.value()))
            {
                failure = "a clip did not load";
                return;
            }
        }
        ready = true;
    }

    bool ready = false;
    std::string failure;

private:
    bench::LoadedEnginePlugin plugin;
};

void BM_ExportRun(benchmark::State& state, const std::string& format)
{
    const juce::ScopedJuceInitialiser_GUI juceRunning;
    const auto sources = writeSources(benchFolder(sourcesFolder));
    if (sources.size() != exportRows)
        return state.SkipWithError("could not write the source files");
    LoadedEngine engine(sources);
    if (! engine.ready)
        return state.SkipWithError(("the engine plug-in is not ready: " + engine.failure).c_str());

    const auto folder = benchFolder(sourcesFolder);
    const bool direct = format == "wav";
    const auto rendered = folder.getChildFile(direct ? "export.wav" : "export_raw.wav");
    const auto converted = folder.getChildFile("export." + juce::String(format));
    AudioExportPlanSettings plan;
    plan.format = format;
    plan.sampleRate = static_cast<int>(exportRate);
    plan.mp3BitrateKbps = 192;

    juce::StringArray sox { "sox", "-m" };
    for (const auto& source : sources)
        sox.add(source.getFullPathName());
    if (format == "mp3")
        sox.addArray({ "-C", "192" });
    sox.add(folder.getChildFile("sox." + juce::String(format)).getFullPathName());
    juce::StringArray ecasound { "ecasound", "-q", "-z:mixmode,sum", "-f:16,2,48000" };
    for (int row = 0; row < exportRows; ++row)
        ecasound.addArray({ "-a:" + juce::String(row + 1), "-i:" + sources[row].getFullPathName() });
    ecasound.addArray({ "-a:all", "-o:" + folder.getChildFile("ecasound.wav").getFullPathName() });

    double renderSeconds = 0.0, stageSeconds = 0.0, soxSeconds = 0.0, ecasoundSeconds = -1.0;
    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        ExportMixRequest request;
        request.outPath = rendered.getFullPathName().toStdString();
        request.sampleRate = static_cast<int64_t>(exportRate);
        request.wavBitDepth = direct ? 16 : 32;
        request.wavDithering = direct;
        request.mp3BitrateKbps = 192;
        const auto written = awaitTask(TrameloEngine::exportMix(request));
        renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (! written.succeeded() || written.value().empty())
            return state.SkipWithError("the render wrote nothing");
        if (! direct)
        {
            const auto stageStart = std::chrono::steady_clock::now();
            const auto input = MediaToolInput::open(written.value());
            if (! input.has_value())
                return state.SkipWithError("the render could not be read");
            converted.deleteFile();
            const auto result = MediaConversion::exportTo(*input, AudioExportPlan::buildEncodeArgs(plan), format,
                                                          converted.getFullPathName().toStdString(), MediaConversion::expansionCap);
            stageSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stageStart).count();
            if (result.outcome != MediaConversionOutcome::converted)
                return state.SkipWithError("the media tool's conversion failed");
        }
        state.SetIterationTime(renderSeconds + stageSeconds);
        soxSeconds = timeProgram(sox);
        if (direct)
            ecasoundSeconds = timeProgram(ecasound);
    }
    const double exportSeconds = renderSeconds + stageSeconds;
    state.counters["render_s"] = renderSeconds;
    state.counters["stage_s"] = stageSeconds;
    state.counters["sox_s"] = soxSeconds;
    if (direct)
        state.counters["ecasound_s"] = ecasoundSeconds;
    double faster = -1.0;
    for (const double tool : { soxSeconds, ecasoundSeconds })
        if (tool > 0.0 && (faster < 0.0 || tool < faster))
            faster = tool;
    if (faster > 0.0)
        state.counters["speedup"] = faster / exportSeconds;
    else
        state.SetLabel(format == "mp3" ? "sox failed: MP3 needs libsox-fmt-mp3 (scripts/setup)" : "sox missing: run scripts/setup");
}

BENCHMARK_CAPTURE(BM_ExportRun, wav, std::string("wav"))->Name("ExportRun/wav")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportRun, flac, std::string("flac"))->Name("ExportRun/flac")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportRun, mp3, std::string("mp3"))->Name("ExportRun/mp3")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo
