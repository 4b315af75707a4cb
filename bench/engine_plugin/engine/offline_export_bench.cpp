// The mix export against two command-line mixers on the same files: 32 rows,
// each one 60-second 48 kHz stereo WAV clip, no effects, mixed to one WAV.
// One run times all three and reports the seconds and the ratios; the goal is
// an export at least 3 times faster than the faster of sox and ecasound.
// The engine holds the clips decoded, as it does once a project is loaded, so
// its figure is the render and the file; the two tools read their files.
#include "bench/engine_plugin/engine/engine_bench_setup.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr double exportRate = 48000.0;
constexpr int exportRows = 32;
constexpr double clipSeconds = 60.0;

juce::File benchFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("tramelo-export-bench");
}

juce::Array<juce::File> writeSources()
{
    juce::Array<juce::File> files;
    const auto folder = benchFolder();
    folder.createDirectory();
    const int frames = static_cast<int>(clipSeconds * exportRate);
    for (int row = 0; row < exportRows; ++row)
    {
        const auto file = folder.getChildFile("row" + juce::String(row) + ".wav");
        files.add(file);
        if (file.existsAsFile())
            continue;
        juce::AudioBuffer<float> buffer(2, frames);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(channel, i, 0.02f * static_cast<float>(std::sin(i * (0.01 + 0.001 * row) + channel)));
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(stream.get(), exportRate, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    }
    return files;
}

// Seconds the program took, or -1 when it is missing or failed.
double timeProgram(const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    const auto started = std::chrono::steady_clock::now();
    if (! process.start(arguments, 0))
        return -1.0;
    if (! process.waitForProcessToFinish(600000) || process.getExitCode() != 0)
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_ExportMixAgainstSoxAndEcasound(benchmark::State& state)
{
    const auto sources = writeSources();
    if (sources.size() != exportRows)
    {
        state.SkipWithError("could not write the source files");
        return;
    }
    bench::BenchEngine bench(exportRate, 512);
    auto& engine = bench.engine;
    while (static_cast<int>(JuceEngineTestAccess::rows(engine).size()) < exportRows)
        engine.addRow("Row", 0);
    engine.graphBatches().beginProjectClipLoad();
    for (int row = 0; row < exportRows; ++row)
        engine.clipSlots().loadClipFromFile(row, JuceEngineTestAccess::rows(engine)[static_cast<size_t>(row)].rowId,
                                sources[row].getFullPathName(), 0.0, clipSeconds, 0.0);
    engine.graphBatches().endProjectClipLoad();

    OfflineExportOptions options;
    options.sampleRate = exportRate;
    options.wavBitDepth = 16;
    options.wavDithering = false;
    const auto folder = benchFolder();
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
