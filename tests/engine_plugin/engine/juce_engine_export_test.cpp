#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/engine/shared_transport.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/engine/held_export_files.h"
#include "tests/engine_plugin/engine/scanned_test_plugins.h"
#include "tests/engine_plugin/engine/wav_read_back.h"
#include "tests/engine_plugin/instruments/instrument_test_support.h"
#include "tests/support/build_paths.h"
#include "tests/support/temporary_folder.h"

#include <fstream>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <future>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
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

struct Difference
{
    float largest = 0.0f;
    int frame = 0;
};

// The largest difference between two renders, such as an export and live
// playback; `timelineFrame` gives the frame of `expected` that a frame of
// `actual` plays (none before the first).
Difference largestDifference(const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual,
                             const std::function<int(int)>& timelineFrame)
{
    Difference found;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < actual.getNumSamples(); ++i)
        {
            const int at = timelineFrame(i);
            if (at < 0 || at >= expected.getNumSamples())
                continue;
            if (const float difference = std::abs(expected.getSample(channel, at) - actual.getSample(channel, i));
                difference > found.largest)
                found = { difference, i };
        }
    return found;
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
        ASSERT_TRUE(engine->devices().configureAudioDevice(liveRate, liveBlock, 0, "test"));
        drainMessages();
        ASSERT_TRUE(writeTestWav(tone, 2, 48000, liveRate, toneAt));
        ASSERT_TRUE(writeTestWav(tone44, 2, 44100, 44100.0, toneAt));
    }

    void TearDown() override
    {
        engine->exporter().setExportFileLayer(nullptr);
        engine->exporter().setRenderBlockSize(512);
        EngineTest::TearDown();
    }

    // A table's cases after the first each start on an engine of their own.
    void freshEngineUnlessFirst(bool& first)
    {
        if (std::exchange(first, false))
            return;
        TearDown();
        SetUp();
    }

    juce::File out(const char* name) const { return juce::File(juce::String((folder / name).string())); }

    int loadTone(int clip, int row, double start, double length, const juce::File& file)
    {
        return engine->clipSlots().loadClipFromFile(clip, row, file.getFullPathName(), start, length, 0.0);
    }

    static OfflineExportOptions at(double rate, int bits = 32, bool dither = false)
    {
        OfflineExportOptions options;
        options.sampleRate = rate;
        options.wavBitDepth = bits;
        options.wavDithering = dither;
        return options;
    }

    // Rows A and B, a clip on each: 0.1 to 0.6 s on A, 0.3 to 0.7 s on B. Their ids.
    std::pair<int, int> twoRowsWithAClipEach()
    {
        const int a = engine->addRow("A", 0);
        const int b = engine->addRow("B", 0);
        EXPECT_EQ(loadTone(0, a, 0.1, 0.5, tone), 0);
        EXPECT_EQ(loadTone(1, b, 0.3, 0.4, tone), 0);
        return { a, b };
    }

    // At least `frames` of live playback from the timeline's start.
    juce::AudioBuffer<float> playFromTheStart(int frames)
    {
        engine->setTransportSeconds(0.0);
        render(1);
        EXPECT_TRUE(engine->play());
        auto played = render(frames / liveBlock + 1);
        engine->pause();
        return played;
    }

    // A mix export on a worker, held at its file's creation (after the
    // snapshot, before the graph's build) while `whileHeld` runs; its steps
    // on the message thread run while this pumps. Nothing when it did not
    // reach the hold or end.
    std::optional<juce::String> exportMixOnAWorker(const juce::File& file, const OfflineExportOptions& options,
                                                   const std::function<void()>& whileHeld)
    {
        HeldExportFiles held;
        engine->exporter().setExportFileLayer(&held);
        std::atomic<bool> done { false };
        juce::String result;
        std::thread worker([&] {
            result = engine->exporter().exportMix(file, options);
            done = true;
        });
        const bool reached = pumpUntil([&] { return held.reached.wait(0); });
        if (reached)
            whileHeld();
        held.release.signal();
        const bool finished = pumpUntil([&] { return done.load(); }, 60000);
        worker.join();
        engine->exporter().setExportFileLayer(nullptr);
        EXPECT_TRUE(reached) << "the export reached its file";
        EXPECT_TRUE(finished);
        if (! reached || ! finished)
            return std::nullopt;
        return result;
    }
    ScopedDataHome dataHome; // hosted plug-ins' quarantine records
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
        const auto result = engine->exporter().exportMix(file, options);
        EXPECT_EQ(result.isNotEmpty(), c.written);
        EXPECT_EQ(engine->exporter().getExportProgress(), c.written ? 1.0 : 0.0);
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
    ASSERT_EQ(engine->exporter().exportMix(file, options), file.getFullPathName());
    const auto back = readWav(file);
    ASSERT_EQ(back.samples.getNumSamples(), 20000);
    EXPECT_EQ(back.samples.getMagnitude(0, 0, 16000), 0.0f);
    EXPECT_GT(back.samples.getMagnitude(0, 16000, 4000), 0.1f);
}

// An export needs no device: with the device unplugged (while playing) the
// mix renders as it does with the device there.
TEST_F(JuceEngineExportTest, AnExportWithTheDeviceUnpluggedRendersTheSameMix)
{
    const int row = engine->addRow("A", 0);
    ASSERT_EQ(loadTone(0, row, 0.2, 1.0, tone), 0);
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(engine->rowIndexForId(row), "Delay", false));
    drainMessages();
    const auto withDevice = out("with-device.wav");
    ASSERT_EQ(engine->exporter().exportMix(withDevice, at(8000.0)), withDevice.getFullPathName());

    ASSERT_TRUE(engine->play());
    render(4);
    {
        const EngineLogCapture quiet;
        engine->getDeviceManager().closeAudioDevice();
        drainMessages();
    }
    ASSERT_EQ(device(), nullptr);
    const auto without = out("without-device.wav");
    ASSERT_EQ(engine->exporter().exportMix(without, at(8000.0)), without.getFullPathName());

    const auto expected = readWav(withDevice);
    const auto exported = readWav(without);
    ASSERT_GT(expected.samples.getMagnitude(0, 0, expected.samples.getNumSamples()), 0.1f);
    ASSERT_EQ(exported.samples.getNumSamples(), expected.samples.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < expected.samples.getNumSamples(); ++i)
            ASSERT_EQ(exported.samples.getSample(channel, i), expected.samples.getSample(channel, i))
                << "channel " << channel << ", frame " << i;
}

// The first mix export scans for plug-ins; a scan that finds no folder to
// work in keeps the list as it is, and a project that needs no plug-in it
// lacks still exports.
TEST_F(JuceEngineExportTest, AMixExportGoesOnWhenThePluginScanCannotRun)
{
    tramelo::testing::ScopedEnvironment environment;
    std::ofstream((folder / "blocked").string()) << "x";
    environment.set("XDG_CACHE_HOME", (folder / "blocked").string());
    environment.set("XDG_RUNTIME_DIR", (folder / "blocked").string());
    // The catalog lives as long as the process: an export before this one
    // left its scan done. Other folders make the next export scan again.
    auto& catalog = engine->pluginHost().getPluginCatalog();
    struct SearchPathsRestored
    {
        PluginCatalog& catalog;
        juce::StringArray paths;
        ~SearchPathsRestored() { catalog.setPluginSearchPaths(paths); }
    } restored { catalog, catalog.pluginSearchPaths() };
    catalog.setPluginSearchPaths({ juce::String((folder / "plugins").string()) });
    ASSERT_FALSE(catalog.scanDone());
    const int row = engine->addRow("A", 0);
    ASSERT_EQ(loadTone(0, row, 0.0, 0.5, tone), 0);
    const auto file = out("no-scan.wav");
    const EngineLogCapture quiet;
    EXPECT_EQ(engine->exporter().exportMix(file, at(8000.0)), file.getFullPathName());
    EXPECT_GT(readWav(file).samples.getMagnitude(0, 0, 4000), 0.1f);
}

TEST_F(JuceEngineExportTest, TrackExports)
{
    const int row = engine->addRow("A", 0);
    ASSERT_EQ(loadTone(0, row, 0.0, 1.0, tone), 0);
    ASSERT_EQ(loadTone(1, row, 60.0, 0.5, tone), 0);
    const auto file = out("track.wav");
    EXPECT_TRUE(engine->exporter().exportTrack(7, file, at(8000.0)).isEmpty()) << "no such clip";
    EXPECT_FALSE(file.exists());

    ASSERT_EQ(engine->exporter().exportTrack(1, file, at(8000.0)), file.getFullPathName());
    const auto back = readWav(file);
    ASSERT_EQ(back.samples.getNumSamples(), 4000) << "the clip's own length";
    // The clip plays from the start; the other clip (0..1 s) is muted.
    EXPECT_NEAR(back.samples.getSample(0, 1000), toneAt(0, 6000), 2e-3f);
}

// An export holds live rendering, and a held callback feeds the capture
// nothing: a take and a holding export never run together, whichever came first.
TEST_F(JuceEngineExportTest, AHoldingExportAndARunningTakeRefuseEachOther)
{
    const int row = engine->addRow("A", 0);
    ASSERT_EQ(loadTone(0, row, 0.0, 1.0, tone), 0);
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().configureAudioDevice(liveRate, liveBlock, 1, "take input"));
        drainMessages();
    }
    const auto take = out("take.wav");
    ASSERT_TRUE(engine->recorder().openCaptureWriter(take, liveRate, 1, 0, 0.0));
    ASSERT_TRUE(engine->recorder().activateCapture(1));
    ASSERT_TRUE(engine->play());

    struct Case
    {
        const char* name;
        std::function<juce::String(const juce::File&)> run;
    };
    const Case cases[] = {
        { "mix", [&](const juce::File& f) { return engine->exporter().exportMix(f, at(8000.0)); } },
        { "track", [&](const juce::File& f) { return engine->exporter().exportTrack(0, f, at(8000.0)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = out((std::string(c.name) + ".wav").c_str());
        const EngineLogCapture log;
        EXPECT_TRUE(c.run(file).isEmpty());
        EXPECT_FALSE(file.exists());
        EXPECT_EQ(log.count("[JUCE] Offline export blocked while recording"), 1);
        EXPECT_FALSE(engine->devices().isMetronomeRenderHeld());
        EXPECT_TRUE(engine->recorder().isRecording());
    }
    // Live rendering went on for the take throughout.
    render(4);
    engine->pause();
    const auto result = engine->recorder().finishRecordingCapture(false);
    EXPECT_TRUE(result.success) << result.diagnosticCode;
    EXPECT_EQ(result.attemptedSamples, 4 * liveBlock);

    // Keeping live rendering on, a mix export leaves a take alone.
    ASSERT_TRUE(engine->recorder().openCaptureWriter(out("take2.wav"), liveRate, 1, 0, 0.0));
    ASSERT_TRUE(engine->recorder().activateCapture(1));
    auto live = at(8000.0);
    live.preserveRealtimePlayback = true;
    EXPECT_EQ(engine->exporter().exportMix(out("live.wav"), live), out("live.wav").getFullPathName());
    engine->recorder().finishRecordingCapture(true);

    // The other way round: no take starts while an export holds the render.
    ASSERT_TRUE(engine->recorder().openCaptureWriter(out("take3.wav"), liveRate, 1, 0, 0.0));
    ASSERT_TRUE(engine->devices().holdMetronomeRender());
    {
        const EngineLogCapture log;
        EXPECT_FALSE(engine->recorder().activateCapture(1));
        EXPECT_EQ(log.count("[JUCE] Recording blocked while live rendering is held"), 1);
    }
    EXPECT_FALSE(engine->recorder().isRecording());
    engine->devices().releaseMetronomeRender();
    EXPECT_TRUE(engine->recorder().activateCapture(1));
    engine->recorder().finishRecordingCapture(true);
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
        engine->exporter().setExportFileLayer(fail ? &throwing : nullptr);
        if (fail)
            EXPECT_THROW(engine->exporter().exportMix(out("t.wav"), at(8000.0)), std::runtime_error);
        else
            EXPECT_TRUE(engine->exporter().exportMix(out("t.wav"), at(8000.0)).isNotEmpty());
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

// Live playback holds still while an export renders and goes on from where
// it stood: still playing, at the same place, its rows as they were.
TEST_F(JuceEngineExportTest, PlaybackGoesOnFromWhereItStoodAfterAnExport)
{
    const int a = engine->addRow("A", 0);
    const int b = engine->addRow("B", 0);
    ASSERT_EQ(loadTone(0, a, 0.0, 3.0, tone), 0);
    ASSERT_EQ(loadTone(1, b, 0.0, 3.0, tone), 0);
    engine->muteRow(engine->rowIndexForId(b), true);
    ASSERT_TRUE(engine->play());
    render(20);
    const double stood = engine->getTransportSeconds();
    ASSERT_GT(stood, 0.0);
    ASSERT_TRUE(engine->exporter().exportMix(out("while-playing.wav"), at(liveRate)).isNotEmpty());
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_EQ(engine->getTransportSeconds(), stood);
    const auto after = render(8);
    EXPECT_DOUBLE_EQ(engine->getTransportSeconds(), stood + 8 * liveBlock / liveRate);
    // Row A alone, from where it stood (the first block fades in as a restarted device does).
    const int from = juce::roundToInt(stood * liveRate);
    for (int i = liveBlock; i < after.getNumSamples(); i += 97)
        ASSERT_NEAR(after.getSample(0, i), toneAt(0, from + i), 1e-4f) << "frame " << i;
}

// An export renders on a worker while the editor stays usable: what the user
// does meanwhile stands after it, the render keeps the tempo it took, and
// nothing brings live rendering back while the export or a load holds it off.
TEST_F(JuceEngineExportTest, EditsDuringAnExportOnAWorkerStand)
{
    using Step = void (*)(JuceEngine&);
    struct Case
    {
        const char* name;
        bool playingBefore;
        Step during;
        double bpmAfter;
        bool playingAfter;
        // Ends a project load still open when the export ends.
        Step closeLoad = nullptr;
    };
    const Case cases[] = {
        { "tempo change and play", false,
          [](JuceEngine& e) {
              e.setMetronomeBpm(90.0);
              EXPECT_TRUE(e.play());
          },
          90.0, true },
        { "pause", true, [](JuceEngine& e) { e.pause(); }, 120.0, false },
        { "device reopen", true,
          [](JuceEngine& e) { EXPECT_TRUE(e.devices().configureAudioDevice(liveRate, 256, 0, "test")); }, 120.0,
          true },
        { "device reopen at another rate", true,
          [](JuceEngine& e) { EXPECT_TRUE(e.devices().configureAudioDevice(96000.0, 256, 0, "test")); }, 120.0,
          true },
        // Unplugged and plugged in again: the change is the device's, not the engine's.
        { "device lost and back", true,
          [](JuceEngine& e) {
              const EngineLogCapture quiet;
              auto& manager = e.getDeviceManager();
              manager.closeAudioDevice();
              manager.restartLastAudioDevice();
              ASSERT_TRUE(runPostedMessages());
          },
          120.0, true },
        { "project load", true, [](JuceEngine& e) { e.graphBatches().beginProjectClipLoad(); }, 120.0, true,
          [](JuceEngine& e) { e.graphBatches().endProjectClipLoad(); } },
    };
    const auto liveLevel = [this] {
        const auto live = render(4);
        return live.getMagnitude(0, live.getNumSamples());
    };
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshEngineUnlessFirst(first);
        engine->setMetronomeBpm(120.0);
        const int row = engine->addRow("A", 0);
        ASSERT_EQ(loadTone(0, row, 0.0, 1.0, tone), 0);
        {
            // Follows the tempo: a render at another tempo sounds different.
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(engine->rowIndexForId(row), "Volume Shaper", true));
        }
        // Sounds whatever the shaper's phase.
        ASSERT_EQ(loadTone(1, engine->addRow("B", 0), 0.0, 1.0, tone), 0);
        drainMessages();
        const auto reference = out("reference.wav");
        ASSERT_EQ(engine->exporter().exportMix(reference, at(8000.0)), reference.getFullPathName());
        if (c.playingBefore)
            ASSERT_TRUE(engine->play());

        const auto file = out("held.wav");
        const auto result = exportMixOnAWorker(file, at(8000.0), [&] {
            c.during(*engine);
            EXPECT_EQ(liveLevel(), 0.0f) << "live audio while the export runs";
        });
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(*result, file.getFullPathName());
        const auto exported = readWav(file);
        const auto expected = readWav(reference);
        ASSERT_EQ(exported.samples.getNumSamples(), expected.samples.getNumSamples());
        float largest = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < expected.samples.getNumSamples(); ++i)
                largest = std::max(largest, std::abs(exported.samples.getSample(channel, i)
                                                     - expected.samples.getSample(channel, i)));
        EXPECT_EQ(largest, 0.0f) << "the render follows the tempo it took";
        EXPECT_EQ(sharedTransportBpm.load(), c.bpmAfter);
        EXPECT_EQ(sharedTransportPlaying.load(), c.playingAfter);
        if (c.closeLoad != nullptr)
        {
            EXPECT_EQ(liveLevel(), 0.0f) << "live audio before the load ends";
            c.closeLoad(*engine);
        }
        if (c.playingAfter)
            EXPECT_GT(liveLevel(), 0.0f) << "the device callback is back";
        engine->pause();
    }
}

// WAV under a name of its own, noting every reader it opens on the message thread.
class MessageThreadReaderProbe final : public juce::AudioFormat
{
public:
    explicit MessageThreadReaderProbe(std::atomic<int>& opens) : juce::AudioFormat("Probe", ".probe"), onMessageThread(opens) {}

    juce::Array<int> getPossibleSampleRates() override { return wav.getPossibleSampleRates(); }
    juce::Array<int> getPossibleBitDepths() override { return wav.getPossibleBitDepths(); }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            ++onMessageThread;
        return wav.createReaderFor(stream, deleteStreamIfOpeningFails);
    }
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    juce::WavAudioFormat wav;
    std::atomic<int>& onMessageThread;
};

// The graph is built on the message thread from the sources the export's own
// thread read first: a source that changed since, or did not decode there,
// is not read again on the message thread, which would stall the interface.
TEST_F(JuceEngineExportTest, AnExportOnAWorkerReadsNoSourceOnTheMessageThread)
{
    using Edit = void (*)(const juce::File&);
    struct Case
    {
        const char* name;
        Edit beforeExport;
        Edit whileHeld; // between the worker's read and the graph's build
        const char* error; // what the log says; the export renders the source as it began when empty
    };
    const Case cases[] = {
        { "rewritten after the worker read it", nullptr,
          [](const juce::File& f) { ASSERT_TRUE(writeTestWav(f, 2, 24000, liveRate, rampValue)); }, "" },
        { "holding no audio", [](const juce::File& f) { ASSERT_TRUE(writeTestWav(f, 2, 0, liveRate, toneAt)); },
          nullptr, "Offline export could not decode clip source file: " },
        { "no audio file at all", [](const juce::File& f) { ASSERT_TRUE(f.replaceWithText("not audio")); }, nullptr,
          "Offline export could not reopen clip source file: " },
    };
    std::atomic<int> messageThreadReaders { 0 }; // outlives every engine's formats
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshEngineUnlessFirst(first);
        JuceEngineTestAccess::audioFormats(*engine).registerFormat(new MessageThreadReaderProbe(messageThreadReaders),
                                                                   false);
        const auto source = out("source.probe");
        ASSERT_TRUE(tone.copyFileTo(source));
        ASSERT_EQ(loadTone(0, engine->addRow("A", 0), 0.0, 1.0, source), 0);
        drainMessages();
        const auto reference = out("reference.wav");
        ASSERT_EQ(engine->exporter().exportMix(reference, at(8000.0)), reference.getFullPathName());
        if (c.beforeExport != nullptr)
            c.beforeExport(source);
        messageThreadReaders = 0;

        const auto file = out("held.wav");
        const EngineLogCapture log;
        const auto result = exportMixOnAWorker(file, at(8000.0), [&] {
            if (c.whileHeld != nullptr)
                c.whileHeld(source);
        });
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(messageThreadReaders.load(), 0) << "audio files read on the message thread";
        if (*c.error != 0)
        {
            EXPECT_TRUE(result->isEmpty());
            EXPECT_EQ(log.count("[JUCE] " + (c.error + source.getFullPathName().toStdString())), 1);
            continue;
        }
        ASSERT_EQ(*result, file.getFullPathName());
        const auto exported = readWav(file);
        const auto expected = readWav(reference);
        ASSERT_EQ(exported.samples.getNumSamples(), expected.samples.getNumSamples());
        EXPECT_EQ(largestDifference(expected.samples, exported.samples, [](int i) { return i; }).largest, 0.0f)
            << "the source as the export began";
    }
}

// The same project rendered live, block by block on the virtual device, and
// by the mix export at 32-bit float without dither.
TEST_F(JuceEngineExportTest, ExportMatchesLivePlayback)
{
    struct Case
    {
        const char* name;
        bool resampled = false;
        float tolerance = 1e-6f;
        bool groupMuted = false;
        bool otherGroupSoloed = false;
        bool groupSoloed = false;
        // Row C: a hosted effect with a lane on its parameter, named by the plug-in's id.
        bool hostedEffectLane = false;
        // Row C: a lane on a float parameter in steps of 0.5 dB, between its steps.
        bool steppedLane = false;
        // Row D: a hosted instrument clip whose parameter is edited after the load.
        bool editedInstrument = false;
        bool pitchShifted = false;
        // Row B leads group H, whose chain its lane drives.
        bool leadingRowLane = false;
        // Live playback loops over these frames; the export renders the timeline.
        bool looped = false;
        // Row A: a second clip crossfading with the first, stretched and
        // keeping its pitch, the two faded over their overlap.
        bool crossfade = false;
        int loopStart = 20 * liveBlock;
        int loopEnd = 60 * liveBlock;
    };
    // At the export rate both read the source samples themselves and differ by
    // float rounding alone. Live playback reads a clip at another rate with
    // Catmull-Rom, the export with linear interpolation: on this slow sine
    // they part by far less than 1e-3.
    const Case cases[] = {
        { .name = "clips at the export rate" },
        { .name = "a clip at 44.1 kHz", .resampled = true, .tolerance = 1e-3f },
        { .name = "a muted group", .groupMuted = true },
        { .name = "another group soloed", .otherGroupSoloed = true },
        { .name = "a soloed group", .groupSoloed = true },
        { .name = "a hosted effect's lane", .hostedEffectLane = true },
        { .name = "a stepped parameter's lane", .steppedLane = true },
        { .name = "a hosted instrument edited after its load", .editedInstrument = true },
        { .name = "a pitch-shifted clip", .pitchShifted = true },
        { .name = "a lane of a row leading a group", .leadingRowLane = true },
        { .name = "a loop", .looped = true },
        // Wraps inside blocks: the lanes' ramps jump with the audio on the
        // wrap's frame. Live ramps then break at other frames than the
        // export's blocks do, which parts the two by about 1e-4.
        { .name = "a loop whose ends fall inside blocks",
          .tolerance = 1e-3f,
          .looped = true,
          .loopStart = 20 * liveBlock + 137,
          .loopEnd = 60 * liveBlock + 301 },
        { .name = "a crossfade into a stretched clip", .crossfade = true },
        { .name = "all of them", .groupMuted = true, .groupSoloed = true, .hostedEffectLane = true,
          .steppedLane = true, .editedInstrument = true, .pitchShifted = true },
    };
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshEngineUnlessFirst(first);
        const bool hosted = c.hostedEffectLane || c.editedInstrument;
        juce::AudioPluginInstance* instrument = nullptr;
        juce::String gainPlugin, instrumentPlugin;
        if (hosted)
        {
            const auto plugins = scanTestPlugins(*engine, dataHome.folder.getChildFile("scanned"),
                                                 { "Tramelo Test Gain", "Tramelo Test Instrument" });
            ASSERT_EQ(plugins.size(), 2);
            gainPlugin = plugins[0];
            instrumentPlugin = plugins[1];
        }
        const int a = engine->addRow("A", 0);
        const int b = engine->addRow("B", 0);
        const int rowC = engine->addRow("C", 0);
        const int rowD = engine->addRow("D", 0);
        const int indexB = engine->rowIndexForId(b);
        const int indexC = engine->rowIndexForId(rowC);
        juce::Array<juce::var> groups { groupVar("G", { a }, 1.5, 0.3, c.groupMuted) };
        if (c.otherGroupSoloed || c.groupSoloed || c.leadingRowLane)
            groups.add(groupVar("H", { b }));
        engine->configureTrackGroups(groups);
        if (c.otherGroupSoloed)
            engine->setTrackGroupMixState("H", 2.0f, 0.5f, false, true);
        if (c.groupSoloed)
            engine->setTrackGroupMixState("G", 1.5f, 0.3f, c.groupMuted, true);
        engine->setRowGain(indexB, 1.8f);
        engine->automation().setRowGainAutomationPoints(indexB, { { 0.0, 0.2f }, { 800.0, 0.9f } });
        engine->automation().setRowPanAutomationPoints(indexB, { { 0.0, 0.1f }, { 1000.0, 0.8f } });
        engine->setTrackAutomationPoints(engine->rowIndexForId(a), { { 100.0, 0.3f }, { 700.0, 1.0f } });
        engine->automation().setMasterGainAutomationPoints({ { 0.0, 0.6f }, { 1000.0, 0.7f } });
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(indexB, "EQ 3-Band", true));
        }
        if (c.leadingRowLane)
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(indexB, "Distortion", false));
            engine->automation().setTrackEffectAutomationPoints(indexB, 0, "volume", -20.0f, 20.0f,
                                                   { { 0.0, 0.2f }, { 900.0, 0.6f } });
        }
        int effectsOnC = 0;
        if (c.steppedLane)
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(indexC, "Distortion", true));
            // -20..20 dB in steps of 0.5: the lane passes between the steps.
            engine->automation().setTrackEffectAutomationPoints(indexC, effectsOnC++, "volume", -20.0f, 20.0f,
                                                   { { 0.0, 0.3f }, { 900.0, 0.61f } });
        }
        if (c.hostedEffectLane)
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(indexC, gainPlugin, true));
            auto* node = JuceEngineTestAccess::graph(*engine).getNodeForId(rows()[static_cast<size_t>(indexC)]
                                                                               .chainNodeIds[effectsOnC]);
            ASSERT_NE(node, nullptr);
            const auto* gain = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameterOwnerOf(*node->getProcessor()).getParameters()[0]);
            ASSERT_NE(gain, nullptr);
            engine->automation().setTrackEffectAutomationPoints(indexC, effectsOnC++, gain->getParameterID(), 0.0f, 1.0f,
                                                   { { 0.0, 0.2f }, { 900.0, 0.9f } });
        }
        // The clip ends on a sample (0.85 s is sample 40800), where live
        // playback and the export must agree on which side of it the edge falls.
        ASSERT_EQ(loadTone(0, a, 0.05, 0.8, tone), 0);
        ASSERT_EQ(loadTone(1, b, 0.0, 0.9, c.resampled ? tone44 : tone), 0);
        if (c.steppedLane || c.hostedEffectLane)
            ASSERT_EQ(loadTone(2, rowC, 0.0, 0.9, tone), 0);
        if (c.pitchShifted)
            engine->clipSlots().setClipPitch(1, 5.0f);
        if (c.crossfade)
        {
            const double overlap = 0.25;
            ASSERT_EQ(loadTone(5, a, 0.6, 0.3, tone), 0);
            engine->clipSlots().setClipStretchOptions(5, 0.8, true);
            engine->clipSlots().setClipFades(0, 0.0, overlap, 1);
            engine->clipSlots().setClipFades(5, overlap, 0.0, 1);
        }
        if (c.editedInstrument)
        {
            MidiClipLoadRequest request;
            request.clipIndex = 3;
            request.rowId = rowD;
            request.instrumentId = instrumentPlugin;
            request.instrumentName = "Instrument";
            request.notes = { { {}, 60, 0.2, 1.2, 0.8 } };
            request.lengthSeconds = 0.9;
            ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request));
            auto* clip = dynamic_cast<ExternalMidiPluginClipProcessor*>(
                JuceEngineTestAccess::clipSlots(*engine)[3].loadProcessor().get());
            ASSERT_NE(clip, nullptr);
            // As its own editor would: the engine hears nothing of it.
            instrument = clip->getHostedInstrument()->getInstance();
            instrument->getParameters()[0]->setValueNotifyingHost(0.3f);
        }
        drainMessages();

        const auto file = out("match.wav");
        ASSERT_EQ(engine->exporter().exportMix(file, at(liveRate)), file.getFullPathName());
        const auto exported = readWav(file);
        ASSERT_EQ(exported.samples.getNumSamples(), 43200);

        if (c.looped)
            engine->setLoopRegion(true, c.loopStart / liveRate, c.loopEnd / liveRate);
        engine->setTransportSeconds(0.0);
        // A device runs while stopped: the stages hold the values at the start
        // when play begins, as the export's pre-roll leaves them.
        render(1);
        // The test instrument's oscillator runs free from its last reset: the
        // export's starts a whole number of periods before the timeline does,
        // and so does the live one from here.
        if (instrument != nullptr)
            instrument->reset();
        ASSERT_TRUE(engine->play());
        // A Distortion's oversampling holds live playback back; the export leaves that out.
        const int latency = JuceEngineTestAccess::graph(*engine).getLatencySamples();
        const auto live = render((43200 + latency) / liveBlock + 1);
        // The timeline frame a live frame plays.
        const auto timelineFrame = [&c, latency](int played) {
            const int frame = played - latency;
            return c.looped && frame >= c.loopEnd ? c.loopStart + (frame - c.loopEnd) % (c.loopEnd - c.loopStart) : frame;
        };
        const auto difference = largestDifference(exported.samples, live, timelineFrame);
        EXPECT_LE(difference.largest, c.tolerance) << "at frame " << difference.frame;
        EXPECT_GT(live.getMagnitude(0, 43200), 0.05f);
        if (c.editedInstrument)
            EXPECT_GT(live.getMagnitude(0, 12000, 24000), 0.0f);
        engine->pause();
    }
}

// A bar-synced plug-in (a gate open through the first beat of each bar)
// renders in the export as it plays: both play heads report the project's metre.
TEST_F(JuceEngineExportTest, ABarSyncedPluginExportsTheBarsItPlays)
{
    struct Case
    {
        const char* name;
        int numerator;
        int denominator;
    };
    const Case cases[] = { { "3/4", 3, 4 }, { "6/8", 6, 8 }, { "7/8", 7, 8 } };
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshEngineUnlessFirst(first);
        const auto gate = scanTestPlugins(*engine, dataHome.folder.getChildFile("scanned"), { "Tramelo Test Bar Gate" });
        ASSERT_EQ(gate.size(), 1);
        // 0.15 s a quarter note: the 0.9 s clip spans more than a bar.
        engine->setMetronomeBpm(400.0);
        engine->setMetronomeTimeSignature(c.numerator, c.denominator);
        const int row = engine->addRow("A", 0);
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(engine->rowIndexForId(row), gate[0], true));
        }
        ASSERT_EQ(loadTone(0, row, 0.0, 0.9, tone), 0);
        drainMessages();

        const auto file = out("bars.wav");
        ASSERT_EQ(engine->exporter().exportMix(file, at(liveRate)), file.getFullPathName());
        const auto exported = readWav(file);
        ASSERT_EQ(exported.samples.getNumSamples(), 43200);
        engine->setTransportSeconds(0.0);
        render(1);
        ASSERT_TRUE(engine->play());
        const auto live = render(43200 / liveBlock + 1);
        engine->pause();

        const auto difference = largestDifference(exported.samples, live, [](int frame) { return frame; });
        EXPECT_LE(difference.largest, 1e-6f) << "at frame " << difference.frame;
        // The gate shuts after the first beat and opens again on the second bar.
        const double beat = 0.15 * 4.0 / c.denominator;
        const auto frame = [](double seconds) { return static_cast<int>(seconds * liveRate); };
        const double bar = beat * c.numerator;
        EXPECT_EQ(live.getMagnitude(0, frame(beat + 0.01), frame(bar - beat - 0.02)), 0.0f);
        EXPECT_GT(live.getMagnitude(0, frame(bar + 0.005), frame(beat - 0.01)), 0.05f);
    }
}

// A MIDI clip of two notes on a row, its beats read at the given tempo.
void loadTwoNoteClip(JuceEngine& engine, int clip, int row, const juce::String& instrument, int pitch,
                     double sourceTempoBpm)
{
    MidiClipLoadRequest request;
    request.clipIndex = clip;
    request.rowId = row;
    request.instrumentId = instrument;
    request.notes = { { {}, pitch, 0.2, 0.8, 0.8 }, { {}, pitch + 4, 0.5, 0.5, 0.6 } };
    request.startSeconds = 0.1;
    request.lengthSeconds = 0.8;
    request.sourceTempoBpm = sourceTempoBpm;
    ASSERT_TRUE(engine.clipSlots().prepareMidiClipLoad(request)) << instrument;
}

// More of what the mix export must render as playback does: a clip's own
// settings, the row and master mix, master effects with their lanes (one
// following the tempo and ringing past the clips), and MIDI clips played by
// synthesised and sampled instruments.
TEST_F(JuceEngineExportTest, ClipMixAndInstrumentSettingsExportAsTheyPlay)
{
    // Row A holds clip 0 from 0.05 s for 0.8 s, its end on a sample (see
    // above); row B is empty until a case fills it.
    using Setup = void (*)(JuceEngine&, int a, int b);
    struct Case
    {
        const char* name;
        Setup setup;
        bool sampled = false;
    };
    const Case cases[] = {
        { "clip gain, pan and make-up gain",
          [](JuceEngine& e, int, int) {
              e.clipSlots().setClipGain(0, 1.2f);
              e.clipSlots().setClipPan(0, -0.6f);
              e.clipSlots().setClipExtraGainLinear(0, 1.7f);
          } },
        { "a reversed clip", [](JuceEngine& e, int, int) { e.clipSlots().setClipReversed(0, true); } },
        { "an offset into the source", [](JuceEngine& e, int, int) { e.clipSlots().setClipTime(0, 0.05, 0.6, 0.3); } },
        { "a stretch that changes the pitch",
          [](JuceEngine& e, int, int) { e.clipSlots().setClipStretchOptions(0, 1.2, false); } },
        { "fades of the other two curves",
          [](JuceEngine& e, int, int b) {
              e.clipSlots().setClipFades(0, 0.2, 0.3, 0);
              ASSERT_EQ(e.clipSlots().loadClipFromFile(1, b, e.clipSlots().activeSlot(0)->sourcePath, 0.1, 0.6, 0.0), 0);
              e.clipSlots().setClipFades(1, 0.25, 0.2, 2);
          } },
        { "row pan, a muted row and the master's gain and pan",
          [](JuceEngine& e, int a, int b) {
              ASSERT_EQ(e.clipSlots().loadClipFromFile(1, b, e.clipSlots().activeSlot(0)->sourcePath, 0.1, 0.6, 0.0), 0);
              e.setRowPan(e.rowIndexForId(a), 0.2f);
              e.muteRow(e.rowIndexForId(b), true);
              e.setMasterGain(1.3f);
              e.setMasterPan(0.8f);
          } },
        { "pan lanes and a master effect's lane",
          [](JuceEngine& e, int a, int) {
              const EngineLogCapture quiet;
              ASSERT_TRUE(e.effectChains().insertMasterEffect("Distortion"));
              e.automation().setMasterEffectAutomationPoints(0, "volume", -20.0f, 20.0f, { { 0.0, 0.2f }, { 900.0, 0.6f } });
              e.automation().setMasterPanAutomationPoints({ { 0.0, 0.1f }, { 900.0, 0.9f } });
              e.automation().setRowPanAutomationPoints(e.rowIndexForId(a), { { 100.0, 0.8f }, { 700.0, 0.3f } });
          } },
        { "a bypassed master effect before an edited one",
          [](JuceEngine& e, int, int) {
              const EngineLogCapture quiet;
              ASSERT_TRUE(e.effectChains().insertMasterEffect("Distortion"));
              ASSERT_TRUE(e.effectChains().insertMasterEffect("Distortion"));
              e.effectChains().bypassMasterEffect(0, true);
              e.effectChains().setMasterEffect(1, "volume", juce::var(-6.0));
          } },
        { "a shaper following the tempo at 97 bpm, then a delay's tail",
          [](JuceEngine& e, int, int) {
              e.setMetronomeBpm(97.0);
              const EngineLogCapture quiet;
              ASSERT_TRUE(e.effectChains().insertMasterEffect("Volume Shaper"));
              ASSERT_TRUE(e.effectChains().insertMasterEffect("Delay"));
          } },
        { "a synthesised instrument's clip at 97 bpm",
          [](JuceEngine& e, int, int b) {
              e.setMetronomeBpm(97.0);
              loadTwoNoteClip(e, 3, b, "tramelo.warm_keys", 60, 97.0);
          } },
        { "a sampled instrument's clip",
          [](JuceEngine& e, int, int b) { loadTwoNoteClip(e, 3, b, "sfz.vsco.upright_piano", 62, 120.0); }, true },
    };
    const std::filesystem::path assets = tramelo::testing::instrumentAssetsPath();
    const bool haveAssets = std::filesystem::exists(assets / "assets/instruments");
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.sampled && ! haveAssets)
        {
            std::printf("skipped without the generated instrument assets: %s\n", c.name);
            continue;
        }
        freshEngineUnlessFirst(first);
        std::optional<testing::ScopedInstrumentAssetRoot> root;
        if (c.sampled)
            root.emplace(assets);
        const int a = engine->addRow("A", 0);
        const int b = engine->addRow("B", 0);
        ASSERT_EQ(loadTone(0, a, 0.05, 0.8, tone), 0);
        c.setup(*engine, a, b);
        drainMessages();

        const auto file = out("match.wav");
        ASSERT_EQ(engine->exporter().exportMix(file, at(liveRate)), file.getFullPathName());
        const auto exported = readWav(file);
        const int frames = exported.samples.getNumSamples();
        ASSERT_GT(frames, 0);
        engine->setTransportSeconds(0.0);
        render(1);
        ASSERT_TRUE(engine->play());
        // A Distortion's oversampling holds live playback back; the export leaves that out.
        const int latency = JuceEngineTestAccess::graph(*engine).getLatencySamples();
        const auto live = render((frames + latency) / liveBlock + 1);
        const auto difference = largestDifference(exported.samples, live, [latency](int frame) { return frame - latency; });
        EXPECT_LE(difference.largest, 1e-6f) << "at frame " << difference.frame << " of " << frames;
        EXPECT_GT(live.getMagnitude(0, frames), 0.001f);
        engine->pause();
    }
}

// An instrument that answers an error when asked for its state exports with
// the state last read, as it plays, not with a state that restores nothing,
// which would leave the export's instance at its defaults.
TEST_F(JuceEngineExportTest, AnInstrumentFailingToGiveItsStateExportsWithTheStateLastRead)
{
    tramelo::testing::ScopedEnvironment environment;
    environment.set("TRAMELO_TEST_CRASH_AT", "none");
    const auto plugins = scanTestPlugins(*engine, dataHome.folder.getChildFile("scanned"), { "Tramelo Test Crashing Instrument" });
    ASSERT_EQ(plugins.size(), 1);
    MidiClipLoadRequest request;
    request.clipIndex = 3;
    request.rowId = engine->addRow("A", 0);
    request.instrumentId = plugins[0];
    request.instrumentName = "Instrument";
    request.notes = { { {}, 60, 0.2, 1.2, 0.8 } };
    request.lengthSeconds = 0.9;
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request));
    auto* clip = dynamic_cast<ExternalMidiPluginClipProcessor*>(JuceEngineTestAccess::clipSlots(*engine)[3].loadProcessor().get());
    ASSERT_NE(clip, nullptr);
    auto* instrument = clip->getHostedInstrument()->getInstance();
    instrument->getParameters()[0]->setValueNotifyingHost(0.25f); // half its level
    ASSERT_TRUE(engine->instrumentEditing().getMidiClipPluginState(3).isNotEmpty());
    drainMessages();

    environment.set("TRAMELO_TEST_CRASH_AT", "fail-get-state");
    const auto file = out("failing.wav");
    ASSERT_EQ(engine->exporter().exportMix(file, at(liveRate)), file.getFullPathName());
    const auto exported = readWav(file);
    const int frames = exported.samples.getNumSamples();
    ASSERT_GT(frames, 0);
    engine->setTransportSeconds(0.0);
    render(1);
    ASSERT_TRUE(engine->play());
    const auto live = render(frames / liveBlock + 1);
    EXPECT_GT(live.getMagnitude(0, frames), 0.01f);
    EXPECT_NEAR(exported.samples.getMagnitude(0, 0, frames), live.getMagnitude(0, frames), 1e-4f);
    engine->pause();
}

// A clip's first sample sounds on the first output sample at or after its
// start, live and exported, for audio and MIDI clips alike, and so does a
// note that starts inside its clip: the clip plays what the same clip plays
// from the timeline's start, moved to that sample.
// The starts fall on a block edge; inside a block on a sample, from whole
// milliseconds that binary puts a hair beside the sample; half-way between
// two samples (against a reference half a sample in); and seconds into
// playback, by when a transport summed block by block is off the sample grid.
TEST_F(JuceEngineExportTest, AClipsFirstSampleSoundsOnItsOwnSampleLiveAndExported)
{
    struct Case
    {
        double rate;
        const char* name;
        double start;
        int first;
        bool halfWay = false;
    };
    const Case cases[] = {
        { 44100.0, "on a block edge", 10240 / 44100.0, 10240 },
        { 44100.0, "40 ms", 0.040, 1764 },
        { 44100.0, "15 ms, half-way", 0.015, 662, true },
        { 44100.0, "10.63 s", 10.63, 468783 },
        { 48000.0, "on a block edge", 10240 / 48000.0, 10240 },
        { 48000.0, "12 ms", 0.012, 576 },
        { 48000.0, "half-way", 1000.5 / 48000.0, 1001, true },
        { 48000.0, "7.738 s", 7.738, 371424 },
        { 96000.0, "on a block edge", 10240 / 96000.0, 10240 },
        { 96000.0, "6 ms", 0.006, 576 },
        { 96000.0, "half-way", 2000.5 / 96000.0, 2001, true },
        { 96000.0, "3.869 s", 3.869, 371424 },
    };
    // Both clips last a quarter sample less than the window, so that their
    // ends take no part: each plays exactly `window` samples.
    constexpr int window = 256;
    // The note inside its clip starts this many samples after the clip does.
    constexpr int noteInside = 300;
    enum Kind
    {
        audio,
        midi,
        noteInsideMidi
    };
    bool firstCase = true;
    for (const auto kind : { audio, midi, noteInsideMidi })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << (kind == audio ? "audio clip" : kind == midi ? "MIDI clip" : "MIDI note")
                                              << " at " << c.rate << " Hz, " << c.name);
            if (! std::exchange(firstCase, false))
            {
                TearDown();
                SetUp();
            }
            {
                const EngineLogCapture quiet;
                ASSERT_TRUE(engine->devices().configureAudioDevice(c.rate, liveBlock, 0, "test"));
            }
            drainMessages();
            const int row = engine->addRow("A", 0);
            const double referenceStart = c.halfWay ? 0.5 / c.rate : 0.0;
            const int referenceFirst = c.halfWay ? 1 : 0;
            const double length = (window - 0.25) / c.rate;
            if (kind != audio)
                for (const auto& [clip, start] : { std::pair { 0, referenceStart }, std::pair { 1, c.start } })
                {
                    // The clip itself on a sample before the note, which lies
                    // where the clip would start (at 120 bpm a beat is 0.5 s).
                    const double clipStart = kind == midi || clip == 0 ? start : (c.first - noteInside) / c.rate;
                    MidiClipLoadRequest request;
                    request.clipIndex = clip;
                    request.rowId = row;
                    request.notes = { { {}, 60, 2.0 * (start - clipStart), 4.0, 0.8 } };
                    // A square wave without attack sounds from the note's
                    // first sample; no noise, whose seed counts whole samples
                    // of the note's time, which round to either side of one;
                    // no stereo spread, which follows the note's beat.
                    request.params.set("oscillator", 2);
                    request.params.set("attackMs", 0.0);
                    request.params.set("noise", 0.0);
                    request.params.set("drive", 0.0);
                    request.params.set("stereoWidth", 0.0);
                    request.startSeconds = clipStart;
                    request.lengthSeconds = clipStart == start ? length : start + length - clipStart;
                    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request));
                }
            else
            {
                // No source sample is 0: the first one heard shows.
                const auto source = out("source.wav");
                ASSERT_TRUE(writeTestWav(source, 2, 2 * window, c.rate, [](int channel, int frame) {
                    return (0.3f + 0.2f * std::sin(0.05f * static_cast<float>(frame))) * (channel == 0 ? 1.0f : 0.7f);
                }));
                ASSERT_EQ(loadTone(0, row, referenceStart, length, source), 0);
                ASSERT_EQ(loadTone(1, row, c.start, length, source), 0);
            }
            drainMessages();

            const auto expectPlacedLikeTheReference = [&](const juce::AudioBuffer<float>& played, const char* how) {
                SCOPED_TRACE(how);
                ASSERT_GE(played.getNumSamples(), c.first + window);
                EXPECT_GT(played.getMagnitude(0, referenceFirst, window), 0.001f);
                EXPECT_EQ(played.getMagnitude(c.first - 1, 1), 0.0f) << "the sample before the clip";
                EXPECT_NE(played.getSample(0, c.first), 0.0f) << "the clip's first sample";
                for (int channel = 0; channel < 2; ++channel)
                    for (int j = 0; j < window; ++j)
                        ASSERT_NEAR(played.getSample(channel, c.first + j),
                                    played.getSample(channel, referenceFirst + j), 1e-5f)
                            << "channel " << channel << ", sample " << j << " of the clip";
            };

            const auto file = out("placed.wav");
            ASSERT_EQ(engine->exporter().exportMix(file, at(c.rate)), file.getFullPathName());
            expectPlacedLikeTheReference(readWav(file).samples, "exported");

            engine->setTransportSeconds(0.0);
            render(1);
            ASSERT_TRUE(engine->play());
            expectPlacedLikeTheReference(render((c.first + window) / liveBlock + 2), "live");
            engine->pause();
        }
}

// An effect that reports a latency holds the graph's output back by it (and
// every other path by as much, to stay in time). The export drops those first
// samples and renders as many more, so the file holds the mix on the timeline,
// its end included: what plays live, less the latency, a group's chain
// included. A track export starts on its clip's first sample the same way. A
// dry render (a glue's) leaves the latent chain out, so it holds back nothing:
// it too lies on the timeline.
TEST_F(JuceEngineExportTest, ALatentMixExportsOnTheTimelineWithNothingCutAtItsEnd)
{
    struct Case
    {
        const char* name;
        const char* onMaster;
        const char* onRowA;
        int latency; // 0: whatever the built-in effect reports
        // Row A leads group G, whose chain takes `onRowA`.
        bool grouped = false;
        bool dry = false;
    };
    const auto hosted = [](const char* name) { return name != nullptr && std::string_view(name) == "look-ahead plug-in"; };
    const Case cases[] = {
        { "a Clipper on the master", "Clipper", nullptr, 0 },
        { "a Clipper on one row of two", nullptr, "Clipper", 0 },
        { "a look-ahead plug-in on the master", "look-ahead plug-in", nullptr, 2400 },
        { "a look-ahead plug-in on one row, a Clipper on the master", "Clipper", "look-ahead plug-in", 0 },
        { "a look-ahead plug-in on a group", nullptr, "look-ahead plug-in", 2400, true },
        { "a look-ahead plug-in on a group, rendered dry", nullptr, "look-ahead plug-in", 2400, true, true },
    };
    tramelo::testing::ScopedEnvironment environment;
    environment.set("TRAMELO_TEST_CRASH_AT", "look-ahead");
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshEngineUnlessFirst(first);
        juce::String plugin;
        if (hosted(c.onMaster) || hosted(c.onRowA))
        {
            const auto plugins = scanTestPlugins(*engine, dataHome.folder.getChildFile("scanned"), { "Tramelo Test Crasher" });
            ASSERT_EQ(plugins.size(), 1);
            plugin = plugins[0];
        }
        const auto effect = [&](const char* name) { return hosted(name) ? plugin : juce::String(name); };
        const int a = twoRowsWithAClipEach().first;
        if (c.grouped)
            engine->configureTrackGroups({ groupVar("G", { a }) });
        {
            const EngineLogCapture quiet;
            if (c.onMaster != nullptr)
                ASSERT_TRUE(engine->effectChains().insertMasterEffect(effect(c.onMaster)));
            if (c.onRowA != nullptr)
                ASSERT_TRUE(engine->effectChains().insertTrackEffect(engine->rowIndexForId(a), effect(c.onRowA),
                                                                     ! c.grouped));
        }
        drainMessages();
        const int latency = JuceEngineTestAccess::graph(*engine).getLatencySamples();
        if (c.latency > 0)
            ASSERT_EQ(latency, c.latency);
        else
            ASSERT_GT(latency, 0);

        const auto file = out("latent.wav");
        auto options = at(liveRate);
        options.dryClipRender = c.dry;
        ASSERT_EQ(engine->exporter().exportMix(file, options), file.getFullPathName());
        const auto exported = readWav(file).samples;
        const int frames = exported.getNumSamples();
        const int contentEnd = 33600; // row B's clip ends at 0.7 s
        ASSERT_GE(frames, contentEnd);
        // The Clipper's linear-phase filters ring a little ahead of what they filter.
        EXPECT_LT(exported.getMagnitude(0, 4800), 1e-3f) << "before the first clip";
        EXPECT_GT(exported.getMagnitude(4800, 4), 0.0f) << "the first clip from its own sample";
        EXPECT_GT(exported.getMagnitude(contentEnd - 64, 64), 0.01f) << "the last clip to its end";

        const auto live = playFromTheStart(frames + latency);
        const auto difference = largestDifference(live, exported, [latency](int frame) { return frame + latency; });
        EXPECT_LE(difference.largest, 1e-6f) << "at frame " << difference.frame << " of " << frames;

        // Clip 0 alone, from the file's start: as it plays before row B's clip
        // begins, less the filters' ringing ahead of it, which would lie before the file.
        const auto trackFile = out("latent-track.wav");
        ASSERT_EQ(engine->exporter().exportTrack(0, trackFile, at(liveRate)), trackFile.getFullPathName());
        const auto track = readWav(trackFile).samples;
        ASSERT_GE(track.getNumSamples(), 9600);
        juce::AudioBuffer<float> alone(2, 9600);
        for (int channel = 0; channel < 2; ++channel)
            alone.copyFrom(channel, 0, track, channel, 0, 9600);
        const auto trackDifference
            = largestDifference(live, alone, [latency](int frame) { return frame + 4800 + latency; });
        EXPECT_LE(trackDifference.largest, 1e-3f) << "at frame " << trackDifference.frame;
    }
}

// A hosted effect may report its latency only once it processes, in the
// export as live: there as soon as the pre-roll begins. The export then
// compensates it as playback does, wherever it renders (on a worker the
// report reaches the message thread as a message). The test plug-in reports
// 128 samples and delays nothing, so its row plays that much ahead of the
// row beside it, live and exported alike.
TEST_F(JuceEngineExportTest, ALatencyReportedAsTheExportBeginsIsCompensatedAsLive)
{
    const struct
    {
        const char* name;
        bool onAWorker;
    } cases[] = { { "on the message thread", false }, { "on a worker", true } };
    tramelo::testing::ScopedEnvironment environment;
    environment.set("TRAMELO_TEST_CRASH_AT", "latency");
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshEngineUnlessFirst(first);
        const auto plugins = scanTestPlugins(*engine, dataHome.folder.getChildFile("scanned"), { "Tramelo Test Crasher" });
        ASSERT_EQ(plugins.size(), 1);
        const int a = twoRowsWithAClipEach().first;
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(engine->rowIndexForId(a), plugins[0], true));
        }
        // The live instance reports its latency as it processes; playback rebuilds.
        render(2);
        const auto& graph = JuceEngineTestAccess::graph(*engine);
        ASSERT_TRUE(pumpUntil([&graph] { return graph.getLatencySamples() == 128; }));
        const int latency = graph.getLatencySamples();

        const auto file = out("latent.wav");
        if (c.onAWorker)
        {
            const auto result = exportMixOnAWorker(file, at(liveRate), [] {});
            ASSERT_TRUE(result.has_value());
            ASSERT_EQ(*result, file.getFullPathName());
        }
        else
            ASSERT_EQ(engine->exporter().exportMix(file, at(liveRate)), file.getFullPathName());
        const auto exported = readWav(file).samples;
        const int frames = exported.getNumSamples();
        ASSERT_GE(frames, 33600); // row B's clip ends at 0.7 s

        const auto live = playFromTheStart(frames + latency);
        const auto difference = largestDifference(live, exported, [latency](int frame) { return frame + latency; });
        EXPECT_LE(difference.largest, 1e-6f) << "at frame " << difference.frame << " of " << frames;
    }
}

// A dry render leaves out the rows', the groups' and the master's processing,
// a muted group's included; the two bypasses leave out what they name. Each
// renders as the same project built without those parts.
TEST_F(JuceEngineExportTest, DryAndBypassRendersLeaveOutWhatTheyName)
{
    struct Parts
    {
        bool rows, master, groups;
        bool groupMuted = false;
    };
    struct Case
    {
        const char* name;
        bool dry, bypassMaster, bypassGroups;
        Parts reference;
        Parts shaped { true, true, true };
    };
    const Case cases[] = {
        { "dry", true, false, false, { false, false, false } },
        { "dry of a muted group", true, false, false, { false, false, false }, { true, true, true, true } },
        { "dry ignores both bypasses", true, true, true, { false, false, false } },
        { "master bypassed", false, true, false, { true, false, true } },
        { "groups bypassed", false, false, true, { true, true, false } },
        { "both bypassed", false, true, true, { true, false, false } },
    };
    // Row A in group G, row B alone.
    const auto build = [this](Parts parts) {
        TearDown();
        SetUp();
        const int a = engine->addRow("A", 0);
        const int b = engine->addRow("B", 0);
        const int indexA = engine->rowIndexForId(a);
        const int indexB = engine->rowIndexForId(b);
        const EngineLogCapture quiet;
        if (parts.groups)
        {
            engine->configureTrackGroups({ groupVar("G", { a }, 1.5, 0.3, parts.groupMuted) });
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(indexA, "Distortion", false));
        }
        if (parts.rows)
        {
            engine->setRowGain(indexA, 1.2f);
            engine->setRowPan(indexA, 0.2f);
            engine->setTrackAutomationPoints(indexA, { { 100.0, 0.3f }, { 700.0, 1.0f } });
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(indexA, "Clipper", true));
            engine->setRowGain(indexB, 1.7f);
            engine->muteRow(indexB, true);
            engine->automation().setRowGainAutomationPoints(indexB, { { 0.0, 0.2f }, { 800.0, 0.9f } });
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(indexB, "EQ 3-Band", true));
        }
        if (parts.master)
        {
            engine->setMasterGain(1.4f);
            engine->setMasterPan(0.7f);
            engine->automation().setMasterPanAutomationPoints({ { 0.0, 0.2f }, { 800.0, 0.9f } });
            ASSERT_TRUE(engine->effectChains().insertMasterEffect("Delay"));
        }
        ASSERT_EQ(loadTone(0, a, 0.05, 0.8, tone), 0);
        ASSERT_EQ(loadTone(1, b, 0.1, 0.8, tone), 0);
        drainMessages();
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        build(c.reference);
        const auto reference = out("reference.wav");
        ASSERT_EQ(engine->exporter().exportMix(reference, at(liveRate)), reference.getFullPathName());
        build(c.shaped);
        auto options = at(liveRate);
        options.dryClipRender = c.dry;
        options.bypassMasterProcessing = c.bypassMaster;
        options.bypassGroupProcessing = c.bypassGroups;
        const auto file = out("shaped.wav");
        ASSERT_EQ(engine->exporter().exportMix(file, options), file.getFullPathName());
        const auto expected = readWav(reference);
        const auto shaped = readWav(file);
        ASSERT_EQ(shaped.samples.getNumSamples(), expected.samples.getNumSamples());
        const auto difference = largestDifference(expected.samples, shaped.samples, [](int frame) { return frame; });
        EXPECT_LE(difference.largest, 1e-6f) << "at frame " << difference.frame;
        EXPECT_GT(shaped.samples.getMagnitude(0, shaped.samples.getNumSamples()), 0.001f);
    }
}

// A dry render leaves the muted group out of its own copy only: the mix and
// the playback after it still leave the muted group's rows out.
TEST_F(JuceEngineExportTest, ADryRenderLeavesTheMutedGroupMutedAfterwards)
{
    const int a = engine->addRow("A", 0);
    const int b = engine->addRow("B", 0);
    engine->configureTrackGroups({ groupVar("G", { a }, 1.5, 0.3, true) });
    ASSERT_EQ(loadTone(0, a, 0.05, 0.8, tone), 0);
    ASSERT_EQ(loadTone(1, b, 0.1, 0.8, tone), 0);
    drainMessages();
    const auto before = out("before.wav");
    ASSERT_EQ(engine->exporter().exportMix(before, at(liveRate)), before.getFullPathName());
    auto dry = at(liveRate);
    dry.dryClipRender = true;
    const auto glued = out("dry.wav");
    ASSERT_EQ(engine->exporter().exportMix(glued, dry), glued.getFullPathName());
    drainMessages();
    const auto after = out("after.wav");
    ASSERT_EQ(engine->exporter().exportMix(after, at(liveRate)), after.getFullPathName());

    const auto expected = readWav(before).samples;
    const auto dryRender = readWav(glued).samples;
    ASSERT_EQ(dryRender.getNumSamples(), expected.getNumSamples());
    EXPECT_GT(largestDifference(expected, dryRender, [](int frame) { return frame; }).largest, 0.01f)
        << "the dry render holds the muted group's row";
    const auto exported = readWav(after).samples;
    ASSERT_EQ(exported.getNumSamples(), expected.getNumSamples());
    const auto mixed = largestDifference(expected, exported, [](int frame) { return frame; });
    EXPECT_LE(mixed.largest, 1e-6f) << "the mix after the dry render, at frame " << mixed.frame;
    const auto live = playFromTheStart(expected.getNumSamples());
    const auto played = largestDifference(expected, live, [](int frame) { return frame; });
    EXPECT_LE(played.largest, 1e-6f) << "the playback after the dry render, at frame " << played.frame;
}

// A glue renders two clips of row A dry and puts the file back on row A in
// their place: the mix then plays as before, whatever the row and its group
// do to what passes through them. Row B's clip stays as it is.
TEST_F(JuceEngineExportTest, AGluedClipPlaysAsTheClipsItReplaces)
{
    struct Case
    {
        const char* name;
        bool rowProcessing, grouped;
    };
    const Case cases[] = {
        { "a row of its own with its gain and effect", true, false },
        { "a row in a group with a gain, pan and effect", false, true },
        { "a grouped row with processing of its own", true, true },
    };
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshEngineUnlessFirst(first);
        const int a = engine->addRow("A", 0);
        const int b = engine->addRow("B", 0);
        const int indexA = engine->rowIndexForId(a);
        {
            const EngineLogCapture quiet;
            if (c.grouped)
            {
                engine->configureTrackGroups({ groupVar("G", { a }, 1.5, 0.3) });
                ASSERT_TRUE(engine->effectChains().insertTrackEffect(indexA, "Distortion", false));
            }
            if (c.rowProcessing)
            {
                engine->setRowGain(indexA, 1.2f);
                engine->setRowPan(indexA, 0.2f);
                ASSERT_TRUE(engine->effectChains().insertTrackEffect(indexA, "Clipper", true));
            }
        }
        ASSERT_EQ(loadTone(0, a, 0.05, 0.4, tone), 0);
        ASSERT_EQ(loadTone(1, a, 0.3, 0.4, tone), 0);
        ASSERT_EQ(loadTone(2, b, 0.1, 0.5, tone), 0);
        drainMessages();
        const auto before = out("before.wav");
        ASSERT_EQ(engine->exporter().exportMix(before, at(liveRate)), before.getFullPathName());

        auto glue = at(liveRate);
        glue.dryClipRender = true;
        glue.hasAudibleClipIds = true;
        glue.audibleClipIds = { 0, 1 };
        const auto glued = out("glued.wav");
        ASSERT_EQ(engine->exporter().exportMix(glued, glue), glued.getFullPathName());
        const auto gluedLength = readWav(glued).samples.getNumSamples() / liveRate;
        ASSERT_EQ(engine->clipSlots().unloadClips({ 0, 1 }), 2);
        ASSERT_EQ(engine->clipSlots().loadClipFromFile(3, a, glued.getFullPathName(), 0.0, gluedLength, 0.0), 0);
        drainMessages();
        const auto after = out("after.wav");
        ASSERT_EQ(engine->exporter().exportMix(after, at(liveRate)), after.getFullPathName());

        const auto expected = readWav(before).samples;
        const auto played = readWav(after).samples;
        ASSERT_GE(played.getNumSamples(), expected.getNumSamples());
        EXPECT_GT(expected.getMagnitude(0, expected.getNumSamples()), 0.01f);
        const auto difference = largestDifference(expected, played, [](int frame) { return frame; });
        EXPECT_LE(difference.largest, 1e-5f) << "at frame " << difference.frame;
    }
}

// A Delay or a Reverb rings on past the last clip, so the file holds its
// tail; bypassed, it passes the mix untouched and the file ends with the clip.
TEST_F(JuceEngineExportTest, ABypassedEffectAddsNoTailToTheFile)
{
    struct Case
    {
        const char* effect;
        bool onMaster;
    };
    const Case cases[] = { { "Delay", false }, { "Reverb", false }, { "Delay", true }, { "Reverb", true } };
    constexpr double rate = 8000.0;
    constexpr int clipFrames = 8000;
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.effect) + (c.onMaster ? " on the master" : " on the row"));
        freshEngineUnlessFirst(first);
        const int row = engine->addRow("A", 0);
        const int index = engine->rowIndexForId(row);
        ASSERT_EQ(loadTone(0, row, 0.0, 1.0, tone), 0);
        auto& chains = engine->effectChains();
        ASSERT_TRUE(c.onMaster ? chains.insertMasterEffect(c.effect) : chains.insertTrackEffect(index, c.effect, true));
        drainMessages();
        const auto bypass = [&](bool bypassed) {
            if (c.onMaster)
                chains.bypassMasterEffect(0, bypassed);
            else
                chains.bypassRowEffect(index, 0, bypassed, true);
            drainMessages();
        };

        const auto ringing = out("ringing.wav");
        ASSERT_EQ(engine->exporter().exportMix(ringing, at(rate)), ringing.getFullPathName());
        const auto rung = readWav(ringing);
        ASSERT_GT(rung.samples.getNumSamples(), clipFrames);
        EXPECT_GT(rung.samples.getMagnitude(clipFrames, rung.samples.getNumSamples() - clipFrames), 1e-4f)
            << "the tail after the clip is heard";

        bypass(true);
        const auto dry = out("bypassed.wav");
        ASSERT_EQ(engine->exporter().exportMix(dry, at(rate)), dry.getFullPathName());
        const auto passed = readWav(dry);
        EXPECT_EQ(passed.samples.getNumSamples(), clipFrames) << "no silence after the clip";
        EXPECT_GT(passed.samples.getMagnitude(0, std::min(clipFrames, passed.samples.getNumSamples())), 0.1f);
    }
}

// A whole project, exported at the block sizes a render may use while the
// device plays it in blocks of another length: clips that begin and end
// inside blocks, with fades and a crossfade, a synthesised or sampled
// instrument's clip, group, row and master mix with delay and reverb ringing
// on, a gain lane and a volume lane, at 97 bpm. Lane points lie on a common
// multiple of most block lengths here. Before the master reverb the two
// agree to a float rounding (about 1e-8); the reverb rounds its comb states
// to a fixed step, which can carry that to about 2e-5 (-80 dB of the level):
// every case allows 1e-4, far below a sample's shift or a gain step.
TEST_F(JuceEngineExportTest, ExportMatchesLivePlaybackWhateverTheBlockSizes)
{
    struct Case
    {
        int exportBlock;
        int liveBlock;
        bool resampled = false;
        // Live playback loops over these frames; compared up to the wrap.
        bool looped = false;
        // Row B's gain under a lane: a stage ramps its linear gain across a
        // block from the lane's level at one edge to that at the other, and
        // the lane's levels lie on a curve, so block lengths part the two.
        bool gainLane = false;
        // The export starts here on the timeline; live playback from here.
        double start = 0.0;
        // Row B's clip played by a sampled instrument.
        bool sampled = false;
        float tolerance = 1e-4f;
    };
    const Case cases[] = {
        { .exportBlock = 64, .liveBlock = 441 },
        { .exportBlock = 480, .liveBlock = 1000 },
        { .exportBlock = 512, .liveBlock = 256 },
        { .exportBlock = 2048, .liveBlock = 128 },
        { .exportBlock = 2048, .liveBlock = 441, .looped = true },
        // Linear interpolation offline, Catmull-Rom live (see above).
        { .exportBlock = 480, .liveBlock = 256, .resampled = true, .tolerance = 1e-3f },
        // Chords of 2048 samples against chords of 128: about 1.3e-3 on this curve.
        { .exportBlock = 2048, .liveBlock = 128, .gainLane = true, .tolerance = 2e-3f },
        { .exportBlock = 64, .liveBlock = 441, .gainLane = true, .tolerance = 2e-3f },
        // Inside both audio clips' fades and the MIDI clip, off every block edge.
        { .exportBlock = 512, .liveBlock = 441, .start = 19001 / liveRate },
        // Half-way between two samples the clips are read between their
        // samples, linearly offline and with Catmull-Rom live: about 1e-5 apart.
        { .exportBlock = 2048, .liveBlock = 256, .start = 19001.5 / liveRate },
        { .exportBlock = 64, .liveBlock = 1000, .sampled = true },
        { .exportBlock = 2048, .liveBlock = 441, .sampled = true },
    };
    const std::filesystem::path assets = tramelo::testing::instrumentAssetsPath();
    const bool haveAssets = std::filesystem::exists(assets / "assets/instruments");
    constexpr int laneStep = 30720; // 0.64 s: a multiple of every block length above but 441 and 1000
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "export blocks of " << c.exportBlock << ", live blocks of "
                                          << c.liveBlock << (c.resampled ? ", a clip at 44.1 kHz" : "")
                                          << (c.looped ? ", looping live" : "") << (c.gainLane ? ", a gain lane" : "")
                                          << (c.sampled ? ", a sampled instrument" : "") << ", from " << c.start << " s");
        if (c.sampled && ! haveAssets)
        {
            std::printf("skipped without the generated instrument assets: a sampled instrument\n");
            continue;
        }
        freshEngineUnlessFirst(first);
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->devices().configureAudioDevice(liveRate, c.liveBlock, 0, "test"));
        }
        drainMessages();
        engine->setMetronomeBpm(97.0);
        const int a = engine->addRow("A", 0);
        const int b = engine->addRow("B", 0);
        const int rowC = engine->addRow("C", 0);
        const int indexA = engine->rowIndexForId(a);
        const int indexB = engine->rowIndexForId(b);
        engine->configureTrackGroups({ groupVar("G", { a }, 1.6, 0.4, false) });
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->effectChains().insertTrackEffect(indexA, "Delay", false));
            ASSERT_TRUE(engine->effectChains().insertMasterEffect("Reverb"));
        }
        // Its repeats follow the tempo.
        engine->effectChains().setTrackEffect(indexA, 0, "bpmSync", juce::var(true), false);
        engine->setRowGain(indexB, 1.7f);
        engine->setRowPan(indexB, 0.3f);
        if (c.gainLane)
            engine->automation().setRowGainAutomationPoints(
            indexB, { { 0.0, 0.3f }, { laneStep / 48.0, 0.9f }, { 2 * laneStep / 48.0, 0.5f } });
        engine->setTrackAutomationPoints(indexA, { { laneStep / 48.0, 1.0f }, { 2 * laneStep / 48.0, 0.4f } });
        engine->setMasterGain(1.8f);
        engine->setMasterPan(0.55f);

        // Clip 0 from sample 1001 for 24003 samples, clip 1 crossfading into it over 9601.
        ASSERT_EQ(loadTone(0, a, 1001 / liveRate, 24003 / liveRate, tone), 0);
        ASSERT_EQ(loadTone(1, a, 15403 / liveRate, 17777 / liveRate, tone), 0);
        engine->clipSlots().setClipFades(0, 0.03, 9601 / liveRate, 1);
        engine->clipSlots().setClipFades(1, 9601 / liveRate, 0.07, 1);
        std::optional<testing::ScopedInstrumentAssetRoot> root;
        if (c.sampled)
            root.emplace(assets);
        MidiClipLoadRequest request;
        request.clipIndex = 2;
        request.rowId = b;
        request.instrumentId = c.sampled ? "sfz.vsco.upright_piano" : "tramelo.warm_keys";
        request.notes = { { {}, 60, 0.13, 0.8, 0.8 }, { {}, 67, 0.61, 0.5, 0.6 } };
        request.startSeconds = 3333 / liveRate;
        request.lengthSeconds = 0.9;
        request.sourceTempoBpm = 97.0;
        ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request));
        if (c.resampled)
            ASSERT_EQ(loadTone(3, rowC, 777 / liveRate, 0.7, tone44), 0);
        drainMessages();

        const auto file = out("blocks.wav");
        engine->exporter().setRenderBlockSize(c.exportBlock);
        auto options = at(liveRate);
        options.timelineStartSeconds = c.start;
        ASSERT_EQ(engine->exporter().exportMix(file, options), file.getFullPathName());
        const auto exported = readWav(file);
        const int frames = exported.samples.getNumSamples();
        ASSERT_GT(frames, 3333 + static_cast<int>(0.9 * liveRate) - c.start * liveRate) << "the tails ring past the clips";

        const int loopStart = 8000, loopEnd = 40000;
        if (c.looped)
            engine->setLoopRegion(true, loopStart / liveRate, loopEnd / liveRate);
        engine->setTransportSeconds(c.start);
        render(1);
        ASSERT_TRUE(engine->play());
        const auto live = render(frames / c.liveBlock + 1);
        const int compared = c.looped ? loopEnd : frames;
        const auto difference = largestDifference(exported.samples, live, [compared](int frame) {
            return frame < compared ? frame : std::numeric_limits<int>::max();
        });
        EXPECT_LE(difference.largest, c.tolerance) << "at frame " << difference.frame << " of " << frames;
        EXPECT_GT(live.getMagnitude(0, compared), 0.05f);
        EXPECT_GT(exported.samples.getMagnitude(frames - 4800, 4800), 0.0f) << "the last tenth second";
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
    engine->exporter().exportMix(out("watched.wav"), options);
    ASSERT_TRUE(watch->block.valid());
    watch->block.wait();
    EXPECT_TRUE(watch->ranDuringSave) << "the device waited for the states to be saved";
}

// A clip time from the snapshot JSON or the channel may be infinite (JSON
// numbers beyond a double's range read as infinity) or too far off for a
// sample count: such an export fails, instead of writing an empty file and
// answering that it was written.
TEST_F(JuceEngineExportTest, AnExportRangeNoSampleCountHoldsFails)
{
    const int row = engine->addRow("A", 0);
    ASSERT_EQ(loadTone(0, row, 0.0, 1.0, tone), 0);
    struct Case
    {
        const char* name;
        const char* json; // empty: a track export of the clip with an infinite length
    };
    const Case cases[] = {
        { "infinite length", R"([{"clipId": 0, "rowId": 1, "startSec": 0, "lengthSec": 1e400, "sourceFilePath": "TONE"}])" },
        { "infinite start", R"([{"clipId": 0, "rowId": 1, "startSec": 1e400, "lengthSec": 1, "sourceFilePath": "TONE"}])" },
        { "start beyond any sample count",
          R"([{"clipId": 0, "rowId": 1, "startSec": 1e300, "lengthSec": 1, "sourceFilePath": "TONE"}])" },
        { "track export of an infinite clip", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = out("far.wav");
        file.deleteFile();
        const EngineLogCapture log;
        juce::String result;
        if (juce::String(c.json).isEmpty())
        {
            ASSERT_TRUE(engine->clipSlots().setClipTime(0, 0.0, std::numeric_limits<double>::infinity(), 0.0));
            result = engine->exporter().exportTrack(0, file, at(8000.0));
        }
        else
        {
            auto options = at(8000.0);
            options.clipSnapshotJson = juce::String(c.json).replace("TONE", tone.getFullPathName());
            result = engine->exporter().exportMix(file, options);
        }
        EXPECT_TRUE(result.isEmpty());
        EXPECT_FALSE(file.exists());
        EXPECT_EQ(engine->exporter().getExportProgress(), 0.0);
        EXPECT_EQ(log.count("[JUCE] Offline export range is too long to render."), 1);
    }
}


} // namespace
} // namespace tramelo_engine::testing
