// The editor's chain edits as the timeline calls them, against a fake engine
// with live chains over the real channel: the engine calls, the undo entry
// and its command, the saved chain with its missing plug-ins, the notices,
// analytics, the per-chain queue and the effects clipboard.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/hosted_plugin_restore.h"
#include "app/screens/audio_editor/load/editor_load.h"
#include "app/core/json_text.h"
#include "app/screens/audio_editor/persisted_undo_command_reader.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/widgets/effects_panel/generic_float_param_editor.h"
#include "tests/app/helpers/effect_chains/fake_effect_chain_engine.h"
#include "tests/app/screens/audio_editor/back_to_back_captures.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"
#include "tests/app/widgets/effects_panel/eq_test_support.h"

#include "embedding/async/completer.h"
#include "embedding/async/run_detached.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using testing::FakeEffect;
using Strings = std::vector<std::string>;

// The rows have ids 4, 7 and 9 at indexes 0, 1 and 2. The engine's chains are looked up by index
// and the project's saved chains by id, so row 0 is engine.rows[0] but rowEffects[4]. As no id
// equals an index in use, a mix-up of the two shows up as a wrong or empty chain.
class EditorEffectChainEditsTest : public testing::FakeEffectChainTest
{
protected:
    // The base fixture comes first, then the editor on top of it, then the engine's initialise
    // call, and last the callbacks, which come out of the finished editor. Two tests run TearDown
    // and SetUp again for each of their cases, so everything a case relies on has to be set up
    // here and not in a constructor.
    void SetUp() override
    {
        FakeEffectChainTest::SetUp();
        auto services = testing::editorServiceDoubles();
        // The editor gets a pointer to the fixture's own notice host, so notice() reads what the
        // user would see. The host therefore has to outlive the editor, which TearDown ensures by
        // dropping the editor first.
        services.noticeHost = [this]() -> EditorNoticeHost* { return &notices; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        for (const auto id : { 4, 7, 9 })
        {
            TimelineRow row;
            row.rowId = id;
            state->project().rows.push_back(row);
            state->project().rowStates.emplace_back();
        }
        // The rows were pushed straight into the project, past the editor's own commands, so the
        // state the editor keeps beside each row has to be brought to the new count of three
        // before a test touches a row.
        state->rows().syncRowLocalStateToRowCount();
        state->project().projectId = "p1";
        ASSERT_TRUE(valueOf(TrameloEngine::initialise()));
        callbacks = state->timelineCallbacks();
    }

    // The editor goes before the base fixture takes down what it talks to. A test may already have
    // closed the editor itself; resetting an empty pointer does nothing, so both ways end well.
    // The callbacks were taken from that editor and are not to be called again until SetUp has
    // refilled them.
    void TearDown() override
    {
        state.reset();
        FakeEffectChainTest::TearDown();
    }

    // Reaches through the current editor at each call, so it must not be called after
    // state.reset(). Tests that close the editor midway hold on to the tasks they started and ask
    // nothing more through here.
    EditorEffectChainEdits& edits() { return *state->objects().effectChainEdits; }
    EditorUndoManager& undo() { return state->undoManager(); }

    // Takes the row's index. A bypassed effect is marked in the text, so a chain of Gain and a
    // bypassed Delay reads { "Gain", "Delay(off)" } and one comparison covers order, content and
    // flags.
    Strings ids(std::int64_t row)
    {
        Strings out;
        for (const auto& effect : engine.rows[row])
            out.push_back(effect.id + (effect.bypassed ? "(off)" : ""));
        return out;
    }

    // Takes the row's id, not its index: row 0 is savedIds(4). Flags are left out here, so a test
    // that cares about a saved bypass reads the snapshot's own field.
    Strings savedIds(std::int64_t rowId)
    {
        Strings out;
        for (const auto& effect : state->project().rowEffects[rowId])
            out.push_back(effect.effectId);
        return out;
    }

    // Gives an empty string both when the history is empty and when the newest step carries no
    // command. The two can't be told apart from this alone, which is why tests that expect ""
    // check undoDepth() as well.
    std::string lastCommand()
    {
        const auto history = undo().undoHistoryNewestFirst();
        return history.empty() || ! history[0].command.has_value() ? std::string() : writeJsonText(*history[0].command);
    }

    std::string notice() const { return notices.currentText().toStdString(); }

    // A parameter of the first effect of row 1's chain, or of the master's.
    struct ParamScope
    {
        const char* name;
        // The channel method that carries the value to the engine; the tests read the recorded
        // calls back by this name, or hold its reply.
        const char* engineCall;
        std::function<async::Task<>(embedding::EncodableValue)> live;
        // Takes the parameter id, then the value before and the value after. The id is open here
        // while the live call is tied to Threshold, so a test can also commit a text parameter
        // such as Mode.
        std::function<async::Task<>(std::string, embedding::EncodableValue, embedding::EncodableValue)> commit;
    };
    // The row comes first and the master second. Tests keep their expected commands in arrays of
    // the same order and index them with the scope's position, so a new scope needs an entry at
    // the same place in each. The row's calls go through the timeline's callbacks, the master's
    // straight to the chain edits.
    std::vector<ParamScope> paramScopes()
    {
        using Value = embedding::EncodableValue;
        return {
            { "row", "setTrackEffect", [this](Value v) { return callbacks.onRowEffectParamLive(1, 0, "Threshold", v); },
              [this](std::string id, Value a, Value b) { return callbacks.onRowEffectParamCommitted(1, 0, id, a, b); } },
            { "master", "setMasterEffect", [this](Value v) { return edits().masterEffectParamLive(0, "Threshold", v); },
              [this](std::string id, Value a, Value b) { return edits().masterEffectParamCommitted(0, id, a, b); } },
        };
    }

    // A lane of its own on the row's first effect.
    static AutomationLaneSnapshot firstEffectVolumeLane()
    {
        // The target id is made of the effect's index and the parameter's id, here "fx:0:Volume"
        // for index 0 and Volume. The three fields have to agree, or the lane would name one
        // effect and point at another.
        AutomationLaneSnapshot lane;
        lane.targetId = "fx:0:Volume";
        lane.paramId = "Volume";
        lane.effectIndex = 0;
        lane.points = { { 0.0, 0.4 } };
        return lane;
    }

    // Declared before the editor, which holds a pointer to it: members are destroyed in reverse
    // order, so the host would outlive the editor even without TearDown.
    testing::RecordingNoticeHost notices;
    testing::ScopedAnalyticsRecording analyticsRecording;
    // Held by pointer so that a test can destroy the editor while its tasks still wait on the
    // engine, and so that SetUp can build a fresh one in the middle of a test.
    std::unique_ptr<AudioEditorScreenState2> state;
    TimelineCallbacks callbacks;
};

// Walks one insert that works, one that the engine refuses, and the undo of the first. Only the
// first may leave traces: one undo step, one command, one saved chain and one analytics event.
TEST_F(EditorEffectChainEditsTest, AnInsertIsOneStepAndARefusedOneLeavesNoStep)
{
    // Three effects stand in the chain already, so the insert lands at index 3. That is the
    // insertedIndex in the command, which has to be the place the engine really used for the undo
    // to take out the right effect.
    engine.rows[0] = { { "Gain", "Gain", "fx91" }, { "Delay", "Delay", "fx92" }, { "Chorus", "Chorus", "fx93" } };
    ASSERT_TRUE(finish(callbacks.onInsertRowEffect(0, "Reverb")).succeeded());
    EXPECT_EQ(ids(0), (Strings { "Gain", "Delay", "Chorus", "Reverb" }));
    EXPECT_EQ(undo().undoDepth(), 1);
    EXPECT_EQ(lastCommand(), R"({"type":"rowEffectInsert","row":0,"pathOrName":"Reverb","inserted":true,"insertedIndex":3})");
    EXPECT_EQ(savedIds(4), (Strings { "Gain", "Delay", "Chorus", "Reverb" }));

    engine.refusedInserts.insert("/home/ana/Plugins/Warm Tape.vst3");
    // The call itself still succeeds: a refusal by the engine reaches the user as a notice and not
    // as a failed task. The depth stays at 1, so the undo further down takes back the Reverb and
    // not an empty step.
    ASSERT_TRUE(finish(callbacks.onInsertRowEffect(0, "/home/ana/Plugins/Warm Tape.vst3")).succeeded());
    EXPECT_EQ(undo().undoDepth(), 1);
    EXPECT_EQ(notice(), "Could not load this effect plugin.");

    ASSERT_TRUE(finish(undo().undo()).succeeded());
    EXPECT_EQ(ids(0), (Strings { "Gain", "Delay", "Chorus" }));

    std::vector<std::pair<std::string, Json>> events;
    // rfind with position 0 matches only at the start, so this keeps the events whose name begins
    // with "plugin_" and drops the rest of what the editor reported. By now the refused insert and
    // the undo have run too, so the count of one also shows that neither sent a plug-in event.
    for (const auto& event : analyticsRecording->events)
        if (event.first.rfind("plugin_", 0) == 0)
            events.push_back(event);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "plugin_inserted");
    EXPECT_EQ(writeJsonText(events[0].second), R"({"plugin_name":"Reverb","scope":"track","project_id":"p1","row_index":0})");
}

// A name passes through as it is. A path loses surrounding blanks, its folders and its extension,
// with either kind of slash: a path ending in "VST3\Squash.vst3" becomes "Squash". The folder part
// must not travel, because it can hold a user's account name.
TEST(AnalyticsPluginName, APathTravelsAsItsCatalogueNameOrItsFileNameOnly)
{
    EXPECT_EQ(analyticsPluginName("Reverb"), "Reverb");
    EXPECT_EQ(analyticsPluginName(" /home/ana/.vst3/Warm Tape.vst3 "), "Warm Tape");
    EXPECT_EQ(analyticsPluginName("C:\\Users\\ana\\VST3\\Squash.vst3"), "Squash");
    // The catalogue is matched on the full path as the id. A match wins over the file name, giving
    // "Warm Tape Deluxe" and not "Warm Tape"; a path that isn't listed, like the one to Squash,
    // falls back to the file name.
    const std::vector<Json> catalogue { Json { { "id", "/home/ana/.vst3/Warm Tape.vst3" }, { "name", "Warm Tape Deluxe" } } };
    EXPECT_EQ(analyticsPluginName("/home/ana/.vst3/Warm Tape.vst3", catalogue), "Warm Tape Deluxe");
    EXPECT_EQ(analyticsPluginName("/home/ana/.vst3/Squash.vst3", catalogue), "Squash");
}

// [A, X, B] with X missing on this computer, on row 0 and on the master.
class EditorMissingSlotEditsTest : public EditorEffectChainEditsTest
{
protected:
    // The hook goes on the chain edits that the base SetUp has just created, so the base has to
    // run first. reset() then fills both chains, and tests with several cases call it again
    // between them.
    void SetUp() override
    {
        EditorEffectChainEditsTest::SetUp();
        edits().hooks().onMasterFxGraphChanged = [this] { ++masterReloads; };
        reset();
    }

    // Puts the engine and the project back to the same start: two live effects against three saved
    // slots. It leaves the undo history and masterReloads alone, so tests that loop over cases
    // compare depths with the one they noted before the edit.
    void reset()
    {
        engine.rows[0] = { { "Gain", "Gain", "fx91" }, { "Delay", "Delay", "fx92" } };
        engine.master = { { "Gain", "Gain", "fx71" }, { "Delay", "Delay", "fx72" } };
        auto a = EffectSnapshot::make("Gain", false, Json::object(), "Gain");
        // The saved Gain and Delay carry the instance ids of the live effects, fx91 and fx92,
        // which ties each saved slot to its effect in the engine whatever its place. The missing
        // one in between has no live effect and so gets no id.
        a.runtimeInstanceId = "fx91";
        auto x = EffectSnapshot::make("/plugins/Missing.vst3", false, Json::object(), "Missing", "third_party");
        auto b = EffectSnapshot::make("Delay", false, Json::object(), "Delay");
        b.runtimeInstanceId = "fx92";
        state->project().rowEffects[4] = { a, x, b };
        state->project().masterEffects = { EffectSnapshot::make("Gain", false, Json::object(), "Gain"), x,
                                           EffectSnapshot::make("Delay", false, Json::object(), "Delay") };
        // Registers the middle snapshot as unavailable. The same snapshot sits in the row's chain
        // and in the master's, so one entry serves both, and the tests look it up again after an
        // undo to see that the slot is still known as missing.
        state->objects().unavailableEffectSnapshots.insert(x);
    }

    // Renders each saved slot as its effect id and its live index, with "none" for a slot whose
    // liveIndex is null. The row's slots arrive as JSON through the timeline callback; the
    // master's come as typed values and are rendered in their own test.
    Strings slotText()
    {
        Strings out;
        for (const auto& slot : valueOf(callbacks.rowProjectEffectSlots(0)))
            out.push_back(slot.at("snapshot").at("effectId").get<std::string>() + ":"
                          + (slot.at("liveIndex").is_null() ? std::string("none") : std::to_string(slot.at("liveIndex").get<int>())));
        return out;
    }

    Strings masterIds()
    {
        Strings out;
        for (const auto& effect : engine.master)
            out.push_back(effect.id + (effect.bypassed ? "(off)" : ""));
        return out;
    }

    Strings savedMasterIds()
    {
        Strings out;
        for (const auto& effect : state->project().masterEffects)
            out.push_back(effect.effectId);
        return out;
    }

    // Counts how often the editor reports a changed master chain. It is never set back to zero, so
    // a test notes the value before a step and compares with that.
    int masterReloads = 0;
};

// The saved chain counts three slots, the engine two. Delay is in place 2 of the saved chain, but
// its live index is 1, because the missing plug-in takes no index of its own.
TEST_F(EditorMissingSlotEditsTest, SlotsCountOnlyLiveEffectsAndARemovalKeepsTheMissingOneInPlace)
{
    EXPECT_EQ(slotText(), (Strings { "Gain:0", "/plugins/Missing.vst3:none", "Delay:1" }));
    // The index given is the live one, so 1 means Delay and not the missing slot at place 1 of the
    // saved chain. With the last argument false the removal is a full edit that records a step;
    // the cases for a closed editor pass true for the engine-only kind.
    ASSERT_TRUE(finish(callbacks.onRemoveRowEffect(0, 1, "Delay", false)).succeeded());
    EXPECT_EQ(ids(0), (Strings { "Gain" }));
    EXPECT_EQ(savedIds(4), (Strings { "Gain", "/plugins/Missing.vst3" }));
    EXPECT_EQ(undo().undoDepth(), 1);
    EXPECT_EQ(undo().undoHistoryNewestFirst()[0].description, "Remove track effect");

    ASSERT_TRUE(finish(undo().undo()).succeeded());
    EXPECT_EQ(ids(0), (Strings { "Gain", "Delay" }));
    EXPECT_EQ(savedIds(4), (Strings { "Gain", "/plugins/Missing.vst3", "Delay" }));
    // The slot has to come back both in its place and still marked as unavailable; otherwise the
    // editor would take it for an effect that the engine plays.
    EXPECT_TRUE(state->objects().unavailableEffectSnapshots.contains(state->project().rowEffects[4][1]));
}

// Two quick removals on a chain with a missing plug-in run one after the other.
// A missing plug-in travels with a pasted chain in its place, and one undo
// puts the target back, here and on the master.
TEST_F(EditorMissingSlotEditsTest, APastedChainKeepsItsMissingPluginInPlace)
{
    // The target starts with one effect of its own, which the paste has to replace and the undo
    // has to bring back. The source is row 0, whose saved chain has three slots of which only two
    // are live, so the engine's chain and the saved one differ in length after the paste.
    engine.rows[1] = { { "Chorus", "Chorus", "fx93" } };
    ASSERT_TRUE(finish(edits().copyRowEffects(0)).succeeded());
    ASSERT_TRUE(finish(edits().pasteRowEffects(1)).succeeded());
    EXPECT_EQ(ids(1), (Strings { "Gain", "Delay" }));
    EXPECT_EQ(savedIds(7), (Strings { "Gain", "/plugins/Missing.vst3", "Delay" }));
    ASSERT_TRUE(finish(edits().pasteMasterEffects({})).succeeded());
    EXPECT_EQ(masterIds(), (Strings { "Gain", "Delay" }));
    EXPECT_EQ(savedMasterIds(), (Strings { "Gain", "/plugins/Missing.vst3", "Delay" }));
    EXPECT_EQ(undo().undoDepth(), 2);

    // Undo runs newest first, so the first one takes back the master's paste and the second the
    // row's. The row's saved chain is compared by its id, 7.
    ASSERT_TRUE(finish(undo().undo()).succeeded());
    ASSERT_TRUE(finish(undo().undo()).succeeded());
    EXPECT_EQ(ids(1), (Strings { "Chorus" }));
    EXPECT_EQ(savedIds(7), (Strings { "Chorus" }));
}

// Both removals are asked before either has ended. The second is waited for first on purpose: the
// chain's queue decides the order, not the order in which the tasks are awaited. If the two
// overlapped, one could store a chain that still held the effect the other had taken out. The
// missing slot stays, as neither removal names it.
TEST_F(EditorMissingSlotEditsTest, QuickRemovalsOfOneChainDoNotInterleave)
{
    auto first = callbacks.onRemoveRowEffect(0, 1, "Delay", false);
    auto second = callbacks.onRemoveRowEffect(0, 0, "Gain", false);
    ASSERT_TRUE(finish(second).succeeded());
    ASSERT_TRUE(finish(first).succeeded());
    EXPECT_TRUE(ids(0).empty());
    EXPECT_EQ(savedIds(4), (Strings { "/plugins/Missing.vst3" }));
    EXPECT_EQ(undo().undoDepth(), 2);
}

// An edit's refresh of the saved chain is part of the edit: the removal
// queued right behind it reads and stores the chain only once it is done.
TEST_F(EditorMissingSlotEditsTest, ARemovalRightAfterAnEditSavesTheChainWithTheEditAndWithoutTheRemovedEffect)
{
    using Value = embedding::EncodableValue;
    // Each case makes one edit to the Chorus and says how the saved Chorus has to look once the
    // edit and the removal behind it are done.
    struct Case
    {
        const char* name;
        std::function<async::Task<>()> edit;
        bool bypassed;
        double rate;
    };
    // Index 2 is the Chorus in the live chain Gain, Delay, Chorus; in the saved chain it is at
    // place 3, behind the missing slot. The commit takes Rate from 0.1 to 0.5 and leaves the flag,
    // the bypass sets the flag and leaves Rate at 0.1.
    const Case cases[] = {
        { "a parameter commit", [this] { return callbacks.onRowEffectParamCommitted(0, 2, "Rate", Value(0.1), Value(0.5)); }, false, 0.5 },
        { "a bypass", [this] { return edits().bypassRowEffect(0, 2, true); }, true, 0.1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        FakeEffect chorus { "Chorus", "Chorus", "fx93" };
        chorus.parameters = { { "Rate", 0.1 } };
        engine.rows[0].push_back(chorus);
        auto cSaved = EffectSnapshot::make("Chorus", false, Json { { "Rate", 0.1 } }, "Chorus");
        cSaved.runtimeInstanceId = "fx93";
        state->project().rowEffects[4].push_back(cSaved);

        // The edit's refresh is slow to read the effect it changed.
        engine.hangingParameterReads.insert("Chorus");
        // The edit is started first, then the removal is queued right behind it, and neither is
        // awaited yet. The removal shifts the Chorus from live index 2 to 1, so a refresh that ran
        // after it with the old index would read the wrong place.
        auto editing = c.edit();
        auto removing = callbacks.onRemoveRowEffect(0, 1, "Delay", false);
        // Waits until the edit's read of the Chorus really hangs, which is the moment the two
        // could overlap. Letting the reads go earlier would let the test pass without having met
        // that moment.
        ASSERT_TRUE(runUntil([&] { return ! hanging.empty(); }));
        releaseHanging();
        ASSERT_TRUE(finish(std::move(editing)).succeeded());
        ASSERT_TRUE(finish(std::move(removing)).succeeded());
        ASSERT_TRUE(settle());

        EXPECT_EQ(ids(0), (Strings { "Gain", c.bypassed ? "Chorus(off)" : "Chorus" }));
        EXPECT_EQ(savedIds(4), (Strings { "Gain", "/plugins/Missing.vst3", "Chorus" }));
        // Stops the case here when the chain is too short, since the next line reads place 2
        // without a check of its own.
        ASSERT_EQ(savedIds(4).size(), 3u);
        const auto& saved = state->project().rowEffects[4][2];
        EXPECT_EQ(saved.runtimeInstanceId, "fx93");
        EXPECT_EQ(saved.bypassed, c.bypassed);
        // The default of -1.0 is no value the cases use, so a saved Chorus that lost its Rate
        // fails the comparison instead of matching by chance.
        EXPECT_EQ(saved.params.value("Rate", -1.0), c.rate) << saved.params.dump();
    }
}

// The master's side of the same rule, followed by the removal of the missing slot itself. Live
// effects are removed by live index; the missing one has none, so it is removed by its snapshot.
TEST_F(EditorMissingSlotEditsTest, ARemovalKeepsTheMissingSlotInPlaceAndItsUndoPutsTheEffectBack)
{
    Strings slots;
    for (const auto& slot : valueOf(edits().masterProjectEffectSlots()))
        slots.push_back(slot.snapshot.effectId + ":" + (slot.liveIndex ? std::to_string(*slot.liveIndex) : std::string("none")));
    EXPECT_EQ(slots, (Strings { "Gain:0", "/plugins/Missing.vst3:none", "Delay:1" }));

    ASSERT_TRUE(finish(edits().removeMasterEffect(1, "Delay", false)).succeeded());
    EXPECT_EQ(masterIds(), (Strings { "Gain" }));
    EXPECT_EQ(savedMasterIds(), (Strings { "Gain", "/plugins/Missing.vst3" }));
    ASSERT_EQ(undo().undoDepth(), 1);
    EXPECT_EQ(undo().undoHistoryNewestFirst()[0].description, "Remove master effect");
    // A master removal is stored as a masterPreset command rather than as a removal by index. Only
    // the start of the text is compared, so the test doesn't depend on how the rest of the command
    // is written.
    EXPECT_EQ(lastCommand().rfind(R"({"type":"masterPreset",)", 0), 0u) << lastCommand();

    // The removal may already have raised the counter, so the value is noted here and the undo has
    // to raise it again: what shows the master chain needs to hear of an undo as well as of the
    // edit.
    const auto reloads = masterReloads;
    ASSERT_TRUE(finish(undo().undo()).succeeded());
    EXPECT_EQ(masterIds(), (Strings { "Gain", "Delay" }));
    EXPECT_EQ(savedMasterIds(), (Strings { "Gain", "/plugins/Missing.vst3", "Delay" }));
    EXPECT_TRUE(state->objects().unavailableEffectSnapshots.contains(state->project().masterEffects[1]));
    EXPECT_GT(masterReloads, reloads);

    // The missing slot itself goes without an engine call.
    engine.log.clear();
    // The slot exists only in the project, so taking it out is an undo step and a change of the
    // saved chain, but nothing for the engine. The log was emptied just before, so any call at all
    // would show.
    ASSERT_TRUE(finish(edits().removeUnavailableMasterEffect(state->project().masterEffects[1])).succeeded());
    EXPECT_EQ(savedMasterIds(), (Strings { "Gain", "Delay" }));
    EXPECT_EQ(undo().undoHistoryNewestFirst()[0].description, "Remove unavailable master effect");
    EXPECT_TRUE(engine.log.empty());
}

// Here from and to are places among the saved slots, missing one included. Moving Delay from 2 to
// 0 changes its live index from 1 to 0 and needs the engine. Moving Gain past the missing slot, or
// the missing slot past Gain, changes the saved order only, since Gain stays live 0 and Delay live
// 1.
TEST_F(EditorMissingSlotEditsTest, AProjectReorderMovesTheEngineOnlyWhenALiveIndexChanges)
{
    struct Case
    {
        std::int64_t from, to;
        Strings saved;
        std::string engineStep;   // none: ""
    };
    const Case cases[] = {
        { 2, 0, { "Delay", "Gain", "/plugins/Missing.vst3" }, "reorder 1 0" },
        { 1, 0, { "/plugins/Missing.vst3", "Gain", "Delay" }, "" },
        { 0, 1, { "/plugins/Missing.vst3", "Gain", "Delay" }, "" },
        { 0, 3, { "Gain", "/plugins/Missing.vst3", "Delay" }, "" },   // out of range: nothing
    };
    for (const bool master : { false, true })
        for (const auto& each : cases)
        {
            SCOPED_TRACE((master ? "master " : "row ") + std::to_string(each.from) + " to " + std::to_string(each.to));
            reset();
            engine.log.clear();
            // reset() doesn't empty the history, so each case counts from the depth it starts
            // with.
            const auto depth = undo().undoDepth();
            // The master's reorder returns a task to wait for. The row's goes through a callback
            // that gives nothing back, which is why the history depth is polled below for both.
            if (master)
                ASSERT_TRUE(finish(edits().reorderMasterProjectEffectSlots(each.from, each.to)).succeeded());
            else
                callbacks.onReorderRowProjectEffectSlots(0, each.from, each.to);
            // The chain has three slots, so places 0 to 2 are in range. The one case that moves to
            // 3 has to record nothing, and there the wait below is met at once.
            const auto recorded = each.to < 3 ? 1 : 0;
            ASSERT_TRUE(runUntil([&] { return undo().undoDepth() == depth + recorded; }));
            EXPECT_EQ(master ? savedMasterIds() : savedIds(4), each.saved);
            // The fake engine's log starts an entry with "m " for the master and "0 " for row 0,
            // so moving Delay to the front reads "m reorder 1 0" or "0 reorder 1 0". An empty step
            // means that no engine call at all was logged.
            EXPECT_EQ(engine.log, each.engineStep.empty() ? Strings {} : Strings { (master ? "m " : "0 ") + each.engineStep });
        }
}

// The engine already plays the new chain when the preset is committed, so the commit adds only the
// step. The chain before exists nowhere but in the snapshot handed over, and the undo has to
// rebuild the Limiter from that; the redo then rebuilds both effects of the other snapshot.
TEST_F(EditorEffectChainEditsTest, AMasterPresetIsOneStepWhoseUndoRebuildsTheChainBefore)
{
    const MasterEffectsSnapshot before { { EffectSnapshot::make("Limiter", false, Json::object(), "Limiter") } };
    engine.master = { { "Reverb", "Reverb", "fx72" }, { "Delay", "Delay", "fx73" } };
    const MasterEffectsSnapshot after { { EffectSnapshot::make("Reverb", false, Json::object(), "Reverb"),
                                          EffectSnapshot::make("Delay", false, Json::object(), "Delay") } };
    ASSERT_TRUE(finish(edits().masterPresetCommitted(before, after)).succeeded());
    EXPECT_EQ(undo().undoHistoryNewestFirst().at(0).description, "Load master preset");
    ASSERT_TRUE(finish(undo().undo()).succeeded());
    ASSERT_EQ(engine.master.size(), 1u);
    EXPECT_EQ(engine.master[0].id, "Limiter");
    ASSERT_TRUE(finish(undo().redo()).succeeded());
    ASSERT_EQ(engine.master.size(), 2u);
    EXPECT_EQ(engine.master[1].id, "Delay");
}

// The one clipboard serves both ways: the master's chain onto a row (which
// loses its effect lanes: a master copy carries none) and a row's onto the master.
TEST_F(EditorEffectChainEditsTest, TheMasterChainPastesOntoARowAndARowsOntoTheMasterEachOneStep)
{
    // A freshly made Reverb starts with Mix at 0.0 while the copied one has 30.0. Finding 30.0
    // after the paste therefore proves that the values were carried over and not left at the
    // plug-in's start values.
    engine.parametersOf["Reverb"] = { { "Mix", 0.0 } };
    FakeEffect reverb { "Reverb", "Reverb", "fx71", true };
    reverb.parameters = { { "Mix", 30.0 } };
    engine.master = { { "Limiter", "Limiter", "fx70" }, reverb };
    auto& target = state->project().rowStates[1];
    // Gives the target row an effect lane. It belongs to the Gain that the paste replaces, so
    // keeping it would leave the lane steering whatever effect lands at index 0.
    target.targetLanes.push_back({ firstEffectVolumeLane(), false });
    engine.rows[1] = { { "Gain", "Gain", "fx81" } };

    ASSERT_TRUE(finish(edits().copyMasterEffects()).succeeded());
    EXPECT_EQ(notice(), "Copied master effects.");
    ASSERT_TRUE(state->objects().effectsClipboard.has_value());
    EXPECT_TRUE(state->objects().effectsClipboard->automationLanes.empty());
    // The copies carry no instance ids. An id names one running effect, and a pasted chain is made
    // of new ones; with the old id a copy would be taken for the effect it came from.
    for (const auto& effect : state->objects().effectsClipboard->effects)
        EXPECT_TRUE(effect.runtimeInstanceId.empty());

    ASSERT_TRUE(finish(edits().pasteRowEffects(1)).succeeded());
    EXPECT_EQ(ids(1), (Strings { "Limiter", "Reverb(off)" }));
    EXPECT_EQ(engine.rows[1][1].parameters.at(0).second, 30.0);
    EXPECT_TRUE(state->project().rowStates[1].targetLanes.empty());

    engine.rows[2] = { { "Chorus", "Chorus", "fx82" } };
    // The callback returns no task, so the notice serves as the sign that the copy is done. The
    // clipboard alone wouldn't do, because it still holds the master's chain from before.
    callbacks.onCopyRowEffects(2);
    ASSERT_TRUE(runUntil([&] { return notice() == "Copied row effects."; }));
    int applied = 0;
    // The function passed in runs each time this step changes the master chain, so it is called
    // once for the paste and a second time when the paste is undone.
    ASSERT_TRUE(finish(edits().pasteMasterEffects([&applied] { ++applied; })).succeeded());
    ASSERT_EQ(engine.master.size(), 1u);
    EXPECT_EQ(engine.master[0].id, "Chorus");
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(notice(), "Pasted master effects.");
    EXPECT_EQ(undo().undoHistoryNewestFirst().at(0).description, "Paste master effects");

    ASSERT_TRUE(finish(undo().undo()).succeeded());
    EXPECT_EQ(applied, 2);
    ASSERT_EQ(engine.master.size(), 2u);
    // The undo brings back more than the list of effects: the Reverb is off again and its Mix is
    // 30.0, though the chain in between was a single Chorus.
    EXPECT_TRUE(engine.master[1].bypassed);
    EXPECT_EQ(engine.master[1].parameters.at(0).second, 30.0);
}

// Clearing an empty master and pasting from an empty clipboard each show a notice of their own and
// stop there. The counter proves that they never reported a change: it ends at 2, one for the real
// clear and one for its undo.
TEST_F(EditorEffectChainEditsTest, ClearingTheMasterIsOneStepAndAnEmptyMasterSaysSo)
{
    int applied = 0;
    ASSERT_TRUE(finish(edits().clearMasterEffects([&applied] { ++applied; })).succeeded());
    EXPECT_EQ(notice(), "Master has no effects to clear.");
    ASSERT_TRUE(finish(edits().pasteMasterEffects([&applied] { ++applied; })).succeeded());
    EXPECT_EQ(notice(), "Copy effects first.");
    EXPECT_EQ(undo().undoDepth(), 0);

    engine.master = { { "Limiter", "Limiter", "fx70" }, { "Delay", "Delay", "fx71", true } };
    ASSERT_TRUE(finish(edits().clearMasterEffects([&applied] { ++applied; })).succeeded());
    EXPECT_TRUE(engine.master.empty());
    EXPECT_TRUE(state->project().masterEffects.empty());
    EXPECT_EQ(notice(), "Cleared master effects.");
    // A clear stores the whole chain under the type masterEffectsSnapshot, unlike a master
    // removal, which uses masterPreset. Whatever reads saved commands has to know both.
    EXPECT_EQ(lastCommand().rfind(R"({"type":"masterEffectsSnapshot",)", 0), 0u) << lastCommand();
    ASSERT_TRUE(finish(undo().undo()).succeeded());
    EXPECT_EQ(applied, 2);
    ASSERT_EQ(engine.master.size(), 2u);
    EXPECT_TRUE(engine.master[1].bypassed);
}

// A drag sends many values without waiting for replies, and the commit comes right behind. The
// engine has to get all of them in the order they were made, with the commit last, or it would end
// on an older value than the one recorded.
TEST_F(EditorEffectChainEditsTest, LiveValuesAndTheirCommitReachTheEngineInOrderAsTheirKinds)
{
    using Value = embedding::EncodableValue;
    // In the order of paramScopes(). The row's command names the row and an effectOccurrence; the
    // master's has neither. The values are text and have to stay text in the command.
    const std::string textCommands[] = {
        R"({"type":"rowEffectParam","row":1,"effectIndex":0,"effectOccurrence":0,"paramId":"Mode","oldValue":"Mode 1","newValue":"Mode 3"})",
        R"({"type":"masterEffectParam","effectIndex":0,"paramId":"Mode","oldValue":"Mode 1","newValue":"Mode 3"})",
    };
    const auto scopes = paramScopes();
    for (std::size_t s = 0; s < scopes.size(); ++s)
    {
        const auto& scope = scopes[s];
        SCOPED_TRACE(scope.name);
        FakeEffect compressor { "Compressor", "Compressor", "fx81" };
        compressor.parameters = { { "Threshold", 0.0 } };
        engine.rows[1] = { compressor };
        engine.master = { compressor };
        calls.clear();
        const auto depth = undo().undoDepth();
        std::vector<async::Task<>> sent;
        // The values run from 0.0 down to about -19.9 in steps of 0.1. The tasks are kept but not
        // awaited one by one: finishing the commit is enough, because it can't overtake the values
        // queued before it.
        for (int i = 0; i < 200; ++i)
            sent.push_back(scope.live(Value(-0.1 * i)));
        ASSERT_TRUE(finish(scope.commit("Threshold", Value(0.0), Value(-19.9))).succeeded());
        ASSERT_TRUE(finish(scope.commit("Mode", Value("Mode 1"), Value("Mode 3"))).succeeded());
        const auto sets = callsOf(scope.engineCall);
        // 200 live values and two commits make 202 calls, so none was dropped or merged on the
        // way. The indexes below rely on this count: 0 to 199 are the drag, 200 is the Threshold
        // commit and 201 the Mode commit.
        ASSERT_EQ(sets.size(), 202u);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(argumentOf(sets[static_cast<std::size_t>(i)], "value"), Value(-0.1 * i)) << i;
        EXPECT_EQ(argumentOf(sets[200], "value"), Value(-19.9));
        EXPECT_EQ(argumentOf(sets[201], "value"), Value("Mode 3"));
        // Only the two commits are steps; the live values leave nothing in the history. The undo
        // that follows takes back the newer of the two and sends "Mode 1", as text again.
        EXPECT_EQ(undo().undoDepth(), depth + 2);
        EXPECT_EQ(lastCommand(), textCommands[s]);
        ASSERT_TRUE(finish(undo().undo()).succeeded());
        EXPECT_EQ(argumentOf(callsOf(scope.engineCall).back(), "value"), Value("Mode 1"));
    }
}

// A capture (a deletion of several rows) refuses steps from outside it. A
// parameter let go meanwhile is recorded once the capture ends, on its row's
// chain wherever the capture left the row; one whose row it took records
// nothing.
TEST_F(EditorEffectChainEditsTest, AParameterLetGoDuringACaptureIsRecordedOnceTheCaptureEnds)
{
    using Value = embedding::EncodableValue;
    // Each case describes what the capture does to the rows while the commit waits, and the
    // command that has to come out in the end.
    struct Case
    {
        const char* name;
        bool master;
        int rowsTaken; // from the top, by the capture
        std::string command; // none when nothing is recorded
        bool anotherCapture = false; // begun as soon as the first ends
    };
    // The commit is always made on row 1. If the capture takes one row from the top, that row is
    // now row 0 and the command has to say so; if it takes two, the row itself is gone and nothing
    // may be recorded. The master has no row to lose.
    const Case cases[] = {
        { "master", true, 0, R"({"type":"masterEffectParam","effectIndex":0,"paramId":"Threshold","oldValue":0.0,"newValue":-6.0})" },
        { "row", false, 0,
          R"({"type":"rowEffectParam","row":1,"effectIndex":0,"effectOccurrence":0,"paramId":"Threshold","oldValue":0.0,"newValue":-6.0})" },
        { "row moved up by the capture", false, 1,
          R"({"type":"rowEffectParam","row":0,"effectIndex":0,"effectOccurrence":0,"paramId":"Threshold","oldValue":0.0,"newValue":-6.0})" },
        { "row taken by the capture", false, 2, "" },
        { "row moved up, captures back to back", false, 1,
          R"({"type":"rowEffectParam","row":0,"effectIndex":0,"effectOccurrence":0,"paramId":"Threshold","oldValue":0.0,"newValue":-6.0})",
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh editor, since the cases erase rows and the checks below
        // expect a depth of exactly 0 or 1. The test framework has already run SetUp once and will
        // run TearDown once more at the end, so the pairs stay balanced.
        TearDown();
        SetUp();
        FakeEffect compressor { "Compressor", "Compressor", "fx81" };
        compressor.parameters = { { "Threshold", 0.0 } };
        // Both rows get the same compressor, so a step recorded for row 0 after the rows moved up
        // still finds an effect at index 0.
        engine.rows[0] = engine.rows[1] = engine.master = { compressor };
        // The capture lasts as long as its body's task, and that task ends only when the completer
        // is told to. This lets the test place the commit and the row changes inside the capture.
        async::Completer<> bodyEnds;
        const auto capture = undo().captureActions([&] { return bodyEnds.task(); });
        const auto committing = c.master ? edits().masterEffectParamCommitted(0, "Threshold", Value(0.0), Value(-6.0))
                                         : callbacks.onRowEffectParamCommitted(1, 0, "Threshold", Value(0.0), Value(-6.0));
        // By now all work that can run has run, and the commit is still open: it waits for the
        // capture instead of being turned away or recorded into it.
        ASSERT_TRUE(settle());
        EXPECT_FALSE(committing.isDone());
        auto& project = state->project();
        // Erases from both lists, which run in parallel by row index; leaving one alone would give
        // the remaining row its neighbour's state.
        project.rows.erase(project.rows.begin(), project.rows.begin() + c.rowsTaken);
        project.rowStates.erase(project.rowStates.begin(), project.rowStates.begin() + c.rowsTaken);

        // In the last case a second capture begins as soon as the first one ends, before the
        // waiting commit has had its turn. The commit then has to wait again and still be
        // recorded, on the row's new index.
        std::optional<async::Task<>> second;
        if (c.anotherCapture)
            second = testing::captureOnceEnded(capture, undo());
        bodyEnds.complete();
        ASSERT_TRUE(finish(capture).succeeded());
        if (second)
            ASSERT_TRUE(finish(*second).succeeded());
        ASSERT_TRUE(finish(committing).succeeded());
        ASSERT_TRUE(settle());
        // Checks the count and the text together, because lastCommand() alone gives "" for an
        // empty history and for a step without a command.
        EXPECT_EQ(undo().undoDepth(), c.command.empty() ? 0 : 1);
        EXPECT_EQ(lastCommand(), c.command);
    }
}

// A commit waits for its chain's turn behind the live values still on their
// way to the engine; a capture begun meanwhile refuses it when the turn comes.
// It is recorded once that capture has ended.
TEST_F(EditorEffectChainEditsTest, AParameterCommitWaitingForItsChainWhenACaptureBeginsIsRecordedOnceItEnds)
{
    using Value = embedding::EncodableValue;
    // In the order of paramScopes(), row first and then master, as the loop picks the scope by the
    // same index.
    const std::string commands[] = {
        R"({"type":"rowEffectParam","row":1,"effectIndex":0,"effectOccurrence":0,"paramId":"Threshold","oldValue":0.0,"newValue":-6.0})",
        R"({"type":"masterEffectParam","effectIndex":0,"paramId":"Threshold","oldValue":0.0,"newValue":-6.0})",
    };
    for (std::size_t s = 0; s < std::size(commands); ++s)
    {
        TearDown();
        SetUp();
        // Taken after SetUp on purpose, so that the scope belongs to the case's own editor.
        const auto c = paramScopes()[s];
        SCOPED_TRACE(c.name);
        FakeEffect compressor { "Compressor", "Compressor", "fx81" };
        compressor.parameters = { { "Threshold", 0.0 } };
        engine.rows[1] = engine.master = { compressor };
        // Keeps the reply to the live value back, so the live call occupies the chain and the
        // commit queues behind it. The order matters: the commit has to be waiting before the
        // capture begins, which is what sets this apart from a commit made during a capture.
        held.insert(c.engineCall);
        const auto sending = c.live(Value(-6.0));
        const auto committing = c.commit("Threshold", Value(0.0), Value(-6.0));
        ASSERT_TRUE(settle());
        async::Completer<> bodyEnds;
        const auto capture = undo().captureActions([&] { return bodyEnds.task(); });
        // The name comes off the list before the held reply is let go; otherwise the commit's own
        // call, which uses the same method, would be held in turn and the test would stall.
        held.clear();
        releaseHeld();
        ASSERT_TRUE(finish(sending).succeeded());
        ASSERT_TRUE(settle());
        // The chain's turn has come and the live value is through, yet the history is still empty
        // because the capture is open. The step may appear only after the body ends.
        EXPECT_EQ(undo().undoDepth(), 0);
        bodyEnds.complete();
        ASSERT_TRUE(finish(capture).succeeded());
        EXPECT_TRUE(finish(committing).succeeded());
        ASSERT_TRUE(settle());
        EXPECT_EQ(undo().undoDepth(), 1);
        EXPECT_EQ(lastCommand(), commands[s]);
    }
}

// A slider's commit still on its way to the engine is the newest step: the
// undo pressed meanwhile takes back that commit, not the step before it.
TEST_F(EditorEffectChainEditsTest, AnUndoPressedWhileAParameterCommitIsUnderWayUndoesThatCommit)
{
    using Value = embedding::EncodableValue;
    FakeEffect compressor { "Compressor", "Compressor", "fx81" };
    compressor.parameters = { { "Threshold", 0.0 } };
    engine.rows[1] = { compressor };
    // This is the older step, on another row. If the undo didn't wait for the commit, this insert
    // would be the newest one in the history and would be taken back by mistake.
    ASSERT_TRUE(finish(callbacks.onInsertRowEffect(0, "Reverb")).succeeded());

    // Started but not awaited, so the undo on the next line is pressed while the commit is still
    // under way.
    auto committing = callbacks.onRowEffectParamCommitted(1, 0, "Threshold", Value(0.0), Value(-12.0));
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    ASSERT_TRUE(finish(std::move(committing)).succeeded());

    EXPECT_EQ(ids(0), (Strings { "Reverb" })) << "the insert before the commit was undone";
    EXPECT_EQ(argumentOf(callsOf("setTrackEffect").back(), "value"), Value(0.0));
    // Of the two steps made, the insert is still done and the commit is undone, which leaves one
    // on each side. The engine's last value is 0.0, the one from before the commit.
    EXPECT_EQ(undo().undoDepth(), 1);
    EXPECT_EQ(undo().redoDepth(), 1);
}

// An undo pressed while a slider is still dragged takes back the drag so far,
// as its own step; the rest of that press (more drag, the release) changes nothing.
TEST_F(EditorEffectChainEditsTest, AnUndoPressedWhileASliderIsDraggedTakesBackTheDragSoFar)
{
    using Value = embedding::EncodableValue;
    FakeEffect compressor { "Compressor", "Compressor", "fx81" };
    compressor.parameters = { { "Threshold", 0.0 } };
    engine.rows[1] = { compressor };
    // Where the drag began is kept here, outside the slider, and the slider reads and writes it
    // through the two callbacks below. It is empty while no drag is under way.
    std::optional<double> dragStart;
    widgets::ParamEditorCallbacks page;
    // The slider's callbacks return nothing, so the tasks are started detached and the test waits
    // with settle() instead of awaiting each of them.
    page.commit = [this](double a, double b) {
        async::runDetached(callbacks.onRowEffectParamCommitted(1, 0, "Threshold", Value(a), Value(b)));
    };
    page.readDragStart = [&dragStart] { return dragStart; };
    page.writeDragStart = [&dragStart](std::optional<double> v) { dragStart = v; };
    page.localChange = [](double) {};
    page.send = [this](double v) { async::runDetached(callbacks.onRowEffectParamLive(1, 0, "Threshold", Value(v))); };
    auto editor = widgets::buildGenericFloatParamEditor("Compressor", testing::eqFloatParam("Threshold", 0.0, -60.0, 0.0, 0.0), page);
    auto& slider = editor->getSlider();
    // To a place along the slider's travel.
    const auto drag = [&slider](double position) {
        // Moves the slider without its own notification and then calls the handler by hand, so
        // that each drag step reports exactly one change.
        slider.slider().setValue(position, juce::dontSendNotification);
        slider.parameters().onChanged(position);
    };

    // The press begins at position 1.0 and the drag goes to 0.5. The handlers take places along
    // the travel, not parameter values; the value the engine gets is worked out from the place.
    slider.parameters().onChangeStart(1.0);
    drag(0.5);
    settle();
    ASSERT_FALSE(callsOf("setTrackEffect").empty());
    // Makes sure that the drag has moved the engine away from 0.0 first. Without this the check
    // after the undo would also pass if nothing had ever been sent.
    ASSERT_NE(argumentOf(callsOf("setTrackEffect").back(), "value"), Value(0.0)) << "the drag reached the engine";
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    EXPECT_EQ(argumentOf(callsOf("setTrackEffect").back(), "value"), Value(0.0)) << "the drag so far was taken back";
    EXPECT_EQ(undo().undoDepth(), 0);
    EXPECT_EQ(undo().redoDepth(), 1);

    // The same press goes on after the undo: another drag step and the release. Neither may send a
    // value or record a step, or the undone drag would come back, and a new step would also cost
    // the user the redo.
    const auto sent = callsOf("setTrackEffect").size();
    drag(0.2);
    slider.parameters().onChangeEnd(0.2);
    settle();
    EXPECT_EQ(callsOf("setTrackEffect").size(), sent);
    EXPECT_EQ(undo().undoDepth(), 0);
    EXPECT_EQ(undo().redoDepth(), 1);
}

TEST_F(EditorEffectChainEditsTest, APastedChainReplacesTheRowsEffectsAndLanesAndOneUndoPutsThemBack)
{
    // New copies of both effects start with Mix at 0.0, so the 30.0 found after the paste can only
    // have come with the copied chain.
    engine.parametersOf["Reverb"] = { { "Mix", 0.0 } };
    engine.parametersOf["Delay"] = { { "Mix", 0.0 } };
    FakeEffect reverb { "Reverb", "Reverb", "fx81" };
    reverb.parameters = { { "Mix", 30.0 } };
    FakeEffect delay { "Delay", "Delay", "fx82", true };
    delay.parameters = { { "Mix", 20.0 } };
    engine.rows[0] = { reverb, delay };
    auto& source = state->project().rowStates[0];
    AutomationLaneSnapshot lane;
    lane.targetId = "fx:1:Mix";
    lane.label = "Mix";
    // The lane steers effect 1, the Delay, so it makes sense on the target only together with the
    // whole chain in the same order.
    lane.effectIndex = 1;
    lane.paramId = "Mix";
    lane.points = { { 0.0, 0.2 }, { 1000.0, 0.8 } };
    source.targetLanes.push_back({ lane, false });
    source.selectedAutomationTargetId = "fx:1:Mix";

    auto& target = state->project().rowStates[2];
    // The volume curve belongs to the row and not to an effect, so it has to outlast the paste.
    // The effect lane added next belongs to the Gain being replaced and has to go.
    target.volumeAutomation = { { 0.0, 0.5 }, { 500.0, 0.9 } };
    target.targetLanes.push_back({ firstEffectVolumeLane(), false });
    engine.rows[2] = { { "Gain", "Gain", "fx83" } };
    // A copy, not a reference: target changes with the paste, and the checks after it need the
    // state from before.
    const auto targetBefore = target;

    callbacks.onCopyRowEffects(0);
    ASSERT_TRUE(runUntil([&] { return state->objects().effectsClipboard.has_value(); }));
    EXPECT_EQ(notice(), "Copied row effects.");
    for (const auto& effect : state->objects().effectsClipboard->effects)
        EXPECT_TRUE(effect.runtimeInstanceId.empty());

    ASSERT_TRUE(finish(edits().pasteRowEffects(2)).succeeded());
    EXPECT_EQ(ids(2), (Strings { "Reverb", "Delay(off)" }));
    EXPECT_EQ(engine.rows[2][0].parameters.at(0).second, 30.0);
    const auto& pasted = state->project().rowStates[2];
    // One lane is left, the source's. The target's "fx:0:Volume" is gone, and the selection
    // follows the source to "fx:1:Mix" as well, since the lanes and the selection are pasted as
    // one with the chain.
    ASSERT_EQ(pasted.targetLanes.size(), 1u);
    EXPECT_EQ(pasted.targetLanes[0].lane.targetId, "fx:1:Mix");
    EXPECT_EQ(pasted.volumeAutomation, targetBefore.volumeAutomation);
    EXPECT_EQ(pasted.selectedAutomationTargetId, std::optional<std::string>("fx:1:Mix"));
    EXPECT_EQ(notice(), "Pasted row effects.");
    EXPECT_EQ(undo().undoDepth(), 1);

    ASSERT_TRUE(finish(undo().undo()).succeeded());
    EXPECT_EQ(ids(2), (Strings { "Gain" }));
    EXPECT_EQ(state->project().rowStates[2].targetLanes, targetBefore.targetLanes);
    // The selection has to go back too: "fx:1:Mix" would name a lane that the row no longer has
    // once the Gain is back alone.
    EXPECT_EQ(state->project().rowStates[2].selectedAutomationTargetId, std::optional<std::string>("volume"));
}

// The paste says it pasted even when a slot could not be rebuilt: the slot
// is not lost but kept as saved and shown failed among the restore notices.
TEST_F(EditorEffectChainEditsTest, ASlotAPasteCannotRebuildStaysInTheChainAsAFailedRestore)
{
    engine.rows[0] = { { "Reverb", "Reverb", "fx81" }, { "Delay", "Delay", "fx82" } };
    callbacks.onCopyRowEffects(0);
    ASSERT_TRUE(runUntil([&] { return state->objects().effectsClipboard.has_value(); }));
    // Set only after the copy is complete, so the refusal meets the paste's rebuild of the Delay
    // and nothing before it.
    engine.refusedInserts = { "Delay" };

    ASSERT_TRUE(finish(edits().pasteRowEffects(2)).succeeded());
    EXPECT_EQ(notice(), "Pasted row effects.");
    EXPECT_EQ(ids(2), (Strings { "Reverb" }));
    EXPECT_EQ(savedIds(9), (Strings { "Reverb", "Delay" })) << "the failed slot was dropped from the project";
    // The key is made of the row's id, the slot's place and the effect's id: 9, 1 and Delay. It
    // uses the id and not the index 2, so the entry still belongs to the same row if rows move.
    const auto* failed = state->projectLoad().hostedPluginRestoreEntries().find("rowFx|rowId:9|1|Delay");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->status, HostedPluginRestoreStatus::failed);
    EXPECT_EQ(state->projectLoad().activePluginRestoreNoticeCount(), 1);
}

TEST_F(EditorEffectChainEditsTest, APresetIsOneStepWhoseUndoRebuildsTheChainBefore)
{
    engine.rows[1] = { { "Gain", "Gain", "fx81" } };
    // A row snapshot starts with the row's index and its id, here index 1 and id 7. The effects
    // stand for the chain before the preset and are all the undo has to rebuild it from.
    const RowEffectsSnapshot before { 1, 7, { EffectSnapshot::make("Gain", false, Json::object(), "Gain") } };
    engine.rows[1] = { { "Reverb", "Reverb", "fx82" }, { "Delay", "Delay", "fx83" } };
    const RowEffectsSnapshot after { 1, 7, { EffectSnapshot::make("Reverb", false, Json::object(), "Reverb"),
                                             EffectSnapshot::make("Delay", false, Json::object(), "Delay") } };
    // The engine already plays the preset at this point. The commit only records the step, and the
    // undo and redo then rebuild the chain in the engine from the two snapshots.
    ASSERT_TRUE(finish(callbacks.onRowPresetLoaded(before, after)).succeeded());
    EXPECT_EQ(undo().undoHistoryNewestFirst().at(0).description, "Load track preset");
    ASSERT_TRUE(finish(undo().undo()).succeeded());
    EXPECT_EQ(ids(1), (Strings { "Gain" }));
    ASSERT_TRUE(finish(undo().redo()).succeeded());
    EXPECT_EQ(ids(1), (Strings { "Reverb", "Delay" }));
}

// A chain that an undo or redo rebuilds keeps the chain's turn until its last
// bind: an effect added while a plug-in is slow to list its parameters lands
// after the rebuilt chain and keeps its own settings.
TEST_F(EditorEffectChainEditsTest, AnEffectAddedWhileAStepRebuildsTheChainWaitsForTheRebuild)
{
    engine.parametersOf["VST3:Drive"] = { { "Amount", 0.0 } };
    engine.parametersOf["Reverb"] = { { "Mix", 0.0 } };
    engine.parametersOf["Delay"] = { { "Mix", 0.0 } };
    // Only the Drive is slow to list its parameters, and it comes first in the chain. The rebuild
    // therefore pauses with the Drive in place and the Reverb still to come, which is the gap the
    // new effect could slip into.
    engine.lateParameters["VST3:Drive"] = 3;
    // The Drive is a hosted plug-in. Hosting is switched on, and the plug-in list is marked as
    // scanned with the Drive in it, so that the editor knows the plug-in the rebuild asks for.
    state->objects().platformCapabilities.externalPluginHosting = true;
    state->fields().desktopPlugins.desktopPluginsScanned = true;
    state->fields().desktopPlugins.desktopPlugins = { Json { { "id", "VST3:Drive" }, { "name", "Drive" } } };
    const EffectChain rebuilt { EffectSnapshot::make("VST3:Drive", false, Json { { "Amount", 0.8 } }, "Drive"),
                                EffectSnapshot::make("Reverb", true, Json { { "Mix", 30.0 } }, "Reverb") };
    struct Case
    {
        const char* name;
        // Leaves the history so that the rebuild which follows, an undo or a redo, has to build
        // the chain of Drive and Reverb.
        std::function<async::Task<>()> makeStep;
        std::function<async::Task<EditorUndoActionPtr>()> rebuild;
    };
    const Case cases[] = {
        { "the redo of a paste",
          [&] {
              // The clipboard is filled directly, so no source row is needed. The paste is then
              // undone at once, which puts it on the redo side; the second then() drops the undone
              // action, because the case wants a task without a value.
              engine.rows[1].clear();
              state->objects().effectsClipboard = EffectsClipboardEntry { rebuilt, {}, {}, std::nullopt };
              return edits().pasteRowEffects(1).then([this] { return undo().undo().then([](const EditorUndoActionPtr&) {}); });
          },
          [this] { return undo().redo(); } },
        { "the undo of a preset",
          [&] {
              engine.rows[1] = { { "Gain", "Gain", "fx81" } };
              // The chain to rebuild is given as the one before the preset and the Gain as the one
              // after, so undoing this step rebuilds Drive and Reverb.
              return edits().rowPresetCommitted(RowEffectsSnapshot { 1, 7, rebuilt },
                                                RowEffectsSnapshot { 1, 7, { EffectSnapshot::make("Gain", false, Json::object(), "Gain") } });
          },
          [this] { return undo().undo(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(finish(c.makeStep()).succeeded());
        auto rebuilding = c.rebuild();
        // Waits for the middle of the rebuild: the Drive is in and the Reverb is not. An insert
        // asked here would land between the two if it didn't wait for the chain's turn.
        ASSERT_TRUE(runUntil([&] { return ids(1) == Strings { "VST3:Drive" }; }));
        auto inserting = edits().insertRowEffect(1, "Delay");
        ASSERT_TRUE(finish(std::move(rebuilding)).succeeded());
        ASSERT_TRUE(finish(std::move(inserting)).succeeded());

        // The Delay comes last, after the whole rebuilt chain. At index 1, between the two, it
        // would stand where the rebuild expects the Reverb and could be given the Reverb's Mix or
        // flag.
        EXPECT_EQ(ids(1), (Strings { "VST3:Drive", "Reverb(off)", "Delay" }));
        // Within this loop the lambda hides the helper of the same name used elsewhere. It returns
        // the first parameter of the effect with that id, or -1.0 when there is none, which none
        // of the expected values equals.
        const auto valueOf = [this](const std::string& id) {
            for (const auto& effect : engine.rows[1])
                if (effect.id == id)
                    return effect.parameters.at(0).second;
            return -1.0;
        };
        EXPECT_EQ(valueOf("VST3:Drive"), 0.8);
        EXPECT_EQ(valueOf("Reverb"), 30.0);
        EXPECT_EQ(valueOf("Delay"), 0.0) << "the Delay keeps its own values";
        Strings live;
        Strings saved;
        for (const auto& effect : engine.rows[1])
            live.push_back(effect.instanceId);
        // The saved chain is refreshed by work that may still be running when the insert ends, so
        // the match is waited for. Instance ids are compared and not effect ids, so a saved slot
        // that points at an effect from before the rebuild fails.
        ASSERT_TRUE(runUntil([&] {
            saved.clear();
            for (const auto& effect : state->project().rowEffects[7])
                saved.push_back(effect.runtimeInstanceId);
            return saved == live;
        })) << "saved " << ::testing::PrintToString(saved) << ", live " << ::testing::PrintToString(live);
    }
}

// Nothing has been copied yet and row 1 has no effects, so both calls end early with a notice that
// gives the reason. Both still succeed, as having nothing to do is not an error for the caller.
TEST_F(EditorEffectChainEditsTest, ClearingOrPastingNothingShowsWhyAndRecordsNoStep)
{
    ASSERT_TRUE(finish(edits().clearRowEffects(1)).succeeded());
    EXPECT_EQ(notice(), "This row has no effects to clear.");
    ASSERT_TRUE(finish(edits().pasteRowEffects(1)).succeeded());
    EXPECT_EQ(notice(), "Copy effects first.");
    EXPECT_EQ(undo().undoDepth(), 0);
}

// An empty chain pasted where there is nothing to replace changes nothing:
// no step, and the redo history stays. Where there is something (an effect,
// an effect lane) the paste still replaces it as one step.
TEST_F(EditorEffectChainEditsTest, AnEmptyChainPastedOntoNothingRecordsNoStep)
{
    engine.rows[0] = { { "Gain", "Gain", "fx81" } };
    ASSERT_TRUE(finish(edits().bypassRowEffect(0, 0, true)).succeeded());
    // A step made and undone leaves one entry to redo. It is the probe for the cases below: a
    // paste that records a step empties the redo side, one that doesn't leaves it at 1.
    ASSERT_TRUE(finish(undo().undo()).succeeded());
    ASSERT_EQ(undo().redoDepth(), 1);
    // Row 1 is empty, and copying it still fills the clipboard, with a chain of no effects. That
    // differs from an empty clipboard, which would answer with "Copy effects first.".
    ASSERT_TRUE(finish(edits().copyRowEffects(1)).succeeded());
    ASSERT_TRUE(state->objects().effectsClipboard.has_value());

    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        std::function<async::Task<>()> paste;
        const char* notice;
        // Whether the paste had something to replace and so has to count as a step.
        bool step;
    };
    // The cases without a step run first, while the undone bypass is still the entry to redo. A
    // lane alone is enough for a step, since a paste replaces the lanes as well as the effects.
    const Case cases[] = {
        { "empty row", [] {}, [this] { return edits().pasteRowEffects(2); }, "Pasted row effects.", false },
        { "empty master", [] {}, [this] { return edits().pasteMasterEffects([] {}); }, "Pasted master effects.", false },
        { "row with an effect", [] {}, [this] { return edits().pasteRowEffects(0); }, "Pasted row effects.", true },
        { "row with an effect lane only",
          [this] { state->project().rowStates[2].targetLanes.push_back({ firstEffectVolumeLane(), false }); },
          [this] { return edits().pasteRowEffects(2); }, "Pasted row effects.", true },
        { "master with an effect", [this] { engine.master = { { "Limiter", "Limiter", "fx70" } }; },
          [this] { return edits().pasteMasterEffects([] {}); }, "Pasted master effects.", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.setUp();
        const auto depth = undo().undoDepth();
        ASSERT_TRUE(finish(c.paste()).succeeded());
        EXPECT_EQ(notice(), c.notice);
        EXPECT_EQ(undo().undoDepth(), depth + (c.step ? 1 : 0));
        // A recorded step clears the redo side, so it drops from 1 to 0; without one the entry has
        // to survive.
        EXPECT_EQ(undo().redoDepth(), c.step ? 0 : 1);
        // Undoing the paste restores what it replaced and also puts one entry back on the redo
        // side, so the next case starts from the same count of 1.
        if (c.step)
            ASSERT_TRUE(finish(undo().undo()).succeeded());
    }
    EXPECT_EQ(ids(0), (Strings { "Gain" }));
    ASSERT_TRUE(finish(undo().redo()).succeeded());
    // The last paste recorded was the master's, so it is the one the redo finds. The bypass that
    // stood there at the start went with the first real step.
    EXPECT_EQ(undo().undoHistoryNewestFirst().at(0).description, "Paste master effects");
}

// A read-only project still copies a chain; nothing else of the clipboard or
// the bypass changes the engine, the saved chains or the history.
TEST_F(EditorEffectChainEditsTest, AReadOnlyProjectCopiesButChangesNothing)
{
    engine.rows[0] = { { "Gain", "Gain", "fx81" } };
    engine.rows[1] = { { "Chorus", "Chorus", "fx82" } };
    engine.master = { { "Limiter", "Limiter", "fx70" } };
    ASSERT_TRUE(finish(edits().copyRowEffects(0)).succeeded());
    state->setCanMutateProject(false);
    // The copy works without the right to change the project, because it reads the chain and
    // writes only the clipboard. Chorus replaces the Gain copied before, which shows that this
    // copy really ran.
    ASSERT_TRUE(finish(edits().copyRowEffects(1)).succeeded());
    EXPECT_EQ(notice(), "Copied row effects.");
    ASSERT_TRUE(state->objects().effectsClipboard.has_value());
    EXPECT_EQ(state->objects().effectsClipboard->effects.at(0).effectId, "Chorus");
    // A copy of all the saved chains, against which each refused call is compared, so a change to
    // another row would show too.
    const auto savedBefore = state->project().rowEffects;
    calls.clear();
    // Each of these ends as a success that did nothing. The notice still reads "Copied row
    // effects." after each one, so they don't put a message of their own in its place either.
    const std::vector<std::pair<const char*, std::function<async::Task<>()>>> refused {
        { "row paste", [this] { return edits().pasteRowEffects(0); } },
        { "row clear", [this] { return edits().clearRowEffects(1); } },
        { "master paste", [this] { return edits().pasteMasterEffects({}); } },
        { "master clear", [this] { return edits().clearMasterEffects({}); } },
        { "bypass", [this] { return edits().toggleGlobalFxBypass(true); } },
    };
    for (const auto& [name, run] : refused)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(finish(run()).succeeded());
        EXPECT_EQ(ids(0), (Strings { "Gain" }));
        EXPECT_EQ(ids(1), (Strings { "Chorus" }));
        ASSERT_EQ(engine.master.size(), 1u);
        EXPECT_FALSE(engine.master[0].bypassed);
        EXPECT_EQ(state->project().rowEffects, savedBefore);
        EXPECT_EQ(undo().undoDepth(), 0);
        EXPECT_FALSE(edits().globalFxBypassed());
        EXPECT_EQ(notice(), "Copied row effects.");
    }
    // The bypass would have set the gain of the rows before anything else could be seen of it, so
    // the test also makes sure that no such call went out.
    EXPECT_TRUE(callsOf("setRowGain").empty());
}

// Rights lost while a paste or a clear reads the chain it replaces: nothing
// changes, and no notice says it was done.
TEST_F(EditorEffectChainEditsTest, APasteOrClearWhoseRightsGoWhileItReadsTheChainChangesAndSaysNothing)
{
    using List = embedding::EncodableList;
    struct Case
    {
        const char* name;
        // The channel method with which the edit reads the chain it is about to replace. Holding
        // its reply stops the edit between its check at the start and its first change.
        const char* firstRead;
        // The reply given once the rights are gone. It matches the chain the engine holds, so the
        // edit has no other reason to stop: row 2 is empty, row 1 has the Chorus and the master
        // the Limiter.
        List chainRead;
        std::function<async::Task<>()> run;
    };
    const std::vector<Case> cases {
        { "row paste", "getTrackEffectIdsForRow", {}, [this] { return edits().pasteRowEffects(2); } },
        { "row clear", "getTrackEffectIdsForRow", { embedding::EncodableValue("Chorus") }, [this] { return edits().clearRowEffects(1); } },
        { "master paste", "getMasterEffectIds", { embedding::EncodableValue("Limiter") }, [this] { return edits().pasteMasterEffects({}); } },
        { "master clear", "getMasterEffectIds", { embedding::EncodableValue("Limiter") }, [this] { return edits().clearMasterEffects({}); } },
    };
    engine.rows[0] = { { "Gain", "Gain", "fx81" } };
    engine.rows[1] = { { "Chorus", "Chorus", "fx82" } };
    engine.master = { { "Limiter", "Limiter", "fx70" } };
    ASSERT_TRUE(finish(edits().copyRowEffects(0)).succeeded());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        held.insert(c.firstRead);
        auto running = c.run();
        ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; }));
        // The order is the point here: the edit began with the rights, and they go while it waits
        // for the reply. It has to check them again after the wait and not rely on what it found
        // at the start.
        state->setCanMutateProject(false);
        // Nothing more is held from here on, so an edit that went on regardless would reach the
        // engine, and the checks below would see it.
        held.clear();
        releaseHeld(embedding::MethodReply::makeSuccess(embedding::EncodableValue(c.chainRead)));
        ASSERT_TRUE(finish(running).succeeded());
        EXPECT_TRUE(ids(2).empty());
        EXPECT_EQ(ids(1), (Strings { "Chorus" }));
        ASSERT_EQ(engine.master.size(), 1u);
        EXPECT_EQ(engine.master[0].id, "Limiter");
        EXPECT_EQ(undo().undoDepth(), 0);
        EXPECT_EQ(notice(), "Copied row effects.");
        // Gives the rights back for the next case, which has to start as a permitted edit.
        state->setCanMutateProject(true);
    }
}

// A hosted plug-in's insert first waits for the engine's plug-in list, which
// may take a whole scan: rights lost meanwhile are no plug-in that failed to load.
TEST_F(EditorEffectChainEditsTest, AHostedInsertWhoseRightsGoWhileThePluginListIsReadBlamesNoPlugin)
{
    state->objects().platformCapabilities.externalPluginHosting = true;
    engine.rows[1] = { { "Chorus", "Chorus", "fx82" } };
    held.insert("scanPlugins");
    auto inserting = edits().insertRowEffect(1, "VST3:Drive");
    // One held reply means that the insert has got as far as the plug-in list and has not yet
    // asked for the plug-in itself.
    ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; }));
    state->setCanMutateProject(false);
    held.clear();
    releaseHeld();
    ASSERT_TRUE(finish(inserting).succeeded());
    EXPECT_EQ(ids(1), (Strings { "Chorus" }));
    EXPECT_EQ(undo().undoDepth(), 0);
    // Searches all the notices shown and not only the current one, since a later notice could have
    // covered the wrong one.
    EXPECT_EQ(std::count(notices.texts.begin(), notices.texts.end(), "Could not load this effect plugin."), 0)
        << ::testing::PrintToString(notices.texts);
}

// The bypass forces three things: each effect off, each row to a neutral gain and pan, and the
// volume curves flat. Turning it off undoes only what it changed, so the Delay that was off before
// stays off. None of this is a step in the history.
TEST_F(EditorEffectChainEditsTest, TheGlobalBypassSilencesEveryEffectAndPutsBackOnlyWhatItChanged)
{
    // Values away from the neutral ones, so that both the forcing and the return show in the
    // calls. While the bypass is on, the engine is sent 2.0 and 0.5 and the project keeps 1.4 and
    // 0.3.
    auto& mix = state->project().rowStates[0];
    mix.gain = 1.4;
    mix.pan = 0.3;
    engine.rows[0] = { { "Gain", "Gain", "fx81" }, { "Delay", "Delay", "fx82", true } };
    engine.master = { { "Limiter", "Limiter", "fx70" } };
    calls.clear();
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
    EXPECT_TRUE(edits().globalFxBypassed());
    EXPECT_EQ(ids(0), (Strings { "Gain(off)", "Delay(off)" }));
    EXPECT_TRUE(engine.master[0].bypassed);
    const auto gains = callsOf("setRowGain");
    // One call for each of the three rows, including the two without effects, since the mix is
    // forced whether or not a row has a chain.
    ASSERT_EQ(gains.size(), 3u);
    EXPECT_EQ(argumentOf(gains[0], "gain"), embedding::EncodableValue(2.0));
    EXPECT_EQ(argumentOf(callsOf("setRowPan")[0], "pan"), embedding::EncodableValue(0.5));
    const auto flat = callsOf("setTrackAutomationPoints");
    ASSERT_EQ(flat.size(), 3u);
    // The curve sent has a single point, which holds one level for the whole length.
    EXPECT_EQ(argumentOf(flat[0], "points").as<embedding::EncodableList>().size(), 1u);

    // Saved while on: the effects keep the flags they had, a moved one too.
    std::swap(engine.rows[0][0], engine.rows[0][1]);
    // The swap just above puts the Delay first, and this adds an effect the bypass has never seen.
    // Flags remembered by place would now go to the wrong effect; they have to follow the
    // instance, fx81 or fx82.
    engine.rows[0].push_back({ "Chorus", "Chorus", "fx83" });
    // A save in the middle of a bypass must not store the forced flags, or reopening the project
    // would leave every effect off. The engine has the Gain off at this point, and the saved chain
    // still has to say on.
    ASSERT_TRUE(finish(state->objects().effectChains->refreshPersistedEffectSnapshotForRow(0)).succeeded());
    const auto& saved = state->project().rowEffects[4];
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_TRUE(saved[0].bypassed);    // Delay
    EXPECT_FALSE(saved[1].bypassed);   // Gain
    EXPECT_FALSE(saved[2].bypassed);   // Chorus, added meanwhile, as the engine has it

    calls.clear();
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
    // Only the Gain is switched back on. The Delay keeps the flag it had before, and the Chorus
    // was never touched.
    EXPECT_EQ(ids(0), (Strings { "Delay(off)", "Gain", "Chorus" }));
    EXPECT_FALSE(engine.master[0].bypassed);
    EXPECT_EQ(argumentOf(callsOf("setRowGain")[0], "gain"), embedding::EncodableValue(1.4));
    EXPECT_EQ(argumentOf(callsOf("setRowPan")[0], "pan"), embedding::EncodableValue(0.3));
    EXPECT_EQ(undo().undoDepth(), 0);
}

// A render while the bypass holds hears the project's mix; after it the bypass
// holds what it held: an effect the user switched back on, or added, while
// it held stays as the user has it.
TEST_F(EditorEffectChainEditsTest, ARenderUnderTheBypassHearsTheMixAndLeavesTheBypassAsItWas)
{
    auto& mix = state->project().rowStates[0];
    mix.gain = 1.4;
    mix.pan = 0.3;
    engine.rows[0] = { { "Gain", "Gain", "fx81" }, { "Delay", "Delay", "fx82" } };
    engine.master = { { "Limiter", "Limiter", "fx70" } };
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
    // The user takes the Gain back while the bypass is on. From here on the bypass no longer
    // counts it as held, and must not force it off again after the render.
    ASSERT_TRUE(finish(edits().bypassRowEffect(0, 0, false)).succeeded());
    engine.rows[0].push_back({ "Chorus", "Chorus", "fx83" });
    ASSERT_EQ(ids(0), (Strings { "Gain", "Delay(off)", "Chorus" }));

    // Row 0's gain as the engine was last told it.
    const auto played = [&] {
        // Searches from the newest call backwards, because the gain is sent for every row and the
        // last call need not be row 0's. Without a call for row 0 the result is -1.0, which no
        // check expects.
        const auto sent = callsOf("setRowGain");
        for (auto at = sent.rbegin(); at != sent.rend(); ++at)
            if (argumentOf(*at, "row") == embedding::EncodableValue(std::int32_t { 0 }))
                return argumentOf(*at, "gain").as<double>();
        return -1.0;
    };
    Strings heard;
    bool masterHeard = false;
    double gainHeard = -1.0;
    // The render's own function notes what the engine holds while it runs. Checking after the
    // render would be too late, as the bypass is back in force by then. The function's result is
    // passed on to the caller unchanged.
    auto rendering = edits().renderWithBypassLifted([&] {
        heard = ids(0);
        masterHeard = ! engine.master[0].bypassed;
        gainHeard = played();
        return async::Task<std::string>::completed("mix.wav");
    });
    ASSERT_EQ(finish(rendering).value(), "mix.wav");
    // The Delay is heard although the bypass holds it off, because the project has it on. The
    // row's gain is 1.4 during the render and 2.0 again once it has ended.
    EXPECT_EQ(heard, (Strings { "Gain", "Delay", "Chorus" }));
    EXPECT_TRUE(masterHeard);
    EXPECT_EQ(gainHeard, 1.4);

    EXPECT_EQ(played(), 2.0);
    EXPECT_TRUE(edits().globalFxBypassed());
    // The same picture as before the render: only the Delay is held. Forcing the whole chain again
    // would have switched off the Gain and the Chorus as well.
    EXPECT_EQ(ids(0), (Strings { "Gain", "Delay(off)", "Chorus" }));
    EXPECT_TRUE(engine.master[0].bypassed);
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
    EXPECT_EQ(ids(0), (Strings { "Gain", "Delay", "Chorus" }));
    EXPECT_FALSE(engine.master[0].bypassed);
}

// A render that fails under the bypass still leaves the engine forced and
// the switch on, and the caller hears the failure.
TEST_F(EditorEffectChainEditsTest, ARenderThatFailsUnderTheBypassLeavesTheBypassHolding)
{
    engine.rows[0] = { { "Gain", "Gain", "fx81" }, { "Delay", "Delay", "fx82" } };
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
    // Keeps the render open until the test fails it, so there is a moment at which the lifted
    // bypass can be seen.
    async::Completer<std::string> rendered;
    auto rendering = edits().renderWithBypassLifted([&] { return rendered.task(); });
    // The failure has to come after the bypass was lifted; before that, the chain would be forced
    // simply because nothing had happened yet.
    ASSERT_TRUE(runUntil([&] { return ids(0) == Strings { "Gain", "Delay" }; }));
    rendered.fail(std::make_exception_ptr(std::runtime_error("disk full")));
    EXPECT_FALSE(finish(rendering).succeeded());
    // The bypass is put back on the failing path as well as on the normal one, before the caller
    // gets the error.
    EXPECT_EQ(ids(0), (Strings { "Gain(off)", "Delay(off)" }));
    EXPECT_TRUE(edits().globalFxBypassed());
}

// An editor closed while a render holds the bypass turn: the turns queued
// behind it (a press of the switch, another render) never reach into it.
TEST_F(EditorEffectChainEditsTest, TurnsQueuedBehindARenderEndWithTheEditor)
{
    engine.rows[0] = { { "Gain", "Gain", "fx81" } };
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
    async::Completer<std::string> rendered;
    auto rendering = edits().renderWithBypassLifted([&] { return rendered.task(); });
    ASSERT_TRUE(runUntil([&] { return ids(0) == Strings { "Gain" }; }));
    // This press and the second render both wait for the turn that the first render holds, so
    // neither has touched the engine when the editor goes.
    auto pressed = edits().toggleGlobalFxBypass(false);
    bool secondRan = false;
    auto second = edits().renderWithBypassLifted([&] {
        secondRan = true;
        return async::Task<std::string>::completed("b.wav");
    });
    // Closes the editor while one render runs and two turns are queued. Everything the queued
    // turns would use is gone after this line, so they have to end without running.
    state.reset();
    // Counted after the close and not before it, so that calls made by the closing itself are not
    // held against the queued turns.
    const auto before = calls.size();
    rendered.complete(std::string("a.wav"));
    // Waits for all three to be done without expecting success. A queued turn that was simply
    // dropped would never be done and would leave its caller waiting for good.
    ASSERT_TRUE(runUntil([&] { return rendering.isDone() && pressed.isDone() && second.isDone(); }));
    EXPECT_FALSE(pressed.outcome().succeeded());
    EXPECT_FALSE(second.outcome().succeeded());
    EXPECT_FALSE(secondRan);
    // Not even the first render asks the engine anything once the editor is gone, so the bypass
    // isn't put back for an editor that no longer exists.
    EXPECT_EQ(calls.size(), before);
}

// A mix move made while the bypass holds the rows at unity is the user's:
// turning the bypass off plays what the mixer shows, and undoing the move
// afterwards plays the value it undid to.
TEST_F(EditorEffectChainEditsTest, AMixMoveMadeWhileBypassedIsWhatPlaysAfterwards)
{
    struct Case
    {
        const char* name;
        bool pan;
        double before;
        double moved;
    };
    // The move goes from 1.4 to 2.6 for the gain and from 0.3 to 0.8 for the pan. All four differ
    // from the 2.0 and 0.5 that the bypass sends, so a value left over from the bypass can't pass
    // for the user's.
    for (const auto& c : { Case { "gain", false, 1.4, 2.6 }, Case { "pan", true, 0.3, 0.8 } })
    {
        SCOPED_TRACE(c.name);
        auto& mix = state->project().rowStates[1];
        // The control that is not under test sits at the value the bypass would force, so only the
        // one under test has something to put back.
        mix.gain = c.pan ? 2.0 : c.before;
        mix.pan = c.pan ? c.before : 0.5;
        // What the mixer shows is read from the project, what plays from the calls to the engine.
        // The two differ while the bypass is on and have to agree once it is off.
        const auto shown = [&] { return c.pan ? state->project().rowStates[1].pan : state->project().rowStates[1].gain; };
        const auto played = [&] {
            const auto sent = callsOf(c.pan ? "setRowPan" : "setRowGain");
            for (auto at = sent.rbegin(); at != sent.rend(); ++at)
                if (argumentOf(*at, "row") == embedding::EncodableValue(std::int32_t { 1 }))
                    return argumentOf(*at, c.pan ? "pan" : "gain").as<double>();
            return -1.0;
        };
        ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
        auto& commands = state->rowCommands();
        ASSERT_TRUE(finish(c.pan ? commands.commitRowPanFromUi(1, c.before, c.moved)
                                 : commands.commitRowGainFromUi(1, c.before, c.moved))
                        .succeeded());
        ASSERT_EQ(shown(), c.moved);
        // Drops the calls made so far, so played() can only find what turning the bypass off
        // sends. If it sent nothing for the row, the result would be -1.0.
        calls.clear();
        ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
        EXPECT_EQ(played(), c.moved) << "the mixer shows " << shown();

        // The other direction: the bypass goes on with the moved value in place, and the move is
        // undone under it. Turning it off has to play the value undone to, not the one that was
        // there when the bypass went on.
        ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
        ASSERT_TRUE(finish(undo().undo()).succeeded());
        ASSERT_EQ(shown(), c.before);
        calls.clear();
        ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
        EXPECT_EQ(played(), c.before);
    }
}

// A second press of the switch while the first one still talks to the
// engine: the engine ends as the switch shows, and the press after that
// puts back what played before either.
TEST_F(EditorEffectChainEditsTest, QuickPressesOfTheBypassEndAsTheSwitchShows)
{
    auto& mix = state->project().rowStates[2];
    mix.gain = 1.4;
    engine.rows[0] = { { "Gain", "Gain", "fx81" }, { "Delay", "Delay", "fx82", true } };
    engine.rows[2] = { { "Chorus", "Chorus", "fx83" } };
    engine.master = { { "Limiter", "Limiter", "fx70" } };
    for (const bool settledOn : { false, true })
    {
        SCOPED_TRACE(settledOn ? "on, off, on" : "on, off");
        // The presses are started one after the other without waiting, so the later ones arrive
        // while the first still talks to the engine.
        auto on = edits().toggleGlobalFxBypass(true);
        auto off = edits().toggleGlobalFxBypass(false);
        std::optional<async::Task<>> again;
        if (settledOn)
            again = edits().toggleGlobalFxBypass(true);
        ASSERT_TRUE(finish(std::move(on)).succeeded());
        ASSERT_TRUE(finish(std::move(off)).succeeded());
        if (again)
            ASSERT_TRUE(finish(std::move(*again)).succeeded());
        EXPECT_EQ(edits().globalFxBypassed(), settledOn);
        // With three presses the bypass ends on. It is checked and then turned off, so that both
        // variants reach the checks below in the same state and the second one doesn't leave the
        // bypass on.
        if (settledOn)
        {
            EXPECT_EQ(ids(0), (Strings { "Gain(off)", "Delay(off)" }));
            EXPECT_EQ(ids(2), (Strings { "Chorus(off)" }));
            EXPECT_TRUE(engine.master[0].bypassed);
            calls.clear();
            ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
        }
        // The Delay was off before the first press and has to be off still. If a later press had
        // noted the forced flags as the user's, the Gain and the Chorus would be off here too.
        EXPECT_EQ(ids(0), (Strings { "Gain", "Delay(off)" }));
        EXPECT_EQ(ids(2), (Strings { "Chorus" }));
        EXPECT_FALSE(engine.master[0].bypassed);
    }
}

// An effect switched back on while the global bypass holds it stays as the
// user set it: in the saved chain, after the bypass goes off, and through
// the step's undo and redo made while the bypass is on again.
TEST_F(EditorEffectChainEditsTest, AnEffectSwitchedWhileBypassedKeepsTheUsersFlag)
{
    engine.rows[0] = { { "Gain", "Gain", "fx81" }, { "Delay", "Delay", "fx82", true } };
    engine.master = { { "Limiter", "Limiter", "fx70", true } };
    const auto master = [this] { return engine.master.at(0).bypassed; };
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
    // The user switches on two effects that were off even before the bypass. They go on at once,
    // while the Gain stays held.
    ASSERT_TRUE(finish(edits().bypassRowEffect(0, 1, false)).succeeded());
    ASSERT_TRUE(finish(edits().bypassMasterEffect(0, false)).succeeded());
    EXPECT_EQ(ids(0), (Strings { "Gain(off)", "Delay" }));
    ASSERT_EQ(state->project().rowEffects[4].size(), 2u);
    // The saved flag is the new one. Storing the flag noted when the bypass went on would bring
    // the Delay back as off when the project is opened again.
    EXPECT_FALSE(state->project().rowEffects[4][1].bypassed);
    ASSERT_EQ(state->project().masterEffects.size(), 1u);
    EXPECT_FALSE(state->project().masterEffects[0].bypassed);

    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
    EXPECT_EQ(ids(0), (Strings { "Gain", "Delay" }));
    EXPECT_FALSE(master());

    // Both effects are on now, so the bypass holds them again. The two undos then change the
    // user's flag underneath it, and turning it off has to follow the undo and leave both off.
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
    ASSERT_TRUE(finish(undo().undo()).succeeded());   // the master's
    ASSERT_TRUE(finish(undo().undo()).succeeded());   // the Delay's
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
    EXPECT_EQ(ids(0), (Strings { "Gain", "Delay(off)" }));
    EXPECT_TRUE(master());
}

// The switch pressed twice towards the same side (a view rebuilt between
// the presses shows it as it was): the second press changes nothing, so the
// flags recorded when the bypass went on are the user's, not the bypass's,
// and an effect switched after the bypass went off keeps its new flag.
TEST_F(EditorEffectChainEditsTest, TheBypassTurnedOnOrOffTwiceRecordsAndPutsBackOnce)
{
    engine.rows[0] = { { "Gain", "Gain", "fx81" }, { "Delay", "Delay", "fx82", true } };
    engine.master = { { "Limiter", "Limiter", "fx70" } };
    const auto master = [this] { return engine.master.at(0).bypassed; };
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
    // All effects are off at this point. Taking note of the flags again would record the Gain and
    // the Limiter as off by the user's choice, and they would never come back on.
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
    EXPECT_EQ(ids(0), (Strings { "Gain(off)", "Delay(off)" }));
    EXPECT_TRUE(master());
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
    EXPECT_EQ(ids(0), (Strings { "Gain", "Delay(off)" }));
    EXPECT_FALSE(master());

    // The user switches the Gain off after the bypass has ended. The second "off" must not put
    // back flags from a bypass that is over, or the Gain would come on again.
    ASSERT_TRUE(finish(edits().bypassRowEffect(0, 0, true)).succeeded());
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
    EXPECT_EQ(ids(0), (Strings { "Gain(off)", "Delay(off)" }));
    EXPECT_FALSE(edits().globalFxBypassed());
}

// A master effect moved or removed while the global bypass holds the chain
// keeps its own flag: turning the bypass off, and a save made while it is
// on, give each effect what it had, not what its old place had.
TEST_F(EditorEffectChainEditsTest, AMasterEffectMovedOrRemovedWhileBypassedKeepsItsOwnFlag)
{
    struct Case
    {
        const char* name;
        // Takes the chain edits as an argument, so the lambdas need nothing from the fixture.
        std::function<async::Task<>(EditorEffectChainEdits&)> edit;
        Strings whileOn;   // the saved master chain, flags as they will come back
        Strings afterOff;
    };
    const Case cases[] = {
        { "moved", [](EditorEffectChainEdits& e) { return e.reorderMasterEffects(0, 1); },
          { "Gain", "Limiter(off)" }, { "Gain", "Limiter(off)" } },
        { "removed", [](EditorEffectChainEdits& e) { return e.removeMasterEffect(0, "Limiter", false); },
          { "Gain" }, { "Gain" } },
    };
    // Writes a chain with its flags for both kinds of list: a saved snapshot names its effect in
    // effectId, the fake engine's effect in id. The choice is made at compile time, by whether the
    // member exists.
    const auto flagged = [](const auto& chain) {
        Strings out;
        for (const auto& effect : chain)
        {
            if constexpr (requires { effect.effectId; })
                out.push_back(effect.effectId + (effect.bypassed ? "(off)" : ""));
            else
                out.push_back(effect.id + (effect.bypassed ? "(off)" : ""));
        }
        return out;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only the Limiter is off by the user's choice. Moved from 0 to 1, it has to take that
        // flag along; flags put back by place would leave the Gain off and switch the Limiter on.
        engine.master = { { "Limiter", "Limiter", "fx70", true }, { "Gain", "Gain", "fx71" } };
        ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
        ASSERT_EQ(flagged(engine.master), (Strings { "Limiter(off)", "Gain(off)" }));
        ASSERT_TRUE(finish(c.edit(edits())).succeeded());
        // Stands for a save made while the bypass is on. The engine has both effects off, and the
        // saved chain has to show the Gain as on.
        ASSERT_TRUE(finish(state->objects().effectChains->refreshPersistedMasterEffectSnapshot()).succeeded());
        EXPECT_EQ(flagged(state->project().masterEffects), c.whileOn);
        ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
        EXPECT_EQ(flagged(engine.master), c.afterOff);
    }
}

// An effect removed while the global bypass holds it, and the removal
// undone, comes back with the flag the user gave it, not the bypass's: the
// save and turning the bypass off keep it as it played, on a row and on the
// master.
TEST_F(EditorEffectChainEditsTest, ARemovalUndoneWhileBypassedBringsTheEffectBackWithTheUsersFlag)
{
    engine.rows[0] = { { "Gain", "Gain", "fx81" }, { "Delay", "Delay", "fx82", true } };
    engine.master = { { "Limiter", "Limiter", "fx70" }, { "Gain", "Gain", "fx71", true } };
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
    struct Removal
    {
        bool master;
        std::int64_t index;
        const char* name;
    };
    // Each removal is undone before the next one, so the indexes still fit the chain. Together the
    // four cover an effect that was on and one that was off, on the row and on the master.
    for (const auto& r : { Removal { false, 0, "Gain" }, Removal { false, 1, "Delay" }, Removal { true, 0, "Limiter" },
                           Removal { true, 1, "Gain" } })
    {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(finish(r.master ? edits().removeMasterEffect(r.index, r.name, false) : edits().removeRowEffect(0, r.index, r.name, false))
                        .succeeded());
        ASSERT_TRUE(finish(undo().undo()).succeeded());
    }
    // Brought back, each is a new effect, which the bypass leaves as it is.
    EXPECT_EQ(ids(0), (Strings { "Gain", "Delay(off)" }));
    ASSERT_TRUE(finish(state->objects().effectChains->refreshPersistedEffectSnapshotForRow(0)).succeeded());
    ASSERT_EQ(state->project().rowEffects[4].size(), 2u);
    // The Gain was off in the engine when it was removed, but only because of the bypass. Had the
    // removal stored the flag it saw there, the undo would have brought the Gain back off, and
    // this save would keep it so.
    EXPECT_FALSE(state->project().rowEffects[4][0].bypassed);
    EXPECT_TRUE(state->project().rowEffects[4][1].bypassed);

    // Turning the bypass off has nothing left to change on these effects: the ones it held are
    // gone, and those that came back already have the user's flags.
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
    EXPECT_EQ(ids(0), (Strings { "Gain", "Delay(off)" }));
    Strings master;
    for (const auto& effect : engine.master)
        master.push_back(effect.id + (effect.bypassed ? "(off)" : ""));
    EXPECT_EQ(master, (Strings { "Limiter", "Gain(off)" }));
}

// A clear asked just after the undo key, whose chain is free while the undo
// still lets the chain work asked before it end: the clear read the chain
// (slow here) and the undo began meanwhile, so the clear's step waited for
// the undo inside the chain's turn, and the undo's rebuild of that chain for
// the turn. The clear waits outside the chain's turns and clears the chain
// the undo brought back.
class ClearAfterTheUndoKeyTest : public EditorEffectChainEditsTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ClearAfterTheUndoKeyTest, ClearsTheChainTheUndoBroughtBack)
{
    const bool master = GetParam();
    // A reference to the engine's own chain, so it shows each change the editor makes from here
    // on, for the row and the master alike.
    auto& chain = master ? engine.master : engine.rows[0];
    engine.rows[1] = { { "Chorus", "Chorus", "fx91" } };
    chain = { { "Gain", "Gain", "fx81" } };
    ASSERT_TRUE(finish(edits().copyRowEffects(1)).succeeded());
    // The paste is the step that the undo key will take back: it replaces the Gain by the Chorus,
    // so the undo has to bring the Gain back.
    ASSERT_TRUE(finish(master ? edits().pasteMasterEffects({}) : edits().pasteRowEffects(0)).succeeded());
    ASSERT_TRUE(settle());
    ASSERT_EQ(chain.size(), 1u);
    ASSERT_EQ(chain[0].id, "Chorus");
    // The pasted copy alone is slow to read.
    engine.rows[1].clear();

    engine.hangingParameterReads.insert("Chorus");
    const auto steps = undo().undoHistoryNewestFirst().size();
    // The undo is asked first and the clear right behind it, neither awaited. Reading the Chorus
    // hangs, so both can be caught in the middle.
    auto undoing = state->objects().undoCommands->performEditorUndo();
    auto clearing = master ? edits().clearMasterEffects({}) : edits().clearRowEffects(0);
    // The read answers once the undo has begun (or one of its own reads waits).
    ASSERT_TRUE(runUntil([&] {
        // Goes on when the undo's step is under way, when the undo has already ended, or when a
        // read hangs and the history is already shorter than before. Which of these comes first
        // depends on how the two interleave, and the test has to release the reads in each case.
        return undo().historyStepUnderWay() || undoing.isDone() || (! hanging.empty() && undo().undoHistoryNewestFirst().size() < steps);
    }));
    releaseHanging();
    EXPECT_TRUE(finish(std::move(undoing)).succeeded());
    EXPECT_TRUE(finish(std::move(clearing)).succeeded());
    // Reads can begin to hang after the first release. The list is emptied first and the rest is
    // then let go, so that nothing is left waiting and no new read hangs.
    engine.hangingParameterReads.clear();
    releaseHanging();
    ASSERT_TRUE(settle());

    EXPECT_TRUE(chain.empty());
    EXPECT_EQ(undo().undoHistoryNewestFirst().at(0).description, master ? "Clear master effects" : "Clear track effects");
    // This shows the order of the two. The undo of the clear brings back the Gain, so the clear
    // had met the chain after the undo; had it run before, the Chorus would come back.
    ASSERT_TRUE(finish(undo().undo()).succeeded());
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].id, "Gain");
}

INSTANTIATE_TEST_SUITE_P(RowAndMaster, ClearAfterTheUndoKeyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Master" : "Row"); });

// An undo that fails part way (here the removed effect comes back at the end
// of a chain that lost a plug-in since) leaves the engine changed: the chain
// the autosave writes is read again, so it holds what plays.
TEST_F(EditorEffectChainEditsTest, AnUndoThatFailsPartWayLeavesTheSavedChainAsTheEnginePlaysIt)
{
    struct Case
    {
        const char* name;
        bool master;
        // Both ways of undoing report a failure on their own paths, so each is run for the row and
        // for the master.
        bool fromTheHistory;   // a jump in the history sheet, else the undo key
    };
    for (const auto& c : { Case { "row", false, false }, Case { "master", true, false }, Case { "row, a jump", false, true },
                           Case { "master, a jump", true, true } })
    {
        SCOPED_TRACE(c.name);
        auto& chain = c.master ? engine.master : engine.rows[0];
        // The chain is assigned anew for each case, because the case before left it one effect
        // shorter.
        chain = { { "Gain", "Gain", "fx81" }, { "/plugins/Gone.so", "Gone", "fx82" }, { "Compressor", "Compressor", "fx83" } };
        ASSERT_TRUE(finish(c.master ? edits().removeMasterEffect(2, "Compressor", false) : edits().removeRowEffect(0, 2, "Compressor", false))
                        .succeeded());
        // Takes the middle plug-in out of the engine behind the editor's back. The step remembers
        // the Compressor at index 2, but the chain now holds one effect, so it can only come back
        // at index 1.
        chain.erase(chain.begin() + 1);
        auto& commands = *state->objects().undoCommands;
        ASSERT_TRUE(finish(c.fromTheHistory ? commands.selectUndoHistoryEntry(undo().undoHistoryNewestFirst().at(0))
                                            : commands.performEditorUndo())
                        .succeeded());
        // The command itself succeeds and the failure is told to the user in a notice; only the
        // start of the text is compared.
        EXPECT_EQ(notice().rfind("Undo failed", 0), 0u) << notice();
        ASSERT_EQ(chain.size(), 2u) << "the step failed with the effect back at the end";
        ASSERT_EQ(chain[1].id, "Compressor");
        Strings saved;
        for (const auto& effect : c.master ? state->project().masterEffects : state->project().rowEffects[4])
            saved.push_back(effect.effectId);
        // The Gone plug-in is no longer in the engine, so it may not be in the saved chain either,
        // and the Compressor, which the failed step did bring back, has to be. A saved chain left
        // from before the undo would hold the Gain and the plug-in that is gone.
        EXPECT_EQ(saved, (Strings { "Gain", "Compressor" }));
    }
}

// The editor may close while an edit waits on the engine: the edit ends
// Cancelled there and asks the engine nothing more. The global bypass cases
// fail without the mend in a normal build too (the walk goes on over the
// rows); the others only read the freed editor after the reply (a view
// refresh, a hook), which only a sanitizer build shows for certain; so do
// the steps a saved history rebuilds.
struct EditOutlivingTheEditor
{
    const char* name;
    // For the cases that turn the bypass off: it has to be on first, and switched on before any
    // call is held.
    bool bypassOnFirst;
    // The channel method whose reply is kept back; it marks the place where the edit is waiting
    // when the editor closes.
    const char* heldMethod;
    // Makes the reply that arrives after the close. Its shape has to be what that method really
    // answers, so that the edit ends because of the close and not because of a reply it can't
    // read.
    std::function<embedding::EncodableValue()> reply;
    std::function<async::Task<>(AudioEditorScreenState2& state)> start;
};

// A free function, because the table of cases below is built outside any fixture and its lambdas
// get only the editor.
EditorEffectChainEdits& chainEdits(AudioEditorScreenState2& state) { return *state.objects().effectChainEdits; }

// A step as a saved history rebuilds it, run through the editor's undo manager.
async::Task<> runSavedStep(AudioEditorScreenState2& state, const char* command)
{
    // A typing error in a command is reported and the run goes on with an empty JSON value: the
    // function has a task to return, so it can't stop the test from here.
    auto parsed = parseJsonText(command);
    if (! parsed.ok())
        ADD_FAILURE() << "not JSON: " << command;
    // The command is turned into an action and executed as a new step, so the case runs the step's
    // forward direction: the newValue or newState side, not the old one.
    return state.undoManager().execute(state.undo().commands().actionFromCommand(parsed.ok() ? std::move(parsed).value() : Json()));
}

class EditorEffectEditOutlivingTheEditorTest : public EditorEffectChainEditsTest,
                                               public ::testing::WithParamInterface<EditOutlivingTheEditor>
{
};

TEST_P(EditorEffectEditOutlivingTheEditorTest, TheWaitEndsItAndAsksTheEngineNothingMore)
{
    const auto& wait = GetParam();
    engine.rows[0] = { { "Gain", "Gain", "fx81" }, { "Delay", "Delay", "fx82" } };
    engine.rows[1] = { { "Chorus", "Chorus", "fx83" } };
    if (wait.bypassOnFirst)
        ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
    // Held only after the setup, so that a bypass switched on beforehand isn't stopped by it.
    held.insert(wait.heldMethod);
    auto running = wait.start(*state);
    // Exactly one reply is waiting, so the edit is at the intended place and has nothing else
    // under way.
    ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; }));
    const auto callsBefore = calls.size();
    // The editor is gone before the reply is let go. Whatever the edit does next it does without
    // an editor, and it has to notice that before it touches anything of it.
    state.reset();
    releaseHeld(MethodReply::makeSuccess(wait.reply()));
    ASSERT_TRUE(runUntil([&running] { return running.isDone(); }));
    // Cancelled is asked for by name: a failure would look like an error of the engine, and a
    // success would claim that the edit was finished.
    EXPECT_TRUE(running.outcome().wasCancelled());
    EXPECT_EQ(calls.size(), callsBefore) << ::testing::PrintToString(methodsCalled());
}

const auto noValue = [] { return embedding::EncodableValue(); };
// The two ids match row 0's chain as the test sets it up, and the instance ids in the next lambda
// are those of the same two effects in the same order.
const auto twoEffects = [] {
    return embedding::EncodableValue(embedding::EncodableList { embedding::EncodableValue("Gain"), embedding::EncodableValue("Delay") });
};
const auto twoInstances = [] {
    return embedding::EncodableValue(embedding::EncodableList { embedding::EncodableValue("fx81"), embedding::EncodableValue("fx82") });
};

// Each entry names a case, the call to hold, its reply and the edit to start. A new edit that
// waits on the engine can be covered by adding an entry; the name becomes part of the test's name,
// so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Waits, EditorEffectEditOutlivingTheEditorTest,
    ::testing::Values(
        EditOutlivingTheEditor { "BypassOn", false, "getTrackEffectsForRow", twoEffects,
                                 [](AudioEditorScreenState2& s) { return chainEdits(s).toggleGlobalFxBypass(true); } },
        EditOutlivingTheEditor { "BypassOff", true, "getTrackEffectInstanceIdsForRow", twoInstances,
                                 [](AudioEditorScreenState2& s) { return chainEdits(s).toggleGlobalFxBypass(false); } },
        EditOutlivingTheEditor { "BypassPressedAgain", false, "getTrackEffectsForRow", twoEffects,
                                 [](AudioEditorScreenState2& s) {
                                     // The first press is detached and is the one whose read is
                                     // held. The task handed back is the second press, which waits
                                     // behind it and has to end as cancelled without ever having
                                     // had its turn.
                                     async::runDetached(chainEdits(s).toggleGlobalFxBypass(true));
                                     return chainEdits(s).toggleGlobalFxBypass(false);
                                 } },
        EditOutlivingTheEditor { "LiveParameter", false, "setTrackEffect", noValue,
                                 [](AudioEditorScreenState2& s) { return chainEdits(s).rowEffectParamLive(0, 0, "Mix", embedding::EncodableValue(0.5)); } },
        EditOutlivingTheEditor { "EngineOnlyRemoval", false, "removeTrackEffect", noValue,
                                 [](AudioEditorScreenState2& s) { return chainEdits(s).removeRowEffect(0, 0, "Gain", true); } },
        EditOutlivingTheEditor { "BypassStep", false, "bypassRowEffect", noValue,
                                 [](AudioEditorScreenState2& s) { return chainEdits(s).bypassRowEffect(0, 0, true); } },
        EditOutlivingTheEditor { "SavedBypassStep", false, "bypassRowEffect", noValue,
                                 [](AudioEditorScreenState2& s) {
                                     return runSavedStep(s, R"({"type":"rowEffectBypass","row":0,"effectIndex":0,"oldState":false,"newState":true})");
                                 } },
        EditOutlivingTheEditor { "SavedParameterStep", false, "setTrackEffect", noValue,
                                 [](AudioEditorScreenState2& s) {
                                     // Carries no effectOccurrence, unlike the commands that a
                                     // parameter commit writes today in the tests above, so this
                                     // also runs a step rebuilt without that field.
                                     return runSavedStep(s, R"({"type":"rowEffectParam","row":0,"effectIndex":0,"paramId":"Mix","oldValue":0.2,"newValue":0.5})");
                                 } },
        EditOutlivingTheEditor { "SavedMasterParameterStep", false, "setMasterEffect", noValue,
                                 [](AudioEditorScreenState2& s) {
                                     return runSavedStep(s, R"({"type":"masterEffectParam","effectIndex":0,"paramId":"Mix","oldValue":0.2,"newValue":0.5})");
                                 } },
        EditOutlivingTheEditor { "SavedReorderStep", false, "reorderTrackEffects", noValue,
                                 [](AudioEditorScreenState2& s) {
                                     // Moves the effect at 0 to 1, which is why row 0 is given two
                                     // effects in the test.
                                     return runSavedStep(s, R"({"type":"rowEffectReorder","row":0,"from":0,"to":1})");
                                 } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tramelo
