// The export's render loop allocates only when a block's length changes:
// after its first block, every block (pre-roll, content and tail, each as
// long as the first) allocates and frees nothing, whatever the mix holds.
#include "engine_plugin/effects/effect_parameter_access.h"
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/engine/engine_processor_base.h"
#include "engine_plugin/engine/offline_export_graph.h"
#include "engine_plugin/engine/offline_export_render.h"
#include "engine_plugin/hosting/plugin_catalog.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/engine/wav_read_back.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"
#include "tests/engine_plugin/instruments/instrument_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
constexpr double exportRate = 48000.0;
constexpr int exportBlock = 512;
// One second at 48000 Hz is 93.75 blocks of 512 samples, so the content takes up 94 blocks.
constexpr double exportSeconds = 1.0;

// What a case's model refers to: the audio file, the sampled kit and the test plug-ins.
struct ExportSources
{
    juce::String audioFile;
    juce::String kit;
    juce::String hostedInstrument;
    juce::String hostedEffect;
};

// One case of the parameterised test. The cases are made before any fixture exists, so fill
// receives the paths later, from the running test. It may rely on rows[0] being there with row id
// 1, which the test adds before calling it.
struct ExportedContent
{
    std::string name;
    std::function<void(OfflineExportModel&, const ExportSources&)> fill;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const ExportedContent& content, std::ostream* out)
{
    *out << content.name;
}

// The row id is the one the parameterised test gives its only row; a clip meant for another row
// has to change it, as the latency test does. Clips that share a model pass distinct ids.
OfflineExportClip audioClip(const ExportSources& sources, std::int32_t id = 1)
{
    OfflineExportClip clip;
    clip.alive = true;
    clip.clipId = id;
    clip.rowId = 1;
    clip.lengthSec = exportSeconds;
    clip.sourceFilePath = sources.audioFile;
    return clip;
}

// A note at every quarter beat (120 bpm) over the clip, on changing keys.
std::vector<OfflineExportNote> steadyNotes()
{
    std::vector<OfflineExportNote> notes;
    // The keys run 48, 53, 58, 63, 68, then wrap to 49, 54, 59. A length of 0.2 beats ends each
    // note before the next one starts, and the last starts at beat 1.75, within the two beats that
    // one second holds at 120 bpm.
    for (int i = 0; i < 8; ++i)
        notes.push_back({ {}, 48 + (i * 5) % 24, i * 0.25, 0.2, 0.8 });
    return notes;
}

// Bursts of 300 notes that start together and end together: hundreds of
// events in one block, far beyond the few dozen a graph's MIDI buffer holds
// as JUCE prepares it.
std::vector<OfflineExportNote> denseNotes()
{
    std::vector<OfflineExportNote> notes;
    // Integer division puts the bursts at beats 0, 0.5, 1.0 and 1.5. With 300 notes over 128 keys,
    // a burst strikes each key two or three times, so the same pitch also overlaps itself.
    for (int i = 0; i < 1200; ++i)
        notes.push_back({ {}, i % 128, (i / 300) * 0.5, 0.25, 0.5 });
    return notes;
}

// The instrument string serves as both id and name: a built-in id, a kit path or a plug-in file.
// Notes and parameters are taken by value and moved into the clip.
OfflineExportClip midiClip(const juce::String& instrument, std::vector<OfflineExportNote> notes, std::int32_t id = 1,
                           juce::NamedValueSet params = {})
{
    OfflineExportClip clip;
    clip.alive = true;
    clip.isMidi = true;
    clip.clipId = id;
    clip.rowId = 1;
    clip.lengthSec = exportSeconds;
    clip.midiInstrumentId = instrument;
    clip.midiInstrumentName = instrument;
    clip.midiNotes = std::move(notes);
    clip.midiParams = std::move(params);
    return clip;
}

// A lane that moves over the whole export.
std::vector<AutomationPoint> movingLane()
{
    // The last point, at 1000, falls on the end of the one-second export, so no stretch of the
    // content is left with a constant value.
    return { { 0.0, 0.2f }, { 400.0, 0.9f }, { 1000.0, 0.4f } };
}

OfflineExportEffect effectNamed(const juce::String& name)
{
    OfflineExportEffect effect;
    effect.name = name;
    return effect;
}

// The values index the prefixes array in effectCase, so both must keep the same order.
enum class Chain
{
    row,
    group,
    master
};

// A lane moving the first continuous parameter of the effect at a chain
// position (the hosted test effect's is its gain) in every block, a little
// way from its default, so that the clip is still heard through it.
EffectParameterLane laneOnFirstContinuousParameter(const juce::String& effect, int effectIndex)
{
    EffectParameterLane lane;
    lane.effectIndex = effectIndex;
    lane.points = movingLane();
    // These values stand when the loop below finds nothing: for the "hosted" placeholder, which is
    // no built-in name, and for an effect without a float parameter.
    lane.parameterId = "Gain";
    lane.min = 0.9f;
    lane.max = 1.0f;
    if (const auto made = createBuiltInEffect(effect))
        for (const auto& description : describeEffectParameters(*made))
            if (description["type"].toString() == "float")
            {
                const double low = description["min"];
                const double high = description["max"];
                const double start = description["default"];
                lane.parameterId = description["id"].toString();
                lane.min = static_cast<float>(start);
                // Moves one hundredth of the way towards whichever end of the range is farther
                // from the default. With a range of 0 to 3 and a default of 1 the distances are 2
                // up and 1 down, so the lane spans 1 to 1.02. With a default at the top of 0 to 1
                // it goes down to 0.99, and max is then below min.
                lane.max = static_cast<float>(start + 0.01 * (high - start > start - low ? high - start : low - start));
                // Stops at the first float parameter; without this the last one would win.
                break;
            }
    return lane;
}

// An effect after an audio clip, in the row's chain, a group's or the
// master's, with a bypassed second one of its kind behind it; in a row's and
// the master's chain a lane moves each of them.
ExportedContent effectCase(const juce::String& effect, Chain chain, std::string name = {})
{
    static const char* const prefixes[] = { "RowEffect_", "GroupEffect_", "MasterEffect_" };
    // GoogleTest accepts only letters, digits and underscores in a case name, so spaces and
    // hyphens are taken out of the effect's name.
    if (name.empty())
        name = prefixes[static_cast<int>(chain)] + effect.removeCharacters(" -").toStdString();
    // The lambda runs long after effectCase has returned, so it holds its own copies of the effect
    // name and the chain.
    return { name, [effect, chain](OfflineExportModel& m, const ExportSources& s) {
                m.clips = { audioClip(s) };
                // "hosted" is swapped for the plug-in's file only here, because that path comes
                // from the fixture's sources.
                const auto made = effectNamed(effect == "hosted" ? s.hostedEffect : effect);
                auto bypassed = made;
                bypassed.bypassed = true;
                // The indices are positions in the chain: 0 is the active effect and 1 the
                // bypassed one, so automation of a bypassed effect is covered too.
                const std::vector<EffectParameterLane> lanes { laneOnFirstContinuousParameter(effect, 0),
                                                               laneOnFirstContinuousParameter(effect, 1) };
                if (chain == Chain::row)
                {
                    m.rows[0].effects = { made, bypassed };
                    m.rows[0].effectLanes = lanes;
                }
                else if (chain == Chain::master)
                {
                    m.masterEffects = { made, bypassed };
                    m.masterEffectLanes = lanes;
                }
                else
                    m.groups = { { "G", { 1 }, 1.8f, 0.4f, false, { made, bypassed } } };
            } };
}

std::vector<ExportedContent> everyExportedContent()
{
    const auto params = [](std::initializer_list<std::pair<const char*, double>> values) {
        juce::NamedValueSet set;
        for (const auto& [key, value] : values)
            set.set(key, value);
        return set;
    };
    std::vector<ExportedContent> cases {
        { "AudioClip", [](OfflineExportModel& m, const ExportSources& s) { m.clips = { audioClip(s) }; } },
        { "PitchedStretchedReversedAudioClip",
          [](OfflineExportModel& m, const ExportSources& s) {
              // Three clips on one row sound together, so the pitched, the stretched and the
              // reversed reading are all at work in the same blocks. The fades take 0.2 and 0.3 of
              // the one second and do not meet.
              auto pitched = audioClip(s, 1);
              pitched.pitchSemitones = 5.0f;
              auto stretched = audioClip(s, 2);
              stretched.tempoRatio = 1.3;
              stretched.preservePitch = true;
              auto reversed = audioClip(s, 3);
              reversed.reversed = true;
              reversed.fadeInSec = 0.2;
              reversed.fadeOutSec = 0.3;
              m.clips = { pitched, stretched, reversed };
          } },
        { "BuiltInInstrumentClips",
          [](OfflineExportModel& m, const ExportSources&) {
              const char* const instruments[] = { "tramelo.basic_synth",     "tramelo.bass_mono",     "tramelo.soft_pad",
                                                  "tramelo.super_saw",       "tramelo.gentle_pluck",  "tramelo.vanilla_poly",
                                                  "tramelo.analog_brass",    "tramelo.zorbit_wavetable", "tramelo.night_bell",
                                                  "tramelo.drum_808_starter" };
              // Each instrument gets its own clip with its own id, counted up from 1, and they all
              // play at once on the row.
              std::int32_t id = 1;
              for (const auto* instrument : instruments)
                  m.clips.push_back(midiClip(instrument, steadyNotes(), id++));
          } },
        { "DenseBuiltInInstrumentClip",
          [](OfflineExportModel& m, const ExportSources&) { m.clips = { midiClip("tramelo.basic_synth", denseNotes()) }; } },
        { "SampledVoiceClips",
          [params](OfflineExportModel& m, const ExportSources& s) {
              // The same kit is played three ways: with no parameters set, in granular mode, and
              // cut into eight slices with the sample reversed.
              m.clips = { midiClip(s.kit, steadyNotes(), 1),
                          midiClip(s.kit, steadyNotes(), 2, params({ { "granularMode", 1.0 } })),
                          midiClip(s.kit, steadyNotes(), 3,
                                   params({ { "sliceMode", 1.0 }, { "sliceCount", 8.0 }, { "reverseSample", 1.0 },
                                            { "samplePlayMode", 1.0 } })) };
          } },
        { "DenseSampledVoiceClip",
          [](OfflineExportModel& m, const ExportSources& s) { m.clips = { midiClip(s.kit, denseNotes()) }; } },
        // Two clips of the row's plug-in, one with a lane on its parameter.
        { "HostedInstrumentClips",
          [](OfflineExportModel& m, const ExportSources& s) {
              // Both clips name the same plug-in on the same row but have different ids. Only the
              // first gets a lane, so an automated and a plain clip run side by side.
              m.clips = { midiClip(s.hostedInstrument, steadyNotes(), 1), midiClip(s.hostedInstrument, steadyNotes(), 2) };
              EffectParameterLane lane;
              lane.parameterId = "Gain";
              lane.points = movingLane();
              m.clips[0].pluginLanes = { lane };
          } },
        { "DenseHostedInstrumentClips",
          [](OfflineExportModel& m, const ExportSources& s) {
              m.clips = { midiClip(s.hostedInstrument, denseNotes(), 1), midiClip(s.hostedInstrument, denseNotes(), 2) };
          } },
        // Volume, gain and pan lanes of a row and the master, and a lane on
        // an effect of each chain.
        { "AutomationLanes",
          [](OfflineExportModel& m, const ExportSources& s) {
              m.clips = { audioClip(s) };
              auto& row = m.rows[0];
              row.volumeAutomation = movingLane();
              row.gainAutomation = movingLane();
              row.panAutomation = movingLane();
              row.effects = { effectNamed("Gain") };
              row.effectLanes = { { 0, "Volume", 0.0f, 3.0f, movingLane() } };
              m.masterGainAutomation = movingLane();
              m.masterPanAutomation = movingLane();
              m.masterEffects = { effectNamed("Gain") };
              m.masterEffectLanes = { { 0, "Volume", 0.0f, 3.0f, movingLane() } };
          } },
    };
    // Built from the factory's own list of names, so an effect added there gets its row, group and
    // master case without a change here.
    for (const auto chain : { Chain::row, Chain::group, Chain::master })
        for (const auto& effect : builtInEffectNames())
            cases.push_back(effectCase(effect, chain));
    // The hosted effect is not in that list and needs a case for each chain of its own.
    cases.push_back(effectCase("hosted", Chain::row, "RowEffect_Hosted"));
    cases.push_back(effectCase("hosted", Chain::group, "GroupEffect_Hosted"));
    cases.push_back(effectCase("hosted", Chain::master, "MasterEffect_Hosted"));
    return cases;
}

// Used in two ways: as running totals when read at the end of a block, and as the difference
// between two such totals in what renderCounted returns.
struct BlockCounts
{
    long allocations = 0;
    long frees = 0;
};

// The TEST_F tests share this fixture but have no parameter, so neither they nor the fixture's own
// code may call GetParam.
class OfflineExportAllocationTest : public ::testing::TestWithParam<ExportedContent>
{
protected:
    static void SetUpTestSuite() { initialiseJuceForProcess(); }

    OfflineExportAllocationTest()
    {
        // Set before the formats are registered and before a test body runs, so that the data
        // folder lies in this test's temporary folder.
        environment.set("XDG_DATA_HOME", (folder / "data").string());
        formats.registerBasicFormats();
        // The manager takes ownership of the format.
        pluginFormats.addFormat(new juce::VST3PluginFormat());
        // Two seconds of stereo, twice the length of the clips that play it. The second channel
        // runs at double the frequency of the first, so the channels differ.
        writeTestWav(juce::File(sources.audioFile), 2, static_cast<int>(exportRate * 2), exportRate,
                     [](int channel, int i) { return 0.3f * std::sin(0.02f * static_cast<float>(i * (channel + 1))); });
        writeLevelWav(folder / "assets/instruments/Kit/Samples/tone.wav", 48000, 0.3f);
        // A single region spans keys 0 to 127, so every key in the steady and dense notes finds a
        // sample to play.
        writeTextFile(folder / "assets/instruments/Kit/kit.sfz",
                      "<region> sample=Samples/tone.wav lokey=0 hikey=127 pitch_keycenter=60\n");
    }

    using GraphBuild = std::function<bool(OfflineExportGraph&, double rate, int block, juce::String& error)>;

    // Renders to a file on a worker thread, as the engine's export job does,
    // while this thread runs the message loop for the graph's build and
    // release; answers the worker's heap use in each block after the first,
    // from the end of the block before to the end of this one.
    std::vector<BlockCounts> renderCounted(const OfflineExportModel& model, const GraphBuild& build,
                                           double endSeconds = exportSeconds)
    {
        // Filled by the worker through the progress callback and read here only after the join, so
        // it needs no lock.
        std::vector<BlockCounts> atBlockEnds;
        atBlockEnds.reserve(1 << 14); // recording a block must not allocate either
        OfflineExportOptions options;
        options.sampleRate = exportRate;
        options.wavBitDepth = 24;
        const OfflineRenderRequest request { output, normaliseExportOptions(options), exportBlock, endSeconds,
                                             [&atBlockEnds](double) {
                                                 // Stops recording when the reserved room is used up,
                                                 // since growing the vector would itself count as an
                                                 // allocation. The 16384 entries last for about 175
                                                 // seconds of audio at this rate and block size.
                                                 if (atBlockEnds.size() < atBlockEnds.capacity())
                                                     atBlockEnds.push_back({ tramelo::testing::countedAllocations(),
                                                                             tramelo::testing::countedFrees() });
                                             } };
        // Reset before the worker starts, so the totals belong to this render alone.
        tramelo::testing::resetCountedAllocations();
        std::atomic<bool> done { false };
        juce::String written;
        std::thread worker([&] {
            {
                // The inner scope ends the counting before done is set.
                const tramelo::testing::ScopedAllocationCount counted;
                written = renderOfflineExport(request, model, build);
            }
            done = true;
        });
        // The loop has to run before the join: joining at once would block this thread, and the
        // worker would wait for a build that needs its messages.
        EXPECT_TRUE(tramelo::testing::pumpMessageLoopUntil([&] { return done.load(); }, 120000));
        worker.join();
        // The render answers with the path of the file it wrote, so any other text means that it
        // failed. Reading it is sound only after the join.
        EXPECT_EQ(written, output.getFullPathName());

        // The last call reports the end, after the loop has let go of its buffers.
        if (! atBlockEnds.empty())
            atBlockEnds.pop_back();
        std::vector<BlockCounts> blocks;
        // Turns running totals into counts for each block: totals of 10, 10 and 12 give 0 and 2.
        // Starting at 1 leaves out the first block together with the graph's build, and a list of
        // one entry or none gives an empty result.
        for (std::size_t b = 1; b < atBlockEnds.size(); ++b)
            blocks.push_back({ atBlockEnds[b].allocations - atBlockEnds[b - 1].allocations,
                               atBlockEnds[b].frees - atBlockEnds[b - 1].frees });
        return blocks;
    }

    // The export graph of the model, as the engine builds it.
    GraphBuild buildOf(const OfflineExportModel& model, const ScannedPluginList& plugins = scannedTestPlugins())
    {
        // model and plugins are captured by reference, so both must live until renderCounted has
        // returned.
        return [this, &model, &plugins](OfflineExportGraph& graph, double rate, int block, juce::String& error) {
            const OfflineExportServices services { formats, pluginFormats, plugins,
                                                   [this](const juce::File& file) {
                                                       // A file that no format can read leaves the reader
                                                       // null, and the source then carries a null asset and
                                                       // false.
                                                       std::unique_ptr<juce::AudioFormatReader> reader(
                                                           formats.createReaderFor(file));
                                                       return OfflineClipSource {
                                                           reader != nullptr ? makeDecodedClipAudioAsset(*reader) : nullptr,
                                                           reader != nullptr };
                                                   } };
            const bool built = buildOfflineExportGraph(model, rate, block, services, graph, error);
            // An EXPECT, because an ASSERT returns without a value and cannot stand in a lambda
            // that answers a bool. The result goes on to the render, which has to know whether
            // there is a graph.
            EXPECT_TRUE(built) << error;
            return built;
        };
    }

    // Declared first because root, sources and output are initialised from it. It is also
    // destroyed last, after the members that hold paths inside it.
    tramelo::testing::TemporaryFolder folder;
    tramelo::testing::ScopedEnvironment environment;
    ScopedInstrumentAssetRoot root { folder.path() };
    // The order follows ExportSources: audio file, kit, instrument, effect. The kit's path is
    // relative to the asset root set just above, and the constructor writes the kit there.
    ExportSources sources { juce::String((folder / "sine.wav").string()),
                            "sfz_asset:assets/instruments/Kit/kit.sfz",
                            scannedTestPluginFile("Tramelo Test Instrument"),
                            scannedTestPluginFile("Tramelo Test Gain") };
    juce::File output { juce::String((folder / "mix.wav").string()) };
    juce::AudioFormatManager formats;
    juce::AudioPluginFormatManager pluginFormats;
};

TEST_P(OfflineExportAllocationTest, BlocksAfterTheFirstAllocateAndFreeNothing)
{
    OfflineExportModel model;
    model.rows.push_back({});
    // The row has to exist before fill runs, since the cases index rows[0] and their clips name
    // row 1.
    model.rows[0].rowId = 1;
    GetParam().fill(model, sources);

    const auto blocks = renderCounted(model, buildOf(model));
    const auto preRollBlocks = static_cast<std::size_t>(offlinePreRollSamples(exportRate, exportBlock) / exportBlock);
    // Rounded up, as the last 0.75 of a block still needs a block: 93.75 becomes 94.
    const auto contentBlocks = static_cast<std::size_t>(std::ceil(exportSeconds * exportRate / exportBlock));
    // The added one is the first block, which renderCounted leaves out. The tail adds blocks
    // beyond this sum, so the count is a lower bound. Without the check, an empty list would pass
    // the zero counts below.
    ASSERT_GE(blocks.size() + 1, preRollBlocks + contentBlocks) << "every block of the export was counted";
    // Where it happened: the first few blocks that allocated or freed.
    long allocations = 0;
    long frees = 0;
    std::string where;
    int reported = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b)
    {
        allocations += blocks[b].allocations;
        frees += blocks[b].frees;
        // Blocks are numbered from 0 here, so with ten pre-roll blocks the numbers 0 to 9 are
        // marked as pre-roll.
        const auto block = b + 1; // the first block is not among them
        // reported goes up only for a block that allocated or freed, because the left side is
        // tested first. Thus the first four such blocks are listed, as in " block 7 (pre-roll):
        // 2/1;", while the totals still take in every block.
        if ((blocks[b].allocations != 0 || blocks[b].frees != 0) && reported++ < 4)
            where += " block " + std::to_string(block) + (block < preRollBlocks ? " (pre-roll)" : "") + ": "
                   + std::to_string(blocks[b].allocations) + "/" + std::to_string(blocks[b].frees) + ";";
    }
    EXPECT_EQ(allocations, 0) << "allocations/frees:" << where;
    EXPECT_EQ(frees, 0) << "allocations/frees:" << where;

    const auto wav = readWav(output);
    ASSERT_TRUE(wav.opened);
    // A render of silence could also get by without touching the heap, so the file has to hold an
    // audible signal for the zero counts to mean anything.
    EXPECT_GT(wav.samples.getMagnitude(0, 0, wav.samples.getNumSamples()), 0.01f) << "the export really played";
}

// A hosted effect that reports its latency once it processes, in the
// pre-roll: the graph sorts its render sequence again on the message thread,
// and the render takes the new one up without allocating or freeing.
TEST_F(OfflineExportAllocationTest, ALatencyReportedInThePreRollIsTakenUpWithoutAllocating)
{
    // Set on the fixture's environment, so that it holds for the scan and for the render after it.
    environment.set("TRAMELO_TEST_CRASH_AT", "latency");
    // Declared outside the block because the catalog fills it and the render uses it after the
    // catalog is gone.
    ScannedPluginList crasher;
    {
        // A second environment limits the changed home and cache folders to the scan.
        tramelo::testing::ScopedEnvironment scanning;
        scanning.set("HOME", (folder / "home").string());
        scanning.set("XDG_CACHE_HOME", (folder / "cache").string());
        const auto plugs = juce::File(juce::String((folder / "plugs").string()));
        copyTestPlugins(plugs, { "Tramelo Test Crasher" });
        PluginCatalog catalog(crasher, pluginScannerProgram(), 30000);
        catalog.setPluginSearchPaths({ plugs.getFullPathName() });
        // Called for the scan it sets off; the result is read from crasher, which the catalog was
        // given.
        catalog.getKnownPlugins();
    }
    ASSERT_EQ(crasher.getNumTypes(), 1);
    OfflineExportModel model;
    model.rows.resize(2);
    model.rows[0].rowId = 1;
    model.rows[1].rowId = 2;
    // Only the first row holds the effect. When its latency is reported, the graph has to delay
    // the second row to keep both in time, so the new render sequence differs from the old one.
    model.rows[0].effects = { effectNamed(crasher.getTypes()[0].fileOrIdentifier) };
    auto beside = audioClip(sources, 2);
    beside.rowId = 2;
    model.clips = { audioClip(sources, 1), beside };

    // The crasher's own list is passed, since the default one comes from a different scan.
    const auto blocks = renderCounted(model, buildOf(model, crasher));
    long allocations = 0;
    long frees = 0;
    for (const auto& counts : blocks)
    {
        allocations += counts.allocations;
        frees += counts.frees;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
}

// A processor that allocates and frees in every block: the counting sees it.
TEST_F(OfflineExportAllocationTest, AnAllocationInABlockIsCounted)
{
    // Guards the tests above against passing for the wrong reason: if the counter missed what the
    // audio callback does, their zeros would prove nothing.
    class Allocating final : public EngineProcessorBase
    {
    public:
        const juce::String getName() const override { return "Allocating"; }
        void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            // Allocates twice, for the vector object and for its samples, and then frees the pair
            // kept from the block before. The first block has nothing to free, but it is not among
            // the counted ones.
            kept = std::make_unique<std::vector<float>>(buffer.getNumSamples(), 0.5f);
            buffer.copyFrom(0, 0, kept->data(), buffer.getNumSamples());
        }

    private:
        std::unique_ptr<std::vector<float>> kept;
    };
    const auto blocks = renderCounted({}, [](OfflineExportGraph& graph, double rate, int block, juce::String&) {
        // The output node takes its channel count from the graph when it is added, so the layout
        // must be set first or the connections below would be refused.
        graph.setPlayConfigDetails(0, 2, rate, block);
        auto out = graph.addNode(std::make_unique<juce::AudioProcessorGraph::AudioGraphIOProcessor>(
            juce::AudioProcessorGraph::AudioGraphIOProcessor::audioOutputNode));
        auto node = graph.addNode(std::make_unique<Allocating>());
        for (int channel = 0; channel < 2; ++channel)
            graph.addConnection({ { node->nodeID, channel }, { out->nodeID, channel } });
        // Prepared last, when the nodes and connections are in place.
        graph.prepareToPlay(rate, block);
        return true;
    }, 0.1);
    // Makes sure that the loop below has blocks to look at; 0.1 seconds is 4800 samples, which
    // fill ten blocks.
    ASSERT_GT(blocks.size(), 2u);
    for (const auto& counts : blocks)
    {
        EXPECT_GE(counts.allocations, 1);
        EXPECT_GE(counts.frees, 1);
    }
}

// Only the TEST_P body is repeated for every case; the TEST_F tests run once. The case names
// become part of the test names and must therefore be unique.
INSTANTIATE_TEST_SUITE_P(Every, OfflineExportAllocationTest, ::testing::ValuesIn(everyExportedContent()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tramelo_engine::testing
