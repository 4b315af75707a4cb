#include "tests/engine_plugin/clips/clip_test_support.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/engine/scanned_test_plugins.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"
#include "tests/engine_plugin/instruments/instrument_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/lock_counter.h"
#include "tests/support/temporary_folder.h"

#include "embedding/installed_program.h"
#include "engine_plugin/clips/timeline_midi_clip_processor.h"
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/instruments/instrument_params.h"
#include "engine_plugin/engine/simple_gain_processor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// Reads the graph's play head in each block, as a hosted plug-in's host
// does, so that the reading runs under the counters.
class PlayHeadReader : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "PlayHeadReader"; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition(); position.hasValue() && position->getIsPlaying())
                playingBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int> playingBlocks { 0 };
};

// Watches the audio device's callback: heap use (operator new and malloc,
// their frees), mutex locks and waits made inside it are counted.
class WatchedCallbackTest : public EngineTest
{
protected:
    void watchCallback(VirtualAudioDeviceOptions::Pacing callbackPacing,
                       VirtualAudioDeviceOptions::Input input = VirtualAudioDeviceOptions::Input::silent)
    {
        pacing = callbackPacing;
        tramelo::testing::setAllocationCountCondition(&VirtualAudioIODevice::isInsideDeviceCallback);
        tramelo::testing::setLockCountCondition(&VirtualAudioIODevice::isInsideDeviceCallback);
        auto options = VirtualAudioIODeviceType::getOptions();
        savedOptions = options;
        options.pacing = pacing;
        options.input = input;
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

    // Remembers the callback locks of the graph's nodes as they are now: a
    // node an edit removes later took its lock in the blocks it played.
    void noteNodeCallbackLocks()
    {
        for (auto* node : JuceEngineTestAccess::graph(*engine).getNodes())
            if (auto* processor = node->getProcessor())
                nodeCallbackLocks.insert(&processor->getCallbackLock());
    }

    // Counted locks except JUCE's own per-callback ones, which the engine
    // cannot avoid: the device manager's callback lock, the processor
    // player's locks and each graph node's callback lock (all uncontended
    // while nothing is being rebuilt), those of nodes removed since included.
    long engineLocks()
    {
        noteNodeCallbackLocks();
        const std::set<const void*> framework { &engine->getDeviceManager().getAudioCallbackLock(),
                                                &JuceEngineTestAccess::graph(*engine).getCallbackLock() };
        const auto inside = [](const void* mutex, const void* object, std::size_t size) {
            const auto* at = static_cast<const char*>(mutex);
            const auto* start = static_cast<const char*>(object);
            return start != nullptr && at >= start && at < start + size;
        };
        const auto* player = JuceEngineTestAccess::player(*engine);
        long outside = 0;
        for (const auto& [mutex, count] : tramelo::testing::countedLocksByMutex())
        {
            if (! inside(mutex, player, sizeof(juce::AudioProcessorPlayer)) && framework.count(mutex) == 0
                && nodeCallbackLocks.count(mutex) == 0)
                outside += count;
        }
        return outside;
    }

    void expectNothingCounted()
    {
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(tramelo::testing::countedFrees(), 0);
        if (tramelo::testing::lockCountingAvailable())
        {
            EXPECT_EQ(engineLocks(), 0);
            EXPECT_EQ(tramelo::testing::countedWaits(), 0);
        }
    }

    // The peak of the device's output over the next blocks, which `render`
    // renders: in runs that fit the device's capture, each read before the
    // next, and only the frames read are measured.
    float levelOfNextBlocks(int blocks, const std::function<void(int)>& render)
    {
        auto* d = device();
        if (d == nullptr)
            return 0.0f;
        const int blockSize = d->getCurrentBufferSizeSamples();
        const int run = std::max(1, std::min(blocks, d->getOptions().captureCapacityFrames / blockSize));
        juce::AudioBuffer<float> captured(2, blockSize * run);
        d->discardCapturedOutput();
        float peak = 0.0f;
        for (int done = 0; done < blocks; done += run)
        {
            render(std::min(run, blocks - done));
            peak = std::max(peak, captured.getMagnitude(0, d->readCapturedOutput(captured)));
        }
        return peak;
    }

    // Every kind of bus stage, playing: rows with sources, a volume lane, pan
    // and gain, a group with its meter, master gain and pan, the metronome's
    // clicks.
    void playEveryKindOfBusStage()
    {
        for (int i = 0; i < 8; ++i)
            engine->addRow("Row", 0);
        for (int i = 0; i < 9; ++i)
        {
            JuceEngineTestAccess::addRowChainNode(*engine, i, std::make_unique<ConstantSourceProcessor>(0.01f));
            engine->setTrackAutomationPoints(i, { { 0.0, 0.2f }, { 500.0, 1.0f } });
            engine->setRowPan(i, 0.1f * static_cast<float>(i));
        }
        auto reader = std::make_unique<PlayHeadReader>();
        playHeadReader = reader.get();
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(reader));
        engine->configureTrackGroups({ groupVar("A", { 2, 3, 4 }, 1.5, 0.3) });
        engine->setMasterGain(1.8f);
        engine->setMasterPan(0.4f);
        engine->setMetronomeBpm(240.0);
        engine->setMetronomeEnabled(true);
        ASSERT_TRUE(engine->play());
        drainMessages();
    }

    std::set<const void*> nodeCallbackLocks;
    PlayHeadReader* playHeadReader = nullptr;
    VirtualAudioDeviceOptions::Pacing pacing = VirtualAudioDeviceOptions::Pacing::manual;
    VirtualAudioDeviceOptions savedOptions;
};

void loadMidiClip(JuceEngine& engine, int rowId, const juce::String& instrumentId, const juce::NamedValueSet& params,
                  int clipIndex = 0, double startSeconds = 0.0);
void loadMidiClipNotes(JuceEngine& engine, int rowId, const juce::String& instrumentId, const juce::NamedValueSet& params,
                       std::vector<MidiClipNote> notes, int clipIndex, double startSeconds);
std::shared_ptr<DecodedClipAudioAsset> sineAsset();

class AudioThreadAllocationTest : public WatchedCallbackTest,
                                  public ::testing::WithParamInterface<VirtualAudioDeviceOptions::Pacing>
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        watchCallback(GetParam());
        playEveryKindOfBusStage();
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

TEST_P(AudioThreadAllocationTest, TheFirstBlocksAfterTheGraphIsRewiredAllocateNothing)
{
    // Each of these rebuilds the graph, whose new render sequence takes over
    // in the next block.
    letDeviceRender(8);
    tramelo::testing::resetCountedAllocations();
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Gain", true));
    drainMessages();
    letDeviceRender(4);
    const auto inserted = engine->effectChains().getTrackEffectsForRow(0, true).size() - 1;
    ASSERT_GE(inserted, 0);
    engine->effectChains().removeTrackEffect(0, inserted, true);
    drainMessages();
    letDeviceRender(4);
    ASSERT_TRUE(engine->effectChains().insertMasterEffect("Gain"));
    drainMessages();
    letDeviceRender(4);
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    EXPECT_EQ(tramelo::testing::countedFrees(), 0);
}

TEST_P(AudioThreadAllocationTest, LoopSplitsAndWrapsAllocateNothing)
{
    // A short loop: segments of changing length, and wraps; lanes on built-in
    // effects of rows and the master, on the Gain effect, on a hosted effect
    // and on a hosted instrument that differ either side of each wrap, so
    // that those split their blocks there.
    for (const auto& type : scannedTestPlugins().getTypes())
        JuceEngineTestAccess::knownPlugins(*engine).addType(type);
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Volume Shaper", true));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Tramelo Test Gain", true));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Gain", true));
    ASSERT_TRUE(engine->effectChains().insertMasterEffect("EQ 3-Band"));
    loadMidiClip(*engine, JuceEngineTestAccess::rows(*engine)[5].rowId, "Tramelo Test Instrument", {});
    const std::vector<AutomationPoint> ramp { { 0.0, 0.2f }, { 250.0, 0.9f } };
    engine->automation().setTrackEffectAutomationPoints(0, 1, "depth", 0.0f, 100.0f, ramp);
    engine->automation().setTrackEffectAutomationPoints(0, 2, "Gain", 0.0f, 1.0f, ramp);
    engine->automation().setTrackEffectAutomationPoints(0, 3, "Volume", 0.0f, 3.0f, ramp);
    engine->automation().setMasterEffectAutomationPoints(0, "lowGain", -12.0f, 12.0f, ramp);
    engine->instrumentEditing().setMidiClipPluginAutomationPoints(0, "Gain", ramp);
    // Gliding and cross-fading on through split blocks: a Delay's time and
    // mix, a Reverb's mix and a Pitch Corrector's glide.
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(1, "Delay", true));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(1, "Reverb", true));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(1, "Pitch Corrector", true));
    engine->automation().setTrackEffectAutomationPoints(1, 1, "delayTime", 1.0f, 40.0f, ramp);
    engine->automation().setTrackEffectAutomationPoints(1, 1, "mix", 0.0f, 100.0f, ramp);
    engine->automation().setTrackEffectAutomationPoints(1, 2, "mix", 0.0f, 100.0f, ramp);
    engine->automation().setTrackEffectAutomationPoints(1, 3, "speed", 0.0f, 100.0f, ramp);
    // Meters gathered across split blocks, and the stereo effects' bypass
    // fades split by their lanes.
    const char* split[] = { "Compressor", "Limiter", "Clipper", "Stereo", "Stereo Pro" };
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(engine->effectChains().insertTrackEffect(2, split[i], true));
        engine->automation().setTrackEffectAutomationPoints(2, i + 1, i < 3 ? "threshold" : "width", i < 3 ? -30.0f : 0.0f,
                                                            i < 3 ? 0.0f : 200.0f, ramp);
    }
    engine->setLoopRegion(true, 0.0, 0.25);
    drainMessages();
    letDeviceRender(8);
    noteNodeCallbackLocks();
    resetCounts();
    const int readBefore = playHeadReader->playingBlocks.load();
    for (int round = 0; round < 16; ++round)
    {
        for (const int effect : { 4, 5 })
            engine->effectChains().bypassRowEffect(2, effect, round % 2 == 0, true);
        letDeviceRender(4);
    }
    expectNothingCounted();
    EXPECT_GE(playHeadReader->playingBlocks.load() - readBefore, 64) << "the play head was read in every block";
}

TEST_P(AudioThreadAllocationTest, LoopsFarShorterThanABlockAllocateNothing)
{
    // More wraps in a block than one graph pass holds spans: the editor's
    // shortest loop (a millisecond) and one of a few samples.
    for (const double lengthSeconds : { 0.001, 3.0 / 48000.0 })
    {
        SCOPED_TRACE(lengthSeconds);
        engine->setLoopRegion(true, 0.5, 0.5 + lengthSeconds);
        engine->setTransportSeconds(0.5);
        drainMessages();
        letDeviceRender(4);
        noteNodeCallbackLocks();
        resetCounts();
        letDeviceRender(8);
        expectNothingCounted();
    }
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

// Allocates, frees, locks or waits in its block when armed: proves the
// counting sees each kind.
class PlantedAllocation : public EngineProcessorBase
{
public:
    enum class Kind
    {
        none,
        operatorNew,
        cMalloc,
        freeOnly,
        mutexLock,
        timedLock,
        sharedLock,
        heldLock,
        threadYield,
        sleep,
        futexWait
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
            case Kind::timedLock:
                if (plantedTimed.try_lock_for(std::chrono::milliseconds(1)))
                    plantedTimed.unlock();
                break;
            case Kind::sharedLock: { const std::shared_lock<std::shared_mutex> guard(plantedShared); } break;
            case Kind::heldLock: { const std::lock_guard<std::mutex> guard(plantedHeld); } break;
            case Kind::threadYield: std::this_thread::yield(); break;
            case Kind::sleep: std::this_thread::sleep_for(std::chrono::microseconds(1)); break;
            // As std::atomic::wait waits; back after a microsecond.
            case Kind::futexWait:
            {
                timespec brief { 0, 1000 };
                syscall(SYS_futex, &futexWord, FUTEX_WAIT_PRIVATE, 0, &brief, nullptr, 0);
            }
            break;
            case Kind::none: break;
        }
    }
    std::atomic<Kind> kind { Kind::none };
    // Made off the audio thread, freed on it.
    std::atomic<void*> made { nullptr };
    // Volatile, so the compiler cannot drop an allocation nobody reads.
    void* volatile kept = nullptr;
    std::mutex planted;
    std::timed_mutex plantedTimed;
    std::shared_mutex plantedShared;
    // Held by another thread when the block locks it.
    std::mutex plantedHeld;
    int futexWord = 0;
};

TEST_P(AudioThreadAllocationTest, PlantedAllocationsFreesLocksAndWaitsAreCounted)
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
        std::function<long()> counted;
    } cases[] = {
        { Kind::operatorNew, "new", [] { return tramelo::testing::countedAllocations(); } },
        { Kind::cMalloc, "malloc", [] { return tramelo::testing::countedAllocations(); } },
        { Kind::freeOnly, "free", [] { return tramelo::testing::countedFrees(); } },
        // Locks of the engine's own, not the framework's callback locks.
        { Kind::mutexLock, "lock", [this] { return engineLocks(); } },
        { Kind::timedLock, "timed lock", [this] { return engineLocks(); } },
        { Kind::sharedLock, "shared lock", [this] { return engineLocks(); } },
        // Whoever's lock it is, the framework's callback locks too: the block waits.
        { Kind::heldLock, "lock held elsewhere", [] { return tramelo::testing::countedWaits(); } },
        { Kind::threadYield, "yield", [] { return tramelo::testing::countedWaits(); } },
        { Kind::sleep, "sleep", [] { return tramelo::testing::countedWaits(); } },
        { Kind::futexWait, "futex wait", [] { return tramelo::testing::countedWaits(); } },
    };
    for (const auto& c : cases)
    {
        const bool counter = c.kind == Kind::operatorNew || c.kind == Kind::cMalloc || c.kind == Kind::freeOnly;
        if (! counter && ! tramelo::testing::lockCountingAvailable())
            continue;
        plain->made = std::malloc(16);
        resetCounts();
        // The holder lets go once the block waits for it (or after five
        // seconds, when the wait went unseen).
        std::atomic<bool> holding { false };
        std::thread holder;
        if (c.kind == Kind::heldLock)
        {
            holder = std::thread([&] {
                const std::lock_guard<std::mutex> hold(plain->plantedHeld);
                holding = true;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (tramelo::testing::countedWaits() == 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            });
            while (! holding.load())
                std::this_thread::yield();
        }
        plain->kind = c.kind;
        letDeviceRender(4);
        plain->kind = Kind::none;
        if (holder.joinable())
            holder.join();
        EXPECT_GT(c.counted(), 0) << c.name;
        std::free(plain->made.exchange(nullptr));
    }
}

const auto bothPacings = ::testing::Values(VirtualAudioDeviceOptions::Pacing::manual,
                                           VirtualAudioDeviceOptions::Pacing::realTime);

std::string pacingName(VirtualAudioDeviceOptions::Pacing pacing)
{
    return pacing == VirtualAudioDeviceOptions::Pacing::manual ? "Manual" : "RealTime";
}

INSTANTIATE_TEST_SUITE_P(Pacing, AudioThreadAllocationTest, bothPacings,
                         [](const auto& info) { return pacingName(info.param); });

// Blocks of a shape the device did not announce at its start (longer, with
// another output count, without their output table) come only from a device
// that changed under the engine: each is answered with silence and a resync
// request, on the audio thread, and the blocks after the resync play again.
// Neither allocates, frees or locks.
class UnexpectedBlockShapeTest : public WatchedCallbackTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        watchCallback(VirtualAudioDeviceOptions::Pacing::manual);
        playEveryKindOfBusStage();
    }
};

TEST_F(UnexpectedBlockShapeTest, SilenceAndTheResyncRequestAllocateFreeAndLockNothing)
{
    letDeviceRender(8);
    const int block = device()->getCurrentBufferSizeSamples();
    juce::AudioBuffer<float> buffer(3, block * 2);
    const struct
    {
        const char* name;
        int outputs;
        int samples;
        bool outputTable;
    } cases[] = {
        { "longer block", 2, block * 2, true },
        { "extra output", 3, block, true },
        { "no output table", 2, block, false },
    };
    auto* metronome = engine->getMetronome();
    const auto handledBefore = JuceEngineTestAccess::routeResyncsHandled(*engine);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 1.0f, buffer.getNumSamples());
        resetCounts();
        {
            // Called as the device's thread calls it.
            const tramelo::testing::ScopedAllocationCount allocations;
            const tramelo::testing::ScopedLockCount locks;
            metronome->audioDeviceIOCallbackWithContext(nullptr, 0, c.outputTable ? buffer.getArrayOfWritePointers() : nullptr,
                                                        c.outputs, c.samples, {});
        }
        expectNothingCounted();
        if (c.outputTable)
            for (int channel = 0; channel < c.outputs; ++channel)
                EXPECT_EQ(buffer.getMagnitude(channel, 0, c.samples), 0.0f) << "channel " << channel;
    }
    EXPECT_TRUE(pumpUntil([&] { return JuceEngineTestAccess::routeResyncsHandled(*engine) > handledBefore; }));

    resetCounts();
    EXPECT_GT(levelOfNextBlocks(16, [this](int blocks) { letDeviceRender(blocks); }), 0.0f) << "the mix plays again";
    expectNothingCounted();
}

// The test plug-ins become known to the engine (the matrix's fixture forgets
// them); cells name them, so nothing scans before a cell loads.
void knowTestPlugins(JuceEngine& engine)
{
    for (const auto& type : scannedTestPlugins().getTypes())
        JuceEngineTestAccess::knownPlugins(engine).addType(type);
}

// Every built-in effect into the first row's chain and the master chain.
void insertEveryBuiltInEffect(JuceEngine& engine)
{
    for (const auto& effect : builtInEffectNames())
    {
        ASSERT_TRUE(engine.effectChains().insertTrackEffect(0, effect, true)) << effect;
        ASSERT_TRUE(engine.effectChains().insertMasterEffect(effect)) << effect;
    }
}

// An edit the editor makes while the mix plays, on the message thread
// between counted blocks; `prepare` runs once before the counting.
struct LiveMixEdit
{
    std::string name;
    std::function<void(JuceEngine&)> prepare;
    std::function<void(JuceEngine&, int round)> edit;
};

void PrintTo(const LiveMixEdit& edit, std::ostream* out)
{
    *out << edit.name;
}

// Every readout the editor polls of the effects in the first row's chain
// and the master chain.
void readEveryEffectReadout(JuceEngine& engine)
{
    auto& chains = engine.effectChains();
    const int rowEffects = chains.getTrackEffectsForRow(0, true).size();
    for (int e = 0; e < rowEffects; ++e)
    {
        chains.getRowCompressorMeter(0, e);
        chains.getRowEqWaveform(0, e, 1024);
        chains.getRowStereoScope(0, e, 256);
        chains.getRowShaperPreview(0, e, 192);
        chains.getRowTransientShaperVisual(0, e, 192);
        chains.getRowDynamicSoftenerFrame(0, e);
    }
    const int masterEffects = chains.getMasterEffectInstanceIds().size();
    for (int e = 0; e < masterEffects; ++e)
    {
        chains.getMasterCompressorMeter(e);
        chains.getMasterEqWaveform(e, 1024);
        chains.getMasterStereoScope(e, 256);
        chains.getMasterShaperPreview(e, 192);
        chains.getMasterTransientShaperVisual(e, 192);
        chains.getMasterDynamicSoftenerFrame(e);
    }
}

// A chain of sixteen built-in effects of mixed kinds, three of them twice.
const std::vector<juce::String>& longMixedChain()
{
    static const std::vector<juce::String> chain { "Reverb", "Delay", "Compressor", "Distortion", "EQ Parametric", "EQ 3-Band",
                                                   "Limiter", "Chorus", "Reverb", "Stereo Pro", "Time Shaper", "De-Esser",
                                                   "Delay", "Transient Shaper", "Pitch Shift", "Compressor" };
    return chain;
}

// What the editor holds of the mix and sends again when it restores a row:
// each row's fader, volume points, gain and pan lanes (empty where the row
// has none), its MIDI clips and, in the project's order, its effect lanes and
// its clips' plug-in lanes (a lane with a clip is a plug-in lane); the
// master's lanes, which it sends again after every row.
struct EditorMix
{
    struct Lane
    {
        int clip = -1;
        int effect = 0;
        juce::String parameter;
        float min = 0.0f, max = 1.0f;
        std::vector<AutomationPoint> points;
    };
    struct Row
    {
        float gain = 1.5f, pan = 0.5f;
        std::vector<AutomationPoint> volume, gainLane, panLane;
        std::vector<int> midiClips;
        std::vector<Lane> lanes;
    };
    std::vector<Row> rows;
    std::vector<AutomationPoint> masterGainLane, masterPanLane;
    std::vector<Lane> masterLanes;
    // The rows that lead a group: their calls reach the group's chain.
    std::set<int> leadRows;
    // What the global bypass recorded when it went on: the flags by effect instance.
    std::map<juce::String, bool> rowBypass, masterBypass;
};

// The editor's restore of one row's automation: the row's lanes, its effect
// and plug-in lanes cleared and sent again, then the master's.
void syncRowAutomationAsTheEditorDoes(JuceEngine& e, const EditorMix& mix, int row)
{
    auto& automation = e.automation();
    const auto& r = mix.rows[static_cast<std::size_t>(row)];
    e.setTrackAutomationPoints(row, r.volume);
    automation.setRowGainAutomationPoints(row, r.gainLane);
    automation.setRowPanAutomationPoints(row, r.panLane);
    automation.clearTrackEffectAutomationForRow(row);
    for (const int clip : r.midiClips)
        e.instrumentEditing().clearMidiClipPluginAutomation(clip);
    for (const auto& lane : r.lanes)
    {
        if (lane.clip >= 0)
            e.instrumentEditing().setMidiClipPluginAutomationPoints(lane.clip, lane.parameter, lane.points);
        else
            automation.setTrackEffectAutomationPoints(row, lane.effect, lane.parameter, lane.min, lane.max, lane.points);
    }
    automation.setMasterGainAutomationPoints(mix.masterGainLane);
    automation.setMasterPanAutomationPoints(mix.masterPanLane);
    automation.clearMasterEffectAutomation();
    for (const auto& lane : mix.masterLanes)
        automation.setMasterEffectAutomationPoints(lane.effect, lane.parameter, lane.min, lane.max, lane.points);
}

// The editor's global effect bypass turned on (each row's flags recorded,
// then every effect bypassed and the row put at unity, centre and a flat
// volume with its effect lanes cleared) or off (the recorded flags, faders
// and automation put back). Rows address their chains as the editor does:
// a row that leads a group reaches the group's chain, and its own chain,
// which plays too, with the individual row forced.
void toggleGlobalBypassAsTheEditorDoes(JuceEngine& e, EditorMix& mix, bool bypass)
{
    auto& chains = e.effectChains();
    const int rows = static_cast<int>(mix.rows.size());
    const auto chainsPlayedBy = [&mix](int row) {
        return mix.leadRows.count(row) != 0 ? std::vector<bool> { false, true } : std::vector<bool> { false };
    };
    if (bypass)
    {
        mix.rowBypass.clear();
        mix.masterBypass.clear();
        for (int i = 0; i < rows; ++i)
            for (const bool own : chainsPlayedBy(i))
            {
                const int count = chains.getTrackEffectsForRow(i, own).size();
                if (count == 0)
                    continue;
                const auto instances = chains.getTrackEffectInstanceIdsForRow(i, own);
                for (int j = 0; j < count; ++j)
                    mix.rowBypass[instances[j]] = chains.getRowEffectBypassState(i, j, own);
            }
        const int masterCount = chains.getMasterEffects().size();
        const auto masterInstances = chains.getMasterEffectInstanceIds();
        for (int j = 0; j < masterCount; ++j)
            mix.masterBypass[masterInstances[j]] = chains.getMasterEffectBypassState(j);

        for (int i = 0; i < rows; ++i)
        {
            for (const bool own : chainsPlayedBy(i))
            {
                const int count = chains.getTrackEffectsForRow(i, own).size();
                for (int j = 0; j < count; ++j)
                    chains.bypassRowEffect(i, j, true, own);
            }
            e.setRowGain(i, 2.0f);
            e.setRowPan(i, 0.5f);
            e.setTrackAutomationPoints(i, { { 0.0, 0.75f } });
            e.automation().clearTrackEffectAutomationForRow(i);
        }
        const int forcedMaster = chains.getMasterEffects().size();
        for (int j = 0; j < forcedMaster; ++j)
            chains.bypassMasterEffect(j, true);
        return;
    }
    for (int i = 0; i < rows; ++i)
    {
        for (const bool own : chainsPlayedBy(i))
        {
            const auto instances = chains.getTrackEffectInstanceIdsForRow(i, own);
            for (int j = 0; j < instances.size(); ++j)
                if (const auto flag = mix.rowBypass.find(instances[j]); flag != mix.rowBypass.end())
                    chains.bypassRowEffect(i, j, flag->second, own);
        }
        const auto& r = mix.rows[static_cast<std::size_t>(i)];
        e.setRowGain(i, r.gain);
        e.setRowPan(i, r.pan);
        syncRowAutomationAsTheEditorDoes(e, mix, i);
    }
    const auto masterInstances = chains.getMasterEffectInstanceIds();
    for (int j = 0; j < masterInstances.size(); ++j)
        if (const auto flag = mix.masterBypass.find(masterInstances[j]); flag != mix.masterBypass.end())
            chains.bypassMasterEffect(j, flag->second);
}

std::vector<LiveMixEdit> everyLiveMixEdit()
{
    const auto nothing = [](JuceEngine&) {};
    const auto mix = std::make_shared<EditorMix>();
    return {
        // The editor's solo mutes every row but the soloed ones.
        { "SoloAsMutes", nothing,
          [](JuceEngine& e, int round) {
              for (int i = 0; i < 9; ++i)
                  e.muteRow(i, round % 3 != 2 && i != round % 9);
          } },
        { "GroupMixMuteAndSolo", nothing,
          [](JuceEngine& e, int round) {
              e.setTrackGroupMixState("A", 1.2f + 0.2f * static_cast<float>(round % 4), 0.1f * static_cast<float>(round % 9),
                                      round % 2 == 1, round % 3 == 0);
          } },
        // Groups gain and lose rows, a second group comes and goes with its
        // bus and an effect in its chain, and a row moves between groups.
        { "GroupRouting", nothing,
          [](JuceEngine& e, int round) {
              juce::Array<juce::var> groups { groupVar("A", round % 2 == 0 ? juce::Array<juce::var> { 2, 3, 4 }
                                                                            : juce::Array<juce::var> { 3, 5 },
                                                       1.5, 0.3) };
              if (round % 4 >= 2)
                  groups.add(groupVar("B", { 6, 7 }, 1.9, 0.6, round % 8 == 3));
              e.configureTrackGroups(groups);
              if (round % 4 == 2)
                  EXPECT_TRUE(e.effectChains().insertTrackEffect(e.rowIndexForId(6), "Reverb", false));
              e.assignRowToGroup(1, round % 3 == 0 ? "A" : "");
          } },
        // Two hundred sounding rows, two groups among them: the editor's
        // solo (as row mutes) and gain and pan moves across them, and rows
        // moving between groups.
        { "TwoHundredRows",
          [](JuceEngine& e) {
              juce::Array<juce::var> a { 2, 3, 4 }, b;
              while (JuceEngineTestAccess::rows(e).size() < 200)
              {
                  const int id = e.addRow("Row", 0);
                  const int index = e.rowIndexForId(id);
                  JuceEngineTestAccess::addRowChainNode(e, index, std::make_unique<ConstantSourceProcessor>(0.0001f));
                  (index % 2 == 0 ? a : b).add(id);
              }
              e.configureTrackGroups({ groupVar("A", a, 1.5, 0.3), groupVar("B", b, 2.2, 0.6) });
          },
          [](JuceEngine& e, int round) {
              for (int i = round % 7; i < 200; i += 7)
                  e.muteRow(i, round % 2 == 0);
              e.setRowGain(199 - round, 1.0f + 0.05f * static_cast<float>(round));
              e.setRowPan(round * 8, 0.04f * static_cast<float>(round));
              e.assignRowToGroup(150 + round, round % 3 == 0 ? "A" : (round % 3 == 1 ? "B" : ""));
          } },
        // Rows added, reordered and deleted, each rewiring the buses.
        { "RowsAddedMovedAndDeleted", nothing,
          [](JuceEngine& e, int round) {
              switch (round % 3)
              {
                  case 0: e.addRow("Added", 0); break;
                  case 1: EXPECT_TRUE(e.moveRowOrder(0, 5)); break;
                  default:
                  {
                      const auto rows = e.getRows();
                      EXPECT_TRUE(e.deleteRow(static_cast<int>(rows[rows.size() - 1]["rowId"])));
                  }
              }
          } },
        // The editor's meter poll, with the meters switched off and on.
        { "MeterReads", nothing,
          [](JuceEngine& e, int round) {
              e.setRowMetersEnabled(round % 4 != 3);
              e.masterMeter().setMasterMeterEnabled(round % 4 != 1);
              e.getAllMeterValues();
              for (int i = 0; i < 10; ++i)
                  e.getRowMeterValues(i);
              e.getMeterReadouts();
              e.masterMeter().getMasterMeterValues();
              e.masterMeter().getMasterClipLatched();
              e.masterMeter().getRecentMasterWaveform(2048);
              e.masterMeter().getRecentMasterStereoWaveform(2048);
              if (round % 5 == 4)
                  e.masterMeter().clearMasterClipLatched();
          } },
        // Every built-in effect in the first row and the master chain,
        // their pictures read as the editor polls them.
        { "EffectReadouts",
          insertEveryBuiltInEffect, [](JuceEngine& e, int) { readEveryEffectReadout(e); } },
        // The editor's global effect bypass, on and off, as the editor sends
        // it (see toggleGlobalBypassAsTheEditorDoes). A hosted and every
        // built-in effect play in the first row and the master, with lanes on
        // the first row's and the master's; a second group's lead row reaches
        // its group's chain; a hosted instrument's clip has a plug-in lane;
        // some effects were bypassed before and must be put back so.
        { "GlobalEffectBypass",
          [mix](JuceEngine& e) {
              knowTestPlugins(e);
              auto& chains = e.effectChains();
              const int first = chains.getTrackEffectsForRow(0, true).size();
              insertEveryBuiltInEffect(e);
              if (::testing::Test::HasFatalFailure())
                  return;
              ASSERT_TRUE(chains.insertTrackEffect(0, "Tramelo Test Gain", true));
              ASSERT_TRUE(chains.insertMasterEffect("Tramelo Test Gain"));
              const int rows = static_cast<int>(JuceEngineTestAccess::rows(e).size());
              for (int i = 1; i < rows; ++i)
                  ASSERT_TRUE(chains.insertTrackEffect(i, "Gain", true));
              e.configureTrackGroups({ groupVar("A", { 2, 3, 4 }, 1.5, 0.3), groupVar("B", { 6, 7 }, 1.9, 0.6) });
              const int lead = e.rowIndexForId(6);
              const int groupFirst = chains.getTrackEffectsForRow(lead, false).size();
              ASSERT_TRUE(chains.insertTrackEffect(lead, "Chorus", false));
              ASSERT_TRUE(chains.insertTrackEffect(lead, "Tramelo Test Gain", false));
              const int clipRow = rows - 1;
              ASSERT_NE(clipRow, lead);
              loadMidiClip(e, JuceEngineTestAccess::rows(e)[static_cast<std::size_t>(clipRow)].rowId,
                           "Tramelo Test Instrument", {});
              chains.bypassRowEffect(0, first + 1, true, true);
              chains.bypassRowEffect(lead, groupFirst, true, false);
              chains.bypassMasterEffect(2, true);

              const std::vector<AutomationPoint> ramp { { 0.0, 0.3f }, { 300.0, 0.9f } };
              *mix = {};
              mix->rows.resize(static_cast<std::size_t>(rows));
              for (int i = 0; i < rows; ++i)
              {
                  auto& row = mix->rows[static_cast<std::size_t>(i)];
                  row.pan = 0.1f * static_cast<float>(i);
                  row.volume = { { 0.0, 0.2f }, { 500.0, 1.0f } };
              }
              auto& firstRow = mix->rows.front();
              firstRow.gainLane = ramp;
              firstRow.panLane = ramp;
              firstRow.lanes = { { -1, first, "Volume", 0.0f, 3.0f, ramp },
                                 { -1, first + builtInEffectNames().size(), "Gain", 0.0f, 1.0f, ramp } };
              mix->rows[static_cast<std::size_t>(lead)].lanes = { { -1, groupFirst + 1, "Gain", 0.0f, 1.0f, ramp } };
              auto& clipRowMix = mix->rows[static_cast<std::size_t>(clipRow)];
              clipRowMix.midiClips = { 0 };
              clipRowMix.lanes = { { 0, 0, "Gain", 0.0f, 1.0f, ramp },
                                   { -1, chains.getTrackEffectsForRow(clipRow, true).size() - 1, "Volume", 0.0f, 3.0f, ramp } };
              mix->masterGainLane = ramp;
              mix->masterLanes = { { -1, 0, "Volume", 0.0f, 3.0f, ramp } };
              mix->leadRows = { e.rowIndexForId(2), lead };
              // As the editor sends the project when it opens.
              for (int i = 0; i < rows; ++i)
              {
                  e.setRowGain(i, mix->rows[static_cast<std::size_t>(i)].gain);
                  e.setRowPan(i, mix->rows[static_cast<std::size_t>(i)].pan);
                  syncRowAutomationAsTheEditorDoes(e, *mix, i);
              }
          },
          [mix](JuceEngine& e, int round) {
              const bool bypass = round % 2 == 0;
              toggleGlobalBypassAsTheEditorDoes(e, *mix, bypass);
              // The group's chain went with its lead row, and the clip's lane came back.
              auto& chains = e.effectChains();
              const int lead = e.rowIndexForId(6);
              const auto instances = chains.getTrackEffectInstanceIdsForRow(lead, false);
              EXPECT_EQ(instances.size(), 2);
              for (int j = 0; j < instances.size(); ++j)
                  EXPECT_EQ(chains.getRowEffectBypassState(lead, j, false), bypass || mix->rowBypass.at(instances[j])) << j;
              // The lead row's own chain plays too and goes with it.
              const auto own = chains.getTrackEffectInstanceIdsForRow(lead, true);
              EXPECT_FALSE(own.isEmpty());
              for (int j = 0; j < own.size(); ++j)
                  EXPECT_EQ(chains.getRowEffectBypassState(lead, j, true), bypass || mix->rowBypass.at(own[j])) << j;
              EXPECT_EQ(e.instrumentEditing().getMidiClipPluginLanes(0).size(), 1u);
          } },
        // Sixteen effects of mixed kinds, some kinds twice, in the first
        // row's chain and the master's: slots moved, switched and set, and
        // the master's whole chain swapped for fresh instances in one batch,
        // as a paste does.
        { "LongMixedChainsEdited",
          [](JuceEngine& e) {
              for (const auto& effect : longMixedChain())
              {
                  ASSERT_TRUE(e.effectChains().insertTrackEffect(0, effect, true)) << effect;
                  ASSERT_TRUE(e.effectChains().insertMasterEffect(effect)) << effect;
              }
          },
          [](JuceEngine& e, int round) {
              auto& chains = e.effectChains();
              const int count = static_cast<int>(longMixedChain().size());
              chains.reorderTrackEffects(0, round % count, (round * 5 + 3) % count, true);
              chains.reorderMasterEffects((round * 3) % count, (round + 7) % count);
              chains.bypassRowEffect(0, (round * 7) % count, round % 3 != 0, true);
              chains.bypassMasterEffect((round * 11) % count, round % 2 == 0);
              chains.setTrackEffect(0, round % count, "mix", 0.1 * (round % 9), true);
              if (round % 6 != 5)
                  return;
              auto& batches = e.graphBatches();
              batches.beginGraphMutationBatch();
              for (int i = count - 1; i >= 0; --i)
                  chains.removeMasterEffect(i);
              for (const auto& effect : longMixedChain())
                  EXPECT_TRUE(chains.insertMasterEffect(effect)) << effect;
              batches.endGraphMutationBatch();
          } },
        // Saved states handed back to playing effects, built-in and hosted,
        // in a row's and the master's chain, as a restore and an undo do;
        // and the group's chain growing and shrinking by an effect with a
        // latency, so the graph's delay compensation comes and goes.
        { "ChainStatesRestoredAndGroupChainEdited",
          [](JuceEngine& e) {
              knowTestPlugins(e);
              for (const char* effect : { "Clipper", "Tramelo Test Gain" })
              {
                  ASSERT_TRUE(e.effectChains().insertTrackEffect(0, effect, true)) << effect;
                  ASSERT_TRUE(e.effectChains().insertMasterEffect(effect)) << effect;
              }
          },
          [](JuceEngine& e, int round) {
              auto& chains = e.effectChains();
              const int last = chains.getTrackEffectsForRow(0, true).size() - 1;
              const int slot = last - round % 2;
              EXPECT_TRUE(chains.setTrackEffectState(0, slot, chains.getTrackEffectState(0, slot, true), true));
              EXPECT_TRUE(chains.setMasterEffectState(round % 2, chains.getMasterEffectState(round % 2)));
              const int lead = e.rowIndexForId(2);
              if (round % 2 == 0)
                  EXPECT_TRUE(chains.insertTrackEffect(lead, "Clipper", false));
              else
                  chains.removeTrackEffect(lead, chains.getTrackEffectsForRow(lead, false).size() - 1, false);
          } },
        // Gain and pan lanes added to playing rows and the master, each
        // taking over from its fader, then taken away again.
        { "MixLanesAddedAndRemoved", nothing,
          [](JuceEngine& e, int round) {
              auto& automation = e.automation();
              const std::vector<AutomationPoint> lane = round % 2 == 1
                                                            ? std::vector<AutomationPoint> {}
                                                            : std::vector<AutomationPoint> { { 0.0, 0.3f }, { 300.0 + round, 0.9f } };
              automation.setRowGainAutomationPoints(round % 9, lane);
              automation.setRowPanAutomationPoints(round % 9, lane);
              automation.setMasterGainAutomationPoints(lane);
              automation.setMasterPanAutomationPoints(lane);
          } },
        // Effect lanes of a row and of the master set, then cleared by
        // their chains' clear calls, each republishing the automation.
        { "EffectLanesSetAndCleared",
          [](JuceEngine& e) {
              ASSERT_TRUE(e.effectChains().insertTrackEffect(0, "Gain", true));
              ASSERT_TRUE(e.effectChains().insertMasterEffect("Gain"));
          },
          [](JuceEngine& e, int round) {
              auto& automation = e.automation();
              if (round % 2 == 1)
              {
                  automation.clearTrackEffectAutomationForRow(0);
                  automation.clearMasterEffectAutomation();
                  return;
              }
              const std::vector<AutomationPoint> ramp { { 0.0, 0.3f }, { 300.0 + round, 0.9f } };
              automation.setTrackEffectAutomationPoints(0, 1, "Volume", 0.0f, 3.0f, ramp);
              automation.setMasterEffectAutomationPoints(0, "Volume", 0.0f, 3.0f, ramp);
          } },
        // A project's clips loaded into playing rows in one batch, as opening
        // a project does, and unloaded again.
        { "ProjectClipLoadBatch", nothing,
          [](JuceEngine& e, int round) {
              if (round % 2 == 1)
              {
                  EXPECT_EQ(e.clipSlots().unloadClips({ 10, 11 }), 2);
                  return;
              }
              const auto& rows = JuceEngineTestAccess::rows(e);
              e.graphBatches().beginProjectClipLoad();
              for (const int clip : { 10, 11 })
                  EXPECT_EQ(e.clipSlots().loadClip(clip, rows[static_cast<std::size_t>((round + clip) % 9)].rowId, "memory",
                                                   sineAsset(), 0.1 * (clip - 10), 4.0, 0.0),
                            0);
              e.graphBatches().endProjectClipLoad();
          } },
        // The transport's other clocks and the engine's counters, as the
        // editor sets and polls them while playing.
        { "ClocksFiltersAndDiagnostics", nothing,
          [](JuceEngine& e, int round) {
              e.setMetronomeTransportMs(250.0 * round);
              e.setAutomationTransport(0.125 * round);
              e.liveMidi().setMidiInputChannelFilter(round % 17);
              e.getEngineDiagnostics();
              if (round % 4 == 3)
                  e.resetRealtimePerformanceStats();
          } },
    };
}

// Each edit, made between blocks of the playing mix (or, with the device
// on its own thread, while it renders): the blocks after it allocate, free
// and lock nothing of the engine's.
class LiveMixEditTest : public WatchedCallbackTest,
                        public ::testing::WithParamInterface<std::tuple<LiveMixEdit, VirtualAudioDeviceOptions::Pacing>>
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        watchCallback(std::get<1>(GetParam()));
        playEveryKindOfBusStage();
    }

    const LiveMixEdit& edit() const { return std::get<0>(GetParam()); }
};

TEST_P(LiveMixEditTest, BlocksAfterTheEditAllocateFreeAndLockNothing)
{
    edit().prepare(*engine);
    if (::testing::Test::HasFatalFailure())
        return;
    drainMessages();
    letDeviceRender(8);
    resetCounts();
    for (int round = 0; round < 24; ++round)
    {
        edit().edit(*engine, round);
        drainMessages();
        noteNodeCallbackLocks();
        letDeviceRender(3);
    }
    expectNothingCounted();
    // Long enough for a click of the metronome: a chain's time shaper can
    // hold the rows silent for a few blocks at the place playing has reached.
    EXPECT_GT(levelOfNextBlocks(32, [this](int blocks) { letDeviceRender(blocks); }), 0.0f) << "the mix really played";
}

INSTANTIATE_TEST_SUITE_P(Every, LiveMixEditTest,
                         ::testing::Combine(::testing::ValuesIn(everyLiveMixEdit()), bothPacings),
                         [](const auto& info) { return std::get<0>(info.param).name + "_" + pacingName(std::get<1>(info.param)); });

// What one cell of the matrix plays: what it loads into the first row (by
// row id; files it writes go into the folder), and its own edits, made on
// the message thread between counted blocks as the editor makes them: its
// parameters, its bypass and the snapshots its kind hands to the audio thread.
struct PlayedContent
{
    std::string name;
    std::function<void(JuceEngine&, int rowId, const std::filesystem::path& folder)> load;
    // Live notes go to clip 0 (or the armed row's voice) between the counted blocks.
    bool liveNotes = false;
    bool notesToClip = true;
    std::function<void(JuceEngine&, int round)> touch;
    // False where the graph may stay awake after the transport stops: what
    // asks for sound while stopped (monitoring, a take).
    bool rests = true;
};

std::shared_ptr<DecodedClipAudioAsset> sineAsset()
{
    return makeTestAsset(48000 * 8, 48000.0, [](int i) { return 0.3f * std::sin(0.05f * static_cast<float>(i)); });
}

void loadSine(JuceEngine& engine, int rowId)
{
    ASSERT_EQ(engine.clipSlots().loadClip(0, rowId, "memory", sineAsset(), 0.0, 8.0, 0.0), 0);
}

std::vector<MidiClipNote> busyClipNotes(int shift = 0)
{
    std::vector<MidiClipNote> notes;
    for (int i = 0; i < 96; ++i)
        notes.push_back({ {}, 36 + (i * 5 + shift) % 48, (i % 32) * 0.25, 0.25 + (i % 3) * 0.5, 0.4 + 0.005 * i });
    return notes;
}

// Chords struck sixteen times in the first beat, each of eight keys more
// than the one before, up to every key, then every key on every beat: each
// new chord brings more note events into one block than any block before it,
// so a MIDI buffer that grows as needed, where it should have been given its
// room ahead, grows on the audio thread after the warm-up. `shift` moves the
// chords a little later.
std::vector<MidiClipNote> chordBurstNotes(int shift = 0)
{
    std::vector<MidiClipNote> notes;
    const double later = 0.005 * (shift % 4);
    for (int chord = 0; chord < 16; ++chord)
        for (int pitch = 0; pitch < 8 * (chord + 1); ++pitch)
            notes.push_back({ {}, pitch, chord / 16.0 + later, 1.0 / 32.0, 0.3 + 0.004 * pitch });
    for (int beat = 1; beat < 16; ++beat)
        for (int pitch = 0; pitch < 128; ++pitch)
            notes.push_back({ {}, pitch, beat + later, 0.25, 0.3 + 0.004 * pitch });
    return notes;
}

// The cell's clip handed over while it plays: moved to the second row and
// back, loaded anew (replacing its processor, or after unloading it), each
// retired processor freed off the audio thread.
void handOverClip(JuceEngine& engine, int round, const std::function<void(int rowId)>& load)
{
    const auto& rows = JuceEngineTestAccess::rows(engine);
    ASSERT_GE(rows.size(), 2u);
    auto& clips = engine.clipSlots();
    switch (round % 8)
    {
        case 2: EXPECT_TRUE(clips.moveClipToRow(0, rows.back().rowId)); break;
        case 4: EXPECT_TRUE(clips.moveClipToRow(0, rows.front().rowId)); break;
        case 6:
            if (round / 8 % 2 == 1)
                EXPECT_TRUE(clips.unloadClip(0));
            load(rows.front().rowId);
            break;
        default: break;
    }
}

// An audio clip given its kind by `shape`, which the edits call again with
// their round; every edit also moves the clip's mix and its placement.
// `loadClip` loads the clip into a row (the sine in memory unless told).
PlayedContent audioCell(const std::string& name, std::function<void(ClipSlots&, int round)> shape,
                        std::function<void(JuceEngine&, int rowId)> loadClip = loadSine)
{
    return { name,
             [shape, loadClip](JuceEngine& engine, int rowId, const std::filesystem::path&) {
                 loadClip(engine, rowId);
                 engine.addRow("Second", 0);
                 shape(engine.clipSlots(), 0);
             },
             false, true,
             [shape, loadClip](JuceEngine& engine, int round) {
                 handOverClip(engine, round, [&engine, &loadClip](int rowId) { loadClip(engine, rowId); });
                 auto& clips = engine.clipSlots();
                 clips.setClipGain(0, 0.6f + 0.1f * static_cast<float>(round % 5));
                 clips.setClipPan(0, 0.2f * static_cast<float>(round % 5) - 0.4f);
                 clips.muteClip(0, round % 6 == 5);
                 clips.setClipFades(0, 0.01 * (round % 4), 0.02 * (round % 3), round % 3);
                 EXPECT_TRUE(clips.setClipTime(0, 0.01 * (round % 3), 8.0, 0.02 * (round % 4)));
                 shape(clips, round);
             } };
}

void loadMidiClip(JuceEngine& engine, int rowId, const juce::String& instrumentId, const juce::NamedValueSet& params,
                  int clipIndex, double startSeconds)
{
    loadMidiClipNotes(engine, rowId, instrumentId, params, busyClipNotes(clipIndex), clipIndex, startSeconds);
}

void loadMidiClipNotes(JuceEngine& engine, int rowId, const juce::String& instrumentId, const juce::NamedValueSet& params,
                       std::vector<MidiClipNote> notes, int clipIndex, double startSeconds)
{
    MidiClipLoadRequest request;
    request.clipIndex = clipIndex;
    request.rowId = rowId;
    request.instrumentId = instrumentId;
    request.instrumentName = "Instrument";
    request.notes = std::move(notes);
    request.params = params;
    request.startSeconds = startSeconds;
    request.lengthSeconds = 8.0;
    ASSERT_TRUE(engine.clipSlots().prepareMidiClipLoad(request)) << request.instrumentId;
}

juce::var clipUpdate(std::initializer_list<std::pair<const char*, juce::var>> values)
{
    auto* update = new juce::DynamicObject();
    for (const auto& [name, value] : values)
        update->setProperty(name, value);
    return juce::var(update);
}

// Clips 0 to 2 overlapping on the first row inside the loop the edits set
// (0.25 to 0.75 s), clip 3 joining and leaving. The edits arrive as the
// editor sends a drag: in batches, moving, trimming and refading the clips,
// clip 1 to the second row and back, and clips unloaded together.
void touchClipsOnOneRow(JuceEngine& engine, int round, const std::function<void(int clip, int rowId, double start)>& load)
{
    const auto& rows = JuceEngineTestAccess::rows(engine);
    ASSERT_GE(rows.size(), 2u);
    auto& clips = engine.clipSlots();
    const double shift = 0.02 * (round % 4);
    const auto rowOfClip1 = round % 8 == 2 ? rows.back().rowId : rows.front().rowId;
    EXPECT_EQ(clips.updateClipTimelineBatch({ clipUpdate({ { "clip", 0 }, { "lengthSec", 0.55 + shift } }),
                                              clipUpdate({ { "clip", 1 }, { "startSec", 0.35 + shift },
                                                           { "rowId", rowOfClip1 }, { "gain", 0.6 + shift } }),
                                              clipUpdate({ { "clip", 2 }, { "inFileOffsetSec", shift } }) }),
              3);
    EXPECT_EQ(clips.updateClipFadesBatch({ clipUpdate({ { "clip", 0 }, { "fadeInSec", 0.0 }, { "fadeOutSec", 0.2 + shift },
                                                        { "fadeCurve", round % 3 } }),
                                           clipUpdate({ { "clip", 1 }, { "fadeInSec", 0.2 + shift }, { "fadeOutSec", 0.1 },
                                                        { "fadeCurve", round % 3 } }) }),
              2);
    switch (round % 4)
    {
        case 1: load(3, rows.front().rowId, 0.3 + shift); break;
        case 3:
            EXPECT_EQ(clips.unloadClips({ 3, 2 }), 2);
            load(2, rows.front().rowId, 0.6);
            break;
        default: break;
    }
}

// Several clips of one kind on one row, as `load` loads them.
PlayedContent clipsOnOneRowCell(const std::string& name, bool midi, std::function<void(JuceEngine&, int clip, int rowId, double start)> load)
{
    return { name,
             [load](JuceEngine& engine, int rowId, const std::filesystem::path&) {
                 knowTestPlugins(engine);
                 load(engine, 0, rowId, 0.0);
                 load(engine, 1, rowId, 0.35);
                 load(engine, 2, rowId, 0.6);
                 engine.addRow("Second", 0);
             },
             midi, true,
             [load](JuceEngine& engine, int round) {
                 touchClipsOnOneRow(engine, round, [&](int clip, int rowId, double start) { load(engine, clip, rowId, start); });
             } };
}

// Clips shorter than a block back to back over the first 1.2 s of one row,
// read from one 44.1 kHz source, every third one reversed: blocks start and
// end several clips each, on samples inside the block. The edits slide them
// by parts of a sample, shorten and reverse some, and reload one while they play.
PlayedContent shortClipsBackToBackCell()
{
    constexpr int clipCount = 200;
    constexpr double clipSeconds = 0.006;
    const auto asset = std::make_shared<std::shared_ptr<DecodedClipAudioAsset>>();
    const auto load = [asset](JuceEngine& engine, int clip, int rowId, double shift) {
        ASSERT_EQ(engine.clipSlots().loadClip(clip, rowId, "memory", *asset, clip * clipSeconds + shift, clipSeconds,
                                              0.001 * (clip % 7)),
                  0);
        engine.clipSlots().setClipReversed(clip, clip % 3 == 0);
    };
    return { "ShortClipsBackToBackOnOneRow",
             [asset, load](JuceEngine& engine, int rowId, const std::filesystem::path&) {
                 *asset = makeTestAsset(44100, 44100.0, [](int i) { return 0.3f * std::sin(0.05f * static_cast<float>(i)); });
                 engine.graphBatches().beginProjectClipLoad();
                 for (int clip = 0; clip < clipCount; ++clip)
                     load(engine, clip, rowId, 0.0);
                 engine.graphBatches().endProjectClipLoad();
                 engine.addRow("Second", 0);
             },
             false, true,
             [load](JuceEngine& engine, int round) {
                 const double shift = 0.3 / 48000.0 * (round % 4);
                 juce::Array<juce::var> updates;
                 for (int clip = round % 5; clip < clipCount; clip += 5)
                     updates.add(clipUpdate({ { "clip", clip },
                                              { "startSec", clip * clipSeconds + shift },
                                              { "lengthSec", clipSeconds - (round % 2 == 0 ? 0.0 : 0.001) },
                                              { "reversed", (clip + round) % 3 == 0 } }));
                 EXPECT_EQ(engine.clipSlots().updateClipTimelineBatch(updates), updates.size());
                 if (round % 4 == 3)
                     load(engine, 17, JuceEngineTestAccess::rows(engine).front().rowId, shift);
             } };
}

// `notes` gives the clip's notes, and the notes each round's edit sends.
PlayedContent midiCell(const std::string& name, const juce::String& instrumentId, juce::NamedValueSet params = {},
                       std::vector<MidiClipNote> (*notes)(int) = busyClipNotes)
{
    return { "Midi_" + name,
             [instrumentId, params, notes](JuceEngine& engine, int rowId, const std::filesystem::path&) {
                 knowTestPlugins(engine);
                 loadMidiClipNotes(engine, rowId, instrumentId, params, notes(0), 0, 0.0);
                 engine.addRow("Second", 0);
             },
             true, true,
             // New notes, tempo and instrument values (the clip's published
             // state), its mix, and a preview note.
             [instrumentId, params, notes](JuceEngine& engine, int round) {
                 handOverClip(engine, round, [&](int rowId) {
                     loadMidiClipNotes(engine, rowId, instrumentId, params, notes(0), 0, 0.0);
                     EXPECT_TRUE(engine.liveMidi().setLiveMidiInputTargetClip(0));
                 });
                 auto changed = params;
                 changed.set("cutoffHz", 900.0 + 300.0 * (round % 4));
                 EXPECT_TRUE(engine.clipSlots().updateMidiClipEvents(0, instrumentId, "Instrument", notes(round),
                                                                     changed, 110.0 + round))
                     << instrumentId;
                 engine.clipSlots().setClipGain(0, 0.7f + 0.1f * static_cast<float>(round % 3));
                 engine.clipSlots().setClipPan(0, 0.1f * static_cast<float>(round % 3));
                 EXPECT_TRUE(engine.liveMidi().playPreviewMidiNote(0, 55 + round % 12, 0.8, 80));
             } };
}

// A row armed with an instrument: live notes play its voice, no clip. The
// edits arm it again now and then, which publishes a new voice.
PlayedContent armedRowCell(const std::string& name, const juce::String& instrumentId)
{
    const auto arm = [instrumentId](JuceEngine& engine, int rowId, int round) {
        juce::NamedValueSet params;
        params.set("cutoffHz", 1200.0 + 400.0 * (round % 3));
        return engine.liveMidi().armLiveMidiInstrumentRow(rowId, instrumentId, "Instrument", params, "");
    };
    return { "ArmedRow_" + name,
             [arm, instrumentId](JuceEngine& engine, int rowId, const std::filesystem::path&) {
                 knowTestPlugins(engine);
                 ASSERT_TRUE(arm(engine, rowId, 0)) << instrumentId;
             },
             true, false,
             [arm](JuceEngine& engine, int round) {
                 if (round % 4 == 2)
                     EXPECT_TRUE(arm(engine, JuceEngineTestAccess::rows(engine).front().rowId, round));
             } };
}

enum class EffectChain
{
    row,
    group,
    master
};

// The chain's first effect: every parameter to a value of the round's, the
// bypass on for two rounds of four, its state block written back (the
// effect's own hand-off) every third round, and a lane on its first
// continuous parameter.
void touchChainEffect(JuceEngine& engine, EffectChain chain, const juce::String& effect, int round)
{
    auto& chains = engine.effectChains();
    const bool master = chain == EffectChain::master;
    const bool individual = chain == EffectChain::row;
    const auto parameters
        = master ? chains.getMasterPluginParameters(0) : chains.getTrackPluginParameters(0, 0, individual);
    EXPECT_FALSE(parameters.empty());
    juce::String laneParameter;
    float laneLow = 0.0f;
    float laneHigh = 1.0f;
    for (std::size_t p = 0; p < parameters.size(); ++p)
    {
        const auto& description = parameters[p];
        const auto id = description["id"].toString();
        const double t = static_cast<double>((round * 7 + static_cast<int>(p) * 3) % 11) / 10.0;
        // Continuous parameters take values of their range, the others normalised ones.
        juce::var value = t;
        if (description["type"].toString() == "float")
        {
            const double low = description["min"];
            const double high = description["max"];
            value = low + t * (high - low);
            if (laneParameter.isEmpty())
            {
                laneParameter = id;
                laneLow = static_cast<float>(low);
                laneHigh = static_cast<float>(high);
            }
        }
        if (master)
            chains.setMasterEffect(0, id, value);
        else
            chains.setTrackEffect(0, 0, id, value, individual);
    }

    const bool bypassed = round % 4 == 1 || round % 4 == 2;
    if (master)
        chains.bypassMasterEffect(0, bypassed);
    else
        chains.bypassRowEffect(0, 0, bypassed, individual);

    if (round % 3 == 2)
    {
        const auto state = master ? chains.getMasterEffectState(0) : chains.getTrackEffectState(0, 0, individual);
        if (state.isNotEmpty())
            EXPECT_TRUE(master ? chains.setMasterEffectState(0, state) : chains.setTrackEffectState(0, 0, state, individual));
    }

    if (round % 4 == 3 && laneParameter.isNotEmpty())
    {
        const std::vector<AutomationPoint> points { { 0.0, 0.2f }, { 300.0 + round, 0.8f } };
        if (master)
            engine.automation().setMasterEffectAutomationPoints(0, laneParameter, laneLow, laneHigh, points);
        else
            engine.automation().setTrackEffectAutomationPoints(0, 0, laneParameter, laneLow, laneHigh, points);
    }

    if (chain == EffectChain::group)
        engine.setTrackGroupMixState("G", 1.6f + 0.1f * static_cast<float>(round % 3),
                                     0.3f + 0.1f * static_cast<float>(round % 4), false, round % 2 == 1);

    // A second effect of the kind joins the chain, changes places with the
    // first and leaves again, then the one left is swapped for a fresh one:
    // each edit hands a new chain over, and the new effect plays its first
    // blocks on the audio thread.
    const auto instances = [&] {
        return master ? chains.getMasterEffectInstanceIds() : chains.getTrackEffectInstanceIdsForRow(0, individual);
    };
    const auto before = instances();
    switch (round % 8)
    {
        case 1:
            EXPECT_TRUE(master ? chains.insertMasterEffect(effect) : chains.insertTrackEffect(0, effect, individual));
            EXPECT_EQ(instances().size(), 2);
            break;
        case 3:
            if (master)
                chains.reorderMasterEffects(0, 1);
            else
                chains.reorderTrackEffects(0, 0, 1, individual);
            EXPECT_EQ(instances(), (juce::StringArray { before[1], before[0] }));
            break;
        case 5:
            if (master)
                chains.removeMasterEffect(1);
            else
                chains.removeTrackEffect(0, 1, individual);
            EXPECT_EQ(instances().size(), 1);
            break;
        case 7:
        {
            // Swapped for a fresh instance in one batch, as a paste over it
            // does: the old one plays on until the batch's end rewires the chain.
            auto& batches = engine.graphBatches();
            batches.beginGraphMutationBatch();
            if (master)
                chains.removeMasterEffect(0);
            else
                chains.removeTrackEffect(0, 0, individual);
            EXPECT_TRUE(master ? chains.insertMasterEffect(effect) : chains.insertTrackEffect(0, effect, individual));
            batches.endGraphMutationBatch();
            EXPECT_EQ(instances().size(), 1);
            EXPECT_NE(instances()[0], before[0]);
            break;
        }
        default:
            break;
    }
}

// An effect inserted into a row's own chain, into the chain of a group the
// row leads, or into the master chain, after a sine clip on the row.
PlayedContent effectCell(const juce::String& effect, EffectChain chain, std::string name = {})
{
    static const char* const prefixes[] = { "Effect_", "GroupEffect_", "MasterEffect_" };
    if (name.empty())
        name = prefixes[static_cast<int>(chain)] + effect.removeCharacters(" -").toStdString();
    return { name,
             [effect, chain](JuceEngine& engine, int rowId, const std::filesystem::path&) {
                 knowTestPlugins(engine);
                 loadSine(engine, rowId);
                 if (chain == EffectChain::group)
                     engine.configureTrackGroups({ groupVar("G", { rowId, engine.addRow("Second", 0) }, 1.8, 0.4) });
                 const bool inserted = chain == EffectChain::master
                                           ? engine.effectChains().insertMasterEffect(effect)
                                           : engine.effectChains().insertTrackEffect(0, effect, chain == EffectChain::row);
                 ASSERT_TRUE(inserted) << effect;
             },
             false, true, [effect, chain](JuceEngine& engine, int round) { touchChainEffect(engine, chain, effect, round); } };
}

juce::File fileIn(const std::filesystem::path& folder, const char* name)
{
    return juce::File(juce::String((folder / name).string()));
}

juce::NamedValueSet paramsOf(std::initializer_list<std::pair<const char*, double>> values)
{
    juce::NamedValueSet params;
    for (const auto& [name, value] : values)
        params.set(name, value);
    return params;
}

// A sine of two seconds written to a file of the folder, mono at 44.1 kHz,
// so the clip reads a source of another rate than the device's: as WAV, or
// converted by ffmpeg into `extension`'s format. The file's path, or empty
// when ffmpeg cannot make it here.
juce::String writeSineFile(const std::filesystem::path& folder, const std::string& extension)
{
    const auto wav = folder / "clip-source.wav";
    writeTestWav(juce::File(juce::String(wav.string())), 1, 88200, 44100.0,
                 [](int, int i) { return 0.3f * std::sin(0.05f * static_cast<float>(i)); });
    if (extension == "wav")
        return juce::String(wav.string());
    const auto converted = folder / ("clip-source." + extension);
    const std::vector<std::string> command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                             wav.string(), converted.string() };
    if (! tramelo::runInstalledProgram(command, 60000, false).has_value() || ! std::filesystem::exists(converted))
        return {};
    return juce::String(converted.string());
}

// An audio clip loaded from a file. What this adds to the in-memory clip is
// the message thread's side: the load decodes the whole file (by the engine's
// own formats, or ffmpeg for other containers) into the same kind of decoded
// source the sine in memory is, and reloads while the cell plays go through
// the source cache. The audio thread plays that decoded source as it plays
// any other; the file's container never reaches it, only its mono 44.1 kHz
// source.
PlayedContent fileClipCell(const std::string& name, const std::string& extension)
{
    auto path = std::make_shared<juce::String>();
    auto cell = audioCell(name, [](ClipSlots&, int) {}, [path](JuceEngine& engine, int rowId) {
        ASSERT_EQ(engine.clipSlots().loadClipFromFile(0, rowId, *path, 0.0, 8.0, 0.0), 0) << *path;
    });
    cell.load = [path, extension, load = cell.load](JuceEngine& engine, int rowId, const std::filesystem::path& folder) {
        *path = writeSineFile(folder, extension);
        if (path->isEmpty())
            GTEST_SKIP() << "ffmpeg cannot make the " << extension << " file here";
        load(engine, rowId, folder);
    };
    return cell;
}

// A take of the prepared inputs as the bridge starts one: the device
// snapshot, the session's reuse for the take's inputs (a mono take of the
// second input, or both), its writer, the confirmation and the activation.
void startPreparedTake(JuceEngine& engine, const juce::File& file, int channelStart)
{
    auto& recorder = engine.recorder();
    recorder.snapshotRecordingDevice(recorder.getRecordingReadinessGeneration(), {}, {});
    const auto reuse = recorder.reusePreparedRecordingSession(channelStart, 2 - channelStart);
    ASSERT_TRUE(recorder.prepareRecordingWriter(file, reuse));
    const auto confirmed = recorder.confirmPreparedRecordingSession(reuse.token, reuse.generation);
    ASSERT_TRUE(confirmed.contains("token"));
    ASSERT_TRUE(recorder.activatePreparedRecording(confirmed["token"].toString(),
                                                   static_cast<juce::int64>(confirmed["generation"]), "take", 1, 0.0));
}

// A row with something of each kind playing on it: clips of a hosted and of
// a built-in instrument, the armed voice, and a chain with a hosted and a
// built-in effect.
void fillRowWithEveryKind(JuceEngine& engine, int rowId)
{
    loadMidiClip(engine, rowId, "Tramelo Test Instrument", {}, 1, 0.0);
    loadMidiClip(engine, rowId, "tramelo.soft_pad", {}, 2, 0.3);
    ASSERT_TRUE(engine.liveMidi().armLiveMidiInstrumentRow(rowId, "tramelo.super_saw", "Instrument", {}, ""));
    const int index = engine.rowIndexForId(rowId);
    ASSERT_TRUE(engine.effectChains().insertTrackEffect(index, "Tramelo Test Gain", true));
    ASSERT_TRUE(engine.effectChains().insertTrackEffect(index, "Reverb", true));
}

std::vector<PlayedContent> everyPlayedContent()
{
    const juce::String kitId = "sfz_asset:assets/instruments/Kit/kit.sfz";
    std::vector<PlayedContent> cells {
        audioCell("AudioClip", [](ClipSlots&, int) {}),
        audioCell("PitchShiftedClipUp5", [](ClipSlots& c, int round) { c.setClipPitch(0, round % 2 == 0 ? 5.0f : 6.5f); }),
        audioCell("PitchShiftedClipUp24", [](ClipSlots& c, int round) { c.setClipPitch(0, round % 2 == 0 ? 24.0f : 30.0f); }),
        audioCell("PitchShiftedClipDown7", [](ClipSlots& c, int round) { c.setClipPitch(0, round % 2 == 0 ? -7.0f : -13.0f); }),
        audioCell("StretchedClipPreservingPitch",
                  [](ClipSlots& c, int round) { c.setClipStretchOptions(0, round % 2 == 0 ? 1.3 : 1.6, true); }),
        audioCell("StretchedClip",
                  [](ClipSlots& c, int round) { c.setClipStretchOptions(0, round % 2 == 0 ? 0.8 : 0.7, false); }),
        // The ratio limits keeping pitch, pitched to the end of its range: every shift pass runs.
        audioCell("StretchedClipAtTheRatioLimitsKeepingPitch",
                  [](ClipSlots& c, int round) {
                      c.setClipStretchOptions(0, round % 2 == 0 ? 0.05 : 20.0, true);
                      c.setClipPitch(0, round % 2 == 0 ? 24.0f : -24.0f);
                  }),
        // Unshifted at first, so the clip holds one shifter: the edit to the
        // limits makes the other passes' shifters while the clip plays.
        audioCell("ClipPitchedFromUnshiftedToEveryPass",
                  [](ClipSlots& c, int round) {
                      c.setClipStretchOptions(0, round % 2 == 0 ? 1.0 : 0.05, round % 2 == 1);
                      c.setClipPitch(0, round % 2 == 0 ? 0.0f : 24.0f);
                  }),
        // A tempo change as the editor sends it: start, length and ratio in one batch.
        audioCell("TempoFollowingClipRetimed",
                  [](ClipSlots& c, int round) {
                      const double scale = round % 3 == 0 ? 1.0 : round % 3 == 1 ? 2.0 : 0.5;
                      EXPECT_EQ(c.updateClipTimelineBatch({ clipUpdate({ { "clip", 0 },
                                                                         { "startSec", 0.01 * scale },
                                                                         { "lengthSec", 8.0 * scale },
                                                                         { "tempoRatio", 1.0 / scale },
                                                                         { "preservePitch", round % 2 == 0 } }) }),
                                1);
                  }),
        audioCell("ReversedFadedClip",
                  [](ClipSlots& c, int round) {
                      c.setClipReversed(0, round % 4 != 3);
                      c.setClipFades(0, 0.2, 0.2 + 0.05 * (round % 3), 1 + round % 2);
                  }),
        midiCell("Sampled", kitId),
        midiCell("SampledGranular", kitId, paramsOf({ { "granularMode", 1.0 } })),
        // The sampler's other ways to play a region: slices, reversed and
        // normalised one-shots held to their pitch, looped grains on the keys.
        midiCell("SampledSlicedReversedOneShot", kitId,
                 paramsOf({ { "sliceMode", 1.0 }, { "sliceCount", 8.0 }, { "reverseSample", 1.0 },
                            { "normalizeSample", 1.0 }, { "samplePlayMode", 1.0 }, { "timeStretchMode", 1.0 } })),
        midiCell("SampledGranularLooped", kitId,
                 paramsOf({ { "granularMode", 1.0 }, { "grainLoop", 1.0 }, { "grainKeyMode", 2.0 },
                            { "grainTransientMode", 1.0 }, { "grainRandomPct", 50.0 }, { "grainLfoDepthPct", 40.0 },
                            { "grainLfoSpeedHz", 3.0 }, { "grainPositionHold", 1.0 } })),
        { "Metronome",
          [](JuceEngine& e, int, const std::filesystem::path&) {
              e.setMetronomeBpm(240.0);
              e.setMetronomeEnabled(true);
          },
          false, true,
          [](JuceEngine& e, int round) {
              e.setMetronomeBpm(200.0 + 20.0 * (round % 3));
              e.setMetronomeTimeSignature(3 + round % 2, round % 3 == 0 ? 8 : 4);
              e.setMetronomeVolume(0.5f + 0.1f * static_cast<float>(round % 4));
              e.setMetronomeEnabled(round % 4 != 3);
          } },
        // The device's input wired into the first row, which has no clip:
        // what the cell plays is the monitored tone. Switching monitoring
        // rewires the graph, whose new render sequence takes over in the
        // next block.
        { "LiveInputMonitoring",
          [](JuceEngine& e, int, const std::filesystem::path&) {
              ASSERT_TRUE(e.devices().prepareRecordingInputs(2, "test"));
              e.inputMonitor().setRowMonitorTarget(0, 2, 0);
              e.inputMonitor().setLiveInputMonitoringEnabled(true);
              ASSERT_EQ(e.inputMonitor().getMonitorConnectionCount(), 2u);
          },
          false, true,
          [](JuceEngine& e, int round) {
              e.inputMonitor().setLiveInputMonitoringEnabled(round % 2 == 1);
              EXPECT_EQ(e.inputMonitor().getMonitorConnectionCount(), round % 2 == 1 ? 2u : 0u);
          },
          false },
        { "RecordingCapture",
          [](JuceEngine& e, int rowId, const std::filesystem::path& folder) {
              loadSine(e, rowId);
              ASSERT_TRUE(e.recorder().startRecording(fileIn(folder, "take.wav"), 0, 2));
          },
          false, true, [](JuceEngine& e, int) { EXPECT_TRUE(e.recorder().isRecording()); }, false },
        // The other input layout and start: a prepared mono take of the
        // second input, which records before the transport moves.
        { "PreparedMonoTakeOfTheSecondInput",
          [](JuceEngine& e, int rowId, const std::filesystem::path& folder) {
              loadSine(e, rowId);
              ASSERT_TRUE(e.devices().prepareRecordingInputs(2, "test"));
              ASSERT_TRUE(runPostedMessages());
              startPreparedTake(e, fileIn(folder, "prepared.wav"), 1);
          },
          false, true, [](JuceEngine& e, int) { EXPECT_TRUE(e.recorder().isRecording()); }, false },
        // A take heard through the first row: monitoring switched on and off
        // while the take records rewires the graph under the pushing blocks.
        { "MonitoredTakeSwitchedOnAndOff",
          [](JuceEngine& e, int rowId, const std::filesystem::path& folder) {
              loadSine(e, rowId);
              e.inputMonitor().setLiveInputMonitoringEnabled(true);
              ASSERT_TRUE(e.recorder().startRecording(fileIn(folder, "monitored.wav"), 0, 2));
              ASSERT_EQ(e.inputMonitor().getMonitorConnectionCount(), 2u);
          },
          false, true,
          [](JuceEngine& e, int round) {
              e.inputMonitor().setLiveInputMonitoringEnabled(round % 2 == 1);
              EXPECT_TRUE(e.recorder().isRecording());
              EXPECT_EQ(e.inputMonitor().getMonitorConnectionCount(), round % 2 == 1 ? 2u : 0u);
          },
          false },
        // The player stays bypassed in the graph: its bypassed blocks run.
        { "VideoAudio",
          [](JuceEngine& e, int rowId, const std::filesystem::path& folder) {
              loadSine(e, rowId);
              writeLevelWav(folder / "video.wav", 48000 * 4, 0.3f, 44100.0, 2);
              e.videoAudio().loadVideoAudio(fileIn(folder, "video.wav"));
              ASSERT_TRUE(e.videoAudio().isVideoAudioLoaded());
          },
          false, true,
          [](JuceEngine& e, int round) {
              e.videoAudio().setVideoAudioGain(1.5f + 0.2f * static_cast<float>(round % 3));
              e.videoAudio().seekVideoAudio(0.1 * round);
          } },
    };
    // Every instrument of the built-in registry, one of each voice kind by
    // a name of its own: within a kind, an instrument's oscillator, kit or
    // character picks the voice's paths.
    const std::pair<const char*, std::string> namedInstruments[] {
        { "BasicSynth", "tramelo.basic_synth" },   { "Bass", "tramelo.bass_mono" },
        { "Pad", "tramelo.soft_pad" },             { "Lead", "tramelo.super_saw" },
        { "Pluck", "tramelo.gentle_pluck" },       { "Keys", "tramelo.vanilla_poly" },
        { "Brass", "tramelo.analog_brass" },       { "Wavetable", "tramelo.zorbit_wavetable" },
        { "Harmonic", "tramelo.night_bell" },      { "Drums", "tramelo.drum_808_starter" },
    };
    std::set<std::string> registryIds;
    for (const auto& entry : builtInInstrumentRegistry())
        registryIds.insert(entry.first);
    for (const auto& [name, id] : namedInstruments)
    {
        registryIds.erase(id);
        cells.push_back(midiCell(name, id));
    }
    for (const auto& id : registryIds)
        cells.push_back(midiCell(juce::String(id).fromFirstOccurrenceOf(".", false, false).toStdString(), id));
    auto pitchedMidi = midiCell("SynthPitchedAndStretched", "tramelo.basic_synth");
    pitchedMidi.load = [load = pitchedMidi.load](JuceEngine& e, int row, const std::filesystem::path& folder) {
        load(e, row, folder);
        e.clipSlots().setClipPitch(0, 7.0f);
        e.clipSlots().setClipStretchOptions(0, 1.25, true);
    };
    pitchedMidi.touch = [touch = pitchedMidi.touch](JuceEngine& e, int round) {
        touch(e, round);
        e.clipSlots().setClipPitch(0, round % 2 == 0 ? 7.0f : 14.0f);
        e.clipSlots().setClipStretchOptions(0, round % 2 == 0 ? 1.25 : 0.9, true);
    };
    cells.push_back(pitchedMidi);
    auto hostedInstrument = midiCell("HostedInstrument", "Tramelo Test Instrument");
    hostedInstrument.touch = [touch = hostedInstrument.touch](JuceEngine& e, int round) {
        touch(e, round);
        e.instrumentEditing().setMidiClipPluginParameter(0, "Gain", 0.5f + 0.1f * static_cast<float>(round % 4));
        e.instrumentEditing().setMidiClipPluginAutomationPoints(0, "Gain", { { 0.0, 0.3f }, { 500.0 + round, 0.8f } });
    };
    cells.push_back(hostedInstrument);
    // The sampler switched between its ways of playing while its notes and
    // preview voices sound: plain, granular, sliced and reversed, looped
    // grains, with the window, the slice count and the key range moving.
    auto switchedSampler = midiCell("SampledModesSwitched", kitId);
    switchedSampler.touch = [touch = switchedSampler.touch, kitId](JuceEngine& e, int round) {
        touch(e, round);
        const juce::NamedValueSet modes[] {
            {},
            paramsOf({ { "granularMode", 1.0 }, { "grainHoldMs", 2.0 }, { "grainSpacingPct", 1.0 } }),
            paramsOf({ { "sliceMode", 1.0 }, { "sliceCount", 2.0 + 10.0 * (round % 4) }, { "reverseSample", 1.0 },
                       { "samplePlayMode", 1.0 }, { "timeStretchMode", 1.0 }, { "normalizeSample", 1.0 } }),
            paramsOf({ { "granularMode", 1.0 }, { "grainLoop", 1.0 }, { "grainKeyMode", 3.0 }, { "grainTransientMode", 2.0 },
                       { "grainRandomPct", 100.0 }, { "waveSpacingPct", -400.0 }, { "grainPositionHold", 1.0 } }),
        };
        auto params = modes[round % 4];
        params.set("sampleStartNorm", 0.1 * (round % 5));
        params.set("sampleEndNorm", 1.0 - 0.1 * (round % 3));
        params.set("sampleLowKey", round % 2 == 0 ? 0.0 : 50.0);
        EXPECT_TRUE(e.clipSlots().updateMidiClipEvents(0, kitId, "Instrument", busyClipNotes(round), params, 120.0));
        EXPECT_TRUE(e.liveMidi().playPreviewMidiNote(0, 60 + round % 12, 0.9, 80));
    };
    cells.push_back(switchedSampler);
    cells.push_back(clipsOnOneRowCell("CrossfadedClipsOnOneRow", false, [](JuceEngine& e, int clip, int rowId, double start) {
        ASSERT_EQ(e.clipSlots().loadClip(clip, rowId, "memory", sineAsset(), start, 0.6, 0.0), 0);
    }));
    cells.push_back(shortClipsBackToBackCell());
    cells.push_back(clipsOnOneRowCell("MidiClipsOnOneRow_BuiltIn", true, [](JuceEngine& e, int clip, int rowId, double start) {
        loadMidiClip(e, rowId, clip % 2 == 0 ? "tramelo.soft_pad" : "tramelo.drum_808_starter", {}, clip, start);
    }));
    // Probe (review): preview notes on a built-in clip far from the playhead,
    // which is not the live target: the row renders it for its previews.
    cells.push_back({ "Midi_PreviewOnABuiltInClipOffThePlayhead",
                      [](JuceEngine& e, int rowId, const std::filesystem::path&) {
                          knowTestPlugins(e);
                          loadMidiClip(e, rowId, "tramelo.basic_synth", {}, 0, 0.0);
                          loadMidiClip(e, rowId, "tramelo.soft_pad", {}, 1, 20.0);
                          e.addRow("Second", 0);
                      },
                      true, true,
                      [](JuceEngine& e, int round) { EXPECT_TRUE(e.liveMidi().playPreviewMidiNote(1, 55 + round % 12, 0.8, 80)); } });
    cells.push_back(clipsOnOneRowCell("MidiClipsOnOneRow_Hosted", true, [](JuceEngine& e, int clip, int rowId, double start) {
        loadMidiClip(e, rowId, "Tramelo Test Instrument", {}, clip, start);
    }));
    // Chords of every key: the hosted instrument's and a synth's clips, and
    // hosted clips whose bursts meet in one row's MIDI.
    cells.push_back(midiCell("ChordBursts_Hosted", "Tramelo Test Instrument", {}, chordBurstNotes));
    cells.push_back(midiCell("ChordBursts_BuiltIn", "tramelo.basic_synth", {}, chordBurstNotes));
    cells.push_back(clipsOnOneRowCell("ChordBurstsOnOneRow_Hosted", true, [](JuceEngine& e, int clip, int rowId, double start) {
        loadMidiClipNotes(e, rowId, "Tramelo Test Instrument", {}, chordBurstNotes(clip), clip, start);
    }));
    // The clip's instrument changed while it plays: to each kind of built-in
    // voice and the sampler (a new processor for the clip each time), then
    // loaded anew with a hosted instrument and back.
    cells.push_back(
        { "Midi_InstrumentChanged",
          [](JuceEngine& e, int rowId, const std::filesystem::path&) {
              knowTestPlugins(e);
              loadMidiClip(e, rowId, "tramelo.basic_synth", {});
              e.addRow("Second", 0);
          },
          true, true,
          [kitId](JuceEngine& e, int round) {
              const juce::String builtIn[] = { "tramelo.soft_pad", kitId, "tramelo.drum_808_starter",
                                               "tramelo.night_bell", "tramelo.bass_mono", "tramelo.basic_synth" };
              const int step = round % 8;
              const auto rowId = JuceEngineTestAccess::rows(e).front().rowId;
              if (step < 6)
                  EXPECT_TRUE(e.clipSlots().updateMidiClipEvents(0, builtIn[step], "Instrument", busyClipNotes(round), {},
                                                                 120.0))
                      << builtIn[step];
              else
                  loadMidiClip(e, rowId, step == 6 ? "Tramelo Test Instrument" : "tramelo.super_saw", {});
              EXPECT_TRUE(e.liveMidi().setLiveMidiInputTargetClip(0));
          } });
    // The clip loaded and reloaded from files while it plays: WAV decoded by
    // the engine's own formats, MP3 through ffmpeg. Both hand the audio thread
    // the same decoded source, so the two differ only on the message thread.
    cells.push_back(fileClipCell("WavFileClip", "wav"));
    cells.push_back(fileClipCell("CompressedFileClip", "mp3"));
    // The hosted instrument's state restored and its lane cleared and set
    // again while it plays.
    auto hostedState = midiCell("HostedInstrumentStateAndLanes", "Tramelo Test Instrument");
    hostedState.touch = [touch = hostedState.touch](JuceEngine& e, int round) {
        touch(e, round);
        auto& editing = e.instrumentEditing();
        if (round % 3 == 1)
        {
            const auto state = editing.getMidiClipPluginState(0);
            EXPECT_TRUE(state.isNotEmpty());
            EXPECT_TRUE(e.clipSlots().setMidiClipPluginState(0, state));
        }
        if (round % 4 == 2)
            editing.clearMidiClipPluginAutomation(0);
        else
            editing.setMidiClipPluginAutomationPoints(0, "Gain", { { 0.0, 0.4f }, { 400.0 + round, 0.9f } });
    };
    cells.push_back(hostedState);
    // Takes of the prepared inputs started, finished and discarded while the
    // mix plays, as the bridge records one take after another: each start
    // arms a fresh capture the audio thread pushes into, each end takes it
    // away under the playing blocks, and the inputs stay open between takes.
    // A take's file is made new and never opened again: its name comes from a
    // count of takes, not the round, which starts over for each device setting.
    struct TakeFiles
    {
        std::filesystem::path folder;
        int started = 0;
        juce::File next() { return fileIn(folder, ("take-" + std::to_string(started++) + ".wav").c_str()); }
    };
    auto takes = std::make_shared<TakeFiles>();
    cells.push_back({ "RecordingTakesStartedAndEnded",
                      [takes](JuceEngine& e, int rowId, const std::filesystem::path& folder) {
                          *takes = { folder };
                          loadSine(e, rowId);
                          ASSERT_TRUE(e.devices().prepareRecordingInputs(2, "test"));
                          ASSERT_TRUE(runPostedMessages());
                          startPreparedTake(e, takes->next(), 0);
                      },
                      false, true,
                      [takes](JuceEngine& e, int round) {
                          auto& recorder = e.recorder();
                          if (round % 4 == 1)
                          {
                              // Whether the take itself is sound is not this cell's
                              // matter: a device rendering faster than real time
                              // overruns it, and a device change invalidates it.
                              if (round % 8 == 5)
                                  recorder.discardRecordingCapture();
                              else
                                  recorder.finishRecordingCapture(false);
                              EXPECT_FALSE(recorder.isRecording());
                          }
                          else if (round % 4 == 3)
                              startPreparedTake(e, takes->next(), round % 8 == 3 ? 0 : 1);
                      },
                      false });
    // That row deleted while everything on it plays, and made again: its
    // clips, its hosted instrument, its voice and its chain all leave the
    // graph under the playing blocks.
    cells.push_back({ "RowDeletedWhileItPlays",
                      [](JuceEngine& e, int rowId, const std::filesystem::path&) {
                          knowTestPlugins(e);
                          loadSine(e, rowId);
                          fillRowWithEveryKind(e, e.addRow("Doomed", 0));
                      },
                      true, false,
                      [](JuceEngine& e, int round) {
                          if (round % 4 == 1)
                              EXPECT_TRUE(e.deleteRow(JuceEngineTestAccess::rows(e).back().rowId));
                          else if (round % 4 == 3)
                              fillRowWithEveryKind(e, e.addRow("Doomed", 0));
                      } });
    // The mix exported while it keeps playing: a file clip, a synth's and a
    // sampler's clips and an effect. The export snapshots the playing
    // project and renders instances of its own while the device renders on.
    // The test plug-ins' folder is scanned first: a first export would scan
    // the machine's folders in the middle of the rounds.
    auto exportFolder = std::make_shared<std::filesystem::path>();
    cells.push_back({ "MixExportedWhilePlaying",
                      [exportFolder, kitId](JuceEngine& e, int rowId, const std::filesystem::path& folder) {
                          *exportFolder = folder;
                          scanTestPlugins(e, juce::File(juce::String((folder / "plugins").string())),
                                          { "Tramelo Test Gain" });
                          ASSERT_TRUE(e.pluginHost().getPluginCatalog().scanDone());
                          const auto source = writeSineFile(folder, "wav");
                          ASSERT_EQ(e.clipSlots().loadClipFromFile(0, rowId, source, 0.0, 2.0, 0.0), 0);
                          ASSERT_TRUE(e.effectChains().insertTrackEffect(0, "Reverb", true));
                          const int second = e.addRow("Second", 0);
                          loadMidiClip(e, second, "tramelo.soft_pad", {}, 1, 0.0);
                          loadMidiClip(e, second, kitId, {}, 2, 0.5);
                      },
                      false, true,
                      [exportFolder](JuceEngine& e, int round) {
                          if (round % 4 != 1)
                              return;
                          OfflineExportOptions options;
                          options.sampleRate = 8000.0;
                          options.preserveRealtimePlayback = true;
                          EXPECT_TRUE(e.pluginHost().getPluginCatalog().scanDone()) << "the export would scan first";
                          const auto file = fileIn(*exportFolder, "mix.wav");
                          EXPECT_EQ(e.exporter().exportMix(file, options), file.getFullPathName());
                      } });
    // The video's audio taken out of the graph while it plays and loaded again.
    auto videoFolder = std::make_shared<std::filesystem::path>();
    cells.push_back({ "VideoAudioUnloadedAndReloaded",
                      [videoFolder](JuceEngine& e, int rowId, const std::filesystem::path& folder) {
                          *videoFolder = folder;
                          loadSine(e, rowId);
                          writeLevelWav(folder / "video.wav", 48000 * 4, 0.3f, 44100.0, 2);
                          e.videoAudio().loadVideoAudio(fileIn(folder, "video.wav"));
                          ASSERT_TRUE(e.videoAudio().isVideoAudioLoaded());
                      },
                      false, true,
                      [videoFolder](JuceEngine& e, int round) {
                          auto& video = e.videoAudio();
                          if (round % 4 == 1)
                              video.unloadVideoAudio();
                          else if (round % 4 == 3)
                              video.loadVideoAudio(fileIn(*videoFolder, "video.wav"));
                          EXPECT_EQ(video.isVideoAudioLoaded(), round % 4 != 1 && round % 4 != 2);
                          video.setVideoAudioGain(1.5f + 0.2f * static_cast<float>(round % 3));
                          video.seekVideoAudio(0.1 * round);
                      } });
    // The armed row disarmed while its voice sounds, then armed again with
    // another kind of voice: each retires the row's voice under the blocks.
    cells.push_back({ "ArmedRow_DisarmedAndRearmed",
                      [](JuceEngine& e, int rowId, const std::filesystem::path&) {
                          knowTestPlugins(e);
                          ASSERT_TRUE(e.liveMidi().armLiveMidiInstrumentRow(rowId, "tramelo.super_saw", "Instrument", {}, ""));
                      },
                      true, false,
                      [kitId](JuceEngine& e, int round) {
                          const juce::String kinds[] = { "tramelo.drum_808_starter", kitId, "Tramelo Test Instrument",
                                                         "tramelo.super_saw" };
                          if (round % 4 == 1)
                              EXPECT_TRUE(e.liveMidi().disarmLiveMidiInstrumentRow());
                          else if (round % 4 == 3)
                              EXPECT_TRUE(e.liveMidi().armLiveMidiInstrumentRow(JuceEngineTestAccess::rows(e).front().rowId,
                                                                                kinds[round / 4 % 4], "Instrument", {}, ""))
                                  << kinds[round / 4 % 4];
                      } });
    // Live notes moved from clip to clip while they sound (a synth's, the
    // sampler's and a hosted instrument's clips) and to none: each move drops
    // the queued notes and releases the held ones of the clip left.
    cells.push_back({ "LiveNotesRetargetedBetweenClips",
                      [kitId](JuceEngine& e, int rowId, const std::filesystem::path&) {
                          knowTestPlugins(e);
                          loadMidiClip(e, rowId, "tramelo.super_saw", {}, 0, 0.0);
                          loadMidiClip(e, rowId, kitId, {}, 1, 0.0);
                          loadMidiClip(e, rowId, "Tramelo Test Instrument", {}, 2, 0.0);
                      },
                      true, true,
                      [](JuceEngine& e, int round) {
                          EXPECT_TRUE(e.liveMidi().setLiveMidiInputTargetClip(round % 4 == 3 ? -1 : round % 3));
                      } });
    // A stop, then the row's only hosted clip deleted before the next block:
    // the instrument's release renders alone and sends the stop messages.
    cells.push_back({ "Midi_HostedLastClipDeletedAfterAStop",
                      [](JuceEngine& e, int rowId, const std::filesystem::path&) {
                          knowTestPlugins(e);
                          loadMidiClip(e, rowId, "Tramelo Test Instrument", {});
                      },
                      false, false,
                      [](JuceEngine& e, int round) {
                          if (round % 4 == 1)
                          {
                              e.pause();
                              EXPECT_TRUE(e.clipSlots().unloadClip(0));
                          }
                          else if (round % 4 == 3)
                          {
                              loadMidiClip(e, JuceEngineTestAccess::rows(e).front().rowId, "Tramelo Test Instrument", {});
                              EXPECT_TRUE(e.play());
                          }
                      } });
    cells.push_back(effectCell("Tramelo Test Gain", EffectChain::row, "Effect_Hosted"));
    cells.push_back(effectCell("Tramelo Test Gain", EffectChain::group, "GroupEffect_Hosted"));
    cells.push_back(effectCell("Tramelo Test Gain", EffectChain::master, "MasterEffect_Hosted"));
    cells.push_back(armedRowCell("BuiltIn", "tramelo.super_saw"));
    cells.push_back(armedRowCell("Sampled", kitId));
    cells.push_back(armedRowCell("Hosted", "Tramelo Test Instrument"));
    for (const auto chain : { EffectChain::row, EffectChain::group, EffectChain::master })
        for (const auto& effect : builtInEffectNames())
            cells.push_back(effectCell(effect, chain));
    return cells;
}

void PrintTo(const PlayedContent& content, std::ostream* out)
{
    *out << content.name;
}

// Every clip kind, every instrument kind, every built-in effect in a row's,
// a group's and the master chain, the metronome, monitoring, recording and a
// video's audio, played through the device callback while they are edited:
// no allocation, no free, no lock of the engine's. The watched callback in
// manual pacing, with a sampled kit under the asset root and a tone at the
// device's input.
class SampledKitCallbackTest : public WatchedCallbackTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        searchPathsBefore = engine->pluginHost().getPluginCatalog().pluginSearchPaths();
        watchCallback(VirtualAudioDeviceOptions::Pacing::manual, VirtualAudioDeviceOptions::Input::testTone);
        writeLevelWav(folder / "assets/instruments/Kit/Samples/tone.wav", 48000, 0.3f);
        writeTextFile(folder / "assets/instruments/Kit/kit.sfz",
                      "<region> sample=Samples/tone.wav lokey=0 hikey=127 pitch_keycenter=60\n");
    }

    void TearDown() override
    {
        WatchedCallbackTest::TearDown();
        JuceEngineTestAccess::knownPlugins(*engine).clear();
        // The catalog outlives the test: a cell that scanned its own folder
        // leaves the folders as they were, to be scanned again when needed.
        engine->pluginHost().getPluginCatalog().setPluginSearchPaths(searchPathsBefore);
    }

    juce::StringArray searchPathsBefore;
    ScopedDataHome dataHome; // hosted plug-ins' load markers
    tramelo::testing::TemporaryFolder folder;
    ScopedInstrumentAssetRoot root { folder.path() };
};

class AudioThreadMatrixTest : public SampledKitCallbackTest, public ::testing::WithParamInterface<PlayedContent>
{
protected:
    void SetUp() override
    {
        SampledKitCallbackTest::SetUp();
        // Preview notes end at the next round's edits, not by a timer.
        engine->liveMidi().setPreviewReleaseScheduler(
            [this](int, std::function<void()> release) { previewReleases.push_back(std::move(release)); });
    }

    void TearDown() override
    {
        stopRenderingAlongside();
        previewReleases.clear();
        engine->liveMidi().setPreviewReleaseScheduler(nullptr);
        SampledKitCallbackTest::TearDown();
    }

    // Renders on a thread of its own, as a device does: code that asks
    // whether it runs on the message thread (a hosted plug-in's parameter
    // dispatch does) takes its audio-thread path. While the device renders
    // alongside, waits (message loop running) for that many more blocks.
    void renderOffMessageThread(int blocks)
    {
        auto* d = device();
        ASSERT_NE(d, nullptr);
        if (renderer.joinable())
        {
            const auto target = d->getRenderedBlockCount() + blocks;
            ASSERT_TRUE(pumpUntil([&] { return d->getRenderedBlockCount() >= target; }, 20000));
            return;
        }
        std::thread([d, blocks] { d->renderBlocks(blocks); }).join();
    }

    // From now on the device renders block after block on its own thread,
    // so the message thread's edits publish, retire and collect while a
    // render pass reads what they replace.
    void renderAlongside()
    {
        auto* d = device();
        ASSERT_NE(d, nullptr);
        alongside = true;
        renderer = std::thread([this, d] {
            while (alongside.load())
                d->renderBlocks(1);
        });
    }

    void stopRenderingAlongside()
    {
        alongside = false;
        if (renderer.joinable())
            renderer.join();
    }

    // Renders blocks one at a time, playing a live note between them when the cell asks.
    void renderCounted(int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            if (GetParam().liveNotes)
            {
                const int pitch = 48 + liveNotes % 24;
                engine->liveMidi().sendLiveMidiInputEvent(liveNotes % 3 != 2, 1, pitch, 0.7);
                ++liveNotes;
            }
            renderOffMessageThread(1);
        }
    }

    // The edits every cell takes in turn besides its own: stop and start,
    // a seek (an hour in now and then, past every clip), a new automation
    // snapshot and volume lane, the loop, the tempo (which synced effects
    // follow) and the mix, mutes included.
    void touchTransportAndMix(int round)
    {
        switch (round % 4)
        {
            case 0:
                engine->pause();
                drainMessages();
                renderCounted(2);
                EXPECT_TRUE(engine->play());
                break;
            case 1:
                engine->setTransportSeconds(round % 8 == 5 ? 3600.0 : 0.1 * (round % 8));
                break;
            case 2:
                engine->automation().setRowGainAutomationPoints(0, { { 0.0, 0.6f }, { 400.0 + round, 0.9f } });
                engine->automation().setMasterPanAutomationPoints({ { 0.0, 0.4f }, { 700.0 + round, 0.6f } });
                engine->setTrackAutomationPoints(0, { { 0.0, 0.5f }, { 600.0 + round, 1.0f } });
                break;
            default:
                engine->setLoopRegion(round % 8 != 3, 0.25, 0.75);
                engine->setMetronomeBpm(90.0 + 45.0 * (round % 3));
                engine->setRowGain(0, 1.6f + 0.1f * static_cast<float>(round % 3));
                engine->setRowPan(0, 0.4f + 0.1f * static_cast<float>(round % 3));
                engine->setMasterGain(1.7f + 0.1f * static_cast<float>(round % 3));
                engine->setMasterPan(0.5f - 0.1f * static_cast<float>(round % 3));
                engine->muteRow(0, round % 8 == 7);
                engine->muteMaster(round % 8 == 7);
                break;
        }
    }

    // False once the cell failed to load, or cannot be made on this machine.
    static bool cellPlays() { return ! ::testing::Test::HasFatalFailure() && ! ::testing::Test::IsSkipped(); }

    // Loads the cell into the first row and plays it past the warm-up, in
    // which the graph installs its render sequence.
    void loadAndPlay()
    {
        GetParam().load(*engine, rows().front().rowId, folder.path());
        if (! cellPlays())
            return;
        if (GetParam().liveNotes && GetParam().notesToClip)
            ASSERT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(0));
        ASSERT_TRUE(engine->play());
        drainMessages();
        renderCounted(8);
    }

    // One round of edits between counted blocks: the cell's own, and with
    // transportAndMix the transport's and the mix's too.
    void editAndRender(int round, bool transportAndMix)
    {
        for (auto& release : std::exchange(previewReleases, {}))
            release();
        if (GetParam().touch)
            GetParam().touch(*engine, round);
        if (transportAndMix)
            touchTransportAndMix(round);
        drainMessages();
        noteNodeCallbackLocks();
        renderCounted(3);
    }

    int liveNotes = 0;
    std::vector<std::function<void()>> previewReleases;
    std::atomic<bool> alongside { false };
    std::thread renderer;
};

TEST_P(AudioThreadMatrixTest, PlayingAllocatesFreesAndLocksNothing)
{
    loadAndPlay();
    if (! cellPlays())
        return;

    resetCounts();
    renderCounted(48);
    // A loop: wraps, seeks and restarted clips.
    engine->setLoopRegion(true, 0.25, 0.75);
    drainMessages();
    renderCounted(40);

    EXPECT_GT(levelOfNextBlocks(8, [this](int blocks) { renderOffMessageThread(blocks); }), 0.0f)
        << "the cell really played";

    // Edits between blocks: the cell's own, then the transport's and the mix's.
    for (int round = 0; round < 16; ++round)
        editAndRender(round, true);
    expectNothingCounted();
}

// The same edits landing while a block renders, as they meet a device that
// runs on its own thread: what the audio thread reads is replaced, retired
// and collected under it, and no block allocates, frees or locks.
TEST_P(AudioThreadMatrixTest, EditsLandingWhileABlockRendersAllocateFreeAndLockNothing)
{
    loadAndPlay();
    if (! cellPlays())
        return;
    engine->setLoopRegion(true, 0.25, 0.75);
    drainMessages();
    noteNodeCallbackLocks();

    resetCounts();
    renderAlongside();
    for (int round = 0; round < 16; ++round)
        editAndRender(round, true);
    stopRenderingAlongside();
    expectNothingCounted();
}

// The device reopened at another rate and block size while the cell plays
// (the user's settings, or a device that changed under the engine): the
// blocks after each change allocate, free and lock nothing, edits included,
// and a cell that sounded before the change sounds after it.
TEST_P(AudioThreadMatrixTest, BlocksAfterARateAndBlockSizeChangeAllocateFreeAndLockNothing)
{
    loadAndPlay();
    if (! cellPlays())
        return;
    // Looped, so the cell's audio has not ended when a later setting's long
    // blocks have played for seconds (an effect's tail would then be all that
    // sounded before a change, and a device restart rightly clears it).
    engine->setLoopRegion(true, 0.25, 0.75);
    drainMessages();

    // The level of the next three seconds, whatever the block size: longer
    // than the longest delay, which a fully wet delay is silent for after a
    // restart cleared its line.
    const auto tailLevel = [this] {
        auto* d = device();
        const int block = d->getCurrentBufferSizeSamples();
        const int blocks = static_cast<int>(std::ceil(3.0 * d->getCurrentSampleRate() / block));
        return levelOfNextBlocks(blocks, [this](int count) { renderOffMessageThread(count); });
    };
    struct Setting
    {
        double rate;
        int block;
    };
    // The device's extremes among them: its longest blocks at its top rate,
    // its shortest at a low one.
    for (const auto setting : { Setting { 44100.0, 256 }, Setting { 96000.0, 4096 }, Setting { 192000.0, 8192 },
                                Setting { 16000.0, 16 }, Setting { 48000.0, 441 } })
    {
        SCOPED_TRACE(setting.rate);
        const float before = tailLevel();
        {
            const EngineLogCapture quiet;
            // A take refuses new settings; the device may still change under it.
            if (! engine->devices().configureAudioDevice(setting.rate, setting.block, -1, "test"))
            {
                auto& manager = engine->getDeviceManager();
                auto setup = manager.getAudioDeviceSetup();
                setup.sampleRate = setting.rate;
                setup.bufferSize = setting.block;
                ASSERT_EQ(manager.setAudioDeviceSetup(setup, true), juce::String());
            }
        }
        drainMessages();
        ASSERT_EQ(device()->getCurrentSampleRate(), setting.rate);
        ASSERT_EQ(device()->getCurrentBufferSizeSamples(), setting.block);
        resetCounts();
        noteNodeCallbackLocks();
        renderCounted(24);
        // Sounding means above the rest's silence level: a filter's state
        // decaying after its input went can leave denormals in the output.
        if (before > EngineRest::silenceLevel)
            EXPECT_GT(tailLevel(), EngineRest::silenceLevel) << "the cell still plays";

        // A whole cycle of the cell's edits and its first again, so the cell
        // ends as it began for the next setting.
        for (int round = 0; round <= 8; ++round)
            editAndRender(round, false);
        expectNothingCounted();
    }
}

// The device made afresh as another kind while the cell plays: one whose
// blocks vary in length below the size it announced (a driver under load:
// blocks of one sample, odd lengths and the full size in turn), and an
// interface of eight inputs and eight outputs, whose first pair the mix
// goes to. The blocks and edits after each allocate, free and lock nothing,
// and the cell still plays.
TEST_P(AudioThreadMatrixTest, BlocksOfADeviceMadeAfreshAllocateFreeAndLockNothing)
{
    loadAndPlay();
    if (! cellPlays())
        return;
    engine->setLoopRegion(true, 0.25, 0.75);
    drainMessages();

    using Setup = juce::AudioDeviceManager::AudioDeviceSetup;
    const std::vector<int> lengths { 512, 1, 441, 7, 511, 64, 300 };
    const struct
    {
        const char* name;
        std::function<void(VirtualAudioDeviceOptions&, Setup&)> change;
        std::function<void(VirtualAudioIODevice&)> check;
    } kinds[] = {
        { "blocks of varying length",
          [&](VirtualAudioDeviceOptions& options, Setup& setup) {
              options.blockLengths = lengths;
              setup.bufferSize = 512;
          },
          [&](VirtualAudioIODevice& made) {
              EXPECT_EQ(made.getOptions().blockLengths, lengths) << "a device made afresh";
              EXPECT_EQ(made.getCurrentBufferSizeSamples(), 512);
          } },
        { "eight inputs and outputs",
          [](VirtualAudioDeviceOptions& options, Setup& setup) {
              options.inputChannelCount = 8;
              options.outputChannelCount = 8;
              setup.useDefaultInputChannels = false;
              setup.useDefaultOutputChannels = false;
              setup.inputChannels.setRange(0, 8, true);
              setup.outputChannels.setRange(0, 8, true);
          },
          [](VirtualAudioIODevice& made) {
              EXPECT_EQ(made.getActiveOutputChannels().countNumberOfSetBits(), 8) << "a device made afresh";
          } },
    };
    const auto baseline = VirtualAudioIODeviceType::getOptions();
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.name);
        const float before = levelOfNextBlocks(24, [this](int count) { renderOffMessageThread(count); });
        auto options = baseline;
        auto& manager = engine->getDeviceManager();
        auto setup = manager.getAudioDeviceSetup();
        kind.change(options, setup);
        VirtualAudioIODeviceType::setOptions(options);
        {
            const EngineLogCapture quiet;
            manager.closeAudioDevice();
            ASSERT_EQ(manager.setAudioDeviceSetup(setup, true), juce::String());
        }
        drainMessages();
        ASSERT_NE(device(), nullptr);
        kind.check(*device());

        resetCounts();
        noteNodeCallbackLocks();
        renderCounted(28);
        if (before > EngineRest::silenceLevel)
            EXPECT_GT(levelOfNextBlocks(140, [this](int count) { renderOffMessageThread(count); }), EngineRest::silenceLevel)
                << "the cell still plays";
        for (int round = 0; round <= 8; ++round)
            editAndRender(round, false);
        expectNothingCounted();
    }
}

// The transport stopped while the cell plays: its voices release and its
// effects ring out through the blocks after the stop, then the graph rests
// and its blocks are skipped, and play wakes it again. None of these blocks
// allocates, frees, locks or waits.
TEST_P(AudioThreadMatrixTest, TheTailAfterAStopRestingAndWakingAllocateFreeAndLockNothing)
{
    loadAndPlay();
    if (! cellPlays())
        return;

    resetCounts();
    renderCounted(16);
    // The player's keys are lifted: a held key would rightly keep the graph awake.
    if (GetParam().liveNotes)
        for (int pitch = 48; pitch < 72; ++pitch)
            engine->liveMidi().sendLiveMidiInputEvent(false, 1, pitch, 0.0);
    engine->pause();
    drainMessages();
    noteNodeCallbackLocks();

    const auto& rest = JuceEngineTestAccess::rest(*engine);
    // A minute of audio at most: longer than any tail a built-in reports.
    const int longest = static_cast<int>(60.0 * device()->getCurrentSampleRate() / device()->getCurrentBufferSizeSamples());
    int block = 0;
    for (; block < longest && ! rest.isResting(); ++block)
        renderOffMessageThread(1);
    if (GetParam().rests)
        EXPECT_TRUE(rest.isResting()) << "after " << block << " blocks";
    renderOffMessageThread(16);

    ASSERT_TRUE(engine->play());
    drainMessages();
    noteNodeCallbackLocks();
    renderOffMessageThread(16);
    EXPECT_FALSE(rest.isResting());
    expectNothingCounted();
}

INSTANTIATE_TEST_SUITE_P(Every, AudioThreadMatrixTest, ::testing::ValuesIn(everyPlayedContent()),
                         [](const auto& info) { return info.param.name; });

// Coming to rest after playing (tails rendered out, then skipped) and waking
// again by a live note, a preview note and play: no allocation, no free,
// no lock.
class RestingCallbackTest : public SampledKitCallbackTest
{
protected:
    void SetUp() override
    {
        SampledKitCallbackTest::SetUp();
        // A preview note ends when the test releases it, not by a timer.
        engine->liveMidi().setPreviewReleaseScheduler(
            [this](int, std::function<void()> release) { previewReleases.push_back(std::move(release)); });
    }

    void TearDown() override
    {
        previewReleases.clear();
        engine->liveMidi().setPreviewReleaseScheduler(nullptr);
        SampledKitCallbackTest::TearDown();
    }

    // Renders until the graph rests; false if it does not within a minute of audio.
    bool renderUntilResting()
    {
        const auto& rest = JuceEngineTestAccess::rest(*engine);
        for (int block = 0; block < 6000 && ! rest.isResting(); ++block)
            letDeviceRender(1);
        return rest.isResting();
    }

    std::vector<std::function<void()>> previewReleases;
};

TEST_F(RestingCallbackTest, RestingAndWakingAllocateFreeAndLockNothing)
{
    midiCell("Sampled", "sfz_asset:assets/instruments/Kit/kit.sfz").load(*engine, rows().front().rowId, folder.path());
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
    // A preview note wakes it as well, until the note is released and rung out.
    ASSERT_TRUE(engine->liveMidi().playPreviewMidiNote(0, 62, 0.8, 80));
    letDeviceRender(8);
    EXPECT_FALSE(JuceEngineTestAccess::rest(*engine).isResting());
    ASSERT_EQ(previewReleases.size(), 1u);
    std::exchange(previewReleases, {}).front()();
    ASSERT_TRUE(renderUntilResting());
    ASSERT_TRUE(engine->play());
    letDeviceRender(16);
    EXPECT_FALSE(JuceEngineTestAccess::rest(*engine).isResting());
    expectNothingCounted();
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
