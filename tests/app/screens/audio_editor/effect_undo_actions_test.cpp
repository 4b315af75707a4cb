// Effect undo steps against a fake engine: how a slot is found again, the
// state errors when the engine does not follow, the commands the steps
// write, and the rebuild of the whole-chain kinds through the editor's
// chain restores.
#include "app/screens/audio_editor/effect_undo_actions.h"
#include "app/screens/audio_editor/effect_undo_kinds.h"
#include "app/screens/audio_editor/persisted_undo_command_reader.h"
#include "app/screens/audio_editor/undo/persisted_undo_effect_refresh.h"
#include "tests/app/screens/audio_editor/outcome_failure_text.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tramelo
{
namespace
{

using testing::failureText;

// Checks effect undo steps from two sides. With scripted engine answers, tests run a step and look
// at the calls it sent, the state error it ended in and the count of change callbacks. For saved
// commands, steps are written out as text or rebuilt by a reader whose restores only write to a
// log, which shows the restore an undo went through and the refreshes after it. A command text
// that does not parse marks the test as failed but lets it run on with a default Json.
Json json(std::string_view text)
{
    auto parsed = parseJsonText(text);
    if (! parsed.ok())
        ADD_FAILURE() << "not JSON: " << text;
    return parsed.ok() ? std::move(parsed).value() : Json();
}

// The instance id counts only if its slot holds the expected effect id. Otherwise the slot is the
// nth effect with that id, counted from 0, or -1 when there are not that many.
TEST(ExactEffectSlot, TheInstanceIdWinsWhenItStillHoldsTheEffectElseTheOccurrenceCounts)
{
    const std::vector<std::string> ids { "Reverb", "Delay", "Reverb" };
    const std::vector<std::string> instances { "i1", "i2", "i3" };
    struct Case
    {
        const char* effectId;
        const char* instanceId;
        std::int64_t occurrence;
        std::int64_t slot;
    };
    // In the first case occurrence 0 alone would give slot 0, yet i3 leads to slot 2. The stale id
    // with occurrence 1 passes over the Reverb in slot 0 and also ends at 2. Gain is not in the
    // list, so neither i1 nor the occurrence can place it.
    const Case cases[] = {
        { "Reverb", "i3", 0, 2 },
        // The instance now holds another effect: the occurrence decides.
        { "Reverb", "i2", 0, 0 },
        { "Reverb", "stale", 1, 2 },
        { "Reverb", "", 1, 2 },
        { "Reverb", "", 2, -1 },
        { "Delay", "gone", 0, 1 },
        { "Gain", "i1", 0, -1 },
    };
    for (const auto& each : cases)
        EXPECT_EQ(exactEffectSlot(ids, instances, each.effectId, each.instanceId, each.occurrence), each.slot)
            << each.effectId << " " << each.instanceId << " " << each.occurrence;
}

class EffectUndoFakeEngineTest : public testing::FakeEngineTest
{
protected:
    static MethodReply texts(std::vector<std::string> items)
    {
        EncodableList list;
        for (auto& item : items)
            list.emplace_back(EncodableValue(std::move(item)));
        return success(EncodableValue(std::move(list)));
    }

    int changes = 0;
    EffectStepChanged changed = [this] { ++changes; };
};

TEST_F(EffectUndoFakeEngineTest, AStepWhoseEngineDoesNotFollowFailsWithItsStateError)
{
    // The row holds one Reverb, instance i1, and its bypass state is answered as off whatever a
    // step has asked for.
    answers["getTrackEffectIdsForRow"] = texts({ "Reverb" });
    answers["getTrackEffectInstanceIdsForRow"] = texts({ "i1" });
    answers["getRowEffectBypassState"] = success(EncodableValue(false));
    answers["getMasterEffectIds"] = texts({ "Reverb", "Delay" });

    // The step asks for bypass on, but the state read back is still off, so it must fail rather
    // than take the request as done.
    BypassEffectInstanceAction unreported(0, "i1", "Reverb", 0, false, true, changed, {});
    EXPECT_EQ(failureText(finish(unreported.redo())), "effect_instance_bypass_failed");
    // i1 is there but holds a Reverb, and the row has no Delay to fall back on.
    BypassEffectInstanceAction missing(0, "i1", "Delay", 0, false, true, changed, {});
    EXPECT_EQ(failureText(finish(missing.redo())), "effect_instance_missing");

    SetEffectParamAction::Target target;
    target.effectId = "Delay";
    target.effectInstanceId = "i1";
    target.paramId = "mix";
    SetEffectParamAction unmatched(target, Json(0.5), Json(0.8), changed, {});
    EXPECT_EQ(failureText(finish(unmatched.redo())), "row_effect_identity_missing");
    // A slot without an instance id is no identity either.
    answers["getTrackEffectInstanceIdsForRow"] = texts({ " " });
    // The effect id now matches, which leaves the blank instance id as the only reason to refuse.
    target.effectId = "Reverb";
    SetEffectParamAction blankInstance(target, Json(0.5), Json(0.8), changed, {});
    EXPECT_EQ(failureText(finish(blankInstance.redo())), "row_effect_identity_missing");

    SetMasterEffectParamAction gone(0, "Gain", "mix", Json(0.5), Json(0.8), changed, {});
    EXPECT_EQ(failureText(finish(gone.redo())), "master_effect_identity_missing_or_ambiguous");
    EXPECT_EQ(changes, 0);
    // The parameter steps must give up before sending, since a value sent to the wrong slot would
    // change another effect.
    EXPECT_TRUE(callsOf("setTrackEffect").empty());
    EXPECT_TRUE(callsOf("setMasterEffect").empty());
}

// The effect was removed and put back in between: the engine made it anew
// under another instance id, which the step finds by occurrence and keeps.
TEST_F(EffectUndoFakeEngineTest, ABypassByIdentityFollowsItsEffectIntoANewInstance)
{
    answers["getTrackEffectIdsForRow"] = texts({ "Delay", "Reverb" });
    // Queued in pairs, so the redo sees i1 in its lists and the undo sees i7. The Reverb itself
    // stays in slot 1 throughout.
    queuedAnswers["getTrackEffectInstanceIdsForRow"] = { texts({ "d1", "i1" }), texts({ "d1", "i1" }),
                                                         texts({ "d1", "i7" }), texts({ "d1", "i7" }) };
    // The state read back after each request: on for the redo, off for the undo. Any other answer
    // would make the step fail.
    queuedAnswers["getRowEffectBypassState"] = { success(EncodableValue(true)), success(EncodableValue(false)) };
    BypassEffectInstanceAction bypass(0, "i1", "Reverb", 0, false, true, changed, {}, true);
    ASSERT_TRUE(finish(bypass.redo()).succeeded());
    EXPECT_EQ(bypass.instanceId(), "i1");
    ASSERT_EQ(failureText(finish(bypass.undo())), "");
    // The undo no longer finds i1, takes the first Reverb by occurrence 0 and keeps its id for the
    // next run.
    EXPECT_EQ(bypass.instanceId(), "i7");
    const auto sent = callsOf("bypassRowEffect");
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& call : sent)
    {
        EXPECT_EQ(argumentOf(call, "effect"), EncodableValue(1));
        EXPECT_EQ(argumentOf(call, "forceIndividualRow"), EncodableValue(true));
    }
    EXPECT_EQ(changes, 2);
}

TEST_F(EffectUndoFakeEngineTest, ParameterValuesTravelAsTheyAreAndReachTheEngineAsTheirKinds)
{
    SetMasterEffectParamAction text(1, "", "mode", Json("Hall"), Json("Room"), changed, {});
    ASSERT_TRUE(finish(text.redo()).succeeded());
    // The old value is a switch and the new one a number, so redo and undo send different kinds:
    // 40 goes out as the double 40.0, and true stays a bool. The effect id is a single space,
    // which counts as no id, so slot 1 alone names the effect.
    SetMasterEffectParamAction mixed(1, " ", "mix", Json(true), Json(40), changed, {});
    ASSERT_TRUE(finish(mixed.redo()).succeeded());
    ASSERT_TRUE(finish(mixed.undo()).succeeded());
    // Neither null nor an array is sent to the engine. The redo still succeeds and counts as a
    // change, which makes four changes against three calls.
    SetMasterEffectParamAction unsendable(1, "", "mix", Json(nullptr), Json::array(), changed, {});
    ASSERT_TRUE(finish(unsendable.redo()).succeeded());
    const auto sets = callsOf("setMasterEffect");
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(argumentOf(sets[0], "value"), EncodableValue("Room"));
    EXPECT_EQ(argumentOf(sets[1], "value"), EncodableValue(40.0));
    EXPECT_EQ(argumentOf(sets[2], "value"), EncodableValue(true));
    EXPECT_EQ(argumentOf(sets[1], "effect"), EncodableValue(1));
    EXPECT_EQ(changes, 4);
    // The command keeps the values as they were given: 40 stays a whole number though the engine
    // got 40.0, and the id is written with its space.
    EXPECT_EQ(writeJsonText(*mixed.toPersistedUndoCommand()),
              R"({"type":"masterEffectParam","effectIndex":1,"effectId":" ","paramId":"mix","oldValue":true,"newValue":40})");
}

TEST(EffectUndoCommands, StepsWriteTheirKeysWithOptionalOnesOnlyWhenSet)
{
    SetEffectParamAction::Target target;
    target.row = 2;
    target.effectIndex = 1;
    target.paramId = "mix";
    // Has to be built before the fields below are set. The step keeps the target as it was at this
    // point, so its command has no effect id, instance id or forced row, while the occurrence is
    // written even at 0.
    const SetEffectParamAction byIndex(target, Json(0.5), Json(0.8), [] {}, {});
    target.effectId = "Reverb";
    target.effectInstanceId = "i3";
    target.effectOccurrence = 1;
    target.forceIndividualRow = true;
    const SetEffectParamAction byIdentity(target, Json("a"), Json(false), [] {}, {});
    struct Case
    {
        const EditorUndoAction& step;
        const char* command;
        const char* description;
    };
    const BypassEffectAction bypass(1, 0, false, true, [] {}, {});
    const BypassEffectAction forced(1, 0, true, false, [] {}, {}, true);
    const BypassEffectInstanceAction instance(0, "i9", "Delay", 2, true, false, [] {}, {});
    const Case cases[] = {
        { byIndex,
          R"({"type":"rowEffectParam","row":2,"effectIndex":1,"effectOccurrence":0,"paramId":"mix","oldValue":0.5,"newValue":0.8})",
          "Set track effect parameter" },
        { byIdentity,
          R"({"type":"rowEffectParam","row":2,"effectIndex":1,"effectId":"Reverb","effectInstanceId":"i3","effectOccurrence":1,"paramId":"mix","oldValue":"a","newValue":false,"forceIndividualRow":true})",
          "Set track effect parameter" },
        { bypass, R"({"type":"rowEffectBypass","row":1,"effectIndex":0,"oldState":false,"newState":true})",
          "Bypass track effect" },
        { forced,
          R"({"type":"rowEffectBypass","row":1,"effectIndex":0,"oldState":true,"newState":false,"forceIndividualRow":true})",
          "Bypass track effect" },
        { instance,
          R"({"type":"rowEffectInstanceBypass","row":0,"effectInstanceId":"i9","effectId":"Delay","effectOccurrence":2,"oldState":true,"newState":false})",
          "Set track effect bypass" },
    };
    for (const auto& each : cases)
    {
        EXPECT_EQ(writeJsonText(each.step.toPersistedUndoCommand().value()), each.command);
        EXPECT_EQ(each.step.description(), each.description);
    }
}

// ---- The whole-chain kinds, rebuilt through the editor's chain restores

class EffectChainKindsTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        refresh.hooks().refreshRowEffectsPanel = [this](std::int64_t row) { log.push_back("panel " + std::to_string(row)); };
        const auto validRow = [](std::int64_t row) { return row >= 0 && row < 3; };
        registerEffectChainUndoKinds(reader, refresh, validRow, restores(), {});
        // This kind has a restore of its own that takes a whole entry. Logging the selected
        // automation target shows that more than the chain arrived.
        registerRowEffectsSnapshotUndoKind(reader, validRow, [this](std::int64_t row, const CopiedRowEffectsEntry& entry) {
            log.push_back("entry " + std::to_string(row) + " " + entry.selectedAutomationTargetId);
            return async::Task<>::completed();
        }, {});
    }

    EffectChainRestores restores()
    {
        EffectChainRestores r;
        r.restoreSavedRowEffects = [this](const RowEffectsSnapshot& s) {
            log.push_back("row " + std::to_string(s.row) + " " + std::to_string(s.effects.size()));
            return async::Task<>::completed();
        };
        r.restoreSavedMasterEffects = [this](const MasterEffectsSnapshot& s) {
            log.push_back("saved master " + std::to_string(s.effects.size()));
            return async::Task<>::completed();
        };
        // Adds one effect to a copy and leaves the saved chain as it was. The extra one shows in
        // the logged count: an empty chain that passed through here logs as 1.
        r.retainSavedRowEffects = [](const RowEffectsSnapshot& s) {
            auto kept = s;
            kept.effects.push_back(EffectSnapshot::make("/plugins/Missing.vst3", false, Json::object()));
            return kept;
        };
        return r;
    }

    std::vector<std::string> log;
    PersistedUndoEffectRefresh refresh { { [this] { log.push_back("view"); },
                                           [](std::int64_t row) { return row >= 0 && row < 3; } } };
    PersistedUndoCommandReader reader;
};

TEST_F(EffectChainKindsTest, EachChainKindRebuildsWritesItselfAgainAndAppliesThroughItsRestore)
{
    struct Case
    {
        const char* command;
        const char* description;
        std::vector<std::string> undoLog;
        // False for the track preset, whose chain before holds one effect more than its command
        // does.
        bool writesItselfAgain = true;
    };
    // Undoing the track preset logs row 1 with 1 effect although the saved chain is empty, then
    // refreshes the view and that row's panel. The master kinds refresh only the view, and the row
    // snapshot logs nothing beyond its own restore.
    const Case cases[] = {
        { R"({"type":"trackPreset","description":"Load track preset","before":{"row":1,"rowId":12,"effects":[]},"after":{"row":1,"rowId":12,"effects":[{"effectId":"Reverb","bypassed":false,"params":{"mix":20}}]}})",
          "Load track preset",
          // The chain before keeps the row's effects this machine cannot load.
          { "row 1 1", "view", "panel 1" }, false },
        { R"({"type":"masterPreset","description":"Warm master","before":{"effects":[]},"after":{"effects":[]}})", "Warm master",
          { "saved master 0", "view" } },
        { R"({"type":"masterEffectsSnapshot","description":"Paste master effects","before":{"effects":[]},"after":{"effects":[]}})",
          "Paste master effects", { "saved master 0", "view" } },
        { R"({"type":"rowEffectsSnapshot","description":"Clear track effects","row":2,"before":{"effects":{"row":2,"rowId":13,"effects":[]},"automationLanes":[],"automationClips":[],"selectedAutomationTargetId":"mix:gain"},"after":{"effects":{"row":2,"rowId":13,"effects":[]},"automationLanes":[],"automationClips":[]}})",
          "Clear track effects", { "entry 2 mix:gain" } },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.command);
        const auto command = json(each.command);
        const auto action = reader.actionFromCommand(command, "restored");
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->description(), each.description);
        // Drops anything logged during the rebuild, so the comparison below sees the undo alone.
        log.clear();
        ASSERT_TRUE(finish(action->undo()).succeeded());
        EXPECT_EQ(log, each.undoLog);
        if (each.writesItselfAgain)
            EXPECT_EQ(writeJsonText(*action->toPersistedUndoCommand()), writeJsonText(command));
    }
}

// A row step needs a valid row, and a track preset takes it from its chain after. Row 3 is the
// first one past the fixture's limit.
TEST_F(EffectChainKindsTest, ChainCommandsThatNameNoRowRebuildIntoNothing)
{
    const char* const cases[] = {
        // An "after" that cannot be read names no row: undoing it would write
        // the chain before over row 0, which the step never touched.
        R"({"type":"trackPreset","before":{"row":0,"effects":[]},"after":3})",
        R"({"type":"trackPreset","before":{"row":0,"effects":[]},"after":{"row":0,"effects":[{"effectId":5}]}})",
        R"({"type":"trackPreset","before":{"row":0,"effects":[]}})",
        R"({"type":"trackPreset","after":{"row":3,"effects":[]}})",
        R"({"type":"rowEffectsSnapshot","row":3,"before":{},"after":{}})",
        R"({"type":"rowEffectsSnapshot","before":{},"after":{}})",
    };
    for (const auto* each : cases)
        EXPECT_EQ(reader.actionFromCommand(json(each)), nullptr) << each;
    // Missing descriptions take the class's own, or the record's for pasted chains.
    EXPECT_EQ(reader.actionFromCommand(json(R"({"type":"trackPreset","after":{"row":2,"effects":[]}})"))->description(),
              "Load track preset");
    // The master needs no row, so this rebuilds even with neither chain given.
    EXPECT_EQ(reader.actionFromCommand(json(R"({"type":"masterPreset"})"))->description(), "Load master preset");
    // The record's description is the second argument, and this kind uses it when the command has
    // none.
    EXPECT_EQ(reader.actionFromCommand(json(R"({"type":"masterEffectsSnapshot"})"), "restored")->description(), "restored");
}

// A kind registered without its restore would give steps that cannot be undone, so registering
// itself must throw.
TEST(EffectChainKinds, EveryChainRestoreIsRequired)
{
    PersistedUndoEffectRefresh refresh { { [] {}, [](std::int64_t) { return true; } } };
    PersistedUndoCommandReader reader;
    EXPECT_THROW(registerEffectChainUndoKinds(reader, refresh, [](std::int64_t) { return true; }, {}, {}), std::invalid_argument);
    EXPECT_THROW(registerRowEffectsSnapshotUndoKind(reader, [](std::int64_t) { return true; }, {}, {}), std::invalid_argument);
}

} // namespace
} // namespace tramelo
