/*
 * Checks how the engine edits hosted instruments under MIDI clips: reading and restoring plug-in
 * state, setting parameters, keeping automation lanes and opening editors. Each test loads clips
 * through the engine, changes something, and then reads the result back at the plug-in's own gain
 * parameter, in the published automation snapshot or in rendered audio. Clips on one row that use
 * the same instrument file share one instance, so a change made through one clip shows on the
 * others. Tests that render configure the virtual device, drain messages and load clips before
 * they call play.
 */
#include "tests/engine_plugin/engine/midi_clip_engine_test.h"
#include "tests/support/allocation_counter.h"

#include <cmath>
#include <functional>
#include <limits>

namespace tramelo_engine::testing
{
namespace
{
class JuceEngineHostedInstrumentEditingTest : public MidiClipEngineTest
{
protected:
    // Looks the parameter up afresh on each call, so after a clip moves to another instance it
    // gives the new instance's parameter. There is no null check: the clip must be loaded with a
    // hosted instrument, or the chain of calls dereferences null.
    juce::AudioProcessorParameter* gainOf(int clip)
    {
        // Index 0 is the parameter that the tests also address by the name "Gain". Its values are
        // normalised, 0 to 1.
        return hosted(clip)->getHostedInstrument()->getInstance()->getParameters()[0];
    }

    // Tests take this number before and after a call: a larger one means the snapshot was rebuilt,
    // an equal one that the call did nothing. Having no snapshot yet counts as 0.
    std::uint64_t automationGeneration()
    {
        const auto snapshot = JuceEngineTestAccess::automationSnapshot(*engine);
        return snapshot != nullptr ? snapshot->generation : 0;
    }

    // Matches the id exactly, so pass it trimmed and in the case it was stored with. An empty
    // result means either no such lane or a lane without points; tests that must tell these apart
    // count the lanes instead.
    std::vector<AutomationPoint> lanePoints(int clip, const juce::String& id)
    {
        for (const auto& lane : engine->instrumentEditing().getMidiClipPluginLanes(clip))
            if (lane.parameterId == id)
                return lane.points;
        return {};
    }
};

// Compares time and value exactly, in order and without tolerance. Expected values must therefore
// be the very floats the engine stores, as clamped limits and untouched inputs are.
bool samePoints(const std::vector<AutomationPoint>& a, const std::vector<AutomationPoint>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].value != b[i].value)
            return false;
    return true;
}

TEST_F(JuceEngineHostedInstrumentEditingTest, StateIsReadFromTheInstanceAndEmptyForBuiltInsAndMissingClips)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, "tramelo.basic_synth")));
    gainOf(0)->setValueNotifyingHost(0.25f);

    const auto text = engine->instrumentEditing().getMidiClipPluginState(0);
    juce::MemoryBlock state;
    ASSERT_TRUE(state.fromBase64Encoding(text));
    // The expected bytes come straight from the processor, so a stale copy kept by the engine
    // could not pass as the current state.
    juce::MemoryBlock expected;
    hosted(0)->getHostedInstrument()->getInstance()->getStateInformation(expected);
    EXPECT_EQ(state, expected);
    EXPECT_EQ(slot(0).hostedInstrumentState, expected) << "the slot keeps what it read";
    EXPECT_EQ(hosted(0)->getHostedInstrument()->getLastState(), expected);

    // Each read keeps the instrument's last state current, so restoring an
    // earlier state after an edit is not taken for no change.
    gainOf(0)->setValueNotifyingHost(0.75f);
    EXPECT_NE(engine->instrumentEditing().getMidiClipPluginState(0), text);
    ASSERT_TRUE(engine->clipSlots().setMidiClipPluginState(0, text));
    EXPECT_FLOAT_EQ(gainOf(0)->getValue(), 0.25f);

    // Clip 1 holds a built-in instrument, 7 was never loaded and -1 is not an index; all three
    // give an empty string.
    for (const int clip : { 1, 7, -1 })
        EXPECT_EQ(engine->instrumentEditing().getMidiClipPluginState(clip), juce::String()) << clip;
}

// An edit made in the plug-in's editor is not read back before an undo
// restores the state read earlier: the restore must still reach the plug-in,
// or live playback keeps the edit while the slot (and so an export) holds
// the restored state.
TEST_F(JuceEngineHostedInstrumentEditingTest, RestoringTheLastReadStateAfterAnUnreadEditTakesTheEditBack)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    gainOf(0)->setValueNotifyingHost(0.25f);
    const auto before = engine->instrumentEditing().getMidiClipPluginState(0);

    gainOf(0)->setValueNotifyingHost(0.75f);
    ASSERT_TRUE(engine->clipSlots().setMidiClipPluginState(0, before));
    EXPECT_FLOAT_EQ(gainOf(0)->getValue(), 0.25f);
    // The state is read again and compared as text, which works because the same parameter value
    // gives the same bytes each time.
    EXPECT_EQ(engine->instrumentEditing().getMidiClipPluginState(0), before) << "the plug-in plays what the slot keeps";
}

// The device reopened at another rate prepares the instance again. What the
// user set in the plug-in's own editor since its state was last read or
// restored must stay: an older state given back would undo those edits.
TEST_F(JuceEngineHostedInstrumentEditingTest, APrepareAtAnotherRateKeepsEditsMadeSinceTheLastStateRead)
{
    ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 512, 0, "test"));
    drainMessages();
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    gainOf(0)->setValueNotifyingHost(0.25f);
    const auto restored = engine->instrumentEditing().getMidiClipPluginState(0);
    // After this the engine has both read and restored a state with the gain at 0.25. If the
    // prepare below gave that state back, the gain would show 0.25 and not the edited value.
    ASSERT_TRUE(engine->clipSlots().setMidiClipPluginState(0, restored));

    // The value differs in each round, 0.75 and then 0.65, so the second round cannot pass on what
    // the first one left.
    float edited = 0.75f;
    // The device starts at 48000, so 44100 comes first: both rounds are then a real change of
    // rate.
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE(rate);
        gainOf(0)->setValueNotifyingHost(edited); // as the plug-in's editor would
        ASSERT_TRUE(engine->devices().configureAudioDevice(rate, 512, 0, "test"));
        drainMessages();
        // Shows that the instance really was prepared again. Without this, the gain check would
        // also pass if the new rate never reached the plug-in.
        ASSERT_EQ(hosted(0)->getHostedInstrument()->getInstance()->getSampleRate(), rate);
        EXPECT_FLOAT_EQ(gainOf(0)->getValue(), edited);
        edited -= 0.1f;
    }
}

TEST_F(JuceEngineHostedInstrumentEditingTest, ParametersAreFoundByTrimmedNameOrIdAndClamped)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, "tramelo.basic_synth")));
    // The base parameter class has no id; JUCE's hosted parameter class adds it, hence the cast.
    const auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(gainOf(0));
    ASSERT_NE(withId, nullptr);
    const auto id = withId->getParameterID();
    const auto padded = " " + id + "  ";
    // The rows run in order on one instance, and the expected value is always clip 0's gain after
    // the call. A row that must change nothing therefore expects what the row before it left:
    // "Cutoff" expects 0.0 from the clamped -3.0, and the NaN row expects the 0.6 set just above
    // it. Keep this in mind when adding or moving rows.
    const struct
    {
        const char* name;
        int clip;
        juce::String parameterId;
        float value;
        float expected;
    } cases[] = {
        { "by name, padded", 0, "  Gain ", 0.4f, 0.4f },
        { "by the plug-in's id, above 1", 0, id, 1.7f, 1.0f },
        { "by the plug-in's id padded, below 0", 0, padded, -3.0f, 0.0f },
        { "no such parameter", 0, "Cutoff", 0.9f, 0.0f },
        { "a built-in clip", 1, "Gain", 0.9f, 0.0f },
        { "no clip there", 5, "Gain", 0.9f, 0.0f },
        { "blank id", 0, "   ", 0.9f, 0.0f },
        { "by name, set", 0, "Gain", 0.6f, 0.6f },
        { "not a number changes nothing", 0, "Gain", std::numeric_limits<float>::quiet_NaN(), 0.6f },
        { "infinity counts as above 1", 0, "Gain", std::numeric_limits<float>::infinity(), 1.0f },
    };
    for (const auto& c : cases)
    {
        engine->instrumentEditing().setMidiClipPluginParameter(c.clip, c.parameterId, c.value);
        // Clip 0 is checked even for the rows aimed at clips 1 and 5, which shows that a call for
        // another clip does not spill over to this instrument.
        EXPECT_FLOAT_EQ(gainOf(0)->getValue(), c.expected) << c.name;
    }
}

TEST_F(JuceEngineHostedInstrumentEditingTest, AutomationPointsAreKeptPerClipAndParameter)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(2, firstRow, "tramelo.basic_synth")));

    auto generation = automationGeneration();
    // The points are given out of order and out of range: { 2000, 1.5 } becomes { 2000, 1.0 } and
    // goes last, { -1000, 0.3 } becomes { 0, 0.3 } and goes first.
    engine->instrumentEditing().setMidiClipPluginAutomationPoints(0, " Gain ", { { 2000.0, 1.5f }, { -1000.0, 0.3f } });
    EXPECT_TRUE(samePoints(lanePoints(0, "Gain"), { { 0.0, 0.3f }, { 2000.0, 1.0f } }))
        << "sorted, times below 0 at 0, values clamped, id trimmed";
    EXPECT_GT(automationGeneration(), generation);

    // Lane ids are case-sensitive: "gain" makes a second lane beside "Gain" on clip 0, hence the
    // count of 2 below.
    engine->instrumentEditing().setMidiClipPluginAutomationPoints(0, "gain", { { 10.0, 0.5f } });
    engine->instrumentEditing().setMidiClipPluginAutomationPoints(1, "Gain", { { 10.0, 0.5f } });
    engine->instrumentEditing().setMidiClipPluginAutomationPoints(2, "Volume", { { 10.0, 0.5f } });
    EXPECT_EQ(engine->instrumentEditing().getMidiClipPluginLanes(0).size(), 2u);
    EXPECT_EQ(engine->instrumentEditing().getMidiClipPluginLanes(2).size(), 1u) << "a built-in clip's lane is kept, bound to nothing";

    engine->instrumentEditing().setMidiClipPluginAutomationPoints(0, "Gain", { { 500.0, 0.9f } });
    EXPECT_TRUE(samePoints(lanePoints(0, "Gain"), { { 500.0, 0.9f } })) << "replaced, not appended";
    EXPECT_EQ(engine->instrumentEditing().getMidiClipPluginLanes(0)[0].parameterId, "Gain") << "creation order kept";

    // Taken again here because the edits above have each moved the generation on. A blank id and a
    // clip that is not loaded must both return before the rebuild.
    generation = automationGeneration();
    for (const auto* blank : { "", "   " })
        engine->instrumentEditing().setMidiClipPluginAutomationPoints(0, blank, { { 0.0, 0.5f } });
    engine->instrumentEditing().setMidiClipPluginAutomationPoints(9, "Gain", { { 0.0, 0.5f } });
    EXPECT_EQ(automationGeneration(), generation) << "nothing to do: no rebuild";

    // The "gain" lane stays, so one lane is left on clip 0.
    engine->instrumentEditing().setMidiClipPluginAutomationPoints(0, "Gain", {});
    EXPECT_EQ(engine->instrumentEditing().getMidiClipPluginLanes(0).size(), 1u) << "an empty list removes the lane";
    generation = automationGeneration();
    engine->instrumentEditing().setMidiClipPluginAutomationPoints(0, "Gain", {});
    EXPECT_GT(automationGeneration(), generation) << "rebuilt even when nothing was removed";

    engine->instrumentEditing().clearMidiClipPluginAutomation(0);
    EXPECT_TRUE(engine->instrumentEditing().getMidiClipPluginLanes(0).empty());
    EXPECT_EQ(engine->instrumentEditing().getMidiClipPluginLanes(1).size(), 1u) << "other clips keep theirs";

    ASSERT_TRUE(engine->clipSlots().unloadClip(1));
    EXPECT_TRUE(engine->instrumentEditing().getMidiClipPluginLanes(1).empty()) << "unloading drops the clip's lanes";
    EXPECT_EQ(engine->clipSlots().unloadClips({ 2 }), 1);
    EXPECT_TRUE(engine->instrumentEditing().getMidiClipPluginLanes(2).empty());
    // The snapshot spans all clips, so this shows that the removals also reached what is published
    // for playback, not just the lists the getters return.
    EXPECT_TRUE(JuceEngineTestAccess::automationSnapshot(*engine)->midiPluginLanes.empty());

    // Deleting a row unloads its clips, lanes and all: a clip loaded later
    // under a freed index must not play the deleted clip's automation.
    const int doomed = engine->addRow("Doomed", 0);
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(3, doomed, instrumentFile())));
    engine->instrumentEditing().setMidiClipPluginAutomationPoints(3, "Gain", { { 0.0, 0.5f } });
    ASSERT_TRUE(engine->deleteRow(doomed));
    EXPECT_TRUE(engine->instrumentEditing().getMidiClipPluginLanes(3).empty());
    EXPECT_TRUE(JuceEngineTestAccess::automationSnapshot(*engine)->midiPluginLanes.empty());
}

TEST_F(JuceEngineHostedInstrumentEditingTest, TheAudioThreadDrivesTheBoundParameterWithoutAllocating)
{
    ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 512, 0, "test"));
    drainMessages();
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    // Starts away from the lane's 0.2, so the value at the end can only have come from the lane.
    gainOf(0)->setValueNotifyingHost(0.9f);
    engine->instrumentEditing().setMidiClipPluginAutomationPoints(0, "Gain", { { 0.0, 0.2f }, { 60000.0, 0.2f } });
    // A lane whose id matches no parameter still takes a place in the snapshot. The audio thread
    // thus meets an unbound lane during the counted blocks too.
    engine->instrumentEditing().setMidiClipPluginAutomationPoints(0, "Missing", { { 0.0, 0.5f } });
    const auto snapshot = JuceEngineTestAccess::automationSnapshot(*engine);
    ASSERT_EQ(snapshot->midiPluginLanes.size(), 2u);
    // Compares addresses: the lane is bound to the parameter object of the live instance itself.
    EXPECT_EQ(snapshot->midiPluginLanes[0].target.parameter, gainOf(0));
    EXPECT_FALSE(snapshot->midiPluginLanes[1].target.isBound()) << "an id that matches nothing binds nothing";

    ASSERT_TRUE(engine->play());
    // Two blocks run uncounted, so work done once when playback starts does not fall into the
    // measured part.
    render(2);
    // Counting is limited to the device callback, because the test's own code around it may
    // allocate freely.
    tramelo::testing::setAllocationCountCondition(&VirtualAudioIODevice::isInsideDeviceCallback);
    tramelo::testing::resetCountedAllocations();
    render(8);
    // The condition is taken away again so that it does not stay in force after this test.
    tramelo::testing::setAllocationCountCondition(nullptr);
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    EXPECT_NEAR(gainOf(0)->getValue(), 0.2f, 1e-6f);
}

// A restored state (an undo, a project's saved state, the row's live voice
// armed with its state) sets every parameter, the automated ones too. A lane
// that holds its value has applied it already and would never apply it
// again, leaving the instrument at the state's value while the lane (and an
// export, which applies the state before the lanes) says otherwise. The
// row's clips and its live voice share one instance: a restore through any
// of them resets what every clip's lane drives.
TEST_F(JuceEngineHostedInstrumentEditingTest, AnAutomatedParameterFollowsItsLaneAfterAStateRestore)
{
    ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 512, 0, "test"));
    drainMessages();
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, instrumentFile())));
    // The rest of the test relies on this: a restore through clip 0 can disturb clip 1's lane only
    // because both drive the same parameter object.
    ASSERT_EQ(gainOf(0), gainOf(1));
    gainOf(0)->setValueNotifyingHost(0.9f);
    // Read while the gain is 0.9 and before any lane exists. Restoring it moves the gain visibly
    // away from the lane's 0.2.
    const auto stateAtNine = engine->instrumentEditing().getMidiClipPluginState(0);
    ASSERT_TRUE(engine->play());

    const struct
    {
        const char* how;
        std::function<bool()> restore;
    } restores[] = {
        { "the first clip's state", [&] { return engine->clipSlots().setMidiClipPluginState(0, stateAtNine); } },
        { "the live voice armed (made, then kept)",
          [&] { return engine->liveMidi().armLiveMidiInstrumentRow(firstRow, instrumentFile(), "Voice", {}, stateAtNine); } },
    };
    for (const auto& r : restores)
        for (const int laneClip : { 0, 1 })
        {
            SCOPED_TRACE(juce::String(r.how) + ", lane on clip " + juce::String(laneClip));
            // 1 - laneClip is the other clip, 1 for 0 and 0 for 1. Its lane from the round before
            // must go, or two lanes would drive the one gain.
            engine->instrumentEditing().clearMidiClipPluginAutomation(1 - laneClip);
            engine->instrumentEditing().setMidiClipPluginAutomationPoints(laneClip, "Gain", { { 0.0, 0.2f }, { 60000.0, 0.2f } });
            // Lets the lane apply its value and then hold it, which is the situation a restore has
            // to break into.
            render(2);
            ASSERT_NEAR(gainOf(0)->getValue(), 0.2f, 1e-6f);
            // The same state is restored twice, so a restore that repeats the last one must make
            // the lane apply again as well.
            for (int restore = 0; restore < 2; ++restore)
            {
                ASSERT_TRUE(r.restore());
                // Checked before the next render, while the state's value still stands. Without
                // it, a restore that did nothing would leave the gain at 0.2 and pass the check
                // below.
                ASSERT_NEAR(gainOf(0)->getValue(), 0.9f, 1e-6f) << "the state reached the plug-in";
                render(2);
                EXPECT_NEAR(gainOf(0)->getValue(), 0.2f, 1e-6f) << "restore " << restore;
            }
        }
}

TEST_F(JuceEngineHostedInstrumentEditingTest, ALaneTakesTheLoopStartsValueOnTheWrapsSampleAndTheNotesKeepTheirTimes)
{
    // The lane halves the instrument's gain from block 1 on; the loop wraps
    // in block 2's middle. From the wrap's sample on the instrument plays the
    // loop start's gain again, not the one from before the wrap until the
    // next block. A note that starts inside the part after the wrap still
    // sounds from its own sample.
    ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 512, 0, "test"));
    drainMessages();
    // Size and rate are read back from the device, since every sample position below is computed
    // from them.
    const int blockSize = device()->getCurrentBufferSizeSamples();
    const double rate = device()->getCurrentSampleRate();
    // Automation times are in milliseconds; at 512 samples and 48000 Hz a block lasts about 10.67.
    // The lane below has two points at this time, which makes a step: 0.5 up to it, 0.25 from it
    // on.
    const double blockMs = blockSize * 1000.0 / rate;
    // With 512 samples this is 1280, which is 256 samples into block 2 (1024 to 1535).
    const int wrap = blockSize * 5 / 2;
    const int lateNote = 200; // samples after the loop's start
    const double beat = 0.5;  // seconds, at the default tempo
    // Note starts are in beats: 200 / 48000 / 0.5 is about 0.0083 beats, or sample 200. The note
    // is long enough to be still sounding at the wrap, so it is the wrap that ends it.
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(
        request(0, firstRow, instrumentFile(), 0, 0.0, { clipNote(60, lateNote / rate / beat, 64.0) })));
    // 0.5 is a gain of 1 on the plug-in's 0..2 scale, 0.25 one of 0.5.
    engine->instrumentEditing().setMidiClipPluginAutomationPoints(
        0, "Gain", { { 0.0, 0.5f }, { blockMs, 0.5f }, { blockMs, 0.25f } });
    // The loop's end is given in seconds, and 2.5 blocks come to the same sample as wrap.
    engine->setLoopRegion(true, 0.0, 2.5 * blockMs / 1000.0);
    ASSERT_TRUE(engine->play());
    const auto out = render(4);
    const auto level = [&](int i) { return std::abs(out.getSample(0, i)); };
    // The note's first sample, in block 0 with the gain at 1, serves as the reference. Later
    // levels are compared with it, so the instrument's own loudness does not matter.
    const float full = level(lateNote);
    ASSERT_GT(full, 0.0f);
    EXPECT_EQ(level(lateNote - 1), 0.0f) << "silent before the note";
    // Sample 1024, the start of block 2: one block past the step and still before the wrap.
    EXPECT_NEAR(level(2 * blockSize), 0.5f * full, 1e-6f);
    EXPECT_NEAR(level(wrap - 1), 0.5f * full, 1e-6f) << "the part before the wrap holds the block start's gain";
    EXPECT_EQ(level(wrap + lateNote - 1), 0.0f) << "the wrap ends the note; it starts again at its time";
    // Sample 1480 with a block of 512. The note is back at its own offset of 200 after the wrap,
    // not at the wrap itself or at the next block.
    EXPECT_NEAR(level(wrap + lateNote), full, 1e-6f) << "the part after the wrap plays the loop start's gain";
    // Block 3 starts 256 samples into the second pass, still before the lane's step at 512, so the
    // gain is 1 here too.
    EXPECT_NEAR(level(3 * blockSize), full, 1e-6f);
}

// A clip that gets a new processor on another row's instance takes its
// automation along; left bound to the old processor, the lane would move the
// old row's instrument and no longer the clip's.
TEST_F(JuceEngineHostedInstrumentEditingTest, AutomationFollowsAClipOntoItsNewInstance)
{
    // Each case is another way for clip 0 to land on a different row; what must hold afterwards is
    // the same for all of them.
    const struct
    {
        const char* name;
        std::function<bool(JuceEngine&, int row)> move;
    } cases[] = {
        { "a move", [](JuceEngine& e, int row) { return e.clipSlots().moveClipToRow(0, row); } },
        { "a timeline batch",
          [](JuceEngine& e, int row) {
              // The raw pointer is not leaked: the juce::var made from it below takes a counted
              // reference and frees the object with the last one.
              auto* set = new juce::DynamicObject();
              set->setProperty("clip", 0);
              set->setProperty("rowId", row);
              // The batch returns how many clips it updated, so 1 means that the single entry was
              // applied.
              return e.clipSlots().updateClipTimelineBatch({ juce::var(set) }) == 1;
          } },
        { "a reload on another row",
          [this](JuceEngine& e, int row) { return e.clipSlots().prepareMidiClipLoad(request(0, row, instrumentFile())); } },
    };
    for (const auto& c : cases)
    {
        const int other = engine->addRow(c.name, 0);
        ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile()))) << c.name;
        // Clip 1 puts an instance on the target row beforehand, so clip 0 has to join that one.
        ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, other, instrumentFile()))) << c.name;
        engine->instrumentEditing().setMidiClipPluginAutomationPoints(0, "Gain", { { 0.0, 0.2f } });
        ASSERT_TRUE(c.move(*engine, other)) << c.name;
        ASSERT_EQ(hosted(0)->getHostedInstrument(), hosted(1)->getHostedInstrument()) << c.name;
        const auto snapshot = JuceEngineTestAccess::automationSnapshot(*engine);
        ASSERT_EQ(snapshot->midiPluginLanes.size(), 1u) << c.name;
        // gainOf looks the parameter up after the move, so this is the new instance's object. A
        // lane still bound to the old row would hold another address.
        EXPECT_EQ(snapshot->midiPluginLanes[0].target.parameter, gainOf(0)) << c.name;
        // Leaves no lane and no clip behind: the next case loads clip 0 on the first row again and
        // expects exactly one lane in the snapshot.
        engine->instrumentEditing().clearMidiClipPluginAutomation(0);
        ASSERT_TRUE(engine->clipSlots().unloadClips({ 0, 1 }) == 2) << c.name;
    }
}

TEST_F(JuceEngineHostedInstrumentEditingTest, EditorsOpenNothingForWhatIsNotAPreparedHostedInstrument)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, "tramelo.basic_synth")));
    // The instrument stays on the clip but is no longer prepared, which tells this case apart from
    // a clip without a hosted instrument.
    hosted(0)->getHostedInstrument()->release();

    EXPECT_FALSE(engine->instrumentEditing().openMidiClipPluginEditor(0)) << "not prepared";
    // The clip that live input is aimed at is seen through an event: one note is sent, and the
    // consumed event names its clip. The editor call that failed above has still aimed it at clip
    // 0.
    ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, 60, 0.5));
    const auto events = engine->liveMidi().consumeLiveMidiInputEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].clip, 0) << "live input is aimed at the clip all the same";

    EXPECT_FALSE(engine->instrumentEditing().openMidiClipPluginEditor(1)) << "a built-in instrument has no editor";
    // No clip was loaded under index 6, and the row id 4711 below belongs to no row this test
    // made.
    EXPECT_FALSE(engine->instrumentEditing().openMidiClipPluginEditor(6));
    EXPECT_FALSE(engine->instrumentEditing().openLiveMidiInstrumentRowEditor(firstRow)) << "the row has no live instrument";
    EXPECT_FALSE(engine->instrumentEditing().openLiveMidiInstrumentRowEditor(4711));
    // The refused calls must leave no editor record behind either.
    EXPECT_TRUE(engine->pluginHost().getWindowsPluginEditorDiagnostics().empty());
}

} // namespace
} // namespace tramelo_engine::testing
