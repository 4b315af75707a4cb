#include "tests/engine_plugin/engine/midi_clip_engine_test.h"
#include "tests/engine_plugin/hosting/stand_in_plugin_instance.h"
#include "tests/support/allocation_counter.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// A stand-in instance that records the notes and the stop messages it
// receives and the block they arrive in, into fixed storage (it renders on
// the audio thread).
class RecordingInstrument final : public StandInPluginInstance
{
public:
    enum class Kind
    {
        noteOn,
        noteOff,
        sustainOff,
        sostenutoOff,
        allNotesOff,
        allSoundOff,
    };
    struct Event
    {
        int block = 0;
        Kind kind = Kind::noteOn;
        int channel = 1;
        int pitch = 0;
        int sample = 0;
    };

    RecordingInstrument()
        : StandInPluginInstance(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Recording Instrument"; }
    bool acceptsMidi() const override { return true; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const int block = blocks.fetch_add(1);
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            const int count = recorded.load();
            if (count >= static_cast<int>(events.size()))
                break;
            Kind kind;
            if (message.isNoteOn())
                kind = Kind::noteOn;
            else if (message.isNoteOff())
                kind = Kind::noteOff;
            else if (message.isAllNotesOff())
                kind = Kind::allNotesOff;
            else if (message.isAllSoundOff())
                kind = Kind::allSoundOff;
            else if (message.isControllerOfType(64) && message.getControllerValue() == 0)
                kind = Kind::sustainOff;
            else if (message.isControllerOfType(66) && message.getControllerValue() == 0)
                kind = Kind::sostenutoOff;
            else
                continue;
            events[static_cast<size_t>(count)] = { block, kind, message.getChannel(),
                                                   message.isNoteOnOrOff() ? message.getNoteNumber() : 0,
                                                   metadata.samplePosition };
            recorded.store(count + 1);
        }
        buffer.clear();
    }
    using StandInPluginInstance::processBlock;

    // "on 60@0" for each note the instance got from block `from` on, with
    // the block counted from `from`: "1:off 60@511".
    std::vector<std::string> notesFrom(int from) const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < recorded.load(); ++i)
        {
            const auto& event = events[static_cast<size_t>(i)];
            if (event.block >= from && (event.kind == Kind::noteOn || event.kind == Kind::noteOff))
                lines.push_back(std::to_string(event.block - from) + ":"
                                + (event.kind == Kind::noteOn ? "on " : "off ") + std::to_string(event.pitch) + "@"
                                + std::to_string(event.sample));
        }
        return lines;
    }
    // The stop messages from block `from` on, counted as above: "0:2 cc64=0@0".
    std::vector<std::string> stopMessagesFrom(int from) const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < recorded.load(); ++i)
        {
            const auto& event = events[static_cast<size_t>(i)];
            if (event.block >= from && event.kind != Kind::noteOn && event.kind != Kind::noteOff)
                lines.push_back(stopLine(event.block - from, event.channel, event.kind, event.sample));
        }
        return lines;
    }
    static std::string stopLine(int block, int channel, Kind kind, int sample)
    {
        const char* name = kind == Kind::sustainOff     ? "cc64=0"
                         : kind == Kind::sostenutoOff ? "cc66=0"
                         : kind == Kind::allNotesOff  ? "allNotesOff"
                                                      : "allSoundOff";
        return std::to_string(block) + ":" + std::to_string(channel) + " " + name + "@" + std::to_string(sample);
    }
    int renderedBlocks() const { return blocks.load(); }

private:
    std::array<Event, 512> events {};
    std::atomic<int> recorded { 0 };
    std::atomic<int> blocks { 0 };
};

constexpr const char* recorderId = "test.recording-instrument";

// A row's clip holds a note when it leaves the row's instrument: the
// instrument must hear the note-off in the very next block, and a clip loaded
// on the row afterwards must not find the old note still sounding.
class HostedNoteReleaseTest : public MidiClipEngineTest
{
protected:
    // Gives the row an instance of the stand-in, as a resolved plug-in would.
    RecordingInstrument& giveRowRecorder(int rowId)
    {
        auto owned = std::make_unique<RecordingInstrument>();
        auto* recorder = owned.get();
        engine->clipSlots().rowHostedInstruments()[rowId]
            = std::make_shared<ExternalMidiPluginClipProcessor>(std::move(owned), recorderId, "Recorder",
                                                                engine->clipEngineLinks());
        return *recorder;
    }

    // Renders the next two blocks, in which the audio thread allocates and
    // frees nothing; the first of them.
    int renderTwoCountedBlocks(const RecordingInstrument& recorder)
    {
        drainMessages();
        const int from = recorder.renderedBlocks();
        tramelo::testing::setAllocationCountCondition(&VirtualAudioIODevice::isInsideDeviceCallback);
        tramelo::testing::resetCountedAllocations();
        render(2);
        tramelo::testing::setAllocationCountCondition(nullptr);
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(tramelo::testing::countedFrees(), 0);
        return from;
    }

    // The notes the recorder gets in the next two blocks.
    std::vector<std::string> notesOfTheNextBlocks(const RecordingInstrument& recorder)
    {
        return recorder.notesFrom(renderTwoCountedBlocks(recorder));
    }

    void loadRecorderClip(int clip, int row, double start, std::vector<MidiClipNote> notes)
    {
        ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(clip, row, recorderId, 0, start, std::move(notes))));
        ASSERT_NE(hosted(clip), nullptr);
    }

    // Both rows get the stand-in; clip 0 on the first row plays a held note
    // from its first sample. The first row's recorder.
    RecordingInstrument* playHeldNoteOnTheFirstRow(int otherRow)
    {
        // An earlier case's failure leaves this one to run.
        const bool failedBefore = ::testing::Test::HasFailure();
        EXPECT_TRUE(engine->devices().configureAudioDevice(48000.0, 512, 0, "test"));
        drainMessages();
        auto& recorder = giveRowRecorder(firstRow);
        giveRowRecorder(otherRow);
        loadRecorderClip(0, firstRow, 0.0, { clipNote(60, 0.0, 64.0) });
        EXPECT_TRUE(engine->play());
        render(2);
        EXPECT_EQ(recorder.notesFrom(0), std::vector<std::string>({ "0:on 60@0" }));
        return ::testing::Test::HasFailure() && ! failedBefore ? nullptr : &recorder;
    }
};

TEST_F(HostedNoteReleaseTest, ANoteLeftSoundingEndsInTheNextBlockBeforeALaterClipPlays)
{
    const struct
    {
        const char* name;
        void (*leave)(JuceEngine& engine, int otherRow);
        std::vector<std::string> nextBlock;
        bool rowLosesTheClip;
    } cases[] = {
        { "unloaded", [](JuceEngine& e, int) { ASSERT_TRUE(e.clipSlots().unloadClip(0)); }, { "0:off 60@511" }, true },
        { "unloaded in a batch", [](JuceEngine& e, int) { ASSERT_EQ(e.clipSlots().unloadClips({ 0 }), 1); },
          { "0:off 60@511" }, true },
        { "unloaded, and the schedules published again before a block renders",
          [](JuceEngine& e, int) {
              ASSERT_TRUE(e.clipSlots().unloadClip(0));
              ASSERT_TRUE(e.routedSchedules().rebuildRoutedClipSchedule());
          },
          { "0:off 60@511" }, true },
        { "moved to another row", [](JuceEngine& e, int other) { ASSERT_TRUE(e.clipSlots().moveClipToRow(0, other)); },
          { "0:off 60@511" }, true },
        { "muted", [](JuceEngine& e, int) { e.clipSlots().muteClip(0, true); }, { "0:off 60@0" }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        resetEngineForTest(*engine);
        initialiseQuietly();
        firstRow = rows().front().rowId;
        const int otherRow = engine->addRow("B", 0);
        auto* const played = playHeldNoteOnTheFirstRow(otherRow);
        ASSERT_NE(played, nullptr);
        auto& recorder = *played;

        c.leave(*engine, otherRow);
        EXPECT_EQ(notesOfTheNextBlocks(recorder), c.nextBlock);
        if (! c.rowLosesTheClip)
            continue;

        // A later clip on the row, starting 0.05 s in: the next block starts
        // at sample 2048, and the note on sample 2400, 352 into it.
        loadRecorderClip(1, firstRow, 0.05, { clipNote(60, 0.0, 64.0) });
        const int reloaded = recorder.renderedBlocks();
        render(2);
        EXPECT_EQ(recorder.notesFrom(reloaded), std::vector<std::string>({ "0:on 60@352" }))
            << "no note-off of the old note cuts the new one";
    }
}

// A stop owed to the row's instrument when the row's last clip goes before
// the next block: no clip gathers MIDI for the instrument any more, only its
// release renders, and the instrument must still get the stop messages,
// once, or a sustained or latched sound rings through the whole release.
TEST_F(HostedNoteReleaseTest, AStopOwedWhenTheRowsLastClipGoesReachesTheReleasingInstrumentOnce)
{
    const struct
    {
        const char* name;
        bool startAgain;
    } cases[] = {
        { "paused", false },
        { "started again after a pause", true },
    };
    std::vector<std::string> stopBlock;
    for (int channel = 1; channel <= 16; ++channel)
        for (const auto kind : { RecordingInstrument::Kind::sustainOff, RecordingInstrument::Kind::sostenutoOff,
                                 RecordingInstrument::Kind::allNotesOff, RecordingInstrument::Kind::allSoundOff })
            stopBlock.push_back(RecordingInstrument::stopLine(0, channel, kind, 0));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        resetEngineForTest(*engine);
        initialiseQuietly();
        firstRow = rows().front().rowId;
        auto* const played = playHeldNoteOnTheFirstRow(engine->addRow("B", 0));
        ASSERT_NE(played, nullptr);
        auto& recorder = *played;

        engine->pause();
        if (c.startAgain)
        {
            render(1);
            ASSERT_TRUE(engine->play());
        }
        ASSERT_TRUE(engine->clipSlots().unloadClip(0));
        const int from = renderTwoCountedBlocks(recorder);
        EXPECT_EQ(recorder.stopMessagesFrom(from), stopBlock) << "in the first block the release renders, once";
    }
}

// The row's live voice, disarmed while a played note sounds, on a row without clips.
TEST_F(HostedNoteReleaseTest, ANoteTheLiveVoiceLeftSoundingEndsInTheNextBlock)
{
    ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 512, 0, "test"));
    drainMessages();
    auto& recorder = giveRowRecorder(firstRow);
    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, recorderId, "Recorder", {}, ""));
    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 0.7));
    render(2);
    ASSERT_EQ(recorder.notesFrom(0), std::vector<std::string>({ "0:on 60@0" }));

    ASSERT_TRUE(engine->liveMidi().disarmLiveMidiInstrumentRow());
    EXPECT_EQ(notesOfTheNextBlocks(recorder), std::vector<std::string>({ "0:off 60@511" }));

    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, recorderId, "Recorder", {}, ""));
    const int rearmed = recorder.renderedBlocks();
    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 0.7));
    render(2);
    EXPECT_EQ(recorder.notesFrom(rearmed), std::vector<std::string>({ "0:on 60@0" }))
        << "no note-off of the old note cuts the new one";
}

// An edit on another row while a removed clip's instrument plays out its
// release leaves the release to play on.
TEST_F(HostedNoteReleaseTest, AnEditOnAnotherRowLeavesAReleaseToPlayOut)
{
    const int otherRow = engine->addRow("B", 0);
    auto* const played = playHeldNoteOnTheFirstRow(otherRow);
    ASSERT_NE(played, nullptr);
    auto& recorder = *played;
    ASSERT_TRUE(engine->clipSlots().unloadClip(0));
    render(1);

    loadRecorderClip(1, otherRow, 0.0, { clipNote(62, 0.0, 64.0) });
    const int edited = recorder.renderedBlocks();
    render(2);
    EXPECT_EQ(recorder.renderedBlocks(), edited + 2) << "the release plays on through an edit on another row";
}

// A deleted row no longer renders: what it played is not kept for a release,
// and its instance goes with its clips, holding the note it never got the end
// of. The row an undo brings back under the same id finds no instance to
// play on: the one it gets never heard that note.
TEST_F(HostedNoteReleaseTest, ADeletedRowsInstrumentIsFreedWithItsClips)
{
    const int row = engine->addRow("B", 0);
    ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 512, 0, "test"));
    drainMessages();
    giveRowRecorder(row);
    loadRecorderClip(0, row, 0.0, { clipNote(60, 0.0, 64.0) });
    const std::weak_ptr<HostedInstrument> instrument = hosted(0)->getHostedInstrument();
    ASSERT_TRUE(engine->play());
    render(2);

    ASSERT_TRUE(engine->deleteRow(row));
    render(20); // past the grace periods of retired processors and schedules
    engine->collectRetiredObjects();
    EXPECT_TRUE(instrument.expired());

    ASSERT_EQ(engine->addRow("B", 0, row), row);
    EXPECT_EQ(engine->clipSlots().rowHostedInstruments().count(row), 0u);
}

// An instrument the live voice left waits for a publication that failed; the
// engine's shutdown must not keep its instance alive.
TEST_F(HostedNoteReleaseTest, AnInstrumentWaitingForItsReleaseGoesAtShutdown)
{
    ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 512, 0, "test"));
    drainMessages();
    giveRowRecorder(firstRow);
    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, recorderId, "Recorder", {}, ""));
    const auto* owner
        = dynamic_cast<ExternalMidiPluginClipProcessor*>(engine->clipSlots().rowHostedInstruments()[firstRow].get());
    ASSERT_NE(owner, nullptr);
    const std::weak_ptr<HostedInstrument> instrument = owner->getHostedInstrument();
    JuceEngineTestAccess::plantedRoutedBuildFailure(*engine) = 1;
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->liveMidi().disarmLiveMidiInstrumentRow());
        engine->shutdownEngine();
    }
    EXPECT_TRUE(instrument.expired());
}

} // namespace
} // namespace tramelo_engine::testing
