#include "engine_plugin/clips/timeline_midi_clip_processor.h"
#include "tests/engine_plugin/clips/hosted_clip_test_support.h"
#include "tests/engine_plugin/engine/midi_clip_engine_test.h"
#include "tests/engine_plugin/instruments/instrument_test_support.h"
#include "tests/support/temporary_folder.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <limits>
#include <thread>

#include <sys/stat.h>

namespace tramelo_engine::testing
{
namespace
{
class JuceEngineLiveMidiTest : public MidiClipEngineTest
{
protected:
    void SetUp() override
    {
        MidiClipEngineTest::SetUp();
        engine->liveMidi().setPreviewReleaseScheduler([this](int ms, std::function<void()> release) {
            releaseDelays.push_back(ms);
            releases.push_back(std::move(release));
        });
    }

    void TearDown() override
    {
        engine->liveMidi().setPreviewReleaseScheduler(nullptr);
        engine->liveMidi().setMidiInputLister(nullptr);
        engine->liveMidi().setMidiInputOpener(nullptr);
        engine->liveMidi().setMidiInputChannelFilter(0);
        MidiClipEngineTest::TearDown();
    }

    void device(int channel, int pitch, float velocity)
    {
        const auto message = velocity > 0.0f ? juce::MidiMessage::noteOn(channel, pitch, velocity)
                                              : juce::MidiMessage::noteOff(channel, pitch);
        engine->liveMidi().handleIncomingMidiMessage(nullptr, message);
    }

    // What the processor plays in its next block (the audio thread's delivery first).
    std::vector<std::string> nextBlock(ExternalMidiPluginClipProcessor& processor)
    {
        engine->liveMidi().deliverLiveMidiEvents();
        juce::MidiBuffer midi;
        processor.renderAtTransport(midi, 512);
        return describeMidi(midi);
    }

    ExternalMidiPluginClipProcessor* loadTarget(int clip)
    {
        EXPECT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(clip, firstRow, instrumentFile())));
        EXPECT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(clip));
        return hosted(clip);
    }

    // The changes of the audio device the engine answered, as its log tells them.
    static long deviceChangesAnswered(const EngineLogCapture& log)
    {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.starts_with("[JUCE] AudioDevice[device-change"); });
    }

    std::vector<int> releaseDelays;
    std::vector<std::function<void()>> releases;
};

TEST_F(JuceEngineLiveMidiTest, TheChannelFilterPassesOnlyItsChannelAndClampsTo0To16)
{
    for (const auto& [given, stored] : std::vector<std::pair<int, int>> { { 20, 16 }, { -1, 0 }, { 3, 3 } })
    {
        engine->liveMidi().setMidiInputChannelFilter(given);
        EXPECT_EQ(engine->liveMidi().getMidiInputChannelFilter(), stored) << given;
    }
    auto* target = loadTarget(0);
    ASSERT_NE(target, nullptr);
    nextBlock(*target);
    for (const int channel : { 1, 3, 4, 16 })
        device(channel, 60 + channel, 0.5f);
    const auto recorded = engine->liveMidi().consumeLiveMidiInputEvents();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].channel, 3);
    EXPECT_EQ(recorded[0].clip, 0);
    EXPECT_EQ(nextBlock(*target), std::vector<std::string> { "on 63@0/3" });

    engine->liveMidi().setMidiInputChannelFilter(0);
    device(16, 40, 0.5f);
    EXPECT_EQ(engine->liveMidi().consumeLiveMidiInputEvents().size(), 1u) << "filter 0 passes every channel";
}

// The filter changes while a key is down: its release must still reach the
// instrument and the record, or the note sounds on and is recorded unended,
// also when the key was played twice. Releases of notes the filter kept out
// stay out, and so do those of notes forgotten since (a new target, closed
// inputs: a device unplugged with a key down).
TEST_F(JuceEngineLiveMidiTest, AKeyHeldWhileTheChannelFilterChangesIsStillReleased)
{
    auto* target = loadTarget(0);
    ASSERT_NE(target, nullptr);
    nextBlock(*target);
    const std::vector<std::string> none, once { "off 60@0" }, twice { "off 60@0", "off 60@0" };
    const struct
    {
        const char* what;
        int presses;
        std::function<void(EngineLiveMidi&)> between;
        const std::vector<std::string>& released;
        std::vector<bool> recorded; // note-on or not, oldest first
    } cases[] = {
        { "held once", 1, nullptr, once, { true, false } },
        { "held twice", 2, nullptr, twice, { true, true, false, false } },
        { "target changed", 1,
          [](EngineLiveMidi& live) {
              EXPECT_TRUE(live.setLiveMidiInputTargetClip(-1));
              EXPECT_TRUE(live.setLiveMidiInputTargetClip(0));
          },
          none, {} },
        { "inputs closed", 1, [](EngineLiveMidi& live) { live.closeMidiInputDevices(); }, none, { true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        engine->liveMidi().setMidiInputChannelFilter(1);
        for (int i = 0; i < c.presses; ++i)
            device(1, 60, 0.5f);
        device(3, 61, 0.5f);
        EXPECT_EQ(nextBlock(*target), std::vector<std::string>(static_cast<size_t>(c.presses), "on 60@0"));
        if (c.between)
            c.between(engine->liveMidi());
        nextBlock(*target);

        engine->liveMidi().setMidiInputChannelFilter(2);
        for (int i = 0; i < c.presses; ++i)
            device(1, 60, 0.0f);
        device(3, 61, 0.0f);
        device(1, 60, 0.0f);
        EXPECT_EQ(nextBlock(*target), c.released);
        std::vector<bool> recorded;
        for (const auto& event : engine->liveMidi().consumeLiveMidiInputEvents())
        {
            EXPECT_EQ(event.pitch, 60);
            recorded.push_back(event.noteOn);
        }
        EXPECT_EQ(recorded, c.recorded);
    }

    device(1, 62, 0.5f);
    EXPECT_EQ(nextBlock(*target), std::vector<std::string> {}) << "a new note on the old channel stays filtered";
}

TEST_F(JuceEngineLiveMidiTest, WithoutATargetNothingIsPlayedOrRecordedAndTheRecordKeepsTheNewest4096)
{
    device(1, 60, 0.5f);
    EXPECT_FALSE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 0.5));
    EXPECT_TRUE(engine->liveMidi().consumeLiveMidiInputEvents().empty());

    loadTarget(0);
    for (int i = 0; i < 5000; ++i)
        device(1, i % 128, 0.5f);
    const auto recorded = engine->liveMidi().consumeLiveMidiInputEvents();
    ASSERT_EQ(recorded.size(), 4096u);
    EXPECT_EQ(recorded.front().pitch, (5000 - 4096) % 128);
    EXPECT_EQ(recorded.back().pitch, 4999 % 128);
    EXPECT_TRUE(engine->liveMidi().consumeLiveMidiInputEvents().empty());

    // The queue held 4,096 of them: further device notes are recorded, not played.
    device(1, 10, 0.5f);
    EXPECT_EQ(engine->liveMidi().consumeLiveMidiInputEvents().size(), 1u);
    EXPECT_FALSE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 10, 0.5)) << "the application learns that the queue is full";
}

TEST_F(JuceEngineLiveMidiTest, ARestartedEngineReportsNoNoteOfTheEarlierSession)
{
    loadTarget(0);
    device(1, 60, 0.5f);
    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 62, 0.5));
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine();
    }
    initialiseQuietly();
    EXPECT_TRUE(engine->liveMidi().consumeLiveMidiInputEvents().empty());
}

// A shutdown stops what plays as a pause does, also on an engine that is not
// running: a note played while it was down must not sound at the next start.
TEST_F(JuceEngineLiveMidiTest, ANoteQueuedWhileTheEngineWasDownIsDroppedByItsShutdown)
{
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine();
    }
    const int row = engine->addRow("Down", 0);
    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(row, instrumentFile(), "Voice", {}, ""));
    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 1.0));
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine();
    }
    initialiseQuietly();
    EXPECT_EQ(render(2).getMagnitude(0, 0, 1024), 0.0f);

    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 1.0));
    EXPECT_GT(render(2).getMagnitude(0, 512, 512), 0.2f) << "the voice still plays what comes after the start";
}

TEST_F(JuceEngineLiveMidiTest, NotesReachOnlyTheProcessorTheyWereRoutedTo)
{
    auto* first = loadTarget(0);
    nextBlock(*first);
    device(1, 64, 0.0f); // velocity 0 is a note-off
    EXPECT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 0, 65, 3.0)) << "channel 0 plays on 1, velocity at most 1";
    EXPECT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(false, 2, 66, 0.9));
    EXPECT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 67, 0.0));
    EXPECT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 68, -0.5));
    const auto recorded = engine->liveMidi().consumeLiveMidiInputEvents();
    ASSERT_EQ(recorded.size(), 5u);
    EXPECT_FALSE(recorded[0].noteOn);
    EXPECT_EQ(recorded[1].channel, 1);
    EXPECT_EQ(recorded[1].velocity, 1.0f);
    EXPECT_EQ(recorded[2].velocity, 0.0f) << "a note-off carries velocity 0";
    // The application's silent note-ons are recorded as what they play: note-offs.
    for (const auto& silent : { recorded[3], recorded[4] })
    {
        EXPECT_FALSE(silent.noteOn) << silent.pitch;
        EXPECT_EQ(silent.velocity, 0.0f) << silent.pitch;
    }
    EXPECT_EQ(nextBlock(*first), (std::vector<std::string> { "off 64@0", "on 65@0", "off 66@0/2", "off 67@0", "off 68@0" }));

    // A note queued for a processor that the clip has replaced since is
    // dropped: the new processor never plays it.
    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 70, 0.5));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_NE(hosted(0), first);
    EXPECT_EQ(nextBlock(*hosted(0)), std::vector<std::string> {});
}

// A device note read the target clip on the MIDI-input thread and was
// queued only after the target moved on (its routing waited for the engine
// lock meanwhile): the old clip has been silenced and its release goes to
// the new target, so the old clip must not play it.
TEST_F(JuceEngineLiveMidiTest, ADeviceNoteQueuedAfterTheTargetMovedOnIsNotPlayedByTheOldClip)
{
    auto* first = loadTarget(0);
    auto* second = loadTarget(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(0));
    nextBlock(*first);
    nextBlock(*second);

    LiveMidiInputEvent late;
    late.clip = 0;
    late.noteOn = true;
    late.pitch = 60;
    late.velocity = 0.5f;
    ASSERT_TRUE(JuceEngineTestAccess::routeLiveMidiEvent(*engine, late));
    ASSERT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(1));
    nextBlock(*first); // the change's silencing is played
    ASSERT_TRUE(JuceEngineTestAccess::liveMidi(*engine).push(late));

    EXPECT_EQ(nextBlock(*first), std::vector<std::string> {}) << "nothing would ever release it there";
    device(1, 60, 0.0f);
    EXPECT_EQ(nextBlock(*second), std::vector<std::string> { "off 60@0" }) << "the release goes to the new target";
    EXPECT_EQ(nextBlock(*first), std::vector<std::string> {});
}

// Notes pile up while no block runs (a stopped device) and then meet an
// instrument queue that holds fewer: a held chord's releases must all
// arrive, none dropped, in the order they were played.
TEST_F(JuceEngineLiveMidiTest, NotesPiledUpWhileNoBlockRanAllReachTheInstrumentInOrder)
{
    auto* target = loadTarget(0);
    ASSERT_NE(target, nullptr);
    nextBlock(*target);
    std::vector<std::string> played;
    for (const bool noteOn : { true, false })
        for (int i = 0; i < 300; ++i)
        {
            const int channel = 1 + i / 128;
            const int pitch = i % 128;
            device(channel, pitch, noteOn ? 0.5f : 0.0f);
            played.push_back((noteOn ? "on " : "off ") + std::to_string(pitch) + "@0"
                             + (channel != 1 ? "/" + std::to_string(channel) : std::string()));
        }
    std::vector<std::string> heard;
    for (auto block = nextBlock(*target); ! block.empty(); block = nextBlock(*target))
        heard.insert(heard.end(), block.begin(), block.end());
    ASSERT_EQ(heard.size(), played.size());
    EXPECT_EQ(heard, played);

    // A drain (a pause, a target change) discards what still waits as well.
    for (int i = 0; i < 600; ++i)
        device(1 + i / 128 % 16, i % 128, 0.5f);
    EXPECT_EQ(nextBlock(*target).size(), 512u);
    engine->liveMidi().drain();
    EXPECT_EQ(nextBlock(*target), std::vector<std::string> {});
}

TEST_F(JuceEngineLiveMidiTest, PreviewNotesReleaseAfterTheirClampedDurationUnlessTheClipWasReloaded)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, instrumentFile())));
    auto* processor = hosted(1);
    nextBlock(*processor);
    EXPECT_FALSE(engine->liveMidi().playPreviewMidiNote(7, 60, 0.5, 100));
    ASSERT_TRUE(engine->liveMidi().playPreviewMidiNote(1, 60, 0.5, 10));
    ASSERT_TRUE(engine->liveMidi().playPreviewMidiNote(1, 62, 0.5, 10000));
    EXPECT_EQ(releaseDelays, (std::vector<int> { 60, 4000 }));
    EXPECT_EQ(nextBlock(*processor), (std::vector<std::string> { "off 60@0", "on 60@0", "off 62@0", "on 62@0" }));
    releases[0]();
    EXPECT_EQ(nextBlock(*processor), std::vector<std::string> { "off 60@0" });

    auto old = hostedShared(1);
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, instrumentFile())));
    releases[1]();
    EXPECT_EQ(nextBlock(*hosted(1)), std::vector<std::string> {}) << "the new processor gets no stray release";
}

// A preview of a built-in clip sounds at once wherever the playhead is: the
// row plays only the clips under the playhead, and one elsewhere would keep
// its preview queued, unheard, until the playhead reached it.
TEST_F(JuceEngineLiveMidiTest, APreviewOfABuiltInClipSoundsWhereverThePlayheadIs)
{
    const struct
    {
        const char* name;
        double clipStart;
        double playhead;
        bool playing;
    } cases[] = {
        { "under the playhead", 0.0, 0.0, false },
        { "ahead of the standing playhead", 10.0, 0.0, false },
        { "behind the standing playhead", 0.0, 30.0, false },
        { "ahead of the running playhead", 10.0, 0.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        resetEngineForTest(*engine);
        initialiseQuietly();
        firstRow = rows().front().rowId;
        releases.clear();
        auto load = request(0, firstRow, "tramelo.basic_synth", 0, c.clipStart, { clipNote(72, 8.0, 1.0) });
        load.lengthSeconds = 2.0;
        ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(load));
        engine->setTransportSeconds(c.playhead);
        if (c.playing)
            ASSERT_TRUE(engine->play());
        render(2);

        ASSERT_TRUE(engine->liveMidi().playPreviewMidiNote(0, 60, 0.8, 220));
        EXPECT_GT(render(4).getMagnitude(0, 0, 2048), 0.05f) << "the preview sounds in the next blocks";
        ASSERT_EQ(releases.size(), 1u);
        releases[0]();
        render(80); // past the release
        auto* clip = dynamic_cast<TimelineMidiClipProcessor*>(slot(0).loadProcessor().get());
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->previewVoiceCount(), 0) << "the released voice ended";
        EXPECT_FALSE(clip->hasPreviewWork());
        EXPECT_EQ(render(2).getMagnitude(0, 0, 1024), 0.0f);
        engine->pause();
    }
}

TEST_F(JuceEngineLiveMidiTest, TheArmedRowVoiceWinsAndAFailedArmKeepsThePreviousVoice)
{
    loadTarget(0);
    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, instrumentFile(), "Voice", {}, ""));
    EXPECT_TRUE(engine->liveMidi().consumeLiveMidiInputEvents().empty());
    const auto voice = JuceEngineTestAccess::rowHostedInstrument(*engine, firstRow);
    EXPECT_NE(voice, nullptr) << "the voice shares the row's hosted instrument";

    EXPECT_FALSE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, "/nowhere/Missing.vst3", "Gone", {}, ""));
    EXPECT_FALSE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, instrumentFile(), "Voice", {}, "@@@"));
    EXPECT_FALSE(engine->liveMidi().armLiveMidiInstrumentRow(4711, instrumentFile(), "Voice", {}, ""));
    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 0.5));
    const auto recorded = engine->liveMidi().consumeLiveMidiInputEvents();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(recorded[0].targetsRowVoice);
    EXPECT_EQ(recorded[0].clip, -1);

    EXPECT_TRUE(engine->liveMidi().disarmLiveMidiInstrumentRow());
    EXPECT_FALSE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 0.5)) << "arming cleared the target clip";
}

// No target is set while a row voice plays: "clearing" it with any negative
// index must not drop the voice's queued notes (a release among them would
// leave a note sounding) nor the notes recorded for the application.
TEST_F(JuceEngineLiveMidiTest, ClearingAnUnsetTargetKeepsTheRowVoicesNotes)
{
    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, instrumentFile(), "Voice", {}, ""));
    const auto voice = JuceEngineTestAccess::liveRowVoice(*engine);
    ASSERT_NE(voice, nullptr);
    auto* processor = dynamic_cast<ExternalMidiPluginClipProcessor*>(voice->processor.get());
    ASSERT_NE(processor, nullptr);
    nextBlock(*processor);
    for (const int none : { -1, -2, std::numeric_limits<int>::min() })
    {
        ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(false, 1, 60, 0.0));
        EXPECT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(none));
        EXPECT_EQ(engine->liveMidi().consumeLiveMidiInputEvents().size(), 1u) << none;
        EXPECT_EQ(nextBlock(*processor), std::vector<std::string> { "off 60@0" }) << none;
    }
}

// The row's clips keep rendering the instance the voice shared with them: a
// note held on the withdrawn voice must end there at once, not when the
// voice is freed later.
TEST_F(JuceEngineLiveMidiTest, ANoteHeldOnAWithdrawnRowVoiceEndsInTheNextBlock)
{
    ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 512, 0, "test"));
    drainMessages();
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile(), 0, 0.0, {})));
    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, instrumentFile(), "Voice", {}, ""));
    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 1.0));
    ASSERT_GT(render(2).getMagnitude(0, 512, 512), 0.2f) << "the held note sounds";

    EXPECT_TRUE(engine->liveMidi().disarmLiveMidiInstrumentRow());
    const auto after = render(2);
    EXPECT_EQ(after.getMagnitude(0, 512, 512), 0.0f);
}

TEST_F(JuceEngineLiveMidiTest, ASampledInstrumentRefusesNotesItCannotPlay)
{
    tramelo::testing::TemporaryFolder folder;
    const ScopedInstrumentAssetRoot root { folder.path() };
    writeLevelWav(folder / "assets/instruments/Kit/Samples/tone.wav", 4800, 0.4f);
    writeTextFile(folder / "assets/instruments/Kit/kit.sfz", "<region> sample=Samples/tone.wav lokey=48 hikey=72\n");
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, "sfz_asset:assets/instruments/Kit/kit.sfz")));
    ASSERT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(0));

    EXPECT_FALSE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 100, 0.5)) << "no region holds key 100";
    EXPECT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 0.5));
    EXPECT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(false, 1, 100, 0.5)) << "a note-off is always taken";
    const auto recorded = engine->liveMidi().consumeLiveMidiInputEvents();
    ASSERT_EQ(recorded.size(), 2u) << "a refused note is not recorded";
    LiveMidiInputEvent queued;
    ASSERT_TRUE(JuceEngineTestAccess::liveMidi(*engine).pop(queued));
    EXPECT_TRUE(queued.trigger.hasSample) << "the sample to play was found before the note was queued";
    EXPECT_NE(queued.trigger.sample, nullptr);
    EXPECT_FALSE(recorded[0].trigger.hasSample) << "the record keeps no note-preparation record";
    EXPECT_EQ(recorded[0].trigger.sample, nullptr);
}

TEST_F(JuceEngineLiveMidiTest, AnInputPluggedInLaterPlaysAndOneUnpluggedReleasesOnlyItsOwnKeys)
{
    juce::Array<juce::MidiDeviceInfo> connected;
    engine->liveMidi().setMidiInputLister([&] { return connected; });
    engine->liveMidi().setMidiInputOpener([](const juce::String&, juce::MidiInputCallback&) {
        return LiveMidiInput::InputOpen { true }; // this machine opens none
    });
    auto* target = loadTarget(0); // the first target opens the inputs: none yet
    ASSERT_NE(target, nullptr);
    nextBlock(*target);
    const auto opened = [&] { return JuceEngineTestAccess::liveMidi(*engine).openedDevices(); };
    EXPECT_TRUE(opened().isEmpty());

    connected.add({ "Keys A", "keys-a" });
    connected.add({ "Keys B", "keys-b" });
    ASSERT_TRUE(pumpUntil([&] { return opened() == juce::StringArray { "keys-a", "keys-b" }; }));

    engine->liveMidi().handleDeviceMessage("keys-a", juce::MidiMessage::noteOn(1, 60, 0.5f));
    engine->liveMidi().handleDeviceMessage("keys-b", juce::MidiMessage::noteOn(2, 64, 0.5f));
    EXPECT_EQ(nextBlock(*target), (std::vector<std::string> { "on 60@0", "on 64@0/2" }));
    engine->liveMidi().consumeLiveMidiInputEvents();

    connected.remove(0); // unplugged with its key down: it never sends the release
    std::vector<std::string> played;
    ASSERT_TRUE(pumpUntil([&] {
        const auto block = nextBlock(*target);
        played.insert(played.end(), block.begin(), block.end());
        return ! played.empty();
    }));
    EXPECT_EQ(played, std::vector<std::string> { "off 60@0" });
    EXPECT_EQ(opened(), juce::StringArray { "keys-b" });
    const auto recorded = engine->liveMidi().consumeLiveMidiInputEvents();
    ASSERT_EQ(recorded.size(), 1u) << "a take gets the note's end";
    EXPECT_FALSE(recorded[0].noteOn);
    EXPECT_EQ(recorded[0].pitch, 60);

    engine->liveMidi().handleDeviceMessage("keys-b", juce::MidiMessage::noteOff(2, 64));
    EXPECT_EQ(nextBlock(*target), std::vector<std::string> { "off 64@0/2" });
}

TEST_F(JuceEngineLiveMidiTest, OpeningAndClosingMidiInputsLeavesTheAudioDeviceAndItsProcessorsAlone)
{
    // This machine opens no MIDI input, so the listed one fails to open at
    // every look, as a port another program holds does.
    juce::Array<juce::MidiDeviceInfo> connected;
    connected.add({ "Keys A", "keys-a" });
    int looks = 0;
    engine->liveMidi().setMidiInputLister([&] {
        ++looks;
        return connected;
    });
    const EngineLogCapture log;
    ASSERT_NE(loadTarget(0), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return looks >= 2; }));
    connected.clear();
    ASSERT_TRUE(pumpUntil([&] { return JuceEngineTestAccess::liveMidi(*engine).openedDevices().isEmpty(); }));
    drainMessages();
    EXPECT_FALSE(log.containsPrefix("[JUCE] AudioDevice[device-change"))
        << "the processors were prepared again under the running device";
    // The input that never opened vanished without an announcement: a count
    // kept for one would swallow the next real change of the device.
    engine->getDeviceManager().sendChangeMessage();
    drainMessages();
    EXPECT_TRUE(log.containsPrefix("[JUCE] AudioDevice[device-change"));

    // A busy port tried in the same message turn as a real change of the
    // device leaves that change answered.
    connected.add({ "Keys A", "keys-a" });
    const auto answered = deviceChangesAnswered(log);
    engine->getDeviceManager().sendChangeMessage();
    engine->liveMidi().refreshMidiInputDevices();
    drainMessages();
    EXPECT_EQ(deviceChangesAnswered(log), answered + 1) << "the port's failed open swallowed the change";
}

TEST_F(JuceEngineLiveMidiTest, AnAudioDeviceChangeInTheTurnOfAnInputOpeningIsStillAnswered)
{
    juce::Array<juce::MidiDeviceInfo> connected;
    engine->liveMidi().setMidiInputLister([&] { return connected; });
    engine->liveMidi().setMidiInputOpener([&](const juce::String&, juce::MidiInputCallback&) {
        engine->getDeviceManager().sendChangeMessage(); // as the manager does for an input it opens
        return LiveMidiInput::InputOpen { true };
    });
    ASSERT_NE(loadTarget(0), nullptr);
    drainMessages();
    const EngineLogCapture log;
    const struct
    {
        const char* label;
        bool changeFirst;
    } cases[] = {
        { "the device changed just before the input opened", true },
        { "the device changed just after the input opened", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        connected.add({ "Keys", "keys-" + juce::String(connected.size()) });
        const auto answered = deviceChangesAnswered(log);
        if (c.changeFirst)
            engine->getDeviceManager().sendChangeMessage();
        engine->liveMidi().refreshMidiInputDevices();
        if (! c.changeFirst)
            engine->getDeviceManager().sendChangeMessage();
        drainMessages();
        EXPECT_EQ(JuceEngineTestAccess::liveMidi(*engine).openedDevices().size(), connected.size());
        EXPECT_EQ(deviceChangesAnswered(log), answered + 1) << "the input's announcement swallowed the change, or was taken for one";
    }
}

// A device stopping announces from its own thread (a sound server shutting
// the client down). A look at the inputs that changes none of them must not
// take that announcement for theirs.
TEST_F(JuceEngineLiveMidiTest, ADeviceChangeAnnouncedFromAnotherThreadDuringAQuietLookIsAnswered)
{
    juce::Array<juce::MidiDeviceInfo> connected;
    connected.add({ "Keys", "keys-a" });
    bool deviceStopsDuringTheLook = false;
    engine->liveMidi().setMidiInputLister([&] {
        if (deviceStopsDuringTheLook)
            std::thread([&] { engine->getDeviceManager().sendChangeMessage(); }).join();
        return connected;
    });
    engine->liveMidi().setMidiInputOpener([&](const juce::String&, juce::MidiInputCallback&) {
        engine->getDeviceManager().sendChangeMessage(); // as the manager does for an input it opens
        return LiveMidiInput::InputOpen { true };
    });
    ASSERT_NE(loadTarget(0), nullptr);
    ASSERT_EQ(JuceEngineTestAccess::liveMidi(*engine).openedDevices(), juce::StringArray { "keys-a" });
    drainMessages();
    const EngineLogCapture log;
    const auto answered = deviceChangesAnswered(log);
    deviceStopsDuringTheLook = true;
    engine->liveMidi().refreshMidiInputDevices();
    deviceStopsDuringTheLook = false;
    drainMessages();
    EXPECT_EQ(deviceChangesAnswered(log), answered + 1) << "the device's announcement was taken for the inputs'";
}

TEST_F(JuceEngineLiveMidiTest, AnInputBusyAtTheFirstLookPlaysOnceItOpens)
{
    juce::Array<juce::MidiDeviceInfo> connected;
    connected.add({ "Keys A", "keys-a" });
    engine->liveMidi().setMidiInputLister([&] { return connected; });
    bool busy = true; // another program holds the port
    int tries = 0;
    juce::MidiInputCallback* listening = nullptr;
    engine->liveMidi().setMidiInputOpener([&](const juce::String&, juce::MidiInputCallback& callback) {
        ++tries;
        if (busy)
            return LiveMidiInput::InputOpen {};
        listening = &callback;
        engine->getDeviceManager().sendChangeMessage(); // as the manager does for an input it opens
        return LiveMidiInput::InputOpen { true };
    });
    const EngineLogCapture log;
    auto* target = loadTarget(0);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(tries, 1);
    EXPECT_TRUE(JuceEngineTestAccess::liveMidi(*engine).openedDevices().isEmpty());

    busy = false;
    ASSERT_TRUE(pumpUntil([&] { return listening != nullptr; })) << "the freed port was never tried again";
    EXPECT_EQ(JuceEngineTestAccess::liveMidi(*engine).openedDevices(), juce::StringArray { "keys-a" });
    listening->handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 60, 0.5f));
    EXPECT_EQ(nextBlock(*target), std::vector<std::string> { "on 60@0" });
    drainMessages();
    EXPECT_FALSE(log.containsPrefix("[JUCE] AudioDevice[device-change")) << "the open was taken for a device change";
}

// A port taken by another program between the probe and the manager's own
// open: the manager announces the change it tried, though no input opened.
TEST_F(JuceEngineLiveMidiTest, AnOpenTheManagerAnnouncedButFailedIsNoDeviceChange)
{
    juce::Array<juce::MidiDeviceInfo> connected;
    connected.add({ "Keys A", "keys-a" });
    engine->liveMidi().setMidiInputLister([&] { return connected; });
    engine->liveMidi().setMidiInputOpener([&](const juce::String&, juce::MidiInputCallback&) {
        engine->getDeviceManager().sendChangeMessage(); // as the manager does for a failed open too
        return LiveMidiInput::InputOpen { false, true };
    });
    const EngineLogCapture log;
    ASSERT_NE(loadTarget(0), nullptr);
    engine->liveMidi().refreshMidiInputDevices();
    drainMessages();
    EXPECT_TRUE(JuceEngineTestAccess::liveMidi(*engine).openedDevices().isEmpty());
    EXPECT_FALSE(log.containsPrefix("[JUCE] AudioDevice[device-change"))
        << "the processors were prepared again under the running device";
}

TEST_F(JuceEngineLiveMidiTest, ARealAlsaMidiInputReachesTheTargetClip)
{
    struct stat info {};
    if (::stat("/dev/snd/seq", &info) != 0)
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing)";
    auto output = juce::MidiOutput::createNewDevice("Tramelo Test Keys");
    if (output == nullptr)
        GTEST_SKIP() << "the ALSA sequencer refused a virtual MIDI port";
    loadTarget(0);
    engine->liveMidi().refreshMidiInputDevices();
    output->sendMessageNow(juce::MidiMessage::noteOn(1, 61, 0.5f));
    EXPECT_TRUE(pumpUntil([&] { return ! engine->liveMidi().consumeLiveMidiInputEvents().empty(); }));
}

} // namespace
} // namespace tramelo_engine::testing
