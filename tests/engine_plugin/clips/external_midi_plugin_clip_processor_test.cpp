#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"

#include "tests/engine_plugin/clips/hosted_clip_test_support.h"
#include "tests/engine_plugin/hosting/stand_in_plugin_instance.h"
#include "tests/support/allocation_counter.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <optional>
#include <thread>

namespace tramelo_engine::testing
{
namespace
{
using Lines = std::vector<std::string>;

MidiClipNote hostedNote(int pitch, double startBeat, double lengthBeats)
{
    return { {}, pitch, startBeat, lengthBeats, 0.8 };
}

using ExternalMidiPluginClipProcessorTest = HostedClipTest;

TEST_F(ExternalMidiPluginClipProcessorTest, ABlockCloserThanTwoMillisecondsOrFourSamplesContinuesElseItSeeks)
{
    const struct
    {
        double rate;
        int n;
        double offset;
        bool seek;
    } cases[] = {
        { 48000.0, 512, 0.0019, false }, { 48000.0, 512, 0.0021, true }, { 48000.0, 512, -0.0021, true },
        { 1000.0, 16, 0.0039, false },   { 1000.0, 16, 0.0041, true },
    };
    for (const auto& c : cases)
    {
        rate = c.rate;
        auto processor = makeProcessor(nullptr, c.n);
        processor->setTimeline(0.0, 1000.0, 0.0);
        setNotes(*processor, { hostedNote(60, 0.0, 1000.0) });
        EXPECT_EQ(block(*processor, 0.0, c.n), Lines { "on 60@0" });
        // A seek into the middle of the note releases it and does not start it again.
        EXPECT_EQ(block(*processor, c.n / c.rate + c.offset, c.n), c.seek ? Lines { "off 60@0" } : Lines {})
            << c.rate << " Hz, " << c.offset << " s";
    }
}

TEST_F(ExternalMidiPluginClipProcessorTest, NotesEndInsideTheirBlockWithTheKeyTheyStartedWith)
{
    auto processor = makeProcessor(nullptr, 12000);
    processor->setTimeline(0.0, 10.0, 0.0);
    setNotes(*processor, { hostedNote(60, 0.0, 0.25), hostedNote(62, 0.0, 1.0), hostedNote(64, 0.75, 0.25) });
    // 0.25 beat at 120 bpm is 6,000 samples at 48 kHz.
    EXPECT_EQ(block(*processor, 0.0, 12000), (Lines { "on 60@0", "on 62@0", "off 60@6000" }));
    // A pitch change moves notes started later, never the note-off of one already sounding.
    processor->setPitchSemitones(5.0f);
    EXPECT_EQ(block(*processor, 0.25, 12000), (Lines { "on 69@6000", "off 62@11999", "off 69@11999" }));
}

// A clip's first note starts on the clip's first sample, and notes start and
// end on the samples their times fall on, though seen from the block's start
// binary puts each of these times a hair to one side of its sample.
TEST_F(ExternalMidiPluginClipProcessorTest, NotesStartAndEndOnTheSamplesTheirTimesFallOn)
{
    const struct
    {
        const char* name;
        double rate;
        int blockStart;
        double clipStart;
        MidiClipNote note;
        Lines expected;
    } cases[] = {
        { "the clip starts 12 ms in, on sample 576", 48000.0, 512, 0.012, hostedNote(60, 0.0, 4.0), { "on 60@64" } },
        { "the clip starts 40 ms in, on sample 1764", 44100.0, 1536, 0.040, hostedNote(60, 0.0, 4.0),
          { "on 60@228" } },
        { "a note starts on sample 3000", 48000.0, 2560, 0.0, hostedNote(62, 0.125, 4.0), { "on 62@440" } },
        { "a note ends on sample 3000", 48000.0, 1024, 0.0, hostedNote(64, 0.0625, 0.0625),
          { "on 64@476", "off 64@1976" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        rate = c.rate;
        auto processor = makeProcessor(nullptr, 4096);
        processor->setTimeline(c.clipStart, 10.0, 0.0);
        setNotes(*processor, { c.note });
        EXPECT_EQ(block(*processor, c.blockStart / c.rate, 4096), c.expected);
    }
}

// While playback runs on, a note starts once, on the last sample at or before
// its time. The on-sample cases lie on a block's edge, where binary put each
// either into both blocks (two note-ons, the first a sample early), into
// neither (never played) or into the earlier one.
TEST_F(ExternalMidiPluginClipProcessorTest, ANoteStartsOnceOnTheLastSampleAtOrBeforeItsTime)
{
    const struct
    {
        const char* name;
        double rate;
        int blockSize;
        double bpm;
        double clipStart;
        double beat;
        int blocks;
        Lines expected;
    } cases[] = {
        { "on sample 6615, a block edge", 44100.0, 441, 100.0, 0.0, 0.25, 16, { "on 60@6615" } },
        { "on sample 7200, a block edge", 48000.0, 600, 100.0, 0.0, 0.25, 13, { "on 60@7200" } },
        { "on sample 26400, a block edge", 48000.0, 600, 100.0, 0.1, 0.75, 45, { "on 60@26400" } },
        { "on sample 38400, a block edge", 96000.0, 600, 100.0, 0.1, 0.5, 65, { "on 60@38400" } },
        { "on sample 17640, a block edge", 44100.0, 441, 100.0, 0.1, 0.5, 41, { "on 60@17640" } },
        { "a quarter sample after sample 1000", 48000.0, 512, 120.0, 0.0, 2.0 * 1000.25 / 48000.0, 3,
          { "on 60@1000" } },
        { "a quarter sample before sample 1000", 48000.0, 512, 120.0, 0.0, 2.0 * 999.75 / 48000.0, 3,
          { "on 60@999" } },
        { "a quarter sample after sample 1919", 96000.0, 512, 120.0, 0.0, 2.0 * 1919.25 / 96000.0, 4,
          { "on 60@1919" } },
        { "at the content's start, the clip half a sample after sample 1000", 48000.0, 512, 120.0,
          1000.5 / 48000.0, 0.0, 3, { "on 60@1001" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        rate = c.rate;
        auto processor = makeProcessor(nullptr, c.blockSize);
        processor->setTimeline(c.clipStart, 100.0, 0.0);
        setNotes(*processor, { hostedNote(60, c.beat, 64.0) }, c.bpm);
        juce::MidiBuffer played;
        for (int b = 0; b < c.blocks; ++b)
        {
            clock = RenderClock::startingAt(b * c.blockSize / c.rate);
            juce::MidiBuffer midi;
            processor->renderAtTransport(midi, c.blockSize);
            played.addEvents(midi, 0, -1, b * c.blockSize);
        }
        EXPECT_EQ(describeMidi(played), c.expected);
    }
}

// A clip edited while it plays (moved, slipped) no longer holds the note it
// started at the playhead: that note's own note-off would come late or never.
TEST_F(ExternalMidiPluginClipProcessorTest, AClipEditedWhileItPlaysReleasesTheNotesItNoLongerHolds)
{
    const struct
    {
        const char* name;
        double start, offset;
        Lines second;
    } cases[] = {
        { "unchanged", 0.25, 0.0, {} },
        { "moved a little: the content still holds the note", 0.24, 0.0, {} },
        { "moved past the playhead", 5.0, 0.0, { "off 60@0" } },
        { "slipped past the note's end", 0.25, 2.0, { "off 60@0" } },
        { "moved later: the playhead is before the note again", 0.3, 0.0, { "off 60@0" } },
    };
    for (const auto& c : cases)
    {
        auto processor = makeProcessor();
        processor->setTimeline(0.25, 10.0, 0.0);
        setNotes(*processor, { hostedNote(60, 0.0, 2.0) }); // one second
        EXPECT_EQ(block(*processor, 0.25), Lines { "on 60@0" }) << c.name;
        processor->setTimeline(c.start, 10.0, c.offset);
        EXPECT_EQ(block(*processor, 0.25 + 512 / 48000.0), c.second) << c.name;
    }
}

TEST_F(ExternalMidiPluginClipProcessorTest, ALoopWrapInsideABlockEndsTheNotesAndStartsTheLoopsOwnAtTheWrap)
{
    auto processor = makeProcessor();
    processor->setTimeline(0.0, 10.0, 0.0);
    setNotes(*processor, { hostedNote(60, 0.0, 4.0), hostedNote(64, 1.0, 1.0) });
    EXPECT_EQ(block(*processor, 0.5), (Lines { "on 64@0" }));
    // The loop [0, 0.5 + 512 / 48000 + 256 / 48000) wraps at sample 256 of the next block.
    clock = RenderClock::startingAt(0.5 + 512 / 48000.0);
    clock.spans[1] = { 256, 0.0 };
    clock.spanCount = 2;
    juce::MidiBuffer midi;
    processor->renderAtTransport(midi, 512);
    EXPECT_EQ(describeMidi(midi), (Lines { "off 64@256", "on 60@256" }));
    EXPECT_EQ(block(*processor, 256 / 48000.0), Lines {}) << "the block after the wrap continues seamlessly";
}

TEST_F(ExternalMidiPluginClipProcessorTest, PendingFlagsSilencePreviewsAndWithBitTwoStopEverything)
{
    for (const std::uint8_t flags : { std::uint8_t { 1 }, std::uint8_t { 3 } })
    {
        auto processor = makeProcessor();
        processor->setTimeline(0.0, 100.0, 0.0);
        setNotes(*processor, { hostedNote(60, 0.0, 100.0) });
        ASSERT_TRUE(processor->pushPreviewNote({ true, 2, 70, 0.5f }));
        EXPECT_EQ(block(*processor, 0.0), (Lines { "on 70@0/2", "on 60@0" }));

        processor->addPendingFlags(flags);
        Lines expected { "off 70@0/2" };
        if (flags == 3)
        {
            expected.push_back("off 60@0");
            for (int channel = 1; channel <= 16; ++channel)
            {
                const auto suffix = channel != 1 ? "/" + std::to_string(channel) : std::string();
                for (const auto* line : { "cc64=0", "cc66=0", "allNotesOff", "allSoundOff" })
                    expected.push_back(line + suffix);
            }
        }
        EXPECT_EQ(block(*processor, 512 / 48000.0), expected) << "flags " << int(flags);
        EXPECT_EQ(block(*processor, 1024 / 48000.0), Lines {}) << "flags " << int(flags);
    }
}

TEST_F(ExternalMidiPluginClipProcessorTest, StoppingReleasesOnceAndAHeldPreviewStillSounds)
{
    auto processor = makeProcessor();
    processor->setTimeline(0.0, 100.0, 0.0);
    setNotes(*processor, { hostedNote(60, 0.0, 100.0) });
    EXPECT_EQ(block(*processor, 0.0), Lines { "on 60@0" });
    playing = false;
    EXPECT_EQ(block(*processor, 512 / 48000.0), Lines { "off 60@0" });
    EXPECT_EQ(block(*processor, 512 / 48000.0), Lines {});
    ASSERT_TRUE(processor->pushPreviewNote({ true, 1, 72, 1.0f }));
    EXPECT_EQ(block(*processor, 512 / 48000.0), Lines { "on 72@0" });
    ASSERT_TRUE(processor->pushPreviewNote({ true, 1, 72, 0.0f }));
    EXPECT_EQ(block(*processor, 512 / 48000.0), Lines { "off 72@0" }) << "velocity 0 is a note-off";
}

// A seek releases a held preview key once: what releases the clip after it
// (another seek, new notes) sends nothing more for the key, and the key's own
// release still ends it.
TEST_F(ExternalMidiPluginClipProcessorTest, APreviewKeyASeekReleasedIsNotReleasedAgain)
{
    const struct
    {
        const char* name;
        void (*edit)(ExternalMidiPluginClipProcessor&);
        double at;
    } later[] = {
        { "another seek", [](ExternalMidiPluginClipProcessor&) {}, 20.0 },
        { "new notes", [](ExternalMidiPluginClipProcessor& p) { setNotes(p, { hostedNote(40, 100.0, 1.0) }); },
          10.0 + 512 / 48000.0 },
    };
    for (const auto& c : later)
    {
        SCOPED_TRACE(c.name);
        auto processor = makeProcessor();
        processor->setTimeline(0.0, 100.0, 0.0);
        ASSERT_TRUE(processor->pushPreviewNote({ true, 1, 72, 1.0f }));
        EXPECT_EQ(block(*processor, 0.0), Lines { "on 72@0" });
        EXPECT_EQ(block(*processor, 10.0), Lines { "off 72@0" }) << "the seek";
        c.edit(*processor);
        EXPECT_EQ(block(*processor, c.at), Lines {});
        ASSERT_TRUE(processor->pushPreviewNote({ true, 1, 72, 0.0f }));
        EXPECT_EQ(block(*processor, c.at + 512 / 48000.0), Lines { "off 72@0" }) << "the key's release";
    }
}

// A preview's release that meets a full queue still ends its note, after
// what was queued before it: a note-on queued ahead of it sounds first. A key
// held twice (a device and the computer keyboard) is released twice.
TEST_F(ExternalMidiPluginClipProcessorTest, AReleaseAFullPreviewQueueRefusesStillEndsTheNote)
{
    const struct
    {
        const char* name;
        int heldBeforeTheQueueFills;
    } cases[] = { { "a held note", 1 }, { "a note-on queued last", 0 }, { "a key held twice", 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        playing = false;
        auto processor = makeProcessor();
        juce::MidiBuffer scratch;
        scratch.ensureSize(65536);
        juce::AudioBuffer<float> buffer(2, 512);
        // The instance is handed a copy: it may consume what it is given.
        juce::MidiBuffer rendered;
        rendered.ensureSize(65536);
        const auto renderCounted = [&](double at) {
            clock = RenderClock::startingAt(at);
            scratch.clear();
            processor->renderAtTransport(scratch, 512);
            rendered.clear();
            rendered.addEvents(scratch, 0, -1, 0);
            processor->renderRoutedBlock(buffer, rendered);
        };
        const auto render = [&](double at) {
            renderCounted(at);
            return describeMidi(scratch);
        };
        Lines expected;
        if (c.heldBeforeTheQueueFills > 0)
        {
            Lines started;
            for (int i = 0; i < c.heldBeforeTheQueueFills; ++i)
            {
                ASSERT_TRUE(processor->pushPreviewNote({ true, 1, 72, 1.0f }));
                started.push_back("on 72@0");
            }
            EXPECT_EQ(render(0.0), started);
            ASSERT_GT(buffer.getMagnitude(0, 0, 512), 0.2f);
        }
        const int fill = c.heldBeforeTheQueueFills > 0 ? ExternalMidiPluginClipProcessor::previewCapacity
                                                       : ExternalMidiPluginClipProcessor::previewCapacity - 1;
        for (int i = 0; i < fill; ++i)
        {
            ASSERT_TRUE(processor->pushPreviewNote({ false, 2, i % 128, 0.0f }));
            expected.push_back("off " + std::to_string(i % 128) + "@0/2");
        }
        if (c.heldBeforeTheQueueFills == 0)
        {
            ASSERT_TRUE(processor->pushPreviewNote({ true, 1, 72, 1.0f }));
            expected.push_back("on 72@0");
        }
        EXPECT_FALSE(processor->pushPreviewNote({ true, 3, 60, 1.0f })) << "the queue is full";
        for (int i = 0; i < std::max(c.heldBeforeTheQueueFills, 1); ++i)
        {
            processor->pushPreviewNote({ false, 1, 72, 0.0f });
            expected.push_back("off 72@0");
        }

        tramelo::testing::resetCountedAllocations();
        {
            const tramelo::testing::ScopedAllocationCount counting;
            renderCounted(512 / 48000.0);
        }
        EXPECT_EQ(describeMidi(scratch), expected);
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(tramelo::testing::countedFrees(), 0);
        EXPECT_EQ(render(1024 / 48000.0), Lines {}) << "released once";
        EXPECT_EQ(buffer.getMagnitude(0, 0, 512), 0.0f) << "the note no longer sounds";
    }
}

// Renders one row block: every processor adds its MIDI, the first renders the shared instance.
juce::AudioBuffer<float> renderRow(std::initializer_list<ExternalMidiPluginClipProcessor*> processors, int n,
                                   juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> buffer(2, n);
    midi.clear();
    for (auto* processor : processors)
        processor->renderAtTransport(midi, n);
    (*processors.begin())->renderRoutedBlock(buffer, midi);
    return buffer;
}

TEST_F(ExternalMidiPluginClipProcessorTest, TheLaterClipStartSetsTheRowGainAndAPreviewWinsOverBoth)
{
    auto first = makeProcessor();
    auto later = makeProcessor(first.get());
    auto preview = makeProcessor(first.get());
    first->setTimeline(0.0, 10.0, 0.0);
    first->setPan(-0.5f);
    setNotes(*first, { hostedNote(60, 0.0, 4.0) });
    later->setTimeline(0.005, 10.0, 0.0); // sample 240
    later->setExtraGainLinear(0.5f);
    setNotes(*later, { hostedNote(64, 0.0, 4.0) });
    ASSERT_EQ(first->getHostedInstrument(), later->getHostedInstrument());

    clock = RenderClock::startingAt(0.0);
    juce::MidiBuffer midi;
    auto row = renderRow({ first.get(), later.get(), preview.get() }, 512, midi);
    // The test instrument plays a square wave of amplitude 0.25.
    EXPECT_FLOAT_EQ(std::abs(row.getSample(0, 100)), 0.25f);
    EXPECT_FLOAT_EQ(std::abs(row.getSample(1, 100)), 0.125f) << "pan -0.5 halves the right side";
    EXPECT_FLOAT_EQ(std::abs(row.getSample(0, 300)), 0.125f);
    EXPECT_FLOAT_EQ(std::abs(row.getSample(1, 300)), 0.125f);
    EXPECT_EQ(first->getHostedInstrument()->getProcessedBlocks(), 1) << "one instance render for the row";
    EXPECT_EQ(first->getHostedInstrument()->getNoteOnsReceived(), 2);

    preview->setExtraGainLinear(0.25f);
    ASSERT_TRUE(preview->pushPreviewNote({ true, 1, 80, 1.0f }));
    clock = RenderClock::startingAt(512 / 48000.0);
    row = renderRow({ first.get(), later.get(), preview.get() }, 512, midi);
    EXPECT_FLOAT_EQ(std::abs(row.getSample(0, 100)), 0.0625f);
    EXPECT_FLOAT_EQ(std::abs(row.getSample(1, 300)), 0.0625f);
}

TEST_F(ExternalMidiPluginClipProcessorTest, MutingWritesZeroGainAndReleasesWhatTheClipHolds)
{
    auto sounding = makeProcessor();
    auto muted = makeProcessor(sounding.get());
    sounding->setTimeline(0.0, 10.0, 0.0);
    setNotes(*sounding, { hostedNote(60, 0.0, 4.0) });
    muted->setTimeline(0.001, 10.0, 0.0); // sample 48: the later start sets the row's gain
    setNotes(*muted, { hostedNote(64, 0.0, 4.0) });
    muted->setMuted(true);
    juce::MidiBuffer midi;
    clock = RenderClock::startingAt(0.0);
    const auto row = renderRow({ sounding.get(), muted.get() }, 512, midi);
    EXPECT_GT(row.getMagnitude(0, 0, 48), 0.2f);
    EXPECT_EQ(row.getMagnitude(0, 48, 512 - 48), 0.0f);

    ASSERT_TRUE(muted->pushPreviewNote({ true, 1, 80, 1.0f }));
    EXPECT_EQ(block(*muted, 512 / 48000.0), (Lines { "on 80@0", "off 80@0" })) << "muted: released at once";
}

TEST_F(ExternalMidiPluginClipProcessorTest, ARetiredProcessorsNotesEndAtTheLastSampleOfTheNextSharedRender)
{
    auto retired = makeProcessor();
    auto sibling = makeProcessor(retired.get());
    retired->setTimeline(0.0, 10.0, 0.0);
    setNotes(*retired, { hostedNote(60, 0.0, 8.0) });
    juce::MidiBuffer midi;
    clock = RenderClock::startingAt(0.0);
    renderRow({ retired.get(), sibling.get() }, 512, midi);

    retired->releaseSentNotes();
    EXPECT_EQ(block(*retired, 512 / 48000.0), Lines {}) << "a retired processor produces nothing";
    clock = RenderClock::startingAt(512 / 48000.0);
    const auto row = renderRow({ sibling.get(), retired.get() }, 512, midi);
    // The owed note-off reaches the instance at the block's last sample.
    EXPECT_GT(std::abs(row.getSample(0, 510)), 0.2f);
    EXPECT_EQ(row.getSample(0, 511), 0.0f);

    clock = RenderClock::startingAt(1024 / 48000.0);
    EXPECT_EQ(renderRow({ sibling.get(), retired.get() }, 512, midi).getMagnitude(0, 512), 0.0f);
}

// The engine retires a processor from the message thread while the audio
// thread may be copying its block into the row's MIDI. The release walks the
// keys once: one whose note-on it passed before the count is never owed, and
// what it owes for one counted before it the instance puts ahead of that
// note-on. Both notes still end. The row's MIDI here has no room ahead, so
// the copy grows it at each of the first two events: the test retires the
// processor in the second growth, after key 60 was counted and before 62.
std::atomic<ExternalMidiPluginClipProcessor*> retiredInCopy { nullptr };
std::atomic<std::thread::id> copyingThread;
std::atomic<int> allocationsBeforeRetiring { 0 };

bool retireInCountedGrowth() noexcept
{
    if (std::this_thread::get_id() == copyingThread.load() && allocationsBeforeRetiring.fetch_sub(1) == 1)
        if (auto* processor = retiredInCopy.exchange(nullptr))
            processor->releaseSentNotes();
    return false;
}

// The processor's block joins row, the processor retired in the copying
// thread's allocations-th allocation.
void renderRetiringInCopy(ExternalMidiPluginClipProcessor& processor, juce::MidiBuffer& row, int allocations)
{
    copyingThread = std::this_thread::get_id();
    allocationsBeforeRetiring = allocations;
    retiredInCopy = &processor;
    tramelo::testing::setAllocationCountCondition(&retireInCountedGrowth);
    processor.renderAtTransport(row, 512);
    tramelo::testing::setAllocationCountCondition(nullptr);
}

TEST_F(ExternalMidiPluginClipProcessorTest, AProcessorRetiredWhileItsBlockJoinsTheRowEndsThatBlocksNotes)
{
    if (! tramelo::testing::countsCAllocations())
        GTEST_SKIP() << "the row's MIDI grows through the C allocator, which the sanitizers keep to themselves";
    auto processor = makeProcessor();
    processor->setTimeline(0.0, 10.0, 0.0);
    setNotes(*processor, { hostedNote(60, 0.0, 8.0), hostedNote(62, 0.0, 8.0) });
    clock = RenderClock::startingAt(0.0);
    juce::MidiBuffer row;
    renderRetiringInCopy(*processor, row, 2);
    ASSERT_EQ(retiredInCopy.load(), nullptr) << "retired during the copy";
    EXPECT_EQ(describeMidi(row), (Lines { "on 60@0", "on 62@0", "off 60@511", "off 62@511" }))
        << "both note-ons reached the row, their note-offs behind them";

    juce::AudioBuffer<float> buffer(2, 512);
    processor->renderRoutedBlock(buffer, row);
    EXPECT_GT(std::abs(buffer.getSample(0, 510)), 0.2f);
    EXPECT_EQ(buffer.getSample(0, 511), 0.0f) << "the notes end on the render's last sample";
    row.clear();
    processor->renderRoutedBlock(buffer, row);
    EXPECT_EQ(buffer.getMagnitude(0, 0, 512), 0.0f) << "no note sounds on";
}

// The row's MIDI can be full when a note-off is due, whether a retired
// processor owes it or a clip's note ends there: it then reaches the instance
// in the next render instead of being lost with the note still sounding.
TEST_F(ExternalMidiPluginClipProcessorTest, ANoteOffThatDoesNotFitTheRowsFullMidiEndsTheNoteInTheNextRender)
{
    juce::MidiBuffer full;
    full.ensureSize(65536);
    const auto fill = [&] {
        full.clear();
        for (int i = 0; i < 65536 / 9; ++i)
            full.addEvent(juce::MidiMessage::controllerEvent(2, 1, 0), 0);
    };
    for (const bool retire : { true, false })
    {
        SCOPED_TRACE(retire ? "owed by a retired processor" : "the clip's note ends");
        auto processor = makeProcessor();
        processor->setTimeline(0.0, 10.0, 0.0);
        setNotes(*processor, { hostedNote(60, 0.0, 2.0) }); // ends at sample 48,000, in block 93
        juce::MidiBuffer midi;
        midi.ensureSize(65536);
        juce::AudioBuffer<float> buffer(2, 512);
        for (int b = 0; b < 93; ++b)
        {
            clock = RenderClock::startingAt(b * 512 / 48000.0);
            renderRow({ processor.get() }, 512, midi);
        }
        fill();
        if (retire)
        {
            processor->releaseSentNotes();
        }
        else
        {
            clock = RenderClock::startingAt(93 * 512 / 48000.0);
            processor->renderAtTransport(full, 512);
        }
        processor->renderRoutedBlock(buffer, full);
        EXPECT_GT(buffer.getMagnitude(0, 0, 512), 0.2f) << "the note sounds through the full block";

        midi.clear();
        processor->renderRoutedBlock(buffer, midi);
        EXPECT_GT(std::abs(buffer.getSample(0, 510)), 0.2f);
        EXPECT_EQ(buffer.getSample(0, 511), 0.0f) << "the note-off ends the next render";
        midi.clear();
        processor->renderRoutedBlock(buffer, midi);
        EXPECT_EQ(buffer.getMagnitude(0, 0, 512), 0.0f);
    }
}

TEST_F(ExternalMidiPluginClipProcessorTest, StateGoesToTheSharedInstanceOnlyWhenItChanges)
{
    auto processor = makeProcessor();
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    ASSERT_GT(saved.getSize(), 0u);
    EXPECT_EQ(processor->getHostedInstrument()->getLastState(), saved);

    // States travel in the plug-in format's own wrapping: take one written after a change.
    processor->getHostedInstrument()->getInstance()->getParameters()[0]->setValueNotifyingHost(0.25f);
    juce::MemoryBlock changed;
    processor->getStateInformation(changed);
    applyHostedInstrumentState(processor.get(), saved);
    EXPECT_FLOAT_EQ(processor->getHostedInstrument()->getInstance()->getParameters()[0]->getValue(), 0.5f);
    applyHostedInstrumentState(processor.get(), {});
    EXPECT_EQ(processor->getHostedInstrument()->getLastState(), saved) << "an empty state is ignored";

    const auto report = instrumentRenderReport(*processor);
    EXPECT_EQ(report["name"].toString(), "Tramelo Test Instrument");
    EXPECT_EQ(static_cast<double>(report["sampleRate"]), 48000.0);
    EXPECT_EQ(static_cast<int>(report["processChannels"]), 2);
    EXPECT_EQ(static_cast<int>(report["renderMode"]), 0);
}

// The engine's render epoch moves on while the graph rests and this
// processor renders nothing, so it cannot say when the processor let go of
// the notes it adopted: only the processor's own blocks can.
TEST_F(ExternalMidiPluginClipProcessorTest, ReplacedNotesLiveUntilTheProcessorHasRenderedPastThem)
{
    std::atomic<std::uint64_t> epoch { 100 };
    ExternalMidiPluginClipProcessor processor(loadInstrument(), pluginId(), "Test", { &clock, &rate, &playing, &epoch });
    processor.prepareToPlay(48000.0, 512);
    processor.setTimeline(0.0, 100.0, 0.0);
    setNotes(processor, { hostedNote(60, 0.0, 100.0) });
    EXPECT_EQ(block(processor, 0.0), Lines { "on 60@0" });
    const std::weak_ptr<const ExternalMidiPluginClipProcessor::PendingState> adopted = processor.getPublishedState();

    for (const int pitch : { 62, 64 })
    {
        epoch += 20;
        setNotes(processor, { hostedNote(pitch, 0.0, 100.0) });
    }
    EXPECT_FALSE(adopted.expired()) << "the processor still holds the notes it adopted";

    // Rendering again, it takes the newest notes; the ones it held go with a later publication.
    EXPECT_EQ(block(processor, 512 / 48000.0), Lines { "off 60@0" });
    for (int b = 2; b < 20; ++b)
        block(processor, b * 512 / 48000.0);
    setNotes(processor, { hostedNote(65, 0.0, 100.0) });
    EXPECT_TRUE(adopted.expired());
}


// An instrument that, like most, ends every sounding note of a key at that
// key's note-off, and of a channel at its All Notes Off or All Sound Off, and
// plays a constant 0.5 while any key sounds.
class KeyReleasingInstrument final : public StandInPluginInstance
{
public:
    KeyReleasingInstrument()
        : StandInPluginInstance(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Key Releasing Instrument"; }
    bool acceptsMidi() const override { return true; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        int sample = 0;
        const auto renderUntil = [&](int end) {
            for (; sample < std::min(end, buffer.getNumSamples()); ++sample)
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    buffer.setSample(channel, sample, held.any() ? 0.5f : 0.0f);
        };
        for (const auto metadata : midi)
        {
            renderUntil(metadata.samplePosition);
            const auto message = metadata.getMessage();
            const auto slot = static_cast<size_t>((message.getChannel() - 1) * 128 + message.getNoteNumber());
            if (message.isNoteOn())
                held.set(slot);
            else if (message.isNoteOff())
                held.reset(slot);
            else if (message.isAllNotesOff() || message.isAllSoundOff())
                for (size_t key = slot - slot % 128; key < slot - slot % 128 + 128; ++key)
                    held.reset(key);
        }
        renderUntil(buffer.getNumSamples());
        midi.clear();
    }
    using StandInPluginInstance::processBlock;

private:
    std::bitset<HostedInstrument::noteSlots> held;
};

std::unique_ptr<ExternalMidiPluginClipProcessor> makeKeyReleasingProcessor(const juce::String& pluginId,
                                                                          ClipEngineLinks links)
{
    auto processor = std::make_unique<ExternalMidiPluginClipProcessor>(std::make_unique<KeyReleasingInstrument>(),
                                                                       pluginId, "Test", links);
    processor->prepareToPlay(48000.0, 512);
    return processor;
}

// A pitch change while a note sounds moves the notes started later. The
// sounding note's note-off keeps the key it started with: on the new key, the
// instrument would never hear the end of the key it plays.
TEST_F(ExternalMidiPluginClipProcessorTest, ANoteSoundingThroughAPitchChangeEndsOnTime)
{
    auto processor = makeKeyReleasingProcessor(pluginId(), links());
    processor->setTimeline(0.0, 10.0, 0.0);
    setNotes(*processor, { hostedNote(60, 0.0, 0.5) }); // to sample 12,000, in block 23
    juce::MidiBuffer midi;
    for (int b = 0; b < 26; ++b)
    {
        if (b == 10)
            processor->setPitchSemitones(5.0f);
        clock = RenderClock::startingAt(b * 512 / 48000.0);
        const auto row = renderRow({ processor.get() }, 512, midi);
        EXPECT_EQ(row.getSample(0, 0), b <= 23 ? 0.5f : 0.0f) << "block " << b;
    }
}

// A note-off owed to the instance (by a retired clip, or one the row's full
// MIDI could not take) reaches it in the next render. When that render also
// starts a note on the key, the owed note-off comes before it: after it, an
// instrument that ends a key's notes at its note-off would cut the new note.
TEST_F(ExternalMidiPluginClipProcessorTest, AnOwedNoteOffDoesNotCutANewNoteOnTheSameKey)
{
    // Sample 100 of block 2 at 120 bpm and 48 kHz.
    const double restartBeat = 1124.0 / 24000.0;
    for (const bool retire : { true, false })
    {
        SCOPED_TRACE(retire ? "owed by a retired clip" : "carried from the row's full MIDI");
        auto owing = makeKeyReleasingProcessor(pluginId(), links());
        auto next = makeProcessor(owing.get());
        owing->setTimeline(0.0, 10.0, 0.0);
        next->setTimeline(0.0, 10.0, 0.0);
        // Retired after block 1, or ending on block 1's last sample, where the row's MIDI is full.
        setNotes(*owing, { hostedNote(60, 0.0, retire ? 8.0 : 1023.0 / 24000.0) });
        setNotes(*next, { hostedNote(60, restartBeat, 4.0) });

        juce::MidiBuffer midi;
        midi.ensureSize(65536);
        clock = RenderClock::startingAt(0.0);
        renderRow({ owing.get(), next.get() }, 512, midi);
        clock = RenderClock::startingAt(512 / 48000.0);
        juce::AudioBuffer<float> buffer(2, 512);
        if (retire)
        {
            buffer = renderRow({ owing.get(), next.get() }, 512, midi);
            owing->releaseSentNotes();
        }
        else
        {
            midi.clear();
            while (fitsReservedMidi(midi, 3))
                midi.addEvent(juce::MidiMessage::controllerEvent(2, 1, 0), 0);
            owing->renderAtTransport(midi, 512);
            next->renderAtTransport(midi, 512);
            owing->renderRoutedBlock(buffer, midi);
        }
        ASSERT_EQ(buffer.getSample(0, 511), 0.5f) << "the first note sounds through block 1";

        clock = RenderClock::startingAt(1024 / 48000.0);
        midi.clear();
        owing->renderAtTransport(midi, 512);
        next->renderAtTransport(midi, 512);
        ASSERT_EQ(describeMidi(midi), Lines { "on 60@100" });
        tramelo::testing::resetCountedAllocations();
        {
            const tramelo::testing::ScopedAllocationCount counting;
            owing->renderRoutedBlock(buffer, midi);
        }
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(tramelo::testing::countedFrees(), 0);
        EXPECT_EQ(buffer.getSample(0, 511), 0.5f) << "the new note sounds to the block's end";
        clock = RenderClock::startingAt(1536 / 48000.0);
        EXPECT_EQ(renderRow({ owing.get(), next.get() }, 512, midi).getSample(0, 256), 0.5f) << "and on";
    }
}

constexpr int shortMidiEventBytes = midiEventHeaderBytes + 3;

// Fills the row's MIDI as other rows' worth of processors could, so that no
// further event fits it.
void fillRowMidi(juce::MidiBuffer& midi)
{
    midi.clear();
    while (fitsReservedMidi(midi, 3))
        midi.addEvent(juce::MidiMessage::controllerEvent(2, 1, 0), 0);
}

// A note-on the row's full MIDI cannot take never reaches the instance, so
// nothing may end it there later: on a shared instance, a note-off for it
// (owed when its clip retires, or sent at its clip's end) ends another
// clip's note on that key instead.
TEST_F(ExternalMidiPluginClipProcessorTest, ANoteOnTheRowsFullMidiCouldNotTakeEndsNoOtherClipsNote)
{
    for (const bool retire : { true, false })
    {
        SCOPED_TRACE(retire ? "its clip retires" : "its clip ends");
        auto dropped = makeKeyReleasingProcessor(pluginId(), links());
        auto other = makeProcessor(dropped.get());
        dropped->setTimeline(0.0, retire ? 10.0 : 1736.0 / 48000.0, 0.0); // or to block 3's sample 200
        other->setTimeline(0.0, 10.0, 0.0);
        // From block 1's sample 100, and from block 2's sample 100.
        setNotes(*dropped, { hostedNote(60, 612.0 / 24000.0, 8.0) });
        setNotes(*other, { hostedNote(60, 1124.0 / 24000.0, 8.0) });

        juce::MidiBuffer midi;
        midi.ensureSize(65536);
        juce::AudioBuffer<float> buffer(2, 512);
        clock = RenderClock::startingAt(0.0);
        renderRow({ dropped.get(), other.get() }, 512, midi);
        clock = RenderClock::startingAt(512 / 48000.0);
        fillRowMidi(midi);
        dropped->renderAtTransport(midi, 512);
        other->renderAtTransport(midi, 512);
        dropped->renderRoutedBlock(buffer, midi);
        ASSERT_EQ(buffer.getSample(0, 511), 0.0f) << "the note-on did not reach the instance";
        clock = RenderClock::startingAt(1024 / 48000.0);
        ASSERT_EQ(renderRow({ dropped.get(), other.get() }, 512, midi).getSample(0, 511), 0.5f);

        if (retire)
            dropped->releaseSentNotes();
        for (int b = 3; b < 5; ++b)
        {
            clock = RenderClock::startingAt(b * 512 / 48000.0);
            buffer = renderRow({ dropped.get(), other.get() }, 512, midi);
            EXPECT_EQ(buffer.getSample(0, 511), 0.5f) << "the other clip's note sounds on, block " << b;
        }
    }
}

// A note-on the row takes with room to spare may be followed in the block by
// events on earlier samples (the note-offs of more notes than the release
// room counts): they go into the row's MIDI first, and must leave the
// note-on its room there.
TEST_F(ExternalMidiPluginClipProcessorTest, EarlierEventsAddedAfterANoteOnLeaveItTheRowsRoom)
{
    auto processor = makeKeyReleasingProcessor(pluginId(), links());
    processor->setTimeline(0.0, 10.0, 0.0);
    // Key 60 from block 1's sample 400; 200 notes on key 61 through block 0 to block 1's sample 238.
    std::vector<MidiClipNote> notes { hostedNote(60, 912.0 / 24000.0, 8.0) };
    notes.insert(notes.end(), 200, hostedNote(61, 0.0, 750.0 / 24000.0));
    setNotes(*processor, notes);

    juce::MidiBuffer midi;
    midi.ensureSize(65536);
    clock = RenderClock::startingAt(0.0);
    ASSERT_EQ(renderRow({ processor.get() }, 512, midi).getSample(0, 511), 0.5f);
    // The row leaves room for the note-on and the release of 128 keys, no more.
    clock = RenderClock::startingAt(512 / 48000.0);
    midi.clear();
    while (midi.data.size() + shortMidiEventBytes <= reservedBlockMidiBytes - 130 * shortMidiEventBytes)
        midi.addEvent(juce::MidiMessage::controllerEvent(2, 1, 0), 0);
    processor->renderAtTransport(midi, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    processor->renderRoutedBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(0, 511), 0.5f) << "the note-on at sample 400 reached the instance";
}

// A note-on that could not start gets no note-off when its note ends, in its
// own block or a later one: on a shared instance that note-off would end
// another clip's note on the key.
TEST_F(ExternalMidiPluginClipProcessorTest, ANoteThatNeverStartedSendsNoNoteOff)
{
    const struct
    {
        const char* name;
        double endSeconds;
    } cases[] = {
        { "it ends in the block it could not start in", 812.0 / 48000.0 }, // block 1's sample 300
        { "it ends two blocks later", 1636.0 / 48000.0 },                  // block 3's sample 100
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto dropped = makeKeyReleasingProcessor(pluginId(), links());
        auto other = makeProcessor(dropped.get());
        dropped->setTimeline(0.0, 10.0, 0.0);
        other->setTimeline(0.0, 10.0, 0.0);
        // From block 1's sample 100; the other clip's from the start on.
        setNotes(*dropped, { hostedNote(60, 612.0 / 24000.0, c.endSeconds * 2.0 - 612.0 / 24000.0) });
        setNotes(*other, { hostedNote(60, 0.0, 8.0) });

        juce::MidiBuffer midi;
        midi.ensureSize(65536);
        juce::AudioBuffer<float> buffer(2, 512);
        clock = RenderClock::startingAt(0.0);
        ASSERT_EQ(renderRow({ dropped.get(), other.get() }, 512, midi).getSample(0, 511), 0.5f);
        clock = RenderClock::startingAt(512 / 48000.0);
        fillRowMidi(midi);
        dropped->renderAtTransport(midi, 512);
        other->renderAtTransport(midi, 512);
        dropped->renderRoutedBlock(buffer, midi);
        EXPECT_EQ(buffer.getSample(0, 511), 0.5f) << "the other clip's note sounds on, block 1";
        for (int b = 2; b < 5; ++b)
        {
            clock = RenderClock::startingAt(b * 512 / 48000.0);
            buffer = renderRow({ dropped.get(), other.get() }, 512, midi);
            EXPECT_EQ(buffer.getSample(0, 511), 0.5f) << "the other clip's note sounds on, block " << b;
        }
    }
}

// Clips render by index, so one clip's note-on of a key can be in the row's
// MIDI before another clip's note-off of that key on the same sample. Added
// after the note-on, that note-off would cut the new note at once.
TEST_F(ExternalMidiPluginClipProcessorTest, ANoteOffOnTheSampleAnotherClipStartsTheKeyDoesNotCutIt)
{
    auto starting = makeKeyReleasingProcessor(pluginId(), links());
    auto ending = makeProcessor(starting.get());
    starting->setTimeline(0.0, 10.0, 0.0);
    ending->setTimeline(0.0, 10.0, 0.0);
    // Block 1's sample 300.
    setNotes(*starting, { hostedNote(60, 812.0 / 24000.0, 8.0) });
    setNotes(*ending, { hostedNote(60, 0.0, 812.0 / 24000.0) });

    juce::MidiBuffer midi;
    midi.ensureSize(65536);
    juce::AudioBuffer<float> buffer(2, 512);
    clock = RenderClock::startingAt(0.0);
    ASSERT_EQ(renderRow({ starting.get(), ending.get() }, 512, midi).getSample(0, 511), 0.5f);
    for (int b = 1; b < 3; ++b)
    {
        clock = RenderClock::startingAt(b * 512 / 48000.0);
        midi.clear();
        tramelo::testing::resetCountedAllocations();
        {
            const tramelo::testing::ScopedAllocationCount counting;
            starting->renderAtTransport(midi, 512);
            ending->renderAtTransport(midi, 512);
            starting->renderRoutedBlock(buffer, midi);
        }
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(tramelo::testing::countedFrees(), 0);
        EXPECT_EQ(buffer.getSample(0, 511), 0.5f) << "the new note sounds on, block " << b;
    }
}

// A note of key 60 at 120 bpm and 48 kHz, from a quarter sample after sample
// from (so that binary keeps its start on that sample) to time to.
MidiClipNote noteOnSamples(double from, double to, double velocity)
{
    return { {}, 60, (from + 0.25) / 24000.0, (to - from - 0.25) / 24000.0, velocity };
}

// describeMidi with each note-on's velocity: "on 60@511 v64".
Lines describeWithVelocities(const juce::MidiBuffer& midi)
{
    Lines lines;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        juce::MidiBuffer one;
        one.addEvent(message, metadata.samplePosition);
        for (const auto& line : describeMidi(one))
            lines.push_back(line + (message.isNoteOn() ? " v" + std::to_string(message.getVelocity()) : ""));
    }
    return lines;
}

// A note that starts on the sample its clip's end cuts it (its clip ends
// before the sample after) has its note-on and its note-off on one sample.
// Where other clips of the row start the key on that sample, the note starts
// and ends ahead of their note-ons, which keep their order: the note-off
// behind them would cut the newest, and ahead of the note's own note-on it
// would leave that note sounding on. The row's clips render in the order
// given, on blocks of 512 samples; block 1 is the one where it happens.
TEST_F(ExternalMidiPluginClipProcessorTest, ANoteStartingAndEndingOnTheSampleAnotherClipStartsTheKeyLeavesNothingHanging)
{
    struct Clip
    {
        double lengthSamples;
        std::vector<MidiClipNote> notes;
    };
    constexpr double longClip = 480000.0;
    // Cut on block 1's last sample, sample 1023.
    constexpr double cutAt1023 = 1023.5;
    // Both on that sample: one note sounds to block 4's sample 200, the other's clip cuts it.
    const Clip starting { longClip, { noteOnSamples(1023, 2248, 0.5) } };
    const Clip ending { cutAt1023, { noteOnSamples(1023, 2000000, 0.9) } };
    const Lines endsBetween { "on 60@511 v114", "off 60@511", "on 60@511 v64" };
    const struct
    {
        const char* name;
        bool keyReleasing; // else the test instrument, one voice per note-on
        bool exported;
        // Block 1 wraps after its first sample to a stretch past every clip.
        bool loopsAfterFirstSample;
        std::vector<Clip> clips;
        Lines rowMidi; // block 1's, before the instance takes what it is owed
        int soundsFrom; // the row's samples that sound, as rendered
        int soundsTo;
    } cases[] = {
        { "an instrument with a voice per note-on", false, false, false, { starting, ending }, endsBetween, 1023, 2248 },
        { "an instrument that ends a key's notes at its note-off", true, false, false, { starting, ending }, endsBetween,
          1023, 2248 },
        { "the ending clip renders first", false, false, false, { ending, starting }, endsBetween, 1023, 2248 },
        { "the export's note sources", false, true, false, { starting, ending }, endsBetween, 1023, 2248 },
        { "the other clip's note is cut there too", false, false, false,
          { { cutAt1023, { noteOnSamples(1023, 2000000, 0.5) } },
            { cutAt1023, { noteOnSamples(1023, 2000000, 0.9) } } },
          { "on 60@511 v64", "off 60@511", "on 60@511 v114", "off 60@511" }, 0, 0 },
        { "a third clip starts the key again there after a second's note is cut", false, false, false,
          { { cutAt1023, { noteOnSamples(1023, 2000000, 0.2) } },
            { longClip, { noteOnSamples(1023, 2248, 0.5) } },
            { cutAt1023, { noteOnSamples(1023, 2000000, 0.9) } } },
          { "on 60@511 v25", "off 60@511", "on 60@511 v114", "off 60@511", "on 60@511 v64" }, 1023, 2248 },
        { "two other clips start the key there", false, false, false,
          { { longClip, { noteOnSamples(1023, 2248, 0.2) } },
            { longClip, { noteOnSamples(1023, 2248, 0.5) } },
            { cutAt1023, { noteOnSamples(1023, 2000000, 0.9) } } },
          { "on 60@511 v114", "off 60@511", "on 60@511 v25", "on 60@511 v64" }, 1023, 2248 },
        // The note-off there is the earlier note's, owed ahead of the key's note-ons.
        { "the clip's earlier note of the key ends there behind its new note's note-on", false, false, false,
          { { longClip, { noteOnSamples(1023, 2248, 0.5) } },
            { longClip, { noteOnSamples(1023, 2748, 0.9), noteOnSamples(100, 1022.5, 0.2) } } },
          { "on 60@511 v64", "on 60@511 v114" }, 100, 2748 },
        { "alone on the row, the first span one sample long", false, false, true,
          { { 512.5, { noteOnSamples(512, 2000000, 0.9) } } }, { "on 60@0 v114", "off 60@0" }, 0, 0 },
        // The older note's note-off is owed ahead of every note-on there, the new one's goes between them.
        { "the clip's older note of the key is cut there too, the first span one sample long", false, false, true,
          { { longClip, { noteOnSamples(512, 2000000, 0.5) } },
            { 512.5, { noteOnSamples(100, 2000000, 0.2), noteOnSamples(512, 2000000, 0.9) } } },
          { "on 60@0 v114", "off 60@0", "on 60@0 v64", "off 60@1" }, 100, 513 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<ExternalMidiPluginClipProcessor>> clips;
        for (const auto& clip : c.clips)
        {
            if (clips.empty())
                clips.push_back(c.keyReleasing ? makeKeyReleasingProcessor(pluginId(), links()) : makeProcessor());
            else
                clips.push_back(makeProcessor(clips.front().get()));
            clips.back()->setTimeline(0.0, clip.lengthSamples / 48000.0, 0.0);
            setNotes(*clips.back(), clip.notes);
        }
        auto host = makeProcessor(clips.front().get());
        if (c.exported)
        {
            for (auto& clip : clips)
                clip->setRenderMode(ExternalMidiPluginClipProcessor::midiOnly);
            host->setRenderMode(ExternalMidiPluginClipProcessor::instrumentRenderer);
        }

        juce::MidiBuffer midi;
        midi.ensureSize(65536);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::AudioBuffer<float> sources(2, 512);
        Lines rowMidi;
        constexpr double pastTheClips = 100000.0;
        const auto render = [&](int b, bool counted = false) -> const juce::AudioBuffer<float>& {
            clock = RenderClock::startingAt(b * 512 / 48000.0);
            if (c.loopsAfterFirstSample && b == 1)
            {
                clock.spans[1] = { 1, pastTheClips / 48000.0 };
                clock.spanCount = 2;
            }
            else if (c.loopsAfterFirstSample && b > 1)
            {
                clock = RenderClock::startingAt((pastTheClips + 511 + (b - 2) * 512) / 48000.0);
            }
            midi.clear();
            std::optional<tramelo::testing::ScopedAllocationCount> counting;
            if (counted)
                counting.emplace();
            for (auto& clip : clips)
                if (c.exported)
                    clip->processBlock(sources, midi);
                else
                    clip->renderAtTransport(midi, 512);
            counting.reset();
            rowMidi = describeWithVelocities(midi);
            if (counted)
                counting.emplace();
            if (c.exported)
                host->processBlock(buffer, midi);
            else
                clips.front()->renderRoutedBlock(buffer, midi);
            return buffer;
        };
        // Sounding over [soundsFrom, soundsTo) of the row's samples, silent elsewhere.
        const auto expectSound = [&](int b) {
            const int blockStart = b * 512;
            const int from = std::clamp(c.soundsFrom, blockStart, blockStart + 512);
            const int to = std::clamp(c.soundsTo, from, blockStart + 512);
            EXPECT_EQ(buffer.getMagnitude(0, 0, from - blockStart), 0.0f) << "block " << b << " before the sound";
            if (to > from)
                EXPECT_GT(buffer.getMagnitude(0, from - blockStart, to - from), 0.2f) << "block " << b << " sounds";
            EXPECT_EQ(buffer.getMagnitude(0, to - blockStart, blockStart + 512 - to), 0.0f)
                << "block " << b << " after the sound";
        };
        render(0);
        expectSound(0);
        tramelo::testing::resetCountedAllocations();
        render(1, true);
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(tramelo::testing::countedFrees(), 0);
        EXPECT_EQ(rowMidi, c.rowMidi);
        expectSound(1);
        for (int b = 2; b < 7; ++b)
        {
            render(b);
            expectSound(b);
        }
    }
}

// The row's first processor of the block sends the instance's stop
// messages, ahead of every event of the row, also where that clip takes the
// stop a block later than the one it reached first: a clip whose note-ons
// went in ahead of them would never see them end its notes. A note another
// clip starts and its clip's end cuts on that sample then ends behind the
// first clip's note-on of the key, which sounds on to its own end.
TEST_F(ExternalMidiPluginClipProcessorTest, TheStopMessagesGoAheadOfEveryClipsEventsOfTheBlock)
{
    auto starting = makeKeyReleasingProcessor(pluginId(), links());
    auto stopping = makeProcessor(starting.get());
    auto cut = makeProcessor(starting.get());
    starting->setTimeline(0.0, 10.0, 0.0);
    cut->setTimeline(0.0, 512.5 / 48000.0, 0.0);
    setNotes(*starting, { noteOnSamples(512, 2000000, 0.5) });
    setNotes(*cut, { noteOnSamples(512, 2000000, 0.9) });
    juce::MidiBuffer midi;
    midi.ensureSize(65536);
    clock = RenderClock::startingAt(0.0);
    renderRow({ starting.get(), stopping.get(), cut.get() }, 512, midi);

    // Block 1 wraps after its first sample to a stretch past the notes.
    stopping->addPendingFlags(ExternalMidiPluginClipProcessor::pendingFlagSilencePreviews
                              | ExternalMidiPluginClipProcessor::pendingFlagForgetStartedNotes);
    clock = RenderClock::startingAt(512 / 48000.0);
    clock.spans[1] = { 1, 100000.0 / 48000.0 };
    clock.spanCount = 2;
    midi.clear();
    tramelo::testing::resetCountedAllocations();
    {
        const tramelo::testing::ScopedAllocationCount counting;
        for (auto* processor : { starting.get(), stopping.get(), cut.get() })
            processor->renderAtTransport(midi, 512);
    }
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    EXPECT_EQ(tramelo::testing::countedFrees(), 0);
    Lines firstChannel;
    for (const auto& line : describeWithVelocities(midi))
        if (line.find('/') == std::string::npos)
            firstChannel.push_back(line);
    EXPECT_EQ(firstChannel, (Lines { "cc64=0", "cc66=0", "allNotesOff", "allSoundOff", "on 60@0 v114", "off 60@0",
                                     "on 60@0 v64", "off 60@1" }));
    juce::AudioBuffer<float> buffer(2, 512);
    starting->renderRoutedBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(0, 0), 0.5f) << "the first clip's note sounds to the wrap";
    EXPECT_EQ(buffer.getMagnitude(0, 1, 511), 0.0f) << "nothing sounds past it";
}

// A stop reaching the row while a block is being gathered, behind a clip
// whose events are already in, waits for the next block, whose first
// processor sends it ahead of everything.
TEST_F(ExternalMidiPluginClipProcessorTest, AStopArrivingBehindAClipsEventsWaitsForTheNextBlock)
{
    auto sounding = makeKeyReleasingProcessor(pluginId(), links());
    auto stopping = makeProcessor(sounding.get());
    sounding->setTimeline(0.0, 10.0, 0.0);
    setNotes(*sounding, { noteOnSamples(0, 2000000, 0.5) });
    juce::MidiBuffer midi;
    midi.ensureSize(65536);
    const auto firstChannel = [&] {
        Lines lines;
        for (const auto& line : describeWithVelocities(midi))
            if (line.find('/') == std::string::npos)
                lines.push_back(line);
        return lines;
    };
    clock = RenderClock::startingAt(0.0);
    midi.clear();
    sounding->renderAtTransport(midi, 512);
    stopping->addPendingFlags(ExternalMidiPluginClipProcessor::pendingFlagSilencePreviews
                              | ExternalMidiPluginClipProcessor::pendingFlagForgetStartedNotes);
    stopping->renderAtTransport(midi, 512);
    EXPECT_EQ(firstChannel(), (Lines { "on 60@0 v64" }));
    juce::AudioBuffer<float> buffer(2, 512);
    sounding->renderRoutedBlock(buffer, midi);

    clock = RenderClock::startingAt(512 / 48000.0);
    midi.clear();
    for (auto* processor : { sounding.get(), stopping.get() })
        processor->renderAtTransport(midi, 512);
    EXPECT_EQ(firstChannel(), (Lines { "cc64=0", "cc66=0", "allNotesOff", "allSoundOff" }));
}

// The processor that took a stop for the instance can be retired before its
// block reaches the row, which then drops the block: the stop goes to the
// next processor sharing the instance. The retiring one is left unprepared
// here, so its block's MIDI grows at the first stop message, where the test
// retires it.
TEST_F(ExternalMidiPluginClipProcessorTest, AStopTakenByAProcessorRetiredInItsBlockGoesToTheNextSharingIt)
{
    if (! tramelo::testing::countsCAllocations())
        GTEST_SKIP() << "the block's MIDI grows through the C allocator, which the sanitizers keep to themselves";
    auto sibling = makeProcessor();
    auto retiring = std::make_unique<ExternalMidiPluginClipProcessor>(nullptr, pluginId(), "Test", links());
    retiring->adoptHostedInstrument(*sibling);
    sibling->setTimeline(0.0, 10.0, 0.0);
    retiring->setTimeline(0.0, 10.0, 0.0);
    retiring->addPendingFlags(ExternalMidiPluginClipProcessor::pendingFlagSilencePreviews
                              | ExternalMidiPluginClipProcessor::pendingFlagForgetStartedNotes);
    juce::MidiBuffer midi;
    midi.ensureSize(65536);
    clock = RenderClock::startingAt(0.0);
    renderRetiringInCopy(*retiring, midi, 1);
    ASSERT_EQ(retiredInCopy.load(), nullptr) << "retired while its block was gathered";
    ASSERT_EQ(describeMidi(midi), Lines {}) << "the retired processor's block is dropped";
    sibling->renderAtTransport(midi, 512);
    const auto lines = describeMidi(midi);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + std::min<size_t>(lines.size(), 4)),
              (Lines { "cc64=0", "cc66=0", "allNotesOff", "allSoundOff" }));
    EXPECT_EQ(lines.size(), 64u) << "four stop messages on each of the sixteen channels, once";
}

// The all-off messages also end the notes this clip sent before them: a
// note-off owed for one of them when the clip retires would end another
// clip's note started on the key since. So whatever the row's order, also
// with the retiring clip rendered ahead of the one the stop reached.
TEST_F(ExternalMidiPluginClipProcessorTest, AnotherClipsAllNotesOffEndsWhatTheClipOwesAtItsRetirement)
{
    for (const bool retiredFirst : { false, true })
    {
        SCOPED_TRACE(retiredFirst ? "the retiring clip rendered first" : "the stopping clip rendered first");
        auto stopping = makeKeyReleasingProcessor(pluginId(), links());
        auto retired = makeProcessor(stopping.get());
        auto later = makeProcessor(stopping.get());
        const auto renderBlock = [&](juce::MidiBuffer& midi) {
            return retiredFirst ? renderRow({ retired.get(), stopping.get(), later.get() }, 512, midi)
                                : renderRow({ stopping.get(), retired.get(), later.get() }, 512, midi);
        };
        retired->setTimeline(0.0, 10.0, 0.0);
        later->setTimeline(0.0, 10.0, 0.0);
        setNotes(*retired, { hostedNote(60, 0.0, 8.0) });
        setNotes(*later, { hostedNote(60, 612.0 / 24000.0, 8.0) }); // from block 1's sample 100
        juce::MidiBuffer midi;
        midi.ensureSize(65536);
        clock = RenderClock::startingAt(0.0);
        ASSERT_EQ(renderBlock(midi).getSample(0, 511), 0.5f);

        stopping->addPendingFlags(ExternalMidiPluginClipProcessor::pendingFlagSilencePreviews
                                  | ExternalMidiPluginClipProcessor::pendingFlagForgetStartedNotes);
        clock = RenderClock::startingAt(512 / 48000.0);
        const auto stopped = renderBlock(midi);
        ASSERT_EQ(stopped.getMagnitude(0, 0, 100), 0.0f) << "the all-off ended the retiring clip's note";
        ASSERT_EQ(stopped.getSample(0, 511), 0.5f) << "the later clip's note starts";

        retired->releaseSentNotes();
        for (int b = 2; b < 4; ++b)
        {
            clock = RenderClock::startingAt(b * 512 / 48000.0);
            EXPECT_EQ(renderBlock(midi).getSample(0, 511), 0.5f) << "the later clip's note sounds on, block " << b;
        }
    }
}

// The note-off held back there ends the clip's own note on that sample,
// also when that note started earlier in the same block: put ahead of the
// key's first note-on of the block instead, it would come before the note it
// ends, which the instrument (one voice per note-on) then plays on past the
// other clip's note. The export's note sources feed the row's instrument the
// same way.
TEST_F(ExternalMidiPluginClipProcessorTest, ANoteOffHeldBackForAnotherClipsNoteOnEndsANoteStartedInTheSameBlock)
{
    for (const bool exported : { false, true })
    {
        SCOPED_TRACE(exported ? "the export's note sources" : "the live row");
        auto starting = makeProcessor();
        auto ending = makeProcessor(starting.get());
        auto host = makeProcessor(starting.get());
        if (exported)
        {
            starting->setRenderMode(ExternalMidiPluginClipProcessor::midiOnly);
            ending->setRenderMode(ExternalMidiPluginClipProcessor::midiOnly);
            host->setRenderMode(ExternalMidiPluginClipProcessor::instrumentRenderer);
        }
        starting->setTimeline(0.0, 10.0, 0.0);
        ending->setTimeline(0.0, 10.0, 0.0);
        // Blocks of 2,048 samples. Block 1's samples 100 to 900, then the other clip's from 900 to 1,700.
        setNotes(*ending, { hostedNote(60, 2148.0 / 24000.0, 800.0 / 24000.0) });
        setNotes(*starting, { hostedNote(60, 2948.0 / 24000.0, 800.0 / 24000.0) });

        juce::MidiBuffer midi;
        midi.ensureSize(65536);
        juce::AudioBuffer<float> buffer(2, 2048);
        juce::AudioBuffer<float> sources(2, 2048);
        const auto render = [&](int b) {
            clock = RenderClock::startingAt(b * 2048 / 48000.0);
            midi.clear();
            if (exported)
            {
                starting->processBlock(sources, midi);
                ending->processBlock(sources, midi);
                host->processBlock(buffer, midi);
            }
            else
            {
                starting->renderAtTransport(midi, 2048);
                ending->renderAtTransport(midi, 2048);
                starting->renderRoutedBlock(buffer, midi);
            }
        };
        render(0);
        ASSERT_EQ(buffer.getMagnitude(0, 0, 2048), 0.0f);
        tramelo::testing::resetCountedAllocations();
        {
            const tramelo::testing::ScopedAllocationCount counting;
            render(1);
        }
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(tramelo::testing::countedFrees(), 0);
        EXPECT_EQ(buffer.getMagnitude(0, 0, 100), 0.0f);
        EXPECT_GT(buffer.getMagnitude(0, 100, 1600), 0.2f) << "the notes sound one after the other";
        EXPECT_EQ(buffer.getMagnitude(0, 1700, 348), 0.0f) << "nothing sounds on after the second note";
        render(2);
        EXPECT_EQ(buffer.getMagnitude(0, 0, 2048), 0.0f);
    }
}

// A processor retired while its block goes into the row's MIDI ends the
// notes that block left sounding on the block's last sample. Another clip of
// the row that starts one of those keys on that sample went into the row
// first: the note-off goes ahead of that note-on, not behind it, where it
// would end the new note at once. So it does where the block ends a note on
// that sample among the other clip's events there (one it started and its
// clip's end cut, behind the other clip's note-on of that key): the other
// clip's last note-on there still counts as theirs. The copy grows the row's
// MIDI, where the test retires.
TEST_F(ExternalMidiPluginClipProcessorTest, ARetiredBlocksNoteOffOnItsLastSampleDoesNotCutAKeyAnotherClipStartsThere)
{
    if (! tramelo::testing::countsCAllocations())
        GTEST_SKIP() << "the row's MIDI grows through the C allocator, which the sanitizers keep to themselves";
    const struct
    {
        const char* name;
        std::vector<MidiClipNote> startingNotes;
        double retiringLengthSeconds;
        std::vector<MidiClipNote> retiringNotes;
        bool retiringPreviews64;
        Lines rowMidi;
        int blocksSounding; // after block 0, the other clip's note on sample 511 sounds on
    } cases[] = {
        // The quarter sample keeps the start on sample 511, not a hair before it.
        { "the block's note sounds from its start", { hostedNote(60, 511.25 / 24000.0, 8.0) }, 10.0,
          { hostedNote(60, 0.0, 8.0) }, false, { "on 60@0", "off 60@511", "on 60@511" }, 1 },
        // Key 60 of the other clip to block 2's sample 376, its key 64 on.
        { "a note-off among the other clip's events there",
          { noteOnSamples(511, 1400, 0.5), { {}, 64, 511.25 / 24000.0, 8.0, 0.5 } }, 511.5 / 48000.0,
          { noteOnSamples(511, 2000000, 0.9) }, true,
          { "on 64@0", "on 60@511", "off 60@511", "off 64@511", "on 64@511", "on 60@511" }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto starting = makeKeyReleasingProcessor(pluginId(), links());
        auto retiring = makeProcessor(starting.get());
        starting->setTimeline(0.0, 10.0, 0.0);
        retiring->setTimeline(0.0, c.retiringLengthSeconds, 0.0);
        setNotes(*starting, c.startingNotes);
        setNotes(*retiring, c.retiringNotes);
        if (c.retiringPreviews64)
            ASSERT_TRUE(retiring->pushPreviewNote({ true, 1, 64, 1.0f }));

        clock = RenderClock::startingAt(0.0);
        juce::MidiBuffer row;
        starting->renderAtTransport(row, 512);
        renderRetiringInCopy(*retiring, row, 1);
        ASSERT_EQ(retiredInCopy.load(), nullptr) << "retired during the copy";
        EXPECT_EQ(describeMidi(row), c.rowMidi);

        juce::AudioBuffer<float> buffer(2, 512);
        starting->renderRoutedBlock(buffer, row);
        EXPECT_EQ(buffer.getSample(0, 511), 0.5f) << "the other clip's note starts";
        for (int b = 1; b <= c.blocksSounding; ++b)
        {
            clock = RenderClock::startingAt(b * 512 / 48000.0);
            EXPECT_EQ(renderRow({ starting.get(), retiring.get() }, 512, row).getSample(0, 511), 0.5f)
                << "and sounds on, block " << b;
        }
    }
}

// A clip's note-off that lands on the first sample of a block after its
// time (the block's MIDI was full of the clip's new notes when the note
// ended, or an edit moved the clip off the playhead) ends a note that
// sounded before the block. A
// preview note-on of that key on the same sample is newer: the note-off
// goes ahead of it, whichever of the row's processors plays the preview.
TEST_F(ExternalMidiPluginClipProcessorTest, ANoteOffCarriedToABlocksStartDoesNotCutAPreviewStartingThere)
{
    enum class Carried
    {
        blockWasFull,
        clipMoved
    };
    const struct
    {
        const char* name;
        Carried carried;
        bool previewOnAnotherClip;
    } cases[] = {
        { "the block's MIDI was full", Carried::blockWasFull, false },
        { "the clip was moved", Carried::clipMoved, false },
        { "the clip was moved, the preview on the row's first clip", Carried::clipMoved, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto previewing = makeKeyReleasingProcessor(pluginId(), links());
        auto clip = makeProcessor(previewing.get());
        previewing->setTimeline(0.0, 10.0, 0.0);
        clip->setTimeline(0.0, 10.0, 0.0);
        // Ends on block 1's sample 200, after more notes than the block holds
        // start on its first; or sounds on until the clip is moved.
        std::vector<MidiClipNote> notes;
        if (c.carried == Carried::blockWasFull)
            notes.assign(ExternalMidiPluginClipProcessor::maximumNotes - 1, hostedNote(61, 512.0 / 24000.0, 0.03125));
        notes.push_back(hostedNote(60, 0.0, c.carried == Carried::blockWasFull ? 712.0 / 24000.0 : 8.0));
        setNotes(*clip, notes);
        auto& target = c.previewOnAnotherClip ? *previewing : *clip;
        const std::initializer_list<ExternalMidiPluginClipProcessor*> row = { previewing.get(), clip.get() };

        juce::MidiBuffer midi;
        midi.ensureSize(65536);
        juce::AudioBuffer<float> buffer(2, 512);
        clock = RenderClock::startingAt(0.0);
        ASSERT_EQ(renderRow(row, 512, midi).getSample(0, 511), 0.5f);
        clock = RenderClock::startingAt(512 / 48000.0);
        buffer = renderRow(row, 512, midi);
        if (c.carried == Carried::clipMoved)
            clip->setTimeline(0.0, 10.0, 5.0); // the note now lies seconds before the playhead
        ASSERT_EQ(buffer.getSample(0, 511), 0.5f) << "the clip's note sounds through block 1";

        ASSERT_TRUE(target.pushPreviewNote({ true, 1, 60, 1.0f }));
        for (int b = 2; b < 4; ++b)
        {
            clock = RenderClock::startingAt(b * 512 / 48000.0);
            buffer = renderRow(row, 512, midi);
            EXPECT_EQ(buffer.getSample(0, 0), 0.5f) << "block " << b;
            EXPECT_EQ(buffer.getSample(0, 511), 0.5f) << "the preview sounds on, block " << b;
        }
        ASSERT_TRUE(target.pushPreviewNote({ false, 1, 60, 0.0f }));
        clock = RenderClock::startingAt(4 * 512 / 48000.0);
        EXPECT_EQ(renderRow(row, 512, midi).getMagnitude(0, 0, 512), 0.0f) << "and ends at its note-off";
    }
}

// The test instrument plays a voice for every note-on and ends one with each
// note-off, as an instrument does that layers a key played again while it
// sounds: a clip's notes that overlap on one key need a note-off each.
TEST_F(ExternalMidiPluginClipProcessorTest, EveryNoteSoundingOnAKeyGetsItsOwnNoteOff)
{
    enum class Release
    {
        retire,
        seek,
        clipEnd
    };
    const struct
    {
        const char* name;
        double secondLengthBeats; // the second note starts at 0.125 s
        Release release;
    } cases[] = {
        { "retired while two notes hold the key", 8.0, Release::retire },
        { "retired after one of two notes on the key ended", 0.25, Release::retire },
        { "a seek while two notes hold the key", 8.0, Release::seek },
        { "the clip's end while two notes hold the key", 8.0, Release::clipEnd },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto processor = makeProcessor();
        processor->setTimeline(0.0, c.release == Release::clipEnd ? 0.75 : 10.0, 0.0);
        setNotes(*processor, { hostedNote(60, 0.0, 8.0), hostedNote(60, 0.25, c.secondLengthBeats) });
        juce::MidiBuffer midi;
        const auto render = [&](int b) {
            clock = RenderClock::startingAt(b * 512 / 48000.0);
            return renderRow({ processor.get() }, 512, midi);
        };
        int b = 0;
        for (; b < 48; ++b) // to 0.512 s
            ASSERT_GT(render(b).getMagnitude(0, 0, 512), 0.2f) << "block " << b;
        if (c.release == Release::retire)
            processor->releaseSentNotes();
        if (c.release == Release::seek)
            b = 300;
        for (const int end = b + 24; b < end; ++b) // past the clip's end at 0.75 s
            render(b);
        EXPECT_EQ(render(b).getMagnitude(0, 0, 512), 0.0f) << "nothing sounds on";
    }
}

// A seek releases every note the clip started; with the clip's full 16,384
// notes sounding, the release must still fit the scratch MIDI the block was
// given (the row's 64 KiB) instead of growing it on the audio thread: one
// note-off per key.
TEST_F(ExternalMidiPluginClipProcessorTest, ReleasingTheLargestClipFitsTheRowsScratchMidi)
{
    auto processor = makeProcessor();
    processor->setTimeline(0.0, 10000.0, 0.0);
    std::vector<MidiClipNote> notes;
    for (int i = 0; i < ExternalMidiPluginClipProcessor::maximumNotes; ++i)
        notes.push_back(hostedNote(i % 128, i * 0.001, 10000.0));
    setNotes(*processor, notes);
    juce::MidiBuffer scratch;
    scratch.ensureSize(65536);
    int started = 0;
    int n = 0;
    for (; started < ExternalMidiPluginClipProcessor::maximumNotes; ++n)
    {
        clock = RenderClock::startingAt(n * 512 / 48000.0);
        scratch.clear();
        processor->renderAtTransport(scratch, 512);
        started += scratch.getNumEvents();
    }

    clock = RenderClock::startingAt(1.0); // a seek back
    scratch.clear();
    tramelo::testing::resetCountedAllocations();
    {
        const tramelo::testing::ScopedAllocationCount counting;
        processor->renderAtTransport(scratch, 512);
    }
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    int offs = 0;
    for (const auto metadata : scratch)
        offs += metadata.getMessage().isNoteOff() ? 1 : 0;
    EXPECT_EQ(offs, 128);
}

// A block in which more notes start than the block's reserved MIDI holds
// (the clip's 16,384 notes at one instant, 9 bytes each) keeps what fits and
// drops the rest instead of growing the processor's or the row's MIDI on the
// audio thread. JUCE's VST3 host passes a plug-in 2,048 events of a block and
// drops the rest, so for a VST3 instance the block holds no more than that.
TEST_F(ExternalMidiPluginClipProcessorTest, NotesBeyondTheReservedMidiOfABlockAreDroppedWithoutAllocating)
{
    for (const bool vst3 : { false, true })
    {
        SCOPED_TRACE(vst3 ? "a VST3 instance" : "an instance of another format");
        auto processor = vst3 ? makeProcessor() : makeKeyReleasingProcessor(pluginId(), links());
        processor->setTimeline(0.0, 10000.0, 0.0);
        std::vector<MidiClipNote> notes;
        for (int i = 0; i < ExternalMidiPluginClipProcessor::maximumNotes; ++i)
            notes.push_back(hostedNote(i % 128, 2.0, 1.0));
        setNotes(*processor, notes);
        juce::MidiBuffer scratch;
        scratch.ensureSize(65536);
        clock = RenderClock::startingAt(0.0);
        processor->renderAtTransport(scratch, 512); // adopts the notes before they start
        ASSERT_EQ(scratch.getNumEvents(), 0);

        clock = RenderClock::startingAt(1.0);
        tramelo::testing::resetCountedAllocations();
        {
            const tramelo::testing::ScopedAllocationCount counting;
            processor->renderAtTransport(scratch, 512);
        }
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(tramelo::testing::countedFrees(), 0);
        EXPECT_EQ(scratch.getNumEvents(), vst3 ? 2048 - 128 : (65536 - 128 * 9) / 9)
            << "as many note-ons as leave room to release every key";
    }
}

// A block full of MIDI still ends every note the clip started: a note-on
// whose note-off is lost keeps sounding in the instrument. Counted per key over
// the whole clip, every delivered note-on is matched by a note-off, and the
// instrument falls silent once the notes are over. A VST3 instance is passed
// only a block's first 2,048 events: a note-off behind them is lost there.
TEST_F(ExternalMidiPluginClipProcessorTest, AFullBlockStillDeliversTheNoteOffsOfTheNotesItStarted)
{
    // New notes that fill a block, listed first so the block adds them before
    // ending a note on every other key that sounds from the start.
    std::vector<MidiClipNote> crowdedStart;
    for (int i = 0; i < ExternalMidiPluginClipProcessor::maximumNotes - 127; ++i)
        crowdedStart.push_back(hostedNote(60, 2.0, 0.5));
    for (int key = 0; key < 128; ++key)
        if (key != 60)
            crowdedStart.push_back(hostedNote(key, 0.0, 2.0));
    // The clip's largest count of notes, started a few blocks apart, all ending at 2 s.
    std::vector<MidiClipNote> crowdedEnd;
    for (int i = 0; i < ExternalMidiPluginClipProcessor::maximumNotes; ++i)
        crowdedEnd.push_back(hostedNote(i % 128, (i / 2048) * 0.25, 4.0 - (i / 2048) * 0.25));
    const struct
    {
        const char* name;
        const std::vector<MidiClipNote>& notes;
        int blocks;
        bool vst3;
        int fullestAtLeast;
        int fullestAtMost;
    } cases[] = {
        { "a block full of note-ons ends the notes sounding", crowdedStart, 150, false, 7000, 65536 / 9 },
        { "more notes end in one block than it holds", crowdedEnd, 200, false, 7000, 65536 / 9 },
        { "a block full of note-ons ends the notes sounding, VST3", crowdedStart, 150, true, 1900, 2048 },
        { "more notes end in one block than it holds, VST3", crowdedEnd, 220, true, 1900, 2048 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto processor = c.vst3 ? makeProcessor() : makeKeyReleasingProcessor(pluginId(), links());
        processor->setTimeline(0.0, 10.0, 0.0);
        setNotes(*processor, c.notes);
        juce::MidiBuffer scratch;
        scratch.ensureSize(65536);
        juce::AudioBuffer<float> buffer(2, 512);
        std::array<int, 128> noteOns {};
        std::array<int, 128> noteOffs {};
        int fullest = 0;
        tramelo::testing::resetCountedAllocations();
        for (int b = 0; b < c.blocks; ++b)
        {
            clock = RenderClock::startingAt(b * 512 / 48000.0);
            scratch.clear();
            {
                const tramelo::testing::ScopedAllocationCount counting;
                processor->renderAtTransport(scratch, 512);
            }
            fullest = std::max(fullest, scratch.getNumEvents());
            for (const auto metadata : scratch)
            {
                const auto message = metadata.getMessage();
                if (message.isNoteOn())
                    ++noteOns[static_cast<size_t>(message.getNoteNumber())];
                else if (message.isNoteOff())
                    ++noteOffs[static_cast<size_t>(message.getNoteNumber())];
            }
            processor->renderRoutedBlock(buffer, scratch);
        }
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(tramelo::testing::countedFrees(), 0);
        EXPECT_GE(fullest, c.fullestAtLeast) << "a block fills the room";
        EXPECT_LE(fullest, c.fullestAtMost) << "and every event of it reaches the instance";
        for (int key = 0; key < 128; ++key)
        {
            EXPECT_GT(noteOns[static_cast<size_t>(key)], 0) << "key " << key;
            EXPECT_GE(noteOffs[static_cast<size_t>(key)], noteOns[static_cast<size_t>(key)]) << "key " << key;
        }
        EXPECT_EQ(buffer.getMagnitude(0, 0, 512), 0.0f) << "no note sounds on";
    }
}

// Note-offs owed to a VST3 instance join a block that another clip of the
// row filled with note-ons: behind the block's 2,048th event JUCE's host
// would drop them, and the notes they end would sound on. What does not fit
// reaches the instance in the blocks after.
TEST_F(ExternalMidiPluginClipProcessorTest, NoteOffsOwedToAVst3InstanceReachItBehindAFullBlock)
{
    auto retired = makeProcessor();
    auto crowded = makeProcessor(retired.get());
    retired->setTimeline(0.0, 10.0, 0.0);
    crowded->setTimeline(0.0, 10.0, 0.0);
    // 500 notes layered on one key from the start, owed when their clip retires.
    setNotes(*retired, std::vector<MidiClipNote>(500, hostedNote(60, 0.0, 100.0)));
    // The clip's 16,384 notes from 1 s on, block 93.
    setNotes(*crowded, std::vector<MidiClipNote>(ExternalMidiPluginClipProcessor::maximumNotes,
                                                 hostedNote(61, 2.0, 0.5)));
    juce::MidiBuffer midi;
    midi.ensureSize(65536);
    juce::AudioBuffer<float> buffer(2, 512);
    for (int b = 0; b < 120; ++b)
    {
        if (b == 93)
            retired->releaseSentNotes();
        clock = RenderClock::startingAt(b * 512 / 48000.0);
        buffer = renderRow({ crowded.get(), retired.get() }, 512, midi);
        if (b == 92)
            ASSERT_GT(buffer.getMagnitude(0, 0, 512), 0.2f) << "the layered notes sound";
    }
    EXPECT_EQ(buffer.getMagnitude(0, 0, 512), 0.0f) << "no note sounds on";
}

// Play and pause reach every clip of a row, and the MIDI of all of a row's
// hosted clips gathers in the row's one 64 KiB scratch. The clips share one
// instance, which needs the transport's stop messages once, not once per
// clip: with enough clips, copies of them grew the scratch on the audio thread.
TEST_F(ExternalMidiPluginClipProcessorTest, PlayAndPauseOfARowWithManyClipsFitTheRowsScratchMidi)
{
    std::vector<std::unique_ptr<ExternalMidiPluginClipProcessor>> clips;
    clips.push_back(makeProcessor());
    // 64 stop messages of 9 bytes each: 200 copies pass the scratch's room
    // (JUCE reserves half as much again as asked, 98,312 bytes).
    for (int i = 1; i < 200; ++i)
        clips.push_back(makeProcessor(clips.front().get()));
    for (size_t i = 0; i < clips.size(); ++i)
    {
        clips[i]->setTimeline(static_cast<double>(i) * 2.0, 1.0, 0.0);
        setNotes(*clips[i], { hostedNote(60 + static_cast<int>(i % 12), 0.0, 1.0) });
    }

    juce::AudioBuffer<float> buffer(2, 512);
    // The row's scratch as the engine reserves it, one per transport change to read afterwards.
    // The instance takes its copy, since the plug-in empties the buffer it gets.
    std::array<juce::MidiBuffer, 3> scratch;
    juce::MidiBuffer delivered;
    for (auto* midi : { &scratch[0], &scratch[1], &scratch[2], &delivered })
        midi->ensureSize(65536);
    // One block of the row as the engine renders it: every clip adds its MIDI, the first renders.
    const auto renderRowBlock = [&](juce::MidiBuffer& midi, double startSeconds) {
        clock = RenderClock::startingAt(startSeconds);
        midi.clear();
        for (auto& clip : clips)
            clip->renderAtTransport(midi, 512);
        delivered.clear();
        delivered.addEvents(midi, 0, -1, 0);
        clips.front()->renderRoutedBlock(buffer, delivered);
    };
    playing = true;
    renderRowBlock(scratch[0], 0.0); // warm-up: states adopted, the first clip's note starts

    tramelo::testing::resetCountedAllocations();
    {
        const tramelo::testing::ScopedAllocationCount counting;
        for (auto& clip : clips) // play
            clip->addPendingFlags(3);
        renderRowBlock(scratch[1], 512 / 48000.0);
        playing = false;
        for (auto& clip : clips) // pause
            clip->addPendingFlags(3);
        renderRowBlock(scratch[2], 1024 / 48000.0);
    }
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    EXPECT_EQ(tramelo::testing::countedFrees(), 0);

    for (const int change : { 1, 2 })
    {
        SCOPED_TRACE(change == 1 ? "play" : "pause");
        std::map<std::string, int> counts;
        for (const auto& line : describeMidi(scratch[static_cast<size_t>(change)]))
            ++counts[line];
        EXPECT_EQ(counts["off 60@0"], change == 1 ? 1 : 0) << "the sounding clip releases its note";
        // The instance hears every channel's stop messages, once.
        for (int channel = 1; channel <= 16; ++channel)
        {
            const auto suffix = channel != 1 ? "/" + std::to_string(channel) : std::string();
            for (const auto* line : { "cc64=0", "cc66=0", "allNotesOff", "allSoundOff" })
                EXPECT_EQ(counts[line + suffix], 1) << line + suffix;
        }
    }
}

} // namespace
} // namespace tramelo_engine::testing
