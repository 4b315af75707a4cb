// The device callback's hand-offs: the channel table JUCE reads, seeks and
// pauses made while blocks render, and the render hold an export or a load
// takes.
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/support/lock_counter.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
constexpr double rate = 48000.0;

// Records where each rendered block started and how many seeks had returned
// when it rendered; can seek from inside a block, as a message thread landing
// mid-block would, and can take a while, to widen the window for one.
class SeekProbe : public EngineProcessorBase
{
public:
    struct Record
    {
        double startSeconds = 0.0;
        int seeksStarted = 0;
        int seeksReturned = 0;
    };

    explicit SeekProbe(JuceEngine& owner) : engine(owner), records(32768) {}
    const juce::String getName() const override { return "SeekProbe"; }

    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        const int index = count.load(std::memory_order_relaxed);
        if (index < static_cast<int>(records.size()))
        {
            records[static_cast<size_t>(index)] = { JuceEngineTestAccess::renderBlockStartSeconds(engine),
                                                    seeksStarted.load(std::memory_order_acquire),
                                                    seeksReturned.load(std::memory_order_acquire) };
            count.store(index + 1, std::memory_order_release);
        }
        if (const double seek = seekInsideBlock.exchange(std::numeric_limits<double>::quiet_NaN());
            ! std::isnan(seek))
            engine.setTransportSeconds(seek);
        const auto until = juce::Time::getHighResolutionTicks()
                         + juce::Time::secondsToHighResolutionTicks(busySeconds.load(std::memory_order_relaxed));
        while (juce::Time::getHighResolutionTicks() < until)
        {
        }
    }

    const Record& operator[](int index) const { return records[static_cast<size_t>(index)]; }

    std::atomic<int> count { 0 };
    std::atomic<int> seeksStarted { 0 };
    std::atomic<int> seeksReturned { 0 };
    std::atomic<double> seekInsideBlock { std::numeric_limits<double>::quiet_NaN() };
    std::atomic<double> busySeconds { 0.0 };

private:
    JuceEngine& engine;
    std::vector<Record> records;
};

class MetronomeAudioCallbackTest : public EngineTest
{
protected:
    void open(VirtualAudioDeviceOptions::Pacing pacing, int block, int outputs = 2)
    {
        auto options = standardDeviceOptions();
        options.pacing = pacing;
        options.outputChannelCount = outputs;
        VirtualAudioIODeviceType::setOptions(options);
        initialiseQuietly();
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().configureAudioDevice(rate, block, 0, "test"));
        drainMessages();
    }

    SeekProbe& addProbe()
    {
        auto probe = std::make_unique<SeekProbe>(*engine);
        auto* plain = probe.get();
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(probe));
        drainMessages();
        return *plain;
    }
};

TEST_F(MetronomeAudioCallbackTest, DeviceWithMoreThanThirtyTwoOutputsGetsEveryChannel)
{
    constexpr int outputs = 40;
    constexpr int block = 256;
    open(VirtualAudioDeviceOptions::Pacing::manual, block, outputs);
    auto& manager = engine->getDeviceManager();
    auto setup = manager.getAudioDeviceSetup();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange(0, outputs, true);
    {
        const EngineLogCapture quiet;
        ASSERT_EQ(manager.setAudioDeviceSetup(setup, true), juce::String());
        drainMessages();
    }
    ASSERT_EQ(device()->getActiveOutputChannels().countNumberOfSetBits(), outputs);

    // A source wired straight to the last device output.
    auto& graph = JuceEngineTestAccess::graph(*engine);
    const auto output = JuceEngineTestAccess::audioOutput(*engine)->nodeID;
    {
        const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
        const auto source = graph.addNode(std::make_unique<ConstantSourceProcessor>(0.25f), {}, JuceEngine::deferredUpdate);
        ASSERT_TRUE(graph.addConnection({ { source->nodeID, 0 }, { output, outputs - 1 } }, JuceEngine::deferredUpdate));
    }
    drainMessages();

    juce::AudioBuffer<float> buffer(outputs, block);
    for (int channel = 0; channel < outputs; ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 9.0f, block);
    engine->getMetronome()->audioDeviceIOCallbackWithContext(nullptr, 0, buffer.getArrayOfWritePointers(), outputs,
                                                            block, {});
    for (int channel = 0; channel < outputs - 1; ++channel)
        EXPECT_EQ(buffer.getMagnitude(channel, 0, block), 0.0f) << "channel " << channel;
    EXPECT_EQ(buffer.getSample(outputs - 1, 0), 0.25f);
    EXPECT_EQ(buffer.getSample(outputs - 1, block - 1), 0.25f);
}

TEST_F(MetronomeAudioCallbackTest, SeekMadeWhileABlockRendersStartsTheNextBlock)
{
    constexpr int block = 512;
    open(VirtualAudioDeviceOptions::Pacing::manual, block);
    auto& probe = addProbe();
    ASSERT_TRUE(engine->play());
    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE(i);
        const double target = 7.0 + 0.37 * i;
        const int before = probe.count.load();
        probe.seekInsideBlock.store(target);
        ASSERT_EQ(device()->renderBlocks(1), 1);
        EXPECT_EQ(engine->getTransportSeconds(), target) << "a seek not yet taken reads as the position";
        EXPECT_EQ(engine->getMetronome()->getPositionMs(), target * 1000.0);
        ASSERT_EQ(device()->renderBlocks(2), 2);
        ASSERT_EQ(probe.count.load(), before + 3);
        EXPECT_EQ(probe[before + 1].startSeconds, target);
        EXPECT_DOUBLE_EQ(probe[before + 2].startSeconds, target + block / rate);
        EXPECT_DOUBLE_EQ(engine->getMetronome()->getPositionMs(), (target + block / rate) * 1000.0);
    }
}

TEST_F(MetronomeAudioCallbackTest, EverySeekWhileTheDeviceRunsIsTakenByTheNextBlock)
{
    constexpr int block = 128;
    constexpr int seeks = 150;
    open(VirtualAudioDeviceOptions::Pacing::realTime, block);
    auto& probe = addProbe();
    // A block that renders for a while makes seeks land inside blocks.
    probe.busySeconds.store(0.4 * block / rate);
    ASSERT_TRUE(engine->play());
    for (int i = 0; i < seeks; ++i)
    {
        const int before = probe.count.load();
        probe.seeksStarted.store(i + 1, std::memory_order_release);
        engine->setTransportSeconds(100.0 + 0.5 * i);
        probe.seeksReturned.store(i + 1, std::memory_order_release);
        // Three blocks rendered after the seek returned.
        ASSERT_TRUE(pumpUntil([&] {
            const int recorded = probe.count.load();
            int after = 0;
            for (int k = before; k < recorded; ++k)
                after += probe[k].seeksReturned == i + 1 ? 1 : 0;
            return after >= 3;
        }));
    }
    engine->pause();

    // The first block rendered after a seek returned may have started before
    // it; the one after that started later. One of the two starts at the seek
    // and the next continues from there. The seek may also be taken before the
    // test thread marks its return (a thread preempted between the two runs
    // the device's blocks meanwhile), but never before it was made.
    const int recorded = probe.count.load();
    int from = 0;
    for (int i = 0; i < seeks; ++i)
    {
        SCOPED_TRACE(i);
        const double target = 100.0 + 0.5 * i;
        while (from < recorded && probe[from].seeksStarted < i + 1)
            ++from;
        int returned = from;
        while (returned < recorded && probe[returned].seeksReturned < i + 1)
            ++returned;
        ASSERT_LT(returned + 2, recorded);
        int taken = from;
        while (taken <= returned + 1 && probe[taken].startSeconds != target)
            ++taken;
        if (taken > returned + 1)
        {
            ADD_FAILURE() << "neither block after the seek returned starts at " << target << ": "
                          << probe[returned].startSeconds << ", " << probe[returned + 1].startSeconds;
            continue;
        }
        EXPECT_DOUBLE_EQ(probe[taken + 1].startSeconds, target + block / rate);
    }
}

// Only a failure lets a parked block go by this limit.
constexpr int parkLimitMs = 10000;

// A source that counts the blocks it renders and, once asked, parks its next
// one until let go, as a slow plug-in keeps the device thread in the graph.
class ParkingSource : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "ParkingSource"; }
    void prepareToPlay(double, int) override
    {
        prepares.fetch_add(1);
        prepared.store(true);
    }
    void releaseResources() override { prepared.store(false); }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (parkNext.exchange(false))
        {
            parked.signal();
            letGo.wait(parkLimitMs);
            leftPark.store(true);
        }
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::add(buffer.getWritePointer(channel), level, buffer.getNumSamples());
        rendered.fetch_add(1);
    }

    static constexpr float level = 0.25f;
    std::atomic<int> rendered { 0 };
    std::atomic<int> prepares { 0 };
    std::atomic<bool> prepared { false };
    std::atomic<bool> parkNext { false };
    std::atomic<bool> leftPark { false };
    juce::WaitableEvent parked { true };
    juce::WaitableEvent letGo { true };
};

// A second callback on the device manager, called after the engine's in the
// same block: once asked, it parks the device thread there, inside the
// framework's callback lock, which the thread holds for its whole block.
class ParkingDeviceCallback : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int outputCount, int samples,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        // The manager adds what this writes into the device's output.
        for (int channel = 0; channel < outputCount; ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear(outputs[channel], samples);
        if (parkNext.exchange(false))
        {
            parked.signal();
            timedOut.store(! letGo.wait(parkLimitMs));
        }
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<bool> parkNext { false };
    std::atomic<bool> timedOut { false };
    juce::WaitableEvent parked { true };
    juce::WaitableEvent letGo { true };
};

// On every way out of a test, a failed assertion's too: lets a parked block
// go, joins the device thread and takes a parking callback off the device
// manager. A joinable thread or a dead callback left on the manager would end
// the binary instead of reporting the failure.
class ParkedBlockGuard
{
public:
    ParkedBlockGuard(juce::WaitableEvent& release, std::thread& running, juce::AudioDeviceManager* owner = nullptr,
                     juce::AudioIODeviceCallback* added = nullptr)
        : letGo(release), thread(running), manager(owner), callback(added)
    {
    }
    ~ParkedBlockGuard()
    {
        letGo.signal();
        if (thread.joinable())
            thread.join();
        if (manager != nullptr)
            manager->removeAudioCallback(callback);
    }
    ParkedBlockGuard(const ParkedBlockGuard&) = delete;
    ParkedBlockGuard& operator=(const ParkedBlockGuard&) = delete;

private:
    juce::WaitableEvent& letGo;
    std::thread& thread;
    juce::AudioDeviceManager* manager;
    juce::AudioIODeviceCallback* callback;
};

// Lets a parked block go once the call under test waits for it: once
// `waiting` holds (what the call sets just before it waits) and, where waits
// are counted, the call has then waited; or as soon as the call has returned.
class ReleaseOnceWaited
{
public:
    ReleaseOnceWaited(juce::WaitableEvent& release, std::function<bool()> waiting)
        : thread([this, &release, waiting = std::move(waiting)] {
              const bool countable = tramelo::testing::lockCountingAvailable();
              while (! returned.load() && ! waiting())
                  std::this_thread::yield();
              const long before = tramelo::testing::countedWaits();
              while (! returned.load() && countable && tramelo::testing::countedWaits() == before)
                  std::this_thread::yield();
              release.signal();
          })
    {
    }
    ~ReleaseOnceWaited() { callReturned(); }
    ReleaseOnceWaited(const ReleaseOnceWaited&) = delete;
    ReleaseOnceWaited& operator=(const ReleaseOnceWaited&) = delete;

    void callReturned()
    {
        returned = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> returned { false };
    std::thread thread;
};

class MetronomeRenderHoldTest : public MetronomeAudioCallbackTest
{
protected:
    static constexpr int block = 256;

    // The first row plays a ParkingSource, the transport running.
    ParkingSource& playSource()
    {
        open(VirtualAudioDeviceOptions::Pacing::manual, block);
        auto owned = std::make_unique<ParkingSource>();
        auto* source = owned.get();
        JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(owned));
        EXPECT_TRUE(engine->play());
        EXPECT_GT(levelOf(4), 0.0f) << "the source plays";
        return *source;
    }

    // Runs one block on a device thread of its own, parked in the source.
    bool parkNextBlock(ParkingSource& source, std::thread& deviceThread)
    {
        source.parkNext = true;
        deviceThread = std::thread([this] { device()->renderBlocks(1); });
        return source.parked.wait(parkLimitMs);
    }

    // Each case of a table after the first gets an engine of its own.
    void startCaseAfresh(bool& first)
    {
        if (std::exchange(first, false))
            return;
        TearDown();
        SetUp();
    }

    float levelOf(int blocks)
    {
        const auto out = render(blocks);
        return std::max(out.getMagnitude(0, 0, out.getNumSamples()), out.getMagnitude(1, 0, out.getNumSamples()));
    }
};

// The device manager's callback lock is held by the device thread for each
// whole block: a hold that took it would make a block wait on the holder.
TEST_F(MetronomeRenderHoldTest, AHoldAndItsEndLeaveTheDeviceManagersLockAloneAndBlocksGoOnInSilence)
{
    auto& source = playSource();
    auto& manager = engine->getDeviceManager();
    ParkingDeviceCallback parking;
    std::thread deviceThread;
    const ParkedBlockGuard guard(parking.letGo, deviceThread, &manager, &parking);
    manager.addAudioCallback(&parking);
    parking.parkNext = true;
    deviceThread = std::thread([this] { device()->renderBlocks(1); });
    ASSERT_TRUE(parking.parked.wait(parkLimitMs));

    // Taken and given back while the device thread is inside its block.
    const auto holdCounted = [&](const std::function<bool()>& operation) {
        tramelo::testing::resetCountedLocks();
        bool result = false;
        {
            const tramelo::testing::ScopedLockCount watch;
            result = operation();
        }
        if (tramelo::testing::lockCountingAvailable())
            for (const auto& [mutex, count] : tramelo::testing::countedLocksByMutex())
                EXPECT_NE(mutex, &manager.getAudioCallbackLock()) << "the framework's callback lock, " << count << " times";
        return result;
    };
    EXPECT_TRUE(holdCounted([this] { return engine->devices().holdMetronomeRender(); }));
    EXPECT_FALSE(parking.timedOut.load()) << "the hold waited for the device thread's block";
    parking.letGo.signal();
    deviceThread.join();
    manager.removeAudioCallback(&parking);

    const int rendered = source.rendered.load();
    std::atomic<int> heldBlocks { 0 };
    std::thread heldDeviceThread([&] { heldBlocks = device()->renderBlocks(4); });
    heldDeviceThread.join();
    EXPECT_EQ(heldBlocks.load(), 4) << "the device's blocks complete while the hold stands";
    EXPECT_EQ(levelOf(4), 0.0f) << "silence while held";
    EXPECT_EQ(source.rendered.load(), rendered) << "no held block renders the graph";

    // Both events are manual-reset and were signalled above: without a reset
    // the block would not park and the release could miss it.
    parking.parked.reset();
    parking.letGo.reset();
    parking.parkNext = true;
    manager.addAudioCallback(&parking);
    deviceThread = std::thread([this] { device()->renderBlocks(1); });
    ASSERT_TRUE(parking.parked.wait(parkLimitMs));
    EXPECT_TRUE(holdCounted([this] { return engine->devices().releaseMetronomeRender(); }));
    EXPECT_FALSE(parking.timedOut.load()) << "the release waited for the device thread's block";
    parking.letGo.signal();
    deviceThread.join();
    manager.removeAudioCallback(&parking);
    EXPECT_GT(levelOf(4), 0.0f) << "the release lets the next blocks render";
    EXPECT_GT(source.rendered.load(), rendered);
}

TEST_F(MetronomeRenderHoldTest, AHoldReturnsOnlyOnceTheBlockRenderingAsItIsTakenHasEnded)
{
    auto& source = playSource();
    auto* metronome = engine->getMetronome();
    std::thread deviceThread;
    const ParkedBlockGuard guard(source.letGo, deviceThread);
    ASSERT_TRUE(parkNextBlock(source, deviceThread));

    ReleaseOnceWaited releaser(source.letGo, [metronome] { return metronome->isRenderHeld(); });
    tramelo::testing::resetCountedLocks();
    bool blockEnded = false;
    {
        const tramelo::testing::ScopedLockCount watch;
        metronome->holdRender();
        blockEnded = source.leftPark.load();
    }
    releaser.callReturned();
    deviceThread.join();
    EXPECT_TRUE(blockEnded) << "the hold returned while a block rendered the graph";

    const int rendered = source.rendered.load();
    EXPECT_EQ(levelOf(3), 0.0f);
    EXPECT_EQ(source.rendered.load(), rendered) << "a block begun after the hold renders nothing";
    metronome->releaseRender();
    EXPECT_GT(levelOf(3), 0.0f);
    EXPECT_GT(source.rendered.load(), rendered);
}

// The block rendering as the pause is made advances the transport as it
// ends: the position read once the pause has answered is where it stays.
TEST_F(MetronomeRenderHoldTest, APauseAnswersOnceTheBlockRenderingAsItIsMadeHasEndedAndThePositionStays)
{
    auto& source = playSource();
    auto* metronome = engine->getMetronome();
    std::thread deviceThread;
    const ParkedBlockGuard guard(source.letGo, deviceThread);
    ASSERT_TRUE(parkNextBlock(source, deviceThread));
    const double playedTo = engine->getTransportSeconds();

    ReleaseOnceWaited releaser(source.letGo, [metronome] { return ! metronome->isRunning(); });
    tramelo::testing::resetCountedLocks();
    bool blockEnded = false;
    double stoppedAt = 0.0;
    {
        const tramelo::testing::ScopedLockCount watch;
        engine->pause();
        blockEnded = source.leftPark.load();
        stoppedAt = engine->getTransportSeconds();
    }
    releaser.callReturned();
    deviceThread.join();
    EXPECT_TRUE(blockEnded) << "the pause answered while a block that read the transport playing rendered";
    EXPECT_DOUBLE_EQ(stoppedAt, playedTo + block / rate) << "the parked block's advance is part of where it stopped";
    EXPECT_EQ(engine->getTransportSeconds(), stoppedAt) << "the transport moved after the pause answered";
    render(3);
    EXPECT_EQ(engine->getTransportSeconds(), stoppedAt);
}

// Holds nest, whoever takes them, and a hold taken with no block running (the
// device idle, closed or reopened meanwhile) never waits for one.
TEST_F(MetronomeRenderHoldTest, NestedHoldsRenderAgainOnlyAfterTheLastRelease)
{
    enum class Sound
    {
        silent,
        playing,
        noDevice
    };
    struct Step
    {
        const char* what;
        std::function<bool(JuceEngine&)> run;
        bool answer;
        Sound after;
    };
    const auto hold = [](JuceEngine& e) { return e.devices().holdMetronomeRender(); };
    const auto release = [](JuceEngine& e) { return e.devices().releaseMetronomeRender(); };
    const auto beginLoad = [](JuceEngine& e) {
        e.graphBatches().beginProjectClipLoad();
        return true;
    };
    const auto endLoad = [](JuceEngine& e) { return e.graphBatches().endProjectClipLoadDetailed() == 0; };
    const auto reopen = [](JuceEngine& e) { return e.devices().configureAudioDevice(rate, block * 2, 0, "test"); };
    const auto closeDevice = [](JuceEngine& e) {
        e.getDeviceManager().closeAudioDevice();
        return true;
    };
    const auto openRoute = [](JuceEngine& e) { return e.devices().preparePlaybackRoute("test"); };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        { "two holds", { { "hold", hold, true, Sound::silent },
                         { "inner hold", hold, true, Sound::silent },
                         { "inner release", release, false, Sound::silent },
                         { "outer release", release, true, Sound::playing },
                         { "release without a hold", release, false, Sound::playing } } },
        { "a load inside a hold", { { "hold", hold, true, Sound::silent },
                                    { "begin load", beginLoad, true, Sound::silent },
                                    { "end load", endLoad, true, Sound::silent },
                                    { "release", release, true, Sound::playing } } },
        { "a hold outlasting a load", { { "begin load", beginLoad, true, Sound::silent },
                                        { "hold", hold, true, Sound::silent },
                                        { "end load", endLoad, true, Sound::silent },
                                        { "release", release, true, Sound::playing } } },
        { "a reopen while held", { { "hold", hold, true, Sound::silent },
                                   { "reopen", reopen, true, Sound::silent },
                                   { "release", release, true, Sound::playing } } },
        { "no device", { { "close", closeDevice, true, Sound::noDevice },
                         { "hold", hold, true, Sound::noDevice },
                         { "release", release, true, Sound::noDevice },
                         { "open", openRoute, true, Sound::playing } } },
        { "closed while held", { { "hold", hold, true, Sound::silent },
                                 { "close", closeDevice, true, Sound::noDevice },
                                 { "open", openRoute, true, Sound::silent },
                                 { "release", release, true, Sound::playing } } },
    };
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        startCaseAfresh(first);
        auto& source = playSource();
        for (const auto& step : c.steps)
        {
            SCOPED_TRACE(step.what);
            const EngineLogCapture quiet;
            EXPECT_EQ(step.run(*engine), step.answer);
            if (step.after == Sound::noDevice)
                continue;
            const int rendered = source.rendered.load();
            if (step.after == Sound::silent)
            {
                EXPECT_EQ(levelOf(2), 0.0f);
                EXPECT_EQ(source.rendered.load(), rendered);
            }
            else
            {
                EXPECT_GT(levelOf(2), 0.0f);
                EXPECT_GT(source.rendered.load(), rendered);
            }
        }
    }
}

// A load leaves the graph unprepared until it ends (its edits rebuild once
// then): a resync or a reopen meanwhile must not start the held callback,
// which would prepare the graph mid-load and again at the end.
TEST_F(MetronomeRenderHoldTest, ADeviceChangeDuringALoadLeavesTheGraphUnpreparedUntilTheLoadEnds)
{
    const struct
    {
        const char* name;
        std::function<void(JuceEngine&)> change;
        int blockAfter;
        // Nothing to restart: the device thread's lock is left alone.
        bool leavesCallbackLock;
    } cases[] = {
        { "a route resync", [](JuceEngine& e) { e.devices().handleRouteResync("test"); }, block, true },
        { "a reopen on a new block size",
          [](JuceEngine& e) { EXPECT_TRUE(e.devices().configureAudioDevice(rate, block * 2, 0, "test")); },
          block * 2, false },
    };
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        startCaseAfresh(first);
        auto& source = playSource();
        ASSERT_TRUE(source.prepared.load());
        engine->graphBatches().beginProjectClipLoad();
        ASSERT_FALSE(source.prepared.load()) << "the load's hold releases the graph";
        const int prepares = source.prepares.load();
        tramelo::testing::resetCountedLocks();
        {
            const EngineLogCapture quiet;
            const tramelo::testing::ScopedLockCount watch;
            c.change(*engine);
        }
        if (c.leavesCallbackLock && tramelo::testing::lockCountingAvailable())
            for (const auto& [mutex, count] : tramelo::testing::countedLocksByMutex())
                EXPECT_NE(mutex, &engine->getDeviceManager().getAudioCallbackLock()) << count << " times";
        EXPECT_FALSE(source.prepared.load()) << "the change prepared the graph mid-load";
        EXPECT_EQ(source.prepares.load(), prepares);
        EXPECT_EQ(levelOf(2), 0.0f);

        EXPECT_EQ(engine->graphBatches().endProjectClipLoadDetailed(), 0);
        EXPECT_TRUE(source.prepared.load());
        EXPECT_EQ(source.prepares.load(), prepares + 1) << "prepared once, at the end";
        ASSERT_EQ(device()->getCurrentBufferSizeSamples(), c.blockAfter);
        EXPECT_TRUE(engine->getMetronome()->startedWithShapeOf(*device())) << "the end starts on the device's shape";
        EXPECT_GT(levelOf(2), 0.0f);
    }
}

// The output starts again from silence, not with a step to the graph's level.
TEST_F(MetronomeRenderHoldTest, TheFirstBlockAfterAHoldFadesIn)
{
    playSource();
    const auto before = render(1);
    const float level = lastSample(before, 0);
    ASSERT_GT(level, 0.0f);
    ASSERT_TRUE(engine->devices().holdMetronomeRender());
    EXPECT_EQ(levelOf(2), 0.0f);
    ASSERT_TRUE(engine->devices().releaseMetronomeRender());
    const auto after = render(2);
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE(channel);
        EXPECT_NEAR(after.getSample(channel, 0), level / block, 1e-6f);
        EXPECT_NEAR(after.getSample(channel, block / 2 - 1), level / 2.0f, 1e-6f);
        EXPECT_NEAR(after.getSample(channel, block - 1), level, 1e-6f);
        EXPECT_NEAR(after.getSample(channel, block), level, 1e-6f) << "the next block plays as it is";
    }
}

} // namespace
} // namespace tramelo_engine::testing
