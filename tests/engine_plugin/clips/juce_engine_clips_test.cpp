#include "engine_plugin/clips/clip_mix.h"
#include "engine_plugin/clips/timeline_clip_processor.h"
#include "tests/engine_plugin/clips/clip_test_support.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/thread_page_faults.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>

namespace tramelo_engine::testing
{
namespace
{
juce::var updateSet(std::initializer_list<std::pair<const char*, juce::var>> entries)
{
    auto* set = new juce::DynamicObject();
    for (const auto& [key, value] : entries)
        set->setProperty(key, value);
    return juce::var(set);
}

class JuceEngineClipsTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
        tenSeconds = juce::File((folder / "ten.wav").string());
        ASSERT_TRUE(writeTestWav(tenSeconds, 1, 441000, 44100.0, [](int, int) { return 0.5f; }));
    }

    ClipSlot& slot(int clipIndex) { return JuceEngineTestAccess::clipSlots(*engine)[static_cast<size_t>(clipIndex)]; }
    int load(int clip, int row, double start, double length = 1.0, double offset = 0.0)
    {
        return engine->clipSlots().loadClipFromFile(clip, row, tenSeconds.getFullPathName(), start, length, offset);
    }
    TimelineClipProcessor* clipProcessor(int clipIndex)
    {
        return dynamic_cast<TimelineClipProcessor*>(slot(clipIndex).loadProcessor().get());
    }
    std::vector<std::int64_t> bucketsOf(int rowId)
    {
        std::vector<std::int64_t> indices;
        if (const auto* schedule = JuceEngineTestAccess::rowSchedule(*engine, rowId))
            for (const auto& bucket : schedule->buckets)
                indices.push_back(bucket.index);
        return indices;
    }

    tramelo::testing::TemporaryFolder folder;
    juce::File tenSeconds;
};

// The slot table holds the slots in use, not every index below the largest.
TEST_F(JuceEngineClipsTest, AClipAtTheLargestIndexTakesMemoryForOneSlot)
{
    const auto bytesInUse = [] {
        const auto info = mallinfo2();
        return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
    };
    ASSERT_EQ(load(0, 0, 0.0), 0); // the decoded source is cached from here on
    const auto before = bytesInUse();
    ASSERT_EQ(load(ClipSlotTable::maximumClipIndex, 0, 0.0), 0);
    EXPECT_LT(bytesInUse() - before, std::int64_t { 8 } << 20);
    EXPECT_TRUE(slot(ClipSlotTable::maximumClipIndex).active);
    EXPECT_FALSE(JuceEngineTestAccess::clipSlots(*engine)[1].active);
}

TEST_F(JuceEngineClipsTest, ALoadIntoAnEngineWithoutRowsMakesRowOne)
{
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine(); // a started engine always has a row
    }
    ASSERT_TRUE(rows().empty());
    EXPECT_EQ(load(0, 77, 0.0), 0);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].name, "Row 1");
    EXPECT_EQ(slot(0).rowId, rows()[0].rowId) << "an unknown row id puts the clip on the first row";

    const int second = engine->addRow("B", 0);
    EXPECT_EQ(load(1, second, 0.0), 0);
    EXPECT_EQ(slot(1).rowId, second);
    EXPECT_TRUE(slot(1).installed);
}

TEST_F(JuceEngineClipsTest, LoadResultsAndLengths)
{
    struct Case
    {
        const char* name;
        int clip;
        int row;
        juce::String path;
        double length;
        double offset;
        int result;
        double storedLength;
    };
    const auto path = tenSeconds.getFullPathName();
    const Case cases[] = {
        { "rest of the file after the offset", 2, 0, path, 0.0, 4.0, 0, 6.0 },
        { "an offset past the end", 3, 0, path, 0.0, 12.0, 0, 0.0 },
        { "a given length", 4, 0, path, 2.5, 0.0, 0, 2.5 },
        { "negative index", -1, 0, path, 1.0, 0.0, 1, 0.0 },
        { "negative row", 5, -1, path, 1.0, 0.0, 1, 0.0 },
        { "index above the cap", ClipSlotTable::maximumClipIndex + 1, 0, path, 1.0, 0.0, 1, 0.0 },
        { "missing file", 6, 0, path + ".missing", 1.0, 0.0, 2, 0.0 },
        { "a folder", 7, 0, juce::String(folder.path().string()), 1.0, 0.0, 2, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine->clipSlots().loadClipFromFile(c.clip, c.row, c.path, 0.0, c.length, c.offset), c.result);
        if (c.result == 0)
        {
            EXPECT_NEAR(engine->clipSlots().getTrackDuration(c.clip), c.storedLength, 1e-9);
        }
    }
    EXPECT_EQ(engine->clipSlots().loadTrack(9, path), 0);
    EXPECT_EQ(JuceEngineTestAccess::clipSlots(*engine).size(), 10u) << "index 9 makes ten slots";
    EXPECT_FALSE(slot(8).active);
    EXPECT_NEAR(engine->clipSlots().getTrackDuration(9), 10.0, 1e-9);
}

TEST_F(JuceEngineClipsTest, AReloadRetiresTheFirstProcessorAndClipsShareTheirAsset)
{
    ASSERT_EQ(load(0, 0, 0.0), 0);
    ASSERT_EQ(load(1, 0, 0.0), 0);
    std::weak_ptr<juce::AudioProcessor> first = slot(0).loadProcessor();
    ASSERT_EQ(load(0, 0, 2.0), 0);
    EXPECT_NE(slot(0).loadProcessor(), first.lock());
    EXPECT_FALSE(first.expired()) << "retired, not freed while the audio thread may hold it";
    device()->renderBlocks(8);
    {
        const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
        engine->collectRetiredObjects();
    }
    EXPECT_FALSE(first.expired()) << "the replaced schedule still shares it";
    device()->renderBlocks(8);
    {
        const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
        engine->collectRetiredObjects();
    }
    EXPECT_TRUE(first.expired());
}

TEST_F(JuceEngineClipsTest, SettersStoreClampedValuesAndTheProcessorClampsPan)
{
    ASSERT_EQ(load(0, 0, 1.0), 0);
    engine->clipSlots().setClipPan(0, 3.0f);
    EXPECT_EQ(slot(0).pan, 3.0f);
    EXPECT_EQ(clipProcessor(0)->getPan(), 1.0f);
    engine->clipSlots().setClipGain(0, 5.0f);
    EXPECT_EQ(slot(0).gain, 3.0f);
    engine->clipSlots().setClipPitch(0, -40.0f);
    EXPECT_EQ(slot(0).pitchSemitones, -24.0f);
    engine->clipSlots().setClipFades(0, -1.0, NAN, 7);
    EXPECT_EQ(slot(0).fadeInSeconds, 0.0);
    EXPECT_EQ(slot(0).fadeOutSeconds, 0.0);
    EXPECT_EQ(slot(0).fadeCurve, 2);
    engine->clipSlots().setClipGain(5, 1.0f); // no such clip: ignored

    EXPECT_TRUE(engine->clipSlots().setClipTime(0, -3.0, NAN, 1.0));
    EXPECT_EQ(slot(0).startSeconds, 0.0);
    EXPECT_EQ(slot(0).lengthSeconds, 0.0);
    EXPECT_EQ(clipProcessor(0)->getTimeline().inFileOffsetSeconds, 1.0);
    EXPECT_FALSE(engine->clipSlots().setClipTime(3, 1.0, 1.0, 0.0));
}

TEST_F(JuceEngineClipsTest, TimelineBatchRowsPositionsAndPartialUpdates)
{
    const int first = engine->addRow("A", 0);
    const int second = engine->addRow("B", 0);
    ASSERT_NE(first, 0);
    ASSERT_NE(rows()[0].rowId, second);
    ASSERT_EQ(load(0, second, 1.0), 0);
    engine->clipSlots().setClipStretchOptions(0, 2.0, false);

    const juce::Array<juce::var> updates {
        updateSet({ { "clip", 0 }, { "rowId", 0 }, { "startSec", 3.0 } }), // no row has id 0: position 0
        updateSet({ { "clip", 0 }, { "rowId", 99 } }),                     // neither: skipped
        updateSet({ { "clip", 0 }, { "preservePitch", true } }),
        updateSet({ { "clip", 7 }, { "muted", true } }),                   // no such clip
    };
    EXPECT_EQ(engine->clipSlots().updateClipTimelineBatch(updates), 2);
    EXPECT_EQ(slot(0).rowId, rows()[0].rowId);
    EXPECT_EQ(slot(0).startSeconds, 3.0);
    EXPECT_EQ(slot(0).tempoRatio, 2.0) << "only preservePitch came: the stored ratio stays";
    EXPECT_TRUE(slot(0).preservePitch);
    EXPECT_NEAR(clipProcessor(0)->effectiveShiftSemitones(), -12.0f, 1e-4);

    EXPECT_EQ(engine->clipSlots().updateClipFadesBatch({ updateSet({ { "clip", 0 }, { "fadeInSec", 0.5 } }) }), 1);
    EXPECT_EQ(slot(0).fadeInSeconds, 0.5);
    EXPECT_EQ(engine->clipSlots().updateClipTimelineBatch({}), 0);
}

TEST_F(JuceEngineClipsTest, UnloadingValidatesTheWholeListFirst)
{
    for (const int clip : { 3, 5 })
        ASSERT_EQ(load(clip, 0, 0.0), 0);
    EXPECT_EQ(engine->clipSlots().unloadClips({ 3, 99 }), -1);
    EXPECT_TRUE(slot(3).active) << "nothing unloaded";
    EXPECT_EQ(engine->clipSlots().unloadClips({ 3, 3, 5 }), 2);
    EXPECT_FALSE(slot(3).active);
    EXPECT_FALSE(slot(5).active);
    EXPECT_EQ(engine->clipSlots().unloadClips({}), 0);

    ASSERT_EQ(load(2, 0, 0.0), 0);
    EXPECT_TRUE(engine->clipSlots().unloadClip(2));
    EXPECT_TRUE(engine->clipSlots().unloadClip(2)) << "an empty slot answers true";
    EXPECT_FALSE(engine->clipSlots().unloadClip(50));
    EXPECT_EQ(engine->clipSlots().getTrackDuration(2), 0.0);
}

TEST_F(JuceEngineClipsTest, ClipsOccupyTheirBucketsAndCleanRowsShareTheirSchedule)
{
    const int a = engine->addRow("A", 0);
    const int b = engine->addRow("B", 0);
    const int c = engine->addRow("C", 0);
    ASSERT_EQ(load(0, a, 3.0, 6.0), 0);
    ASSERT_EQ(load(1, b, 4.0, 4.0), 0);
    ASSERT_EQ(load(2, c, 3.0, 5.0), 0);
    EXPECT_EQ(bucketsOf(a), (std::vector<std::int64_t> { 0, 1, 2 }));
    EXPECT_EQ(bucketsOf(b), (std::vector<std::int64_t> { 1 }));
    EXPECT_EQ(bucketsOf(c), (std::vector<std::int64_t> { 0, 1 }));

    const auto* scheduleC = JuceEngineTestAccess::rowSchedule(*engine, c);
    ASSERT_NE(scheduleC, nullptr);
    const auto collectedAt = [&](double t0) {
        return scheduleC->collect(RenderClock::startingAt(t0), 44100.0, 512, -1);
    };
    EXPECT_EQ(collectedAt(8.0), 0) << "a clip ending at 8.0 s is not visited from 8.0 s";
    EXPECT_EQ(collectedAt(4.0 - 256 / 44100.0), 1) << "once, though the block spans two buckets";

    const auto* scheduleA = JuceEngineTestAccess::rowSchedule(*engine, a);
    const auto builds = engine->routedSchedules().getRoutedBuildStatistics().count;
    // One move inside one deferral: one publication, the two rows rebuilt.
    EXPECT_EQ(engine->clipSlots().updateClipTimelineBatch({ updateSet({ { "clip", 1 }, { "rowId", c } }) }), 1);
    EXPECT_EQ(engine->routedSchedules().getRoutedBuildStatistics().count, builds + 1);
    EXPECT_EQ(JuceEngineTestAccess::rowSchedule(*engine, a), scheduleA) << "a clean row shares its schedule";
    EXPECT_NE(JuceEngineTestAccess::rowSchedule(*engine, c), scheduleC);
    EXPECT_EQ(JuceEngineTestAccess::rowSchedule(*engine, b), nullptr) << "a row without clips has none";

    EXPECT_TRUE(engine->clipSlots().moveClipToRow(1, c));
    EXPECT_EQ(engine->routedSchedules().getRoutedBuildStatistics().count, builds + 1) << "the row it is on: nothing published";
}

// A channel call may place a clip anywhere a double reaches: its buckets
// must stay bounded, and the clip must still be found where it plays.
TEST_F(JuceEngineClipsTest, AClipFarOutOrVeryLongHoldsBoundedBucketsAndIsFoundWhereItPlays)
{
    const int a = engine->addRow("A", 0);
    const int b = engine->addRow("B", 0);
    ASSERT_EQ(load(0, a, 3.0, 2.0e6), 0); // some three weeks long
    EXPECT_LE(bucketsOf(a).size(), static_cast<size_t>(routedLastBucket) + 1);
    ASSERT_EQ(load(1, b, 5.0e6, 10.0), 0);
    EXPECT_EQ(bucketsOf(b), (std::vector<std::int64_t> { routedLastBucket }));

    const auto* scheduleB = JuceEngineTestAccess::rowSchedule(*engine, b);
    ASSERT_NE(scheduleB, nullptr);
    const auto collectedAt = [&](double t0) { return scheduleB->collect(RenderClock::startingAt(t0), 44100.0, 512, -1); };
    EXPECT_EQ(collectedAt(5.0e6 + 1.0), 1);
    EXPECT_EQ(collectedAt(2.0e5), 0) << "past a day but before the clip";
    EXPECT_EQ(collectedAt(5.0e6 + 11.0), 0) << "after its end";
    EXPECT_EQ(JuceEngineTestAccess::rowSchedule(*engine, a)->collect(RenderClock::startingAt(1.5e6), 44100.0, 512, -1), 1);
}

TEST(RoutedClipScheduleTest, SchedulingSpans)
{
    auto processor = std::make_shared<ConstantSourceProcessor>(0.0f);
    const auto midi = RoutedClipItem::forClip(1, 1, true, 2.0, 0.0, processor);
    EXPECT_EQ(midi.endSeconds, 6.0) << "a MIDI clip of length 0 holds 4 seconds";
    const auto audio = RoutedClipItem::forClip(2, 1, false, 2.0, 0.0, processor);
    EXPECT_EQ(audio.endSeconds, audio.startSeconds);
    const auto early = RoutedClipItem::forClip(3, 1, false, -5.0, 1.0, processor);
    EXPECT_EQ(early.startSeconds, 0.0);
    EXPECT_EQ(RoutedClipItem::forClip(4, 1, false, INFINITY, 1.0, processor).startSeconds, 0.0);

    RoutedClipScheduleModel model;
    model.add(audio);
    EXPECT_FALSE(model.hasRow(1)) << "an audio clip of length 0 is not scheduled";
    model.add(midi);
    EXPECT_TRUE(model.hasRow(1));
    model.remove(7, 1); // the clip's own row is found by its index
    EXPECT_FALSE(model.hasRow(1));
}

TEST_F(JuceEngineClipsTest, ProjectClipLoadsPublishOnceAtTheOutermostEnd)
{
    const EngineLogCapture log;
    EXPECT_EQ(engine->graphBatches().endProjectClipLoadDetailed(), 1);
    engine->graphBatches().beginProjectClipLoad();
    engine->graphBatches().beginProjectClipLoad();
    const auto builds = engine->routedSchedules().getRoutedBuildStatistics().count;
    ASSERT_EQ(load(0, 0, 0.0), 0);
    ASSERT_EQ(load(1, 0, 1.0), 0);
    EXPECT_EQ(engine->routedSchedules().getRoutedBuildStatistics().count, builds);
    EXPECT_EQ(engine->graphBatches().endProjectClipLoadDetailed(), 0);
    EXPECT_EQ(engine->routedSchedules().getRoutedBuildStatistics().count, builds) << "the inner end publishes nothing";
    EXPECT_EQ(engine->graphBatches().endProjectClipLoadDetailed(), 0);
    EXPECT_EQ(engine->routedSchedules().getRoutedBuildStatistics().count, builds + 1);
    EXPECT_EQ(log.count("[JUCE] ProjectClipLoad begin depth=1 callbackDetachCount=1"), 1);
    EXPECT_EQ(log.count("[JUCE] ProjectClipLoad begin depth=2 callbackDetachCount=0"), 1);
    EXPECT_TRUE(log.containsPrefix("[JUCE] ProjectClipLoad end done rebuilt="));
    bool routes = false;
    for (const auto& line : log.lines())
        routes = routes || line.find("routes=true") != std::string::npos;
    EXPECT_TRUE(routes);
    EXPECT_GT(device()->renderBlocks(1), 0) << "the callback is attached again";
}

TEST_F(JuceEngineClipsTest, AFailedPublicationKeepsThePlayingStateAndRetries)
{
    ASSERT_EQ(load(0, 0, 1.0), 0);
    const int row = slot(0).rowId;
    const auto* before = JuceEngineTestAccess::rowSchedule(*engine, row);
    const auto failures = engine->routedSchedules().getRoutedBuildStatistics().failures;
    {
        const EngineLogCapture log;
        JuceEngineTestAccess::plantedRoutedBuildFailure(*engine) = 1;
        EXPECT_TRUE(engine->clipSlots().setClipTime(0, 5.0, 1.0, 0.0));
        EXPECT_EQ(log.count("[JUCE] Routed clip snapshot allocation failed; keeping previous playback state."), 1);
        EXPECT_EQ(JuceEngineTestAccess::rowSchedule(*engine, row), before);
        EXPECT_EQ(engine->routedSchedules().getRoutedBuildStatistics().failures, failures + 1);

        JuceEngineTestAccess::plantedRoutedBuildFailure(*engine) = 2;
        engine->graphBatches().beginProjectClipLoad();
        EXPECT_EQ(engine->graphBatches().endProjectClipLoadDetailed(), 3);
        EXPECT_EQ(log.count("[JUCE] Routed clip snapshot publication failed; keeping previous playback state."), 1);
    }
    EXPECT_TRUE(engine->clipSlots().setClipTime(0, 6.0, 1.0, 0.0));
    EXPECT_EQ(bucketsOf(row), (std::vector<std::int64_t> { 1 }));

    JuceEngineTestAccess::plantedRoutedBuildFailure(*engine) = 1;
    EXPECT_EQ(load(1, 0, 0.0), 3) << "a load whose publication fails is undone";
    EXPECT_FALSE(slot(1).active);
}

// An edit that throws part-way (out of memory) closes its deferral level:
// later edits are heard at once instead of waiting for an end that never comes.
TEST_F(JuceEngineClipsTest, AnEditThatThrowsLeavesNoDeferralOpen)
{
    ASSERT_EQ(load(0, 0, 1.0), 0);
    const int row = slot(0).rowId;
    {
        const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
        try
        {
            const ScopedRoutedScheduleDeferral deferral(engine->routedSchedules());
            throw std::bad_alloc();
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    EXPECT_TRUE(engine->clipSlots().setClipTime(0, 6.0, 1.0, 0.0));
    EXPECT_EQ(bucketsOf(row), (std::vector<std::int64_t> { 1 })) << "published at once";
}

TEST_F(JuceEngineClipsTest, ReplacedSchedulesWaitSixteenEpochs)
{
    ASSERT_EQ(load(0, 0, 1.0), 0);
    // The blocks render outside the engine lock: the device takes its
    // callback lock, which comes before the engine's.
    const auto collect = [this] {
        const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
        engine->collectRetiredObjects();
        return JuceEngineTestAccess::retiredRoutedSnapshotCount(*engine);
    };
    device()->renderBlocks(20);
    ASSERT_EQ(collect(), 0u);
    engine->clipSlots().setClipTime(0, 2.0, 1.0, 0.0);
    ASSERT_EQ(JuceEngineTestAccess::retiredRoutedSnapshotCount(*engine), 2u);
    device()->renderBlocks(15);
    EXPECT_EQ(collect(), 2u);
    device()->renderBlocks(1);
    EXPECT_EQ(collect(), 0u);
}

// ---- rendered on the virtual device ----

class JuceEngineClipRenderTest : public JuceEngineClipsTest
{
protected:
    static constexpr double rate = 44100.0;

    void configure(int block)
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().configureAudioDevice(rate, block, 0, "test"));
        drainMessages();
    }

    int loadAsset(int clip, int row, std::shared_ptr<DecodedClipAudioAsset> asset, double start, double length)
    {
        return engine->clipSlots().loadClip(clip, row, "memory", std::move(asset), start, length, 0.0);
    }

    static int firstSound(const juce::AudioBuffer<float>& buffer, int from = 0)
    {
        for (int i = from; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample(0, i) != 0.0f)
                return i;
        return -1;
    }
};

TEST_F(JuceEngineClipRenderTest, ClipsOnThreeRowsStartOnTheirExactSamples)
{
    configure(512);
    // The first sample at or after each start: 441 itself, 1468.53 rounded
    // up, and 2205 itself, though (0.05 - 2048 / 44100) x 44100 comes out a
    // hair above 157 in binary.
    const struct
    {
        double start;
        int first;
    } starts[] = { { 0.01, 441 }, { 0.0333, 1469 }, { 0.05, 2205 } };
    for (int i = 0; i < 3; ++i)
    {
        const int row = engine->addRow("R", 0);
        // Short bursts, one after another, so each onset shows alone.
        ASSERT_EQ(loadAsset(i, row, makeTestAsset(400, rate, [](int) { return 0.25f; }), starts[i].start, 0.005), 0);
    }
    ASSERT_TRUE(engine->play());
    const auto out = render(6);
    int from = 0;
    for (const auto& [start, first] : starts)
    {
        EXPECT_EQ(firstSound(out, from), first) << start;
        from = first + static_cast<int>(0.005 * rate) + 1;
    }
}

// A stage that keeps a filter's memory, as a hosted plug-in does: a NaN or
// an infinity in its input would stay in it and come out of every later
// sample. Counts the non-finite samples it is given.
class OnePoleStage : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "OnePole"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int channel = 0; channel < std::min(buffer.getNumChannels(), 2); ++channel)
        {
            auto* samples = buffer.getWritePointer(channel);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                if (! std::isfinite(samples[i]))
                    nonFiniteInputs.fetch_add(1, std::memory_order_relaxed);
                memory[channel] += 0.5f * (samples[i] - memory[channel]);
                samples[i] = memory[channel];
            }
        }
    }
    std::atomic<int> nonFiniteInputs { 0 };

private:
    float memory[2] {};
};

// A float file damaged in places plays through a row whose chain keeps
// state: the chain never sees a NaN or an infinity, neither from the file nor
// from the clip's interpolation of a value near the float limit, and the row
// sounds on after them instead of falling silent until its effect is loaded
// again.
TEST_F(JuceEngineClipRenderTest, ADamagedFloatFilesSamplesNeverBringNaNIntoTheRowsChain)
{
    configure(512);
    const float infinity = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    const struct
    {
        int frame;
        float left, right;
    } damage[] = {
        { 600, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() },
        { 1100, infinity, -infinity },
        { 1600, largest, -largest },
        { 2100, 1.0e38f, 1.0e38f }, // finite, but their swing overflows the interpolation
        { 2101, -1.0e38f, -1.0e38f },
    };
    const juce::File damaged((folder / "damaged.wav").string());
    ASSERT_TRUE(writeTestWav(
        damaged, 2, 44100, rate,
        [&](int channel, int frame) {
            for (const auto& d : damage)
                if (d.frame == frame)
                    return channel == 0 ? d.left : d.right;
            return 0.5f;
        },
        32));
    ASSERT_FALSE(rows().empty());
    auto stage = std::make_unique<OnePoleStage>();
    const auto* seen = stage.get();
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(stage));
    ASSERT_EQ(engine->clipSlots().loadClipFromFile(0, rows()[0].rowId, damaged.getFullPathName(), 0.0, 1.0, 0.0), 0);
    ASSERT_TRUE(engine->play());
    const auto out = render(8);
    EXPECT_EQ(seen->nonFiniteInputs.load(), 0);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR(lastSample(out, channel), 0.5f, 1.0e-4f) << "channel " << channel;
}

// A device whose blocks vary in length below the size it announced: the
// transport moves by the samples delivered, and clips play the same samples
// as on blocks of the full size (to rounding), across a loop's end too.
TEST_F(JuceEngineClipRenderTest, BlocksOfVaryingLengthPlayTheSameSamplesAsFullBlocks)
{
    constexpr int frames = 3 * 44100 / 10;
    const auto play = [&](std::vector<int> lengths) {
        auto options = VirtualAudioIODeviceType::getOptions();
        options.blockLengths = std::move(lengths);
        VirtualAudioIODeviceType::setOptions(options);
        {
            const EngineLogCapture quiet;
            auto& manager = engine->getDeviceManager();
            manager.closeAudioDevice();
            configure(512);
        }
        juce::AudioBuffer<float> out(2, frames);
        out.clear();
        for (int i = 0; i < 3; ++i)
            engine->addRow("R", 0);
        const double starts[] = { 0.01, 0.0333, 0.05 };
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(loadAsset(i, rows()[static_cast<size_t>(i + 1)].rowId,
                                makeTestAsset(4410, rate, [i](int s) { return 0.1f * static_cast<float>(i + 1 + s % 7); }),
                                starts[i], 0.1),
                      0);
        engine->setLoopRegion(true, 0.0, 0.2);
        engine->setTransportSeconds(0.0);
        EXPECT_TRUE(engine->play());
        drainMessages();
        auto* d = device();
        d->discardCapturedOutput();
        int done = 0;
        std::vector<int> seenLengths;
        while (done < frames)
        {
            const int before = d->getCapturedFrameCount();
            d->renderBlocks(1);
            seenLengths.push_back(d->getCapturedFrameCount() - before);
            juce::AudioBuffer<float> block(2, d->getCapturedFrameCount());
            const int read = d->readCapturedOutput(block);
            for (int channel = 0; channel < 2; ++channel)
                out.copyFrom(channel, done, block, channel, 0, std::min(read, frames - done));
            done += read;
        }
        engine->pause();
        EXPECT_NEAR(engine->getTransportSeconds(), std::fmod(done / rate, 0.2), 1.0e-9);
        engine->setLoopRegion(false, 0.0, 0.0);
        for (int i = 0; i < 3; ++i)
            engine->clipSlots().unloadClip(i);
        while (rows().size() > 1)
            engine->deleteRow(rows().back().rowId);
        drainMessages();
        return std::make_pair(out, seenLengths);
    };
    const auto [full, fullLengths] = play({});
    const auto [varying, varyingLengths] = play({ 1, 441, 7, 512, 300, 64, 511 });
    ASSERT_EQ(varyingLengths.front(), 1) << "the device delivered the varying lengths";
    ASSERT_GT(full.getMagnitude(0, 0, frames), 0.1f);
    for (int i = 0; i < frames; ++i)
        ASSERT_NEAR(varying.getSample(0, i), full.getSample(0, i), 1.0e-5f) << "sample " << i;
}

// A clip's work buffer and its row's are sized ahead of the callback; a
// fresh allocation is mapped only where it is first written, so unless the
// preparation writes the part a block uses, the first block that needs it
// takes a page fault (the kernel mapping memory) on the audio thread. So
// does the first larger block after the device's block grows, unless the
// preparation for it writes the part the larger block adds.
struct FreshRowDevice
{
    int blockWhenLoaded;
    int blockWhenPlayed;
    // A child forked earlier in the process, as a death test does.
    bool afterAFork = false;
};

class JuceEngineClipPageFaultTest : public JuceEngineClipRenderTest, public ::testing::WithParamInterface<FreshRowDevice>
{
};

TEST_P(JuceEngineClipPageFaultTest, AClipStartingOnAFreshRowTakesNoPageFaultOnTheAudioThread)
{
    if (! tramelo::testing::countsCAllocations())
        GTEST_SKIP() << "the sanitizers' allocator keeps the pages it was given";
    const auto [loadedBlock, block, afterAFork] = GetParam();
    const tramelo::testing::NoTransparentHugePages smallPages;
    configure(loadedBlock);
    if (afterAFork)
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    const auto asset = makeTestAsset(44100, rate, [](int i) { return 0.2f * std::sin(i * 0.05f); });
    // A pitched clip on another row runs the same code first, and is over
    // before the counted blocks' silence.
    const int warm = engine->addRow("W", 0);
    ASSERT_EQ(loadAsset(0, warm, asset, 0.0, 0.12), 0);
    engine->clipSlots().setClipPitch(0, 3.0f);
    // Only what the engine does counts, not what a fork earlier in this
    // process left write-protected. The heap's free pages then go back to
    // the system: the buffers made next start unmapped, whatever this
    // process freed before.
    tramelo::testing::rearmPagesWriteProtectedByAFork();
    malloc_trim(0);
    const int fresh = engine->addRow("F", 0);
    ASSERT_EQ(loadAsset(1, fresh, asset, 0.3, 0.5), 0);
    engine->clipSlots().setClipPitch(1, -3.0f);
    if (block != loadedBlock)
        configure(block);
    ASSERT_TRUE(engine->play());
    // About 0.09 s, the warm clip's end at its shortest, then 0.37 s counted
    // over the second clip's start at 0.3 s.
    const int warmBlocks = std::max(1, 4096 / block);
    const int countedBlocks = 16384 / block;
    render(warmBlocks);

    drainMessages();
    auto* d = device();
    ASSERT_NE(d, nullptr);
    d->discardCapturedOutput();
    tramelo::testing::OwnedPages owned;
    ASSERT_TRUE(owned.readable());
    owned.take();
    const auto before = tramelo::testing::pageFaultsOfThisThread();
    d->renderBlocks(countedBlocks);
    // Only a fault that took memory the process had not written is a first
    // touch: on a busy machine the kernel also faults on pages it moves.
    const auto faults = std::min(tramelo::testing::pageFaultsOfThisThread() - before, static_cast<long>(owned.newSinceTake()));
    juce::AudioBuffer<float> out(2, countedBlocks * block);
    out.clear();
    ASSERT_EQ(d->readCapturedOutput(out), out.getNumSamples());
    EXPECT_EQ(faults, 0);
    const int clipStart = static_cast<int>(0.3 * rate) - warmBlocks * block;
    EXPECT_EQ(out.getMagnitude(0, clipStart - 2048, 1024), 0.0f);
    EXPECT_GT(out.getMagnitude(0, clipStart + 512, 2048), 0.01f) << "the second clip sounded";
    engine->pause();
}

INSTANTIATE_TEST_SUITE_P(Devices, JuceEngineClipPageFaultTest,
                         ::testing::Values(FreshRowDevice { 512, 512 }, FreshRowDevice { 512, 4096 },
                                           FreshRowDevice { 512, 512, true }),
                         [](const auto& info) {
                             return "Blocks" + std::to_string(info.param.blockWhenLoaded) + "Then"
                                    + std::to_string(info.param.blockWhenPlayed)
                                    + (info.param.afterAFork ? "AfterAFork" : "");
                         });

TEST_F(JuceEngineClipRenderTest, ALoopAcrossAClipBoundaryJoinsOnTheExactSampleWithoutAllocating)
{
    for (const int block : { 441, 1000 })
    {
        SCOPED_TRACE(block);
        configure(block);
        const int row = engine->addRow("R", 0);
        // The sample index as the signal: every output sample names its source position.
        ASSERT_EQ(loadAsset(0, row, makeTestAsset(44100, rate, [](int i) { return i * 1.0e-5f; }), 0.1, 0.5), 0);
        const double loopStart = 0.05;
        const double loopEnd = 0.2 + 17.0 / rate; // across the clip's start; never a whole block
        engine->setLoopRegion(true, loopStart, loopEnd);
        engine->setTransportSeconds(loopStart);
        ASSERT_TRUE(engine->play());
        render(2);

        tramelo::testing::setAllocationCountCondition(&VirtualAudioIODevice::isInsideDeviceCallback);
        tramelo::testing::resetCountedAllocations();
        const double position = engine->getTransportSeconds();
        const auto out = render(60);
        tramelo::testing::setAllocationCountCondition(nullptr);
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);

        const double loopLength = loopEnd - loopStart;
        double level = 0.0;
        int checked = 0;
        for (int k = 0; k < out.getNumSamples(); ++k)
        {
            double t = position + k / rate;
            t = loopStart + std::fmod(t - loopStart, loopLength);
            // Rounding may put a sample a hair either side of the wrap: skip those few.
            if (std::abs(t - loopStart) < 1e-9 || std::abs(t - loopEnd) < 1e-9 || std::abs(t - 0.1) < 1e-9)
                continue;
            const double source = t >= 0.1 ? (t - 0.1) * rate * 1.0e-5 : 0.0;
            if (source > 1.0e-3 && level == 0.0)
                level = out.getSample(0, k) / source;
            if (level != 0.0)
            {
                ASSERT_NEAR(out.getSample(0, k), source * level, 1.0e-4) << "sample " << k;
                ++checked;
            }
        }
        EXPECT_GT(checked, out.getNumSamples() / 2);
        EXPECT_GT(level, 0.1);
        engine->pause();
        engine->setLoopRegion(false, 0.0, 0.0);
        engine->clipSlots().unloadClip(0);
        engine->deleteRow(row);
    }
}

TEST_F(JuceEngineClipRenderTest, ADeviceChangeThatLeavesTheAudioAloneKeepsAShiftedClipPlaying)
{
    configure(512);
    const int row = engine->addRow("R", 0);
    const auto sine = [](int i) { return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / rate)); };
    // Forty blocks of a fresh clip shifted a fourth up, the device's change
    // notification (as enabling a MIDI input sends it) after twenty.
    const auto play = [&](bool notify) {
        juce::AudioBuffer<float> out(2, 40 * 512);
        if (loadAsset(0, row, makeTestAsset(88200, rate, sine), 0.0, 2.0) != 0)
        {
            ADD_FAILURE() << "clip not loaded";
            return out;
        }
        engine->clipSlots().setClipPitch(0, 5.0f);
        engine->setTransportSeconds(0.0);
        EXPECT_TRUE(engine->play());
        out.copyFrom(0, 0, render(20), 0, 0, 20 * 512);
        if (notify)
        {
            const EngineLogCapture changes;
            engine->getDeviceManager().sendChangeMessage();
            drainMessages();
            EXPECT_TRUE(changes.containsPrefix("[JUCE] AudioDevice[device-change]"));
        }
        out.copyFrom(0, 20 * 512, render(20), 0, 0, 20 * 512);
        engine->pause();
        engine->clipSlots().unloadClip(0);
        return out;
    };
    const auto uninterrupted = play(false);
    const auto notified = play(true);
    ASSERT_GT(uninterrupted.getMagnitude(0, 20 * 512, 20 * 512), 0.1f);
    for (int i = 0; i < uninterrupted.getNumSamples(); ++i)
        ASSERT_NEAR(notified.getSample(0, i), uninterrupted.getSample(0, i), 1.0e-6f) << "sample " << i;
}

// The device unplugged while a clip plays and plugged in again, as it was
// or at another rate and block size (the system's choice, not the engine's):
// the transport waits where the last block left it and, with the device
// back, the clip goes on from there at the rate the device has now, neither
// shifted nor played twice.
TEST_F(JuceEngineClipRenderTest, ADeviceLostAndBackResumesAClipWhereItStopped)
{
    const int row = engine->addRow("R", 0);
    // A ramp: every sample says where in the clip it is.
    ASSERT_EQ(loadAsset(0, row, makeTestAsset(88200, rate, [](int i) { return static_cast<float>(i) / 88200.0f; }),
                        0.0, 2.0),
              0);
    const DeviceSetting comebacks[] = { { rate, 512 }, { 96000.0, 1000 }, { 22050.0, 16 } };
    for (const auto back : comebacks)
    {
        SCOPED_TRACE(back.rate);
        configure(512);
        engine->setTransportSeconds(0.0);
        ASSERT_TRUE(engine->play());
        const auto before = render(20);
        const double stoppedAt = engine->getTransportSeconds();
        {
            const EngineLogCapture changes;
            auto& manager = engine->getDeviceManager();
            auto setup = manager.getAudioDeviceSetup();
            manager.closeAudioDevice();
            drainMessages();
            EXPECT_TRUE(changes.containsPrefix("[JUCE] AudioDevice[device-change]: none"));
            EXPECT_DOUBLE_EQ(engine->getTransportSeconds(), stoppedAt);
            EXPECT_TRUE(engine->isPlaying());
            setup.sampleRate = back.rate;
            setup.bufferSize = back.block;
            ASSERT_EQ(manager.setAudioDeviceSetup(setup, true), juce::String());
            drainMessages();
            EXPECT_TRUE(changes.containsPrefix("[JUCE] AudioDevice[device-change]: Virtual Audio Device"));
        }
        ASSERT_EQ(device()->getCurrentSampleRate(), back.rate);
        EXPECT_TRUE(engine->getMetronome()->isReady());
        EXPECT_DOUBLE_EQ(engine->getTransportSeconds(), stoppedAt);
        const auto after = render(20);
        engine->pause();
        // The mix scales the ramp; one sample of the device's rate is a step
        // of the ramp scaled by the rates.
        const int last = 20 * 512 - 1;
        const float step = before.getSample(0, last) - before.getSample(0, last - 1);
        const float stepNow = step * static_cast<float>(rate / back.rate);
        ASSERT_GT(step, 0.0f);
        EXPECT_NEAR(after.getSample(0, 0) - before.getSample(0, last), step, 1.0e-6f) << "the next sample of the clip";
        for (int i = 1; i < after.getNumSamples(); ++i)
            ASSERT_NEAR(after.getSample(0, i) - after.getSample(0, i - 1), stepNow, 1.0e-6f) << "sample " << i;
    }
}

// The device reopened at another rate and block size while the transport
// plays towards a clip, one change after another (and back): the position is
// kept in seconds, and the clip, plain, shifted, reversed or stretched, plays
// the same samples as the clip loaded afresh at the new rate.
TEST_F(JuceEngineClipRenderTest, AfterARateChangeAClipPlaysAsTheClipLoadedAfreshAtTheNewRate)
{
    configure(512);
    const int row = engine->addRow("R", 0);
    constexpr double clipStart = 0.3;
    constexpr double clipLength = 0.05;
    const auto asset = makeTestAsset(22050, rate, [](int) { return 0.25f; });
    const struct
    {
        const char* name;
        std::function<void(ClipSlots&)> shape;
    } clips[] = {
        { "plain", [](ClipSlots&) {} },
        { "shifted", [](ClipSlots& slots) { slots.setClipPitch(0, 5.0f); } },
        { "reversed", [](ClipSlots& slots) { slots.setClipReversed(0, true); } },
        { "stretched", [](ClipSlots& slots) { slots.setClipStretchOptions(0, 0.5, true); } },
    };
    struct Sounding
    {
        int first = -1;
        int last = -1;
    };
    // Renders on from where the transport stands past the clip's end, and
    // where the clip sounds in that.
    const auto renderPastTheClip = [&](double from) {
        auto* d = device();
        const int blocks = static_cast<int>(
            std::ceil((clipStart + 2 * clipLength - from) * d->getCurrentSampleRate() / d->getCurrentBufferSizeSamples()));
        const auto out = render(blocks);
        Sounding sounding;
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs(out.getSample(0, i)) > 1.0e-3f)
                (sounding.first < 0 ? sounding.first : sounding.last) = i;
        return sounding;
    };
    for (const auto& clip : clips)
    {
        SCOPED_TRACE(clip.name);
        // A shifter's first output comes after its latency: a clip fresh
        // from its load is what a device change must match.
        const auto loadFresh = [&] {
            engine->clipSlots().unloadClip(0);
            ASSERT_EQ(loadAsset(0, row, asset, clipStart, clipLength), 0);
            clip.shape(engine->clipSlots());
            drainMessages();
        };
        for (const auto setting : deviceRateChanges)
        {
            SCOPED_TRACE(setting.rate);
            loadFresh();
            engine->setTransportSeconds(0.0);
            ASSERT_TRUE(engine->play());
            render(4);
            const double reopenedAt = engine->getTransportSeconds();
            ASSERT_TRUE(reopenDeviceAt(setting.rate, setting.block));
            EXPECT_DOUBLE_EQ(engine->getTransportSeconds(), reopenedAt) << "the reopen keeps the position";
            const auto changed = renderPastTheClip(reopenedAt);
            engine->pause();
            drainMessages();

            loadFresh();
            engine->setTransportSeconds(reopenedAt);
            ASSERT_TRUE(engine->play());
            const auto started = renderPastTheClip(reopenedAt);
            engine->pause();
            drainMessages();

            ASSERT_GE(started.first, 0) << "the clip sounds";
            EXPECT_GE(started.first, static_cast<int>((clipStart - reopenedAt) * setting.rate) - 2);
            EXPECT_GT(started.last - started.first, 0.8 * clipLength * setting.rate);
            EXPECT_EQ(changed.first, started.first);
            EXPECT_EQ(changed.last, started.last);
        }
    }
}

// The ways a clip's pitch goes through its shifters: one pass, two passes, and
// a stretch that keeps the pitch (the shifter undoes the speed's octave).
struct ShiftedClipShape
{
    const char* name;
    std::function<void(ClipSlots&)> apply;
};
const ShiftedClipShape shiftedClipShapes[] = {
    { "a fourth up", [](ClipSlots& slots) { slots.setClipPitch(0, 5.0f); } },
    { "past an octave down: two passes", [](ClipSlots& slots) { slots.setClipPitch(0, -17.0f); } },
    { "stretched to half speed, pitch kept", [](ClipSlots& slots) { slots.setClipStretchOptions(0, 0.5, true); } },
};

// A sine over source seconds 0.1 .. 0.6, silence before and after: at either
// speed the clip's first 0.1 s and everything from clip time 1.4 s on is silent.
std::shared_ptr<DecodedClipAudioAsset> sineBetweenSilences(double rate)
{
    return makeTestAsset(static_cast<int>(2.0 * rate), rate, [rate](int i) {
        const double t = i / rate;
        return t >= 0.1 && t < 0.6 ? 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t)) : 0.0f;
    });
}

// A shifted clip that sounds again after a break somewhere else sounds
// nothing its shifters held from the old place: after a pause, a seek into
// the clip's silence and play; and where a loop goes back to before the clip
// and the clip's silent start comes round again.
TEST_F(JuceEngineClipRenderTest, AShiftedClipResumedElsewhereSoundsNothingOfTheOldPlace)
{
    configure(512);
    const int row = engine->addRow("R", 0);
    constexpr double clipStart = 0.5;
    const auto asset = sineBetweenSilences(rate);
    for (const auto& shape : shiftedClipShapes)
    {
        SCOPED_TRACE(shape.name);
        ASSERT_EQ(loadAsset(0, row, asset, clipStart, 2.0), 0);
        shape.apply(engine->clipSlots());

        // Paused inside the sine, moved on into the silence, played.
        engine->setTransportSeconds(clipStart + 0.3);
        ASSERT_TRUE(engine->play());
        ASSERT_GT(render(20).getMagnitude(0, 0, 20 * 512), 0.05f) << "the clip sounds before the seek";
        engine->pause();
        render(4);
        engine->setTransportSeconds(clipStart + 1.6);
        ASSERT_TRUE(engine->play());
        tramelo::testing::setAllocationCountCondition(&VirtualAudioIODevice::isInsideDeviceCallback);
        tramelo::testing::resetCountedAllocations();
        const auto afterSeek = render(20);
        tramelo::testing::setAllocationCountCondition(nullptr);
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(afterSeek.getMagnitude(0, 0, afterSeek.getNumSamples()), 0.0f) << "after the seek";
        engine->pause();

        // A loop from before the clip to inside its sine: after the wrap the
        // clip comes round to its silent start again.
        constexpr double loopStart = 0.3;
        constexpr double loopEnd = clipStart + 0.3;
        engine->setLoopRegion(true, loopStart, loopEnd);
        engine->setTransportSeconds(loopStart);
        ASSERT_TRUE(engine->play());
        const int wrap = static_cast<int>(std::lround((loopEnd - loopStart) * rate));
        const int silentUntil = wrap + static_cast<int>((clipStart + 0.1 - loopStart) * rate);
        const auto looped = render(silentUntil / 512 + 1);
        engine->pause();
        engine->setLoopRegion(false, 0.0, 0.0);
        ASSERT_GT(looped.getMagnitude(0, 0, wrap), 0.05f) << "the clip sounds before the wrap";
        EXPECT_EQ(looped.getMagnitude(0, wrap + 2, silentUntil - wrap - 4), 0.0f) << "after the wrap";
        engine->clipSlots().unloadClip(0);
        drainMessages();
    }
}

// Shifting that runs on without a break keeps its shifters' history: paused
// and played in place, the clip goes on as if never paused; a loop inside the
// clip wraps without a gap (a cleared shifter would first sound silence for
// half its window).
// Through the engine's own render passes: a clip gain moved between two
// blocks of a playing clip joins them instead of stepping (a click).
TEST_F(JuceEngineClipRenderTest, AClipGainMovedWhileItPlaysJoinsTheBlocksOnEitherSide)
{
    configure(512);
    const int row = engine->addRow("R", 0);
    constexpr float level = 0.25f;
    ASSERT_EQ(loadAsset(0, row, makeTestAsset(static_cast<int>(2.0 * rate), rate, [](int) { return level; }), 0.0, 2.0),
              0);
    ASSERT_TRUE(engine->play());
    const auto before = render(2);
    ASSERT_NEAR(lastSample(before, 0), level, 1.0e-5f);
    engine->clipSlots().setClipGain(0, 1.0f);
    const auto after = render(2);
    const float lowered = level * gainUiToLinear(1.0f);
    const float step = (level - lowered) / 512.0f;
    EXPECT_NEAR(after.getSample(0, 0), level, 2.0f * step + 1.0e-5f) << "carries on from the last block";
    for (int i = 1; i < 512; ++i)
        ASSERT_LE(std::abs(after.getSample(0, i) - after.getSample(0, i - 1)), 2.0f * step + 1.0e-5f) << "sample " << i;
    EXPECT_NEAR(lastSample(after, 0), lowered, 1.0e-5f);
    engine->pause();
}

TEST_F(JuceEngineClipRenderTest, AShiftedClipRunsOnThroughAPauseInPlaceAndALoopInsideIt)
{
    configure(512);
    const int row = engine->addRow("R", 0);
    constexpr double clipStart = 0.5;
    const auto sine = sineBetweenSilences(rate);
    const auto level = makeTestAsset(static_cast<int>(2.0 * rate), rate, [](int) { return 0.25f; });
    for (const auto& shape : shiftedClipShapes)
    {
        SCOPED_TRACE(shape.name);
        const auto load = [&](std::shared_ptr<DecodedClipAudioAsset> asset) {
            const bool loaded = loadAsset(0, row, std::move(asset), clipStart, 2.0) == 0;
            EXPECT_TRUE(loaded);
            shape.apply(engine->clipSlots());
            return loaded;
        };
        const auto forty = [&](bool pauseHalfway) {
            juce::AudioBuffer<float> out(2, 40 * 512);
            out.clear();
            if (! load(sine))
                return out;
            engine->setTransportSeconds(clipStart + 0.3);
            EXPECT_TRUE(engine->play());
            out.copyFrom(0, 0, render(20), 0, 0, 20 * 512);
            if (pauseHalfway)
            {
                engine->pause();
                render(4);
                EXPECT_TRUE(engine->play());
            }
            out.copyFrom(0, 20 * 512, render(20), 0, 0, 20 * 512);
            engine->pause();
            engine->clipSlots().unloadClip(0);
            drainMessages();
            return out;
        };
        const auto uninterrupted = forty(false);
        const auto paused = forty(true);
        ASSERT_GT(uninterrupted.getMagnitude(0, 20 * 512, 20 * 512), 0.05f);
        for (int i = 0; i < uninterrupted.getNumSamples(); ++i)
            ASSERT_EQ(paused.getSample(0, i), uninterrupted.getSample(0, i)) << "sample " << i;

        // A steady level through the shifters comes out steady; a loop of
        // 0.1 s inside the clip wraps a few times.
        ASSERT_TRUE(load(level));
        engine->setLoopRegion(true, clipStart + 0.2, clipStart + 0.3);
        engine->setTransportSeconds(clipStart + 0.2);
        ASSERT_TRUE(engine->play());
        render(4);
        const auto looped = render(40);
        engine->pause();
        engine->setLoopRegion(false, 0.0, 0.0);
        engine->clipSlots().unloadClip(0);
        drainMessages();
        int quietRun = 0;
        int longestQuietRun = 0;
        for (int i = 0; i < looped.getNumSamples(); ++i)
        {
            quietRun = std::abs(looped.getSample(0, i)) < 0.05f ? quietRun + 1 : 0;
            longestQuietRun = std::max(longestQuietRun, quietRun);
        }
        EXPECT_EQ(longestQuietRun, 0) << "the loop wraps without a gap";
    }
}

// Makes an edit from inside its row's render, as the message thread may at
// any moment of a pass: rows rendered after it then run against a newer
// publication than the rows rendered before it.
class MidPassEdit : public EngineProcessorBase
{
public:
    explicit MidPassEdit(std::function<void()> makeEdit) : edit(std::move(makeEdit)) {}
    const juce::String getName() const override { return "MidPassEdit"; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override { edit(); }

private:
    std::function<void()> edit;
};

TEST_F(JuceEngineClipRenderTest, AClipMovedBetweenRowsDuringAPassSoundsOnceInThatBlock)
{
    configure(512);
    const int rowA = engine->addRow("A", 0);
    const int rowB = engine->addRow("B", 0);
    ASSERT_EQ(loadAsset(0, rowA, makeTestAsset(4 * 44100, rate, [](int) { return 0.25f; }), 0.0, 4.0), 0);
    // Each row's chain moves the clip away when it sits on that row: whichever
    // row the graph renders first, one of the moves lands between the rows.
    bool armed = false;
    for (const auto [here, there] : { std::pair { rowA, rowB }, std::pair { rowB, rowA } })
        JuceEngineTestAccess::addRowChainNode(*engine, engine->rowIndexForId(here),
                                              std::make_unique<MidPassEdit>([this, &armed, here, there] {
                                                  if (armed && slot(0).rowId == here)
                                                  {
                                                      armed = false;
                                                      EXPECT_TRUE(engine->clipSlots().moveClipToRow(0, there));
                                                  }
                                              }));
    ASSERT_TRUE(engine->play());
    const float level = render(4).getMagnitude(0, 2 * 512, 2 * 512);
    ASSERT_GT(level, 0.0f);
    for (int block = 0; block < 8; ++block)
    {
        armed = true;
        const auto out = render(1);
        EXPECT_FALSE(armed) << "the clip moved in block " << block;
        for (const int i : { 0, 255, 511 })
            EXPECT_NEAR(std::abs(out.getSample(0, i)), level, 1.0e-5f) << "block " << block << ", sample " << i;
    }
}

TEST_F(JuceEngineClipRenderTest, ARowInputTheGraphStillRendersPlaysNothingOnceItsRowOrTheEngineHasGone)
{
    // The graph renders the sequence the device thread last picked up, nodes
    // and all, until that thread takes the next one: a removed row input can
    // run after its row's schedule was retired, or after a restart.
    struct Case
    {
        const char* name;
        std::function<void(int rowId)> leave;
    };
    const Case cases[] = {
        { "the row is deleted", [&](int rowId) { EXPECT_TRUE(engine->deleteRow(rowId)); } },
        { "the engine shuts down", [&](int) {
             const EngineLogCapture quiet;
             engine->shutdownEngine();
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        configure(512);
        const int row = engine->addRow("R", 0);
        ASSERT_EQ(loadAsset(0, row, makeTestAsset(44100, rate, [](int) { return 0.25f; }), 0.0, 1.0), 0);
        engine->setTransportSeconds(0.0);
        ASSERT_TRUE(engine->play());
        ASSERT_NE(firstSound(render(2)), -1);
        const auto input = rows()[static_cast<size_t>(engine->rowIndexForId(row))].inputNode;
        ASSERT_NE(input, nullptr);
        // Kept alive here, so that a read of it would sound instead of reading freed memory.
        const auto schedules = JuceEngineTestAccess::rowSchedules(*engine);

        c.leave(row);
        juce::AudioBuffer<float> block(2, 512);
        block.clear();
        juce::MidiBuffer midi;
        input->getProcessor()->processBlock(block, midi);
        EXPECT_EQ(block.getMagnitude(0, block.getNumSamples()), 0.0f);
        engine->pause();
    }
}

} // namespace
} // namespace tramelo_engine::testing
