// Effect chains read out of the engine and rebuilt in it, against a fake
// engine with live chains on the real channel and the test's clock.
#include "app/helpers/effect_chains/effect_chain_engine.h"
#include "tests/app/helpers/effect_chains/fake_effect_chain_engine.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tramelo
{
namespace
{
using testing::FakeEffect;
using Strings = std::vector<std::string>;

// Each test puts chains and failure switches into the fake engine, runs a capture or restore
// through finish, and then checks three things: the live slots, the returned result and the
// engine's log. Results keep one entry per saved slot, so an index in a result is a place in the
// snapshot, which differs from the live index as soon as an earlier slot has failed.
class EffectChainEngineTest : public testing::FakeEffectChainTest
{
protected:
    // The two empty braces leave make's fourth and fifth arguments at their defaults, so a slot
    // built here differs only in id, parameters, state and bypass.
    static EffectSnapshot effect(const std::string& id, Json params = Json::object(), std::string state = {}, bool bypassed = false)
    {
        return EffectSnapshot::make(id, bypassed, std::move(params), {}, {}, std::move(state));
    }

    // Restores into row 0 with row id 7 and collects the progress text in lines. A failed outcome
    // is reported here and turned into an empty result, because value() is read only after
    // success; failures of single slots arrive inside a succeeded outcome.
    EffectRestoreResult restoreRow(EffectChain effects, EffectUnavailablePredicate unavailable = {})
    {
        auto outcome = finish(restoreRowSnapshot({ 0, 7, std::move(effects) }, std::move(unavailable), [this](const std::string& line) {
            lines.push_back(line);
        }));
        EXPECT_TRUE(outcome.succeeded());
        return outcome.succeeded() ? outcome.value() : EffectRestoreResult {};
    }

    // Reads the fake's own chain and not a captured one, so a mistake in capturing can't hide one
    // in restoring. The lookup is at(), which throws for a row that no call or test has created.
    Strings liveIds(std::int64_t row = 0) const
    {
        Strings ids;
        for (const auto& slot : engine.rows.at(row))
            ids.push_back(slot.id);
        return ids;
    }

    static std::vector<std::int64_t> failedIndexes(const EffectRestoreResult& result)
    {
        std::vector<std::int64_t> indexes;
        for (const auto& failure : result.failures)
            indexes.push_back(failure.index);
        return indexes;
    }

    Strings lines;
};

// The two slots take opposite paths. Reverb gives up its state and its unlisted Freeze value, and
// its values come out in table order, Room Size before Mix. The hosted slot keeps its state and
// its values in engine order; its doubled "a" holds the first one's place with the last one's
// value, 3.0.
TEST_F(EffectChainEngineTest, CaptureSavesBuiltInsByTheirExposedParametersAndHostedPluginsByStateAndEveryValue)
{
    engine.rows[0] = {
        FakeEffect { "Reverb", "Reverb", "fx1", false, "old-state", { { "Mix", 0.4 }, { "Freeze", 1.0 }, { "Room Size", 0.7 } } },
        FakeEffect { "VST3:Comp", "Comp", "fx2", true, "chunk", { { "a", 1.0 }, { "b", 2.0 }, { "a", 3.0 } } },
    };
    const auto captured = valueOf(captureRowSnapshot(0, 7));
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->row, 0);
    EXPECT_EQ(captured->rowId, 7);
    ASSERT_EQ(captured->effects.size(), 2u);
    const auto& reverb = captured->effects[0];
    EXPECT_EQ(writeJsonText(reverb.params), R"({"Room Size":0.7,"Mix":0.4})");
    EXPECT_EQ(reverb.stateBase64, "");
    EXPECT_EQ(reverb.runtimeInstanceId, "fx1");
    EXPECT_EQ(reverb.pluginOrigin, "tramelo");
    const auto& comp = captured->effects[1];
    EXPECT_EQ(writeJsonText(comp.params), R"({"a":3.0,"b":2.0})");
    EXPECT_EQ(comp.stateBase64, "chunk");
    EXPECT_TRUE(comp.bypassed);
    EXPECT_EQ(comp.displayName, "Comp");
    EXPECT_EQ(comp.pluginOrigin, "third_party");
    EXPECT_FALSE(sameSlotIdentity(comp, captured->effects[0]));

    // Names standing in for ids would save the hosted plug-in under "Comp", never loadable again.
    engine.idsShorterThanNames = true;
    EXPECT_FALSE(valueOf(captureRowSnapshot(0, 7)).has_value());
    // The switch is still on, but an empty chain has no id to drop. Both lists have length zero,
    // so the capture succeeds with no effects, which is different from having no value.
    EXPECT_EQ(valueOf(captureMasterSnapshot())->effects.size(), 0u);
}

// Three slots are saved and two go live: saved 0 binds to live 0, saved 2 to live 1, and saved 1
// stays without an instance. The failure carries index 1, its place in the snapshot. Removing the
// old effect comes first in the log.
TEST_F(EffectChainEngineTest, AQuarantinedSlotIsLeftOutAndTheOthersBindToTheLiveInstancesInOrder)
{
    engine.rows[0] = { FakeEffect { "Old", "Old", "fx0" } };
    engine.quarantined = { "VST3:Q" };
    const auto result = restoreRow({ effect("Reverb"), effect("VST3:Q"), effect("Limiter") });

    EXPECT_EQ(liveIds(), (Strings { "Reverb", "Limiter" }));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0], (EffectRestoreFailure { "VST3:Q", "VST3:Q", effectQuarantinedReason, 1 }));
    ASSERT_EQ(result.effects.size(), 3u);
    EXPECT_EQ(result.effects[0].runtimeInstanceId, engine.rows[0][0].instanceId);
    EXPECT_EQ(result.effects[1].runtimeInstanceId, "");
    EXPECT_EQ(result.effects[2].runtimeInstanceId, engine.rows[0][1].instanceId);
    EXPECT_EQ(engine.log.front(), "0 remove 0");
    // Depth zero shows that every begin had its end; the count of one shows that the whole restore
    // ran as a single batch.
    EXPECT_EQ(engine.batchDepth, 0);
    EXPECT_EQ(engine.batchEnds, 1);
}

// The middle one of three slots fails in a different way each time, while its neighbours have to
// end up live at 0 and 1 and the third saved slot has to bind to live index 1.
TEST_F(EffectChainEngineTest, FailuresOfSingleSlotsAreValuesWithTheirReasons)
{
    struct Case
    {
        const char* name;
        std::function<void(testing::FakeEffectChainEngine&)> arrange;
        EffectUnavailablePredicate unavailable;
        Strings live;
        const char* reason;
    };
    const Case cases[] = {
        { "unavailable by the caller", {}, [](const EffectSnapshot& e) { return e.effectId == "VST3:X"; }, { "Reverb", "Limiter" },
          effectUnavailableReason },
        { "insert refused", [](auto& e) { e.refusedInserts = { "VST3:X" }; }, {}, { "Reverb", "Limiter" }, effectInstantiationReason },
        { "insert never listed: nothing removed", [](auto& e) { e.invisibleInserts = { "VST3:X" }; }, {}, { "Reverb", "Limiter" },
          effectInstantiationReason },
        { "state refused: removed again, the next takes its index", [](auto& e) { e.refusedStates = { "VST3:X" }; }, {},
          { "Reverb", "Limiter" }, effectUnavailableReason },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        // A fresh engine drops the previous case's chain, log and refusals, which would otherwise
        // add failures to the next case.
        engine = {};
        if (each.arrange)
            each.arrange(engine);
        const auto started = scheduler.now();
        const auto result = restoreRow({ effect("Reverb"), effect("VST3:X", Json::object(), "chunk"), effect("Limiter") },
                                       each.unavailable);
        EXPECT_EQ(liveIds(), each.live);
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].index, 1);
        EXPECT_EQ(result.failures[0].reason, each.reason);
        EXPECT_EQ(result.effects[2].runtimeInstanceId, engine.rows[0][1].instanceId);
        // The fake answers true to this insert but adds nothing, so the restore keeps looking for
        // the new slot until 8 waits of 80 ms, 640 ms on the test's clock, have passed.
        if (std::string(each.name).starts_with("insert never"))
            EXPECT_EQ(scheduler.now() - started, std::chrono::milliseconds(8 * 80));
        if (std::string(each.name).starts_with("state refused"))
        {
            // The refused effect was already live at index 1. Its removal has to follow the
            // refusal directly, before Limiter is inserted, or Limiter would land at 2 and move
            // afterwards.
            const auto remove = std::find(engine.log.begin(), engine.log.end(), "0 remove 1");
            ASSERT_NE(remove, engine.log.end());
            EXPECT_EQ(*(remove - 1), "0 state 1 refused");
        }
    }
}

// The exact log is the point here. Reverb's old state and its Freeze value are not sent, only Mix
// and then the bypass. The hosted slot gets its state and no value for "a", since the state
// replaces it, and no bypass call because it was saved active.
TEST_F(EffectChainEngineTest, BuiltInsGetTheirExposedValuesThenBypassAndHostedStateReplacesValues)
{
    engine.parametersOf["Reverb"] = { { "Room Size", 0.5 }, { "Mix", 0.5 }, { "Predelay", 0.0 } };
    engine.parametersOf["VST3:Comp"] = { { "a", 0.0 } };
    const auto result = restoreRow({ effect("Reverb", Json { { "Mix", 0.3 }, { "Freeze", 1.0 } }, "from-an-old-project", true),
                                     effect("VST3:Comp", Json { { "a", 1.0 } }, "chunk") });
    EXPECT_FALSE(result.hasFailures());
    EXPECT_TRUE(result.approximateIndexes.empty());
    EXPECT_EQ(engine.log, (Strings { "0 insert Reverb", "0 set 0 Mix", "0 bypass 0", "0 insert VST3:Comp", "0 state 1" }));
    EXPECT_EQ(engine.rows[0][1].state, "chunk");
    // The progress text counts rows from one, so row 0 reads as Row 1. The duration is 0ms because
    // the test's clock did not move during the insert.
    EXPECT_EQ(lines.front(), "[PluginRestore] start Row 1 FX insert Reverb");
    EXPECT_EQ(lines[1], "[PluginRestore] done Row 1 FX insert Reverb in 0ms result=true");
}

// The parameter list stays empty for 20 waits of 80 ms, 1600 ms in all. The saved value is then
// sent anyway, and the slot counts as approximate and not as failed.
TEST_F(EffectChainEngineTest, ValuesSentAfterTheParameterWaitRanOutMarkTheSlotApproximate)
{
    engine.silentParameters = { "VST3:Synthy" };
    engine.parametersOf["VST3:Synthy"] = { { "cutoff", 0.0 } };
    const auto started = scheduler.now();
    const auto result = restoreRow({ effect("VST3:Synthy", Json { { "cutoff", 0.8 } }) });
    EXPECT_FALSE(result.hasFailures());
    EXPECT_EQ(result.approximateIndexes, (std::vector<std::int64_t> { 0 }));
    EXPECT_EQ(engine.log.back(), "0 set 0 cutoff");
    EXPECT_EQ(scheduler.now() - started, std::chrono::milliseconds(20 * 80));
}

// The late insert still lands in the chain when it is released, so the restore has to take it out
// again. Otherwise Slow would stay live and Reverb would bind to the wrong index.
TEST_F(EffectChainEngineTest, ATimedOutInsertLeavesNoExtraEffectAndLaterSlotsKeepTheirIndexes)
{
    engine.hangingInserts = { "VST3:Slow" };
    auto restoring = restoreRowSnapshot({ 0, 7, { effect("VST3:Slow"), effect("Reverb") } });
    ASSERT_TRUE(runUntil([&] { return ! hanging.empty(); }));
    // The plug-in finishes loading after its time-out has passed.
    scheduler.advance(std::chrono::milliseconds(18000));
    releaseHanging();
    const auto& outcome = finish(restoring);
    ASSERT_TRUE(outcome.succeeded());
    EXPECT_EQ(failedIndexes(outcome.value()), (std::vector<std::int64_t> { 0 }));
    EXPECT_EQ(outcome.value().failures[0].reason, effectInstantiationReason);
    EXPECT_EQ(liveIds(), (Strings { "Reverb" }));
    EXPECT_EQ(outcome.value().effects[1].runtimeInstanceId, engine.rows[0][0].instanceId);
}

// A throwing predicate fails the whole outcome, unlike a refused slot. The batch is closed all the
// same, but the old Limiter is already gone and is not put back.
TEST_F(EffectChainEngineTest, TheBatchEndsOnceAlsoWhenTheRestoreFails)
{
    engine.master = { FakeEffect { "Limiter", "Limiter", "fx1" } };
    const auto outcome = finish(restoreMasterSnapshot({ { effect("Reverb") } }, [](const EffectSnapshot&) -> bool {
        throw std::runtime_error("predicate failed");
    }));
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(engine.batchDepth, 0);
    EXPECT_EQ(engine.batchEnds, 1);
    EXPECT_TRUE(engine.master.empty());
}

// Ids are handed out in order to the entries that did not fail: A takes i1, X is skipped and loses
// its stale id, B takes i2, and C finds the list used up and stays empty.
TEST(BindRestoredEffectInstances, FailedEntriesGetNoInstanceAndShortListsLeaveTheLastEmpty)
{
    EffectChain saved { EffectSnapshot::make("A", false, Json::object()), EffectSnapshot::make("X", false, Json::object()),
                        EffectSnapshot::make("B", false, Json::object()), EffectSnapshot::make("C", false, Json::object()) };
    saved[1].runtimeInstanceId = "stale";
    bindRestoredEffectInstances(saved, { "i1", "i2" }, { 1 });
    Strings bound;
    for (const auto& slot : saved)
        bound.push_back(slot.runtimeInstanceId);
    EXPECT_EQ(bound, (Strings { "i1", "", "i2", "" }));
}

} // namespace
} // namespace tramelo
