#include "engine_plugin/bridge/engine_assets_root.h"
#include "engine_plugin/instruments/instrument_render.h"
#include "engine_plugin/instruments/sampled_instrument.h"
#include "engine_plugin/instruments/sfz_definition.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace tramelo_engine
{
namespace
{
// Parsing a 5,000-line SFZ file (a cache miss each time): one region per
// line after a few scope headers.
void parseFiveThousandLineSfz(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("tramelo-sfz-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "Kit");
    {
        std::ofstream out(folder / "Kit/big.sfz");
        out << "<control> default_path=Samples/\n<global> ampeg_release=0.4\n<group> lovel=0 hivel=127\n";
        for (int line = 3; line < 5000; ++line)
            out << "<region> sample=Note " << line << ".wav lokey=" << line % 128 << " hikey=" << line % 128
                << " pitch_keycenter=" << line % 128 << " volume=-3 seq_length=2 seq_position=" << 1 + line % 2
                << " // comment\n";
    }
    const auto previous = getEngineAssetsRoot();
    setEngineAssetsRoot(juce::String(folder.string()));
    for (auto _ : state)
    {
        SampledAssetCache::instance().clear();
        benchmark::DoNotOptimize(parseSfzDefinition("Kit/big.sfz"));
    }
    setEngineAssetsRoot(previous);
    std::filesystem::remove_all(folder);
}
BENCHMARK(parseFiveThousandLineSfz)->Unit(benchmark::kMillisecond);

// A path written with a long run of separators (a damaged or hostile SFZ
// value, 128 KiB of backslashes): normalising it collapses the run.
void normalizeLongSeparatorRun(benchmark::State& state)
{
    const std::string path = "Samples" + std::string(std::size_t { 1 } << 17, '\\') + "kick.wav";
    for (auto _ : state)
        benchmark::DoNotOptimize(normalizeSfzPath(path));
}
BENCHMARK(normalizeLongSeparatorRun)->Unit(benchmark::kMillisecond);

// One line's opcodes where a 128 KiB word without "=" comes before them.
void parseOpcodesAfterALongWord(benchmark::State& state)
{
    const std::string text = std::string(std::size_t { 1 } << 17, 'x') + " sample=kick.wav lokey=36";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseSfzOpcodes(text));
}
BENCHMARK(parseOpcodesAfterALongWord)->Unit(benchmark::kMillisecond);

// Region choice over 1,000 regions, as the audio thread runs it per note:
// the reported time per iteration is the time per note.
void chooseRegionAmongAThousand(benchmark::State& state)
{
    SampledDefinition definition;
    for (int i = 0; i < 1000; ++i)
    {
        SampledRegion region;
        region.loKey = i % 128;
        region.hiKey = std::min(127, region.loKey + 2);
        region.pitchKeyCenter = region.loKey + 1;
        region.loVel = (i / 128) * 16;
        region.hiVel = region.loVel + 15;
        definition.regions.push_back(region);
    }
    int note = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(chooseSampledRegion(definition, note % 128, (note * 7) % 128, note));
        ++note;
    }
}
BENCHMARK(chooseRegionAmongAThousand);

// The offline render of 1,000 one-beat notes at 120 bpm (about 500 s of
// audio). "realTimeMultiple" is the audio's length over the render's time.
void renderThousandOneBeatNotes(benchmark::State& state)
{
    InstrumentRenderRequest request;
    for (int i = 0; i < 1000; ++i)
        request.notes.push_back({ 48 + i % 24, static_cast<double>(i), 1.0, 0.8 });
    double audioSeconds = 0.0;
    for (auto _ : state)
    {
        const auto buffer = renderInstrumentBuffer(request);
        audioSeconds += buffer.getNumSamples() / instrumentRenderSampleRate;
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.counters["realTimeMultiple"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(renderThousandOneBeatNotes)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace tramelo_engine
