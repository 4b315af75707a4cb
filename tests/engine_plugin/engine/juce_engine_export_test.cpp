#include "engine_plugin/engine/shared_transport.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/engine/wav_read_back.h"
#include "tests/support/temporary_folder.h"

#include <chrono>
#include <cmath>
#include <future>
#include <stdexcept>
#include <utility>

namespace tramelo_engine::testing
{
namespace
{
constexpr double liveRate = 48000.0;
constexpr int liveBlock = 512;

float toneAt(int channel, int frame)
{
    return 0.25f * std::sin(0.01f * static_cast<float>(frame)) * (channel == 0 ? 1.0f : 0.8f);
}

// An effect whose state, when saved, asks another thread to run a device
// block: the block runs only if saving does not hold the device's callback lock.
class DeviceWatchingEffect : public EngineProcessorBase
{
public:
    explicit DeviceWatchingEffect(VirtualAudioIODevice& deviceToRun) : device(deviceToRun) {}
    const juce::String getName() const override { return "Device Watch"; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void getStateInformation(juce::MemoryBlock&) override
    {
        if (block.valid())
            return;
        block = std::async(std::launch::async, [this] { device.renderBlocks(1); });
        ranDuringSave = block.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

    VirtualAudioIODevice& device;
    std::future<void> block; // outlives the save: a blocked block ends once the lock is let go
    bool ranDuringSave = false;
};

class JuceEngineExportTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->configureAudioDevice(liveRate, liveBlock, 0, "test"));
        drainMessages();
        ASSERT_TRUE(writeTestWav(tone, 2, 48000, liveRate, toneAt));
        ASSERT_TRUE(writeTestWav(tone44, 2, 44100, 44100.0, toneAt));
    }

    void TearDown() override
    {
        engine->setExportFileLayer(nullptr);
        EngineTest::TearDown();
    }

    juce::File out(const char* name) const { return juce::File(juce::String((folder / name).string())); }

    int loadTone(int clip, int row, double start, double length, const juce::File& file)
    {
        return engine->loadClipFromFile(clip, row, file.getFullPathName(), start, length, 0.0);
    }

    static OfflineExportOptions at(double rate, int bits = 32, bool dither = false)
    {
        OfflineExportOptions options;
        options.sampleRate = rate;
        options.wavBitDepth = bits;
        options.wavDithering = dither;
        return options;
    }

    tramelo::testing::TemporaryFolder folder;
    juce::File tone { juce::String((folder / "tone.wav").string()) };
    juce::File tone44 { juce::String((folder / "tone44.wav").string()) };
};

TEST_F(JuceEngineExportTest, MixExportOptionsShapeTheRender)
{
    const int row = engine->addRow("A", 0);
    ASSERT_EQ(loadTone(0, row, 0.0, 1.0, tone), 0);
    ASSERT_EQ(loadTone(1, row, 29.0, 1.0, tone), 0);
    using Edit = void (*)(OfflineExportOptions&);
    struct Case
    {
        const char* name;
        Edit edit;
        bool written;
        double rate;
        int bits;
        int frames;
        bool silent;
    };
    const Case cases[] = {
        { "whole mix", [](OfflineExportOptions&) {}, true, 8000.0, 32, 240000, false },
        { "empty audible list: silence of full length",
          [](OfflineExportOptions& o) { o.hasAudibleClipIds = true; }, true, 8000.0, 32, 240000, true },
        { "timeline start 10 s", [](OfflineExportOptions& o) { o.timelineStartSeconds = 10.0; }, true, 8000.0, 32,
          160000, false },
        { "rate 4000 renders at 8000", [](OfflineExportOptions& o) { o.sampleRate = 4000.0; }, true, 8000.0, 32,
          240000, false },
        { "20 bits write 16", [](OfflineExportOptions& o) { o.wavBitDepth = 20; }, true, 8000.0, 16, 240000, false },
        { "flac writes WAV", [](OfflineExportOptions& o) { o.format = "flac"; }, true, 8000.0, 32, 240000, false },
        { "MP3 is refused", [](OfflineExportOptions& o) { o.format = "MP3"; }, false, 0.0, 0, 0, false },
        { "snapshot that is no array", [](OfflineExportOptions& o) { o.clipSnapshotJson = "{}"; }, false, 0.0, 0, 0,
          false },
        { "snapshot mutes both clips",
          [](OfflineExportOptions& o) {
              // Absent keys take the reader's defaults, the source path among them.
              o.clipSnapshotJson = R"([{"clipId": 0, "rowId": 1, "startSec": 0, "lengthSec": 1, "muted": true,
                                        "sourceFilePath": "TONE"},
                                       {"clipId": 1, "rowId": 1, "startSec": 29, "lengthSec": 1, "muted": true,
                                        "sourceFilePath": "TONE"}])";
          },
          true, 8000.0, 32, 240000, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto options = at(8000.0);
        c.edit(options);
        options.clipSnapshotJson = options.clipSnapshotJson.replace("TONE", tone.getFullPathName());
        const auto file = out("mix.wav");
        file.deleteFile();
        const auto result = engine->exportMix(file, options);
        EXPECT_EQ(result.isNotEmpty(), c.written);
        EXPECT_EQ(engine->getExportProgress(), c.written ? 1.0 : 0.0);
        if (! c.written)
        {
            EXPECT_FALSE(file.exists());
            continue;
        }
        EXPECT_EQ(result, file.getFullPathName());
        const auto back = readWav(file);
        ASSERT_TRUE(back.opened);
        EXPECT_EQ(back.rate, c.rate);
        EXPECT_EQ(back.bits, c.bits);
        EXPECT_EQ(back.channels, 2);
        EXPECT_EQ(back.samples.getNumSamples(), c.frames);
        EXPECT_EQ(back.samples.getMagnitude(0, back.samples.getNumSamples()) == 0.0f, c.silent);
    }
}

TEST_F(JuceEngineExportTest, TimelineStartMovesEveryClipEarlier)
{
    const int row = engine->addRow("A", 0);
    ASSERT_EQ(loadTone(0, row, 12.0, 0.5, tone), 0);
    auto options = at(8000.0);
    options.timelineStartSeconds = 10.0;
    const auto file = out("late.wav");
    ASSERT_EQ(engine->exportMix(file, options), file.getFullPathName());
    const auto back = readWav(file);
    ASSERT_EQ(back.samples.getNumSamples(), 20000);
    EXPECT_EQ(back.samples.getMagnitude(0, 0, 16000), 0.0f);
    EXPECT_GT(back.samples.getMagnitude(0, 16000, 4000), 0.1f);
}

TEST_F(JuceEngineExportTest, TrackExports)
{
    const int row = engine->addRow("A", 0);
    ASSERT_EQ(loadTone(0, row, 0.0, 1.0, tone), 0);
    ASSERT_EQ(loadTone(1, row, 60.0, 0.5, tone), 0);
    const auto file = out("track.wav");
    EXPECT_TRUE(engine->exportTrack(7, file, at(8000.0)).isEmpty()) << "no such clip";
    EXPECT_FALSE(file.exists());

    ASSERT_EQ(engine->exportTrack(1, file, at(8000.0)), file.getFullPathName());
    const auto back = readWav(file);
    ASSERT_EQ(back.samples.getNumSamples(), 4000) << "the clip's own length";
    // The clip plays from the start; the other clip (0..1 s) is muted.
    EXPECT_NEAR(back.samples.getSample(0, 1000), toneAt(0, 6000), 2e-3f);
}

// Fails the export from inside the render.
class ThrowingFiles : public ExportFileLayer
{
public:
    std::unique_ptr<juce::OutputStream> create(const juce::File&) override { throw std::runtime_error("disk gone"); }
};

TEST_F(JuceEngineExportTest, TransportValuesAndMetronomeComeBackAfterSuccessAndException)
{
    const int row = engine->addRow("A", 0);
    ASSERT_EQ(loadTone(0, row, 0.0, 1.0, tone), 0);
    ASSERT_TRUE(engine->play());
    ASSERT_GT(render(4).getMagnitude(0, 4 * liveBlock), 0.0f) << "live playback runs";
    ThrowingFiles throwing;
    for (const bool fail : { false, true })
    {
        SCOPED_TRACE(fail ? "exception" : "success");
        engine->pause();
        sharedTransportSeconds.store(3.5);
        sharedTransportBpm.store(97.0);
        sharedTransportPlaying.store(true);
        engine->setExportFileLayer(fail ? &throwing : nullptr);
        if (fail)
            EXPECT_THROW(engine->exportMix(out("t.wav"), at(8000.0)), std::runtime_error);
        else
            EXPECT_TRUE(engine->exportMix(out("t.wav"), at(8000.0)).isNotEmpty());
        EXPECT_EQ(sharedTransportSeconds.load(), 3.5);
        EXPECT_EQ(sharedTransportBpm.load(), 97.0);
        EXPECT_TRUE(sharedTransportPlaying.load());
        engine->setTransportSeconds(0.0);
        // A device runs while stopped: the stages hold the values at the start
        // when play begins, as the export's pre-roll leaves them.
        render(1);
        ASSERT_TRUE(engine->play());
        EXPECT_GT(render(4).getMagnitude(0, 4 * liveBlock), 0.0f) << "the device callback is back";
    }
}

// The same project rendered live, block by block on the virtual device, and
// by the mix export at 32-bit float without dither.
TEST_F(JuceEngineExportTest, ExportMatchesLivePlayback)
{
    struct Case
    {
        const char* name;
        bool resampled;
        float tolerance;
        bool groupMuted = false;
        bool otherGroupSoloed = false;
    };
    // At the export rate both read the source samples themselves and differ by
    // float rounding alone. Live playback reads a clip at another rate with
    // Catmull-Rom, the export with linear interpolation: on this slow sine
    // they part by far less than 1e-3.
    const Case cases[] = {
        { "clips at the export rate", false, 1e-6f },
        { "a clip at 44.1 kHz", true, 1e-3f },
        { "a muted group", false, 1e-6f, true },
        { "another group soloed", false, 1e-6f, false, true },
    };
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (! std::exchange(first, false))
        {
            TearDown();
            SetUp();
        }
        const int a = engine->addRow("A", 0);
        const int b = engine->addRow("B", 0);
        const int indexB = engine->rowIndexForId(b);
        juce::Array<juce::var> groups { groupVar("G", { a }, 1.5, 0.3, c.groupMuted) };
        if (c.otherGroupSoloed)
            groups.add(groupVar("H", { b }));
        engine->configureTrackGroups(groups);
        if (c.otherGroupSoloed)
            engine->setTrackGroupMixState("H", 2.0f, 0.5f, false, true);
        engine->setRowGain(indexB, 1.8f);
        engine->setRowGainAutomationPoints(indexB, { { 0.0, 0.2f }, { 800.0, 0.9f } });
        engine->setRowPanAutomationPoints(indexB, { { 0.0, 0.1f }, { 1000.0, 0.8f } });
        engine->setTrackAutomationPoints(engine->rowIndexForId(a), { { 100.0, 0.3f }, { 700.0, 1.0f } });
        engine->setMasterGainAutomationPoints({ { 0.0, 0.6f }, { 1000.0, 0.7f } });
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->insertTrackEffect(indexB, "EQ 3-Band", true));
        }
        // The clip ends half a sample off the grid: live time is summed block by
        // block, the export's computed per block, and an edge that falls exactly
        // on a sample may round to either side of it.
        ASSERT_EQ(loadTone(0, a, 0.05, 0.8 + 0.5 / liveRate, tone), 0);
        ASSERT_EQ(loadTone(1, b, 0.0, 0.9, c.resampled ? tone44 : tone), 0);
        drainMessages();

        const auto file = out("match.wav");
        ASSERT_EQ(engine->exportMix(file, at(liveRate)), file.getFullPathName());
        const auto exported = readWav(file);
        ASSERT_EQ(exported.samples.getNumSamples(), 43200);

        engine->setTransportSeconds(0.0);
        // A device runs while stopped: the stages hold the values at the start
        // when play begins, as the export's pre-roll leaves them.
        render(1);
        ASSERT_TRUE(engine->play());
        const auto live = render(43200 / liveBlock + 1);
        float largest = 0.0f;
        int where = 0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < exported.samples.getNumSamples(); ++i)
                if (const float difference = std::abs(exported.samples.getSample(channel, i) - live.getSample(channel, i));
                    difference > largest)
                {
                    largest = difference;
                    where = i;
                }
        EXPECT_LE(largest, c.tolerance) << "at frame " << where;
        EXPECT_GT(live.getMagnitude(0, 43200), 0.05f);
        engine->pause();
    }
}

TEST_F(JuceEngineExportTest, SavingEffectStatesLetsTheDeviceRun)
{
    const int row = engine->addRow("A", 0);
    auto* d = device();
    ASSERT_NE(d, nullptr);
    auto effect = std::make_unique<DeviceWatchingEffect>(*d);
    auto* watch = effect.get();
    JuceEngineTestAccess::addRowChainNode(*engine, engine->rowIndexForId(row), std::move(effect));
    ASSERT_EQ(loadTone(0, row, 0.0, 0.1, tone), 0);
    drainMessages();
    auto options = at(liveRate);
    options.preserveRealtimePlayback = true;
    // The export cannot build this test effect again; the snapshot is what is watched.
    engine->exportMix(out("watched.wav"), options);
    ASSERT_TRUE(watch->block.valid());
    watch->block.wait();
    EXPECT_TRUE(watch->ranDuringSave) << "the device waited for the states to be saved";
}

} // namespace
} // namespace tramelo_engine::testing
