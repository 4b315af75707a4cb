#include "tests/engine_plugin/clips/clip_test_support.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"
#include "tests/engine_plugin/instruments/instrument_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/lock_counter.h"
#include "tests/support/temporary_folder.h"

#include "engine_plugin/clips/timeline_midi_clip_processor.h"
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/engine/simple_gain_processor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace tramelo_engine::testing
{
namespace
{
// Watches the audio device's callback: heap use (operator new and malloc,
// their frees) and mutex locks made inside it are counted.
class WatchedCallbackTest : public EngineTest
{
protected:
    void watchCallback(VirtualAudioDeviceOptions::Pacing callbackPacing)
    {
        pacing = callbackPacing;
        tramelo::testing::setAllocationCountCondition(&VirtualAudioIODevice::isInsideDeviceCallback);
        tramelo::testing::setLockCountCondition(&VirtualAudioIODevice::isInsideDeviceCallback);
        auto options = VirtualAudioIODeviceType::getOptions();
        savedOptions = options;
        options.pacing = pacing;
        VirtualAudioIODeviceType::setOptions(options);
        initialiseQuietly();
    }

    void TearDown() override
    {
        tramelo::testing::setAllocationCountCondition(nullptr);
        tramelo::testing::setLockCountCondition(nullptr);
        EngineTest::TearDown();
        VirtualAudioIODeviceType::setOptions(savedOptions);
    }

    // Waits (message loop running) until the device has rendered `count` more blocks.
    void letDeviceRender(int count)
    {
        auto* d = device();
        ASSERT_NE(d, nullptr);
        if (pacing == VirtualAudioDeviceOptions::Pacing::manual)
        {
            d->renderBlocks(count);
            return;
        }
        const auto target = d->getRenderedBlockCount() + count;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (d->getRenderedBlockCount() < target && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        ASSERT_GE(d->getRenderedBlockCount(), target);
    }

    static void resetCounts()
    {
        tramelo::testing::resetCountedAllocations();
        tramelo::testing::resetCountedLocks();
    }

    // Counted locks except JUCE's own per-callback ones, which the engine
    // cannot avoid: the device manager's callback lock, the processor
    // player's locks and each graph node's callback lock (all uncontended
    // while nothing is being rebuilt).
    long engineLocks() const
    {
        auto& graph = JuceEngineTestAccess::graph(*engine);
        std::vector<const void*> framework { &engine->getDeviceManager().getAudioCallbackLock(),
                                             &graph.getCallbackLock() };
        for (auto* node : graph.getNodes())
            if (auto* processor = node->getProcessor())
                framework.push_back(&processor->getCallbackLock());
        const auto* player = reinterpret_cast<const char*>(JuceEngineTestAccess::player(*engine));
        long outside = 0;
        for (const auto& [mutex, count] : tramelo::testing::countedLocksByMutex())
        {
            const auto* at = static_cast<const char*>(mutex);
            const bool inPlayer = player != nullptr && at >= player && at < player + sizeof(juce::AudioProcessorPlayer);
            if (! inPlayer && std::find(framework.begin(), framework.end(), mutex) == framework.end())
                outside += count;
        }
        return outside;
    }

    VirtualAudioDeviceOptions::Pacing pacing = VirtualAudioDeviceOptions::Pacing::manual;
    VirtualAudioDeviceOptions savedOptions;
};

class AudioThreadAllocationTest : public WatchedCallbackTest,
                                  public ::testing::WithParamInterface<VirtualAudioDeviceOptions::Pacing>
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        watchCallback(GetParam());

        // Every kind of bus stage: rows with sources, a volume lane, pan and
        // gain, a group with its meter, master gain and pan.
        for (int i = 0; i < 8; ++i)
            engine->addRow("Row", 0);
        for (int i = 0; i < 9; ++i)
        {
            JuceEngineTestAccess::addRowChainNode(*engine, i, std::make_unique<ConstantSourceProcessor>(0.01f));
            engine->setTrackAutomationPoints(i, { { 0.0, 0.2f }, { 500.0, 1.0f } });
            engine->setRowPan(i, 0.1f * static_cast<float>(i));
        }
        engine->configureTrackGroups({ groupVar("A", { 2, 3, 4 }, 1.5, 0.3) });
        engine->setMasterGain(1.8f);
        engine->setMasterPan(0.4f);
        // Playing with the metronome on: clicks happen while allocations are counted.
        engine->setMetronomeBpm(240.0);
        engine->setMetronomeEnabled(true);
        ASSERT_TRUE(engine->play());
        drainMessages();
    }
};

TEST_P(AudioThreadAllocationTest, SteadyStateRenderingAllocatesNothing)
{
    letDeviceRender(8); // warm-up: the graph installs its render sequence
    tramelo::testing::resetCountedAllocations();
    letDeviceRender(64);
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    EXPECT_EQ(tramelo::testing::countedFrees(), 0);

    auto* d = device();
    ASSERT_NE(d, nullptr);
    juce::AudioBuffer<float> tail(2, 512);
    d->discardCapturedOutput();
    letDeviceRender(1);
    d->readCapturedOutput(tail);
    EXPECT_GT(std::abs(tail.getSample(1, 511)), 0.0f) << "the graph really rendered";
}

TEST_P(AudioThreadAllocationTest, LoopSplitsAndWrapsAllocateNothing)
{
    // A short loop: segments of changing length, and wraps.
    engine->setLoopRegion(true, 0.0, 0.25);
    drainMessages();
    letDeviceRender(8);
    tramelo::testing::resetCountedAllocations();
    letDeviceRender(64);
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    EXPECT_EQ(tramelo::testing::countedFrees(), 0);
}

TEST_P(AudioThreadAllocationTest, PlayingLanesWhileSnapshotsAreRepublishedAllocateNothing)
{
    // Gain, pan and an effect lane on every row, master lanes, all moving.
    for (int i = 0; i < 9; ++i)
    {
        ASSERT_TRUE(engine->effectChains().insertTrackEffect(i, "Gain", true));
        engine->automation().setRowGainAutomationPoints(i, { { 0.0, 0.2f }, { 400.0, 0.9f }, { 800.0, 0.4f } });
        engine->automation().setRowPanAutomationPoints(i, { { 0.0, 0.0f }, { 600.0, 1.0f } });
        engine->automation().setTrackEffectAutomationPoints(i, 1, "Volume", 0.0f, 3.0f, { { 0.0, 0.1f }, { 700.0, 0.8f } });
    }
    engine->automation().setMasterGainAutomationPoints({ { 0.0, 0.5f }, { 500.0, 0.7f } });
    engine->automation().setMasterPanAutomationPoints({ { 0.0, 0.3f }, { 900.0, 0.6f } });
    drainMessages();
    letDeviceRender(8);

    tramelo::testing::resetCountedAllocations();
    for (int round = 0; round < 32; ++round)
    {
        // A new snapshot every couple of blocks, old ones retired meanwhile.
        engine->automation().setRowGainAutomationPoints(round % 9, { { 0.0, 0.3f }, { 1000.0 + round, 0.9f } });
        engine->automation().setMasterEffectAutomationPoints(0, "Volume", 0.0f, 3.0f, { { 0.0, 0.01f * round } });
        letDeviceRender(2);
    }
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    EXPECT_EQ(tramelo::testing::countedFrees(), 0);
    EXPECT_TRUE(JuceEngineTestAccess::rows(*engine)[0].gainProcessor->isAutomationOn()) << "the lanes really played";
}

// Allocates, frees or locks in its block when armed: proves the counting
// sees each kind.
class PlantedAllocation : public EngineProcessorBase
{
public:
    enum class Kind
    {
        none,
        operatorNew,
        cMalloc,
        freeOnly,
        mutexLock
    };
    const juce::String getName() const override { return "PlantedAllocation"; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        switch (kind.load())
        {
            case Kind::operatorNew: kept = new int(1); delete static_cast<int*>(kept); break;
            case Kind::cMalloc: kept = std::malloc(16); std::free(kept); break;
            case Kind::freeOnly: std::free(made.exchange(nullptr)); break;
            case Kind::mutexLock: { const std::lock_guard<std::mutex> guard(planted); } break;
            case Kind::none: break;
        }
    }
    std::atomic<Kind> kind { Kind::none };
    // Made off the audio thread, freed on it.
    std::atomic<void*> made { nullptr };
    // Volatile, so the compiler cannot drop an allocation nobody reads.
    void* volatile kept = nullptr;
    std::mutex planted;
};

TEST_P(AudioThreadAllocationTest, PlantedAllocationsFreesAndLocksAreCounted)
{
    auto planted = std::make_unique<PlantedAllocation>();
    auto* plain = planted.get();
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(planted));
    drainMessages();
    letDeviceRender(8);
    using Kind = PlantedAllocation::Kind;
    const struct
    {
        Kind kind;
        const char* name;
        long (*counted)();
    } cases[] = {
        { Kind::operatorNew, "new", [] { return tramelo::testing::countedAllocations(); } },
        { Kind::cMalloc, "malloc", [] { return tramelo::testing::countedAllocations(); } },
        { Kind::freeOnly, "free", [] { return tramelo::testing::countedFrees(); } },
        { Kind::mutexLock, "lock", [] { return tramelo::testing::countedLocks(); } },
    };
    for (const auto& c : cases)
    {
        if (c.kind == Kind::mutexLock && ! tramelo::testing::lockCountingAvailable())
            continue;
        plain->made = std::malloc(16);
        resetCounts();
        plain->kind = c.kind;
        letDeviceRender(4);
        plain->kind = Kind::none;
        EXPECT_GT(c.counted(), 0) << c.name;
        if (c.kind == Kind::mutexLock)
            EXPECT_GT(engineLocks(), 0) << "a lock of the engine's own is not taken for the framework's";
        std::free(plain->made.exchange(nullptr));
    }
}

INSTANTIATE_TEST_SUITE_P(Pacing, AudioThreadAllocationTest,
                         ::testing::Values(VirtualAudioDeviceOptions::Pacing::manual,
                                           VirtualAudioDeviceOptions::Pacing::realTime),
                         [](const auto& info) {
                             return info.param == VirtualAudioDeviceOptions::Pacing::manual ? "Manual" : "RealTime";
                         });


// What one cell of the matrix plays: clips loaded into the first row (by
// row id), effects inserted into it (by position).
struct PlayedContent
{
    std::string name;
    std::function<void(JuceEngine&, int rowId)> load;
    // Live notes go to clip 0 (or the armed row's voice) between the counted blocks.
    bool liveNotes = false;
    bool notesToClip = true;
};

std::shared_ptr<DecodedClipAudioAsset> sineAsset()
{
    return makeTestAsset(48000 * 8, 48000.0, [](int i) { return 0.3f * std::sin(0.05f * static_cast<float>(i)); });
}

void loadSine(JuceEngine& engine, int rowId)
{
    ASSERT_EQ(engine.clipSlots().loadClip(0, rowId, "memory", sineAsset(), 0.0, 8.0, 0.0), 0);
}

std::vector<MidiClipNote> busyClipNotes()
{
    std::vector<MidiClipNote> notes;
    for (int i = 0; i < 96; ++i)
        notes.push_back({ {}, 36 + (i * 5) % 48, (i % 32) * 0.25, 0.25 + (i % 3) * 0.5, 0.4 + 0.005 * i });
    return notes;
}

// The test plug-ins become known to the engine (the matrix's fixture forgets
// them); cells name them, so nothing scans before a cell loads.
void knowTestPlugins(JuceEngine& engine)
{
    for (const auto& type : scannedTestPlugins().getTypes())
        JuceEngineTestAccess::knownPlugins(engine).addType(type);
}

PlayedContent midiCell(const std::string& name, const juce::String& instrumentId, juce::NamedValueSet params = {})
{
    return { "Midi_" + name,
             [instrumentId, params](JuceEngine& engine, int rowId) {
                 knowTestPlugins(engine);
                 MidiClipLoadRequest request;
                 request.clipIndex = 0;
                 request.rowId = rowId;
                 request.instrumentId = instrumentId;
                 request.instrumentName = "Instrument";
                 request.notes = busyClipNotes();
                 request.params = params;
                 request.lengthSeconds = 8.0;
                 ASSERT_TRUE(engine.clipSlots().prepareMidiClipLoad(request)) << request.instrumentId;
             },
             true };
}

// A row armed with an instrument: live notes play its voice, no clip.
PlayedContent armedRowCell(const std::string& name, const juce::String& instrumentId)
{
    return { "ArmedRow_" + name,
             [instrumentId](JuceEngine& engine, int rowId) {
                 knowTestPlugins(engine);
                 ASSERT_TRUE(engine.liveMidi().armLiveMidiInstrumentRow(rowId, instrumentId, "Instrument", {}, ""))
                     << instrumentId;
             },
             true, false };
}

std::vector<PlayedContent> everyPlayedContent()
{
    std::vector<PlayedContent> cells {
        { "AudioClip", loadSine },
        { "PitchShiftedClipUp5", [](JuceEngine& e, int row) { loadSine(e, row); e.clipSlots().setClipPitch(0, 5.0f); } },
        { "PitchShiftedClipUp24", [](JuceEngine& e, int row) { loadSine(e, row); e.clipSlots().setClipPitch(0, 24.0f); } },
        { "PitchShiftedClipDown7", [](JuceEngine& e, int row) { loadSine(e, row); e.clipSlots().setClipPitch(0, -7.0f); } },
        { "StretchedClipPreservingPitch",
          [](JuceEngine& e, int row) { loadSine(e, row); e.clipSlots().setClipStretchOptions(0, 1.3, true); } },
        { "StretchedClip", [](JuceEngine& e, int row) { loadSine(e, row); e.clipSlots().setClipStretchOptions(0, 0.8, false); } },
        { "ReversedFadedClip",
          [](JuceEngine& e, int row) {
              loadSine(e, row);
              e.clipSlots().setClipReversed(0, true);
              e.clipSlots().setClipFades(0, 0.2, 0.2, 1);
          } },
        midiCell("BasicSynth", "tramelo.basic_synth"),
        midiCell("Bass", "tramelo.bass_mono"),
        midiCell("Pad", "tramelo.soft_pad"),
        midiCell("Lead", "tramelo.super_saw"),
        midiCell("Pluck", "tramelo.gentle_pluck"),
        midiCell("Keys", "tramelo.vanilla_poly"),
        midiCell("Brass", "tramelo.analog_brass"),
        midiCell("Wavetable", "tramelo.zorbit_wavetable"),
        midiCell("Harmonic", "tramelo.night_bell"),
        midiCell("Drums", "tramelo.drum_808_starter"),
        midiCell("Sampled", "sfz_asset:assets/instruments/Kit/kit.sfz"),
        midiCell("HostedInstrument", "Tramelo Test Instrument"),
        { "Effect_Hosted",
          [](JuceEngine& e, int row) {
              knowTestPlugins(e);
              loadSine(e, row);
              ASSERT_TRUE(e.effectChains().insertTrackEffect(0, "Tramelo Test Gain", true));
          } },
        midiCell("SampledGranular", "sfz_asset:assets/instruments/Kit/kit.sfz",
                 [] {
                     juce::NamedValueSet params;
                     params.set("granularMode", 1.0);
                     return params;
                 }()),
    };
    auto pitchedMidi = midiCell("SynthPitchedAndStretched", "tramelo.basic_synth");
    pitchedMidi.load = [load = pitchedMidi.load](JuceEngine& e, int row) {
        load(e, row);
        e.clipSlots().setClipPitch(0, 7.0f);
        e.clipSlots().setClipStretchOptions(0, 1.25, true);
    };
    cells.push_back(pitchedMidi);
    cells.push_back(armedRowCell("BuiltIn", "tramelo.super_saw"));
    cells.push_back(armedRowCell("Sampled", "sfz_asset:assets/instruments/Kit/kit.sfz"));
    cells.push_back(armedRowCell("Hosted", "Tramelo Test Instrument"));
    for (const auto& effect : builtInEffectNames())
    {
        auto name = "Effect_" + effect.removeCharacters(" -").toStdString();
        cells.push_back({ name, [effect](JuceEngine& e, int row) {
                             loadSine(e, row);
                             ASSERT_TRUE(e.effectChains().insertTrackEffect(0, effect, true)) << effect;
                         } });
    }
    return cells;
}

void PrintTo(const PlayedContent& content, std::ostream* out)
{
    *out << content.name;
}

// Every clip kind, every instrument kind and every built-in effect played
// through the device callback: no allocation, no free, no lock of the engine's.
// The watched callback in manual pacing, with a sampled kit under the asset root.
class SampledKitCallbackTest : public WatchedCallbackTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        watchCallback(VirtualAudioDeviceOptions::Pacing::manual);
        writeLevelWav(folder / "assets/instruments/Kit/Samples/tone.wav", 48000, 0.3f);
        writeTextFile(folder / "assets/instruments/Kit/kit.sfz",
                      "<region> sample=Samples/tone.wav lokey=0 hikey=127 pitch_keycenter=60\n");
    }

    void TearDown() override
    {
        WatchedCallbackTest::TearDown();
        JuceEngineTestAccess::knownPlugins(*engine).clear();
    }

    ScopedDataHome dataHome; // hosted plug-ins' load markers
    tramelo::testing::TemporaryFolder folder;
    ScopedInstrumentAssetRoot root { folder.path() };
};

class AudioThreadMatrixTest : public SampledKitCallbackTest, public ::testing::WithParamInterface<PlayedContent>
{
protected:

    // Renders blocks one at a time, playing a live note between them when the cell asks.
    void renderCounted(int blocks, int& noteCounter)
    {
        for (int b = 0; b < blocks; ++b)
        {
            if (GetParam().liveNotes)
            {
                const int pitch = 48 + noteCounter % 24;
                engine->liveMidi().sendLiveMidiInputEvent(noteCounter % 3 != 2, 1, pitch, 0.7);
                ++noteCounter;
            }
            letDeviceRender(1);
        }
    }
};

TEST_P(AudioThreadMatrixTest, PlayingAllocatesFreesAndLocksNothing)
{
    const int rowId = rows().front().rowId;
    GetParam().load(*engine, rowId);
    if (::testing::Test::HasFatalFailure())
        return;
    if (GetParam().liveNotes && GetParam().notesToClip)
        ASSERT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(0));
    ASSERT_TRUE(engine->play());
    drainMessages();
    int notes = 0;
    renderCounted(8, notes); // warm-up: the graph installs its render sequence

    resetCounts();
    renderCounted(48, notes);
    // A loop: wraps, seeks and restarted clips.
    engine->setLoopRegion(true, 0.25, 0.75);
    drainMessages();
    renderCounted(48, notes);
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    EXPECT_EQ(tramelo::testing::countedFrees(), 0);
    if (tramelo::testing::lockCountingAvailable())
        EXPECT_EQ(engineLocks(), 0);

    auto* d = device();
    ASSERT_NE(d, nullptr);
    juce::AudioBuffer<float> tail(2, d->getCurrentBufferSizeSamples() * 8);
    d->discardCapturedOutput();
    letDeviceRender(8);
    d->readCapturedOutput(tail);
    EXPECT_GT(tail.getMagnitude(0, tail.getNumSamples()), 0.0f) << "the cell really played";
}

INSTANTIATE_TEST_SUITE_P(Every, AudioThreadMatrixTest, ::testing::ValuesIn(everyPlayedContent()),
                         [](const auto& info) { return info.param.name; });

// Coming to rest after playing (tails rendered out, then skipped) and waking
// again by a live note and by play: no allocation, no free, no lock.
class RestingCallbackTest : public SampledKitCallbackTest
{
protected:
    // Renders until the graph rests; false if it does not within a minute of audio.
    bool renderUntilResting()
    {
        const auto& rest = JuceEngineTestAccess::rest(*engine);
        for (int block = 0; block < 6000 && ! rest.isResting(); ++block)
            letDeviceRender(1);
        return rest.isResting();
    }
};

TEST_F(RestingCallbackTest, RestingAndWakingAllocateFreeAndLockNothing)
{
    midiCell("Sampled", "sfz_asset:assets/instruments/Kit/kit.sfz").load(*engine, rows().front().rowId);
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Reverb", true));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Delay", true));
    ASSERT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(0));
    ASSERT_TRUE(engine->play());
    drainMessages();
    letDeviceRender(8);

    resetCounts();
    letDeviceRender(48);
    engine->pause();
    ASSERT_TRUE(renderUntilResting());
    letDeviceRender(16);
    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 0.8));
    letDeviceRender(8);
    EXPECT_FALSE(JuceEngineTestAccess::rest(*engine).isResting());
    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(false, 1, 60, 0.0));
    ASSERT_TRUE(renderUntilResting());
    ASSERT_TRUE(engine->play());
    letDeviceRender(16);
    EXPECT_FALSE(JuceEngineTestAccess::rest(*engine).isResting());
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    EXPECT_EQ(tramelo::testing::countedFrees(), 0);
    if (tramelo::testing::lockCountingAvailable())
        EXPECT_EQ(engineLocks(), 0);
}


// Live notes carry a sampled instrument's decoded sample to the audio
// thread. Neither the queue's cells nor the history keep it, the audio
// thread never drops the last reference (not even of a note whose clip was
// replaced before the note arrived), and the sample is freed once the
// replaced clip has been retired.
class LiveSampleReleaseTest : public WatchedCallbackTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        watchCallback(VirtualAudioDeviceOptions::Pacing::manual);
        for (const auto* kit : { "A", "B" })
        {
            const auto base = folder / "assets/instruments" / kit;
            writeLevelWav(base / "Samples/tone.wav", 48000, 0.3f);
            writeTextFile(base / "kit.sfz", "<region> sample=Samples/tone.wav lokey=0 hikey=127 pitch_keycenter=60\n");
        }
    }

    void loadKit(const char* kit)
    {
        MidiClipLoadRequest request;
        request.rowId = rows().front().rowId;
        request.instrumentId = juce::String("sfz_asset:assets/instruments/") + kit + "/kit.sfz";
        request.lengthSeconds = 8.0;
        ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request));
    }

    std::weak_ptr<const DecodedSamplePcm> sampleOfClip0()
    {
        auto processor = JuceEngineTestAccess::clipSlots(*engine)[0].loadProcessor();
        auto* clip = dynamic_cast<TimelineMidiClipProcessor*>(processor.get());
        SampledVoiceTrigger trigger;
        EXPECT_TRUE(clip != nullptr && clip->buildSampledVoiceTrigger(60, 0.8, trigger) && trigger.sample != nullptr);
        // The trigger points into the clip's content, which holds the sample.
        const auto state = clip->publishedState();
        const std::lock_guard lock(state->previewSampleLock);
        for (const auto& kept : state->previewSamples)
            if (kept.get() == trigger.sample)
                return kept;
        for (const auto& region : state->sampled->regions)
            if (region.decoded.get() == trigger.sample)
                return region.decoded;
        return {};
    }

    tramelo::testing::TemporaryFolder folder;
    ScopedInstrumentAssetRoot root { folder.path() };
};

TEST_F(LiveSampleReleaseTest, ASampleOfAReplacedClipIsFreedOffTheAudioThread)
{
    loadKit("A");
    ASSERT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(0));
    ASSERT_TRUE(engine->play());
    drainMessages();
    letDeviceRender(2);
    const auto first = sampleOfClip0();
    ASSERT_FALSE(first.expired());

    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 0.8));
    letDeviceRender(1); // delivered and sounding
    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 62, 0.8)); // still queued when the clip is replaced
    loadKit("B");
    ASSERT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(0));
    ASSERT_NE(sampleOfClip0().lock(), first.lock());
    SampledAssetCache::instance().clear(); // the engine's own references are left
    const auto recorded = engine->liveMidi().consumeLiveMidiInputEvents();
    for (const auto& event : recorded)
        EXPECT_EQ(event.trigger.sample, nullptr) << "the history keeps no note-preparation record";

    resetCounts();
    for (int block = 0; block < 16; ++block)
    {
        engine->liveMidi().sendLiveMidiInputEvent(block % 2 == 0, 1, 64, 0.8);
        letDeviceRender(1);
    }
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    EXPECT_EQ(tramelo::testing::countedFrees(), 0);

    auto* d = device();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(pumpUntil([&] {
        d->renderBlocks(1);
        return first.expired();
    })) << "nothing keeps the replaced clip's sample";
    EXPECT_EQ(tramelo::testing::countedFrees(), 0);
}

} // namespace
} // namespace tramelo_engine::testing
