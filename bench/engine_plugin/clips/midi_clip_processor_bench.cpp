#include "engine_plugin/bridge/engine_assets_root.h"
#include "engine_plugin/clips/timeline_midi_clip_processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace tramelo_engine
{
namespace
{
using tramelo::embedding::EncodableMap;
using tramelo::embedding::EncodableValue;

constexpr double midiBenchRate = 48000.0;
constexpr int midiBenchBlock = 512;

// A one-second tone as a sampled instrument over every key, written once.
class SampledBenchAssets
{
public:
    SampledBenchAssets()
        : folder(std::filesystem::temp_directory_path() / ("tramelo-midi-bench-" + std::to_string(::getpid()))),
          previous(getEngineAssetsRoot())
    {
        std::filesystem::create_directories(folder / "Kit");
        juce::AudioBuffer<float> tone(1, 48000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample(0, i, 0.5f * std::sin(static_cast<float>(i) * 0.05f));
        juce::WavAudioFormat wav;
        auto stream = juce::File(juce::String((folder / "Kit/tone.wav").string())).createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.release(), midiBenchRate, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples());
        writer.reset();
        std::ofstream(folder / "Kit/kit.sfz") << "<region> sample=tone.wav lokey=0 hikey=127 pitch_keycenter=60\n";
        setEngineAssetsRoot(juce::String(folder.string()));
    }

    ~SampledBenchAssets()
    {
        setEngineAssetsRoot(previous);
        std::filesystem::remove_all(folder);
    }

private:
    std::filesystem::path folder;
    juce::String previous;
};

struct ModelKind
{
    const char* name;
    const char* instrumentId;
    double granular;
};

// The ten synth models (by a registry instrument of each kind), then the
// sampled instrument played straight and as grains.
constexpr ModelKind modelKinds[] = {
    { "basic", "tramelo.basic_synth", 0.0 },     { "bass", "tramelo.bass_mono", 0.0 },
    { "pad", "tramelo.soft_pad", 0.0 },          { "lead", "tramelo.super_saw", 0.0 },
    { "pluck", "tramelo.gentle_pluck", 0.0 },    { "keys", "tramelo.warm_keys", 0.0 },
    { "brass", "tramelo.analog_brass", 0.0 },    { "wavetable", "tramelo.zorbit_wavetable", 0.0 },
    { "harmonic", "tramelo.night_bell", 0.0 },   { "drum", "tramelo.drum_808_starter", 0.0 },
    { "sampled", "sfz_asset:Kit/kit.sfz", 0.0 }, { "granular", "sfz_asset:Kit/kit.sfz", 1.0 },
};

struct BenchLinks
{
    RenderClock clock = RenderClock::startingAt(0.0);
    std::atomic<double> sampleRate { midiBenchRate };
    std::atomic<bool> playing { true };
    ClipEngineLinks links() { return { &clock, &sampleRate, &playing, nullptr }; }
};

// Plays blocks on a running transport, wrapping before the notes end.
void playBlocks(benchmark::State& state, TimelineMidiClipProcessor& clip, BenchLinks& links, double wrapSeconds,
                int blockSize = midiBenchBlock)
{
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    double t = 0.0;
    for (auto _ : state)
    {
        links.clock = RenderClock::startingAt(t);
        clip.processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
        t += blockSize / midiBenchRate;
        if (t >= wrapSeconds)
            t = 0.0;
    }
    // A block's mean wall time over its real-time budget (10.7 ms at 512 samples, 48 kHz).
    state.counters["budgetFraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / midiBenchRate,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// N clip notes sounding together, for each model kind, in blocks of a size;
// args: kind, voices, block size.
void soundingVoicesPerModel(benchmark::State& state)
{
    static SampledBenchAssets assets;
    const auto& kind = modelKinds[state.range(0)];
    const auto voices = static_cast<int>(state.range(1));
    const auto blockSize = state.range(2);
    state.SetLabel(kind.name);
    std::vector<MidiClipNote> notes;
    for (int i = 0; i < voices; ++i)
    {
        MidiClipNote note;
        note.pitch = 30 + (i * 5) % 70;
        note.startBeat = 0.0;
        note.lengthBeats = 64.0;
        note.velocity = 0.6;
        notes.push_back(note);
    }
    EncodableMap params;
    params[EncodableValue("granularMode")] = EncodableValue(kind.granular);
    BenchLinks links;
    TimelineMidiClipProcessor clip(links.links());
    clip.setClipContent(notes, kind.instrumentId, kind.name, params, 120.0);
    clip.setTimeline(0.0, 1000.0, 0.0);
    clip.prepareToPlay(midiBenchRate, static_cast<int>(blockSize));
    playBlocks(state, clip, links, 20.0, static_cast<int>(blockSize));
}
BENCHMARK(soundingVoicesPerModel)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, 11, 1), { 1, 16, 64, 256 }, { midiBenchBlock } })
    ->Unit(benchmark::kMicrosecond);
// The voice budget: 256 voices of every synth model in 256-sample blocks at
// 48 kHz must each take under half of a block's time on one core
// (budgetFraction below 0.5).
BENCHMARK(soundingVoicesPerModel)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, 9, 1), { 256 }, { 256 } })
    ->Unit(benchmark::kMicrosecond);
// The most a clip can ask of the audio thread: clip notes have no voice
// limit, so every one of the largest clip's notes may sound at once (basic
// synth, 256-sample blocks); budgetFraction above 1 is a dropout in every block.
BENCHMARK(soundingVoicesPerModel)
    ->Args({ 0, TimelineMidiClipProcessor::maximumNotes, 256 })
    ->Unit(benchmark::kMillisecond);

// The largest clip: 16,384 short notes, a few sounding at any time; the
// per-block scan over every note is the cost.
void sixteenThousandNoteClip(benchmark::State& state)
{
    std::vector<MidiClipNote> notes;
    for (int i = 0; i < TimelineMidiClipProcessor::maximumNotes; ++i)
    {
        MidiClipNote note;
        note.pitch = 36 + i % 48;
        note.startBeat = i * 0.125;
        note.lengthBeats = 0.25;
        note.velocity = 0.7;
        notes.push_back(note);
    }
    BenchLinks links;
    TimelineMidiClipProcessor clip(links.links());
    clip.setClipContent(notes, "tramelo.basic_synth", "Basic Synth", {}, 120.0);
    clip.setTimeline(0.0, 10000.0, 0.0);
    clip.prepareToPlay(midiBenchRate, midiBenchBlock);
    playBlocks(state, clip, links, 1000.0);
}
BENCHMARK(sixteenThousandNoteClip)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo_engine
