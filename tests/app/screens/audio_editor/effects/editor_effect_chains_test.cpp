// The editor's saved effect chains against a fake engine with live chains:
// the restore ledger (entries, the unavailable set, load issues), the
// metadata-only bind, the refreshes, what a save keeps while the engine's
// chains cannot be trusted and the chains a private draft takes.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/access/editor_access_loss.h"
#include "tests/app/helpers/effect_chains/fake_effect_chain_engine.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using testing::FakeEffect;
using Status = HostedPluginRestoreStatus;
using Strings = std::vector<std::string>;

// Each test drives EditorEffectChains through a real editor state over the fake engine and then
// checks up to four places that must agree: the project's saved chains, the restore entries, the
// unavailable set and the load issues. The engine's chains are found by row index (engine.rows[1])
// and the project's by row id (rowEffects.at(7)), so a test has to name the same row in both ways.
class EditorEffectChainsTest : public testing::FakeEffectChainTest
{
protected:
    void SetUp() override
    {
        FakeEffectChainTest::SetUp();
        state = std::make_unique<AudioEditorScreenState2>(testing::editorServiceDoubles(), testing::unansweredDialogs());
        // Ids differ from indexes, so code that mixes the two up finds another row or none. Row id
        // 7 is index 1 and reads "Row 2" in titles.
        for (const auto id : { 4, 7, 9 })
        {
            TimelineRow row;
            row.rowId = id;
            state->project().rows.push_back(row);
        }
        // The engine has to be running before a test reads live chains, because a stopped one
        // answers chain reads with nothing and the saved chains would then simply be kept.
        ASSERT_TRUE(valueOf(TrameloEngine::initialise()));
    }

    void TearDown() override
    {
        // The state goes before the base fixture is torn down, the reverse of SetUp, so the editor
        // never outlives the fake engine it talks to.
        state.reset();
        FakeEffectChainTest::TearDown();
    }

    EditorEffectChains& chains() { return *state->objects().effectChains; }

    static EffectSnapshot effect(const std::string& id) { return EffectSnapshot::make(id, false, Json::object()); }

    // Entries as "key status", in their order.
    Strings entries() const
    {
        Strings listed;
        // The status is printed as its enum number. In the expectations below 2 is a slot that
        // loaded, 3 one restored only in part and 4 one that failed, so reordering the enum
        // changes these strings.
        for (const auto& entry : state->projectLoad().hostedPluginRestoreEntries().all())
            listed.push_back(entry.key + " " + std::to_string(static_cast<int>(entry.status)));
        return listed;
    }

    Strings effectIds(const EffectChain& chain) const
    {
        Strings ids;
        for (const auto& slot : chain)
            ids.push_back(slot.effectId);
        return ids;
    }

    // The private draft's chains, row 4's and the master's, by effect id.
    std::pair<Strings, Strings> draftChains()
    {
        // The capture starts from the editor's current document and merges the saved and live
        // chains into it, so the result shows what a draft would hold at this moment.
        const auto document = valueOf(state->accessLoss().captureNativeStateForPrivateRecovery(testing::projectDocumentOf(*state)));
        const auto ids = [](const Json& chain) {
            Strings found;
            for (const auto& slot : chain)
                found.push_back(slot.value("effectId", ""));
            return found;
        };
        // Row 4 is the first row of the project, hence index 0 in the document's list. The
        // master's slots lie one level deeper, under an "effects" object that has its own
        // "effects" list.
        return { ids(document.at("rowEffects").at(0).at("effects")), ids(document.at("master").at("effects").at("effects")) };
    }

    std::unique_ptr<AudioEditorScreenState2> state;
};

// One refused insert must not stop the restore: the slots after it still load, the refused one
// stays in the saved chain, and its failure appears as an entry, in the unavailable set and, once
// recorded, as a load issue.
TEST_F(EditorEffectChainsTest, AFailingMiddleSlotIsFailedBetweenTwoLoadedOnesAndBecomesAMissingPluginIssue)
{
    engine.refusedInserts = { "Delay" };
    // The snapshot gives the row index (1), the row id (7) and the chain. Keys use the id, while
    // the title counts rows from one.
    const RowEffectsSnapshot saved { 1, 7, { effect("Reverb"), effect("Delay"), effect("Limiter") } };
    const auto result = valueOf(chains().restoreSavedRowEffects(saved));

    EXPECT_EQ(entries(), (Strings { "rowFx|rowId:7|0|Reverb 2", "rowFx|rowId:7|1|Delay 4", "rowFx|rowId:7|2|Limiter 2" }));
    const auto* failed = state->projectLoad().hostedPluginRestoreEntries().find("rowFx|rowId:7|1|Delay");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->title, "Row 2 FX: Delay");
    EXPECT_EQ(failed->message, effectInstantiationReason);
    EXPECT_EQ(failed->rowId, 7);

    // This is a reference into the project, so the checks after the later restores read what those
    // restores left there.
    const auto& stored = state->project().rowEffects.at(7);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(state->objects().unavailableEffectSnapshots.contains(stored[1]));
    EXPECT_FALSE(state->objects().unavailableEffectSnapshots.contains(stored[0]));
    EXPECT_EQ(stored[0].runtimeInstanceId, engine.rows[1][0].instanceId);
    // The engine holds only two effects for three saved slots. Saved slot 2 therefore pairs with
    // live slot 1, and binding by equal index would miss the Limiter's instance.
    EXPECT_EQ(stored[2].runtimeInstanceId, engine.rows[1][1].instanceId);

    // The restore hands its failures back in the result, and this call turns them into load issues
    // titled with the given label. Only Delay failed, so three slots give one issue.
    chains().recordEffectRestoreIssues(result, "Row 2 FX");
    ASSERT_EQ(state->projectLoadIssues().size(), 1u);
    EXPECT_EQ(state->projectLoadIssues()[0].title, "Row 2 FX Missing Plugin");
    EXPECT_EQ(state->projectLoadIssues()[0].detail, std::string("Delay (Delay)\n") + effectInstantiationReason);

    // By default a slot in the unavailable set is not tried again; by its plug-in alone it is.
    engine.refusedInserts.clear();
    RowEffectsSnapshot again { 1, 7, stored };
    // The engine would accept Delay now, yet the restore still reports a failure, because the
    // default check finds the slot in the unavailable set and does not try the insert.
    EXPECT_TRUE(valueOf(chains().restoreSavedRowEffects(again)).hasFailures());
    EffectRestoreOptions byPlugin;
    // The caller's predicate replaces the default check. Answering false for every slot lets the
    // restore try Delay in spite of its place in the set.
    byPlugin.isUnavailable = [](const EffectSnapshot&) { return false; };
    EXPECT_FALSE(valueOf(chains().restoreSavedRowEffects(again, byPlugin)).hasFailures());
    // A successful retry clears the slot from the unavailable set and changes its entry from 4 to
    // 2 under the same key.
    EXPECT_FALSE(state->objects().unavailableEffectSnapshots.contains(stored[1]));
    EXPECT_EQ(entries()[1], "rowFx|rowId:7|1|Delay 2");
}

TEST_F(EditorEffectChainsTest, ValuesThePluginHadNotListedInTimeLeaveThePartialEntryAndIssue)
{
    // The plug-in itself loads, but its parameters are not listed in time, so the saved cutoff of
    // 0.8 cannot be confirmed as applied.
    engine.silentParameters = { "VST3:Synthy" };
    const RowEffectsSnapshot saved { 0, 4, { EffectSnapshot::make("VST3:Synthy", false, Json { { "cutoff", 0.8 } }) } };
    EffectRestoreOptions loadable;   // as when the catalogue lists the plug-in
    loadable.isUnavailable = [](const EffectSnapshot&) { return false; };
    const auto result = valueOf(chains().restoreSavedRowEffects(saved, loadable));
    // A partial restore is not a failure. A caller that looks at hasFailures alone would miss it,
    // which is why the entry (status 3) and the issue are checked as well.
    EXPECT_FALSE(result.hasFailures());
    EXPECT_EQ(entries(), (Strings { "rowFx|rowId:4|0|VST3:Synthy 3" }));
    chains().recordEffectRestoreIssues(result, "Row 1 FX");
    ASSERT_EQ(state->projectLoadIssues().size(), 1u);
    EXPECT_EQ(state->projectLoadIssues()[0].type, ProjectLoadIssueType::partialPluginRestore);
    EXPECT_EQ(state->projectLoadIssues()[0].title, "Row 1 FX Restored Approximately");
}

TEST_F(EditorEffectChainsTest, KeysAndTitlesOfRowsWithoutIdsAndOfTheMaster)
{
    // The row id of -1 means there is none, so the key falls back to the row index and says
    // "row:2" instead of "rowId:". The spaces around the effect id are trimmed, or one plug-in
    // could get two keys.
    EXPECT_EQ(hostedRowEffectRestoreKey(1, effect(" Delay "), 2, -1), "rowFx|row:2|1|Delay");
    const auto result = valueOf(chains().restoreSavedMasterEffects({ { effect("Limiter") } }));
    EXPECT_FALSE(result.hasFailures());
    EXPECT_EQ(entries(), (Strings { "masterFx|0|Limiter 2" }));
    EXPECT_EQ(state->projectLoad().hostedPluginRestoreEntries().all()[0].title, "Master FX: Limiter");
    EXPECT_EQ(effectIds(state->project().masterEffects), (Strings { "Limiter" }));

    // A master restore removes every master entry, also those of slots it no longer has.
    valueOf(chains().restoreSavedMasterEffects({ { effect("Reverb") } }));
    // The effect id is part of the key, so Reverb in slot 0 does not overwrite Limiter's entry for
    // slot 0. Without the removal first, both would be listed.
    EXPECT_EQ(entries(), (Strings { "masterFx|0|Reverb 2" }));
}

TEST_F(EditorEffectChainsTest, AMetadataOnlyBindChecksTheLiveChainBeforeStoringAnything)
{
    const RowEffectsSnapshot saved { 0, 4, { effect("Reverb"), effect("VST3:Gone"), effect("Limiter") } };
    // Without the unavailable VST3:Gone the saved chain expects Reverb and Limiter. The live chain
    // has X between them, so the two do not match and the bind is refused.
    engine.rows[0] = { FakeEffect { "Reverb", "Reverb", "a" }, FakeEffect { "X", "X", "x" }, FakeEffect { "Limiter", "Limiter", "b" } };
    EffectRestoreOptions metadata;
    metadata.metadataOnly = true;
    const auto refused = finish(chains().restoreSavedRowEffects(saved, metadata));
    ASSERT_FALSE(refused.succeeded());
    EXPECT_THROW(refused.rethrowIfFailed(), EditorStateError);
    // A refused bind leaves neither a chain nor an entry behind, so the comparison has to finish
    // before the first write.
    EXPECT_FALSE(state->project().rowEffects.contains(4));
    EXPECT_TRUE(entries().empty());

    // With X gone the live chain is Reverb, Limiter, which is the saved chain once its unavailable
    // slot is skipped.
    engine.rows[0].erase(engine.rows[0].begin() + 1);
    const auto bound = valueOf(chains().restoreSavedRowEffects(saved, metadata));
    ASSERT_EQ(bound.failures.size(), 1u);
    // The failure's index counts saved slots, not live ones.
    EXPECT_EQ(bound.failures[0].index, 1);
    EXPECT_EQ(bound.failures[0].reason, effectUnavailableReason);
    const auto& stored = state->project().rowEffects.at(4);
    EXPECT_EQ(stored[0].runtimeInstanceId, "a");
    EXPECT_EQ(stored[1].runtimeInstanceId, "");
    // Limiter is saved slot 2 but live slot 1: the missing slot between them gets an empty
    // instance id and uses up no live effect.
    EXPECT_EQ(stored[2].runtimeInstanceId, "b");
    EXPECT_TRUE(engine.log.empty());   // the engine chain was not touched
}

TEST_F(EditorEffectChainsTest, RefreshAllKeepsMissingSlotsInPlaceDropsGoneRowsAndTellsAboutUnhostedInstruments)
{
    auto& project = state->project();
    project.rowEffects[4] = { effect("Reverb"), effect("VST3:Gone"), effect("Limiter") };
    // No row has the id 55, so the refresh has to drop this chain.
    project.rowEffects[55] = { effect("Delay") };
    engine.rows[0] = { FakeEffect { "Reverb", "Reverb", "a" }, FakeEffect { "EQ 3-Band", "EQ 3-Band", "n" },
                       FakeEffect { "Limiter", "Limiter", "b" } };
    engine.master = { FakeEffect { "Limiter", "Limiter", "m" } };
    ASSERT_TRUE(finish(chains().refreshAllPersistedEffectSnapshots()).succeeded());

    EXPECT_FALSE(project.rowEffects.contains(55));
    // The missing plug-in keeps its place between its saved neighbours, not its old index. It was
    // at 1 and is now at 2, after the newly found EQ and right before Limiter.
    EXPECT_EQ(effectIds(project.rowEffects.at(4)), (Strings { "Reverb", "EQ 3-Band", "VST3:Gone", "Limiter" }));
    // Row 7 had no saved chain and an empty live one; the refresh still writes an entry for it.
    EXPECT_TRUE(project.rowEffects.at(7).empty());
    EXPECT_EQ(effectIds(project.masterEffects), (Strings { "Limiter" }));
    EXPECT_TRUE(state->fields().provenance.sourceRequiresUnhostedPlugins);   // the missing effect

    // Index 2 is VST3:Gone in the refreshed chain. It has to be taken out of the saved chain by
    // hand, as a refresh keeps missing slots even when the engine's chain is empty.
    project.rowEffects[4].erase(project.rowEffects[4].begin() + 2);
    engine.rows[0].clear();
    ASSERT_TRUE(finish(chains().refreshAllPersistedEffectSnapshots()).succeeded());
    // The flag is worked out anew on each refresh, so it falls back to false once nothing missing
    // is left.
    EXPECT_FALSE(state->fields().provenance.sourceRequiresUnhostedPlugins);

    // Every effect available, but a MIDI clip plays an instrument this device cannot host.
    AudioTrack midi;
    midi.clipKind = ClipKind::midi;
    midi.instrumentId = "VST3:Synth";
    project.clips.push_back(EditorClip(std::move(midi)));
    ASSERT_TRUE(finish(chains().refreshAllPersistedEffectSnapshots()).succeeded());
    EXPECT_TRUE(state->fields().provenance.sourceRequiresUnhostedPlugins);
}

TEST_F(EditorEffectChainsTest, AHostedPluginTheEngineHoldsIsNotSavedTwiceWhenTheCatalogueDoesNotKnowIt)
{
    engine.rows[0] = { FakeEffect { "Reverb", "Reverb", "a" }, FakeEffect { "VST3:Comp", "Comp", "c" } };
    // The first refresh has no saved slots to merge. From the second on, VST3:Comp is saved, live
    // and unknown to the catalogue, and a merge that took it for missing would add one more copy
    // each time.
    for (int refresh = 0; refresh < 3; ++refresh)
        ASSERT_TRUE(finish(chains().refreshAllPersistedEffectSnapshots()).succeeded());
    EXPECT_EQ(effectIds(state->project().rowEffects.at(4)), (Strings { "Reverb", "VST3:Comp" }));
}

// A group lead's own chain keeps books of its own beside its group's chain
// on the same row: entries, and slots bound to the instances the engine made.
TEST_F(EditorEffectChainsTest, ALeadRowsOwnChainIsBookedApartFromItsGroupsChainAndItsHostedSlotIsNotSavedTwice)
{
    TrackGroup group;
    group.id = "g1";
    // Row 4 leads the group, so it has two chains: the group's in rowEffects and its own in
    // leadRowOwnEffects, both under the id 4.
    group.rowIds = { 4, 7 };
    state->project().trackGroups = { group };
    EffectRestoreOptions loadable;   // as when the load finds the plug-in, though the catalogue does not list it
    loadable.isUnavailable = [](const EffectSnapshot&) { return false; };
    const auto hosted = EffectSnapshot::make("VST3:Comp", false, Json::object(), {}, "third_party");

    ASSERT_FALSE(valueOf(chains().restoreSavedRowEffects({ 0, 4, { effect("VST3:Comp") } }, loadable)).hasFailures());
    ASSERT_FALSE(valueOf(chains().restoreLeadRowOwnEffects({ 0, 4, { hosted } }, loadable)).hasFailures());
    // The two chains hold the same plug-in at the same slot of the same row, so only the prefixes
    // rowFx and rowOwnFx keep their entries apart.
    EXPECT_EQ(entries(), (Strings { "rowFx|rowId:4|0|VST3:Comp 2", "rowOwnFx|rowId:4|0|VST3:Comp 2" }));
    const auto& own = state->project().leadRowOwnEffects.at(4);
    ASSERT_EQ(own.size(), 1u);
    // The fake keeps the lead's own chain in engine.rows[0], and the saved slot must carry that
    // instance's id for the refreshes below to recognise it as live.
    EXPECT_EQ(own[0].runtimeInstanceId, engine.rows[0][0].instanceId);

    for (int refresh = 0; refresh < 2; ++refresh)
        ASSERT_TRUE(finish(chains().refreshPersistedEffectSnapshotForRow(0)).succeeded());
    EXPECT_EQ(effectIds(state->project().leadRowOwnEffects.at(4)), (Strings { "VST3:Comp" }));

    // Each chain's rebuild replaces its own entries and leaves the other's.
    ASSERT_FALSE(valueOf(chains().restoreSavedRowEffects({ 0, 4, {} }, loadable)).hasFailures());
    EXPECT_EQ(entries(), (Strings { "rowOwnFx|rowId:4|0|VST3:Comp 2" }));
    ASSERT_FALSE(valueOf(chains().restoreSavedRowEffects({ 0, 4, { effect("Reverb") } }, loadable)).hasFailures());
    ASSERT_FALSE(valueOf(chains().restoreLeadRowOwnEffects({ 0, 4, {} }, loadable)).hasFailures());
    EXPECT_EQ(entries(), (Strings { "rowFx|rowId:4|0|Reverb 2" }));
}

TEST_F(EditorEffectChainsTest, TwoEqualUnavailableSlotsStayTwoAndTheRefreshDropsOnlyTheOneNoLongerSaved)
{
    auto& project = state->project();
    const auto first = effect("VST3:Gone");
    const auto second = effect("VST3:Gone");
    // The two slots compare equal, yet the set must tell them apart. Membership that went by
    // equality would make the last two checks contradict each other.
    ASSERT_EQ(first, second);
    project.rowEffects[4] = { first, second };
    state->objects().unavailableEffectSnapshots.insert(first);
    state->objects().unavailableEffectSnapshots.insert(second);
    // Only the second slot leaves the saved chain, so the refresh may drop only that one from the
    // set.
    project.rowEffects[4].pop_back();
    ASSERT_TRUE(finish(chains().refreshAllPersistedEffectSnapshots()).succeeded());
    EXPECT_TRUE(state->objects().unavailableEffectSnapshots.contains(first));
    EXPECT_FALSE(state->objects().unavailableEffectSnapshots.contains(second));
}

TEST_F(EditorEffectChainsTest, WhileTheEngineChainCannotBeTrustedTheSavedChainsAreKept)
{
    auto& project = state->project();
    project.rowEffects[4] = { effect("VST3:Comp"), effect("Reverb") };
    project.masterEffects = { effect("Limiter") };
    // The live chains differ from the saved ones on purpose: Delay stands where Reverb is saved,
    // so a chain taken over from the engine by mistake would show.
    engine.rows[0] = { FakeEffect { "VST3:Comp", "Comp", "a" }, FakeEffect { "Delay", "Delay", "b" } };
    engine.master = { FakeEffect { "Reverb", "Reverb", "m" } };

    // Ids missing from the reply would save the hosted plug-in under its name.
    engine.idsShorterThanNames = true;
    ASSERT_TRUE(finish(chains().refreshAllPersistedEffectSnapshots()).succeeded());
    EXPECT_EQ(effectIds(project.rowEffects.at(4)), (Strings { "VST3:Comp", "Reverb" }));

    // A shut-down engine answers every chain read with nothing.
    engine.idsShorterThanNames = false;
    ASSERT_TRUE(finish(TrameloEngine::shutdown()).succeeded());
    // The refresh goes through the hook a save uses. It has to succeed without the engine and
    // leave the saved chains as they are.
    ASSERT_TRUE(finish(state->saveHooks().refreshAllPersistedEffectSnapshots()).succeeded());
    EXPECT_EQ(effectIds(project.rowEffects.at(4)), (Strings { "VST3:Comp", "Reverb" }));
    EXPECT_EQ(effectIds(project.masterEffects), (Strings { "Limiter" }));
    // Capturing a single row follows the same rule and answers with the saved chain when the
    // engine is stopped.
    EXPECT_EQ(effectIds(valueOf(state->accessHooks().captureRowChain(0, 4))), (Strings { "VST3:Comp", "Reverb" }));
}

// The draft merges the saved chains into the live ones: a stopped engine
// answers with the saved chains themselves, missing plug-ins already in them.
TEST_F(EditorEffectChainsTest, ADraftTakenWhileTheEngineIsStoppedKeepsEachMissingPluginOnce)
{
    auto& project = state->project();
    state->fields().startup.unavailablePluginIds = { "VST3:Lost" };
    // The two equal VST3:Lost slots catch both mistakes a merge can make: adding missing slots
    // again would give four, and removing duplicates by id would leave one.
    project.rowEffects[4] = { effect("Comp"), effect("VST3:Lost"), effect("VST3:Lost"), effect("EQ 3-Band") };
    project.masterEffects = { effect("VST3:Lost"), effect("Limiter") };
    ASSERT_TRUE(finish(TrameloEngine::shutdown()).succeeded());

    const auto [row, master] = draftChains();
    EXPECT_EQ(row, (Strings { "Comp", "VST3:Lost", "VST3:Lost", "EQ 3-Band" }));
    EXPECT_EQ(master, (Strings { "VST3:Lost", "Limiter" }));
}

// A hosted plug-in the engine still holds is live even when the catalogue no
// longer lists it, whatever its values did since the last refresh.
TEST_F(EditorEffectChainsTest, ADraftKeepsAHostedPluginTheEngineHoldsOnceAfterItsValuesChanged)
{
    engine.rows[0] = { FakeEffect { "VST3:Comp", "Comp", "c", false, {}, { { "Gain", 0.5 } } } };
    engine.master = { FakeEffect { "VST3:Comp", "Comp", "m", false, {}, { { "Gain", 0.5 } } } };
    ASSERT_TRUE(finish(chains().refreshAllPersistedEffectSnapshots()).succeeded());
    ASSERT_EQ(effectIds(state->project().rowEffects.at(4)), (Strings { "VST3:Comp" }));
    // This makes the case a real one: the saved slot counts as unavailable by the catalogue
    // although the engine holds it.
    ASSERT_TRUE(chains().effectUnavailable(state->project().rowEffects.at(4).at(0)));
    // The saved slot still has a Gain of 0.5 and the live one now 0.8, so they are no longer
    // equal. A merge that compared whole snapshots would take the saved slot for a missing one and
    // write the plug-in twice.
    engine.rows[0][0].parameters = { { "Gain", 0.8 } };
    engine.master[0].parameters = { { "Gain", 0.8 } };

    const auto [row, master] = draftChains();
    EXPECT_EQ(row, (Strings { "VST3:Comp" }));
    EXPECT_EQ(master, (Strings { "VST3:Comp" }));
}

} // namespace
} // namespace tramelo
