// The mix export against two command-line mixers on the same files: 32 rows,
// each one 60-second 48 kHz stereo WAV clip, no effects, mixed to one WAV.
// One run times all three and reports the seconds and the ratios; the goal is
// an export at least 3 times faster than the faster of sox and ecasound.
// The engine holds the clips decoded, as it does once a project is loaded, so
// its figure is the render and the file; the two tools read their files.
#include "bench/engine_plugin/engine/engine_bench_setup.h"

#include "bench/support/mix_export_sources.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace tramelo_engine
{
namespace
{
using tramelo::mix_export_bench::benchFolder;
using tramelo::mix_export_bench::clipSeconds;
using tramelo::mix_export_bench::exportRate;
using tramelo::mix_export_bench::exportRows;
using tramelo::mix_export_bench::timeProgram;
using tramelo::mix_export_bench::writeSources;
constexpr const char* sourcesFolder = "tramelo-export-bench";


void BM_ExportMixAgainstSoxAndEcasound(benchmark::State& state)
{
    const auto sources = writeSources(benchFolder(sourcesFolder));
    if (sources.size() != exportRows)
    {
        state.SkipWithError("could not write the source files");
        return;
    }
    bench::BenchEngine bench(exportRate, 512);
    auto& engine = bench.engine;
    bench.growRowsTo(exportRows);
    engine.graphBatches().beginProjectClipLoad();
    for (int row = 0; row < exportRows; ++row)
        engine.clipSlots().loadClipFromFile(row, JuceEngineTestAccess::rows(engine)[static_cast<size_t>(row)].rowId,
                                sources[row].getFullPathName(), 0.0, clipSeconds, 0.0);
    engine.graphBatches().endProjectClipLoad();

    OfflineExportOptions options;
    options.sampleRate = exportRate;
    options.wavBitDepth = 16;
    options.wavDithering = false;
    const auto folder = benchFolder(sourcesFolder);
    const auto exported = folder.getChildFile("export.wav");
    const auto soxOut = folder.getChildFile("sox.wav");
    const auto ecaOut = folder.getChildFile("ecasound.wav");

    juce::StringArray sox { "sox", "-m" };
    juce::StringArray ecasound { "ecasound", "-q", "-z:mixmode,sum", "-f:16,2,48000" };
    for (int row = 0; row < exportRows; ++row)
    {
        sox.add(sources[row].getFullPathName());
        ecasound.add("-a:" + juce::String(row + 1));
        ecasound.add("-i:" + sources[row].getFullPathName());
    }
    sox.add(soxOut.getFullPathName());
    ecasound.add("-a:all");
    ecasound.add("-o:" + ecaOut.getFullPathName());

    double exportSeconds = 0.0;
    double soxSeconds = 0.0;
    double ecasoundSeconds = 0.0;
    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        const auto written = engine.exporter().exportMix(exported, options);
        exportSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (written.isEmpty())
        {
            state.SkipWithError("the export wrote nothing");
            return;
        }
        soxSeconds = timeProgram(sox);
        ecasoundSeconds = timeProgram(ecasound);
        state.SetIterationTime(exportSeconds);
    }
    state.counters["export_s"] = exportSeconds;
    state.counters["sox_s"] = soxSeconds;
    state.counters["ecasound_s"] = ecasoundSeconds;
    if (soxSeconds > 0.0)
        state.counters["sox_over_export"] = soxSeconds / exportSeconds;
    if (ecasoundSeconds > 0.0)
        state.counters["ecasound_over_export"] = ecasoundSeconds / exportSeconds;
    double faster = -1.0;
    for (const double tool : { soxSeconds, ecasoundSeconds })
        if (tool > 0.0 && (faster < 0.0 || tool < faster))
            faster = tool;
    if (faster > 0.0)
        state.counters["speedup_vs_faster_tool"] = faster / exportSeconds;
    if (soxSeconds < 0.0 || ecasoundSeconds < 0.0)
        state.SetLabel("sox or ecasound missing or failed: run scripts/setup");
    for (int row = 0; row < exportRows; ++row)
        engine.clipSlots().unloadClip(row);
}
BENCHMARK(BM_ExportMixAgainstSoxAndEcasound)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo_engine
