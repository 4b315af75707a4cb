// Chain edit steps on a fake engine with live chains over the real channel:
// what each step sends, what it writes as a command, how a removed effect
// comes back, and which saved commands rebuild into steps.
#include "app/screens/audio_editor/effect_chain_undo_actions.h"
#include "app/screens/audio_editor/effect_undo_kinds.h"
#include "app/screens/audio_editor/persisted_undo_command_reader.h"
#include "app/screens/audio_editor/undo/persisted_undo_effect_refresh.h"
#include "tests/app/helpers/effect_chains/fake_effect_chain_engine.h"
#include "tests/app/screens/audio_editor/outcome_failure_text.h"
#include "tests/support/expect_refused.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

using testing::failureText;
using testing::FakeEffect;

// Runs chain edit steps directly against chains held in a fake engine and checks the chain left
// behind, the command text each step writes and how often the applied callback ran. A second
// fixture goes the other way: it feeds saved command texts to a reader and expects either no step
// or one that writes a known text. Steps are asynchronous, so their results are read only after
// finish has waited for them. A command text that does not parse marks the test as failed without
// stopping it and gives a default Json.
Json commandJson(std::string_view text)
{
    auto parsed = parseJsonText(text);
    if (! parsed.ok())
        ADD_FAILURE() << "not JSON: " << text;
    return parsed.ok() ? std::move(parsed).value() : Json();
}

class EffectChainUndoTest : public testing::FakeEffectChainTest
{
protected:
    // Puts (off) after the id of a bypassed effect, so a single comparison covers length, order
    // and bypass.
    std::vector<std::string> ids(std::int64_t row)
    {
        std::vector<std::string> out;
        for (const auto& effect : engine.rows[row])
            out.push_back(effect.id + (effect.bypassed ? "(off)" : ""));
        return out;
    }

    int applied = 0;
    EffectChainStepApplied onApplied = [this] { ++applied; };
    std::vector<std::string> remaps;
    // Notes each call as old->new and is complete when it returns. The tests compare the whole
    // list, so a second call for one undo would show.
    RemapEffectAutomationInstance remap = [this](std::string oldId, std::string newId) {
        remaps.push_back(oldId + "->" + newId);
        return async::Task<>::completed();
    };
};

// The place where an insert landed is what its undo removes. A refused insert is no failure: its
// redo succeeds, but as nothing entered the chain there is nothing to save or to take back.
TEST_F(EffectChainUndoTest, AnInsertRecordsWhereItLandedAndARefusedOneRecordsNothing)
{
    // Three effects fill slots 0 to 2, so the Reverb lands in slot 3, which both command and undo
    // must name.
    engine.rows[0] = { { "Gain", "Gain", "fx91" }, { "Delay", "Delay", "fx92" }, { "Chorus", "Chorus", "fx93" } };
    InsertEffectAction insert(0, "Reverb", onApplied, {});
    ASSERT_TRUE(finish(insert.redo()).succeeded());
    EXPECT_EQ(writeJsonText(*insert.toPersistedUndoCommand()),
              R"({"type":"rowEffectInsert","row":0,"pathOrName":"Reverb","inserted":true,"insertedIndex":3})");
    ASSERT_TRUE(finish(insert.undo()).succeeded());
    EXPECT_EQ(engine.log.back(), "0 remove 3");
    EXPECT_EQ(applied, 2);

    engine.refusedInserts.insert("Nope");
    InsertEffectAction refused(0, "Nope", onApplied, {});
    ASSERT_TRUE(finish(refused.redo()).succeeded());
    EXPECT_FALSE(refused.wasInserted());
    EXPECT_FALSE(refused.toPersistedUndoCommand().has_value());
    const auto logged = engine.log.size();
    ASSERT_TRUE(finish(refused.undo()).succeeded());
    EXPECT_EQ(engine.log.size(), logged);
    // The refused step's redo and undo together add one call to the two counted before.
    EXPECT_EQ(applied, 3);

    InsertMasterEffectAction master("Limiter", onApplied, {});
    ASSERT_TRUE(finish(master.redo()).succeeded());
    EXPECT_EQ(writeJsonText(*master.toPersistedUndoCommand()),
              R"({"type":"masterEffectInsert","pathOrName":"Limiter","inserted":true,"insertedIndex":0})");
}

// The effect comes back under a new instance id; the redo finds it by that
// id although another Reverb sits before it.
TEST_F(EffectChainUndoTest, AnInstanceRemovalUndoneAndRedoneFollowsTheRecreatedEffect)
{
    // The engine's own default for Mix is 0, so the 40 found after the undo can only come from the
    // snapshot.
    engine.parametersOf["Reverb"] = { { "Mix", 0.0 }, { "Size", 0.0 } };
    engine.rows[0] = { { "Reverb", "Reverb", "fx91" }, { "Delay", "Delay", "fx92" }, { "Reverb", "Reverb", "fx93", true } };
    auto removed = EffectSnapshot::make("Reverb", true, Json { { "Mix", 40.0 } }, "Reverb");
    removed.runtimeInstanceId = "fx93";
    // Slot 2, instance fx93 and occurrence 1 name the same effect: counted from 0, occurrence 1 is
    // the row's second Reverb.
    RemoveEffectInstanceAction remove(0, 2, "fx93", 1, removed, onApplied, {}, remap);

    ASSERT_TRUE(finish(remove.redo()).succeeded());
    EXPECT_EQ(ids(0), (std::vector<std::string> { "Reverb", "Delay" }));
    ASSERT_TRUE(finish(remove.undo()).succeeded());
    EXPECT_EQ(ids(0), (std::vector<std::string> { "Reverb", "Delay", "Reverb(off)" }));
    EXPECT_EQ(engine.rows[0][2].parameters.at(0), (std::pair<std::string, double> { "Mix", 40.0 }));
    const auto recreated = engine.rows[0][2].instanceId;
    EXPECT_EQ(remove.instanceId(), recreated);
    EXPECT_EQ(remaps, (std::vector<std::string> { "fx93->" + recreated }));

    // Move the re-created one to the front: the redo still removes it, not the first Reverb.
    std::swap(engine.rows[0][0], engine.rows[0][2]);
    // The swap leaves the recreated Reverb in slot 0, Delay in slot 1 and fx91 in slot 2. Going by
    // slot 2 or by occurrence 1 would take out fx91; going by the id leaves Delay, then fx91 in
    // slot 1.
    ASSERT_TRUE(finish(remove.redo()).succeeded());
    EXPECT_EQ(engine.rows[0].at(1).instanceId, "fx91");
    EXPECT_EQ(engine.rows[0].size(), 2u);
    EXPECT_EQ(applied, 3);
    // The command takes the recreated id but keeps the slot of the first removal: the effect last
    // sat in slot 0, yet effectIndex is still 2.
    EXPECT_EQ(writeJsonText(*remove.toPersistedUndoCommand()),
              R"({"type":"rowEffectInstanceRemove","row":0,"effectIndex":2,"effectInstanceId":")" + recreated
                  + R"(","effectOccurrence":1,"removedEffect":)" + writeJsonText(removed.toJson()) + "}");
}

// Without the remap a restored effect's automation would be left on its old id.
TEST_F(EffectChainUndoTest, AnInstanceRemovalRefusesToBeBuiltWithoutItsAutomationRemap)
{
    const auto removed = EffectSnapshot::make("Reverb", false, Json::object(), "Reverb");
    // The second argument supplies a good callback and the listed change empties it, so the
    // constructor run by the third gets a null remap and must refuse.
    testing::expectEachRefused<RemapEffectAutomationInstance>(
        { { "remapAutomationInstance", [](RemapEffectAutomationInstance& r) { r = nullptr; } } }, [this] { return remap; },
        [&](RemapEffectAutomationInstance r) { RemoveEffectInstanceAction action(0, 0, "fx91", 0, removed, onApplied, {}, std::move(r)); });
}

// A plain removal keeps the slot it removed, so its undo brings the settings back.
TEST_F(EffectChainUndoTest, APlainRemovalUndoneBringsBackItsValuesAndBypass)
{
    engine.parametersOf["Compressor"] = { { "Threshold", 0.0 }, { "Ratio", 2.0 } };
    FakeEffect compressor { "Compressor", "Compressor", "fx91", true };
    compressor.parameters = { { "Threshold", -18.0 }, { "Ratio", 4.0 } };
    engine.rows[1] = { { "Gain", "Gain", "fx90" }, compressor, { "Delay", "Delay", "fx92" } };

    // No parameter values are handed in, so the step has to read them from the chain during its
    // redo, while the effect is still there.
    RemoveEffectAction remove(1, 1, "Compressor", onApplied, {}, false, std::nullopt, remap);
    ASSERT_TRUE(finish(remove.redo()).succeeded());
    EXPECT_EQ(ids(1), (std::vector<std::string> { "Gain", "Delay" }));
    ASSERT_TRUE(finish(remove.undo()).succeeded());
    EXPECT_EQ(ids(1), (std::vector<std::string> { "Gain", "Compressor(off)", "Delay" }));
    EXPECT_EQ(engine.rows[1][1].parameters,
              (std::vector<std::pair<std::string, double>> { { "Threshold", -18.0 }, { "Ratio", 4.0 } }));
    EXPECT_EQ(remaps, (std::vector<std::string> { "fx91->" + engine.rows[1][1].instanceId }));
    const auto command = *remove.toPersistedUndoCommand();
    EXPECT_EQ(command.at("removedEffect").at("params").at("Threshold"), -18.0);

    // An old history's step without the slot brings back the engine's defaults.
    engine.rows[1].erase(engine.rows[1].begin() + 1);
    // This step never ran a redo, so it had no chance to read a slot. Its undo inserts by name at
    // slot 1, and the Compressor comes back switched on with Threshold at 0 rather than -18.
    RemoveEffectAction old(1, 1, "Compressor", onApplied, {});
    ASSERT_TRUE(finish(old.undo()).succeeded());
    EXPECT_EQ(ids(1), (std::vector<std::string> { "Gain", "Compressor", "Delay" }));
    EXPECT_EQ(engine.rows[1][1].parameters.at(0).second, 0.0);
}

TEST_F(EffectChainUndoTest, AMasterRemovalKeepsItsSlotAndFailsWithoutOne)
{
    engine.parametersOf["Limiter"] = { { "Ceiling", 0.0 } };
    FakeEffect limiter { "Limiter", "Limiter", "fx80" };
    limiter.parameters = { { "Ceiling", -1.0 } };
    engine.master = { { "Gain", "Gain", "fx79" }, limiter };
    RemoveMasterEffectAction remove(1, "Limiter", onApplied, {});
    ASSERT_TRUE(finish(remove.redo()).succeeded());
    ASSERT_TRUE(finish(remove.undo()).succeeded());
    ASSERT_EQ(engine.master.size(), 2u);
    EXPECT_EQ(engine.master[1].parameters.at(0).second, -1.0);

    RemoveMasterEffectAction outside(5, "Limiter", onApplied, {});
    EXPECT_FALSE(finish(outside.redo()).succeeded());
    EXPECT_EQ(engine.master.size(), 2u);

    // Moves Gain from slot 0 to slot 1, which puts the Limiter in slot 0, where the bypass below
    // expects it.
    ReorderMasterEffectAction reorder(0, 1, onApplied, {});
    ASSERT_TRUE(finish(reorder.redo()).succeeded());
    EXPECT_EQ(engine.master[0].id, "Limiter");
    BypassMasterEffectAction bypass(0, false, true, onApplied, {});
    ASSERT_TRUE(finish(bypass.redo()).succeeded());
    EXPECT_TRUE(engine.master[0].bypassed);
    ASSERT_TRUE(finish(bypass.undo()).succeeded());
    EXPECT_FALSE(engine.master[0].bypassed);
}

TEST_F(EffectChainUndoTest, ARestoredRemovalThatCannotComeBackFailsWithItsStateError)
{
    engine.rows[0] = { { "Reverb", "Reverb", "fx91" } };
    engine.refusedInserts.insert("Reverb");
    const auto reverb = EffectSnapshot::make("Reverb", false, Json::object(), "Reverb");
    // Neither way of finding the effect works: fx77 is not in the row, and occurrence 3 would need
    // a fourth Reverb where there is one.
    RemoveEffectInstanceAction gone(0, 0, "fx77", 3, reverb, onApplied, {}, remap);
    EXPECT_EQ(failureText(finish(gone.redo())), "effect_instance_missing");
    // Can be undone without a redo before it, because the snapshot to restore is handed in.
    RemoveEffectInstanceAction refused(0, 1, "fx91", 0, reverb, onApplied, {}, remap);
    EXPECT_EQ(failureText(finish(refused.undo())), "effect_instance_restore_insert_failed");
    EXPECT_EQ(applied, 0);
}

// A chain that lost an effect after the removal (a plug-in missing when the
// project opens again) has no room for the old slot: the step still fails,
// but the effect that came back at the end keeps its settings and bypass.
TEST_F(EffectChainUndoTest, ARemovalUndoneIntoAShorterChainKeepsTheEffectsSettings)
{
    engine.parametersOf["Compressor"] = { { "Threshold", 0.0 }, { "Ratio", 2.0 } };
    FakeEffect compressor { "Compressor", "Compressor", "fx91", true };
    compressor.parameters = { { "Threshold", -18.0 }, { "Ratio", 4.0 } };
    const std::vector<FakeEffect> chain = { { "Gain", "Gain", "fx89" }, { "/plugins/Missing.so", "Missing", "fx90" }, compressor };

    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<EditorUndoAction>()> make;
        // A reference to the engine's own chain, so assigning through it changes what the step
        // sees, even from a const Case. A copy would leave the engine's chain untouched.
        std::vector<FakeEffect>& chain;
        const char* failure;
    };
    // The master and row steps read the Compressor from the chain on redo, while the instance step
    // is handed a snapshot with the same values, so one set of checks fits all three.
    const std::vector<Case> cases = {
        { "master", [&] { return std::make_unique<RemoveMasterEffectAction>(2, "Compressor", onApplied, async::CancellationToken {}); },
          engine.master, "master_effect_restore_identity_failed" },
        { "row", [&] { return std::make_unique<RemoveEffectAction>(0, 2, "Compressor", onApplied, async::CancellationToken {}, false,
                                                                     std::nullopt, remap); },
          engine.rows[0], "effect_instance_restore_order_failed" },
        { "row instance", [&] {
             auto removed = EffectSnapshot::make("Compressor", true, Json { { "Threshold", -18.0 }, { "Ratio", 4.0 } }, "Compressor");
             return std::make_unique<RemoveEffectInstanceAction>(0, 2, "fx91", 0, removed, onApplied, async::CancellationToken {}, remap);
         },
          engine.rows[0], "effect_instance_restore_order_failed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.chain = chain;
        const auto action = c.make();
        ASSERT_TRUE(finish(action->redo()).succeeded());
        // Takes out the missing plug-in and leaves only Gain. The undo's Compressor lands in slot
        // 1 and cannot go back to slot 2, because a chain of two effects ends at slot 1.
        c.chain.erase(c.chain.begin() + 1);
        // The redo was counted as applied, so the count starts again for the undo alone.
        applied = 0;
        EXPECT_EQ(failureText(finish(action->undo())), c.failure);
        ASSERT_EQ(c.chain.size(), 2u);
        EXPECT_EQ(c.chain[1].id, "Compressor");
        EXPECT_TRUE(c.chain[1].bypassed);
        EXPECT_EQ(c.chain[1].parameters,
                  (std::vector<std::pair<std::string, double>> { { "Threshold", -18.0 }, { "Ratio", 4.0 } }));
        EXPECT_EQ(applied, 0);
    }
}

class EffectChainEditKindsTest : public testing::FakeEffectChainTest
{
protected:
    void SetUp() override
    {
        FakeEffectChainTest::SetUp();
        // The remap does nothing here but has to be given: an instance removal refuses to be built
        // without one, so its saved command could not become a step.
        registerEffectChainEditUndoKinds(reader, refresh, [](std::int64_t row) { return row >= 0 && row < 3; },
                                         [](std::int64_t, std::string, std::string) { return async::Task<>::completed(); }, {});
    }

    // Declared before the reader and so destroyed after it, which keeps it alive for whatever the
    // registered kinds hold on to.
    PersistedUndoEffectRefresh refresh { { [] {}, [](std::int64_t row) { return row >= 0 && row < 3; } } };
    PersistedUndoCommandReader reader;
};

// Rebuilding is strict about what names the target and lenient about the rest. A missing or
// invalid row, a negative index or a blank name drops the command, while missing bypass states
// become false and a missing inserted flag becomes true.
TEST_F(EffectChainEditKindsTest, SavedCommandsRebuildByTheirRulesAndWriteThemselvesAgain)
{
    struct Case
    {
        const char* command;
        const char* rewritten;   // none: dropped; "": the same command
    };
    const Case cases[] = {
        { R"({"type":"rowEffectInsert","row":0,"pathOrName":"Reverb","inserted":true,"insertedIndex":3})", "" },
        { R"({"type":"rowEffectInsert","row":1,"pathOrName":" Reverb ","insertedIndex":0})",
          R"({"type":"rowEffectInsert","row":1,"pathOrName":"Reverb","inserted":true,"insertedIndex":0})" },
        { R"({"type":"rowEffectInsert","row":7,"pathOrName":"Reverb","insertedIndex":0})", nullptr },
        { R"({"type":"rowEffectInsert","pathOrName":"Reverb","insertedIndex":0})", nullptr },
        { R"({"type":"rowEffectInsert","row":0,"pathOrName":"  ","insertedIndex":0})", nullptr },
        { R"({"type":"rowEffectRemove","row":0,"effectIndex":1,"pathOrName":"Delay","forceIndividualRow":true})", "" },
        { R"({"type":"rowEffectRemove","row":0,"effectIndex":-1,"pathOrName":"Delay"})", nullptr },
        { R"({"type":"rowEffectInstanceRemove","row":0,"effectIndex":1,"effectInstanceId":"fx3","effectOccurrence":0,"removedEffect":{"effectId":"Delay","pluginOrigin":"tramelo","bypassed":false,"params":{}}})", "" },
        { R"({"type":"rowEffectInstanceRemove","row":0,"effectIndex":1,"effectInstanceId":"fx3","effectOccurrence":0,"removedEffect":"Delay"})", nullptr },
        { R"({"type":"rowEffectInstanceRemove","row":0,"effectIndex":1,"effectInstanceId":"fx3","removedEffect":{"effectId":"Delay","bypassed":false,"params":{}}})", nullptr },
        { R"({"type":"rowEffectReorder","row":2,"from":0,"to":1})", "" },
        { R"({"type":"rowEffectReorder","row":2,"to":1})", nullptr },
        { R"({"type":"masterEffectInsert","pathOrName":"Limiter","inserted":true,"insertedIndex":0})", "" },
        { R"({"type":"masterEffectRemove","effectIndex":0,"pathOrName":"Limiter"})", "" },
        { R"({"type":"masterEffectRemove","effectIndex":0,"pathOrName":""})", nullptr },
        { R"({"type":"masterEffectReorder","from":1,"to":0})", "" },
        { R"({"type":"masterEffectReorder","from":1})", nullptr },
        { R"({"type":"masterEffectBypass","effectIndex":0})",
          R"({"type":"masterEffectBypass","effectIndex":0,"oldState":false,"newState":false})" },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.command);
        const auto action = reader.actionFromCommand(commandJson(each.command));
        if (each.rewritten == nullptr)
        {
            EXPECT_EQ(action, nullptr);
            continue;
        }
        ASSERT_NE(action, nullptr);
        // A case without a text of its own expects its command back, parsed and written again so
        // that both sides pass through the same writer.
        EXPECT_EQ(writeJsonText(*action->toPersistedUndoCommand()), *each.rewritten ? each.rewritten : writeJsonText(commandJson(each.command)));
    }

    // A master removal saved without its removedEffect still rebuilds, and only its undo fails. A
    // row removal in that state falls back on the engine's defaults instead.
    const auto master = reader.actionFromCommand(commandJson(R"({"type":"masterEffectRemove","effectIndex":0,"pathOrName":"Limiter"})"));
    EXPECT_EQ(failureText(finish(master->undo())), "master_effect_remove_snapshot_missing");
}

} // namespace
} // namespace tramelo
